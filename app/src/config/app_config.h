#pragma once
// Which workspace server the app talks to. The environment name is fixed when the
// app is built (CMake cache variable KETRAVO_ENV); "local", "localdev" and "dev",
// in any letter case, select the local workspace server on the loopback interface,
// anything else the production origin. A local build can be pointed at a local
// server on another port through the environment (KETRAVO_SERVER_ORIGIN), which
// is how tests run the real app against a server of their own.

#include <QString>

namespace ketravo {

enum class AppEnvironment
{
    production,
    localDev
};

QString environmentName(AppEnvironment environment);

// The version of this build: the project version CMake was given.
QString appVersion();

class AppConfig
{
public:
    AppConfig(AppEnvironment environment, QString baseUrl);

    AppEnvironment environment() const { return _environment; }
    // Origin of the workspace server; every API path is relative to it.
    const QString& baseUrl() const { return _baseUrl; }

    // The configuration for the environment this build was made for.
    static AppConfig fromEnvironment();
    static AppConfig fromEnvironmentName(const QString& name);
    static AppConfig localDev();
    // The local server at `origin` when it is a plain http origin on the loopback
    // interface (no path, query or credentials), else the fixed local origin.
    static AppConfig localDevAt(const QString& origin);

    // "AppConfig(<environment>, <baseUrl>)"
    QString toString() const;

    bool operator==(const AppConfig&) const = default;

private:
    AppEnvironment _environment;
    QString _baseUrl;
};

} // namespace ketravo
