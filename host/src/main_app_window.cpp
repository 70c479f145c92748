#include "main_app_window.h"

#include <QQuickView>
#include <ketravo/runtime/app_library.h>

namespace ketravo::host {

MainAppWindow::MainAppWindow(const runtime::AppLibrary& app)
    : _engine(std::make_unique<runtime::UiEngine>(QStringLiteral("main"), QStringLiteral("main")))
{
    QQuickView& view = _engine->view();
    view.setTitle(QStringLiteral("Ketravo"));
    view.resize(1100, 720);
    view.setMinimumSize(QSize(720, 480));
    _engine->run(app);
}

void MainAppWindow::show()
{
    QQuickView& view = _engine->view();
    view.show();
    view.raise();
    view.requestActivate();
}

} // namespace ketravo::host
