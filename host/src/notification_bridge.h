#pragma once
// The host's end of "kt.notifications": the meeting prompt as a desktop
// notification through org.freedesktop.Notifications on the session bus.
//
// - "requestAuthorization" answers true when a notification server answers
//   GetServerInformation, false otherwise; the desktop has no permission step.
// - "showMeetingPrompt" {"appName"} posts "Meeting detected" / "<appName> looks
//   like it's in a call. Start recording?" ("A meeting app" without a name) with
//   the actions "START_RECORDING" ("Start Recording") and "default" (a click on
//   the body), and answers right after handing it to the server.
// - Either action on one of our prompts sends "notificationAction"
//   {"action": "start"} to the app without waiting; any other action and a
//   dismissal send nothing.
// Every step is logged under `ketravo.notifications`.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <ketravo/runtime/binary_messenger.h>

namespace ketravo::host {

class NotificationBridge : public QObject
{
    Q_OBJECT

public:
    explicit NotificationBridge(QObject* parent = nullptr);

    void install(runtime::MessengerEnd& messenger);

    QCoro::Task<bool> requestAuthorization();
    void showMeetingPrompt(const QString& appName);

private slots:
    void _actionInvoked(uint id, const QString& action);
    void _closed(uint id, uint reason);

private:
    runtime::MessengerEnd* _messenger = nullptr;
    QSet<uint> _prompts; // ids of our prompts still on screen
};

} // namespace ketravo::host
