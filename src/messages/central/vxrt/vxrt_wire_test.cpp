#include "messages/central/vxrt/vxrt_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/ecc/ecc_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_test_support.h"
#include "platform/byte_order.h"

namespace vxrt {
namespace {

using vxrt_test::RecordingReporter;

// Encodes a message object; the wire form as a vector.
std::vector<uint8_t> Encode(const VXRTBaseMSG& msg) {
    std::vector<uint8_t> out(8192, 0xEE);
    RecordingReporter reporter;
    size_t length = EncodeWZUMsg(msg, out.data(), out.size(), reporter);
    EXPECT_TRUE(reporter.reasons.empty());
    out.resize(length);
    return out;
}

// Decodes into a fresh zeroed internal buffer with the revision set as the routing client sets it.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& wire, bool* ok = nullptr) {
    std::vector<uint8_t> internal(kInternalBufferSize, 0);
    platform::StoreU16(internal.data() + 4, kVXRTRevision);
    RecordingReporter reporter;
    bool decoded = DecodeWZUMsg(wire.data(), wire.size(), internal.data(), internal.size(), reporter);
    if (ok) *ok = decoded;
    return internal;
}

class VXRTWireTest : public lnq_test::LnqTest {};

TEST_F(VXRTWireTest, GoldenLengthsAndBytes) {
    struct Case {
        const char* name;
        std::unique_ptr<VXRTBaseMSG> msg;
        size_t length;
    };
    auto dialogFail = std::make_unique<VXRTMSGDialogFail>();
    dialogFail->SetEvent(1, 2, 3, 0);
    auto su3 = std::make_unique<VXRTMSGServiceUpdate>();
    su3->SetText(service_update::CCAIConfigParam, "abc");
    su3->SetAgentServices({1, 2, 3});
    auto resp = std::make_unique<VXRTMSGActivityTestResp>();
    resp->SetNumOfResponses(0);
    auto shut0 = std::make_unique<VXRTMSGKQGracefulShutdownInd>();
    shut0->SetNumPeripherals(0);
    auto shut2 = std::make_unique<VXRTMSGKQGracefulShutdownInd>();
    shut2->SetNumPeripherals(2);
    Case cases[] = {
        {"NEW_CALL with empty texts", std::make_unique<VXRTMSGNewCall>(), 258},
        {"CONNECT with empty texts", std::make_unique<VXRTMSGConnect>(), 300},
        {"SERVICE_UPDATE without services", std::make_unique<VXRTMSGServiceUpdate>(), 16},
        {"SERVICE_UPDATE with three services", std::move(su3), 28},
        {"DIALOG_FAIL with one event", std::move(dialogFail), 34},
        {"ACTIVITY_TEST_RESP without responses", std::move(resp), 8},
        {"KQ_GRACEFUL_SHUTDOWN without peripherals", std::move(shut0), 8},
        {"KQ_GRACEFUL_SHUTDOWN with two", std::move(shut2), 16},
        {"VRU_QUEUE_SERVICE with an empty text", std::make_unique<VXRTMSGVRUQueueService>(), 40},
        {"ROUTING_DISABLED_EVENT", std::make_unique<VXRTMSGRoutingDisabledEvent>(), 10},
        {"BEGIN_RC_REQ", std::make_unique<VXRTMSGBeginRCReq>(), 6},
        {"CALL_GAP with an empty called party", std::make_unique<VXRTMSGCallGap>(), 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encode(*c.msg).size(), c.length);
    }

    // CALL_GAP: header, four uint32, the NUL of the empty text and one padding byte (31 -> 32), then the
    // two one-byte fields.
    VXRTMSGCallGap gap;
    gap.SetRoutingClientAndPeripheralID(5, 6);
    gap.SetDialogID(0x01020304, 9);
    gap.SetInt(call_gap::GrpDelKey, 1);
    gap.SetInt(call_gap::Reason, 2);
    gap.SetInt(call_gap::Duration, 3);
    gap.SetInt(call_gap::Interval, 4);
    gap.SetInt(call_gap::Priority, 0x105);
    gap.SetInt(call_gap::DialogueEnds, 1);
    const std::vector<uint8_t> golden = {
        13, 0, 5, 0, 6, 0, 4, 3, 2, 1, 9, 0, 0, 0,        // type, RCID, PID, DID, DIDRelSeqNo
        1,  0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,  // GrpDelKey, Reason, Duration, Interval
        0,  0,                                            // empty CalledParty#: NUL and padding to 32
        5,  1,                                            // Priority (low byte), DialogueEnds
    };
    EXPECT_EQ(Encode(gap), golden);

    // VRU_QUEUE_SERVICE writes RtrCID before RtrDate.
    VXRTMSGVRUQueueService service;
    service.SetInt(vru_queue_service::RtrDate, 11);
    service.SetInt(vru_queue_service::RtrCID, 22);
    std::vector<uint8_t> wire = Encode(service);
    EXPECT_EQ(platform::LoadU32(wire.data() + 14), 22u);
    EXPECT_EQ(platform::LoadU32(wire.data() + 18), 11u);

    // SERVICE_UPDATE with three services: count (no padding needed at 16), "abc" and its NUL, the
    // services, padding.
    std::vector<uint8_t> su = Encode(*cases[3].msg);
    const std::vector<uint8_t> tail = {3, 0, 'a', 'b', 'c', 0, 1, 0, 2, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(su.begin() + 14, su.end()), tail);
}

TEST_F(VXRTWireTest, NarrowedFieldsAndTheHeader) {
    VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(70000, 40000);
    connect.SetInt(connect::LabelType, 258, 3);
    std::vector<uint8_t> wire = Encode(connect);
    EXPECT_EQ(platform::LoadU16(wire.data() + 2), 4464);
    std::vector<uint8_t> internal = Decode(wire);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(internal.data() + 8)), 4464);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(internal.data() + 8 + 4)), -25536);
    EXPECT_EQ(platform::LoadU32(internal.data() + 8 + 312 + 12), 2u);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(internal.data())), CONNECT);

    VXRTMSGKQGracefulShutdownResp result;
    result.SetInt(kq_graceful_shutdown_response::Result, 70000);
    internal = Decode(Encode(result));
    EXPECT_EQ(platform::LoadU32(internal.data() + 8 + 8), 70000u);

    // A 41-byte text filled to its last byte goes out as 40 characters and a NUL, then padding.
    VXRTMSGNewCall call;
    std::memset(call.FieldAddress(new_call::CalledParty), 'x', 41);
    wire = Encode(call);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire.data() + 128)), std::string(40, 'x'));
    EXPECT_EQ(wire.size(), 258u + 44 - 4);

    // BEGIN_RC_REQ decodes from its six header bytes.
    bool ok = false;
    internal = Decode({1, 0, 7, 0, 8, 0}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(platform::LoadU32(internal.data()), 1u);
    EXPECT_EQ(platform::LoadU32(internal.data() + 12), 8u);
}

