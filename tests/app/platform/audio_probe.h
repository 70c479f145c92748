#pragma once
// What the recorder tests need around real audio: a tone played into the test session's
// null sink (which its microphone "ci_mic" hears), ffprobe's view of a file, and the
// decoded samples of a file.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <numbers>
#include <vector>

namespace ketravo::test {

// A mono 16-bit WAV file of a sine tone at 48 kHz.
inline void writeTone(const QString& path, double frequency, double seconds)
{
    const int rate = 48000;
    const int frames = static_cast<int>(seconds * rate);
    QByteArray data(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const auto sample =
            static_cast<qint16>(12000 * std::sin(2 * std::numbers::pi * frequency * i / rate));
        qToLittleEndian(sample, data.data() + 2 * i);
    }
    QByteArray header("RIFF");
    const auto append32 = [&header](quint32 v) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        header.append(bytes, 4);
    };
    const auto append16 = [&header](quint16 v) {
        char bytes[2];
        qToLittleEndian(v, bytes);
        header.append(bytes, 2);
    };
    append32(36 + data.size());
    header.append("WAVEfmt ");
    append32(16);
    append16(1);
    append16(1);
    append32(rate);
    append32(rate * 2);
    append16(2);
    append16(16);
    header.append("data");
    append32(data.size());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(header + data);
}

// Plays a file into the default sink (the session's null sink).
inline std::unique_ptr<QProcess> playIntoSink(const QString& wav)
{
    auto player = std::make_unique<QProcess>();
    player->start(QStringLiteral("paplay"), {QStringLiteral("--device=ci_sink"), wav});
    player->waitForStarted();
    return player;
}

// Listens to the session's microphone with a short latency until stopped. The null sink
// renders in blocks as long as the shortest latency any listener asks for, and a block already
// begun is finished first: without a listener, a recording's first samples come up to two
// seconds late. Real microphones run at their own pace and need nothing like it.
class MicrophoneWarmup
{
public:
    MicrophoneWarmup()
    {
        QObject::connect(&_listener, &QProcess::readyReadStandardOutput,
                         [this] { _received += _listener.readAllStandardOutput().size(); });
        _listener.start(QStringLiteral("parec"),
                        {QStringLiteral("-d"), QStringLiteral("ci_mic"),
                         QStringLiteral("--latency-msec=20"), QStringLiteral("--format=float32le"),
                         QStringLiteral("--channels=1")});
    }
    ~MicrophoneWarmup()
    {
        _listener.kill();
        _listener.waitForFinished();
    }

    // True once samples flow steadily.
    bool flowing() const { return _received > 48000; }

private:
    QProcess _listener;
    qint64 _received = 0;
};

inline QJsonObject ffprobe(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,profile,sample_rate,channels,bit_rate:"
                                "format=duration,bit_rate"),
                 QStringLiteral("-of"), QStringLiteral("json"), path});
    probe.waitForFinished(30000);
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

// The file decoded to mono float samples at 44100 Hz; decoding stops quietly at a cut-off end.
inline std::vector<float> decode(const QString& path)
{
    QProcess decoder;
    decoder.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-i"), path,
                   QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"),
                   QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"),
                   QStringLiteral("-")});
    decoder.waitForFinished(60000);
    const QByteArray bytes = decoder.readAllStandardOutput();
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The share of the signal's power at `frequency` (Goertzel), between 0 and about 1.
inline double toneShare(const std::vector<float>& samples, double frequency, double rate = 44100)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0, beforePrevious = 0, energy = 0;
    for (const float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
        energy += double(sample) * sample;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    return energy > 0 ? 2 * power / (energy * samples.size()) : 0;
}

inline double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (const float sample : samples) {
        sum += double(sample) * sample;
    }
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

} // namespace ketravo::test
