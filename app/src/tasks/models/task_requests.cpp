/*
 * Builds the JSON bodies for creating and updating a task. An unset optional leaves its key out,
 * while an update can also send null to clear the due date or the list.
 */
#include "tasks/models/task_requests.h"

#include "tasks/models/wire_fields.h"

namespace ketravo {

namespace {

// Starting from an explicit array makes an empty list go out as [] and not as null.
Json namesJson(const QStringList& names)
{
    Json array = Json::array();
    for (const QString& name : names) {
        array.push_back(name.toStdString());
    }
    return array;
}

} // namespace

Json TaskCreateDto::toJson() const
{
    Json json = Json::object();
    json["title"] = title.toStdString();
    if (notes) {
        json["notes"] = notes->toStdString();
    }
    json["priority"] = priority;
    if (dueDate) {
        json["due_date"] = wire::wireDate(*dueDate).toStdString();
    }
    if (listUid) {
        json["list_uid"] = listUid->toStdString();
    }
    if (!tags.isEmpty()) {
        json["tags"] = namesJson(tags);
    }
    return json;
}

Json TaskUpdateDto::toJson() const
{
    Json json = Json::object();
    json["title"] = title.toStdString();
    if (notes) {
        json["notes"] = notes->toStdString();
    }
    json["priority"] = priority;
    // The clear flag wins over a date that is also set; with neither, the key is left out.
    if (clearDueDate) {
        json["due_date"] = nullptr;
    } else if (dueDate) {
        json["due_date"] = wire::wireDate(*dueDate).toStdString();
    }
    if (clearListUid) {
        json["list_uid"] = nullptr;
    } else if (listUid) {
        json["list_uid"] = listUid->toStdString();
    }
    json["status"] = status.toStdString();
    json["tags"] = namesJson(tags);
    if (position) {
        json["position"] = *position;
    }
    return json;
}

} // namespace ketravo
