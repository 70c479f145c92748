// Start-up and home screen figures of the main window:
//   - from process start to the first frame that shows the login screen (no
//     stored session);
//   - from process start to the first frame that shows the home screen with a
//     stored session: the stored refresh token decides, no server answer is
//     awaited before that frame;
//   - with a signed-in account whose local store already holds 10,000 notes and 2,000
//     tasks (pulled once from the dev server by a first run of the app, then copied
//     for every sample): from process start to the first frame that draws rows of the
//     notes list (target 1 s); then, in one more run, each keystroke of a search typed
//     and erased to the frame that draws the filtered list (target 50 ms), a note
//     edited on the server and brought in by the event stream: the UI thread's work
//     from the edit to the frame that redraws its row (target 16 ms), and the notes
//     list scrolled from top to bottom, one frame per half view height (95th
//     percentile of the frame times, target 16 ms).
// Each sample is a fresh process (this program started again with --sample) with
// its own XDG directories, pointed at a dev server this program starts; the
// start-up figures printed are the medians. The stored session lives in the keychain, so
// the program runs itself inside a private desktop session (tools/test-session:
// its own bus, keyring and X display) unless it already is in one. The screens are drawn
// by Qt Quick's software renderer on that display (QT_QUICK_BACKEND=software), as in the
// tests.
// Usage: bench_ui [samples]

#include "auth/secure_token_store.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "home_list_probe.h"
#include "main_app_window.h"
#include "median.h"
#include "platform/linux/keychain_secure_store.h"
#include "seeded_account.h"
#include "targets.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ketravo/runtime/app_library.h>
#include <map>
#include <unistd.h>

using namespace ketravo;
using namespace std::chrono_literals;

