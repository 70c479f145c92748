#pragma once
// A value stream of the rows a query selects, for long lists. The first read takes every
// row; after a write through the database's connection only the rows that write changed
// are read again and put at their places by their sort keys, so one edit costs the same
// in a list of 100 rows or 100,000. Each value is a RowList that shares every unchanged
// row with the one before. Everything is read again when the write's rows are not known,
// or when another connection has written to the file.
// Give the query a total order (end it with a unique column) and no row limit: rows
// that tie could otherwise swap places from one read to the next. Rows deleted without a
// report (INSERT OR REPLACE) are not seen; the data layer's writes never do that.
//
//     auto* notes = new RowsWatch<NotesTable>(db, Query<NotesTable>()
//         .where(NotesTable::deletedAt.isNull())
//         .orderBy(NotesTable::updatedAt, SortOrder::descending)
//         .orderBy(NotesTable::id), viewModel);
//
// A failing read is logged and leaves the stream's last value as it was.

#include "data/row_list.h"
#include "data/table_watch.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <mutex>

namespace ketravo {

namespace detail {

// The rows last read, in the query's order, in chunks that the published lists share,
// and the changes reported since. Changes are noted on the thread that owns the watch;
// refresh() runs on the database thread, one call at a time.
template <typename Table> class RowCache
{
public:
    using Record = typename Table::Record;
    using List = RowList<Record>;

    explicit RowCache(Query<Table> query)
        : _query(std::move(query))
    {
        Q_ASSERT(!_query.limited());
    }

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

    List refresh(DatabaseSession& session)
    {
        auto [everything, changed] = _takeChanges();
        try {
            const qint64 version = session.dataVersion();
            if (everything || !_inOrder || version != _dataVersion ||
                (!changed.empty() && !_readChanged(session, changed, version))) {
                _readAll(session, version);
            }
            std::vector<typename List::SharedChunk> chunks;
            chunks.reserve(_chunks.size());
            for (const Chunk& chunk : _chunks) {
                chunks.push_back(chunk.rows);
            }
            return List(chunks);
        } catch (...) {
            // The changes taken are lost with the failed read: start over next time.
            _inOrder = false;
            throw;
        }
    }

private:
    // Rows per chunk after a full read; a chunk that grows to twice as many splits.
    static constexpr std::size_t chunkRows = 256;

    struct Chunk
    {
        std::vector<qint64> rowIds;
        typename List::SharedChunk rows;
    };

    using SortedRow = DatabaseSession::SortedRow<Table>;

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
        changes.rows.erase(std::unique(changes.rows.begin(), changes.rows.end()),
                           changes.rows.end());
        return changes;
    }

    // The query's order; the rowid settles what the query leaves tied.
    bool _before(const SortKey& leftKey, qint64 leftRow, const SortKey& rightKey,
                 qint64 rightRow) const
    {
        if (sortsBefore(leftKey, rightKey, _query.sortOrders())) {
            return true;
        }
        if (sortsBefore(rightKey, leftKey, _query.sortOrders())) {
            return false;
        }
        return leftRow < rightRow;
    }

    // Where a row with this key is or belongs: its chunk (the first whose last row does
    // not sort before it, else the last) and its place in that chunk.
    std::pair<std::size_t, std::size_t> _place(const SortKey& key, qint64 rowId) const
    {
        const auto sortsBeforeRow = [&](qint64 other) {
            return _before(_keys.at(other), other, key, rowId);
        };
        const auto chunk =
            std::partition_point(_chunks.begin(), _chunks.end() - 1, [&](const Chunk& candidate) {
                return sortsBeforeRow(candidate.rowIds.back());
            });
        const auto& rowIds = chunk->rowIds;
        return {std::size_t(chunk - _chunks.begin()),
                std::size_t(std::partition_point(rowIds.begin(), rowIds.end(), sortsBeforeRow) -
                            rowIds.begin())};
    }

    // The chunk's rows are shared with published lists, so a change makes a new vector.
    static void _editRows(Chunk& chunk, const std::function<void(typename List::Chunk&)>& edit)
    {
        auto rows = std::make_shared<typename List::Chunk>(*chunk.rows);
        edit(*rows);
        chunk.rows = std::move(rows);
    }

    // False when the row is not where its key says (the cache is not to be trusted).
    bool _remove(qint64 rowId)
    {
        const auto found = _keys.find(rowId);
        if (found == _keys.end()) {
            return true;
        }
        const auto [chunkIndex, offset] = _place(found->second, rowId);
        Chunk& chunk = _chunks[chunkIndex];
        if (offset == chunk.rowIds.size() || chunk.rowIds[offset] != rowId) {
            return false;
        }
        chunk.rowIds.erase(chunk.rowIds.begin() + std::ptrdiff_t(offset));
        _editRows(chunk,
                  [at = std::ptrdiff_t(offset)](auto& rows) { rows.erase(rows.begin() + at); });
        if (chunk.rowIds.empty()) {
            _chunks.erase(_chunks.begin() + std::ptrdiff_t(chunkIndex));
        }
        _keys.erase(found);
        return true;
    }

