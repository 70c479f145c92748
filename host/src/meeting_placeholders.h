#pragma once
// Stand-ins for the meeting watcher, the notification bridge and the meeting
// recorder until they exist on this host. They sit on their channels so the app
// meets the same handlers, in the same order, as it will later:
// - "kt.meetingwatcher" and "kt.notifications" answer every method with
//   "not implemented", which the app treats like a null answer;
// - "kt.meetingrecorder" fails like a recorder that cannot capture: "start"
//   checks its "path" ("bad_args" / "Missing 'path'.") and then fails with
//   "start_failed"; "stop" fails with "stop_failed" / "notRecording";
// - both event channels accept a listener and never push an event.

#include <ketravo/runtime/binary_messenger.h>

namespace ketravo::host {

void installMeetingWatcherPlaceholder(runtime::MessengerEnd& messenger);
void installNotificationBridgePlaceholder(runtime::MessengerEnd& messenger);
void installMeetingRecorderPlaceholder(runtime::MessengerEnd& messenger);

} // namespace ketravo::host
