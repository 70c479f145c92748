#pragma once
// The quick drawer's window: the drawer engine's view turned into a frameless,
// always-on-top tool window of a fixed size with rounded corners, kept out of
// the task bar, that still takes keyboard focus when shown. It hides itself
// when it loses focus (a click into any other window), and says when it became
// and stopped being the focused window.

#include <QObject>
#include <QPoint>
#include <QSize>
#include <optional>

class QQuickView;

namespace ketravo::host {

class KeyablePanel : public QObject
{
    Q_OBJECT

public:
    KeyablePanel(QQuickView& view, QSize size, QObject* parent = nullptr);

    // Shows the panel at `topLeft` (at its previous place when none) and asks for focus.
    void showAt(std::optional<QPoint> topLeft);
    void hide();
    bool isVisible() const;
    QQuickView& view() { return _view; }

signals:
    void becameKey();
    void resignedKey();

private:
    void _activeChanged();

    QQuickView& _view;
};

} // namespace ketravo::host
