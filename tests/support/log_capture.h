#pragma once
// Captures the diagnostic lines written through Qt's logging while it lives.

#include <QStringList>
#include <QtGlobal>

namespace ketravo::test {

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return _lines; }
    bool contains(const QString& text) const;
    /// Whether a line of that level contains `text`.
    bool contains(const QString& text, QtMsgType type) const;
    /// How many lines contain `text`.
    qsizetype count(const QString& text) const;

private:
    static void _handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList _lines;
    QList<QtMsgType> _types;
    QtMessageHandler _previous;
};

} // namespace ketravo::test
