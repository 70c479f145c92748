/*
 * Runs the blocking salvageRecording on a worker thread and hands the awaiting caller its result
 * as milliseconds, or rethrows its failure there.
 */
#include "platform/linux/recording_repair.h"

#include "ketravo/audio/voice_encoder.h"
#include "platform/linux/worker_thread.h"

namespace ketravo {

QCoro::Task<std::chrono::milliseconds> repairRecording(QString path)
{
    // Named task: see core/named_task.h.
    std::function<std::chrono::milliseconds()> repair = [file = path.toStdString()] {
        return std::chrono::milliseconds(audio::salvageRecording(file));
    };
    co_return co_await onWorkerThread<std::chrono::milliseconds>(std::move(repair));
}

} // namespace ketravo
