/*
 * Passes event entries to one process-wide sink, which is syslog unless another is installed. The
 * sink pointer, the open mark and the calls into the sink share one mutex, so a sink's methods run
 * one at a time. That mutex is not recursive: a sink must not call back into the functions that
 * lock it.
 */
#include "platform/event_log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace platform {

namespace {

class SyslogSink : public SystemLogSink {
  public:
    void Open(const std::string& ident) override {
        ident_ = ident;  // openlog keeps the pointer: the text must live while the log is open
        openlog(ident_.c_str(), LOG_PID, LOG_USER);
    }
    void Close() override { closelog(); }
    bool Write(int priority, const std::string& message) override {
        // The text is an argument and not the format, so a percent sign in it is written as it
        // stands.
        syslog(priority, "%s", message.c_str());
        return true;
    }

  private:
    std::string ident_;
};

std::mutex g_mu;
SyslogSink g_syslog;
SystemLogSink* g_sink = &g_syslog;
bool g_open = false;

}  // namespace

void SetSystemLogSink(SystemLogSink* sink) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_sink = sink != nullptr ? sink : &g_syslog;
}

bool OpenEventSource(const std::string& source) {
    std::lock_guard<std::mutex> lock(g_mu);
    // The source already open is closed first, so the sink gets a Close between two Opens.
    if (g_open) g_sink->Close();
    g_sink->Open(source);
    g_open = true;
    return true;
}

void CloseEventSource() {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_open) g_sink->Close();
    g_open = false;
}

bool IsEventSourceOpen() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_open;
}

int SystemLogPriority(EventLogType type) {
    switch (type) {
        case EventLogType::kWarning:
            return LOG_WARNING;
        case EventLogType::kError:
            return LOG_ERR;
        default:
            return LOG_INFO;
    }
}

bool WriteEventLogEntry(EventLogType type, uint16_t category, uint32_t id, const std::string& text,
                        size_t data_size) {
    char tail[96];
    // The longest tail is 71 characters (8 hex digits, a 5-digit category, a 20-digit size), so 96
    // bytes hold it uncut.
    std::snprintf(tail, sizeof tail, " [event 0x%08X, category %u, %zu bytes of data]", id,
                  static_cast<unsigned>(category), data_size);
    std::lock_guard<std::mutex> lock(g_mu);
    if (!g_open) return false;
    return g_sink->Write(SystemLogPriority(type), text + tail);
}

}  // namespace platform
