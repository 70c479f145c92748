// The app library's two entry points, one per UI engine the host starts.

#include "app/app_dependencies.h"
#include "app/ketravo_theme.h"
#include "export/linux_share_sheet.h"

#include <QDebug>
#include <QQmlEngine>
#include <QQuickView>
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
    runRootScreen(*engine, BootstrapOptions{}, QStringLiteral("KetravoApp"), &mainScreenServices);
}

KETRAVO_APP_ENTRY_POINT(quickDrawerMain)
{
    runRootScreen(*engine, BootstrapOptions{.startSync = false}, QStringLiteral("QuickDrawerApp"),
                  &quickDrawerServices);
}
