// Where the quick drawer panel opens, for any layout of screens.

#include "panel_position.h"

#include <QTest>

using namespace ketravo::host;

using Screens = QList<ScreenArea>;
using Position = std::optional<QPoint>;

// Table-driven: each row of position_data() gives a pointer, the screens and the index of the
// primary one, and position() compares the result for a fixed panel size.
class TestPanelPosition : public QObject
{
    Q_OBJECT

private slots:
    void position_data();
    void position();
};

// The panel is 360 wide and centred on the pointer, kept 8 pixels from the sides and 4 below the
// top bar. Pointer 700 gives 700 - 180 = 520 and 25 + 4 = 29. Pointer 100 would give -80 and is
// held at 8; pointer 1439 would give 1259 and is held at 1440 - 360 - 8 = 1072.
void TestPanelPosition::position_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<Screens>("screens");
    QTest::addColumn<qsizetype>("primary");
    QTest::addColumn<Position>("topLeft");

    // A 1440-wide screen with a 25-pixel top bar.
    const ScreenArea wide{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)};
    // A second screen to the right, its top bar 30 pixels high.
    const ScreenArea right{QRect(1440, 0, 1920, 1080), QRect(1440, 30, 1920, 1050)};

    QTest::newRow("pointer near the left edge")
        << QPoint(100, 10) << Screens{wide} << qsizetype(0) << Position(QPoint(8, 29));
    QTest::newRow("pointer in the middle")
        << QPoint(700, 10) << Screens{wide} << qsizetype(0) << Position(QPoint(520, 29));
    QTest::newRow("pointer at the far right")
        << QPoint(1439, 10) << Screens{wide} << qsizetype(0) << Position(QPoint(1072, 29));
    // 1500 - 180 = 1320 would reach into the first screen, so the left limit 1440 + 8 = 1448
    // applies.
    QTest::newRow("second screen under the pointer")
        << QPoint(1500, 5) << Screens{wide, right} << qsizetype(0) << Position(QPoint(1448, 34));
    QTest::newRow("far right of the second screen")
        << QPoint(3359, 5) << Screens{wide, right} << qsizetype(0) << Position(QPoint(2992, 34));
    QTest::newRow("pointer on no screen: the primary one")
        << QPoint(-500, -500) << Screens{wide, right} << qsizetype(1) << Position(QPoint(1448, 34));
    // Both screens hold the pointer. Taking the second one, which is also the primary, would give
    // (1320, 4).
    QTest::newRow("overlapping screens: the first that holds the pointer")
        << QPoint(1500, 5)
        << Screens{right, ScreenArea{QRect(0, 0, 3000, 900), QRect(0, 0, 3000, 900)}}
        << qsizetype(1) << Position(QPoint(1448, 34));
    // The primary index 0 points at nothing here, so the list must be checked before it is used.
    QTest::newRow("no screen at all") << QPoint(100, 10) << Screens{} << qsizetype(0) << Position();
}

void TestPanelPosition::position()
{
    QFETCH(QPoint, pointer);
    QFETCH(Screens, screens);
    QFETCH(qsizetype, primary);
    QFETCH(Position, topLeft);

    QCOMPARE(panelTopLeft(pointer, QSize(360, 460), screens, primary), topLeft);
}

QTEST_APPLESS_MAIN(TestPanelPosition)
#include "test_panel_position.moc"
