#pragma once
// Posts a plain desktop notification through org.freedesktop.Notifications on
// the session bus. Fire and forget: a missing notification server is logged.

#include <QString>

namespace ketravo::host {

class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

class FreedesktopNotifier : public DesktopNotifier
{
public:
    void notify(const QString& summary, const QString& body) override;
};

} // namespace ketravo::host
