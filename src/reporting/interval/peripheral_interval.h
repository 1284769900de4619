// PeripheralInterval: the interval state of one peripheral, a part of its Peripheral (so both sides of a
// pair hold it and a side that receives the state carries it on): the current interval and half hour with
// their date-times and the interval length in force, the logger's readiness, the last interval whose
// completion went out, the active seconds of earlier stretches of the interval, and the missing-data
// requests (the one the thread serves and one queued per source: restore, router, logger). The
// missing-data thread itself is not part of the model: the part owns it and stops and joins it before it
// goes (with its peripheral). Main thread only, except the atomics the thread reads.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/object/std_object.h"

class Peripheral;
class MissingDataThread;

// The 16-byte missing-data request as it is stored: u16 non-zero (0: an empty slot), u8 flags (1 one
// peripheral, 2 router, 4 logger, 8 daily data; neither 2 nor 4: restore), u8 0, u16 physical controller
// id, i16 peripheral id, u32 start date-time (the first interval sent is the one after it), u32 table mask.
struct PeripheralMissingRequest {
    static constexpr size_t kSize = 16;
    static constexpr uint8_t kPeripheral = 1;
    static constexpr uint8_t kRouter = 2;
    static constexpr uint8_t kLogger = 4;
    static constexpr uint8_t kDaily = 8;

    uint16_t count = 0;
    uint8_t flags = 0;
    uint16_t physicalControllerID = 0;
    int16_t peripheralID = -1;
    uint32_t dateTime = 0;
    uint32_t tableMask = 0;

    // A request shorter than 16 bytes reads as empty.
    static PeripheralMissingRequest Parse(const uint8_t* bytes, size_t length);
    std::array<uint8_t, kSize> Bytes() const;
    bool Empty() const { return count == 0; }
    bool IsRestore() const { return (flags & (kRouter | kLogger)) == 0; }
    bool IsRouter() const { return (flags & kRouter) != 0; }
    bool IsLogger() const { return (flags & kLogger) != 0; }
    // "Router and Logger", "Router", "Logger" or "Restore".
    const char* Source() const;
    bool operator==(const PeripheralMissingRequest&) const = default;
};

class PeripheralInterval : public StdObject {
    DECLARE_STD_CLASS(PeripheralInterval)
  public:
    static constexpr int32_t kNone = -1;

    PeripheralInterval();
    ~PeripheralInterval() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The part of the peripheral, made at its first use.
    static PeripheralInterval& Of(Peripheral& peripheral);
    // The part when it exists.
    static PeripheralInterval* Find(const Peripheral& peripheral);

    int32_t m_CurHHBucket = kNone;
    int32_t m_CurIntervalBucket = kNone;
    int32_t m_CurHistIntervalTime = 30;
    int32_t m_IntervalDateTime = kNone;
    int32_t m_HHDateTime = kNone;
    uint64_t m_BaseIntervalCurrentTime = 0;
    int32_t m_LoggerReadyToReceive = 0;
    int32_t m_LastRouterHHRecordSent = kNone;
    int32_t m_LastRouterIntervalRecordSent = kNone;
    int32_t m_PeriphHalfHour = 0;
    int32_t m_ActivePeripheralTimeHalf = 0;
    int32_t m_ActiveRoutingClientTimeHalf = 0;
    // The request the thread serves and the queued ones, each in its 16-byte form (all zero: empty).
    enum RequestSlot : int32_t { kCurrent = 0, kQueuedRestore = 1, kQueuedRouter = 2, kQueuedLogger = 3 };
    PeripheralMissingRequest Request(RequestSlot slot) const;
    void SetRequest(RequestSlot slot, const PeripheralMissingRequest& request);
    void ClearRequest(RequestSlot slot) { SetRequest(slot, PeripheralMissingRequest{}); }
    // A missing-data thread runs for this peripheral (the part's thread handle).
    int32_t m_MissingThreadRunning = 0;
    // The number of the last run started (its end message names it).
    int32_t m_RunNumber = 0;
    // The temporary files were recovered (and with the routes).
    int32_t m_TempDataRecovered = 0;
    int32_t m_TempDataWithRoutes = 0;

    // ---- what the missing-data thread reads (any thread) ----
    // Whether the peripheral-data service is active; the main thread keeps it current.
    std::atomic<bool> m_ServiceActive{false};
    // The interval length in force (15 or 30).
    std::atomic<int32_t> m_ThreadIntervalMinutes{30};

    // The thread of this peripheral (none while idle); stopped and joined when the part goes.
    MissingDataThread* Thread() const { return m_Thread.get(); }
    void SetThread(std::unique_ptr<MissingDataThread> thread);
    // Stops the thread (it ends at its next record) and joins it.
    void StopThread();

  private:
    uint8_t m_Requests[4][PeripheralMissingRequest::kSize] = {};
    std::unique_ptr<MissingDataThread> m_Thread;
};
