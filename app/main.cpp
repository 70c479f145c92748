// The app library's two entry points, one per UI engine the host starts.

#include "app/app_dependencies.h"
#include "app/ketravo_theme.h"
#include "platform/linux/callback_url_server.h"
#include "platform/linux/linux_share_sheet.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>
#include <QQuickView>
#include <cstdio>
#include <cstdlib>
#include <ketravo/runtime/app_library.h>
#include <ketravo/runtime/ui_engine.h>

namespace {

using ketravo::AppDependencies;
using ketravo::BootstrapOptions;

// Keeps an engine's service graph alive for as long as the engine runs.
class DependencyScope : public QObject
{
public:
    DependencyScope(AppDependencies dependencies, QObject* parent)
        : QObject(parent)
        , dependencies(std::move(dependencies))
    {}

    const AppDependencies dependencies;
};

// The services a root screen takes as its required properties, besides the theme.
using ScreenServices = QVariantMap (*)(const AppDependencies&);

QVariantMap mainScreenServices(const AppDependencies& dependencies)
{
    QObject* shareSheet = dependencies.shareSheet.get();
    return {{QStringLiteral("shareSheet"), QVariant::fromValue(shareSheet)}};
}

QVariantMap quickDrawerServices(const AppDependencies&)
{
    return {};
}

void runRootScreen(ketravo::runtime::UiEngine& engine, BootstrapOptions options,
                   const QString& rootScreen, ScreenServices services)
{
    try {
        options.messenger = &engine.messenger().appEnd();
        auto* scope = new DependencyScope(AppDependencies::bootstrap(options), &engine.appScope());
        const ketravo::KetravoTheme theme = ketravo::buildKetravoTheme();
        ketravo::applyKetravoTheme(theme, engine);
        engine.qmlEngine().addImportPath(QStringLiteral("qrc:/"));
        QVariantMap properties = services(scope->dependencies);
        properties.insert(QStringLiteral("theme"), QVariant::fromValue(theme));
        engine.view().setInitialProperties(properties);
        engine.view().setSource(
            QUrl(QStringLiteral("qrc:/Ketravo/App/qml/%1.qml").arg(rootScreen)));
        for (const QQmlError& error : engine.view().errors()) {
            qCritical().noquote() << "[App]" << error.toString();
        }
    } catch (const std::exception& error) {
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
        std::fflush(nullptr);
        std::_Exit(*status);
    }
    runRootScreen(*engine, BootstrapOptions{}, QStringLiteral("KetravoApp"), &mainScreenServices);
}

KETRAVO_APP_ENTRY_POINT(quickDrawerMain)
{
    runRootScreen(*engine, BootstrapOptions{.startSync = false}, QStringLiteral("QuickDrawerApp"),
                  &quickDrawerServices);
}
