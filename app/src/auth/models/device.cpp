/*
 * Builds a device record from JSON in which several members may come under either of two names,
 * and renders it as a short text.
 */
#include "auth/models/device.h"

#include "api/record_fields.h"

namespace ketravo {

namespace {

// The first of two names that is present, else nothing.
const Json* eitherOf(const Json& json, const char* first, const char* second)
{
    const Json* value = jsonMember(json, first);
    return value ? value : jsonMember(json, second);
}

// For readers that take a name instead of a value. With neither member present it returns the
// second name, whose lookup then finds nothing.
const char* presentName(const Json& json, const char* first, const char* second)
{
    return jsonMember(json, first) ? first : second;
}

} // namespace

Device Device::fromJson(const Json& json)
{
    Device device;
    device.id = fields::scalarText(json, {"uid", "id"});
    device.name = fields::optionalText(json, presentName(json, "device_name", "name"));
    device.platform = fields::optionalText(json, "platform");
    device.lastSeenAt = fields::isoDateTime(eitherOf(json, "last_seen_at", "last_used_at"));
    device.isCurrent = fields::flag(json, presentName(json, "current", "is_current"));
    return device;
}

QString Device::toString() const
{
    // The three-argument arg() replaces all places in one pass, so a device named "%3" is printed
    // as it is.
    return QStringLiteral("Device(%1, %2, current: %3)")
        .arg(id, name.value_or(QStringLiteral("unnamed")),
             isCurrent ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace ketravo
