#pragma once
// A failed export: the temporary file, the PDF writer or the share sheet.

#include <stdexcept>

namespace ketravo {

class ExportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace ketravo
