/*
 * Reads the values a row holds in its sort columns and orders rows by them in memory.
 * SortValue::read keeps one column's type and content, compareSortValues ranks two such values by
 * type and then by content, and sortsBefore walks two keys column by column until one pair
 * differs.
 */
#include "data/sort_key.h"

namespace ketravo {

namespace {

using sqlite::StoredType;

// Integer and real share a rank, so 2 and 2.5 are compared by value and not by type.
int typeRank(StoredType type)
{
    switch (type) {
    case StoredType::null:
        return 0;
    case StoredType::integer:
    case StoredType::real:
        return 1;
    case StoredType::text:
        return 2;
    case StoredType::blob:
        return 3;
    }
    return 0;
}

template <typename T> int threeWay(const T& left, const T& right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

// An integer against a real, exactly: long double holds every 64-bit integer.
long double numberOf(const SortValue& value)
{
    return value.type == StoredType::integer ? static_cast<long double>(value.integer)
                                             : static_cast<long double>(value.real);
}

} // namespace

SortValue SortValue::read(const sqlite::Statement& row, int column)
{
    SortValue value;
    // The type is read first because fetching a column as text may convert it, after which its
    // type is no longer defined.
    value.type = row.columnType(column);
    switch (value.type) {
    case StoredType::integer:
        value.integer = row.integer(column);
        break;
    case StoredType::real:
        value.real = row.real(column);
        break;
    case StoredType::text:
    case StoredType::blob:
        // Copied, because the view points into memory that the statement's next step releases.
        value.bytes = std::string(row.utf8(column));
        break;
    case StoredType::null:
        break;
    }
    return value;
}

int compareSortValues(const SortValue& left, const SortValue& right)
{
    const int rank = typeRank(left.type);
    if (const int byType = threeWay(rank, typeRank(right.type)); byType != 0) {
        return byType;
    }
    switch (rank) {
    case 0:
        return 0;
    case 1:
        if (left.type == StoredType::integer && right.type == StoredType::integer) {
            return threeWay(left.integer, right.integer);
        }
        return threeWay(numberOf(left), numberOf(right));
    default:
        // std::string compares its bytes as unsigned, like memcmp.
        return threeWay(left.bytes.compare(right.bytes), 0);
    }
}

bool sortsBefore(const SortKey& left, const SortKey& right, const std::vector<SortOrder>& orders)
{
    // Both keys need at least as many values as there are orders; nothing checks this.
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const int order = compareSortValues(left.values[i], right.values[i]);
        if (order != 0) {
            // For 5 against 3 the order is 1, so 5 comes first only when descending.
            return orders[i] == SortOrder::ascending ? order < 0 : order > 0;
        }
    }
    // Equal keys sort before each other in neither direction, which is how a caller recognises a
    // tie.
    return false;
}

} // namespace ketravo
