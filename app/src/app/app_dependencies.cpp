#include "app/app_dependencies.h"

namespace ketravo {

AppDependencies AppDependencies::bootstrap(BootstrapOptions)
{
    AppConfig config = AppConfig::fromEnvironment();
    return AppDependencies{std::move(config)};
}

} // namespace ketravo