namespace {

constexpr const char* insideSessionVariable = "KETRAVO_BENCH_UI_SESSION";
// What the interaction sample is given: a fresh access token of the signed-in account and
// a file with the seeded notes' uids, one a line, the one of "Seeded note <i>" on line i.
constexpr const char* accessTokenVariable = "KETRAVO_BENCH_ACCESS_TOKEN";
constexpr const char* noteUidsVariable = "KETRAVO_BENCH_NOTE_UIDS";

constexpr int seededNotes = 10000;
constexpr int seededTasks = 2000;
constexpr int syncEdits = 7;
// Typed into the notes search field one key at a time, then erased the same way.
constexpr const char* typedSearch = "note 4321";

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

// The figure is taken: the sample ends here, without the window's teardown, which is not
// measured and would only add to each run.
[[noreturn]] void endSample()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

// Shows the window and prints the time of the first swapped frame for which `shown` holds.
int firstFrame(host::MainAppWindow& window, const std::function<bool()>& shown, const char* what)
{
    QEventLoop loop;
    double shownAt = 0;
    QObject::connect(&window.view(), &QQuickWindow::frameSwapped, &loop, [&] {
        if (shownAt == 0 && shown()) {
            shownAt = sinceProcessStart();
            loop.quit();
        }
    });
    // A screen that never shows ends the sample instead of the whole run hanging.
    QTimer::singleShot(60s, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
    if (shownAt == 0) {
        std::fprintf(stderr, "no frame showed %s within 60 s\n", what);
        return 1;
    }
    std::printf("%.1f\n", shownAt);
    endSample();
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// The key of a lower-case letter, a digit or a space.
int keyOf(char c)
{
    if (c == ' ') {
        return Qt::Key_Space;
    }
    return c >= '0' && c <= '9' ? Qt::Key_0 + (c - '0') : Qt::Key_A + (c - 'a');
}

void sendKey(QQuickView& view, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&view, &release);
}

// Each keystroke of the search typed and erased, to the frame that draws its list.
std::optional<std::vector<double>> keystrokes(QQuickView& view, bench::HomeListProbe& probe)
{
    QQuickItem* field = probe.item("notesSearchField");
    QAbstractItemModel* model = probe.notesModel();
    if (field == nullptr || model == nullptr) {
        return std::nullopt;
    }
    view.requestActivate();
    for (int wait = 0; wait < 40 && !view.isActive(); ++wait) {
        bench::HomeListProbe::spin(50ms);
    }
    field->forceActiveFocus();
    std::vector<std::pair<int, QString>> keys;
    for (const char c : std::string(typedSearch)) {
        keys.emplace_back(keyOf(c), QString(QLatin1Char(c)));
    }
    const std::size_t typed = keys.size();
    for (std::size_t i = 0; i < typed; ++i) {
        keys.emplace_back(Qt::Key_Backspace, QString());
    }
    std::vector<double> times;
    for (const auto& [key, text] : keys) {
        const QString before = field->property("text").toString();
        const std::optional<double> ms =
            probe.timeToFrame([&] { sendKey(view, key, text); },
                              [&] { return field->property("text").toString() != before; }, 5s);
        if (!ms) {
            return std::nullopt;
        }
        times.push_back(*ms);
        bench::HomeListProbe::spin(100ms);
    }
    if (model->rowCount() != seededNotes) {
        std::fprintf(stderr, "the erased search shows %d rows\n", model->rowCount());
        return std::nullopt;
    }
    return times;
}

struct SyncEdit
{
    double uiThreadMs = 0;
    double wallMs = 0;
};

// The first row of the notes list that is a note.
std::optional<int> firstNoteRow(const QAbstractItemModel& model)
{
    const int headerRole = model.roleNames().key("isHeader");
    for (int row = 0; row < model.rowCount(); ++row) {
        if (!model.index(row, 0).data(headerRole).toBool()) {
            return row;
        }
    }
    return std::nullopt;
}

// Notes edited on the server, each to the frame that redraws its row: the UI thread's CPU
// time and the wall time from sending the edit. The edit reaches the app as the
// server's event, as another device's edit would.
std::optional<std::vector<SyncEdit>> syncEditsOfTopRow(const QUrl& server,
                                                       bench::HomeListProbe& probe)
{
    QAbstractItemModel* model = probe.notesModel();
    QFile uidFile(qEnvironmentVariable(noteUidsVariable));
    if (model == nullptr || !uidFile.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QStringList uids = QString::fromUtf8(uidFile.readAll()).split(QLatin1Char('\n'));
    const QByteArray authorization = "Bearer " + qEnvironmentVariable(accessTokenVariable).toUtf8();
    const int titleRole = model->roleNames().key("title");
    QNetworkAccessManager network;
    std::vector<SyncEdit> edits;
    bench::CpuClock clock = bench::CpuClock::ofThisThread();
    for (int edit = 0; edit < syncEdits; ++edit) {
        const std::optional<int> row = firstNoteRow(*model);
        const QString title = row ? model->index(*row, 0).data(titleRole).toString() : QString();
        // "Seeded note <i>", with " (edit <n>)" after an earlier round.
        const qsizetype number = title.section(QLatin1Char(' '), 2, 2).toLongLong();
        if (!title.startsWith(QLatin1String("Seeded note")) || number >= uids.size()) {
            std::fprintf(stderr, "the top row is \"%s\", not a seeded note\n", qPrintable(title));
            return std::nullopt;
        }
        const QString edited = QStringLiteral("Seeded note %1 (edit %2)").arg(number).arg(edit);
        QNetworkRequest request(
            QUrl(server.toString() + QStringLiteral("/api/v1/user-notes/") + uids[number]));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", authorization);
        bool redrawn = false;
        const QMetaObject::Connection changes = QObject::connect(
            model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first) {
                redrawn = redrawn || (first.row() == *row && first.data(titleRole) == edited);
            });
        std::unique_ptr<QNetworkReply> reply;
        const std::optional<double> wallMs = probe.timeToFrame(
            [&] {
                clock.restart();
                reply.reset(network.sendCustomRequest(
                    request, "PATCH",
                    QJsonDocument(QJsonObject{{"title", edited}}).toJson(QJsonDocument::Compact)));
            },
            [&] { return redrawn; }, 10s);
        const double busyMs = clock.busyMs();
        QObject::disconnect(changes);
        if (!wallMs) {
            std::fprintf(stderr, "the edited row was not redrawn within 10 s\n");
            return std::nullopt;
        }
        edits.push_back({busyMs, *wallMs});
        bench::HomeListProbe::spin(300ms);
    }
    return edits;
}

// The frame times of the notes list scrolled from its top to its bottom.
std::optional<std::vector<double>> scrollFrames(bench::HomeListProbe& probe)
{
    QQuickItem* list = probe.notesList();
    if (list == nullptr) {
        return std::nullopt;
    }
    list->setProperty("contentY", list->property("originY"));
    bench::HomeListProbe::spin(200ms);
    const double step = list->height() / 2;
    std::vector<double> frames;
    while (!list->property("atYEnd").toBool() && frames.size() < 100000) {
        const double target = list->property("contentY").toDouble() + step;
        const std::optional<double> ms = probe.timeToFrame(
            [&] { list->setProperty("contentY", target); }, [] { return true; }, 5s);
        if (!ms) {
            return std::nullopt;
        }
        frames.push_back(*ms);
    }
    return frames;
}

// Prints "<name> <value>" lines the measuring process reads.
int interact(QQuickView& view)
{
    bench::HomeListProbe probe(view);
    if (!bench::HomeListProbe::waitUntilIdle(3s, 180s)) {
        std::fprintf(stderr, "the app did not settle within 180 s\n");
        return 1;
    }
    const auto typed = keystrokes(view, probe);
    if (!typed) {
        std::fprintf(stderr, "the search keystrokes were not drawn\n");
        return 1;
    }
    std::printf("keystroke_median %.2f\nkeystroke_slowest %.2f\n", bench::median(*typed),
                *std::max_element(typed->begin(), typed->end()));
    const auto edits =
        syncEditsOfTopRow(QUrl(qEnvironmentVariable("KETRAVO_SERVER_ORIGIN")), probe);
    if (!edits) {
        return 1;
    }
    std::vector<double> uiThread;
    std::vector<double> wall;
    for (const SyncEdit& edit : *edits) {
        uiThread.push_back(edit.uiThreadMs);
        wall.push_back(edit.wallMs);
    }
    std::printf("sync_ui_median %.2f\nsync_ui_slowest %.2f\nsync_wall_median %.2f\n",
                bench::median(uiThread), *std::max_element(uiThread.begin(), uiThread.end()),
                bench::median(wall));
    const auto frames = scrollFrames(probe);
    if (!frames) {
        std::fprintf(stderr, "a scrolled frame did not come\n");
        return 1;
    }
    std::printf("scroll_frames %zu\nscroll_median %.2f\nscroll_p95 %.2f\nscroll_slowest %.2f\n",
                frames->size(), bench::median(*frames), percentile(*frames, 0.95),
                *std::max_element(frames->begin(), frames->end()));
    endSample();
}

// A run of the app in the sample process, measuring what `mode` says.
int sample(int argc, char* argv[], const std::string& mode)
{
    // As the ketravo executable names itself: the store is where the app keeps it.
    QCoreApplication::setOrganizationName(QStringLiteral("Ketravo"));
    QCoreApplication::setApplicationName(QStringLiteral("Ketravo"));
    QApplication application(argc, argv);
    const runtime::AppLibrary app(QStringLiteral(KETRAVO_APP_LIBRARY_PATH));
    host::MainAppWindow window(app);
    QQuickView& view = window.view();
    bench::HomeListProbe probe(view);
    if (mode == loginScreen.argument || mode == homeScreen.argument) {
        const char* objectName =
            mode == homeScreen.argument ? homeScreen.objectName : loginScreen.objectName;
        return firstFrame(
            window, [&] { return shows(view, objectName); }, objectName);
    }
    if (mode == "rows") {
        return firstFrame(
            window, [&] { return probe.showsNoteRows(); }, "the notes list's rows");
    }
    window.show();
    if (mode == "prime") {
        // Until the store holds every seeded note and task; nothing is printed.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            QQuickItem* notes = probe.notesList();
            QQuickItem* tasks = probe.item("tasksList");
            if (notes != nullptr && tasks != nullptr &&
                notes->property("count").toInt() >= seededNotes &&
                tasks->property("count").toInt() >= seededTasks) {
                break;
            }
            // Another screen, such as the workspace picker, took the home screen's place.
            if ((notes == nullptr || tasks == nullptr) && waited.elapsed() > 60000) {
                std::fprintf(stderr, "the home lists are not on screen after 60 s\n");
                return 1;
            }
            if (waited.elapsed() > 600000) {
                std::fprintf(stderr, "the app did not pull the seeded account within 600 s\n");
                return 1;
            }
            bench::HomeListProbe::spin(200ms);
        }
        bench::HomeListProbe::waitUntilIdle(3s, 60s);
        endSample();
    }
    QElapsedTimer waited;
    waited.start();
    while (!probe.showsNoteRows()) {
        if (waited.elapsed() > 60000) {
            std::fprintf(stderr, "no note rows within 60 s\n");
            return 1;
        }
        bench::HomeListProbe::spin(50ms);
    }
    return interact(view);
}

// Signs the demo account in on the server with its demo workspace chosen, as a user who
// has signed in before, and keeps its tokens where the app looks for a stored session;
// returns the access token.
QString storeSession(const test::DevServerProcess& server)
{
    const QJsonObject tokens = server
                                   .control(QStringLiteral("/api/v1/auth/token"),
                                            {{"email", test::DevServerProcess::demoEmail},
                                             {"password", server.demoPassword()}})
                                   .toObject();
    const QString accessToken = bench::chooseWorkspace(
        server, tokens.value("access_token").toString(), QStringLiteral("ketravo-demo"));
    SecureTokenStore store(KeychainSecureStore::tokenStorage());
    test::awaitTask(
        store.save(AuthTokens{accessToken, tokens.value("refresh_token").toString(), {}}));
    return accessToken;
}

void forgetSession()
{
    SecureTokenStore store(KeychainSecureStore::tokenStorage());
    test::awaitTask(store.clear());
}

// A sample process in a home directory of its own: empty, or a copy of `fromHome`.
class SampleRun
{
public:
    SampleRun(const test::DevServerProcess& server, const QString& fromHome = {})
    {
        if (!fromHome.isEmpty()) {
            QProcess::execute(
                QStringLiteral("cp"),
                {QStringLiteral("-a"), fromHome + QStringLiteral("/."), _home.path()});
        }
        _environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString path = _home.filePath(QString::fromLatin1(variable));
            QDir().mkpath(path);
            _environment.insert(QString::fromLatin1(variable), path);
        }
        _environment.insert(QStringLiteral("KETRAVO_SERVER_ORIGIN"), server.baseUrl().toString());
        _environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }

