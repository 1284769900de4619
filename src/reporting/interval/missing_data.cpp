/*
 * Moves a peripheral's requests for stored interval data between one current slot and three queued
 * ones, and puts the records that come back where they belong. ProcessGetMissingDataInd either
 * starts a thread for a request or queues it; MissingHHThreadTerminated closes the run and,
 * through UnqueueGetMissingDataInd, hands the next waiting request back to
 * ProcessGetMissingDataInd. The state lives in PeripheralInterval, where the running flag, the
 * current request and the run number change together when a thread starts.
 * ProcessRestoredIntRecord and FilterRelayedRecords work on record bodies and leave the slots
 * alone.
 */
#include "reporting/interval/missing_data.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "reporting/hist/disk_io.h"
#include "reporting/interval/interval_cycle.h"
#include "reporting/interval/interval_support.h"
#include "reporting/interval/interval_tables.h"
#include "reporting/interval/missing_data_thread.h"

namespace {

using interval_support::PDRevision;
using interval_support::TraceDailyData;
using interval_support::TraceMissingData;

// Without global information the process counts as side A.
bool ThisSideA() {
    GlobalInformation* info = GetGlobalInformation();
    return info == nullptr || info->IsSideA() != 0;
}

// In a duplex pair that is synchronized only side A's message counts, so side B's returns false.
// In every other case either side's message is accepted, and the caller's checks of the flag and
// run number then stop a second one.
bool EndsTheRun(bool sideA) {
    GlobalInformation* info = GetGlobalInformation();
    if (info == nullptr || info->IsDuplex() == 0) return true;
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    return block == nullptr || block->GetSynchronized() == 0 || sideA;
}

// This is the model's view: StartThread sets the flag and the accepted end message clears it,
// whether or not the system thread has already returned.
bool ThreadRunning(const PeripheralInterval& interval) {
    return interval.m_MissingThreadRunning != 0;
}

// Gathers what the thread needs into a job before starting it. The request slots, run number and
// flags change only after Start has succeeded, so on false the caller can queue the request and
// try again with the same state.
bool StartThread(Peripheral& peripheral, PeripheralInterval& interval,
                 const PeripheralMissingRequest& request) {
    MissingDataThread::Job job;
    job.peripheralID = peripheral.GetPeripheralID();
    job.physicalControllerID = GetQtfLinkEnvironment().Settings().PhysicalControllerID;
    job.request = request;
    job.sideA = ThisSideA();
    job.revision = PDRevision();
    job.traceMissingData = TraceMissingData();
    // Each run has a number of its own (never 0), the model's, so both sides of a pair number alike.
    uint32_t number = static_cast<uint32_t>(interval.m_RunNumber) + 1;
    // Keeps the number within the positive int32_t range, so it survives the cast into m_RunNumber
    // and back. After 0x7FFFFFFF the sum is 0x80000000, which becomes 1; a stored -1 gives 0,
    // which also becomes 1.
    if (number == 0 || number > 0x7FFFFFFFu) number = 1;
    job.run = number;
    if (request.IsRestore() && interval.m_TempDataRecovered != 0) {
        job.restoreTempFiles = true;
        job.restoreRoutes = interval.m_TempDataWithRoutes != 0;
    }
    // The finished thread of the last request (if any) is joined before the next one starts.
    interval.SetThread(nullptr);
    auto thread =
        std::make_unique<MissingDataThread>(interval.m_ServiceActive, interval.m_ThreadIntervalMinutes, job);
    if (!thread->Start()) return false;
    interval.SetThread(std::move(thread));
    interval.SetRequest(PeripheralInterval::kCurrent, request);
    interval.m_MissingThreadRunning = 1;
    interval.m_RunNumber = static_cast<int32_t>(number);
    // The recovered files are used up once a run that restores them has started. A failed start
    // returns earlier and leaves the mark for the retry.
    if (job.restoreTempFiles) interval.m_TempDataRecovered = 0;
    return true;
}

// The three tests are independent, so a request that passes two of them takes two slots. The end
// of its run clears every slot equal to it.
void Queue(PeripheralInterval& interval, const PeripheralMissingRequest& request) {
    if (request.IsRestore()) interval.SetRequest(PeripheralInterval::kQueuedRestore, request);
    if (request.IsRouter()) interval.SetRequest(PeripheralInterval::kQueuedRouter, request);
    if (request.IsLogger()) interval.SetRequest(PeripheralInterval::kQueuedLogger, request);
}

}  // namespace

