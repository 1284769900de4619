/*
 * Keeps the interval state of one peripheral as a persistent part and packs its missing-data
 * requests into fixed 16-byte records. Of creates the part on demand while Find only looks, so a
 * reader can ask without bringing state into being. Requests go in and out of the slots through
 * Bytes and Parse, which must agree on every offset. The thread handle is replaced or dropped only
 * by way of StopThread, which the destructor also uses.
 */
#include "reporting/interval/peripheral_interval.h"

#include <cstring>

#include "controller/control_block_part.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"
#include "reporting/interval/missing_data_thread.h"

IMPLEMENT_STD_CLASS(PeripheralInterval, StdObject)

static const bool PeripheralInterval_part_installed =
    (InstallPart<PeripheralInterval>([]() { return new PeripheralInterval(); }), true);

PeripheralMissingRequest PeripheralMissingRequest::Parse(const uint8_t* bytes, size_t length) {
    PeripheralMissingRequest request;
    // A null or short buffer gives the default request, whose count of 0 makes Empty() true, so
    // callers need no separate error path.
    if (bytes == nullptr || length < kSize) return request;
    request.count = platform::LoadU16(bytes);
    request.flags = bytes[2];
    request.physicalControllerID = platform::LoadU16(bytes + 4);
    // The id is stored unsigned and read back signed: 0xFFFF becomes -1, the default for no
    // peripheral.
    request.peripheralID = static_cast<int16_t>(platform::LoadU16(bytes + 6));
    request.dateTime = platform::LoadU32(bytes + 8);
    request.tableMask = platform::LoadU32(bytes + 12);
    return request;
}

std::array<uint8_t, PeripheralMissingRequest::kSize> PeripheralMissingRequest::Bytes() const {
    std::array<uint8_t, kSize> bytes{};
    platform::StoreU16(bytes.data(), count);
    // Byte 3 is not written here; it stays 0 from the value-initialised array, so equal requests
    // give equal bytes.
    bytes[2] = flags;
    platform::StoreU16(bytes.data() + 4, physicalControllerID);
    platform::StoreU16(bytes.data() + 6, static_cast<uint16_t>(peripheralID));
    platform::StoreU32(bytes.data() + 8, dateTime);
    platform::StoreU32(bytes.data() + 12, tableMask);
    return bytes;
}

const char* PeripheralMissingRequest::Source() const {
    // Both bits are tested first, because either single test below would also match a request with
    // flags 2 and 4 set.
    if (IsRouter() && IsLogger()) return "Router and Logger";
    if (IsRouter()) return "Router";
    if (IsLogger()) return "Logger";
    return "Restore";
}

PeripheralInterval::PeripheralInterval() = default;

PeripheralInterval::~PeripheralInterval() {
    StopThread();
}

void PeripheralInterval::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_CurHHBucket, FT_LONG);
    STD_FIELD(m_CurIntervalBucket, FT_LONG);
    STD_FIELD(m_CurHistIntervalTime, FT_LONG);
    STD_FIELD(m_IntervalDateTime, FT_LONG);
    STD_FIELD(m_HHDateTime, FT_LONG);
    STD_FIELD(m_BaseIntervalCurrentTime, FT_TIME);
    STD_FIELD(m_LoggerReadyToReceive, FT_LONG);
    STD_FIELD(m_LastRouterHHRecordSent, FT_LONG);
    STD_FIELD(m_LastRouterIntervalRecordSent, FT_LONG);
    STD_FIELD(m_PeriphHalfHour, FT_LONG);
    STD_FIELD(m_ActivePeripheralTimeHalf, FT_LONG);
    STD_FIELD(m_ActiveRoutingClientTimeHalf, FT_LONG);
    // All four slots travel as one opaque block of 4 x 16 = 64 bytes, so a change to the request
    // layout changes the stored form too. The atomics and the thread handle are not listed as
    // fields.
    AddField(m_Requests, FT_OPAQUE, static_cast<int32_t>(sizeof m_Requests), "m_Requests");
    STD_FIELD(m_MissingThreadRunning, FT_LONG);
    STD_FIELD(m_RunNumber, FT_LONG);
    STD_FIELD(m_TempDataRecovered, FT_LONG);
    STD_FIELD(m_TempDataWithRoutes, FT_LONG);
}

PeripheralInterval& PeripheralInterval::Of(Peripheral& peripheral) {
    Part<PeripheralInterval>& part = peripheral.GetIntervalPart();
    if (part.Get() == nullptr) {
        part.Create();
        // A peripheral's interval state begins with the process (or its configuration): the temporary files
        // of an earlier run hold the interval in progress, to be restored.
        part.Get()->m_TempDataRecovered = 1;
        part.Get()->m_TempDataWithRoutes = 1;
    }
    return *part.Get();
}

PeripheralInterval* PeripheralInterval::Find(const Peripheral& peripheral) {
    return peripheral.GetIntervalPart().Get();
}

PeripheralMissingRequest PeripheralInterval::Request(RequestSlot slot) const {
    return PeripheralMissingRequest::Parse(m_Requests[slot], PeripheralMissingRequest::kSize);
}

void PeripheralInterval::SetRequest(RequestSlot slot, const PeripheralMissingRequest& request) {
    const auto bytes = request.Bytes();
    std::memcpy(m_Requests[slot], bytes.data(), bytes.size());
}

void PeripheralInterval::SetThread(std::unique_ptr<MissingDataThread> thread) {
    // The old thread is ended before the handle is overwritten, so two threads are not held for
    // one peripheral.
    StopThread();
    m_Thread = std::move(thread);
}

void PeripheralInterval::StopThread() {
    if (m_Thread != nullptr) m_Thread->Stop();
    m_Thread.reset();
}
