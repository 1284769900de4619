// The TCD and clock events of Zelvo as the client reads them: golden JSON texts of each payload.
#include <gtest/gtest.h>

#include <string>

#include "zelvo/payload/json_payload.h"
#include "zelvo/qex/tcd_pub.h"
#include "zelvo/qex/time_report_events.h"

namespace zelvo_events_test_local {

// Uses a new writer for each call, so the text holds one payload only, and copies the text out
// before the writer is destroyed.
std::string Json(const QEX::PayloadInterface& payload) {
    QEX::RapidJsonPayloadWriter writer;
    writer.WritePayload(payload);
    return std::string(writer.GetText());
}

// 2026-01-01 00:00:00 UTC as a file time, and five seconds later.
constexpr uint64_t kNewYear = 134116992000000000ULL;
// File times count units of 100 nanoseconds from 1601, and the JSON holds milliseconds from 1970:
// (134116992050000000 - 116444736000000000) / 10000 = 1767225605000, the dateTime of the golden
// text.
constexpr uint64_t kNewYearPlus5 = 134116992050000000ULL;

// A call record with fixed values. The ones a test may want to change are fields, the rest are
// constants in the getters. Hold, talk, work and ring time are 2, 30, 4 and 6, all different, so
// that two of them swapped would show in the golden text.
struct Record : QEX::TCDData {
    uint64_t dateTime = kNewYearPlus5;
    int32_t conversation = 77;
    // Written as taskID 4294967291, which is 2^32 - 5.
    int32_t uniqueKey = -5;
    int32_t skillGroup = 5001;
    int32_t pq = -1;
    int32_t callType = -1;
    int32_t peripheral = 5000;
    int32_t mrd = 1;
    int32_t sourceAgent = 0;
    // Comes out as -1, unlike the precision queue and the call type with the same value, which
    // become 0.
    int32_t agent = -1;
    std::string ani = "5551000", dnis = "8000", digits = "", wrapup = "";
    uint64_t GetDateTime() const override { return dateTime; }
    int32_t GetRouterCallKeyCallID() const override { return conversation; }
    int32_t GetUniqueKey() const override { return uniqueKey; }
    int32_t GetSkillGroupSkillTargetID() const override { return skillGroup; }
    int32_t GetPQSkillGroup() const override { return pq; }
    int32_t GetCallTypeID() const override { return callType; }
    int32_t GetPeripheralID() const override { return peripheral; }
    int32_t GetMRDomainID() const override { return mrd; }
    int64_t GetCallID() const override { return 4242; }
    int32_t GetPeripheralCallType() const override { return 1; }
    int32_t GetCallDisposition() const override { return 13; }
    int32_t GetCallDispositionFlag() const override { return 8; }
    int64_t GetHoldTime() const override { return 2; }
    int64_t GetTalkTime() const override { return 30; }
    int64_t GetWorkTime() const override { return 4; }
    // Five seconds before dateTime, so that startTime and dateTime cannot be mistaken for each
    // other.
    uint64_t GetCallInitTime() const override { return kNewYear; }
    std::string GetANI() const override { return ani; }
    std::string GetDNIS() const override { return dnis; }
    int32_t GetSourceAgentSkillTargetID() const override { return sourceAgent; }
    int32_t GetAgentSkillTargetID() const override { return agent; }
    int64_t GetRingTime() const override { return 6; }
    int64_t GetDelayTime() const override { return 0; }
    std::string GetDigitsDialed() const override { return digits; }
    std::string GetWrapupData() const override { return wrapup; }
    // The tests read no flag back, so the value is dropped.
    void SetFlag(uint8_t) override {}
};

// Compares the whole text, which also fixes how the record's values are renamed: the unique key
// becomes taskID, the work time wrapupTime, and ANI and DNIS become source and destination.
TEST(ZelvoEvents, TCDPubGolden) {
    Record record;
    QEX::TCDPub pub;
    ASSERT_TRUE(pub.Populate(record));
    EXPECT_EQ(pub.GetFieldList().GetName(), "TCDPub");
    // A negative precision queue and call type become 0, a negative agent stays negative, the negative
    // unique key is its unsigned value, and the empty texts are written.
    EXPECT_EQ(Json(pub),
              R"({"dateTime":1767225605000,"conversationID":77,"taskID":4294967291,)"
              R"("skillGroupSkillTargetID":5001,"precisionQueueID":0,"callTypeID":0,"peripheralID":5000,)"
              R"("mrDomainID":1,"peripheralCallKey":4242,"peripheralCallType":1,"callDisposition":13,)"
              R"("callDispositionFlag":8,"holdTime":2,"talkTime":30,"wrapupTime":4,)"
              R"("startTime":1767225600000,"source":"5551000","destination":"8000",)"
              R"("sourceAgentSkillTargetID":0,"destinationAgentSkillTargetID":-1,"ringTime":6,"delayTime":0,)"
              R"("digitsDialed":"","wrapupData":""})");
}

// A file time of 0 lies in 1601 and would give -11644473600000 milliseconds; it has to be written
// as 0. A negative conversation becomes 0 as well.
TEST(ZelvoEvents, TCDPubClampsAndZeroDates) {
    Record record;
    record.dateTime = 0;
    record.conversation = -1;
    record.ani = record.dnis = "";
    QEX::TCDPub pub;
    pub.Populate(record);
    const std::string json = Json(pub);
    // Only parts of the text are searched for, since the golden test covers the rest. The comma
    // after the last 0 makes sure that the number ends there.
    EXPECT_NE(json.find(R"("dateTime":0,"conversationID":0,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("source":"","destination":"")"), std::string::npos) << json;
}

// The first event sets only its time, which shows that an unset reference time is written as 0 and
// an unset list as []. The times are given in milliseconds from 1970 and are written unchanged,
// with no conversion from file time.
TEST(ZelvoEvents, TimeReportGoldens) {
    QEX::TimeReportEvent tick;
    tick.SetKqTime(1767225600000);
    EXPECT_EQ(Json(tick), R"({"kqTime":1767225600000,"referenceTime":0,"peripheralIds":[]})");
    QEX::TimeReportEvent configured;
    configured.SetKqTime(1767225600000);
    configured.SetReferenceTime(1767225601000);
    configured.Populate({5000, 5001});
    EXPECT_EQ(Json(configured),
              R"({"kqTime":1767225600000,"referenceTime":1767225601000,"peripheralIds":[5000,5001]})");
    EXPECT_EQ(configured.GetFieldList().GetName(), "TimeReportEvent");

    QEX::TimeIntervalReportEvent midnight;
    midnight.SetKqTime(1767225600000);
    // Negative on purpose: the offset in minutes has to keep its sign.
    midnight.SetTzDeltaInMin(-60);
    midnight.SetIntervalCount(0);
    midnight.SetMidnightRolloverIndicator(1);
    midnight.SetPeripheralId(5000);
    EXPECT_EQ(Json(midnight), R"({"kqTime":1767225600000,"tzDeltaInMin":-60,"intervalCount":0,)"
                              R"("midnightRolloverIndicator":1,"peripheralId":5000})");
    EXPECT_EQ(midnight.GetFieldList().GetName(), "TimeIntervalReportEvent");
}

}  // namespace zelvo_events_test_local
