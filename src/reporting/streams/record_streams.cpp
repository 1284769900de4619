/*
 * Collects a peripheral's records into one open message per stream and hands that message to the
 * output when the stream is flushed, or queues single records for history files while the data
 * service is inactive. The append templates in the header drive it: they pick the stream's
 * message, open it if idle, write the record in place, and flush at the limit. Opening starts the
 * stream's timer and flushing cancels it, so both must go through the stream holder, not the
 * message alone. The settings are read from the control block on each use, with fallbacks when
 * there is none.
 */
#include "reporting/streams/record_streams.h"

#include <cstring>
#include <memory>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"

namespace record_streams {

namespace {

// Rows are found by position, so their order must follow the Stream enum; a row out of place would
// send records under another stream's type and timer.
constexpr StreamInfo kStreams[kStreamCount] = {
    {17, PeripheralTimer::kFlushTerminationCallDetail, hist::kTCD, "FlushTerminationCallDetail"},
    {30, PeripheralTimer::kFlushAgentLogout, hist::kAGENTLOGOUT, "FlushAgentLogoutRecords"},
    {31, PeripheralTimer::kFlushAgentSGLogout, hist::kAGENTSGLOGOUT, "FlushAgentSkillGroupLogoutRecords"},
    {29, PeripheralTimer::kFlushAgentStateTrace, hist::kAGENTSTATE, "FlushAgentStateTraceRecords"},
    {48, PeripheralTimer::kFlushAgentEventDetail, hist::kAED, "FlushAgentEventDetailRecords"},
};

QVOCtrlBlock* Block() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
}

// The controller's current time as a packed DOS date-time, the clock the interval tables and the
// missing-data requests go by (not the local clock); false when it does not convert.
bool CurrentDosDateTime(uint32_t* out) {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr && DosDateTimeOfTime(info->GetCurrentTime(), out);
}

// The half hour the peripheral's agent records of now belong to (packed DOS date-time): the central
// controller's current half hour; before the first time change the half hour of the current time. False
// when the current time does not convert.
bool HalfHourDateTime(uint32_t* out) {
    const QVOCtrlBlock* block = Block();
    // A value of -1 marks a half hour not yet set.
    if (block != nullptr && block->GetHHDateTime() != -1) {
        *out = static_cast<uint32_t>(block->GetHHDateTime());
        return true;
    }
    uint32_t now = 0;
    if (!CurrentDosDateTime(&now)) return false;
    platform::CalendarTime calendar = platform::UnpackDosDateTime(now);
    // Rounds down to the half hour: 10:47:12 becomes 10:30:00 and 10:29:59 becomes 10:00:00.
    calendar.minute = calendar.minute < 30 ? 0 : 30;
    calendar.second = 0;
    calendar.millisecond = 0;
    *out = platform::PackDosDateTime(calendar);
    return true;
}

}  // namespace

const StreamInfo& InfoOf(Stream stream) {
    return kStreams[static_cast<size_t>(stream)];
}

int32_t LimitOf(Stream stream) {
    const QVOCtrlBlock* block = Block();
    int32_t limit = 0;
    switch (stream) {
        case kTCD:
            limit = block != nullptr ? block->GetMaxNumTCDBuffered() : 5;
            break;
        case kAgentLogout:
            limit = block != nullptr ? block->GetMaxNumAgentLogoutBuffered() : 128;
            break;
        case kAgentSGLogout:
            limit = block != nullptr ? block->GetMaxNumAgentSkillGroupLogoutBuffered() : 128;
            break;
        case kAgentStateTrace:
            limit = block != nullptr ? block->GetMaxNumAgentStateTracesBuffered() : 100;
            break;
        case kAgentEventDetail:
            limit = block != nullptr ? block->GetMaxNumAgentEventDetailsBuffered() : 100;
            break;
    }
    // A zero or negative setting becomes 1, so each record is sent as soon as it is committed.
    return limit > 0 ? limit : 1;
}

// May return zero or a negative setting unchanged; Open clamps it before starting the timer.
int32_t TimeoutOf(Stream stream) {
    const QVOCtrlBlock* block = Block();
    if (block == nullptr) return 1;
    switch (stream) {
        case kTCD:
            return block->GetTCDFlushTimeout();
        case kAgentLogout:
            return block->GetAgentLogoutFlushTimeout();
        case kAgentSGLogout:
            return block->GetAgentSGLogoutFlushTimeout();
        case kAgentStateTrace:
            return block->GetAgentStateTraceFlushTimeout();
        case kAgentEventDetail:
            return block->GetAgentEventDetailFlushTimeout();
    }
    return 1;
}

}  // namespace record_streams

using namespace record_streams;

// ---- one open message ----

void RecordStreamMessage::Open(int32_t peripheralID, uint8_t pdType) {
    m_PeripheralID = peripheralID;
    m_PDType = pdType;
    m_Count = 0;
    m_Open = true;
    if (m_Body == nullptr) m_Body = std::make_unique_for_overwrite<uint8_t[]>(kMessageRoom);
    StartBody();
}

