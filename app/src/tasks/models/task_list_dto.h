#pragma once
// TaskListDto: one task list as the server answers it (uid, name, colour).
// Its icon, position and open-task count are checked for their types and not
// kept; a member of the wrong type throws RecordParseError.

#include "api/response_body.h"

#include <QString>

namespace ketravo {

struct TaskListDto
{
    QString uid;
    QString name;
    QString color;

    static TaskListDto fromJson(const Json& json);
};

} // namespace ketravo
