/*
 * Asks for a new set of services per shell, parents the shell to the page and starts it.
 */
#include "ui/home/home_shell_factory.h"

namespace ketravo {

HomeShellFactory::HomeShellFactory(Services services, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
{}

HomeShellModel* HomeShellFactory::create(QObject* owner)
{
    auto* model = new HomeShellModel(_services(), HomeSyncDriver::defaultPeriod, owner);
    model->start();
    return model;
}

} // namespace ketravo
