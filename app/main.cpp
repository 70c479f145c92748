// The app library's two entry points, one per UI engine the host starts.

#include "app/app_dependencies.h"
#include "app/ketravo_theme.h"
#include "meeting/meeting_assistant.h"
#include "platform/linux/callback_url_server.h"
#include "platform/linux/linux_share_sheet.h"
#include "root_services.h"
#include "sync/realtime_sync.h"
#include "sync/sync_coordinator.h"
#include "ui/shell/app_shell.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstdlib>
#include <ketravo/runtime/app_library.h>
#include <ketravo/runtime/ui_engine.h>

// Each import references the plugin of a statically linked QML module, so the linker keeps it and
// its types are registered when a root screen's QML imports them.
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_SigninPlugin)
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_CommonPlugin)

namespace {

using ketravo::AppDependencies;
using ketravo::BootstrapOptions;

// Keeps an engine's service graph alive for as long as the engine runs. What is built
// over the graph goes first: the screens, then the scope's children (the objects the
// root screen takes), then the graph.
class DependencyScope : public QObject
{
public:
    // The view is held through a QPointer because it may be destroyed before this scope.
    DependencyScope(AppDependencies dependencies, QQuickView& view, QObject* parent)
        : QObject(parent)
        , dependencies(std::move(dependencies))
        , _view(&view)
    {}

    ~DependencyScope() override
    {
        // An empty source makes the view delete its root item, so no QML binding can still read
        // the service objects deleted next. A view that is already gone has nothing to unload.
        if (_view) {
            _view->setSource(QUrl());
        }
        // QObject's own destructor would delete these children too, but only after the
        // dependencies member is gone. They hold references into that graph, so they must go while
        // it still exists.
        qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
    }

    // The objects built by the root services functions bind references to what these members point
    // at, so the graph must stay in place for as long as the scope lives.
    const AppDependencies dependencies;

private:
    QPointer<QQuickView> _view;
};

// The one object a root screen takes, built over the engine's service graph.
using RootServices = QObject* (*)(const AppDependencies&, const ketravo::KetravoTheme&,
                                  ketravo::runtime::UiEngine&, QObject* scope);

// Every object made here has the scope as parent, which ties its life to the graph it refers to.
// The meeting assistant comes first because the shell takes a reference to it.
QObject* mainServices(const AppDependencies& dependencies, const ketravo::KetravoTheme& theme,
                      ketravo::runtime::UiEngine& engine, QObject* scope)
{
    auto* meetingAssistant = new ketravo::MeetingAssistant(
        *dependencies.meetingDetector, *dependencies.meetingNotifications,
        *dependencies.meetingSettings, *dependencies.meetingDraftController,
        *dependencies.meetingRecordingFlow, scope);
    auto* shell = new ketravo::AppShell(
        ketravo::AppShellServices{
            .authController = *dependencies.authController,
            .syncCoordinator = *dependencies.syncCoordinator,
            .notesRepository = *dependencies.notesRepository,
            .tasksRepository = *dependencies.tasksRepository,
            .syncErrorReporter = *dependencies.syncErrorReporter,
            .recordingController = *dependencies.recordingController,
            .meetingAssistant = *meetingAssistant,
            .messenger = engine.messenger().appEnd(),
        },
        scope);
    // The factory gets a function, not finished services, and each call fills a new Services
    // value. It captures a copy of the dependencies because the parameter is only a reference and
    // the function can be called after mainServices has returned.
    auto* homeShells = new ketravo::HomeShellFactory(
        [d = dependencies] {
            return ketravo::HomeShellModel::Services{
                .notes = *d.notesRepository,
                .tasks = *d.tasksRepository,
                .drainNow = [sync = d.syncCoordinator] { return sync->drainNow(); },
                .displayName = {},
                .recording = *d.recordingController,
                .policy = *d.transcriptionPolicy,
                .draft = *d.noteDraftController,
                .flow = *d.recordingFlow,
                .timers = *d.recordingTimers,
                .cloudAiPreference = *d.cloudAiPreference,
                .connectivity = *d.connectivity,
                .displaySettings = *d.notesDisplaySettings,
                .startEvents = [events = d.realtimeSync] { events->start(); },
                .stopEvents = [events = d.realtimeSync] { events->stop(); },
                .openUrl = {},
            };
        },
        scope);
    return new ketravo::MainServices(theme, *shell, *homeShells, *dependencies.shareSheet, scope);
}

// The drawer's screen needs only the theme, so the graph and the engine go unused, although the
// graph has been built by the time this runs.
QObject* quickDrawerServices(const AppDependencies&, const ketravo::KetravoTheme& theme,
                             ketravo::runtime::UiEngine&, QObject* scope)
{
    return new ketravo::QuickDrawerServices(theme, scope);
}

void runRootScreen(ketravo::runtime::UiEngine& engine, BootstrapOptions options,
                   const QString& rootScreen, RootServices services)
{
    try {
        // Bootstrap reads the options, so the messenger has to be in them before the next
        // statement.
        options.messenger = &engine.messenger().appEnd();
        // The scope becomes a child of the engine's app scope at once, so if a later step throws,
        // what was built so far still has an owner that deletes it.
        auto* scope = new DependencyScope(AppDependencies::bootstrap(options), engine.view(),
                                          &engine.appScope());
        const ketravo::KetravoTheme theme = ketravo::buildKetravoTheme();
        ketravo::applyKetravoTheme(theme, engine);
        engine.qmlEngine().addImportPath(QStringLiteral("qrc:/"));
        QObject* root = services(scope->dependencies, theme, engine, scope);
        // Initial properties are applied while the root item is being created, so they must be set
        // before the source. For "KetravoApp" the source becomes
        // qrc:/Ketravo/App/qml/KetravoApp.qml.
        engine.view().setInitialProperties(
            {{QStringLiteral("services"), QVariant::fromValue(root)}});
        engine.view().setSource(
            QUrl(QStringLiteral("qrc:/Ketravo/App/qml/%1.qml").arg(rootScreen)));
        // A QML file that fails to load throws nothing; its errors are only found on the view, so
        // they are logged here.
        for (const QQmlError& error : engine.view().errors()) {
            qCritical().noquote() << "[App]" << error.toString();
        }
    } catch (const std::exception& error) {
        // A standard exception ends here: it is logged with the entry point's name, and the engine
        // is left without a root screen.
        qCritical().noquote() << "[App] cannot start" << engine.entryPoint() << ":" << error.what();
    }
}

} // namespace

KETRAVO_APP_ENTRY_POINT(main)
{
    // Started by the browser for a ketravo:// link: hand the URL to the running
    // instance and end before any window shows. Nothing was built yet, so
    // there is nothing to tear down.
    if (const std::optional<int> status =
            ketravo::forwardCallbackArgument(QCoreApplication::arguments())) {
        // _Exit runs no exit handlers or static destructors and need not flush stdio, so buffered
        // output is written out by hand first.
        std::fflush(nullptr);
        std::_Exit(*status);
    }
    runRootScreen(*engine, BootstrapOptions{}, QStringLiteral("KetravoApp"), &mainServices);
}

KETRAVO_APP_ENTRY_POINT(quickDrawerMain)
{
    // Unlike main, this entry point turns startSync off for its graph and does not look for a
    // callback URL in the arguments.
    runRootScreen(*engine, BootstrapOptions{.startSync = false}, QStringLiteral("QuickDrawerApp"),
                  &quickDrawerServices);
}
