// The wire layouts of older protocol revisions: ladder selection by the header's revision, the
// differences of each older layout, and readers that read exactly what their writers write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_test_support.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "platform/byte_order.h"

namespace vxrt {
namespace {

using vxrt_test::RecordingReporter;
using Bytes = std::vector<uint8_t>;

// Every revision the codec knows, a revision below all of them, and none.
constexpr uint16_t kRevisions[] = {0x100, 0x109,  0x10A,  0x10B,  0x10C,  0x200,  0x201, 0x202,
                                   0x203, 0x204,  0x601,  0x602,  0x700,  0x701,  0x801, 0x851,
                                   0x901, 0x1001, 0x1151, 0x1200, 0x1201, 0x1261, 0xFFFF};
constexpr int32_t kLadderTypes[] = {VXRT_METERS,
                                    NEW_CALL,
                                    CONNECT,
                                    CALL_EVENT_REPORT,
                                    REQUEST_INSTRUCTION,
                                    RUN_SCRIPT,
                                    SCRIPT_RESP,
                                    DIALOG_FAIL,
                                    ACTIVE_PATH_IND,
                                    RELEASE_IND,
                                    BLIND_TRANSFER_CONF,
                                    TRANSFER_EVENT,
                                    CALL_FAILED_EVENT_IND,
                                    VRU_QUEUE_SERVICE,
                                    VRU_QUEUE_EVENT,
                                    TERMINATE_DIALOG_RESP,
                                    CONSULT_CONF};

// The internal form of a new message of `type` at `revision`: integers 1000 + their offset (the low byte
// for one-byte fields), texts as long as their field holds, no ECC block, lists empty.
Bytes Internal(int32_t type, uint16_t revision) {
    Bytes internal(kInternalBufferSize, 0);
    platform::StoreU32(internal.data() + kHeaderType, static_cast<uint32_t>(type));
    platform::StoreU16(internal.data() + kHeaderRevision, revision);
    uint8_t* body = internal.data() + kHeaderSize;
    const VXRTClassInfo* info = FindVXRTClass(type);
    if (info == nullptr) {  // no description: integers at every 4 bytes of the body
        for (size_t at = 8; at + 4 <= 336; at += 4)
            platform::StoreU32(body + at, static_cast<uint32_t>(1000 + at));
        return internal;
    }
    for (const VXRTField* field : info->fields) {
        if (info->eccLength == field) continue;
        for (int32_t e = 0; e < field->count; ++e) {
            uint8_t* at = body + field->offset + static_cast<size_t>(e) * field->Stride();
            if (field->kind == FieldKind::Text) {
                std::memset(at, 'a' + (field->offset + e) % 26, field->width - 1u);
                at[field->width - 1] = 0;
            }
            if (field->kind == FieldKind::Int32 && std::string(field->name).find("Num") == std::string::npos)
                platform::StoreU32(at, static_cast<uint32_t>(1000 + field->offset + 4 * e));
        }
    }
    return internal;
}

Bytes Encode(const Bytes& internal) {
    Bytes wire(8192, 0xEE);
    RecordingReporter reporter;
    wire.resize(EncodeWZUMsg(internal.data(), internal.size(), wire.data(), wire.size(), reporter));
    EXPECT_TRUE(reporter.reasons.empty());
    return wire;
}

Bytes Decode(const Bytes& wire, uint16_t revision, bool* ok) {
    Bytes internal(kInternalBufferSize, 0);
    platform::StoreU16(internal.data() + kHeaderRevision, revision);
    RecordingReporter reporter;
    *ok = DecodeWZUMsg(wire.data(), wire.size(), internal.data(), internal.size(), reporter);
    return internal;
}

size_t WireLength(int32_t type, uint16_t revision) {
    return Encode(Internal(type, revision)).size();
}

class VXRTOlderRevisionsTest : public lnq_test::LnqTest {};

TEST_F(VXRTOlderRevisionsTest, ReadersReadExactlyWhatTheirWritersWrite) {
    for (int32_t type : kLadderTypes) {
        for (uint16_t revision : kRevisions) {
            SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(revision));
            const Bytes wire = Encode(Internal(type, revision));
            ASSERT_FALSE(wire.empty());
            // DIALOG_FAIL is written with its router call key from 0x1201 and read with it from 0x109.
            const bool asymmetric = type == DIALOG_FAIL && revision >= 0x109 && revision < 0x1201;
            bool ok = false;
            Bytes internal = Decode(wire, revision, &ok);
            EXPECT_EQ(ok, !asymmetric);
            if (asymmetric) continue;
            EXPECT_EQ(Encode(internal), wire);
            Bytes shorter(wire.begin(), wire.end() - 1);
            Decode(shorter, revision, &ok);
            EXPECT_FALSE(ok);
        }
    }
}

TEST_F(VXRTOlderRevisionsTest, LaddersSelectByTheFirstMinimumReached) {
    // Each row: two revisions that select the same layout, and one that selects another.
    struct {
        int32_t type;
        uint16_t revision, same, other;
        long difference;  // wire bytes of `revision`'s layout less those of `other`'s
    } cases[] = {
        {CONNECT, 0x1200, 0x1151, 0x1201, -8},          // PQID, ECCPayloadID (InvokeID absent from 0x1201)
        {CONNECT, 0x1151, 0x11FF, 0x1150, 8},           // PQID, ECCPayloadID
        {CONNECT, 0x1000, 0x851, 0x850, 44},            // the byte at 3978 and a 40-character WhisperAnnounce
        {CONNECT, 0xFFFF, 0x100, 0x10A, -2},            // no ECC block: its uint16 length is absent too
        {VXRT_METERS, 0x700, 0x800, 0x901, -12},        // 59 counters in place of 62
        {VXRT_METERS, 0x10A, 0x1FF, 0x109, 8},          // 38 against 36
        {CALL_EVENT_REPORT, 0x850, 0xFFFF, 0x851, -1},  // no Cause
        {RELEASE_IND, 0x601, 0x100, 0x602, -16},       {TERMINATE_DIALOG_RESP, 0x1200, 0x100, 0x1201, -12},
        {ACTIVE_PATH_IND, 0x108, 0xFFFF, 0x109, -1},   {VRU_QUEUE_SERVICE, 0x601, 0x601, 0x602, -4},
        {CONSULT_CONF, 0x701, 0x800, 0x801, -4 - 132},  // UUI type, padding and the 131-character text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.revision));
        EXPECT_EQ(WireLength(c.type, c.revision), WireLength(c.type, c.same));
        EXPECT_EQ(static_cast<long>(WireLength(c.type, c.revision)) -
                      static_cast<long>(WireLength(c.type, c.other)),
                  c.difference);
    }
    EXPECT_EQ(WireLength(VXRT_METERS, 0x700), 6u + 4 * (59 + 20));
    EXPECT_EQ(WireLength(VXRT_METERS, 0x100), 6u + 4 * (36 + 20));
}

TEST_F(VXRTOlderRevisionsTest, ConnectAt0x1200CarriesNoQueueOrPayloadOrInvokeID) {
    Bytes internal = Internal(CONNECT, 0x1200);
    const Bytes wire = Encode(internal);
    bool ok = false;
    Bytes back = Decode(wire, 0x1200, &ok);
    ASSERT_TRUE(ok);
    for (size_t at : {3988, 3992, 3996})
        EXPECT_EQ(platform::LoadU32(back.data() + kHeaderSize + at), 0u) << at;
    EXPECT_EQ(platform::LoadU32(back.data() + kHeaderSize + 3980), 1000u + 3980);  // MRDID still carried
}

TEST_F(VXRTOlderRevisionsTest, NewCallTextsNarrowAt0x700) {
    for (uint16_t revision : {uint16_t{0x700}, uint16_t{0x801}}) {
        Bytes internal = Internal(NEW_CALL, revision);
        std::memset(internal.data() + kHeaderSize + 116, 'c', 40);  // CalledParty#: 40 characters
        internal[kHeaderSize + 116 + 40] = 0;
        bool ok = false;
        Bytes back = Decode(Encode(internal), revision, &ok);
        ASSERT_TRUE(ok);
        const std::string called(reinterpret_cast<const char*>(back.data() + kHeaderSize + 116));
        EXPECT_EQ(called, std::string(revision == 0x700 ? 39 : 40, 'c')) << revision;
    }
}

TEST_F(VXRTOlderRevisionsTest, NewCallBelow0x109HasNoRouterCallKeySequenceOrECC) {
    Bytes internal = Internal(NEW_CALL, 0x100);
    const size_t without = Encode(internal).size();
    platform::StoreU32(internal.data() + kHeaderSize + 864, 10);  // an ECC block of 10 bytes
    const Bytes wire = Encode(internal);
    EXPECT_EQ(wire.size(), without);
    // Dialogue header (14 bytes), then GrpDelKey, RtrDate, RtrCID and at once NetDelay.
    const uint32_t expected[] = {1016, 1020, 1024, 1296};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(platform::LoadU32(wire.data() + 14 + 4 * i), expected[i]) << i;
    EXPECT_EQ(WireLength(NEW_CALL, 0x109) - without, 4u);  // RCKSeq#
}

TEST_F(VXRTOlderRevisionsTest, DialogFailAt0x200IsWrittenWithoutTheRouterCallKeyAndReadWithIt) {
    Bytes internal = Internal(DIALOG_FAIL, 0x200);
    const Bytes wire = Encode(internal);
    EXPECT_EQ(wire.size(), 6u + 4 + 2 + 1);
    bool ok = true;
    Decode(wire, 0x200, &ok);
    EXPECT_FALSE(ok);
    Bytes withKey = wire;
    for (uint32_t v : {7u, 8u, 9u})
        for (int k = 0; k < 4; ++k) withKey.push_back(static_cast<uint8_t>(v >> (8 * k)));
    Bytes back = Decode(withKey, 0x200, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(platform::LoadU32(back.data() + kHeaderSize + 3092), 7u);
    EXPECT_EQ(platform::LoadU32(back.data() + kHeaderSize + 3100), 9u);
    // Below 0x109 the reader takes the older layout too.
    Decode(wire, 0x108, &ok);
    EXPECT_TRUE(ok);
}

TEST_F(VXRTOlderRevisionsTest, SmallOlderLayoutsGolden) {
    auto header = [](int32_t type, bool dialog) {
        Bytes b = {static_cast<uint8_t>(type), 0, 0, 0, 4, 0};  // type, RCID 0, PID 4
        if (dialog) b.insert(b.end(), 8, 0);                    // DID, DIDRelSeqNo
        return b;
    };
    auto u32 = [](Bytes& b, uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    struct {
        const char* name;
        int32_t type;
        uint16_t revision;
        Bytes wire;
    } cases[] = {
        {"RELEASE_IND oldest: only Cause", RELEASE_IND, 0x601,
         [&] {
             Bytes b = header(RELEASE_IND, true);
             u32(b, 1016);
             return b;
         }()},
        {"VRU_QUEUE_EVENT at 0x601: NumQueued after CallTypeID", VRU_QUEUE_EVENT, 0x601,
         [&] {
             Bytes b = header(VRU_QUEUE_EVENT, true);
             for (uint32_t v : {1016u, 1020u, 1024u}) u32(b, v);
             b.insert(b.end(), {0, 0});  // NumQueued 0, already aligned
             return b;
         }()},
        {"VRU_QUEUE_EVENT oldest: Event and Info", VRU_QUEUE_EVENT, 0x600,
         [&] {
             Bytes b = header(VRU_QUEUE_EVENT, true);
             for (uint32_t v : {1016u, 1020u}) u32(b, v);
             return b;
         }()},
        {"VRU_QUEUE_SERVICE oldest: five uint32", VRU_QUEUE_SERVICE, 0x600,
         [&] {
             Bytes b = header(VRU_QUEUE_SERVICE, true);
             for (uint32_t v : {1020u, 1016u, 1024u, 1028u, 1032u}) u32(b, v);
             return b;
         }()},
        {"TERMINATE_DIALOG_RESP oldest: InvokeID and Status", TERMINATE_DIALOG_RESP, 0x1200,
         [&] {
             Bytes b = header(TERMINATE_DIALOG_RESP, true);
             for (uint32_t v : {1016u, 1020u}) u32(b, v);
             return b;
         }()},
        {"ACTIVE_PATH_IND oldest: the common header", ACTIVE_PATH_IND, 0x108, header(ACTIVE_PATH_IND, false)},
    };
    for (const auto& c : cases) {
        Bytes internal = Internal(c.type, c.revision);
        platform::StoreU32(internal.data() + kHeaderSize + 4, 4);  // PID
        EXPECT_EQ(Encode(internal), c.wire) << c.name;
    }
}

TEST_F(VXRTOlderRevisionsTest, OldCallIdSetGolden) {
    // CALL_FAILED_EVENT_IND below 0x700: KQCallID as four uint16, five uint32 and a text4(4) of the 4 bytes
    // after them.
    Bytes internal = Internal(CALL_FAILED_EVENT_IND, 0x601);
    uint8_t* ids = internal.data() + kHeaderSize + 8;
    std::memset(ids, 0, 36);
    for (uint16_t i = 0; i < 4; ++i) platform::StoreU16(ids + 2 * i, static_cast<uint16_t>(0x11 * (i + 1)));
    for (uint32_t i = 0; i < 7; ++i) platform::StoreU32(ids + 8 + 4 * i, 0x100 + i);
    std::memcpy(ids + 28, "xy", 3);
    platform::StoreU32(internal.data() + kHeaderSize + 4, 0);
    const Bytes wire = Encode(internal);
    Bytes golden = {CALL_FAILED_EVENT_IND, 0, 0, 0, 0, 0, 0x11, 0, 0x22, 0, 0x33, 0, 0x44, 0};
    for (uint32_t v = 0x100; v < 0x105; ++v)
        for (int k = 0; k < 4; ++k) golden.push_back(static_cast<uint8_t>(v >> (8 * k)));
    golden.insert(golden.end(),
                  {'x', 'y', 0, 0, 0, 0});  // the text, from offset 34 to the next multiple of 4
    for (uint32_t v : {1044u, 1048u})
        for (int k = 0; k < 4; ++k) golden.push_back(static_cast<uint8_t>(v >> (8 * k)));
    EXPECT_EQ(wire, golden);
    bool ok = false;
    Bytes back = Decode(wire, 0x601, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::memcmp(back.data() + kHeaderSize + 8, ids, 31), 0);  // up to the text's NUL
    // From 0x700 the full 36-byte set.
    EXPECT_EQ(WireLength(CALL_FAILED_EVENT_IND, 0x700), 6u + 36 + 8);
}

}  // namespace
}  // namespace vxrt
