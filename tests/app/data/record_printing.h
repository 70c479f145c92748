#pragma once
// Lets QCOMPARE print records in their text form when they differ.

#include "data/app_database.h"

#include <QtGlobal>

namespace ketravo {

template <typename Record>
requires requires(const Record& record)
{
    typename Record::Table;
    record.toString();
}
char* toString(const Record& record)
{
    return qstrdup(record.toString().toUtf8().constData());
}

} // namespace ketravo
