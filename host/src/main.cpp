// Program entry of the Ketravo host.

#include "main_app_window.h"

#include <QDebug>
#include <QGuiApplication>
#include <ketravo/runtime/app_library.h>

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Ketravo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Ketravo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ketravo"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KETRAVO_VERSION));

    try {
        const ketravo::runtime::AppLibrary app(QGuiApplication::applicationDirPath() +
                                               QStringLiteral("/libketravo-app.so"));
        ketravo::host::MainAppWindow window(app);
        window.show();
        return QGuiApplication::exec();
    } catch (const std::exception& error) {
        qCritical().noquote() << "[Host]" << error.what();
        return 1;
    }
}
