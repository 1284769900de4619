/*
 * Keeps one atomic monitor pointer that stays non-null, so the getter can dereference it without a
 * check.
 */
#include "transport/xrb/xrb_perf.h"

#include <atomic>

namespace {
XrbPerfMonitor g_none;
std::atomic<XrbPerfMonitor*> g_monitor{&g_none};
}  // namespace

void XrbSetPerfMonitor(XrbPerfMonitor* monitor) {
    g_monitor.store(monitor != nullptr ? monitor : &g_none);
}

XrbPerfMonitor& XrbGetPerfMonitor() {
    return *g_monitor.load();
}
