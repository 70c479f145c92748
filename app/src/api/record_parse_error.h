#pragma once
// The error a server record raises when one of its members has the wrong JSON
// type (a text where a number belongs, an object where an array belongs). It
// names the member, and fails the whole record: nothing of it is kept.

#include <stdexcept>
#include <string>

namespace ketravo {

class RecordParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace ketravo
