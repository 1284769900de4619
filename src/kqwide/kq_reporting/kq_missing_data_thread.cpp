/*
 * Runs one missing-data job off the main thread: Start copies the job into a detached thread,
 * which may first restore temp files and then lets RunMissingHHRecords pull records through the
 * reader and pass its results to the sink. The reader, clock and sink are locals of that thread,
 * so the service flag is the one piece of the starter's state that the thread shares.
 */
#include "kqwide/kq_reporting/kq_missing_data_thread.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "transport/qvo_output.h"

namespace {

using ic::kClassPD;
using ic::kClassQVO;

}  // namespace

// The table is set first because it ties the file to the kind and owner; if that fails, Open is
// not tried.
bool KQHistoryFilesReader::OpenDay(int32_t kind, uint32_t day) {
    return m_File.SetTable(kind, m_OwnerID) && m_File.Open(day, HistFile::kRead);
}

bool KQHistoryFilesReader::OpenSnapshot(int32_t kind, uint32_t tag) {
    return m_File.SetTable(kind, m_OwnerID) && m_File.Open(tag, HistFile::kRead);
}

bool KQHistoryFilesReader::ReadNext(std::vector<uint8_t>& record, uint32_t* dateTime) {
    const int32_t length = m_File.GetRecordLength();
    // Without this check a negative length would turn into a huge size in the resize below.
    if (length <= 0) return false;
    record.resize(static_cast<size_t>(length));
    return m_File.ReadNextRecord(record.data(), length, dateTime);
}

void RestoreKQTempFiles(int32_t ownerID) {
    for (int32_t kind : {kHistKindNetworkTrunkGroup, kHistKindRoute}) {
        // A fresh HistFile for each kind, so a kind whose table cannot be set does not keep the
        // other from being restored.
        HistFile file;
        if (file.SetTable(kind, ownerID)) file.RestoreNewestTempFile();
    }
}

uint32_t SystemMissingHHClock::NowDosDateTime() {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(platform::FileTimeNow(), &cal)) return 0;
    return platform::PackDosDateTime(cal);
}

void SystemMissingHHClock::SleepMs(int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SynchronizedInputSink::SendToSelf(int32_t type, const uint8_t* body, uint32_t length) {
    QVOOutput output(kDestinationOwnInput, kClassQVO, static_cast<uint8_t>(type));
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    if (area == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "SendMissingHHRecords: message type %d of %u bytes lost.", type,
                        length);
        return;
    }
    std::memcpy(area, body, length);
    output.Flush();
}

void SynchronizedInputSink::SendToCentral(int32_t type, const uint8_t* body, uint32_t length) {
    QVOOutput output(kDestinationCentralController, GetGlobalInformation()->GetKQAgentXRBHandle(), 0,
                     kClassPD, static_cast<uint8_t>(type), 0);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    if (area == nullptr) return;
    std::memcpy(area, body, length);
    output.Flush();
}

bool MissingHHThread::Start(const MissingHHJob& job) {
    MissingHHJob copy = job;
    // The flag is shared by address and the thread is detached, so the starter must outlive the
    // threads it launches.
    copy.serviceActive = &m_ServiceActive;
    std::thread thread;
    const bool started = platform::LaunchThread(&thread, [copy] {
        platform::SetCurrentThreadPriority(platform::ThreadPriority::kBelowNormal);
        LNQ::SetOffModelThread();
        // Comes before the reader opens anything, so that the run finds the restored files.
        if (copy.restoreTempFiles) RestoreKQTempFiles(copy.physicalControllerID);
        KQHistoryFilesReader reader(copy.physicalControllerID);
        SystemMissingHHClock clock;
        SynchronizedInputSink sink;
        RunMissingHHRecords(copy, reader, clock, sink);
    });
    if (!started) return false;
    thread.detach();
    return true;
}
