// PerfIntervalData: the interval side of a statistics manager: its current interval data (the values of
// the open interval), the daily data accumulated since the router midnight with the first and last
// interval in it, the data restored from the temporary file and the data of one interval kept while
// interval transmission is suspended, with their interval date-times (packed DOS date-times, -1 none).
// It closes an interval into the daily data, keeps and hands back past records oldest first, and takes
// restored temporary and daily records. Like the ring it is a plain member of its manager, which describes
// it (DescribeFields) and supplies the trace id and the MRD through PerfIntervalOwner; it owns its four
// data objects. The router midnight and the daily-range rules come from the DailyDataCalendar seam.
//
// The data class provides: construction by default and with an MRD id, Register, Add(other, snapshot),
// RestoreFromIntervalRecord(record, length) and GetCallsAnsweredHalf() (the count the traces show).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/std_object.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "platform/byte_order.h"
#include "statistics/perf/daily_data_calendar.h"

// The described names and the trace texts of one kind of manager.
struct PerfIntervalTexts {
    const char* currentName;  // "m_ServiceWZUData"
    const char* dailyName;    // "m_DailyServiceWZUData"
    const char* restoreName;  // "m_RestoreServiceWZUData"
    const char* saveName;     // "m_SaveHHServiceWZUData"
    // (id, interval, count) when restored data joins the closing interval.
    const char* restoreAdded;
    // (id, daily start, daily current, interval, count) after an interval joined the daily data.
    const char* dailyAdded;
    // (id, restore date-time) when a temporary record was restored.
    const char* tempRestored;
    // (id, restored start, restored end, daily start, daily current, router midnight) of a daily record
    // that replaced, extended or was refused by the daily data.
    const char* dailyRecordRestored;
    const char* dailyRecordAdded;
    const char* dailyRecordNotRestored;
};

// What the interval side asks of its manager.
class PerfIntervalOwner {
  public:
    // The id the traces show (a service's skill target id).
    virtual int32_t PerfTraceID() = 0;
    // The MRD new data objects are made for.
    virtual int32_t PerfMRDomainID() = 0;

  protected:
    ~PerfIntervalOwner() = default;
};

template <class Data>
class PerfIntervalData {
  public:
    static constexpr int32_t kNone = -1;
    // Header fields of an interval record read by RestoreDailyData: 32-bit words whose low 16 bits are the
    // whole hours and the remaining minutes of a daily record's range. A data class whose record keeps them
    // elsewhere names its own offsets (kDailyHoursOffset, kDailyMinutesOffset).
    static constexpr size_t kHoursOffset = [] {
        if constexpr (requires { Data::kDailyHoursOffset; })
            return static_cast<size_t>(Data::kDailyHoursOffset);
        else
            return static_cast<size_t>(16);
    }();
    static constexpr size_t kMinutesOffset = [] {
        if constexpr (requires { Data::kDailyMinutesOffset; })
            return static_cast<size_t>(Data::kDailyMinutesOffset);
        else
            return static_cast<size_t>(20);
    }();

    // Which of the restored and saved data is the older past record (the calendar's comparison of the
    // saved and the restored time).
    enum PastRecord : int32_t { kNoPastRecord = 0, kRestored = 1, kSaved = 2, kBoth = 3 };

    PerfIntervalData(PerfIntervalOwner& owner, const PerfIntervalTexts& texts)
        : m_Owner(owner), m_Texts(texts) {}
    ~PerfIntervalData() {
        Drop(m_Data);
        Drop(m_DailyData);
        Drop(m_RestoreData);
        Drop(m_SaveHHData);
    }
    PerfIntervalData(const PerfIntervalData&) = delete;
    PerfIntervalData& operator=(const PerfIntervalData&) = delete;