    void _insert(SortedRow row)
    {
        auto shared = std::make_shared<const Record>(std::move(row.record));
        if (_chunks.empty()) {
            _chunks.push_back(
                {{row.rowId},
                 std::make_shared<typename List::Chunk>(typename List::Chunk{std::move(shared)})});
            _keys.emplace(row.rowId, std::move(row.key));
            return;
        }
        const auto [chunkIndex, offset] = _place(row.key, row.rowId);
        Chunk& chunk = _chunks[chunkIndex];
        chunk.rowIds.insert(chunk.rowIds.begin() + std::ptrdiff_t(offset), row.rowId);
        _editRows(chunk, [&shared, at = std::ptrdiff_t(offset)](auto& rows) {
            rows.insert(rows.begin() + at, std::move(shared));
        });
        _keys.emplace(row.rowId, std::move(row.key));
        if (chunk.rowIds.size() >= 2 * chunkRows) {
            _split(chunkIndex);
        }
    }

    void _split(std::size_t chunkIndex)
    {
        Chunk& chunk = _chunks[chunkIndex];
        const auto half = std::ptrdiff_t(chunk.rowIds.size() / 2);
        Chunk second{
            {chunk.rowIds.begin() + half, chunk.rowIds.end()},
            std::make_shared<typename List::Chunk>(chunk.rows->begin() + half, chunk.rows->end())};
        chunk.rowIds.resize(std::size_t(half));
        _editRows(chunk, [half](auto& rows) { rows.resize(std::size_t(half)); });
        _chunks.insert(_chunks.begin() + std::ptrdiff_t(chunkIndex) + 1, std::move(second));
    }

    // Takes the changed rows out, then puts back those the query still selects. False
    // when the file changed under the reads or the cache lost its order.
    bool _readChanged(DatabaseSession& session, const std::vector<qint64>& changed, qint64 version)
    {
        std::vector<SortedRow> fresh = session.selectSortedByRowIds(_query, changed);
        if (session.dataVersion() != version) {
            return false;
        }
        for (const qint64 rowId : changed) {
            if (!_remove(rowId)) {
                return false;
            }
        }
        for (SortedRow& row : fresh) {
            _insert(std::move(row));
        }
        return true;
    }

    void _readAll(DatabaseSession& session, qint64 version)
    {
        _inOrder = false;
        _chunks.clear();
        _keys.clear();
        std::vector<SortedRow> rows = session.selectSorted(_query);
        // A sort this cache cannot repeat (a column with its own collation, say) makes
        // every later refresh a full read.
        const bool inOrder =
            std::is_sorted(rows.begin(), rows.end(), [this](const auto& left, const auto& right) {
                return _before(left.key, left.rowId, right.key, right.rowId);
            });
        _keys.reserve(rows.size());
        for (std::size_t start = 0; start < rows.size(); start += chunkRows) {
            const std::size_t end = std::min(rows.size(), start + chunkRows);
            Chunk chunk{{}, nullptr};
            auto chunkRowsShared = std::make_shared<typename List::Chunk>();
            chunk.rowIds.reserve(end - start);
            chunkRowsShared->reserve(end - start);
            for (std::size_t i = start; i < end; ++i) {
                chunk.rowIds.push_back(rows[i].rowId);
                chunkRowsShared->push_back(
                    std::make_shared<const Record>(std::move(rows[i].record)));
                _keys.emplace(rows[i].rowId, std::move(rows[i].key));
            }
            chunk.rows = std::move(chunkRowsShared);
            _chunks.push_back(std::move(chunk));
        }
        _dataVersion = version;
        _inOrder = inOrder;
    }

    const Query<Table> _query;

    std::mutex _mutex;
    bool _everything = false;
    std::vector<qint64> _changed;

    bool _inOrder = false;
    qint64 _dataVersion = 0;
    std::vector<Chunk> _chunks;
    std::unordered_map<qint64, SortKey> _keys;
};

} // namespace detail

template <typename Table> class RowsWatch : public TableWatch<RowList<typename Table::Record>>
{
public:
    RowsWatch(AppDatabase& database, Query<Table> query, QObject* parent = nullptr)
        : RowsWatch(database, std::make_shared<detail::RowCache<Table>>(std::move(query)), parent)
    {}

private:
    RowsWatch(AppDatabase& database, std::shared_ptr<detail::RowCache<Table>> cache,
              QObject* parent)
        : TableWatch<RowList<typename Table::Record>>(
              database, Table::tableId,
              [cache](DatabaseSession& session) { return cache->refresh(session); }, parent)
    {
        // Emitted before tablesChanged, which starts the next read.
        QObject::connect(&database, &AppDatabase::writeCommitted, this,
                         [cache](const CommittedWrite& write) { cache->note(write); });
    }
};

} // namespace ketravo
