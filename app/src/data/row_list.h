#pragma once
// An immutable list of rows that is cheap to copy and to pass on. The rows sit in chunks
// shared between lists: a list made from an earlier one shares every chunk whose rows did
// not change, and an unchanged row is the very same object in both (see `sameRow`), so
// publishing one edit of a long list costs about a chunk, not the whole list. Long
// lists' value streams publish it; every subscriber sees the same rows.
//
//     stream->subscribe(this, [this](const RowList<Note>& notes) {
//         for (const Note& note : notes) { … }
//     });
//
// It converts to std::vector<Record>, so a listener written for `const std::vector<Note>&`
// works too, at the price of copying every row on each emission.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace ketravo {

template <typename Record> class RowList
{
public:
    using SharedRow = std::shared_ptr<const Record>;
    // A run of rows; never empty inside a list.
    using Chunk = std::vector<SharedRow>;
    using SharedChunk = std::shared_ptr<const Chunk>;
    using value_type = Record;
    using size_type = std::size_t;

private:
    struct Parts
    {
        std::vector<SharedChunk> chunks;
        // The number of rows up to and including each chunk.
        std::vector<size_type> ends;
    };

public:
    class const_iterator
    {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = const Record*;
        using reference = const Record&;

        const_iterator() = default;

        reference operator*() const { return *(*_parts->chunks[_chunk])[_offset]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type offset) const { return *(*this + offset); }

        const_iterator& operator++()
        {
            ++_index;
            if (++_offset == _parts->chunks[_chunk]->size()) {
                ++_chunk;
                _offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--()
        {
            --_index;
            if (_offset == 0) {
                _offset = _parts->chunks[--_chunk]->size();
            }
            --_offset;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --*this;
            return before;
        }
        const_iterator& operator+=(difference_type offset)
        {
            *this = const_iterator(_parts, size_type(difference_type(_index) + offset));
            return *this;
        }
        const_iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend const_iterator operator+(const_iterator it, difference_type offset)
        {
            return it += offset;
        }
        friend const_iterator operator+(difference_type offset, const_iterator it)
        {
            return it += offset;
        }
        friend const_iterator operator-(const_iterator it, difference_type offset)
        {
            return it -= offset;
        }
        friend difference_type operator-(const const_iterator& left, const const_iterator& right)
        {
            return difference_type(left._index) - difference_type(right._index);
        }
        friend bool operator==(const const_iterator& left, const const_iterator& right)
        {
            return left._index == right._index;
        }
        friend auto operator<=>(const const_iterator& left, const const_iterator& right)
        {
            return left._index <=> right._index;
        }

    private:
        friend class RowList;

        const_iterator(const Parts* parts, size_type index)
            : _parts(parts)
            , _index(index)
        {
            _chunk = size_type(std::upper_bound(parts->ends.begin(), parts->ends.end(), index) -
                               parts->ends.begin());
            _offset = _chunk == 0 ? index : index - parts->ends[_chunk - 1];
            if (_chunk == parts->chunks.size()) {
                _offset = 0;
            }
        }

        const Parts* _parts = nullptr;
        size_type _index = 0;
        size_type _chunk = 0;
        size_type _offset = 0;
    };
    using iterator = const_iterator;

    RowList()
        : _parts(std::make_shared<const Parts>())
    {}

    // Empty chunks are left out.
    explicit RowList(const std::vector<SharedChunk>& chunks)
    {
        auto parts = std::make_shared<Parts>();
        parts->chunks.reserve(chunks.size());
        parts->ends.reserve(chunks.size());
        size_type end = 0;
        for (const SharedChunk& chunk : chunks) {
            if (!chunk->empty()) {
                end += chunk->size();
                parts->chunks.push_back(chunk);
                parts->ends.push_back(end);
            }
        }
        _parts = std::move(parts);
    }

    size_type size() const { return _parts->ends.empty() ? 0 : _parts->ends.back(); }
    bool empty() const { return size() == 0; }
    const Record& operator[](size_type index) const { return *_shared(index); }
    const Record& front() const { return *_parts->chunks.front()->front(); }
    const Record& back() const { return *_parts->chunks.back()->back(); }
    const_iterator begin() const { return const_iterator(_parts.get(), 0); }
    const_iterator end() const { return const_iterator(_parts.get(), size()); }

    // Whether the row at `index` is the very object at `otherIndex` of `other`: true
    // means it did not change between the two lists.
    bool sameRow(size_type index, const RowList& other, size_type otherIndex) const
    {
        return _shared(index) == other._shared(otherIndex);
    }

    std::vector<Record> toVector() const { return std::vector<Record>(begin(), end()); }
    operator std::vector<Record>() const { return toVector(); }

    friend bool operator==(const RowList& left, const RowList& right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }
    friend bool operator==(const RowList& left, const std::vector<Record>& right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }

private:
    const SharedRow& _shared(size_type index) const
    {
        const auto& ends = _parts->ends;
        const auto chunk =
            size_type(std::upper_bound(ends.begin(), ends.end(), index) - ends.begin());
        return (*_parts->chunks[chunk])[chunk == 0 ? index : index - ends[chunk - 1]];
    }

    std::shared_ptr<const Parts> _parts;
};

} // namespace ketravo
