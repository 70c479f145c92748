/*
 * Builds the processing exception: what() gives the fixed name of the code, while the detail text
 * is kept separately.
 */
#include "ketravo/audio/processing_error.h"

namespace ketravo::audio {

namespace {

const char* codeName(ProcessingError::Code code)
{
    switch (code) {
    case ProcessingError::Code::audioConversionFailed:
        return "audioConversionFailed";
    case ProcessingError::Code::mixdownFailed:
        return "mixdownFailed";
    }
    // Reached only by a value outside the enumerators handled above.
    return "mixdownFailed";
}

} // namespace

ProcessingError::ProcessingError(Code code, std::string detail)
    : std::runtime_error(codeName(code))
    , _code(code)
    , _detail(std::move(detail))
{}

} // namespace ketravo::audio
