#pragma once
// JSON as it comes from the server, refused when it nests deeper than
// maxJsonDepth arrays and objects. Parsing itself keeps its own stack, but
// copying, comparing or writing a value back out recurses once per level: a
// small answer nested a hundred thousand levels deep would overflow the call
// stack long after it was accepted. Every server answer and event goes
// through here before anything walks it.

#include "api/response_body.h"

#include <QByteArrayView>
#include <stdexcept>

namespace ketravo {

constexpr int maxJsonDepth = 512;

class JsonTooDeep : public std::runtime_error
{
public:
    JsonTooDeep();
};

// Throws Json::parse_error for text that is not JSON and JsonTooDeep for JSON
// nested too deep.
Json parseBoundedJson(QByteArrayView text);

} // namespace ketravo