TEST_F(VXRTWireTest, ShortOversizedAndOutOfRangeInputIsRefused) {
    RecordingReporter reporter;
    std::vector<uint8_t> internal(kInternalBufferSize, 0);
    platform::StoreU32(internal.data(), CONNECT);
    EXPECT_FALSE(DecodeWZUMsg(nullptr, 0, internal.data(), internal.size(), reporter));
    EXPECT_EQ(platform::LoadU32(internal.data()), 0u);
    std::vector<uint8_t> big(65537, 0);
    big[0] = 2;
    EXPECT_FALSE(DecodeWZUMsg(big.data(), big.size(), internal.data(), internal.size(), reporter));
    std::vector<uint8_t> unknown = {61, 0, 0, 0, 0, 0};
    EXPECT_FALSE(DecodeWZUMsg(unknown.data(), unknown.size(), internal.data(), internal.size(), reporter));
    EXPECT_EQ(reporter.reasons,
              (std::vector<uint32_t>{kVXRTWireLength, kVXRTWireLength, kVXRTWireUnknownType}));

    // Every type: each cut of its full wire form is refused and leaves the type 0.
    std::mt19937 random(7);
    for (int32_t type = kFirstVXRTType; type <= kLastVXRTType; ++type) {
        std::unique_ptr<VXRTBaseMSG> msg = NewVXRTMessage(type);
        if (!msg) continue;
        SCOPED_TRACE(msg->GetMsgName());
        std::vector<uint8_t> wire = Encode(*msg);
        for (size_t cut = 1; cut + 3 < wire.size(); ++cut) {
            std::vector<uint8_t> prefix(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut));
            bool ok = true;
            std::vector<uint8_t> out = Decode(prefix, &ok);
            EXPECT_FALSE(ok) << cut;
            EXPECT_EQ(platform::LoadU32(out.data()), 0u);
        }
    }

    // Counts above capacity and ECC blocks over 2000 bytes are refused both ways.
    VXRTMSGDialogFail fail;
    fail.SetInt(dialog_fail::NumOfEvents, 257);
    std::vector<uint8_t> out(8192);
    reporter.reasons.clear();
    EXPECT_EQ(EncodeWZUMsg(fail, out.data(), out.size(), reporter), 0u);
    std::vector<uint8_t> wire = {17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2};  // NumOfEvents 257
    EXPECT_FALSE(DecodeWZUMsg(wire.data(), wire.size(), internal.data(), internal.size(), reporter));
    VXRTMSGConnect connect;
    connect.SetInt(connect::ECCDataLen, 2001);
    EXPECT_EQ(EncodeWZUMsg(connect, out.data(), out.size(), reporter), 0u);
    EXPECT_EQ(reporter.reasons, (std::vector<uint32_t>{kVXRTWireCount, kVXRTWireCount, kVXRTWireECC}));
    // The default reporter traces the refusal's text.
    EXPECT_FALSE(DecodeWZUMsg(unknown.data(), 3, internal.data(), internal.size()));
    EXPECT_TRUE(Traced("VXRT message refused: type without a wire layout (type 61, 3 bytes)"));
    // An encoder without room writes nothing usable.
    reporter.reasons.clear();
    VXRTMSGNewCall call;
    EXPECT_EQ(EncodeWZUMsg(call, out.data(), 257, reporter), 0u);
    EXPECT_EQ(reporter.reasons, std::vector<uint32_t>{kVXRTWireNoRoom});
}

