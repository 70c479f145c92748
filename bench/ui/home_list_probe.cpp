/*
 * Finds items of a QML scene by object name and measures two kinds of time: wall time up to a
 * swapped frame, and the CPU time of a thread or process. Lookups start from the root again on
 * each call and give null or false while the scene or list is absent, so they can be repeated
 * during loading. The waits run nested event loops, so other events are handled before they
 * return.
 */
#include "home_list_probe.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace ketravo::bench {

// _clock is declared before _startMs, so it is already set when nowMs() reads it here; keep that
// member order.
CpuClock::CpuClock(clockid_t clock)
    : _clock(clock)
    , _startMs(nowMs())
{}

double CpuClock::nowMs() const
{
    timespec now{};
    clock_gettime(_clock, &now);
    // Both parts become milliseconds: 2 s and 500,000,000 ns give 2000 + 500 = 2500.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double CpuClock::busyMs() const
{
    return nowMs() - _startMs;
}

void CpuClock::restart()
{
    _startMs = nowMs();
}

HomeListProbe::HomeListProbe(QQuickView& view)
    : _view(view)
{}

QQuickItem* HomeListProbe::item(const char* objectName) const
{
    QQuickItem* root = _view.rootObject();
    return root == nullptr ? nullptr
                           : root->findChild<QQuickItem*>(QString::fromLatin1(objectName));
}

QAbstractItemModel* HomeListProbe::notesModel() const
{
    QQuickItem* list = notesList();
    return list == nullptr ? nullptr : qvariant_cast<QAbstractItemModel*>(list->property("model"));
}

bool HomeListProbe::showsNoteRows() const
{
    QQuickItem* list = notesList();
    if (list == nullptr || !list->isVisible() || list->property("count").toInt() == 0) {
        return false;
    }
    const auto* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
    if (content == nullptr) {
        return false;
    }
    // A list's content item can also hold a highlight or a header, and rows that are hidden or
    // have no height yet, so a positive count alone proves nothing drawn.
    for (const QQuickItem* row : content->childItems()) {
        if (row->isVisible() && row->height() > 0 &&
            row->objectName().startsWith(QLatin1String("noteRow_"))) {
            return true;
        }
    }
    return false;
}

std::optional<double> HomeListProbe::timeToFrame(const std::function<void()>& action,
                                                 const std::function<bool()>& done,
                                                 std::chrono::milliseconds timeout)
{
    // Frames are made on this thread (the software renderer's loop), so a frame that
    // follows the change draws it.
    QEventLoop loop;
    std::optional<double> frameMs;
    QElapsedTimer timer;
    const QMetaObject::Connection frames = QObject::connect(
        &_view, &QQuickWindow::frameSwapped, &loop,
        [&] {
            if (!frameMs && done()) {
                frameMs = double(timer.nsecsElapsed()) / 1e6;
                loop.quit();
            }
        },
        Qt::DirectConnection);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    // Started right before the action, so the action's own run is part of the result.
    timer.start();
    action();
    // The action may spin an event loop of its own, in which the frame can already come.
    if (!frameMs) {
        loop.exec();
    }
    QObject::disconnect(frames);
    return frameMs;
}

bool HomeListProbe::waitUntilIdle(std::chrono::milliseconds idle, std::chrono::milliseconds timeout)
{
    // Idle: at most a tenth of each 500 ms busy, for `idle` in a row.
    constexpr std::chrono::milliseconds window(500);
    CpuClock clock = CpuClock::ofThisProcess();
    QElapsedTimer total;
    total.start();
    std::chrono::milliseconds idleFor(0);
    while (idleFor < idle) {
        // Checked only between windows, so the wait can overrun the timeout by about one window.
        if (total.elapsed() > timeout.count()) {
            return false;
        }
        clock.restart();
        spin(window);
        // The limit is 50 ms of CPU per window, summed over threads: two threads with 30 ms each
        // make it busy. An idle of 1200 ms takes three quiet windows in a row (1500 ms), and one
        // busy window starts the count again from zero.
        idleFor = clock.busyMs() <= double(window.count()) / 10 ? idleFor + window
                                                                : std::chrono::milliseconds(0);
    }
    return true;
}

void HomeListProbe::spin(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ketravo::bench
