// The system log in place of the event log: one event source per process, written with syslog(3) under the
// source name as ident (journald keeps it). Severity maps to the syslog priority: warning → LOG_WARNING,
// error → LOG_ERR, everything else → LOG_INFO. The binary data of an entry is not dumped, only its size.
// A sink seam lets tests see the entries instead of the real system log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class EventLogType { kInformation, kWarning, kError };

// Receives every entry; the default calls syslog.
class SystemLogSink {
  public:
    virtual ~SystemLogSink() = default;
    virtual void Open(const std::string& ident) = 0;
    virtual void Close() = 0;
    // `priority` is a syslog priority (LOG_INFO, LOG_WARNING, LOG_ERR). False when the entry was not kept.
    virtual bool Write(int priority, const std::string& message) = 0;
};
// Installs a sink (not owned; null restores syslog). Call while no source is open.
void SetSystemLogSink(SystemLogSink* sink);

// Opens the process's source (a second call with another name replaces it) → true.
bool OpenEventSource(const std::string& source);
void CloseEventSource();
bool IsEventSourceOpen();

// The syslog priority of a type.
int SystemLogPriority(EventLogType type);

// Writes one entry: "<text> [event 0x%08X, category %u, N bytes of data]", where text is the caller's text
// of the event (its message with the arguments inserted). False when no source is open or the sink refused.
bool WriteEventLogEntry(EventLogType type, uint16_t category, uint32_t id, const std::string& text,
                        size_t data_size);

}  // namespace platform
