#pragma once
// Where the quick drawer panel opens: under the pointer, on the pointer's screen
// (the first screen whose geometry holds the pointer, else the primary one),
// centred on the pointer, kept 8 pixels inside that screen's available area on
// both sides, its top 4 pixels below the top of the available area. Qt's y-down
// coordinates throughout.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace ketravo::host {

struct ScreenArea
{
    QRect geometry;  // the whole screen
    QRect available; // without panels and docks
};

// The panel's top-left corner; none when there is no screen at all. `primary`
// indexes `screens` and is used when no screen holds the pointer.
std::optional<QPoint> panelTopLeft(QPoint pointer, QSize panel, const QList<ScreenArea>& screens,
                                   qsizetype primary);

} // namespace ketravo::host
