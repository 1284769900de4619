/*
 * Takes pass-through records of a peripheral and either forwards them in batched messages or,
 * while the peripheral-data service is away, appends them to a file. When the service returns, a
 * detached thread reads that file, packs the records into messages and posts them to the program's
 * own input, where SyncSendMissingPassThruRecords feeds them into the same forwarding path as live
 * records. Thread and object share a ReplayState, whose lock guards the counters, the appends and
 * the deletion of the file. The file is deleted only after a whole pass was posted and handled
 * with nothing dropped, so an interrupted replay can be repeated.
 */
#include "reporting/pd/pass_thru.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/message_table.h"
#include "platform/thread.h"
#include "reporting/hist/hist_file.h"
#include "reporting/pd/pass_thru_file.h"
#include "transport/qvo_output.h"

namespace {

constexpr uint32_t kTraceBit = 0x10;
// With this value as the own handle, SyncSendMissingPassThruRecords skips the source comparison
// and takes a message from any source.
constexpr uint8_t kNoXRBHandle = 255;

const platform::MessageText kPassThruEventTexts[] = {
    {kEventPassThruTimerUnknown, "PassThruTimer of unknown type %1 expired."},
    {kEventPassThruCreated, "Pass-through records of peripheral %1 are now kept."},
    {kEventPassThruEnabled, "Pass-through records of peripheral %1 are forwarded."},
    {kEventPassThruReset,
     "Pass-through records of peripheral %1 are stored until the peripheral-data service "
     "returns."},
    {kEventPassThruInvalidRecord,
     "Pass-through record of peripheral %1 refused (type %2, length %3, count %4)."},
    {kEventPassThruWriteFailed,
     "Pass-through record of peripheral %1 could not be stored (type %2, length %3, count %4, index %5)."},
    {kEventPassThruNotFound, "No pass-through records of peripheral %1 in %2."},
    {kEventPassThruAddFailed, "Pass-through record could not be added (result %1, peripheral %2) in %3."},
    {kEventPassThruDeleteFailed, "Pass-through file %2 could not be deleted (error %1)."},
};

// Called ahead of each event report in this code, so the texts are registered whichever path
// reports first; call_once makes repeated and concurrent calls harmless, which matters because the
// replay thread reports too.
void AddEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kPassThruEventTexts,
                                            sizeof kPassThruEventTexts / sizeof kPassThruEventTexts[0]);
    });
}

bool Tracing() {
    return (LNQGetTraceMask() & kTraceBit) != 0;
}

// The process-wide table: a destroyed object leaves an empty slot.
std::vector<PassThru*>& Objects() {
    // A function-local static is built at its first use, so the table does not depend on the
    // initialisation order of other globals.
    static std::vector<PassThru*> objects;
    return objects;
}

pass_thru::ReplaySink g_DefaultSink;
// The sink and the two delays are atomic because the replay thread loads them while another thread
// may be setting them.
std::atomic<pass_thru::ReplaySink*> g_Sink{&g_DefaultSink};
// Milliseconds the replay waits before it reads its first record (2 s) and, below, after posting a
// full message (5 s).
std::atomic<int32_t> g_StartMs{2000};
std::atomic<int32_t> g_BetweenMs{5000};

Peripheral* FindPeripheral(int32_t peripheralID) {
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    if (block == nullptr) return nullptr;
    // The cast yields null both for an unknown id and for an object that is not a Peripheral, so
    // callers test one result for every failure.
    return dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID));
}

// An unknown peripheral counts as having no active service, so its records are stored and not
// sent.
bool IsPDServiceActive(int32_t peripheralID) {
    Peripheral* peripheral = FindPeripheral(peripheralID);
    return peripheral != nullptr && GetPeripheralDataService().IsPDServiceActive(*peripheral);
}

uint16_t PDRevision() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    const uint16_t revision = global != nullptr ? static_cast<uint16_t>(global->GetPDRevisionNumber()) : 0;
    // A missing global object gives revision 0, which goes through the same support test as a
    // configured one. Building a message and opening it again both use this function, so the
    // reader expects the layout the builder wrote.
    return IsWZUPDRevisionSupported(revision) ? revision : kWZUPDRevision;
}

uint64_t Now() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    // Without a global object the time is 0, which DumpRecord shows as "--".
    return global != nullptr ? global->GetCurrentTime() : 0;
}

bool DisplayRecords() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr && global->GetDisplayPassThruRecords() != 0;
}