    void setVariable(const char* name, const QString& value)
    {
        _environment.insert(QString::fromLatin1(name), value);
    }

    QString home() const { return _home.path(); }

    // The sample's output; none when it failed.
    std::optional<QByteArray> run(const char* program, const char* mode,
                                  std::chrono::milliseconds timeout = 120s)
    {
        QProcess process;
        process.setProcessEnvironment(_environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QString::fromLocal8Bit(program),
                      {QStringLiteral("--sample"), QString::fromLatin1(mode)});
        if (!process.waitForFinished(int(timeout.count())) || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            std::fprintf(stderr, "bench_ui: a %s sample failed: %s\n", mode,
                         process.readAllStandardError().constData());
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

private:
    QTemporaryDir _home;
    QProcessEnvironment _environment;
};

std::optional<double> figureOf(const std::optional<QByteArray>& output, const char* mode)
{
    if (!output) {
        return std::nullopt;
    }
    bool ok = false;
    const double figure = output->trimmed().toDouble(&ok);
    if (!ok) {
        std::fprintf(stderr, "bench_ui: a %s sample printed no figure\n", mode);
        return std::nullopt;
    }
    return figure;
}

std::map<QByteArray, double> namedFigures(const QByteArray& output)
{
    std::map<QByteArray, double> figures;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2) {
            figures[parts[0]] = parts[1].toDouble();
        }
    }
    return figures;
}