    void DescribeFields(StdObjectBase& manager) {
        ClassInfo* dataClass = &Data::StaticClassInfo();
        manager.AddField(&m_Data, FT_OBJECT_REF, sizeof(m_Data), m_Texts.currentName, dataClass);
        manager.AddField(&m_DailyData, FT_OBJECT_REF, sizeof(m_DailyData), m_Texts.dailyName, dataClass);
        manager.AddField(&m_DailyStartTime, FT_LONG, 4, "m_DailyStartTime");
        manager.AddField(&m_DailyCurrentTime, FT_LONG, 4, "m_DailyCurrentTime");
        manager.AddField(&m_DailyReportInterval, FT_LONG, 4, "m_DailyReportInterval");
        manager.AddField(&m_RestoreData, FT_OBJECT_REF, sizeof(m_RestoreData), m_Texts.restoreName,
                         dataClass);
        manager.AddField(&m_SaveHHData, FT_OBJECT_REF, sizeof(m_SaveHHData), m_Texts.saveName, dataClass);
        manager.AddField(&m_RestoreDateTime, FT_LONG, 4, "m_RestoreDateTime");
        manager.AddField(&m_SaveHHDateTime, FT_LONG, 4, "m_SaveHHDateTime");
    }

    // New current and daily data for the manager's MRD; no daily range.
    void Initialize() {
        Drop(m_Data);
        Drop(m_DailyData);
        m_Data = NewData();
        m_DailyData = NewData();
        m_DailyStartTime = kNone;
        m_DailyCurrentTime = kNone;
        m_DailyReportInterval = kNone;
    }

    // After the closing interval's values were left in the current data: restored data of exactly this
    // interval joins it; the router midnight interval starts new daily data; the interval joins the daily
    // data with its snapshot values.
    void CloseInterval(uint32_t intervalDateTime, int32_t intervalMinutes) {
        Data& current = Current();
        const auto interval = static_cast<int32_t>(intervalDateTime);
        if (m_RestoreData != nullptr && m_RestoreDateTime == interval) {
            current.Add(*m_RestoreData, 0);
            Drop(m_RestoreData);
            m_RestoreDateTime = kNone;
            if (TraceMissingData()) {
                LNQTraceMessage(m_Texts.restoreAdded, m_Owner.PerfTraceID(), Text(intervalDateTime).c_str(),
                                current.GetCallsAnsweredHalf());
            }
        }
        if (Calendar().IsRouterMidnightInterval(intervalDateTime)) {
            Drop(m_DailyData);
            m_DailyData = NewData();
            m_DailyStartTime = interval;
        }
        m_DailyCurrentTime = interval;
        m_DailyReportInterval = intervalMinutes;
        if (m_DailyStartTime == kNone) m_DailyStartTime = interval;
        Data& daily = Daily();
        daily.Add(current, 1);
        if (TraceDailyData()) {
            LNQTraceMessage(m_Texts.dailyAdded, m_Owner.PerfTraceID(), Text(m_DailyStartTime).c_str(),
                            Text(m_DailyCurrentTime).c_str(), Text(intervalDateTime).c_str(),
                            daily.GetCallsAnsweredHalf());
        }
    }

    // Keeps a copy of the current data for the interval while transmission is suspended (one at most).
    void SaveHHData(uint32_t dateTime) {
        Drop(m_SaveHHData);
        m_SaveHHData = NewData();
        m_SaveHHData->Add(Current(), 1);
        m_SaveHHDateTime = static_cast<int32_t>(dateTime);
    }

    // The time of the older past record, -1 none.
    uint32_t GetPastRecordTime() {
        switch (ComparePast()) {
            case kRestored:
                return static_cast<uint32_t>(m_RestoreDateTime);
            case kSaved:
            case kBoth:
                return static_cast<uint32_t>(m_SaveHHDateTime);
            default:
                return DailyDataCalendar::kNone;
        }
    }

