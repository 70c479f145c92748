// A process that records the microphone into a new unsaved recording in the directory it is
// given, prints the recording's path once the recorder runs, and records until it is killed.

#include "platform/linux/platform_recorder.h"
#include "recording/recording_files.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

QCoro::Task<void> record(ketravo::PlatformRecorder& recorder, QString path)
{
    try {
        co_await recorder.start(path);
        std::printf("%s\n", qPrintable(path));
    } catch (const std::exception& error) {
        std::printf("failed: %s\n", error.what());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <recordings directory>\n", argv[0]);
        return 2;
    }
    const ketravo::RecordingFiles files(QString::fromLocal8Bit(argv[1]));
    const QString path = files.newRecordingPath();
    files.markUnsaved(path);
    ketravo::PlatformRecorder recorder;
    record(recorder, path);
    return app.exec();
}
