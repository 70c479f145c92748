#pragma once
// The floating undo message after a delete: one at a time (a new one replaces the one on
// screen and its undo), closed after a fixed time or by its close button, never by
// itself otherwise. Undo runs the action once and closes the message.

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>

namespace ketravo {

class UndoMessageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the screen that shows the message")
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds defaultShowTime{4000};

    explicit UndoMessageModel(std::chrono::milliseconds showTime = defaultShowTime,
                              QObject* parent = nullptr);

    bool visible() const { return _visible; }
    const QString& text() const { return _text; }

    void show(QString text, std::function<void()> undo);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void close();

signals:
    void changed();

private:
    QTimer _timer;
    QString _text;
    std::function<void()> _undo;
    bool _visible = false;
};

} // namespace ketravo