    // The data of the older past record, none when there is none. Restored data of the router's day also
    // joins the daily data; restored and saved data of one interval are merged into the saved data.
    Data* GetPastRecordData() {
        const PastRecord which = ComparePast();
        if (which == kNoPastRecord) return nullptr;
        if (which == kSaved) return m_SaveHHData;
        const auto restored = static_cast<uint32_t>(m_RestoreDateTime);
        const bool ofToday = restored >= Calendar().RouterMidnightDateTime();
        if (which == kRestored) {
            if (!ofToday) return m_RestoreData;
            Daily().Add(*m_RestoreData, m_DailyStartTime == kNone ? 1 : 0);
            if (m_DailyStartTime == kNone || static_cast<uint32_t>(m_DailyStartTime) > restored)
                m_DailyStartTime = m_RestoreDateTime;
            if (m_DailyCurrentTime == kNone || static_cast<uint32_t>(m_DailyCurrentTime) < restored)
                m_DailyCurrentTime = m_RestoreDateTime;
            return m_RestoreData;
        }
        m_SaveHHData->Add(*m_RestoreData, 0);
        if (ofToday) Daily().Add(*m_RestoreData, m_DailyStartTime == kNone ? 1 : 0);
        Drop(m_RestoreData);
        m_RestoreDateTime = kNone;
        return m_SaveHHData;
    }

    // After the record of GetPastRecordData was built: the restored or the saved data it came from goes.
    void DiscardPastRecord() {
        const PastRecord which = ComparePast();
        if (which == kRestored) {
            Drop(m_RestoreData);
            m_RestoreDateTime = kNone;
        } else if (which == kSaved) {
            Drop(m_SaveHHData);
            m_SaveHHDateTime = kNone;
        }
    }

    // A record of the temporary data file for the interval dateTime (-1: nothing happens) joins the
    // restored data. Returns 1 when the record was taken.
    int32_t RestoreTmpData(uint32_t dateTime, const uint8_t* record, size_t length) {
        return RestoreTmpDataWith(dateTime, record, length, [](Data& data, const uint8_t* r, size_t n) {
            return data.RestoreFromIntervalRecord(r, n);
        });
    }
    // The same with the manager's own reading of a record into a data object (read(data, record, length)
    // → 1 when applied).
    template <class Read>
    int32_t RestoreTmpDataWith(uint32_t dateTime, const uint8_t* record, size_t length, Read read) {
        if (dateTime == DailyDataCalendar::kNone) return 0;
        Data probe;
        if (read(probe, record, length) == 0) return 0;
        if (m_RestoreData == nullptr) {
            m_RestoreData = new Data();
            m_RestoreData->Register();
        }
        read(*m_RestoreData, record, length);
        m_RestoreDateTime = static_cast<int32_t>(dateTime);
        if (TraceMissingData()) {
            LNQTraceMessage(m_Texts.tempRestored, m_Owner.PerfTraceID(), Text(dateTime).c_str());
        }
        return 1;
    }

    // What RestoreDailyData did with a daily record.
    enum DailyRestore : int32_t {
        kDailyNotRestored = 0,
        kDailyRestored = 1,
        kDailyAdded = 2,
        kDailyRefused = 3
    };

    // A daily record whose range starts at `start`: a range that covers the daily range (or is the first)
    // replaces the daily values; one that ends before it extends the daily data back; any other changes
    // nothing. A record too short to read is refused (kDailyRefused).
    DailyRestore RestoreDailyData(uint32_t start, const uint8_t* record, size_t length) {
        return RestoreDailyDataWith(start, record, length, [](Data& data, const uint8_t* r, size_t n) {
            return data.RestoreFromIntervalRecord(r, n);
        });
    }
    template <class Read>
    DailyRestore RestoreDailyDataWith(uint32_t start, const uint8_t* record, size_t length, Read read) {
        Data probe;
        if (read(probe, record, length) == 0) return kDailyRefused;
        const uint32_t minutes =
            platform::LoadU16(record + kHoursOffset) * 60u + platform::LoadU16(record + kMinutesOffset);
        const uint32_t end = minutes <= 0x7FFF ? AddMinutesToPackedTime(start, static_cast<int16_t>(minutes))
                                               : DailyDataCalendar::kNone;
        const int32_t oldStart = m_DailyStartTime;
        const int32_t oldCurrent = m_DailyCurrentTime;
        auto dailyStart = static_cast<uint32_t>(m_DailyStartTime);
        auto dailyCurrent = static_cast<uint32_t>(m_DailyCurrentTime);
        DailyRestore result = kDailyNotRestored;
        const char* text = m_Texts.dailyRecordNotRestored;
        if (Calendar().MergeDailyDataRange(&dailyStart, &dailyCurrent, start, end) != 0) {
            m_DailyStartTime = static_cast<int32_t>(dailyStart);
            m_DailyCurrentTime = static_cast<int32_t>(dailyCurrent);
            read(Daily(), record, length);
            result = kDailyRestored;
            text = m_Texts.dailyRecordRestored;
        } else if (Calendar().ExtendDailyDataStart(&dailyStart, &dailyCurrent, start, end) != 0) {
            m_DailyStartTime = static_cast<int32_t>(dailyStart);
            Data earlier(m_Owner.PerfMRDomainID());
            read(earlier, record, length);
            Daily().Add(earlier, 0);
            result = kDailyAdded;
            text = m_Texts.dailyRecordAdded;
        }
        if (TraceDailyData()) {
            LNQTraceMessage(text, m_Owner.PerfTraceID(), Text(start).c_str(), Text(end).c_str(),
                            Text(oldStart).c_str(), Text(oldCurrent).c_str(),
                            Text(Calendar().RouterMidnightDateTime()).c_str());
        }
        return result;
    }

