/*
 * Reads the uid, name and colour of a list, once three further members have passed their type
 * checks.
 */
#include "tasks/models/task_list_dto.h"

#include "api/record_fields.h"

namespace ketravo {

TaskListDto TaskListDto::fromJson(const Json& json)
{
    fields::requireText(json, "icon");
    fields::requireNumber(json, "position");
    fields::requireNumber(json, "open_task_count");
    return {fields::textOf(json, "uid"), fields::textOf(json, "name"),
            fields::textOf(json, "color")};
}

} // namespace ketravo
