// Test fixtures of the statistics ring (tests only): a manager that holds a service ring and its interval
// data as a service's statistics manager does, and a calendar double with a settable router midnight
// that applies the daily-range rules.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "foundation/object/std_object.h"
#include "statistics/perf/daily_data_calendar.h"
#include "statistics/perf/service_values.h"
#include "statistics/perf/statistics_temp_file.h"

// A service manager reduced to its ring and interval side: key, client type, MRD, pool setting and trace
// id are plain members. The default constructor (the class factory's) builds nothing; the other builds
// the ring and the interval data.
class PerfRingHolder : public StdObject, public PerfRingOwner<Service>, public PerfIntervalOwner {
    DECLARE_STD_CLASS(PerfRingHolder)
  public:
    PerfRingHolder() = default;
    PerfRingHolder(int32_t numBuckets, int32_t currentHHBucket, int32_t peripheralNumber, int32_t clientType,
                   int32_t mrDomainID, int32_t keepUnused);
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t PerfBucketKey() override { return m_PeripheralNumber; }
    void InitializePerfBucket(Service& bucket) override { bucket.Initialize(m_ClientType, m_MRDomainID); }
    int32_t KeepsUnusedPerfObjects() override { return m_KeepUnused; }
    int32_t PerfTraceID() override { return m_SkillTargetID; }
    int32_t PerfMRDomainID() override { return m_MRDomainID; }

    int32_t m_PeripheralNumber = -1;
    int32_t m_ClientType = 13;
    int32_t m_MRDomainID = 1;
    int32_t m_KeepUnused = 0;
    int32_t m_SkillTargetID = 5000;
    ServicePerfRing ring{*this, ServiceRingTraits(), kServicePerfBuckets, -1};
    ServiceIntervalData interval{*this, ServiceIntervalTexts()};
};

// Reaches into a ring as a damaged state would leave it.
struct PerfRingTestAccess {
    template <class Ring>
    static StdObjectArray& Slots(Ring& ring) {
        return ring.m_PerfBuckets;
    }
    template <class Ring>
    static StdObjectArray& Pool(Ring& ring) {
        return ring.m_UnusedPerfObjects;
    }
    template <class Ring>
    static int32_t& Current(Ring& ring) {
        return ring.m_CurrentPerfBucket;
    }
    template <class Ring>
    static int32_t& Size(Ring& ring) {
        return ring.m_NumPerfBuckets;
    }
    template <class Ring>
    static auto& PreviousHH(Ring& ring) {
        return ring.m_PreviousHHObject;
    }
};

namespace perf_test {

// Packed DOS date-time of a day of December 2026 at hh:mm.
uint32_t At(int32_t day, int32_t hour, int32_t minute);

// The calendar's rules over a settable router midnight (a packed date-time, none by default).
class TestCalendar : public DailyDataCalendar {
  public:
    uint32_t midnight = kNone;
    uint32_t RouterMidnightDateTime() override { return midnight; }
    bool IsRouterMidnightInterval(uint32_t dosDateTime) override;
    int32_t MergeDailyDataRange(uint32_t* start, uint32_t* end, uint32_t a, uint32_t b) override;
    int32_t ExtendDailyDataStart(uint32_t* start, uint32_t* end, uint32_t a, uint32_t b) override;
    int32_t CompareDateTime(uint32_t a, uint32_t b) override;
    std::string FormatDateTime(uint32_t dosDateTime) override;

  private:
    bool Refused(uint32_t a, uint32_t b) const;
};

// A fresh model (GlobalObject and control block) with the test calendar installed.
class PerfTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetDailyDataCalendar(&calendar);
    }
    void TearDown() override {
        SetDailyDataCalendar(nullptr);
        ModelTest::TearDown();
    }
    TestCalendar calendar;
};

// A temporary file that keeps what is queued on it: each record with its date-time and the write mode it was
// queued in.
struct RecordingTempFile : StatisticsTempFile {
    struct Queued {
        std::vector<uint8_t> record;
        int32_t dateTime;
        int32_t mode;
    };
    std::vector<Queued> queued;
    int32_t mode = 1;
    void WriteRecord(const uint8_t* record, size_t length, int32_t dateTime) override {
        queued.push_back({std::vector<uint8_t>(record, record + length), dateTime, mode});
    }
    int32_t GetWriteMode() override { return mode; }
    void SetWriteMode(int32_t value) override { mode = value; }
};

// The live objects of a class, in construction order.
std::vector<StdObjectBase*> LiveObjects(const char* className);

// Checks the ring invariants: every slot holds a bucket, each bucket's reference count is the number of
// slots that hold it, a modified bucket is held by the current slot only, every bucket (slots, pool,
// half-hour objects) carries the key. Returns the text of the first violation, empty when none.
std::string RingViolation(ServicePerfRing& ring, int32_t key);

}  // namespace perf_test
