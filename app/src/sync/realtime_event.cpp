/*
 * Decodes one server-sent event into either a RealtimeEvent or a DroppedRealtimeEvent carrying a
 * log text. The checks run from the outside in: size, JSON syntax and depth, object shape, then
 * the members. Unusable events are returned as dropped, but a type or uid that is present and not
 * a text throws MalformedRealtimeEvent to the caller.
 */
#include "sync/realtime_event.h"

#include "api/bounded_json.h"
#include "core/log_excerpt.h"

namespace ketravo {

namespace {

// The member as text, or nothing when it is absent or null.
std::optional<QString> textMember(const Json& object, const char* name)
{
    const auto member = object.find(name);
    if (member == object.end() || member->is_null()) {
        return std::nullopt;
    }
    if (!member->is_string()) {
        throw MalformedRealtimeEvent(
            std::string("event member \"") + name + "\" is not a text: " +
            logExcerpt(QString::fromStdString(member->dump())).toStdString());
    }
    return QString::fromStdString(member->get<std::string>());
}

DroppedRealtimeEvent badJson(const std::exception& error, const ServerSentEvent& event)
{
    return DroppedRealtimeEvent{QStringLiteral("[RealtimeSync] bad event JSON: ") +
                                QString::fromUtf8(error.what()) + QStringLiteral(" — ") +
                                logExcerpt(event.data)};
}

} // namespace

DecodedRealtimeEvent decodeRealtimeEvent(const ServerSentEvent& event)
{
    // Checked first, so an event marked over-long is never parsed; the shift by 20 turns bytes
    // into MB.
    if (event.overLong) {
        return DroppedRealtimeEvent{
            QStringLiteral("[RealtimeSync] event dropped: over the %1 MB limit")
                .arg(maxServerSentEventSize >> 20)};
    }
    const QByteArray data = event.data.toUtf8();
    Json object;
    try {
        object = parseBoundedJson(data);
    } catch (const Json::exception& error) {
        return badJson(error, event);
    } catch (const JsonTooDeep& error) {
        return badJson(error, event);
    }
    // Valid JSON that is no object, such as 5 or [], is dropped without a log text.
    if (!object.is_object()) {
        return DroppedRealtimeEvent{};
    }
    // The type member wins over the event's name, even when it is an empty text; with neither, the
    // type is empty.
    const QString type = textMember(object, "type").value_or(event.name.value_or(QString()));
    const std::optional<QString> uid = textMember(object, "uid");
    if (!uid || uid->isEmpty()) {
        return DroppedRealtimeEvent{QStringLiteral("[RealtimeSync] event missing uid: ") +
                                    logExcerpt(QString::fromStdString(object.dump()))};
    }
    // A payload of another kind, such as null or a list, is treated as absent and the event is
    // still delivered.
    std::optional<Json> payload;
    if (const auto member = object.find("payload"); member != object.end() && member->is_object()) {
        payload = *member;
    }
    return RealtimeEvent{type, *uid, std::move(payload)};
}

} // namespace ketravo