// "Dump(<where>) - Type=.. Size=.. DateTime=..", then the bytes sixteen to a line.
void DumpRecord(const char* where, int32_t type, int32_t length, const uint8_t* data, uint64_t time) {
    char when[32] = "--";
    if (time != 0) {
        platform::CalendarTime cal{};
        if (platform::FileTimeToCalendar(time, &cal))
            std::snprintf(when, sizeof when, "%02d/%02d %02d:%02d:%02d", cal.month, cal.day, cal.hour,
                          cal.minute, cal.second);
        else
            std::snprintf(when, sizeof when, "Invalid");
    }
    LNQTraceMessage("Dump(%s) - Type=%d Size=%d DateTime=%s.", where, type, length, when);
    std::string line;
    char two[4];
    for (int32_t i = 0; i < length; ++i) {
        // Two hex digits, a space and the terminator fill the four bytes of `two` exactly.
        std::snprintf(two, sizeof two, "%2.2X ", data[i]);
        line += two;
        // The second condition writes out a last, shorter line: 20 bytes give one line of 16 (at i
        // = 15) and one of 4 (at i = 19).
        if ((i + 1) % 16 == 0 || i + 1 == length) {
            LNQTraceMessage("%s", line.c_str());
            line.clear();
        }
    }
}

// Each record of an open pass-through message in order, to `take(type, size, data)` (false stops); a record
// with no type or no data is reported with `reason` and ends the walk.
template <typename Take>
void ForEachPassThruRecord(WZUMsg& reader, int32_t peripheralID, int32_t reason, Take take) {
    std::vector<uint8_t> data(static_cast<size_t>(pass_thru::kMaxRecordData));
    for (;;) {
        int type = 0;
        // The size goes in as the capacity of the buffer and comes back as the length of the
        // record, so it must be set anew for each record; otherwise a short record would shrink
        // the room for the next one.
        int size = static_cast<int>(data.size());
        if (reader.ReadNextPassThruRecord(&type, &size, data.data()) != 1) return;
        if (type < 1 || size < 1) {
            AddEventTexts();
            LNQ::ReportEventI4(kEventPassThruInvalidRecord, 0, 0, peripheralID, type, size, reason);
            return;
        }
        if (!take(type, size, data.data())) return;
    }
}

}  // namespace

// ---- the QTF's records ---------------------------------------------------------------------------------

namespace pass_thru {

// The body is a 32-bit count followed by records of 16-bit type, 16-bit length and data, with no
// padding: two records of 3 and 2 bytes take 4 + 7 + 6 = 17 bytes. The result is the number of
// records handed to `take`, including one for which it returned false. A bad record ends the walk,
// since the start of the next one depends on its length; the records before it stay taken.
int32_t ReadQtfRecords(const uint8_t* body, const uint8_t* end, QtfRecordReporter* reporter,
                       const std::function<bool(const QtfRecord&)>& take) {
    auto refuse = [reporter](int32_t index, int32_t type, int32_t length, const char* reason) {
        if (reporter != nullptr) reporter->Refused(index, type, length, reason);
    };
    if (body == nullptr || end < body || end - body < 4) {
        refuse(-1, 0, 0, "no record count");
        return 0;
    }
    const int32_t count = static_cast<int32_t>(platform::LoadU32(body));
    const uint8_t* at = body + 4;
    // Every record takes at least its 4-byte head: a count the body cannot hold is refused before any record
    // is read.
    if (count < 0 || static_cast<int64_t>(count) * 4 > end - at) {
        refuse(-1, 0, 0, "record count larger than the body");
        return 0;
    }
    int32_t taken = 0;
    for (int32_t index = 0; index < count; ++index) {
        if (end - at < 4) {
            refuse(index, 0, 0, "record head past the end");
            return taken;
        }
        // Type and length are signed 16-bit values, so 0xFFFF becomes -1 and fails the range test
        // below; a length therefore cannot exceed 32767.
        const int32_t type = static_cast<int16_t>(platform::LoadU16(at));
        const int32_t length = static_cast<int16_t>(platform::LoadU16(at + 2));
        if (type < 1 || length < 1) {
            refuse(index, type, length, "type or length out of range");
            return taken;
        }
        if (length > kMaxRecordData) {
            refuse(index, type, length, "record longer than a pass-through message holds");
            return taken;
        }
        // The length is compared with the bytes that remain, so `at` is not moved beyond `end` to
        // find out.
        if (end - at - 4 < length) {
            refuse(index, type, length, "record data past the end");
            return taken;
        }
        // The record points into the caller's body and copies nothing: `take` must use or copy the
        // data before that body goes away.
        QtfRecord record{type, length, at + 4};
        at += 4 + length;
        ++taken;
        if (!take(record)) return taken;
    }
    return taken;
}

void ReplaySink::SendToSelf(const uint8_t* body, uint32_t length) {
    QVOOutput output(kDestinationOwnInput, ic::kClassQVO, kSyncReplayedRecords);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
    // A message lost here is not reported as handled, so its count stays in flight, AllForwarded
    // runs into its time limit and the file is kept for a later replay.
    if (area == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "SendMissingPassThruRecords: message of %u bytes lost.", length);
        return;
    }
    std::memcpy(area, body, length);
    output.Flush();
}

