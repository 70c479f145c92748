/*
 * Picks the server origin in two steps: the name compiled into the build selects the environment,
 * and for a local one an origin given at run time may replace the default. That origin has to pass
 * the loopback check first; a refused one falls back to the fixed local address without an error.
 */
#include "config/app_config.h"

#include <QUrl>

namespace ketravo {

QString environmentName(AppEnvironment environment)
{
    switch (environment) {
    case AppEnvironment::production:
        return QStringLiteral("production");
    case AppEnvironment::localDev:
        return QStringLiteral("localDev");
    }
    // Reached only by a value outside the enumeration.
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
    const AppConfig config = fromEnvironmentName(QStringLiteral(KETRAVO_ENV));
    // A production build returns before the variable is read, so the process environment cannot
    // redirect it.
    if (config.environment() != AppEnvironment::localDev) {
        return config;
    }
    return localDevAt(qEnvironmentVariable("KETRAVO_SERVER_ORIGIN"));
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

AppConfig AppConfig::localDevAt(const QString& origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    const QString host = url.host();
    const bool loopback = host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
                          host == QLatin1String("localhost");
    if (!url.isValid() || url.scheme() != QLatin1String("http") || !loopback ||
        !url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return localDev();
    }
    return AppConfig(AppEnvironment::localDev, url.toString());
}

QString AppConfig::toString() const
{
    return QStringLiteral("AppConfig(%1, %2)").arg(environmentName(_environment), _baseUrl);
}

} // namespace ketravo
