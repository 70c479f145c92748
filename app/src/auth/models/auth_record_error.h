#pragma once
// The error an account record raises when the server's answer does not fit
// it: a required member that is missing, or a member of the wrong JSON type
// (a number where a text belongs, a text where a flag belongs). It names the
// member and fails the whole record. It is not an ApiException: the server
// answered, but with something the client cannot read.

#include <stdexcept>
#include <string>

namespace ketravo {

class AuthRecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace ketravo