void SetReplaySink(ReplaySink* sink) {
    // Null puts the default sink back. Ownership is not taken: a sink passed in must live as long
    // as a replay may post through it.
    g_Sink.store(sink != nullptr ? sink : &g_DefaultSink);
}

void SetReplayPacing(int32_t startMs, int32_t betweenMs) {
    g_StartMs.store(startMs);
    g_BetweenMs.store(betweenMs);
}

}  // namespace pass_thru

// ---- the flush timer -----------------------------------------------------------------------------------

void PassThruTimer::Execute() {
    // Cleared before the flush runs, because the timer has already expired by then.
    m_Pending = 0;
    if (m_Type == kFlush && m_PassThru != nullptr) {
        m_PassThru->FlushPassThruData();
        return;
    }
    AddEventTexts();
    LNQ::ReportEventI1(kEventPassThruTimerUnknown, 0, 0, m_Type);
}

void PassThruTimer::WriteName(char* buffer, size_t bufferSize) {
    std::snprintf(buffer, bufferSize, "%s",
                  m_Type == kFlush ? "PassThruTimer - FlushPassThruData" : "PassThruTimer - Unknown");
}

void PassThruTimer::Cancel() {
    m_Pending = 0;
    Timer::Cancel();
}

void PassThruTimer::StartSeconds(uint32_t seconds) {
    m_Pending = 1;
    SetSeconds(seconds);
}

// ---- the table -----------------------------------------------------------------------------------------

PassThru::PassThru(int32_t peripheralID)
    : m_PeripheralID(peripheralID),
      m_Timer(std::make_unique<PassThruTimer>(this, PassThruTimer::kFlush)),
      m_Replay(std::make_shared<ReplayState>()) {}

PassThru::~PassThru() {
    // The timer holds a plain pointer to this object and must not fire after it is gone. The
    // replay thread needs no such care: it holds its own reference to the shared state and no
    // pointer to the object.
    m_Timer->Cancel();
    // A replay thread still running stops at its next look at the status.
    m_Replay->pdActive.store(false);
}

PassThru* PassThru::Find(int32_t peripheralID) {
    for (PassThru* object : Objects())
        if (object != nullptr && object->m_PeripheralID == peripheralID) return object;
    return nullptr;
}

PassThru& PassThru::Create(int32_t peripheralID) {
    auto* object = new PassThru(peripheralID);
    std::vector<PassThru*>& objects = Objects();
    bool placed = false;
    for (PassThru*& slot : objects) {
        // The first empty slot is used again, so the table grows only when every slot is occupied.
        if (slot == nullptr) {
            slot = object;
            placed = true;
            break;
        }
    }
    if (!placed) objects.push_back(object);
    AddEventTexts();
    LNQ::ReportEventI1(kEventPassThruCreated, 0, 0, peripheralID);
    // This has to follow the placing in the table, since StartReplay looks the object up by its
    // id. With an active service the new object comes back already enabled, and records left in a
    // file by an earlier object are replayed.
    if (IsPDServiceActive(peripheralID)) StartReplay(peripheralID);
    return *object;
}

void PassThru::Destroy(PassThru* object) {
    for (PassThru*& slot : Objects()) {
        // The slot is emptied before the delete so that Find and FlushAll cannot come across a
        // dangling pointer.
        if (slot == object) slot = nullptr;
    }
    delete object;
}

void PassThru::DestroyAll() {
    for (PassThru*& slot : Objects()) {
        delete slot;
        slot = nullptr;
    }
    Objects().clear();
}

// ---- records from the QTF ------------------------------------------------------------------------------

