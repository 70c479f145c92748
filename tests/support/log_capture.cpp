/*
 * Diverts Qt's log messages into two lists while an instance lives. Qt accepts only a plain
 * function as handler, so the static `_handle` finds the instance through `activeCapture`.
 * Lifetimes must not overlap, because the destructor clears that pointer before it reinstalls the
 * earlier handler.
 */
#include "log_capture.h"

#include <algorithm>

namespace ketravo::test {

namespace {
LogCapture* activeCapture = nullptr;
}

LogCapture::LogCapture()
    : _previous(qInstallMessageHandler(&LogCapture::_handle))
{
    activeCapture = this;
}

LogCapture::~LogCapture()
{
    activeCapture = nullptr;
    qInstallMessageHandler(_previous);
}

bool LogCapture::contains(const QString& text) const
{
    return std::any_of(_lines.cbegin(), _lines.cend(),
                       [&](const QString& line) { return line.contains(text); });
}

bool LogCapture::contains(const QString& text, QtMsgType type) const
{
    for (qsizetype i = 0; i < _lines.size(); ++i) {
        if (_types[i] == type && _lines[i].contains(text)) {
            return true;
        }
    }
    return false;
}

qsizetype LogCapture::count(const QString& text) const
{
    return std::count_if(_lines.cbegin(), _lines.cend(),
                         [&](const QString& line) { return line.contains(text); });
}

void LogCapture::_handle(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (activeCapture) {
        // Both lists grow together, so index i names one message in each; `contains` with a type
        // relies on that.
        activeCapture->_lines.append(message);
        activeCapture->_types.append(type);
    }
}

} // namespace ketravo::test
