// Encoding and decoding a typical channel message: a recording result map, and a
// list of a thousand of them.

#include <benchmark/benchmark.h>
#include <ketravo/runtime/message_codec.h>

using ketravo::runtime::StandardMessageCodec;

namespace {

QVariant recordingResult()
{
    // The explicit 64-bit type fixes which integer encoding the codec is measured on.
    return QVariantMap{{"path", QStringLiteral("/tmp/ketravo/meeting-2026-12-15.m4a")},
                       {"durationMs", qint64(3'600'000)},
                       {"sizeBytes", qint64(57'600'000)}};
}

QVariant manyResults()
{
    QVariantList list;
    for (int i = 0; i < 1000; ++i) {
        list.append(recordingResult());
    }
    return list;
}

void encode(benchmark::State& state, const QVariant& value)
{
    for (auto _ : state) {
        // Keeps the compiler from discarding a result that nothing reads.
        benchmark::DoNotOptimize(StandardMessageCodec::encode(value));
    }
}

void decode(benchmark::State& state, const QVariant& value)
{
    // Encoded once, ahead of the timed loop, so only decoding is measured.
    const QByteArray bytes = StandardMessageCodec::encode(value);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StandardMessageCodec::decode(bytes));
    }
    // Total bytes over all iterations, from which the library reports throughput.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

// The second argument names the case, the third is the value. It is built before the timed loop
// starts, so making the thousand maps costs the figures nothing.
BENCHMARK_CAPTURE(encode, recordingResult, recordingResult());
BENCHMARK_CAPTURE(decode, recordingResult, recordingResult());
BENCHMARK_CAPTURE(encode, thousandResults, manyResults());
BENCHMARK_CAPTURE(decode, thousandResults, manyResults());

BENCHMARK_MAIN();
