/*
 * Pins the byte layout of the ic records by comparing encoded output with hand-built little-endian
 * images and by decoding such images back into fields. Encode is given only an output pointer, so
 * a test must size the buffer to the full record first, while Decode gets a begin and end pointer
 * and returns false when the range is too short. A table-driven test runs that length rule over
 * many record types. The last two tests cover the parsing of a zero-terminated request ID and the
 * estimate of the central controller's time from a request and its answer.
 */
#include "config/ic_messages/ic_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace ic_messages_test_local {

using Bytes = std::vector<uint8_t>;

// Writes little-endian values into a golden image at absolute offsets.
void Put(Bytes& b, size_t at, uint64_t v, size_t width) {
    // Low byte first: 0x1234 with width 2 becomes 34 12. The index is unchecked, so the image must
    // already reach at + width, and width may be at most 8 because a 64-bit value can't be shifted
    // further.
    for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ICMessages, ConfigureKQReqGoldenHeader) {
    ic::ConfigureKQReq m;
    m.logicalControllerID = 0x1234;
    m.transactionID = 7;
    m.clientType = 42;
    m.icRevision = 0x1261;
    m.pdRevision = 0x1262;
    m.rcRevision = 0x1263;
    m.dosDateTime = 0x5A8C6420;
    m.currentSeq = -1.0;
    m.lastGoodSeq = 2.0;
    m.controllerSeq = 0.5;
    m.offline = {101, 102, 103};
    // Index 19 lands in the last four bytes of the record, 124 + 19 * 4 = 200 up to 204, so a
    // wrong array start or record length shows here.
    m.maint[19] = 5000;

    Bytes golden(204, 0);
    Put(golden, 0, 0x1234, 2);
    Put(golden, 2, 7, 2);
    Put(golden, 4, 42, 2);
    Put(golden, 6, 0x1261, 2);
    Put(golden, 8, 0x1262, 2);
    Put(golden, 10, 0x1263, 2);
    Put(golden, 12, 0x5A8C6420, 4);
    Put(golden, 16, 0xBFF0000000000000ull, 8);  // -1.0
    Put(golden, 24, 0x4000000000000000ull, 8);  // 2.0
    Put(golden, 32, 0x3FE0000000000000ull, 8);  // 0.5
    // The list starts at 44, not at 40 where the third sequence ends. Bytes 40 to 43 and the unset
    // list slots must be encoded as zeros.
    Put(golden, 44, 101, 4);
    Put(golden, 48, 102, 4);
    Put(golden, 52, 103, 4);
    Put(golden, 124 + 19 * 4, 5000, 4);

    // The 0xEE fill makes a byte that Encode leaves unwritten differ from the zeros in the golden
    // image, so padding has to be written too.
    Bytes out(204, 0xEE);
    ic::Encode(m, out.data());
    EXPECT_EQ(out, golden);

    ic::ConfigureKQReq back;
    ASSERT_TRUE(ic::Decode(out.data(), out.data() + out.size(), &back));
    EXPECT_EQ(back.transactionID, 7);
    EXPECT_EQ(back.currentSeq, -1.0);
    EXPECT_EQ(back.offline[2], 103);
    EXPECT_EQ(back.maint[19], 5000);
}

TEST(ICMessages, GetConfigIndGoldenTwelveBytes) {
    ic::GetConfigInd m;
    m.physicalControllerID = 0x0102;
    m.table = 44;
    m.transactionID = 65535;
    m.sendFlag = 1;
    // Bytes 6 and 7 are zero padding, which puts the flag at offset 8. The transaction ID 65535
    // fills both of its bytes and must not spill into that padding.
    const Bytes golden = {0x02, 0x01, 44, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0};
    Bytes out(12, 0xEE);
    ic::Encode(m, out.data());
    EXPECT_EQ(out, golden);
}

