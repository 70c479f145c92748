#pragma once
// The app library as the host loads it: a shared library that exports one C entry
// point per UI engine kind, named "ketravo_entry_" followed by the entry point name.

#include <QLibrary>
#include <stdexcept>

namespace ketravo::runtime {

class UiEngine;

using EntryPoint = void (*)(UiEngine* engine);

class AppLibraryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class AppLibrary
{
public:
    // Loads the library at `path`; throws AppLibraryError when it cannot be loaded.
    explicit AppLibrary(const QString& path);

    // Resolves an entry point such as "main"; throws AppLibraryError when missing.
    EntryPoint entryPoint(const QString& name) const;

private:
    mutable QLibrary _library;
};

} // namespace ketravo::runtime

// Declares an exported entry point of the app library.
#define KETRAVO_APP_ENTRY_POINT(name)                                                              \
    extern "C" Q_DECL_EXPORT void ketravo_entry_##name(ketravo::runtime::UiEngine* engine)