// Clears the header alone, as the writers fill the record bytes. m_Count stays as it is, so the
// limit spans continued messages. With 56-byte records, 71 fill 3984 of the 4004 bytes and the
// 72nd starts a new body; at a limit of 100 the second message carries 29.
void RecordStreamMessage::StartBody() {
    std::memset(m_Body.get(), 0, kHeaderSize);
    platform::StoreU16(m_Body.get(), static_cast<uint16_t>(m_PeripheralID));
    m_Used = kHeaderSize;
    m_Records = 0;
}

void RecordStreamMessage::Continue() {
    SendBody();
    StartBody();
}

// The count is stored only here, since it changes with each commit. The returned span points into
// the stream's own buffer, which the next body overwrites.
std::span<const uint8_t> RecordStreamMessage::Body() {
    if (m_Body == nullptr) return {};
    platform::StoreU32(m_Body.get() + kCountOffset, m_Records);
    return {m_Body.get(), m_Used};
}

void RecordStreamMessage::SendBody() {
    // A body can be empty although m_Count is above zero: Reserve sends the full message and
    // starts a new one, then the record is rolled back.
    if (m_Records == 0) return;
    GetPeripheralOutput().SendToKQAgent(m_PDType, 0, Body());
}

void RecordStreamMessage::Send() {
    SendBody();
    Close();
}

// The buffer is kept, so reopening the stream allocates nothing.
void RecordStreamMessage::Close() {
    m_Used = 0;
    m_Records = 0;
    m_Count = 0;
    m_Open = false;
}

// ---- the streams of every peripheral ----

RecordStreams& RecordStreams::Process() {
    static RecordStreams streams;
    return streams;
}

bool RecordStreams::IsSending(Peripheral& peripheral) {
    return GetPeripheralDataService().IsPDServiceActive(peripheral);
}

// The first use of an id creates all its streams. The cached pointer survives later insertions
// because unordered_map never moves its elements; code that erases entries must reset it, as Clear
// does.
RecordStreamMessage& RecordStreams::MessageOf(Peripheral& peripheral, Stream stream) {
    const int32_t id = peripheral.GetPeripheralID();
    if (m_LastStreams == nullptr || id != m_LastPeripheralID) {
        m_LastStreams = &m_Streams[id];
        m_LastPeripheralID = id;
    }
    return (*m_LastStreams)[static_cast<size_t>(stream)];
}

const RecordStreamMessage* RecordStreams::Find(int32_t peripheralID, Stream stream) const {
    const auto found = m_Streams.find(peripheralID);
    return found != m_Streams.end() ? &found->second[static_cast<size_t>(stream)] : nullptr;
}

void RecordStreams::Open(Peripheral& peripheral, Stream stream, RecordStreamMessage& message) {
    const StreamInfo& info = InfoOf(stream);
    message.Open(peripheral.GetPeripheralID(), info.pdType);
    if (PeripheralTimer* timer = peripheral.GetTimer(info.timerKind)) {
        // The time-out runs from the opening of the stream and later records do not extend it. A
        // negative value is clamped because the unsigned cast would turn -1 into 4294967295
        // seconds.
        const int32_t seconds = TimeoutOf(stream);
        timer->StartSeconds(static_cast<uint32_t>(seconds > 0 ? seconds : 0));
    }
}

void RecordStreams::Flush(Peripheral& peripheral, Stream stream) {
    // Looks up without inserting, so flushing a peripheral that never sent a record creates
    // nothing.
    const auto found = m_Streams.find(peripheral.GetPeripheralID());
    if (found == m_Streams.end()) return;
    Send(peripheral, stream, found->second[static_cast<size_t>(stream)]);
}

void RecordStreams::Send(Peripheral& peripheral, Stream stream, RecordStreamMessage& message) {
    if (!message.IsOpen() || message.Count() <= 0) return;
    const StreamInfo& info = InfoOf(stream);
    // Traced before the send, which resets the count. The figure covers all records since the
    // stream opened, including those already sent in continued messages.
    if ((LNQGetTraceMask() & 0x2) != 0)
        LNQTraceMessage("Peripheral::%s - Peripheral %d, %d records", info.flushName,
                        peripheral.GetPeripheralID(), message.Count());
    message.Send();
    if (PeripheralTimer* timer = peripheral.GetTimer(info.timerKind)) timer->Cancel();
}

void RecordStreams::FlushAll(Peripheral& peripheral) {
    for (Stream stream : {kTCD, kAgentLogout, kAgentSGLogout, kAgentStateTrace, kAgentEventDetail})
        Flush(peripheral, stream);
}

void RecordStreams::Store(Peripheral& peripheral, Stream stream, const uint8_t* record, size_t length) {
    uint32_t captureTime = 0;
    if (stream == kTCD) {
        const QVOCtrlBlock* block = Block();
        // Without a control block the TCD is still stored; only an explicit 0 turns it off.
        if (block != nullptr && block->GetEnableTCDHistFile() == 0) return;
        if (!CurrentDosDateTime(&captureTime)) return;
    } else if (!HalfHourDateTime(&captureTime)) {
        return;
    }
    DiskIO& writer = DiskIO::Process();
    // Both early returns come before the lock, so neither leaves it held.
    writer.Lock();
    writer.WriteData(InfoOf(stream).histTable, peripheral.GetPeripheralID(), record, length, captureTime);
    writer.Unlock();
}
