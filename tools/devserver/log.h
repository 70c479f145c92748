#pragma once
// Diagnostic lines of the dev server, on stderr with the component prefix.

#include <cstdio>
#include <string_view>

namespace ketravo::devserver {

inline void logLine(std::string_view text)
{
    // One fprintf per line: stdio locks the stream, so lines from pool threads do not interleave.
    std::fprintf(stderr, "[DevServer] %.*s\n", static_cast<int>(text.size()), text.data());
}

} // namespace ketravo::devserver