namespace {

// Refusals of a QTF message: 0x61080051 with the peripheral, type, length and count.
class InvalidRecordEvent : public pass_thru::QtfRecordReporter {
  public:
    // The count is the one announced by the message, not the number of records taken; it is only
    // passed on to the event.
    InvalidRecordEvent(int32_t peripheralID, int32_t count) : m_PeripheralID(peripheralID), m_Count(count) {}
    void Refused(int32_t, int32_t type, int32_t length, const char* reason) override {
        AddEventTexts();
        LNQ::ReportEventI4(kEventPassThruInvalidRecord, 0, 0, m_PeripheralID, type, length, m_Count);
        if (Tracing())
            LNQTraceMessage(
                "PassThru::Update - Peripheral %d: %s (Type=%d NumBytes=%d): the rest of the "
                "message is dropped.",
                m_PeripheralID, reason, type, length);
    }

  private:
    int32_t m_PeripheralID;
    int32_t m_Count;
};

}  // namespace

bool PassThru::StoreRecord(PassThruFile& file, int32_t type, int32_t length, const uint8_t* data) {
    // The replay thread deletes the file under this same lock. Without it a record could be
    // appended between the decision to delete and the deletion, and vanish with the file.
    std::lock_guard<std::mutex> guard(m_Replay->lock);
    return file.WriteNextRecord(type, length, data, Now());
}

void PassThru::Update(int32_t peripheralID, const uint8_t* body, size_t length) {
    PassThru* object = Find(peripheralID);
    // Create may enable forwarding at once, so the choice between sending and storing below is
    // made only after it.
    if (object == nullptr) object = &Create(peripheralID);
    PassThruFile file(peripheralID);
    // The file is opened only when records are to be stored; while forwarding is on, the test
    // stops at its first half. If opening fails, the object is removed and the next Update starts
    // with a new one.
    if (!object->m_PDEnabled && !file.Open(PassThruFile::kUpdate)) {
        if (Tracing())
            LNQTraceMessage("PassThru::Update - Failure Opening passthru file %s for peripheral %d.",
                            file.GetPath().c_str(), peripheralID);
        Destroy(object);
        return;
    }
    // Read here only for the event texts; ReadQtfRecords reads and checks the count itself. A body
    // under 4 bytes counts as 0.
    const int32_t count = length >= 4 ? static_cast<int32_t>(platform::LoadU32(body)) : 0;
    InvalidRecordEvent reporter(peripheralID, count);
    int32_t index = 0;
    pass_thru::ReadQtfRecords(body, body + length, &reporter, [&](const pass_thru::QtfRecord& record) {
        if (object->m_PDEnabled) {
            object->SendPassThruData(record.type, record.length, record.data);
        } else if (!object->StoreRecord(file, record.type, record.length, record.data)) {
            AddEventTexts();
            LNQ::ReportEventI5(kEventPassThruWriteFailed, 0, 0, peripheralID, record.type, record.length,
                               count, index);
            // Returning false ends the walk, so after a failed write no later record of this
            // message is stored. The reported index is the number of records handled before the
            // failure, which is also the zero-based position of the failed one.
            return false;
        }
        ++index;
        return true;
    });
    file.Close();
}

// ---- forwarding ----------------------------------------------------------------------------------------

