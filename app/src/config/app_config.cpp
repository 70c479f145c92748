#include "config/app_config.h"

namespace ketravo {

QString environmentName(AppEnvironment environment)
{
    switch (environment) {
    case AppEnvironment::production:
        return QStringLiteral("production");
    case AppEnvironment::localDev:
        return QStringLiteral("localDev");
    }
    return {};
}

QString appVersion()
{
    return QStringLiteral(KETRAVO_VERSION);
}

AppConfig::AppConfig(AppEnvironment environment, QString baseUrl)
    : _environment(environment)
    , _baseUrl(std::move(baseUrl))
{}

AppConfig AppConfig::fromEnvironment()
{
    return fromEnvironmentName(QStringLiteral(KETRAVO_ENV));
}

AppConfig AppConfig::fromEnvironmentName(const QString& name)
{
    const QString lowered = name.toLower();
    if (lowered == QLatin1String("local") || lowered == QLatin1String("localdev") ||
        lowered == QLatin1String("dev")) {
        return localDev();
    }
    return AppConfig(AppEnvironment::production, QStringLiteral(KETRAVO_PRODUCTION_ORIGIN));
}

AppConfig AppConfig::localDev()
{
    return AppConfig(AppEnvironment::localDev, QStringLiteral("http://127.0.0.1:5001"));
}

QString AppConfig::toString() const
{
    return QStringLiteral("AppConfig(%1, %2)").arg(environmentName(_environment), _baseUrl);
}

} // namespace ketravo