    Data* GetData() const { return m_Data; }
    Data* GetDailyData() const { return m_DailyData; }
    Data* GetRestoreData() const { return m_RestoreData; }
    Data* GetSaveHHData() const { return m_SaveHHData; }
    int32_t GetDailyStartTime() const { return m_DailyStartTime; }
    int32_t GetDailyCurrentTime() const { return m_DailyCurrentTime; }
    int32_t GetDailyReportInterval() const { return m_DailyReportInterval; }
    int32_t GetRestoreDateTime() const { return m_RestoreDateTime; }
    int32_t GetSaveHHDateTime() const { return m_SaveHHDateTime; }
    void SetDailyStartTime(int32_t value) { m_DailyStartTime = value; }
    void SetDailyCurrentTime(int32_t value) { m_DailyCurrentTime = value; }

  private:
    static DailyDataCalendar& Calendar() { return GetDailyDataCalendar(); }
    static std::string Text(int32_t dateTime) { return Text(static_cast<uint32_t>(dateTime)); }
    static std::string Text(uint32_t dateTime) { return Calendar().FormatDateTime(dateTime); }
    static bool TraceMissingData() {
        GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        return global != nullptr && global->GetTraceMissingData() != 0;
    }
    static bool TraceDailyData() {
        GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        return global != nullptr && global->GetTraceDailyData() != 0;
    }
    static void Drop(Data*& data) {
        if (data != nullptr) DestroyObject(data);
        data = nullptr;
    }

    Data* NewData() {
        auto* data = new Data(m_Owner.PerfMRDomainID());
        data->Register();
        return data;
    }
    Data& Current() {
        if (m_Data == nullptr) m_Data = NewData();
        return *m_Data;
    }
    Data& Daily() {
        if (m_DailyData == nullptr) m_DailyData = NewData();
        return *m_DailyData;
    }

    // A missing object makes its time none; then the calendar compares the saved and the restored time.
    PastRecord ComparePast() {
        if (m_SaveHHData == nullptr) m_SaveHHDateTime = kNone;
        if (m_RestoreData == nullptr) m_RestoreDateTime = kNone;
        const int32_t r = Calendar().CompareDateTime(static_cast<uint32_t>(m_SaveHHDateTime),
                                                     static_cast<uint32_t>(m_RestoreDateTime));
        return r >= kNoPastRecord && r <= kBoth ? static_cast<PastRecord>(r) : kNoPastRecord;
    }

    Data* m_Data = nullptr;
    Data* m_DailyData = nullptr;
    int32_t m_DailyStartTime = kNone;
    int32_t m_DailyCurrentTime = kNone;
    int32_t m_DailyReportInterval = kNone;
    Data* m_RestoreData = nullptr;
    Data* m_SaveHHData = nullptr;
    int32_t m_RestoreDateTime = kNone;
    int32_t m_SaveHHDateTime = kNone;
    PerfIntervalOwner& m_Owner;
    const PerfIntervalTexts& m_Texts;
};
