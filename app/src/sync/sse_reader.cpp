#include "sync/sse_reader.h"

namespace ketravo {

std::optional<ServerSentEvent> ServerSentEventReader::takeLine(const QString& line)
{
    if (line.isEmpty()) {
        std::optional<ServerSentEvent> event;
        if (!_data.isEmpty()) {
            event = ServerSentEvent{_data, _name};
        }
        _data.clear();
        _dataLines = 0;
        _name.reset();
        return event;
    }
    if (line.startsWith(QLatin1Char(':'))) {
        return std::nullopt;
    }
    if (line.startsWith(QLatin1String("data:"))) {
        QStringView value = QStringView(line).sliced(5);
        if (value.startsWith(QLatin1Char(' '))) {
            value = value.sliced(1);
        }
        if (_dataLines++ > 0) {
            _data.append(QLatin1Char('\n'));
        }
        _data.append(value);
    } else if (line.startsWith(QLatin1String("event:"))) {
        _name = line.sliced(6).trimmed();
    }
    return std::nullopt;
}

} // namespace ketravo