void PassThru::SendPassThruData(int32_t type, int32_t length, const uint8_t* data) {
    if (Tracing())
        LNQTraceMessage(
            "PassThru::SendPassThruData - Sending record for peripheral %d (Type=%d NumBytes=%d "
            "FD=0x%x).",
            m_PeripheralID, type, length, 0u);
    int result = 1;
    // A result of 1 means the record did not fit. If the open message already holds records, it is
    // flushed and the second attempt starts an empty one: with three records waiting and no room
    // for a fourth, the three are sent and the fourth opens the next message. A record that does
    // not fit an empty message is given up, so the loop cannot go on flushing.
    for (int attempt = 0; attempt < 2 && result == 1; ++attempt) {
        if (!m_MessageOpen) {
            m_Message.assign(static_cast<size_t>(pass_thru::kMessageBytes), 0);
            m_Builder.InitPassThruMsg(PDRevision(), static_cast<uint16_t>(m_PeripheralID), m_Message.data(),
                                      static_cast<uint32_t>(m_Message.size()));
            m_MessageOpen = true;
            m_NumRecords = 0;
            GlobalInformation* info = GetGlobalInformation();
            QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
            const int32_t timeout = block != nullptr ? block->GetPassThruFlushTimeout() : 1;
            // The timer starts when the message is opened, not at each record, so a steady flow of
            // records cannot keep postponing the flush. A missing control block or a timeout of 0
            // or less gives 1 second.
            m_Timer->StartSeconds(static_cast<uint32_t>(timeout > 0 ? timeout : 1));
        }
        // An oversized record is treated as one that does not fit, without asking the builder.
        result = length > pass_thru::kMaxRecordData ? 1 : m_Builder.AddPassThruRecord(type, length, data);
        if (result == 1 && attempt == 0 && m_NumRecords > 0) {
            FlushPassThruData();
        } else if (result == 1) {
            QVOTraceMessage(32, "PassThru::SendPassThruData - BeenHere loop detected for Peripheral %d.",
                            m_PeripheralID);
            return;
        }
    }
    // Results other than 0 and 1 are errors that a new message would not cure, so they are
    // reported without a retry. The message stays open with the records it already had.
    if (result != 0) {
        AddEventTexts();
        LNQ::ReportEventI2S1(kEventPassThruAddFailed, 0, 0, result, m_PeripheralID, "SendPassThruData");
        return;
    }
    if (DisplayRecords()) DumpRecord("SendPassThruData", type, length, data, Now());
    ++m_NumRecords;
}

void PassThru::FlushPassThruData() {
    // With no message open there is nothing to send, so the timer, FlushAll and a full message may
    // each call this without checking first.
    if (!m_MessageOpen) return;
    if (m_PDEnabled) {
        const uint32_t size = m_Builder.GetMsgLength();
        if (Tracing())
            LNQTraceMessage(
                "PassThru::FlushPassThruData - Sending %d records for Peripheral %d (msgSize=%u).",
                m_NumRecords, m_PeripheralID, size);
        // Only the used part of the buffer is copied out; the buffer itself always has the full
        // message size.
        const std::vector<uint8_t> body(m_Message.begin(), m_Message.begin() + size);
        GetPeripheralOutput().SendToKQAgent(pass_thru::kTableUpdatePassThruInd, 0, body);
    } else {
        // The service went away while records waited in the message: they go to the file.
        SaveBufferToFile();
    }
    // This comes after both branches because each still needs the builder's length and the buffer.
    // Cancelling the timer matters when a full message caused the flush: the next message then
    // starts its own full timeout.
    m_MessageOpen = false;
    m_NumRecords = 0;
    m_Builder.Reset();
    m_Timer->Cancel();
}

void PassThru::FlushAll() {
    for (PassThru* object : Objects())
        if (object != nullptr) object->FlushPassThruData();
}

void PassThru::SaveBufferToFile() {
    if (Tracing())
        LNQTraceMessage("PassThru::SaveBufferToFile - Begin saving PT buffer for peripheral %d.",
                        m_PeripheralID);
    PassThruFile file(m_PeripheralID);
    if (!file.Open(PassThruFile::kUpdate)) {
        LNQTraceMessage("PassThru::SaveBufferToFile - Failure Opening passthru file %s for peripheral %d.",
                        file.GetPath().c_str(), m_PeripheralID);
        return;
    }
    WZUMsg reader;
    // The waiting message is opened like a received one, which gives back the single records the
    // file needs. Open returns the message type on success, so any other value means that it does
    // not read.
    if (reader.Open(PDRevision(), m_Message.data(), m_Builder.GetMsgLength(),
                    pass_thru::kTableUpdatePassThruInd) != pass_thru::kTableUpdatePassThruInd) {
        AddEventTexts();
        LNQ::ReportEventI4(kEventPassThruInvalidRecord, 0, 0, m_PeripheralID, 0, 0, -3);
        return;
    }
    int32_t written = 0;
    // The fourth number of the invalid-record event tells where it arose: -3 for saving the
    // buffer, -2 for a replayed message, and for a QTF message its record count.
    ForEachPassThruRecord(reader, m_PeripheralID, -3, [&](int type, int size, const uint8_t* data) {
        if (!StoreRecord(file, type, size, data)) {
            AddEventTexts();
            LNQ::ReportEventI5(kEventPassThruWriteFailed, 0, 0, m_PeripheralID, type, size, 1, written);
            return false;
        }
        ++written;
        return true;
    });
    if (Tracing())
        LNQTraceMessage(
            "PassThru::SaveBufferToFile - End   saving PT buffer for peripheral %d (NumRecords=%d).",
            m_PeripheralID, written);
}

