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

void LogCapture::_handle(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (activeCapture) {
        activeCapture->_lines.append(message);
    }
}

} // namespace ketravo::test