TEST(ICMessages, ReceivedRecordsGolden) {
    // CONFIGURE_KQ_RESP: logical 3, physical 9, transaction 1, status -1, heartbeat 30, update time,
    // current sequence 12.0, congestion 2 / 50.
    Bytes resp(44, 0);
    Put(resp, 0, 3, 2);
    Put(resp, 2, 9, 2);
    Put(resp, 4, 1, 2);
    // All bits set in the two-byte status must come back as -1, so the field is read as signed.
    Put(resp, 6, 0xFFFF, 2);
    Put(resp, 8, 30, 2);
    // Bytes 10 and 11 stay zero, as the four-byte time begins at offset 12.
    Put(resp, 12, 0x11223344, 4);
    Put(resp, 16, 0x4028000000000000ull, 8);
    Put(resp, 40, 2, 2);
    Put(resp, 42, 50, 2);
    ic::ConfigureKQResp r;
    ASSERT_TRUE(ic::Decode(resp.data(), resp.data() + resp.size(), &r));
    EXPECT_EQ(r.logicalControllerID, 3);
    EXPECT_EQ(r.physicalControllerID, 9);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.heartbeatInterval, 30);
    EXPECT_EQ(r.lastIntervalUpdate, 0x11223344u);
    EXPECT_EQ(r.currentSeq, 12.0);
    EXPECT_EQ(r.congestionReduction, 50);
    Bytes again(44);
    ic::Encode(r, again.data());
    EXPECT_EQ(again, resp);

    // This record is packed: the time follows the two-byte ID directly at offset 2, and the flag
    // ends the record at seven bytes.
    const Bytes midnight = {9, 0, 0x44, 0x33, 0x22, 0x11, 1};
    ic::RouterMidnightResp mr;
    ASSERT_TRUE(ic::Decode(midnight.data(), midnight.data() + midnight.size(), &mr));
    EXPECT_EQ(mr.physicalControllerID, 9);
    EXPECT_EQ(mr.midnight, 0x11223344u);
    EXPECT_EQ(mr.dailyData, 1);

    // Here two padding bytes follow the ID. The value at offset 4 is 0xFFFFF1F0, which is -3600 as
    // a signed 32-bit number.
    const Bytes adjust = {9, 0, 0, 0, 0xF0, 0xF1, 0xFF, 0xFF};  // -3600 s
    ic::AdjustSystemTime at;
    ASSERT_TRUE(ic::Decode(adjust.data(), adjust.data() + adjust.size(), &at));
    EXPECT_EQ(at.adjustmentSeconds, -3600);

    const Bytes status = {1, 0, 0, 0, 17, 0, 0, 0, 2, 0, 0, 0};
    ic::QVOClientStatus cs{1, 17, 2};
    Bytes csOut(12);
    ic::Encode(cs, csOut.data());
    EXPECT_EQ(csOut, status);
}

// Every reader refuses a record one byte short of its layout and reads a full one.
TEST(ICMessages, ShortRecordsAreRefused) {
    // Hides the record type behind one signature so that a single loop can test them all; size is
    // the full encoded length.
    struct Case {
        const char* name;
        size_t size;
        std::function<bool(const uint8_t*, const uint8_t*)> decode;
    };
    // Each lambda declares its own record, whose type selects the Decode overload. The sizes are
    // written out as literals, so a layout change must be repeated here.
    const std::vector<Case> cases = {
        {"ConfigureKQReq", 204,
         [](auto p, auto e) {
             ic::ConfigureKQReq m;
             return ic::Decode(p, e, &m);
         }},
        {"ConfigureKQResp", 44,
         [](auto p, auto e) {
             ic::ConfigureKQResp m;
             return ic::Decode(p, e, &m);
         }},
        {"GetConfigInd", 12,
         [](auto p, auto e) {
             ic::GetConfigInd m;
             return ic::Decode(p, e, &m);
         }},
        {"GetConfigResp", 12,
         [](auto p, auto e) {
             ic::GetConfigResp m;
             return ic::Decode(p, e, &m);
         }},
        {"RouterMidnightResp", 7,
         [](auto p, auto e) {
             ic::RouterMidnightResp m;
             return ic::Decode(p, e, &m);
         }},
        {"TimerNotification", 4,
         [](auto p, auto e) {
             ic::TimerNotification m;
             return ic::Decode(p, e, &m);
         }},
        {"ICRestart", 2,
         [](auto p, auto e) {
             ic::ICRestart m;
             return ic::Decode(p, e, &m);
         }},
        {"AdjustSystemTime", 8,
         [](auto p, auto e) {
             ic::AdjustSystemTime m;
             return ic::Decode(p, e, &m);
         }},
        {"ICMessageError", 4,
         [](auto p, auto e) {
             ic::ICMessageError m;
             return ic::Decode(p, e, &m);
         }},
        {"XRBTimeResp", 16,
         [](auto p, auto e) {
             ic::XRBTimeResp m;
             return ic::Decode(p, e, &m);
         }},
        {"ClockTick", 12,
         [](auto p, auto e) {
             ic::ClockTick m;
             return ic::Decode(p, e, &m);
         }},
        {"XRBClientStatus", 4,
         [](auto p, auto e) {
             ic::XRBClientStatus m;
             return ic::Decode(p, e, &m);
         }},
        {"OtherSideStatus", 4,
         [](auto p, auto e) {
             ic::OtherSideStatus m;
             return ic::Decode(p, e, &m);
         }},
        {"VKTStatus", 12,
         [](auto p, auto e) {
             ic::VKTStatus m;
             return ic::Decode(p, e, &m);
         }},
        {"QVOClientStatus", 12,
         [](auto p, auto e) {
             ic::QVOClientStatus m;
             return ic::Decode(p, e, &m);
         }},
        {"ChecksumCompare", 8,
         [](auto p, auto e) {
             ic::ChecksumCompare m;
             return ic::Decode(p, e, &m);
         }},
        {"MissingHHRecords", 6,
         [](auto p, auto e) {
             ic::MissingHHRecords m;
             return ic::Decode(p, e, &m);
         }},
        {"MissingHHThreadCompleted", 12,
         [](auto p, auto e) {
             ic::MissingHHThreadCompleted m;
             return ic::Decode(p, e, &m);
         }},
        {"SendHHBuffer", 2,
         [](auto p, auto e) {
             ic::SendHHBuffer m;
             return ic::Decode(p, e, &m);
         }},
        {"DiskQueueSnapshotTime", 8,
         [](auto p, auto e) {
             ic::DiskQueueSnapshotTime m;
             return ic::Decode(p, e, &m);
         }},
        {"MaintenanceModeInit", 4,
         [](auto p, auto e) {
             ic::MaintenanceModeInit m;
             return ic::Decode(p, e, &m);
         }},
    };
    for (const Case& c : cases) {
        Bytes b(c.size, 0);
        EXPECT_TRUE(c.decode(b.data(), b.data() + c.size)) << c.name;
        // The buffer still holds the full record and only the end pointer moves back, for example
        // 203 of 204 bytes, so the refusal must come from the range check.
        EXPECT_FALSE(c.decode(b.data(), b.data() + c.size - 1)) << c.name;
    }
    // SkipSubHeader returns a pointer, so it signals a range that is too short with nullptr
    // instead of false.
    Bytes sub(7, 0);
    EXPECT_EQ(ic::SkipSubHeader(sub.data(), sub.data() + sub.size()), nullptr);
}