int signInFigures(const char* program, const test::DevServerProcess& server, int samples)
{
    std::vector<double> loginFrames;
    std::vector<double> homeFrames;
    for (int i = 0; i < samples; ++i) {
        const std::optional<double> login =
            figureOf(SampleRun(server).run(program, loginScreen.argument), loginScreen.argument);
        storeSession(server);
        const std::optional<double> homeFrame =
            figureOf(SampleRun(server).run(program, homeScreen.argument), homeScreen.argument);
        forgetSession();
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
    std::fflush(stdout);
    return 0;
}

int homeListFigures(const char* program, const test::DevServerProcess& server, int samples,
                    bench::Targets& targets)
{
    const QStringList uids = bench::seedDemoAccount(server, seededNotes, seededTasks);
    QTemporaryDir work;
    const QString uidPath = work.filePath(QStringLiteral("note-uids"));
    QFile uidFile(uidPath);
    if (!uidFile.open(QIODevice::WriteOnly) || uidFile.write(uids.join('\n').toUtf8()) < 0) {
        return 1;
    }
    uidFile.close();

    storeSession(server);
    SampleRun primed(server);
    QElapsedTimer priming;
    priming.start();
    if (!primed.run(program, "prime", 660s)) {
        return 1;
    }
    std::printf("first run of the app pulled %d notes and %d tasks in %.1f s (no target)\n",
                seededNotes, seededTasks, double(priming.elapsed()) / 1000.0);
    std::fflush(stdout);

    std::vector<double> rowFrames;
    for (int i = 0; i < samples; ++i) {
        storeSession(server);
        const std::optional<double> rows =
            figureOf(SampleRun(server, primed.home()).run(program, "rows"), "rows");
        if (!rows) {
            return 1;
        }
        rowFrames.push_back(*rows);
    }
    targets.atMost("process start to the notes list's first rows drawn, 10000 notes and 2000 "
                   "tasks stored (median)",
                   bench::median(rowFrames), 1000, "ms");

    SampleRun interactive(server, primed.home());
    interactive.setVariable(accessTokenVariable, storeSession(server));
    interactive.setVariable(noteUidsVariable, uidPath);
    const std::optional<QByteArray> output = interactive.run(program, "interact", 600s);
    forgetSession();
    if (!output) {
        return 1;
    }
    std::map<QByteArray, double> figures = namedFigures(*output);
    targets.figure("search keystroke to the filtered list drawn, median",
                   figures["keystroke_median"], "ms");
    targets.atMost("search keystroke to the filtered list drawn, slowest of typing and erasing "
                   "\"note 4321\"",
                   figures["keystroke_slowest"], 50, "ms");
    targets.figure("note edited by a sync to its row redrawn, wall time median",
                   figures["sync_wall_median"], "ms");
    targets.figure("note edited by a sync to its row redrawn, UI-thread work median",
                   figures["sync_ui_median"], "ms");
    targets.atMost("note edited by a sync to its row redrawn, UI-thread work, slowest of 7",
                   figures["sync_ui_slowest"], 16, "ms");
    targets.figure("scrolling the notes list top to bottom: frames", figures["scroll_frames"], "");
    targets.figure("scrolling the notes list: median frame time", figures["scroll_median"], "ms");
    targets.figure("scrolling the notes list: slowest frame", figures["scroll_slowest"], "ms");
    targets.atMost("scrolling the notes list: 95th percentile frame time", figures["scroll_p95"],
                   16, "ms");
    return 0;
}

int measure(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const test::DevServerProcess server;
    if (signInFigures(argv[0], server, samples) != 0) {
        return 1;
    }
    bench::Targets targets;
    if (homeListFigures(argv[0], server, samples, targets) != 0) {
        return 1;
    }
    return targets.exitCode();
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
        return sample(argc, argv, argv[2]);
    }
    if (qEnvironmentVariableIsEmpty(insideSessionVariable)) {
        return inPrivateSession(argc, argv);
    }
    return measure(argc, argv);
}
