// Sign-in start-up figures of the main window:
//   - from process start to the first frame that shows the login screen (no
//     stored session);
//   - from process start to the first frame that shows the home screen with a
//     stored session: the stored refresh token decides, no server answer is
//     awaited before that frame.
// Each sample is a fresh process (this program started again with --sample) with
// its own empty XDG directories, pointed at a dev server this program starts; the
// figures printed are the medians. The stored session lives in the keychain, so
// the program runs itself inside a private desktop session (tools/test-session:
// its own bus, keyring and X display) unless it already is in one.
// Usage: bench_ui [samples]

#include "auth/secure_token_store.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "main_app_window.h"
#include "median.h"
#include "platform/linux/keychain_secure_store.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ketravo/runtime/app_library.h>
#include <unistd.h>

using namespace ketravo;

namespace {

constexpr const char* insideSessionVariable = "KETRAVO_BENCH_UI_SESSION";

// What each sample waits for: the object name of the screen's root item.
struct Screen
{
    const char* argument;
    const char* objectName;
};

constexpr Screen loginScreen{"login", "loginScreen"};
constexpr Screen homeScreen{"home", "homeShell"};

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

bool shows(QQuickView& view, const char* objectName)
{
    QQuickItem* root = view.rootObject();
    if (root == nullptr) {
        return false;
    }
    const auto* item = root->findChild<QQuickItem*>(QString::fromLatin1(objectName));
    return item != nullptr && item->isVisible();
}

// Prints the time of the first swapped frame that shows the screen.
int sample(int argc, char* argv[], const char* objectName)
{
    QApplication application(argc, argv);
    const runtime::AppLibrary app(QStringLiteral(KETRAVO_APP_LIBRARY_PATH));
    host::MainAppWindow window(app);
    QEventLoop loop;
    double shownAt = 0;
    QObject::connect(&window.view(), &QQuickWindow::frameSwapped, &loop, [&] {
        if (shownAt == 0 && shows(window.view(), objectName)) {
            shownAt = sinceProcessStart();
            loop.quit();
        }
    });
    // A screen that never shows ends the sample instead of the whole run hanging.
    QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
    if (shownAt == 0) {
        std::fprintf(stderr, "no frame showed %s within 60 s\n", objectName);
        return 1;
    }
    std::printf("%.1f\n", shownAt);
    // The figure is taken: the sample ends here, without the window's teardown,
    // which is not measured and would only add to each run.
    std::fflush(nullptr);
    std::_Exit(0);
}

// Signs the demo account in on the server and keeps its refresh token where the
// app looks for a stored session.
void storeSession(const test::DevServerProcess& server)
{
    const QJsonObject tokens = server
                                   .control(QStringLiteral("/api/v1/auth/token"),
                                            {{"email", test::DevServerProcess::demoEmail},
                                             {"password", server.demoPassword()}})
                                   .toObject();
    SecureTokenStore store(KeychainSecureStore::tokenStorage());
    test::awaitTask(store.save(AuthTokens{
        tokens.value("access_token").toString(), tokens.value("refresh_token").toString(), {}}));
}

std::optional<double> runSample(const char* program, const Screen& screen,
                                const test::DevServerProcess& server)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(path);
        environment.insert(QString::fromLatin1(variable), path);
    }
    environment.insert(QStringLiteral("KETRAVO_SERVER_ORIGIN"), server.baseUrl().toString());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromLocal8Bit(program),
                  {QStringLiteral("--sample"), QString::fromLatin1(screen.argument)});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "bench_ui: a %s sample failed: %s\n", screen.argument,
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    bool ok = false;
    const double figure = process.readAllStandardOutput().trimmed().toDouble(&ok);
    if (!ok) {
        std::fprintf(stderr, "bench_ui: a %s sample printed no figure\n", screen.argument);
        return std::nullopt;
    }
    return figure;
}

int measure(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const test::DevServerProcess server;
    std::vector<double> loginFrames;
    std::vector<double> homeFrames;
    for (int i = 0; i < samples; ++i) {
        const std::optional<double> login = runSample(argv[0], loginScreen, server);
        storeSession(server);
        const std::optional<double> homeFrame = runSample(argv[0], homeScreen, server);
        SecureTokenStore store(KeychainSecureStore::tokenStorage());
        test::awaitTask(store.clear());
        if (!login || !homeFrame) {
            return 1;
        }
        loginFrames.push_back(*login);
        homeFrames.push_back(*homeFrame);
    }
    std::printf("process start to login screen first frame: median %.1f ms over %d runs\n",
                bench::median(loginFrames), samples);
    std::printf("process start to home screen first frame, stored session: median %.1f ms over "
                "%d runs\n",
                bench::median(homeFrames), samples);
    return 0;
}

// Runs this program again inside a private desktop session and passes its status on.
int inPrivateSession(int argc, char* argv[])
{
    std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                               const_cast<char*>(KETRAVO_TEST_SESSION_PATH)};
    command.insert(command.end(), argv, argv + argc);
    command.push_back(nullptr);
    setenv(insideSessionVariable, "1", 1);
    execvp(command.front(), command.data());
    std::perror("bench_ui: cannot start dbus-run-session");
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 2 && std::string(argv[1]) == "--sample") {
        const std::string screen = argv[2];
        return sample(argc, argv,
                      screen == homeScreen.argument ? homeScreen.objectName
                                                    : loginScreen.objectName);
    }
    if (qEnvironmentVariableIsEmpty(insideSessionVariable)) {
        return inPrivateSession(argc, argv);
    }
    return measure(argc, argv);
}
