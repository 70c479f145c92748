#pragma once
// A list model whose rows carry a stable key. setRows() brings the rows to a new list in
// place: rows whose key is gone are removed, new keys inserted, rows that changed place
// moved and rows whose contents changed reported through dataChanged, so views keep their
// scroll position, selection and focus across a sync. A list that would take more than
// `changeLimit` separate removals, inserts and moves (a search that keeps every tenth row
// of thousands), or more moves than it has rows, is reset instead: views handle each
// change on its own, and one reset costs them less. So is a list that gains more rows
// than it keeps, at least `growthLimit` (a search erased): a view builds the rows in sight
// for each inserted run, where a reset builds them once.
//
// Row needs a QString member `key` and operator==.

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace ketravo {

template <typename Row> class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(_rows.size());
    }

    static constexpr int changeLimit = 256;
    static constexpr int growthLimit = 64;

    const std::vector<Row>& rows() const { return _rows; }

    void setRows(std::vector<Row> next)
    {
        if (_changeInPlace(next)) {
            return;
        }
        const QSet<QString> kept = _keysOf(next);
        const QSet<QString> present = _keysOf(_rows);
        const int runs = _runsOutside(_rows, kept) + _runsOutside(next, present);
        const auto keptRows = std::count_if(
            next.begin(), next.end(), [&](const Row& row) { return present.contains(row.key); });
        const auto newRows = std::ptrdiff_t(next.size()) - keptRows;
        if (runs <= changeLimit && (newRows < growthLimit || newRows <= keptRows)) {
            _removeMissing(kept);
            if (_placeAll(next, present, changeLimit - runs)) {
                return;
            }
        }
        beginResetModel();
        _rows = std::move(next);
        endResetModel();
    }

protected:
    const Row* rowAt(const QModelIndex& index) const
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= int(_rows.size())) {
            return nullptr;
        }
        return &_rows[size_t(index.row())];
    }

private:
    // The same keys in the same order, as after an edit that moves no row: only the rows
    // whose contents differ are replaced, without hashing every key. False (nothing done)
    // for any other list.
    bool _changeInPlace(const std::vector<Row>& next)
    {
        if (next.size() != _rows.size()) {
            return false;
        }
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (_rows[i].key != next[i].key) {
                return false;
            }
        }
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (!(_rows[i] == next[i])) {
                _rows[i] = next[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
        }
        return true;
    }

    static QSet<QString> _keysOf(const std::vector<Row>& rows)
    {
        QSet<QString> keys;
        keys.reserve(qsizetype(rows.size()));
        for (const auto& row : rows) {
            keys.insert(row.key);
        }
        return keys;
    }

    // How many runs of rows have keys outside `keys`.
    static int _runsOutside(const std::vector<Row>& rows, const QSet<QString>& keys)
    {
        int runs = 0;
        bool inRun = false;
        for (const auto& row : rows) {
            const bool outside = !keys.contains(row.key);
            runs += outside && !inRun ? 1 : 0;
            inRun = outside;
        }
        return runs;
    }

    void _removeMissing(const QSet<QString>& kept)
    {
        int last = int(_rows.size()) - 1;
        while (last >= 0) {
            if (kept.contains(_rows[size_t(last)].key)) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !kept.contains(_rows[size_t(first - 1)].key)) {
                --first;
            }
            beginRemoveRows({}, first, last);
            _rows.erase(_rows.begin() + first, _rows.begin() + last + 1);
            endRemoveRows();
            last = first - 1;
        }
    }

    // Every row left is in `next`; `present` holds the keys the rows had before the
    // removals. Walks `next` in order: rows before `i` are final. At a mismatch the row
    // that strays further from its place is moved, so that one row going down or up is a
    // single move. False when that takes more moves than there are rows or than `moveLimit`.
    bool _placeAll(const std::vector<Row>& next, const QSet<QString>& present, int moveLimit)
    {
        QHash<QString, int> target;
        target.reserve(qsizetype(next.size()));
        for (int i = 0; i < int(next.size()); ++i) {
            target.insert(next[size_t(i)].key, i);
        }
        moveLimit = std::min(moveLimit, int(next.size()));
        int moves = 0;
        int i = 0;
        while (i < int(next.size())) {
            const Row& wanted = next[size_t(i)];
            if (i < int(_rows.size()) && _rows[size_t(i)].key == wanted.key) {
                if (!(_rows[size_t(i)] == wanted)) {
                    _rows[size_t(i)] = wanted;
                    emit dataChanged(index(i), index(i));
                }
                ++i;
                continue;
            }
            if (!present.contains(wanted.key)) {
                int end = i + 1;
                while (end < int(next.size()) && !present.contains(next[size_t(end)].key)) {
                    ++end;
                }
                beginInsertRows({}, i, end - 1);
                _rows.insert(_rows.begin() + i, next.begin() + i, next.begin() + end);
                endInsertRows();
                i = end;
                continue;
            }
            if (++moves > moveLimit) {
                return false;
            }
            const int from = _find(wanted.key, i + 1);
            const int strayTarget =
                std::min(target.value(_rows[size_t(i)].key), int(_rows.size()) - 1);
            if (strayTarget - i > from - i) {
                _move(i, strayTarget);
            } else {
                _move(from, i);
            }
        }
        return true;
    }

    int _find(const QString& key, int from) const
    {
        for (int j = from; j < int(_rows.size()); ++j) {
            if (_rows[size_t(j)].key == key) {
                return j;
            }
        }
        return from;
    }

    // Moves the row at `from` so that it ends at index `to`.
    void _move(int from, int to)
    {
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        if (to > from) {
            std::rotate(_rows.begin() + from, _rows.begin() + from + 1, _rows.begin() + to + 1);
        } else {
            std::rotate(_rows.begin() + to, _rows.begin() + from, _rows.begin() + from + 1);
        }
        endMoveRows();
    }

    std::vector<Row> _rows;
};

} // namespace ketravo
