// Capturing one received message (QVOCapture::CaptureMessage: the record is copied into the write queue;
// the capture's write thread writes it to the capture file) against the simplest sound way for the main
// thread to record the same bytes itself: a buffered write (stdio) of the same record to a file, flushed
// after each block.
//
// Both sides are timed in the calling thread's processor time, in alternating blocks of 1,000 messages of
// 100 body bytes; the capture's queue is written out between blocks, untimed. The iteration time is the
// project's; `ratio` = project time / baseline time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "in_turn.h"
#include "operations/capture/qvo_capture.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "transport/xrb/xrb_message.h"

namespace {

constexpr int kBlock = 1000;
constexpr size_t kBody = 100;

using bench_in_turn::ThreadSeconds;

void BM_CaptureMessage(benchmark::State& state) {
    platform::TempDir dir("qvo-capture-bench");
    capture::CaptureSettings settings;
    settings.input = true;
    settings.root = dir.Path();
    settings.fileLimit = 8u << 20;
    settings.totalLimit = 40u << 20;
    capture::QVOCapture capture(settings, platform::FileTimeNow());
    std::FILE* file = std::fopen(dir.File("baseline.cap").c_str(), "wb");
    if (file == nullptr || !capture.Running()) {
        state.SkipWithError("cannot write the capture");
        return;
    }
    XrbHeader header;
    header.messageClass = 10;
    header.messageType = 5;
    header.bodyLength = kBody;
    const std::vector<uint8_t> body(kBody, 0x5A);
    double project = 0, baseline = 0;
    uint64_t time = 133000000000000000ull;
    for (auto _ : state) {
        double t = ThreadSeconds();
        for (int i = 0; i < kBlock; ++i) {
            uint8_t bytes[kXrbHeaderSize];
            EncodeXrbHeader(header, bytes);
            const std::vector<uint8_t> record = capture::EncodeCaptureRecord(static_cast<uint32_t>(i), ++time,
                                                                             bytes, body.data(), body.size());
            std::fwrite(record.data(), 1, record.size(), file);
        }
        std::fflush(file);
        std::rewind(file);
        baseline += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (int i = 0; i < kBlock; ++i) capture.CaptureMessage(header, body.data(), false, ++time);
        const double elapsed = ThreadSeconds() - t;
        project += elapsed;
        state.SetIterationTime(elapsed);
        capture.WaitEmpty(60000);
    }
    std::fclose(file);
    state.counters["ns_per_message"] = project * 1e9 / (static_cast<double>(state.iterations()) * kBlock);
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
}
BENCHMARK(BM_CaptureMessage)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