// ---- the PD service's comings and goings ---------------------------------------------------------------

void PassThru::StartReplay(int32_t peripheralID) {
    PassThru* object = Find(peripheralID);
    if (object == nullptr) return;
    // Set before the thread is launched, because the replay checks this flag early and would give
    // up at once if it were still false.
    object->m_Replay->pdActive.store(true);
    PassThruFile file(peripheralID);
    // A file that cannot be opened for reading means no replay is launched; forwarding of new
    // records is enabled all the same.
    if (file.Open(PassThruFile::kRead)) {
        object->m_LastRouterUpdateDateTime = file.GetHeader().lastRouterTransmit;
        file.Close();
        // Without the peripheral in the model the replayed messages would be dropped on arrival,
        // so no thread is started and the file stays.
        if (FindPeripheral(peripheralID) != nullptr) object->LaunchReplay();
    }
    AddEventTexts();
    LNQ::ReportEventI1(kEventPassThruEnabled, 0, 0, peripheralID);
    object->m_PDEnabled = true;
}

void PassThru::LaunchReplay() {
    std::shared_ptr<ReplayState> state = m_Replay;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->running) {
            // One replay per peripheral: the running one starts over when it ends.
            state->again = true;
            return;
        }
        // Set under the lock before the thread exists, so a second call in the meantime sees a
        // running replay and only asks for another pass.
        state->running = true;
        state->again = false;
    }
    const int32_t id = m_PeripheralID;
    std::thread thread;
    // The thread gets the id and a counted reference to the state, not `this`: it is detached and
    // may outlive the object.
    if (!platform::LaunchThread(&thread, [id, state] {
            LNQ::SetOffModelThread();
            SendMissingPassThruRecords(id, state);
        })) {
        QVOTraceMessageLastError(FAIL_CONTROLLER, "Unable to _beginthread to send missing PassThru records");
        std::lock_guard<std::mutex> guard(state->lock);
        // Taken back after a failed launch; otherwise each later activation would wait for a
        // replay that does not exist.
        state->running = false;
        return;
    }
    thread.detach();
}

void PassThru::Reset(int32_t peripheralID) {
    PassThru* object = Find(peripheralID);
    if (object == nullptr) return;
    // Tells a running replay to stop; during a pause it notices within about 100 ms. A message
    // still open is not touched here: its next flush finds forwarding disabled and writes the
    // records to the file.
    object->m_Replay->pdActive.store(false);
    object->m_LastRouterUpdateDateTime = 0;
    object->m_PDEnabled = false;
    AddEventTexts();
    LNQ::ReportEventI1(kEventPassThruReset, 0, 0, peripheralID);
}

// ---- the replay ----------------------------------------------------------------------------------------

namespace {

std::string TimeText(uint64_t time) {
    if (time == 0) return "--";
    platform::CalendarTime cal{};
    if (!platform::FileTimeToCalendar(time, &cal)) return "Invalid";
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d %02d:%02d:%02d", cal.month, cal.day, cal.hour, cal.minute,
                  cal.second);
    return text;
}

// Waits `ms` in steps of 100 ms → false as soon as the service is no longer active.
bool PaceWhileActive(const PassThru::ReplayState& state, int32_t ms) {
    for (int32_t waited = 0; waited < ms; waited += 100) {
        if (!state.pdActive.load()) return false;
        // The last step is cut to what is left: 250 ms are slept as 100, 100 and 50. With 0 ms
        // there is no sleep and the current status is returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms - waited < 100 ? ms - waited : 100));
    }
    return state.pdActive.load();
}

