#pragma once
// Makes a recording cut off by a crash whole again (off the UI thread) and answers its
// duration: the repair RecordingRecovery is given on Linux.

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>

namespace ketravo {

QCoro::Task<std::chrono::milliseconds> repairRecording(QString path);

} // namespace ketravo
