#pragma once
// The values a row holds in a query's sort columns, compared the way SQLite's ORDER BY
// compares them with the default collation: NULL first, then numbers by value, then text
// by its UTF-8 bytes, then blobs by their bytes; a descending key reverses its column.
// Lets a cached result take a changed row at its place without asking for the order again.

#include "data/sqlite/statement.h"

#include <string>
#include <vector>

namespace ketravo {

enum class SortOrder
{
    ascending,
    descending,
};

struct SortValue
{
    sqlite::StoredType type = sqlite::StoredType::null;
    qint64 integer = 0;
    double real = 0;
    std::string bytes;

    // The value in `column` of the statement's current row.
    static SortValue read(const sqlite::Statement& row, int column);
};

// Negative, zero or positive, as `left` sorts before, with or after `right`.
int compareSortValues(const SortValue& left, const SortValue& right);

struct SortKey
{
    std::vector<SortValue> values;
};

// Whether `left` sorts before `right` under these orders, one per value.
bool sortsBefore(const SortKey& left, const SortKey& right, const std::vector<SortOrder>& orders);

} // namespace ketravo
