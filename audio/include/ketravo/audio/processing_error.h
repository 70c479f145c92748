#pragma once

#include <stdexcept>
#include <string>

namespace ketravo::audio {

/// Failure of the stop processing. `what()` is the code the recorder sends on its channel
/// ("audioConversionFailed" or "mixdownFailed"); `detail()` says what went wrong, for logs.
class ProcessingError : public std::runtime_error
{
public:
    enum class Code
    {
        audioConversionFailed, ///< a track could not be read, converted or written
        mixdownFailed,         ///< the mix could not be set up or rendered
    };

    ProcessingError(Code code, std::string detail);

    Code code() const { return _code; }
    const std::string& detail() const { return _detail; }

private:
    Code _code;
    std::string _detail;
};

} // namespace ketravo::audio