// One pass over the file from `resumeAt` (0: its first record) → true when every record was read and posted
// while the service stayed active; *reached is then the end of what was read.
bool ReplayFile(int32_t peripheralID, PassThru::ReplayState& state, long resumeAt, long* reached) {
    PassThruFile file(peripheralID);
    // Failing to open or to seek returns false with *reached unchanged, so the caller neither
    // deletes the file nor resumes in the middle of it.
    if (!file.Open(PassThruFile::kRead) || (resumeAt > 0 && !file.SeekTo(resumeAt))) {
        if (Tracing())
            LNQTraceMessage(
                "PassThru::SendMissingPassThruRecords - Failed opening passthru file for peripheral %d",
                peripheralID);
        return false;
    }
    const pass_thru_file::Header& header = file.GetHeader();
    if (Tracing())
        LNQTraceMessage(
            "PassThru::SendMissingPassThruRecords - Version=%d DateTime=0x%x LastQtfUpdate=%s "
            "LastRouterTransmit=%s.",
            header.version, header.dateTime, TimeText(header.lastQtfUpdate).c_str(),
            TimeText(header.lastRouterTransmit).c_str());
    std::vector<uint8_t> message(static_cast<size_t>(pass_thru::kMessageBytes));
    WZUMsg builder;
    builder.InitPassThruMsg(PDRevision(), static_cast<uint16_t>(peripheralID), message.data(),
                            static_cast<uint32_t>(message.size()));
    int32_t inMessage = 0;
    auto post = [&]() {
        {
            std::lock_guard<std::mutex> guard(state.lock);
            // Counted before sending, because the message may be handled before SendToSelf
            // returns. Counted afterwards, the handler would find 0, leave it there, and the late
            // increment would never be taken back.
            ++state.inFlight;
        }
        g_Sink.load()->SendToSelf(message.data(), builder.GetMsgLength());
        // The same buffer is filled again at once, so a sink must have finished with the bytes
        // when it returns; the default one copies them.
        builder.InitPassThruMsg(PDRevision(), static_cast<uint16_t>(peripheralID), message.data(),
                                static_cast<uint32_t>(message.size()));
        inMessage = 0;
    };
    // The wait comes before any reading, so a service that goes away again quickly causes no
    // messages.
    if (!PaceWhileActive(state, g_StartMs.load())) return false;
    std::vector<uint8_t> data(static_cast<size_t>(pass_thru::kReplayBufferBytes));
    for (;;) {
        // Records of a replay the service left stay in the file: the next activation sends them again.
        if (!state.pdActive.load()) return false;
        // Capacity on the way in, length of the record on the way out, hence set for each read.
        int32_t length = pass_thru::kReplayBufferBytes;
        int32_t type = 0;
        uint64_t time = 0;
        const PassThruFile::ReadResult read = file.ReadNextRecord(data.data(), &length, &type, &time);
        if (read == PassThruFile::kEnd) break;
        if (read != PassThruFile::kRecord) {
            // Records read before the damaged place are still sent, but the pass counts as failed
            // and the file is kept.
            if (inMessage > 0) post();
            return false;
        }
        if (DisplayRecords()) DumpRecord("SendMissing", type, length, data.data(), time);
        int result = builder.AddPassThruRecord(type, length, data.data());
        // The message is full: it is posted and the record goes first into the next one. The pause
        // follows only when that worked, so two full messages are at least the between-time apart
        // while the first goes out after the start delay alone. If the service leaves during the
        // pause, the record just added is not posted, but it is still in the file.
        if (result == 1 && inMessage > 0) {
            post();
            result = builder.AddPassThruRecord(type, length, data.data());
            if (result == 0 && !PaceWhileActive(state, g_BetweenMs.load())) return false;
        }
        // Reached when a record does not fit even an empty message or the builder reports another
        // error. What was gathered before it is posted, and the false result keeps the file.
        if (result != 0) {
            AddEventTexts();
            LNQ::ReportEventI2S1(kEventPassThruAddFailed, 0, 0, result, peripheralID,
                                 "SendMissingPassThruRecords");
            if (inMessage > 0) post();
            return false;
        }
        ++inMessage;
    }
    // The last, partly filled message. A file without records posts nothing and still counts as a
    // complete pass.
    if (inMessage > 0) post();
    *reached = file.Position();
    return true;
}

// Waits (at most a minute) until every posted message was handled → true when none was dropped.
bool AllForwarded(PassThru::ReplayState& state) {
    std::unique_lock<std::mutex> hold(state.lock);
    // The wait releases the lock, which lets SyncSendMissingPassThruRecords lower the count and
    // signal. A timeout leaves `handled` false, so a message that never arrives counts like a
    // dropped one.
    const bool handled =
        state.handled.wait_for(hold, std::chrono::seconds(60), [&] { return state.inFlight == 0; });
    return handled && !state.dropped;
}

}  // namespace

