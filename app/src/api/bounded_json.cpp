#include "api/bounded_json.h"

#include <string>

namespace ketravo {

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("JSON nested deeper than " + std::to_string(maxJsonDepth) + " levels")
{}

Json parseBoundedJson(QByteArrayView text)
{
    // The parser reports how many arrays and objects enclose the one it starts.
    const auto refuseDeep = [](int enclosing, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            enclosing >= maxJsonDepth) {
            throw JsonTooDeep();
        }
        return true;
    };
    return Json::parse(text.begin(), text.end(), refuseDeep);
}

} // namespace ketravo