namespace missing_data {

void ProcessGetMissingDataInd(Peripheral& peripheral, const PeripheralMissingRequest& request) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    const int32_t id = peripheral.GetPeripheralID();
    // An empty request could neither be told running nor be queued (a logger's would suspend the logger
    // for good).
    if (request.Empty()) {
        QVOTraceMessage(FAIL_MESSAGE,
                        "ProcessGetMissingDataInd: request of %s data with count 0 for PID %d dropped.",
                        request.Source(), id);
        return;
    }
    // The logger is suspended before it is known whether the request starts or waits, so it stays
    // suspended during the wait too.
    if (request.IsLogger()) {
        interval.m_LoggerReadyToReceive = 0;
        if (TraceMissingData())
            LNQTraceMessage("Logger data updates suspended for Peripheral %d in ProcessGetMissingDataInd",
                            id);
    }
    if (TraceMissingData()) {
        LNQTraceMessage(
            "GetMissingDataInd received (PID %d): %s data requested from %s, TableMask %x %s", id,
            request.Source(), FormatDOSDateTime(request.dateTime).c_str(), request.tableMask,
            (request.flags & PeripheralMissingRequest::kDaily) != 0 ? "Daily Data Requested" : "");
    }
    // Stored before StartThread, which passes m_ServiceActive to the new thread.
    const bool serviceActive = GetPeripheralDataService().IsPDServiceActive(peripheral);
    interval.m_ServiceActive.store(serviceActive);
    // The current slot is tested as well as the flag because MissingHHThreadTerminated drops the
    // flag first and empties the slot last. A request made in between is queued and does not start
    // a second run.
    if (serviceActive && !ThreadRunning(interval) && interval.Request(PeripheralInterval::kCurrent).Empty()) {
        // The router's daily data go first, built from the statistics here on the main thread (the thread
        // only reads files).
        const bool daily = request.IsRouter() && (request.flags & PeripheralMissingRequest::kDaily) != 0;
        if (StartThread(peripheral, interval, request)) {
            // Sent only after a successful start. If the start fails, the request is queued with
            // its daily flag and the daily records go out with the attempt that succeeds.
            if (daily) SendMissingDailyData(peripheral);
            return;
        }
        // The request stays queued, to be served when the next request or thread end comes.
        QVOTraceMessage(FAIL_MESSAGE, "Unable to _beginthread to send missing HH records");
        LNQ::ReportEventI1(kEventMissingThreadNotStarted, 0, 0, id);
    }
    // Reached when the service is inactive, when another request is being served or when the
    // thread did not start. For a request just taken out by UnqueueGetMissingDataInd this puts it
    // back in its slot.
    Queue(interval, request);
    if (TraceMissingData()) LNQTraceMessage("GetMissingDataInd message queued for peripheral %d", id);
}

void MissingHHThreadTerminated(Peripheral& peripheral, bool sideA, bool restore, uint32_t run) {
    // Both sides of a pair in step run the request; the model moves on at side A's end message, so both
    // sides change it at one point of their input. A side alone (or a pair out of step) ends a run with
    // whichever end message comes.
    if (!EndsTheRun(sideA)) return;
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    // A repeated end message finds the flag already cleared. If the next run has started
    // meanwhile, the number tells them apart: a late message of run 8 does nothing while run 9 is
    // in progress.
    if (!ThreadRunning(interval) || run != static_cast<uint32_t>(interval.m_RunNumber)) return;
    // Cleared before SendPastRecords, so that RecordsSuspended no longer counts the finished
    // restore; it then answers true only if another restore is queued.
    interval.m_MissingThreadRunning = 0;
    if (restore) SendPastRecords(peripheral);
    const PeripheralMissingRequest current = interval.Request(PeripheralInterval::kCurrent);
    if (current.IsLogger()) {
        // If a different logger request is still queued, ProcessGetMissingDataInd suspends the
        // logger again when it takes that request up.
        interval.m_LoggerReadyToReceive = 1;
        LNQTraceMessage(
            "Peripheral::MissingHHThreadTerminated - Logger Data Updates Resumed for Peripheral %d",
            peripheral.GetPeripheralID());
    }
    const struct {
        PeripheralInterval::RequestSlot slot;
        const char* text;
    } slots[] = {
        {PeripheralInterval::kQueuedRestore, "Queued GetMissingDataInd message for Restore data cleared"},
        {PeripheralInterval::kQueuedRouter, "Queued GetMissingDataInd message for Router cleared"},
        {PeripheralInterval::kQueuedLogger, "Queued GetMissingDataInd message for Logger cleared"}};
    for (const auto& slot : slots) {
        // An equal request that arrived while its twin was being served is dropped and does not
        // run twice; one that compares unequal stays queued. The Empty test keeps an empty slot
        // from matching an empty current request and being traced as cleared.
        if (current.Empty() || !(interval.Request(slot.slot) == current)) continue;
        interval.ClearRequest(slot.slot);
        LNQTraceMessage("%s", slot.text);
    }
    // Must come before the next request is taken out: ProcessGetMissingDataInd starts nothing
    // while this slot is filled and would only queue the request again.
    interval.ClearRequest(PeripheralInterval::kCurrent);
    UnqueueGetMissingDataInd(peripheral);
}

