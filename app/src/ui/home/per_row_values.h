#pragma once
// What a list derives from each record of the RowList it was last given (texts to search,
// a built row), kept across lists: a record that is the very same object in the next list
// (see RowList::sameRow) keeps its value, any other record gets a new one. So a stream
// that publishes one edit of a long list costs one derivation, not one per record.
//
//     values.update(notes, [](const Note& note) { return rowOf(note); });
//     for (std::size_t i = 0; i < values.records().size(); ++i) { use(values.value(i)); }
//
// Record needs a QString member `id`, unique within a list.

#include "data/row_list.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ketravo {

template <typename Record, typename Value> class PerRowValues
{
public:
    const RowList<Record>& records() const { return _records; }

    // The value of the record at `index` of records().
    const Value& value(std::size_t index) const { return _entryAt[index]->value; }

    // Makes `next` the current list; `derive(const Record&)` gives a record's value.
    template <typename Derive> void update(const RowList<Record>& next, Derive derive)
    {
        if (_updateInPlace(next, derive)) {
            return;
        }
        ++_generation;
        std::vector<Entry*> entryAt;
        entryAt.reserve(next.size());
        for (std::size_t i = 0; i < next.size(); ++i) {
            const Record& record = next[i];
            auto found = _entries.find(record.id);
            if (found == _entries.end()) {
                found = _entries.emplace(record.id, Entry{i, _generation, derive(record)}).first;
            } else if (!next.sameRow(i, _records, found->second.index)) {
                found->second.value = derive(record);
            }
            Entry& entry = found->second;
            entry.index = i;
            entry.generation = _generation;
            entryAt.push_back(&entry);
        }
        if (_entries.size() != next.size()) {
            std::erase_if(_entries, [this](const auto& entry) {
                return entry.second.generation != _generation;
            });
        }
        _records = next;
        _entryAt = std::move(entryAt);
    }

    // Derives every value again at the next update, for when what they depend on changed.
    void forgetValues()
    {
        _entries.clear();
        _entryAt.clear();
        _records = {};
    }

private:
    struct Entry
    {
        // Where the record was in the last list.
        std::size_t index = 0;
        std::uint64_t generation = 0;
        Value value;
    };

    // The same ids at the same places, as after edits that move no record: only the
    // records that are not the very same objects are derived again, without hashing every
    // id. False (nothing done) for any other list.
    template <typename Derive> bool _updateInPlace(const RowList<Record>& next, Derive& derive)
    {
        if (next.size() != _records.size() || _entryAt.size() != next.size()) {
            return false;
        }
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (!next.sameRow(i, _records, i)) {
                if (next[i].id != _records[i].id) {
                    return false;
                }
                changed.push_back(i);
            }
        }
        for (const std::size_t i : changed) {
            _entryAt[i]->value = derive(next[i]);
        }
        _records = next;
        return true;
    }

    RowList<Record> _records;
    // Nodes keep their place, so the addresses in _entryAt stay valid.
    std::unordered_map<QString, Entry> _entries;
    std::vector<Entry*> _entryAt;
    std::uint64_t _generation = 0;
};

} // namespace ketravo