// Random contents within each field's width: texts of printable characters shorter than the field,
// integers of any value, lists full, an ECC block of random length.
void Fill(VXRTBaseMSG& msg, std::mt19937& random) {
    auto any = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
    for (const VXRTField* field : msg.GetInfo().fields) {
        for (int32_t e = 0; e < field->count; ++e) {
            switch (field->kind) {
                case FieldKind::Text: {
                    std::string text(static_cast<size_t>(any(field->width)), ' ');
                    for (char& c : text) c = static_cast<char>('!' + any(90));
                    msg.SetText(*field, text, e);
                    break;
                }
                case FieldKind::CallIDs:
                case FieldKind::ShortCallID: {
                    uint8_t* p = msg.FieldAddress(*field, e);
                    for (uint32_t b = 0; b < field->width; ++b) p[b] = static_cast<uint8_t>(random());
                    break;
                }
                case FieldKind::MediaSpecifier: {
                    uint8_t* p = msg.FieldAddress(*field, e);
                    const uint8_t protocols[] = {0, 'D', 'T', 'F'};
                    p[0] = protocols[any(4)];
                    std::string text(static_cast<size_t>(any(211)), 'm');
                    if (p[0] == 'D') {
                        p[1] = static_cast<uint8_t>(any(256));
                        p[5] = static_cast<uint8_t>(any(256));
                        std::memcpy(p + 9, text.c_str(), text.size() + 1);
                    } else if (p[0] == 'T') {
                        std::memcpy(p + 1, text.c_str(), text.size() + 1);
                    } else if (p[0] == 'F') {
                        p[1] = 'L';
                        std::memcpy(p + 2, text.c_str(), text.size() + 1);
                    }
                    break;
                }
                case FieldKind::Bytes:
                    for (uint32_t b = 0; b < field->width; ++b)
                        msg.FieldAddress(*field)[b] = static_cast<uint8_t>(random());
                    break;
                default:
                    msg.SetInt(*field, static_cast<int32_t>(random()), e);
            }
        }
    }
    const VXRTClassInfo& info = msg.GetInfo();
    if (info.eccLength) {
        // A well-formed image of random scalars, up to 2000 bytes.
        ecc_test::Image image;
        const size_t target = static_cast<size_t>(any(2001));
        for (int32_t id = 1;; ++id) {
            std::string value(static_cast<size_t>(any(60)), 'e');
            if (image.bytes.size() + 5 + value.size() > target) break;
            image.Scalar(id, value);
        }
        msg.SetInt(*info.eccLength, image.size());
        if (!image.bytes.empty())
            std::memcpy(msg.FieldAddress(*info.eccLength) + 4, image.data(), image.bytes.size());
    }
    for (const VXRTField* count : info.counts) {
        if (count == info.serviceCount) continue;
        int32_t capacity = 0;
        for (const VXRTField* field : info.fields) capacity = std::max<int32_t>(capacity, field->count);
        msg.SetInt(*count, capacity);
    }
    if (info.serviceCount) {
        std::vector<int16_t> services(
            static_cast<size_t>(any(static_cast<uint32_t>(msg.AgentServiceCapacity()) + 1)));
        for (int16_t& s : services) s = static_cast<int16_t>(random());
        msg.SetAgentServices(services);
    }
}

