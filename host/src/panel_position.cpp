/*
 * Works from its arguments alone, without asking the window system anything.
 */
#include "panel_position.h"

#include <algorithm>

namespace ketravo::host {

namespace {

constexpr int sideMargin = 8;
constexpr int topMargin = 4;

} // namespace

std::optional<QPoint> panelTopLeft(QPoint pointer, QSize panel, const QList<ScreenArea>& screens,
                                   qsizetype primary)
{
    if (screens.isEmpty()) {
        return std::nullopt;
    }
    const auto underPointer = std::find_if(screens.cbegin(), screens.cend(), [&](const auto& s) {
        return s.geometry.contains(pointer);
    });
    // The clamp turns an out-of-range index, such as -1, into a valid one.
    const ScreenArea& screen =
        underPointer != screens.cend()
            ? *underPointer
            : screens.at(std::clamp<qsizetype>(primary, 0, screens.size() - 1));
    const QRect& v = screen.available;
    // On an area 0 to 1920 with a 360 wide panel, pointer 1900 gives min(1552, 1720) = 1552. If
    // the panel is too wide, the left margin wins.
    const int x =
        std::max(v.x() + sideMargin, std::min(v.x() + v.width() - panel.width() - sideMargin,
                                              pointer.x() - panel.width() / 2));
    return QPoint(x, v.y() + topMargin);
}

} // namespace ketravo::host
