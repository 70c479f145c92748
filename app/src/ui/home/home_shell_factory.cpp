#include "ui/home/home_shell_factory.h"

namespace ketravo {

HomeShellFactory::HomeShellFactory(Services services, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
{}

HomeShellModel* HomeShellFactory::create(QObject* owner, const QString& displayName)
{
    auto* model = new HomeShellModel(_services(displayName), HomeSyncDriver::defaultPeriod, owner);
    model->start();
    return model;
}

} // namespace ketravo
