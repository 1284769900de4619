/*
 * Keeps one process-wide observer in an atomic pointer, which InterceptMessage loads once per
 * message and calls if not null.
 */
#include "transport/output_test_hook.h"

#include <atomic>

namespace {
std::atomic<OutputTestObserver*> g_observer{nullptr};
}  // namespace

void SetOutputTestObserver(OutputTestObserver* observer) {
    g_observer.store(observer);
}

int UnitTest::InterceptMessage(const OutputTestMessage& message) {
    if (OutputTestObserver* observer = g_observer.load()) observer->RecordMessage(message);
    return 0;
}