TEST_F(VXRTWireTest, EveryTypeRoundTripsItsFieldsAtTheCurrentRevision) {
    std::mt19937 random(1261);
    for (int round = 0; round < 20; ++round) {
        for (int32_t type = kFirstVXRTType; type <= kLastVXRTType; ++type) {
            std::unique_ptr<VXRTBaseMSG> msg = NewVXRTMessage(type);
            if (!msg) continue;
            SCOPED_TRACE(msg->GetMsgName());
            msg->SetRoutingClientAndPeripheralID(static_cast<int16_t>(random()),
                                                 static_cast<int16_t>(random()));
            if (auto* dialog = dynamic_cast<VXRTBaseDialogMSG*>(msg.get()))
                dialog->SetDialogID(static_cast<int32_t>(random()), static_cast<int32_t>(random()));
            Fill(*msg, random);
            std::vector<uint8_t> wire = Encode(*msg);
            ASSERT_FALSE(wire.empty());
            bool ok = false;
            std::vector<uint8_t> internal = Decode(wire, &ok);
            ASSERT_TRUE(ok);
            std::unique_ptr<VXRTBaseMSG> back = WrapVXRTMessage(internal.data(), internal.size());
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->GetRoutingClientID(), msg->GetRoutingClientID());
            EXPECT_EQ(back->GetPeripheralID(), msg->GetPeripheralID());
            EXPECT_EQ(back->GetAgentServices(), msg->GetAgentServices());
            const VXRTClassInfo& info = msg->GetInfo();
            int32_t eccLength = info.eccLength ? msg->GetInt(*info.eccLength) : 0;
            for (const VXRTField* field : info.fields) {
                if (std::string(field->name) == "reserved") continue;  // not on the wire
                for (int32_t e = 0; e < field->count; ++e) {
                    SCOPED_TRACE(std::string(field->name) + "[" + std::to_string(e) + "]");
                    const uint8_t* a = msg->FieldAddress(*field, e);
                    const uint8_t* b = back->FieldAddress(*field, e);
                    if (field->kind == FieldKind::Text) {
                        EXPECT_EQ(back->GetText(*field, e), msg->GetText(*field, e));
                    } else if (field->kind == FieldKind::Bytes) {
                        EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(eccLength)), 0);
                    } else if (field->IsInteger()) {
                        // Narrowed on the wire: the low byte (zero-extended) or the low 16 bits
                        // (sign-extended).
                        int32_t sent = msg->GetInt(*field, e);
                        int32_t got = back->GetInt(*field, e);
                        bool carried =
                            got == sent || got == (sent & 0xFF) || got == static_cast<int16_t>(sent);
                        EXPECT_TRUE(carried) << sent << " came back as " << got;
                        EXPECT_EQ(got & 0xFF, sent & 0xFF);
                    } else {
                        EXPECT_EQ(std::memcmp(a, b, field->width), 0);
                    }
                }
            }
            // Decoding is stable: the decoded message encodes to the same wire form.
            EXPECT_EQ(Encode(*back), wire);
        }
    }
}

}  // namespace
}  // namespace vxrt