// The order of the array is the priority, and one call takes out at most one request.
void UnqueueGetMissingDataInd(Peripheral& peripheral) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    if (ThreadRunning(interval)) return;
    const struct {
        PeripheralInterval::RequestSlot slot;
        const char* text;
    } slots[] = {{PeripheralInterval::kQueuedRestore, "Restore data"},
                 {PeripheralInterval::kQueuedRouter, "Router"},
                 {PeripheralInterval::kQueuedLogger, "Logger"}};
    for (const auto& slot : slots) {
        const PeripheralMissingRequest request = interval.Request(slot.slot);
        if (request.Empty()) continue;
        // Cleared before the call, because ProcessGetMissingDataInd writes the slot again when it
        // cannot start the request. Clearing afterwards would lose it.
        interval.ClearRequest(slot.slot);
        LNQTraceMessage("Periph %d: Unqueuing GetMissingDataInd message for %s", peripheral.GetPeripheralID(),
                        slot.text);
        ProcessGetMissingDataInd(peripheral, request);
        // Stops even if the request went back to its queue. With a restore and a router request
        // waiting and the service inactive, the restore is put back and the router request is not
        // touched.
        return;
    }
}

void RetryQueuedRequest(Peripheral& peripheral) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    // UnqueueGetMissingDataInd tests only the flag. The current slot is checked here too, since
    // with it filled a request would be taken out, traced and put straight back.
    if (ThreadRunning(interval) || !interval.Request(PeripheralInterval::kCurrent).Empty()) return;
    UnqueueGetMissingDataInd(peripheral);
}

