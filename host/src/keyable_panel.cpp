#include "keyable_panel.h"

#include <QPainterPath>
#include <QQuickView>
#include <QRegion>

namespace ketravo::host {

namespace {

constexpr qreal cornerRadius = 10;

QRegion roundedRegion(QSize size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), cornerRadius, cornerRadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

KeyablePanel::KeyablePanel(QQuickView& view, QSize size, QObject* parent)
    : QObject(parent)
    , _view(view)
{
    // A tool window stays out of the task bar; without a frame the corners are
    // cut by the mask, and the compositor, if any, draws the shadow.
    _view.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    _view.setResizeMode(QQuickView::SizeRootObjectToView);
    _view.setMinimumSize(size);
    _view.setMaximumSize(size);
    _view.resize(size);
    _view.setMask(roundedRegion(size));
    connect(&_view, &QWindow::activeChanged, this, &KeyablePanel::_activeChanged);
}

void KeyablePanel::showAt(std::optional<QPoint> topLeft)
{
    if (topLeft) {
        _view.setPosition(*topLeft);
    }
    _view.show();
    _view.raise();
    _view.requestActivate();
    // Shown again soon after hiding, the panel may never have lost the focus
    // as far as Qt knows, and no activation change will follow.
    if (_view.isActive()) {
        emit becameKey();
    }
}

void KeyablePanel::hide()
{
    _view.hide();
}

bool KeyablePanel::isVisible() const
{
    return _view.isVisible();
}

void KeyablePanel::_activeChanged()
{
    if (_view.isActive()) {
        emit becameKey();
        return;
    }
    if (_view.isVisible()) {
        _view.hide();
    }
    emit resignedKey();
}

} // namespace ketravo::host
