// Golden wire forms of the control, outcome, queueing and network call-control types at the current
// revision, written from their item lists independently of the codec. The internal body holds a
// different non-zero byte at every offset (so every field has a value of its own and every text runs to
// its last character); counts and ECC lengths are set to small values (an odd ECC block of 5 bytes).
// Each row's expected bytes are built from its items in wire order and compared with the encoder's
// output; the wire form then decodes back to the same encoding.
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

// Wire items: u8/u16/u32 of the field at `at`; callid: 36 bytes; text4: text(w) padded to 4; align;
// ecc: the bytes of ECCData at `at`, as many as the value set for the ECC length.
enum class I : uint8_t { kU8, kU16, kU32, kCallId, kText4, kAlign, kEcc };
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
constexpr Item Align() {
    return {I::kAlign, 0, 0};
}
constexpr Item Ecc(uint16_t at) {
    return {I::kEcc, at, 5};
}

struct Set {
    uint16_t at;
    int32_t value;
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
std::vector<Item> Pvs(uint16_t from) {
    std::vector<Item> items;
    for (int i = 0; i < 10; ++i) items.push_back(T4(static_cast<uint16_t>(from + 41 * i), 41));
    return items;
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
    };
    return rows;
}

// The expected wire form of a row over a body.
std::vector<uint8_t> Expected(const Row& row, const uint8_t* body) {
    std::vector<uint8_t> out;
    auto bytes = [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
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
            case I::kText4: {
                size_t n = 0;
                while (n < item.w - 1u && body[item.at + n] != 0) ++n;
                bytes(body + item.at, n);
                out.push_back(0);
                pad();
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

TEST_F(VXRTWireGoldenTest, EveryControlOutcomeAndNetworkTypeWritesItsItemsInOrder) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> internal(kInternalBufferSize, 0);
        platform::StoreU32(internal.data(), static_cast<uint32_t>(row.type));
        platform::StoreU16(internal.data() + 4, kVXRTRevision);
        uint8_t* body = internal.data() + kHeaderSize;
        for (size_t i = 0; i < kMaxBodySize; ++i) body[i] = static_cast<uint8_t>(0x21 + (i * 37) % 211);
        for (const Set& set : row.sets) platform::StoreU32(body + set.at, static_cast<uint32_t>(set.value));
        const std::vector<uint8_t> expected = Expected(row, body);

        std::vector<uint8_t> wire(8192, 0xEE);
        Reporter reporter;
        const size_t length =
            EncodeVXRTWire(internal.data(), internal.size(), wire.data(), wire.size(), reporter);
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
        ASSERT_TRUE(DecodeVXRTWire(wire.data(), wire.size(), back.data(), back.size(), reporter));
        std::vector<uint8_t> again(8192, 0xEE);
        again.resize(EncodeVXRTWire(back.data(), back.size(), again.data(), again.size(), reporter));
        EXPECT_EQ(again, wire);
    }
}

}  // namespace
}  // namespace vxrt