// The mask byte chooses the route. Mask 3 has bit 2, so a peripheral interval body only marks the
// router's progress; mask 5 has bit 4 and changes nothing. Mask 1 goes on as temporary data and
// mask 9 as daily data.
void ProcessRestoredIntRecord(Peripheral& peripheral, const uint8_t* body, size_t length) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    WZUMsg message;
    if (body == nullptr || length == 0 ||
        message.Open(PDRevision(), body, static_cast<uint32_t>(length), kPDCtrlrTableUpdateHHInd) == 0) {
        LNQTraceMessage(
            "Peripheral::ProcessRestoredIntRecord - PID %d: a body of %zu bytes does not read: dropped.",
            peripheral.GetPeripheralID(), length);
        return;
    }
    // The mask byte of the message's header (1: ours; 2 and 4: the router's and logger's; 8: daily data).
    const uint8_t flags = body[1];
    const uint32_t dateTime = message.GetDateTime();
    const int32_t tableType = message.GetHHTableType();
    const interval_tables::TableFacts* facts = interval_tables::FactsOf(tableType);
    if (facts == nullptr) {
        LNQ::ReportEventI1(kEventUnknownRecordKind, 0, 0, tableType);
        return;
    }
    if ((flags & 0x6) != 0) {
        if (tableType == interval_tables::kPeripheralInterval && (flags & 0x2) != 0)
            interval.m_LastRouterHHRecordSent = static_cast<int32_t>(dateTime);
        return;
    }
    // May be null: daily and current records are then skipped, while records of finished intervals
    // still reach the history file, which needs only the facts.
    IntervalTable* table = GetIntervalTables().Find(tableType);
    const bool daily = (flags & 0x8) != 0;
    const uint32_t current = static_cast<uint32_t>(interval.m_IntervalDateTime);
    uint8_t record[kMaxWZUHHRecordSize];
    int type = 0;
    int size = static_cast<int>(sizeof record);
    while (message.ReadNextHHRecord(&type, record, &size) == 1) {
        const size_t recordLength = static_cast<size_t>(size);
        // The size is the buffer's capacity going in and the record's length coming out. Without
        // the reset, the next read would be limited to the length of the record before.
        size = static_cast<int>(sizeof record);
        // Handled ahead of the date tests, because a daily record dated at the start of its day
        // would look like one of a finished interval and go to the history file.
        if (daily) {
            if (TraceDailyData())
                LNQTraceMessage("%s (Daily Data): PID=%d", facts->name, peripheral.GetPeripheralID());
            if (table != nullptr) table->Restore(peripheral, dateTime, record, recordLength, true);
            continue;
        }
        if (TraceMissingData())
            LNQTraceMessage("%s (TempData): PID=%d", facts->name, peripheral.GetPeripheralID());
        // A record of a finished interval belongs to the history file, not to the statistics.
        if (interval.m_IntervalDateTime != PeripheralInterval::kNone && dateTime < current) {
            DiskIO::Process().Lock();
            DiskIO::Process().WriteData(facts->histKind, peripheral.GetPeripheralID(), record, recordLength,
                                        dateTime, dateTime);
            DiskIO::Process().Unlock();
            continue;
        }
        if (dateTime != current) {
            const std::string controller =
                std::to_string(GetQtfLinkEnvironment().Settings().PhysicalControllerID);
            LNQ::ReportEventS3(kEventRestoredRecordOfOtherInterval, 0, 0, controller.c_str(),
                               FormatDOSDateTime(dateTime).c_str(), FormatDOSDateTime(current).c_str());
        }
        if (table != nullptr) table->Restore(peripheral, dateTime, record, recordLength, false);
    }
}

// Reads the whole body first, setting aside the records whose objects the table knows, and
// rewrites it only if at least one was dropped. With object 2 gone, records 1, 2, 3 become 1, 3,
// and a body holding only 2 gives 0.
size_t FilterRelayedRecords(Peripheral& peripheral, uint8_t* body, size_t length) {
    WZUMsg message;
    if (body == nullptr || length == 0 ||
        message.Open(PDRevision(), body, static_cast<uint32_t>(length), kPDCtrlrTableUpdateHHInd) == 0)
        return 0;
    const int32_t tableType = message.GetHHTableType();
    IntervalTable* table = GetIntervalTables().Find(tableType);
    // Without a table there is nothing to judge the records by, so the body passes whole.
    if (table == nullptr) return length;
    std::vector<std::vector<uint8_t>> kept;
    bool dropped = false;
    uint8_t record[kMaxWZUHHRecordSize];
    int type = 0;
    int size = static_cast<int>(sizeof record);
    while (message.ReadNextHHRecord(&type, record, &size) == 1) {
        if (table->Knows(peripheral, record, static_cast<size_t>(size))) {
            kept.emplace_back(record, record + size);
        } else {
            dropped = true;
        }
        size = static_cast<int>(sizeof record);
    }
    // Tested before the empty check, so a body in which no record was read keeps its length and
    // does not return 0.
    if (!dropped) return length;
    if (kept.empty()) return 0;
    // The records of objects still there, in a message with the same header.
    std::vector<uint8_t> rebuilt(kWZUMsgBufferLength + 1, 0);
    WZUMsg out;
    // (The mask byte stands at offset 1 of the header.)
    out.InitCtrlrHHMsg(message.GetPDMessageRev(), message.GetPhysicalControllerID(), body[1],
                       message.GetPeripheralID(), tableType, message.GetDateTime(), rebuilt.data(),
                       kWZUMsgBufferLength, message.GetIntervalMinutes());
    for (const std::vector<uint8_t>& r : kept)
        out.AddHHRecord(tableType, r.data(), static_cast<int>(r.size()));
    const size_t rebuiltLength = out.GetMsgLength();
    // The caller's body is only known to hold length bytes. A longer result is not copied, and the
    // body goes on as it came.
    if (rebuiltLength > length) return length;
    std::memcpy(body, rebuilt.data(), rebuiltLength);
    return rebuiltLength;
}