TEST(ICMessages, SnapshotRequestIDNeedsItsTerminator) {
    // The text starts at offset 3 and stops at the zero at index 6; the trailing 'x' must not
    // become part of the ID.
    const Bytes good = {0, 0, 0, 'R', '4', '2', 0, 'x'};
    std::string id;
    ASSERT_TRUE(ic::DecodeSnapshotRequestID(good.data(), good.data() + good.size(), &id));
    EXPECT_EQ(id, "R42");
    // The range ends before a zero is found, so the decoder has to refuse it and not take the end
    // as a terminator.
    const Bytes unterminated = {0, 0, 0, 'R', '4', '2'};
    EXPECT_FALSE(
        ic::DecodeSnapshotRequestID(unterminated.data(), unterminated.data() + unterminated.size(), &id));
    // Three bytes end where the text would start, leaving no room even for the terminator of an
    // empty ID.
    const Bytes tooShort = {0, 0, 0};
    EXPECT_FALSE(ic::DecodeSnapshotRequestID(tooShort.data(), tooShort.data() + tooShort.size(), &id));
}

TEST(ICMessages, XRBTimeRespAddsHalfTheDelayAndClampsANegativeOne) {
    uint64_t now = 0;
    int64_t offset = 0;
    // Request at 1000, answer says 5000, now 1400: delay 400, central time 5200, offset 3800.
    ASSERT_TRUE(ic::CentralControllerTime({1000, 5000}, 1400, &now, &offset));
    // Half the delay stands for the answer's way back: 5000 + 400 / 2 = 5200. The offset is
    // central minus local time, 5200 - 1400 = 3800.
    EXPECT_EQ(now, 5200u);
    EXPECT_EQ(offset, 3800);
    // Request time later than now: delay 0, central time as received, negative offset allowed.
    ASSERT_TRUE(ic::CentralControllerTime({2000, 1500}, 1800, &now, &offset));
    // Without the clamp the delay would be 1800 - 2000 = -200 and would pull the result down to
    // 1400.
    EXPECT_EQ(now, 1500u);
    EXPECT_EQ(offset, -300);
    // A zero in either the request time or the answered time makes the calculation fail.
    EXPECT_FALSE(ic::CentralControllerTime({0, 1500}, 1800, &now, &offset));
    EXPECT_FALSE(ic::CentralControllerTime({2000, 0}, 1800, &now, &offset));
}

}  // namespace ic_messages_test_local
