#include "tasks/models/task_list_dto.h"

#include "tasks/models/wire_fields.h"

namespace ketravo {

TaskListDto TaskListDto::fromJson(const Json& json)
{
    wire::requireText(json, "icon");
    wire::requireNumber(json, "position");
    wire::requireNumber(json, "open_task_count");
    return {wire::textOf(json, "uid"), wire::textOf(json, "name"), wire::textOf(json, "color")};
}

} // namespace ketravo
