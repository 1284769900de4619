// Golden wire forms of every VXRT type at the current revision (NEW_CALL has its own golden), written from
// their item lists independently of the codec. The internal body holds a different non-zero byte at every
// offset (so every field has a value of its own and every text runs to its last character); counts and ECC
// lengths are set to small values (an odd ECC block of 5 bytes). Each row's expected bytes are built from its
// items in wire order and compared with the encoder's output; the wire form then decodes back to the same
// encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "platform/byte_order.h"

namespace vxrt {
namespace {

class Reporter : public VXRTReporter {
  public:
    void Refused(uint32_t reason, int32_t, size_t) override { reasons.push_back(reason); }
    std::vector<uint32_t> reasons;
};

// Wire items: u8/u16/u32 of the field at `at`; callid: 36 bytes; text: the characters up to the first
// NUL (at most w - 1) and one NUL; text4: text(w) padded to 4; align; ecc: the bytes of ECCData at `at`,
// as many as the value set for the ECC length; media: a 255-byte media specifier by its protocol byte.
enum class I : uint8_t { kU8, kU16, kU32, kCallId, kText, kText4, kAlign, kEcc, kMedia };
struct Item {
    I kind;
    uint16_t at;
    uint16_t w;
};
constexpr Item U8(uint16_t at) {
    return {I::kU8, at, 1};
}
constexpr Item U16(uint16_t at) {
    return {I::kU16, at, 2};
}
constexpr Item U32(uint16_t at) {
    return {I::kU32, at, 4};
}
constexpr Item Cid(uint16_t at) {
    return {I::kCallId, at, 36};
}
constexpr Item T4(uint16_t at, uint16_t w) {
    return {I::kText4, at, w};
}
constexpr Item Tx(uint16_t at, uint16_t w) {
    return {I::kText, at, w};
}
constexpr Item Media(uint16_t at) {
    return {I::kMedia, at, 255};
}
constexpr Item Align() {
    return {I::kAlign, 0, 0};
}
constexpr Item Ecc(uint16_t at) {
    return {I::kEcc, at, 5};
}

struct Set {
    uint16_t at;
    int32_t value;
    uint8_t width = 4;  // 4: an int32; 1: one byte (a media specifier's protocol)
};
struct Row {
    const char* name;
    int32_t type;
    bool dialogue;
    std::vector<Set> sets;  // counts and ECC lengths, as int32 at their body offsets
    std::vector<Item> items;
};

std::vector<Item> U32s(uint16_t from, int n, uint16_t step = 4) {
    std::vector<Item> items;
    for (int i = 0; i < n; ++i) items.push_back(U32(static_cast<uint16_t>(from + step * i)));
    return items;
}
std::vector<Item> Join(std::initializer_list<std::vector<Item>> parts) {
    std::vector<Item> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
std::vector<Item> Pvs(uint16_t from, bool padded = true) {
    std::vector<Item> items;
    for (int i = 0; i < 10; ++i) {
        const auto at = static_cast<uint16_t>(from + 41 * i);
        items.push_back(padded ? T4(at, 41) : Tx(at, 41));
    }
    return items;
}
std::vector<Item> Many(Item first, int n, uint16_t step) {
    std::vector<Item> items;
    for (int i = 0; i < n; ++i)
        items.push_back({first.kind, static_cast<uint16_t>(first.at + step * i), first.w});
    return items;
}
// The protocol bytes of n media specifiers from `from`, 255 apart: data, text, file (library form), none.
std::vector<Set> Protocols(uint16_t from, int n) {
    static constexpr int32_t kCycle[] = {'D', 'T', 'F', 0};
    std::vector<Set> sets;
    for (int i = 0; i < n; ++i) sets.push_back({static_cast<uint16_t>(from + 255 * i), kCycle[i % 4], 1});
    return sets;
}
std::vector<Set> With(std::vector<Set> sets, Set more) {
    sets.push_back(more);
    return sets;
}

const std::vector<Row>& Rows() {
    const std::vector<Item> twoCallIdsAndFlags = {Cid(8), Cid(44), Cid(80), U16(116)};
    const std::vector<Item> confirmation = {Cid(8), U32(44), U32(48)};
    const std::vector<Item> twoCallIds = {Cid(8), Cid(44)};
    const std::vector<Item> eventWithCause = {Cid(8), Cid(44), U32(80)};
    static const std::vector<Row> rows = {
        {"BEGIN_RC_REQ", 1, false, {}, {}},
        {"BEGIN_RC_RESP", 2, false, {}, {U8(8)}},
        {"HALT_RC_REQ", 3, false, {}, {}},
        {"HALT_RC_RESP", 4, false, {}, {}},
        {"RC_DEVIANT_MSG_RCVD", 5, false, {}, {U16(8)}},
        {"VXRT_METERS", 6, false, {}, U32s(8, 82)},
        {"CALL_EVENT_REPORT", 9, true, {}, {U8(16), U8(20), U8(24), U8(28)}},
        {"ACTIVITY_TEST_REQ", 11, false, {{8, 2}}, Join({{U16(8), Align()}, U32s(16, 4)})},
        {"ACTIVITY_TEST_RESP",
         12,
         false,
         {{8, 2}},
         {U16(8), Align(), U32(12), U32(16), U8(20), U32(24), U32(28), U8(32)}},
        {"DIALOG_FAIL",
         17,
         false,
         {{12, 2}},
         {U32(16), U16(12), U8(8), U32(20), U32(24), U8(28), U32(32), U32(36), U8(40), U32(3092), U32(3096),
          U32(3100)}},
        {"DIALOG_ERROR_CONF", 18, true, {}, {U32(16), U32(20)}},
        {"ACTIVE_PATH_IND", 19, false, {}, {U8(8)}},
        {"RELEASE_IND", 20, true, {}, U32s(16, 5)},
        {"BLIND_TRANSFER_CONF",
         21,
         false,
         {{472, 5}},
         Join({{Cid(8), U32(44), U32(48), U32(52), U32(56), U16(60), U16(472)},
               Pvs(62),
               {Ecc(476), U8(2476), Align(), T4(2480, 132)}})},
        {"TRANSFER_EVENT", 22, false, {}, {Cid(8), Cid(44), Cid(80), U32(116), U32(120)}},
        {"CALL_FAILED_EVENT_IND", 23, false, {}, {Cid(8), U32(44), U32(48)}},
        {"VRU_QUEUE_SERVICE",
         24,
         true,
         {},
         {U32(20), U32(16), U32(24), U32(28), U32(32), U32(36), T4(40, 40)}},
        {"VRU_QUEUE_EVENT", 25, true, {{40, 3}}, Join({U32s(16, 6), {U16(40), Align()}, U32s(44, 3)})},
        {"TERMINATE_DIALOG_REQ", 26, true, {}, {U32(16), U32(20)}},
        {"TERMINATE_DIALOG_RESP", 27, true, {}, U32s(16, 5)},
        {"ROUTING_ENABLED_EVENT", 28, false, {}, {}},
        {"ROUTING_DISABLED_EVENT", 29, false, {}, {U32(8)}},
        {"NET_EVENT_REPORT",
         36,
         false,
         {{16, 2}},
         {U32(8), U32(12), U16(16), U32(20), U32(24), U32(28), U32(32), U16(36), U16(38), U32(40),
          T4(44, 129), U32(176), U32(180), U32(184), U32(188), U16(192), U16(194), U32(196), T4(200, 129)}},
        {"CONSULT_CONF",
         37,
         false,
         {{464, 5}},
         Join({{Cid(8), U32(44), U32(48), U16(464)}, Pvs(52), {Ecc(468), U8(2468), Align(), T4(2472, 132)}})},
        {"CALL_HELD_EVENT_IND", 38, false, {}, twoCallIds},
        {"CALL_ORIGINATED_EVENT_IND", 39, false, {}, twoCallIds},
        {"CALL_ESTABLISHED_EVENT_IND", 40, false, {}, twoCallIds},
        {"ALTERNATE_CALL_REQ_IND", 41, false, {}, twoCallIdsAndFlags},
        {"ALTERNATE_CALL_CONF_IND", 42, false, {}, confirmation},
        {"RETRIEVED_EVENT", 43, false, {}, eventWithCause},
        {"RECONNECT_CALL_REQ_IND", 44, false, {}, twoCallIdsAndFlags},
        {"RECONNECT_CALL_CONF_IND", 45, false, {}, confirmation},
        {"CONNECTION_CLEARED_EVENT", 46, false, {}, eventWithCause},
        {"CONSULT_TRANSFER_REQ", 47, false, {}, twoCallIdsAndFlags},
        {"CONSULT_TRANSFER_CONF", 48, false, {}, confirmation},
        {"CONFERENCE_CALL_REQ_IND", 49, false, {}, twoCallIdsAndFlags},
        {"CONFERENCE_CALL_CONF_IND", 50, false, {}, confirmation},
        {"CONFERENCED_EVENT", 51, false, {}, eventWithCause},
        {"DROP_CONNECTION_REQ", 52, false, {}, {Cid(8), Cid(44), U16(80)}},
        {"DROP_CONNECTION_CONF", 53, false, {}, confirmation},
        {"CALL_TYPE_CHANGE", 54, true, {}, {U32(16)}},
        {"GET_QUEUED_TASK_REQ", 55, true, {}, U32s(16, 5)},
        {"GET_QUEUED_TASK_RESP", 56, true, {}, U32s(16, 3)},
        {"KQ_GRACEFUL_SHUTDOWN", 57, false, {{8, 2}}, {U16(8), U32(12), U32(16)}},
        {"KQ_GRACEFUL_SHUTDOWN_RESPONSE", 60, false, {}, {U32(8)}},
        // Routing dialogue, script and microapp messages.
        {"CONNECT",
         8,
         true,
         {{1332, 5}},
         Join({{U32(16),   U32(24),   U32(28),    U32(32),    U32(36),   U32(40),   U32(44),
                U32(48),   U32(52),   T4(56, 33), T4(89, 40), Cid(1248), Cid(1284), U16(1320),
                U16(1322), U8(20),    U8(172),    U8(308),    U8(1244),  U8(1324),  U8(3978),
                U32(1328), U32(3980), U8(3984),   U32(3988),  U32(3992), U32(3996)},
               Many(U8(312), 10, 4),
               {Align(), T4(129, 40), T4(176, 132)},
               Many(T4(352, 48), 10, 48),
               Pvs(832),
               {U16(1332), Ecc(1336), T4(3336, 41), T4(3377, 40), T4(3417, 40), Align(), U32(3460), U32(3464),
                T4(3468, 33), T4(3501, 129), T4(3630, 51), T4(3681, 256), T4(3937, 41)}})},
        {"VRU_CONNECT",
         58,
         true,
         {{1252, 5}, {3816, 3}},
         Join({{U32(16),  U32(24),   U32(28),   U32(32),   U32(36),   U32(40),  U32(44),
                U32(48),  Cid(1168), Cid(1204), U16(1240), U8(20),    U8(92),   U8(228),
                U8(1164), U8(1244),  U8(3806),  U32(1248), U32(3808), U32(3812)},
               Many(U8(232), 10, 4),
               {Align(), T4(52, 40), T4(96, 132)},
               Many(T4(272, 48), 10, 48),
               Pvs(752),
               {U16(1252), Ecc(1256), T4(3256, 40), Align(), T4(3296, 33), T4(3329, 129), T4(3458, 51),
                T4(3509, 256), T4(3765, 41), U16(3816), Align(), T4(3820, 41), U16(3864), U16(3866),
                U16(3868), Align()}})},
        {"SERVICE_UPDATE",
         59,
         true,
         {{16, 3}},
         {U16(16), Align(), T4(20, 41), U16(64), U16(66), U16(68), Align()}},
        {"REROUTE_REQ", 10, true, {}, {U32(16), U8(20)}},
        {"CALL_GAP", 13, true, {}, {U32(16), U32(20), U32(24), U32(28), T4(40, 40), U8(32), U8(36)}},
        {"REQUEST_INSTRUCTION",
         14,
         true,
         {},
         {U8(16), Align(), T4(20, 40), T4(60, 40), T4(100, 40), T4(140, 131), Align(), Cid(272), T4(308, 33),
          T4(341, 129), T4(470, 51), T4(521, 33), U32(556), T4(560, 256)}},
        {"RUN_SCRIPT",
         15,
         true,
         {{864, 5}},
         Join({{U32(16), U32(20), U32(24), U32(28), U32(32), T4(36, 40), T4(76, 40), T4(116, 256),
                T4(372, 40), T4(412, 40)},
               Pvs(452),
               {U16(864), Ecc(868), U8(2868), U8(3037), Align(), T4(2872, 132), T4(3004, 33), T4(3071, 33),
                T4(3038, 33), U32(3104)}})},
        {"SCRIPT_RESP",
         16,
         true,
         {{488, 5}},
         Join({{U32(16), U32(20), U32(24), U32(28), U32(32), Align(), T4(36, 40)},
               Pvs(76),
               {U16(488), Ecc(492)}})},
        {"MICROAPP_CONTEXT",
         30,
         true,
         {},
         {U32(16), U32(20), Tx(24, 11), Tx(35, 256), Tx(291, 256), Tx(547, 11), Tx(558, 256), Tx(814, 256)}},
        {"MICROAPP_PLAY", 31, true, With(Protocols(36, 5), {1724, 5}),
         Join({{U32(16), U32(20), U32(24), U8(28), U8(32)},
               Many(Media(36), 5, 255),
               Pvs(1311, false),
               {U16(1724), Ecc(1728)}})},
        {"MICROAPP_PLAY_CONTINUE", 32, true, Protocols(32, 15),
         Join({{U32(16), U32(20), U32(24), U8(28)}, Many(Media(32), 15, 255)})},
        {"MICROAPP_COLLECT_DATA", 33, true, With(Protocols(105, 3), {1280, 5}),
         Join({{U32(16), U32(20), U32(24), U8(32), U8(36), U16(28), U32(40), U32(44), U32(48), U32(52),
                U8(56), U8(60), Tx(64, 41), Media(105), Media(360), Media(615)},
               Pvs(870, false),
               {U16(1280), Ecc(1284)}})},
        {"MICROAPP_MENU", 34, true, With(Protocols(93, 3), {1268, 5}),
         Join({{U32(16), U32(20), U32(24), U8(44), U8(48), U16(40), U32(28), U32(32), U32(36), Tx(52, 41),
                Media(93), Media(348), Media(603)},
               Pvs(858, false),
               {U16(1268), Ecc(1272)}})},
        {"MICROAPP_RESULT",
         35,
         true,
         {{732, 5}},
         Join({{U32(16), U32(20), Tx(24, 40), Tx(64, 256)}, Pvs(320, false), {U16(732), Ecc(736)}})},
    };
    return rows;
}

// The expected wire form of a row over a body.
std::vector<uint8_t> Expected(const Row& row, const uint8_t* body) {
    std::vector<uint8_t> out;
    auto bytes = [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
    auto text = [&](size_t at, size_t w) {
        size_t n = 0;
        while (n < w - 1 && body[at + n] != 0) ++n;
        bytes(body + at, n);
        out.push_back(0);
    };
    auto pad = [&] {
        while (out.size() % 4 != 0) out.push_back(0);
    };
    out.push_back(static_cast<uint8_t>(row.type));
    out.push_back(0);
    bytes(body, 2);                        // RCID
    bytes(body + 4, 2);                    // PID
    if (row.dialogue) bytes(body + 8, 8);  // DID, DIDRelSeqNo
    for (const Item& item : row.items) {
        switch (item.kind) {
            case I::kU8:
            case I::kU16:
            case I::kU32:
            case I::kCallId:
            case I::kEcc:
                bytes(body + item.at, item.w);
                break;
            case I::kText:
                text(item.at, item.w);
                break;
            case I::kText4:
                text(item.at, item.w);
                pad();
                break;
            case I::kMedia: {
                const uint8_t protocol = body[item.at];
                out.push_back(protocol);
                if (protocol == 'D') {
                    bytes(body + item.at + 1, 1);  // the low byte of the int32 type
                    bytes(body + item.at + 5, 1);  // and of the int32 format
                    text(item.at + 9u, 211);
                } else if (protocol == 'T') {
                    text(item.at + 1u, 211);
                } else if (protocol != 0) {
                    bytes(body + item.at + 1, 1);  // library
                    text(item.at + 2u, 211);
                }
                break;
            }
            case I::kAlign:
                pad();
                break;
        }
    }
    return out;
}

using VXRTWireGoldenTest = lnq_test::LnqTest;

TEST_F(VXRTWireGoldenTest, EveryTypeWritesItsItemsInOrder) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> internal(kInternalBufferSize, 0);
        platform::StoreU32(internal.data(), static_cast<uint32_t>(row.type));
        platform::StoreU16(internal.data() + 4, kVXRTRevision);
        uint8_t* body = internal.data() + kHeaderSize;
        for (size_t i = 0; i < kMaxBodySize; ++i) body[i] = static_cast<uint8_t>(0x21 + (i * 37) % 211);
        for (const Set& set : row.sets) {
            if (set.width == 1)
                body[set.at] = static_cast<uint8_t>(set.value);
            else
                platform::StoreU32(body + set.at, static_cast<uint32_t>(set.value));
        }
        const std::vector<uint8_t> expected = Expected(row, body);

        std::vector<uint8_t> wire(8192, 0xEE);
        Reporter reporter;
        const size_t length =
            EncodeWZUMsg(internal.data(), internal.size(), wire.data(), wire.size(), reporter);
        EXPECT_TRUE(reporter.reasons.empty());
        wire.resize(length);
        ASSERT_EQ(wire.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            if (wire[i] != expected[i]) {
                ADD_FAILURE() << "wire byte " << i << " is " << int{wire[i]} << ", not " << int{expected[i]};
                break;
            }
        }

        // Read back into a fresh buffer, the same wire form comes out again.
        std::vector<uint8_t> back(kInternalBufferSize, 0);
        platform::StoreU16(back.data() + 4, kVXRTRevision);
        ASSERT_TRUE(DecodeWZUMsg(wire.data(), wire.size(), back.data(), back.size(), reporter));
        std::vector<uint8_t> again(8192, 0xEE);
        again.resize(EncodeWZUMsg(back.data(), back.size(), again.data(), again.size(), reporter));
        EXPECT_EQ(again, wire);
    }
}

}  // namespace
}  // namespace vxrt
