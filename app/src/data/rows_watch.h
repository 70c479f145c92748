#pragma once
// A value stream of the rows a query selects, for long lists. The first read takes every
// row; after a write through the database's connection only the rows that write changed
// are read again, and the order comes from the query's rowids. Everything is read again
// when the write's rows are not known, or when another connection has written to the file.
// Give the query a total order (end it with a unique column): rows that tie could
// otherwise swap places from one read to the next.
//
//     auto* notes = new RowsWatch<NotesTable>(db, Query<NotesTable>()
//         .where(NotesTable::deletedAt.isNull())
//         .orderBy(NotesTable::updatedAt, SortOrder::descending)
//         .orderBy(NotesTable::id), viewModel);
//
// A failing read is logged and leaves the stream's last value as it was.

#include "data/table_watch.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace ketravo {

namespace detail {

// The rows last read, by rowid, and the changes reported since. Changes are noted on the
// thread that owns the watch; refresh() runs on the database thread, one call at a time.
template <typename Table> class RowCache
{
public:
    using Record = typename Table::Record;

    explicit RowCache(Query<Table> query)
        : _query(std::move(query))
    {}

    void note(const CommittedWrite& write)
    {
        if (!write.tables.testFlag(Table::tableId)) {
            return;
        }
        std::lock_guard lock(_mutex);
        if (const std::vector<qint64>* rows = write.rowsOf(Table::tableId)) {
            _changed.insert(_changed.end(), rows->begin(), rows->end());
        } else {
            _everything = true;
        }
    }

    std::vector<Record> refresh(DatabaseSession& session)
    {
        auto [everything, changed] = _takeChanges();
        try {
            const qint64 version = session.dataVersion();
            if (!everything && _read && version == _dataVersion) {
                if (auto rows = _readChanged(session, changed, version)) {
                    return std::move(*rows);
                }
            }
            return _readAll(session, version);
        } catch (...) {
            // The changes taken are lost with the failed read: start over next time.
            _read = false;
            throw;
        }
    }

private:
    struct Changes
    {
        bool everything;
        std::vector<qint64> rows;
    };

    Changes _takeChanges()
    {
        std::lock_guard lock(_mutex);
        Changes changes{std::exchange(_everything, false), std::exchange(_changed, {})};
        std::sort(changes.rows.begin(), changes.rows.end());
        return changes;
    }

    // Nothing when the cache cannot be brought up to date cheaply and consistently.
    std::optional<std::vector<Record>>
    _readChanged(DatabaseSession& session, const std::vector<qint64>& changed, qint64 version)
    {
        const std::vector<qint64> order = session.selectRowIds(_query);
        std::vector<qint64> wanted;
        for (const qint64 rowId : order) {
            if (!_rows.contains(rowId) ||
                std::binary_search(changed.begin(), changed.end(), rowId)) {
                wanted.push_back(rowId);
            }
        }
        if (wanted.size() > RowChangeLog::maxRowsPerTable) {
            return std::nullopt;
        }
        auto fresh = session.selectByRowIds<Table>(wanted);
        if (fresh.size() != wanted.size() || session.dataVersion() != version) {
            return std::nullopt;
        }
        for (const qint64 rowId : changed) {
            _rows.erase(rowId);
        }
        for (auto& [rowId, row] : fresh) {
            _rows.insert_or_assign(rowId, std::move(row));
        }
        // Every row in `order` is cached now; any other cached row has left the result
        // without a report (a REPLACE, say).
        if (_rows.size() != order.size()) {
            std::unordered_map<qint64, Record> kept;
            for (const qint64 rowId : order) {
                kept.emplace(rowId, std::move(_rows.at(rowId)));
            }
            _rows = std::move(kept);
        }
        std::vector<Record> result;
        result.reserve(order.size());
        for (const qint64 rowId : order) {
            result.push_back(_rows.at(rowId));
        }
        return result;
    }

    std::vector<Record> _readAll(DatabaseSession& session, qint64 version)
    {
        auto rows = session.selectWithRowIds(_query);
        _rows.clear();
        _rows.reserve(rows.size());
        std::vector<Record> result;
        result.reserve(rows.size());
        for (auto& [rowId, row] : rows) {
            result.push_back(row);
            _rows.emplace(rowId, std::move(row));
        }
        _dataVersion = version;
        _read = true;
        return result;
    }

    const Query<Table> _query;

    std::mutex _mutex;
    bool _everything = false;
    std::vector<qint64> _changed;

    bool _read = false;
    qint64 _dataVersion = 0;
    std::unordered_map<qint64, Record> _rows;
};

} // namespace detail

template <typename Table> class RowsWatch : public TableWatch<std::vector<typename Table::Record>>
{
public:
    RowsWatch(AppDatabase& database, Query<Table> query, QObject* parent = nullptr)
        : RowsWatch(database, std::make_shared<detail::RowCache<Table>>(std::move(query)), parent)
    {}

private:
    RowsWatch(AppDatabase& database, std::shared_ptr<detail::RowCache<Table>> cache,
              QObject* parent)
        : TableWatch<std::vector<typename Table::Record>>(
              database, Table::tableId,
              [cache](DatabaseSession& session) { return cache->refresh(session); }, parent)
    {
        // Emitted before tablesChanged, which starts the next read.
        QObject::connect(&database, &AppDatabase::writeCommitted, this,
                         [cache](const CommittedWrite& write) { cache->note(write); });
    }
};

} // namespace ketravo
