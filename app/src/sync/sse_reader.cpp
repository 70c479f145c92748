/*
 * Collects the fields of one event across calls to takeLine and hands the event out when an empty
 * line arrives. The collected data, name and over-long mark are then reset together, so nothing
 * carries over, not even a name that came without data.
 */
#include "sync/sse_reader.h"

namespace ketravo {

ServerSentEventReader::ServerSentEventReader(qsizetype maxEventSize)
    : _maxEventSize(maxEventSize)
{}

std::optional<ServerSentEvent> ServerSentEventReader::takeLine(const SseLine& line)
{
    if (line.overLong) {
        _dropData();
        return std::nullopt;
    }
    const QString& text = line.text;
    if (text.isEmpty()) {
        std::optional<ServerSentEvent> event;
        if (_overLong) {
            event = ServerSentEvent{QString(), _name, true};
        } else if (!_data.isEmpty()) {
            event = ServerSentEvent{_data, _name};
        }
        _data.clear();
        _dataLines = 0;
        _name.reset();
        _overLong = false;
        return event;
    }
    if (text.startsWith(QLatin1Char(':'))) {
        return std::nullopt;
    }
    if (text.startsWith(QLatin1String("data:"))) {
        QStringView value = QStringView(text).sliced(5);
        if (value.startsWith(QLatin1Char(' '))) {
            value = value.sliced(1);
        }
        if (_overLong) {
            return std::nullopt;
        }
        // The extra 1 stands for the joining line feed and is counted for the first line too, so
        // with a cap of 10 a single line may hold 9 units.
        if (_data.size() + value.size() + 1 > _maxEventSize) {
            _dropData();
            return std::nullopt;
        }
        // Counts lines instead of testing _data for emptiness, so an empty first line is kept:
        // "data:" followed by "data:x" gives "\nx".
        if (_dataLines++ > 0) {
            _data.append(QLatin1Char('\n'));
        }
        _data.append(value);
    } else if (text.startsWith(QLatin1String("event:"))) {
        _name = text.sliced(6).trimmed();
    }
    return std::nullopt;
}

void ServerSentEventReader::_dropData()
{
    // Stays set until the empty line, so later data lines of the same event are ignored.
    _overLong = true;
    _data.clear();
    _dataLines = 0;
}

} // namespace ketravo