// Only leaves marks: PDServiceActivated reads the first to decide on a restore, and StartThread
// passes both to the thread.
void RecoverTempFiles(Peripheral& peripheral, bool withRoutes) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    interval.m_TempDataRecovered = 1;
    interval.m_TempDataWithRoutes = withRoutes ? 1 : 0;
}

void RequestOwnDataForLogger(Peripheral& peripheral, uint32_t since, const char* issuer) {
    PeripheralMissingRequest request;
    // A request with count 0 would be dropped as empty by ProcessGetMissingDataInd.
    request.count = 1;
    request.flags = PeripheralMissingRequest::kPeripheral | PeripheralMissingRequest::kLogger;
    request.physicalControllerID =
        static_cast<uint16_t>(GetQtfLinkEnvironment().Settings().PhysicalControllerID);
    request.peripheralID = static_cast<int16_t>(peripheral.GetPeripheralID());
    request.dateTime = since;
    request.tableMask = 0xFFFFFFFFu;
    if (TraceMissingData()) {
        LNQTraceMessage("%s - GetMissingDataInd is issued by Peripheral:%d since %s\n", issuer,
                        peripheral.GetPeripheralID(), FormatDOSDateTime(since).c_str());
    }
    // Takes the same path as a request from outside, so the logger's updates are suspended until
    // the run that serves it ends.
    ProcessGetMissingDataInd(peripheral, request);
}

void RequestRestore(Peripheral& peripheral) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    PeripheralMissingRequest request;
    request.count = 1;
    // With neither the router's nor the logger's flag the request counts as a restore and uses
    // that slot.
    request.flags = PeripheralMissingRequest::kPeripheral;
    request.physicalControllerID =
        static_cast<uint16_t>(GetQtfLinkEnvironment().Settings().PhysicalControllerID);
    request.peripheralID = static_cast<int16_t>(peripheral.GetPeripheralID());
    request.dateTime = static_cast<uint32_t>(interval.m_IntervalDateTime);
    request.tableMask = 0xFFFFFFFFu;
    ProcessGetMissingDataInd(peripheral, request);
}

void PDServiceActivated(Peripheral& peripheral) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    interval.m_ServiceActive.store(true);
    // A new restore is requested only if temporary files wait and no restore is already queued or
    // running. It then goes ahead of the queued requests, which wait for its end; otherwise the
    // queue is served directly.
    if (interval.m_TempDataRecovered != 0 && interval.Request(PeripheralInterval::kQueuedRestore).Empty() &&
        !(interval.m_MissingThreadRunning != 0 &&
          interval.Request(PeripheralInterval::kCurrent).IsRestore())) {
        RequestRestore(peripheral);
        return;
    }
    UnqueueGetMissingDataInd(peripheral);
}

bool RecordsSuspended(Peripheral& peripheral) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    if (!interval.Request(PeripheralInterval::kQueuedRestore).Empty()) return true;
    const PeripheralMissingRequest current = interval.Request(PeripheralInterval::kCurrent);
    // The slot alone is not enough: once the end message has cleared the flag, the restore no
    // longer holds records back, even though the slot is still filled.
    return ThreadRunning(interval) && !current.Empty() && current.IsRestore();
}

// Looks at the slots without the running flag, so a router request counts until
// MissingHHThreadTerminated has emptied the current slot.
bool RouterRequestPending(Peripheral& peripheral) {
    PeripheralInterval& interval = PeripheralInterval::Of(peripheral);
    if (!interval.Request(PeripheralInterval::kQueuedRouter).Empty()) return true;
    const PeripheralMissingRequest current = interval.Request(PeripheralInterval::kCurrent);
    return !current.Empty() && current.IsRouter();
}

// Uses Find, and a peripheral without interval state is simply not active. A restore counts while
// queued but not while being served; for router and logger requests it is the other way round.
bool IsMissingDataActive(Peripheral& peripheral) {
    PeripheralInterval* interval = PeripheralInterval::Find(peripheral);
    if (interval == nullptr) return false;
    if (!interval->Request(PeripheralInterval::kQueuedRestore).Empty()) return true;
    const PeripheralMissingRequest current = interval->Request(PeripheralInterval::kCurrent);
    return ThreadRunning(*interval) && !current.Empty() && !current.IsRestore();
}

}  // namespace missing_data
