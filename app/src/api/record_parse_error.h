#pragma once
// The error a server record raises when the answer does not fit it: a required member
// that is missing, or a member of the wrong JSON type (a text where a number belongs,
// an object where an array belongs). It names the member and fails the whole record:
// nothing of it is kept. It is not an ApiException: the server answered, but with
// something the client cannot read. Every record reader (accounts, notes, tasks)
// raises this one type.

#include <stdexcept>

namespace ketravo {

class RecordParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace ketravo