void PassThru::SendMissingPassThruRecords(int32_t peripheralID, std::shared_ptr<ReplayState> state) {
    platform::SetCurrentThreadPriority(platform::ThreadPriority::kBelowNormal);
    LNQTraceMessage("SendMissingPassThruRecords - Started Thread for peripheral %d", peripheralID);
    long resumeAt = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            // Both flags describe one pass. A drop in an earlier pass must not condemn this one,
            // and a request made before this point is met by the pass now starting.
            state->dropped = false;
            state->again = false;
        }
        long reached = 0;
        // The wait for handling is reached only if the whole file was posted; after a broken pass
        // there is no point in waiting, because the file is kept anyway.
        const bool forwarded = ReplayFile(peripheralID, *state, resumeAt, &reached) && AllForwarded(*state);
        if (forwarded) {
            // Deleted under the lock the main thread's appends take, and only while the service is active:
            // a record stored since the last read cannot be lost with the file.
            std::lock_guard<std::mutex> guard(state->lock);
            // If the service left, or left and came back, records may have been stored behind the
            // point where reading stopped, so the file has to stay.
            if (state->pdActive.load() && !state->again) {
                PassThruFile file(peripheralID);
                const int error = file.Delete();
                // A file that is already gone is no failure, and a refused access is passed over
                // without an event as well.
                if (error != 0 && error != ENOENT && error != EACCES) {
                    AddEventTexts();
                    LNQ::ReportEventI1S1(kEventPassThruDeleteFailed, 0, 0, error,
                                         pass_thru_file::PathOf(peripheralID).c_str());
                }
            }
        }
        std::lock_guard<std::mutex> guard(state->lock);
        // The decision to end and the clearing of `running` happen under one lock. LaunchReplay
        // therefore either sets `again` in time for this test or finds `running` false and starts
        // a new thread; a request cannot fall in between.
        if (!(state->again && state->pdActive.load())) {
            state->running = false;
            break;
        }
        // The service came back while this replay ran: after a pass whose records were all forwarded only
        // what was stored since is sent, else the file again from its start.
        resumeAt = forwarded ? reached : 0;
    }
    LNQTraceMessage("SendMissingPassThruRecords - Terminating Thread for peripheral %d", peripheralID);
}

void PassThru::SyncSendMissingPassThruRecords(uint8_t source, uint8_t ownHandle, const uint8_t* body,
                                              size_t length) {
    if (ownHandle != kNoXRBHandle && source != ownHandle) return;  // the partner's own replay
    WZUMsg reader;
    // A message that does not open names no peripheral, so no count can be lowered; the replay
    // that posted it times out and keeps its file.
    if (body == nullptr || length == 0 ||
        reader.Open(PDRevision(), body, static_cast<uint32_t>(length), pass_thru::kTableUpdatePassThruInd) !=
            pass_thru::kTableUpdatePassThruInd) {
        LNQTraceMessage(
            "SyncSendMissingPassThruRecords: a replayed message of %zu bytes does not read: dropped", length);
        return;
    }
    const int32_t peripheralID = reader.GetPeripheralID();
    PassThru* object = Find(peripheralID);
    // Settles one posted message with the waiting replay. The count does not go below 0, and
    // `dropped` stays set until the next pass clears it, so one lost message is enough to keep the
    // file. The object is held as found above; without one there is no count to settle.
    auto handled = [object](bool dropped) {
        if (object == nullptr) return;
        std::lock_guard<std::mutex> guard(object->m_Replay->lock);
        if (object->m_Replay->inFlight > 0) --object->m_Replay->inFlight;
        if (dropped) object->m_Replay->dropped = true;
        object->m_Replay->handled.notify_all();
    };
    if (FindPeripheral(peripheralID) == nullptr) {
        AddEventTexts();
        LNQ::ReportEventI1S1(kEventPassThruNotFound, 0, 0, peripheralID,
                             "PassThru::SyncSendMissingPassThruRecords");
        // Reported as dropped so that the records survive in the file until the peripheral is
        // known again.
        handled(true);
        return;
    }
    if (object == nullptr) object = &Create(peripheralID);
    if (!object->m_PDEnabled) {
        // The records stay in the file: a replay that loses one of its messages does not delete it.
        LNQTraceMessage("SyncSendMissingPassThruRecords:: PeripehralData Service DISABLED");
        handled(true);
        return;
    }
    // Replayed records join the same open message as live ones and share its flush timer. The
    // posted message is settled only after all its records have been passed on, so the replay
    // cannot delete the file while some are still unread.
    ForEachPassThruRecord(reader, peripheralID, -2, [object](int type, int size, const uint8_t* data) {
        object->SendPassThruData(type, size, data);
        return true;
    });
    handled(false);
}