namespace vxrt {
namespace {

// The wire form written from the item table of NEW_CALL, independently of the codec: a writer of the
// items over a body in which every field holds a value of its own.
class WireWriter {
  public:
    void U8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void Bytes(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
    // The characters up to the first NUL (at most w - 1), one NUL, zeros to the next multiple of 4.
    void Text4(const uint8_t* field, size_t w) {
        size_t n = 0;
        while (n < w - 1 && field[n] != 0) ++n;
        Bytes(field, n);
        U8(0);
        while (out.size() % 4 != 0) U8(0);
    }
    std::vector<uint8_t> out;
};

TEST_F(VXRTWireTest, NewCallGoldenWithEveryFieldSetAndAnOddECCBlock) {
    std::vector<uint8_t> internal(kHeaderSize + 3488, 0);
    platform::StoreU32(internal.data(), 7);
    platform::StoreU16(internal.data() + 4, kVXRTRevision);
    uint8_t* body = internal.data() + kHeaderSize;
    auto word = [&](size_t at, uint32_t v) { platform::StoreU32(body + at, v); };
    auto text = [&](size_t at, const char* t) { std::memcpy(body + at, t, std::strlen(t)); };
    for (size_t at : {0,   4,   8,   12,  16,   20,   24,   28,   32,   36,   296, 300,
                      304, 308, 312, 316, 2868, 2872, 3124, 3384, 3424, 3428, 3432})
        word(at, 0x0A000000u + static_cast<uint32_t>(at) * 0x10101u);
    for (size_t i = 0; i < 72; ++i) body[40 + i] = static_cast<uint8_t>(0x40 + i);  // both call-id sets
    platform::StoreU16(body + 112, 0x1112);
    platform::StoreU16(body + 114, 0x1314);
    body[239] = 0x15;
    body[240] = 0x16;
    text(116, "called-1");
    text(157, "calling-22");
    text(198, "ced-333");
    text(241, "orig");
    text(254, "jvn-called");
    text(320, "uui-text");
    for (int i = 0; i < 10; ++i)
        text(452 + 41 * static_cast<size_t>(i), ("pv" + std::to_string(i + 1)).c_str());
    word(864, 5);  // an odd ECC block: the next item follows its last byte with no padding
    const uint8_t ecc[5] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5};
    std::memcpy(body + 868, ecc, sizeof ecc);
    text(2876, "guid-abc");
    text(2909, "pkid-1");
    text(3038, "loc-name");
    text(3089, "trunk-7");
    text(3128, "sip: header");
    text(3388, "text-3388");
    text(3436, "ccai-param");
    platform::StoreU16(body + 3478, 0x2122);
    for (size_t i = 0; i < 8; ++i) body[3480 + i] = static_cast<uint8_t>(0x90 + i);  // OrigRCCallID

    WireWriter w;
    w.U16(7);
    w.U16(platform::LoadU32(body));
    w.U16(platform::LoadU32(body + 4));
    w.U32(platform::LoadU32(body + 8));
    w.U32(platform::LoadU32(body + 12));
    for (size_t at : {16, 20, 24, 28, 32, 36, 296, 304}) w.U32(platform::LoadU32(body + at));
    w.Bytes(body + 40, 36);
    w.Bytes(body + 76, 36);
    w.U16(0x1112);
    w.U16(0x1314);
    for (size_t at : {239, 240, 300, 316, 308, 312}) w.U8(body[at]);
    for (auto [at, width] : std::initializer_list<std::pair<size_t, size_t>>{
             {116, 41}, {157, 41}, {198, 41}, {241, 13}, {254, 41}, {320, 132}})
        w.Text4(body + at, width);
    for (int i = 0; i < 10; ++i) w.Text4(body + 452 + 41 * static_cast<size_t>(i), 41);
    w.U16(5);
    w.Bytes(ecc, sizeof ecc);
    w.U32(platform::LoadU32(body + 2868));
    w.U32(platform::LoadU32(body + 2872));
    for (auto [at, width] :
         std::initializer_list<std::pair<size_t, size_t>>{{2876, 33}, {2909, 129}, {3038, 51}, {3089, 33}})
        w.Text4(body + at, width);
    w.U32(platform::LoadU32(body + 3124));
    w.Text4(body + 3128, 256);
    w.U32(platform::LoadU32(body + 3384));
    w.Text4(body + 3388, 33);
    for (size_t at : {3424, 3428, 3432}) w.U32(platform::LoadU32(body + at));
    w.Text4(body + 3436, 41);
    w.U16(0x2122);
    w.Bytes(body + 3480, 8);

    std::vector<uint8_t> wire(8192, 0xEE);
    RecordingReporter reporter;
    const size_t length = EncodeWZUMsg(internal.data(), internal.size(), wire.data(), wire.size(), reporter);
    EXPECT_TRUE(reporter.reasons.empty());
    wire.resize(length);
    EXPECT_EQ(wire, w.out);
    // Read back, every carried field returns.
    bool ok = false;
    const std::vector<uint8_t> back = Decode(wire, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + kHeaderSize + 2868, back.begin() + kHeaderSize + 2876),
              std::vector<uint8_t>(body + 2868, body + 2876));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + kHeaderSize + 868, back.begin() + kHeaderSize + 873),
              std::vector<uint8_t>(ecc, ecc + 5));
}

}  // namespace
}  // namespace vxrt
