// Host start-up figures, with an empty store each time:
//   - from process start to the main window's first frame;
//   - from the first quick drawer "toggle" to the panel's first frame (the
//     drawer engine builds its whole service graph in between).
// Each sample is a fresh process (this program started again with --sample and
// its own empty XDG directories); the figures printed are the medians.
// Neither figure has a target yet.
// Usage: bench_host [samples]   (run on a display: Xvfb will do)

#include "main_app_window.h"
#include "median.h"
#include "targets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <ketravo/runtime/app_library.h>
#include <unistd.h>

using namespace ketravo;

namespace {

// Milliseconds since this process started, from the kernel's record of it.
double sinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    const double startSeconds = std::stod(field) / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startSeconds) * 1000.0;
}

void waitForFrame(QQuickView& view)
{
    QEventLoop loop;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    loop.exec();
}

int sample(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const runtime::AppLibrary app(QStringLiteral(KETRAVO_APP_LIBRARY_PATH));
    host::MainAppWindow window(app);
    window.show();
    waitForFrame(window.view());
    const double mainFrame = sinceProcessStart();

    QElapsedTimer toggle;
    toggle.start();
    window.quickDrawer().toggle();
    waitForFrame(window.quickDrawer().panel()->view());
    std::printf("%.1f %.1f\n", mainFrame, double(toggle.nsecsElapsed()) / 1e6);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::string(argv[1]) == "--sample") {
        return sample(argc, argv);
    }
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> mainFrames;
    std::vector<double> drawerFrames;
    for (int i = 0; i < samples; ++i) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString path = home.filePath(QString::fromLatin1(variable));
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(variable), path);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--sample")});
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            std::fprintf(stderr, "bench_host: sample %d failed: %s\n", i,
                         process.readAllStandardError().constData());
            return 1;
        }
        const QStringList figures =
            QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        if (figures.size() != 2) {
            std::fprintf(stderr, "bench_host: sample %d printed no figures\n", i);
            return 1;
        }
        mainFrames.push_back(figures.at(0).toDouble());
        drawerFrames.push_back(figures.at(1).toDouble());
    }
    std::printf("medians over %d runs:\n", samples);
    bench::Targets targets;
    targets.figure("process start to main window first frame", bench::median(mainFrames), "ms");
    targets.figure("first toggle to panel first frame", bench::median(drawerFrames), "ms");
    return targets.exitCode();
}
