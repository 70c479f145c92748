// The shared list of rows: whatever its chunks, it must read like the plain vector of its
// rows, forwards, backwards and by position.

#include "data/row_list.h"

#include <QTest>
#include <numeric>

using namespace ketravo;

// Checked at compile time, because the test below adds to, subtracts and indexes these iterators.
static_assert(std::random_access_iterator<RowList<int>::const_iterator>);

using ChunkSizes = std::vector<int>;
// Lets Qt Test carry the vector as a data column.
Q_DECLARE_METATYPE(ChunkSizes)

class TestRowList : public QObject
{
    Q_OBJECT

private slots:
    void readsLikeItsRows_data();
    void readsLikeItsRows();
};

void TestRowList::readsLikeItsRows_data()
{
    QTest::addColumn<ChunkSizes>("chunkSizes");
    QTest::newRow("no chunks") << ChunkSizes{};
    QTest::newRow("one row") << ChunkSizes{1};
    QTest::newRow("chunks of one") << ChunkSizes{1, 1, 1};
    // The chunks cover positions 0-2, 3, 4-7, 8 and 9-13, so position 4 is the first row of the
    // third chunk.
    QTest::newRow("uneven chunks") << ChunkSizes{3, 1, 4, 1, 5};
    // Empty chunks stand at the start, in the middle and at the end, where both walking directions
    // must skip them.
    QTest::newRow("empty chunks left out") << ChunkSizes{0, 2, 0, 0, 3, 0};
}

void TestRowList::readsLikeItsRows()
{
    QFETCH(ChunkSizes, chunkSizes);
    std::vector<int> expected;
    std::vector<RowList<int>::SharedChunk> chunks;
    for (const int size : chunkSizes) {
        auto chunk = std::make_shared<RowList<int>::Chunk>();
        for (int i = 0; i < size; ++i) {
            // Runs before expected grows, so each row's value equals its position.
            chunk->push_back(std::make_shared<const int>(int(expected.size())));
            expected.push_back(int(expected.size()));
        }
        chunks.push_back(std::move(chunk));
    }
    // The chunks are not moved, because the last check builds a second list from them.
    const RowList<int> list(chunks);

    QCOMPARE(list.size(), expected.size());
    QCOMPARE(list.empty(), expected.empty());
    QCOMPARE(std::vector<int>(list.begin(), list.end()), expected);
    QCOMPARE(std::vector<int>(std::make_reverse_iterator(list.end()),
                              std::make_reverse_iterator(list.begin())),
             std::vector<int>(expected.rbegin(), expected.rend()));
    QCOMPARE(std::vector<int>(list), expected);
    QCOMPARE(list.end() - list.begin(), std::ptrdiff_t(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(list[i], expected[i]);
        QCOMPARE(*(list.begin() + std::ptrdiff_t(i)), expected[i]);
        QCOMPARE(list.begin()[std::ptrdiff_t(i)], expected[i]);
        // With 5 rows and i = 1 this steps back 4 from the end, to position 1.
        QCOMPARE(*(list.end() - std::ptrdiff_t(expected.size() - i)), expected[i]);
        // The values rise without duplicates, so the search must land exactly on i.
        QCOMPARE(std::lower_bound(list.begin(), list.end(), expected[i]) - list.begin(),
                 std::ptrdiff_t(i));
        QVERIFY(list.sameRow(i, list, i));
    }
    // An empty list has no first or last row to ask for.
    if (!expected.empty()) {
        QCOMPARE(list.front(), expected.front());
        QCOMPARE(list.back(), expected.back());
    }
    QVERIFY(list == expected);
    QVERIFY(list == RowList<int>(chunks));
}

QTEST_GUILESS_MAIN(TestRowList)
#include "test_row_list.moc"
