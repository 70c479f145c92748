# ketravo_layer(<target> <folder>)
#
# Gives a library under app/src/ its own include root. A directory in the build tree holds
# only a link <folder> -> app/src/<folder>, and that directory is the target's public include
# directory. A target therefore sees its own folder plus the folders of what it links, and
# #include "<folder>/x.h" keeps working everywhere it is allowed.
#
# This is also the layer check: a header of a layer above (one the target does not link) is
# simply not on its include path, so the compiler refuses the include instead of the linker
# noticing later, or nobody noticing at all.
function(ketravo_layer target folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/app/src/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
