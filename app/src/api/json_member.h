#pragma once
// A member of a server record: nothing when it is absent or null, and a record that is
// not an object has no members. The record readers of every subsystem start from it.

#include "api/response_body.h"

namespace ketravo {

inline const Json* jsonMember(const Json& record, const char* name)
{
    if (!record.is_object()) {
        return nullptr;
    }
    const auto found = record.find(name);
    return found == record.end() || found->is_null() ? nullptr : &*found;
}

} // namespace ketravo
