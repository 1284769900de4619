// Golden layouts of the TPCSTA confirmations: one class of every fixed-part kind and every area-2 record,
// each field set to a value of its own, compared byte for byte with the offsets of the layouts (literal
// here, not taken from the code): the image header {peripheral id u16 at 0, eventClass u16 at 2, eventType
// u16 at 4, invoke id at 8, client invoke id at 12}, the fixed part from image offset 16, area 2 with its
// used length u16 at 32 and its data from 34.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"

namespace tpcsta_confirmation_golden_test_local {

using Bytes = std::vector<uint8_t>;

// Takes the value apart by shifts, so the low byte comes first whatever the host's byte order:
// 0x01020304 gives 04 03 02 01. The cast to unsigned first keeps the shifts free of sign extension
// for a negative value.
Bytes I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}
// The 16-bit counterpart of I32, low byte first: 0x1388 gives 88 13.
Bytes I16(int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
}
// A text field of `size` bytes: the characters, zeros behind them.
Bytes Text(const std::string& text, size_t size) {
    // Filling with zeros up front means the comparison also covers the bytes behind the text, so
    // leftovers in a message's field would show. A text longer than the field is cut at `size`,
    // with no terminator kept.
    Bytes out(size, 0);
    std::memcpy(out.data(), text.data(), std::min(text.size(), size));
    return out;
}
// Joins the parts without any padding, so gaps in a layout must be passed as bytes of their own.
// An earlier result can be a part too, which is how the desk settings below grow step by step.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A ConnectionID: call id, device id text[64], device id type (72 bytes).
Bytes Connection(int32_t call, const std::string& device, int32_t type) {
    // 4 + 64 + 4 bytes: the device id starts at 4 and its type at 68.
    return Cat({I32(call), Text(device, 64), I32(type)});
}

// The client invoke id at 12 takes four bytes, so the fixed part follows at 16.
constexpr size_t kFixed = 16;
constexpr size_t kArea2Used = 32;
// The used length is a u16, so the data starts two bytes behind it; record offsets are added to
// this one.
constexpr size_t kArea2Data = 34;

// One run of bytes to find in a built message. The offset counts from the start of the image or of
// the area-2 image, not from the fixed part or the record, so the rows add kFixed or kArea2Data
// themselves.
struct Expect {
    enum Where { kImage, kArea2 } where;
    size_t offset;
    Bytes bytes;
};

// `make` builds the message only when the loop reaches the row, so a failure inside it is reported
// under that row's name. `area2Used` is the size of the class's private-data record, or 0 for a
// class that keeps none.
struct Case {
    const char* what;
    std::function<std::unique_ptr<TPCSTAConfEventMsg>()> make;
    uint16_t eventType;
    uint16_t area2Used;
    std::vector<Expect> expected;
};

using ConfirmationGoldenTest = lnq_test::LnqTest;

// Builds each message through its public setters and compares the raw bytes. Fields within a
// message get different values where possible, so two swapped offsets show up as a mismatch.
TEST_F(ConfirmationGoldenTest, EveryFixedPartAndRecordSitsAtItsOffsets) {
    const int32_t services[3] = {0x51, 0x52, 0x53};
    // 508 = 4 + 7 * 72, the whole list. Only two entries are filled, so the five unused ones are
    // compared as zeros.
    Bytes forwarding(508, 0);
    forwarding[0] = 2;  // count 2, then entries {type, on, DN} of 72 bytes from 4
    // These parts make 69 bytes; the last three of the 72-byte entry stay zero from the fill
    // above. The second entry therefore goes to 4 + 72 = 76.
    const Bytes first = Cat({I32(0x61), {1}, Text("fwd-one", 64)});
    const Bytes second = Cat({I32(0x62), {0}, Text("fwd-two", 64)});
    std::copy(first.begin(), first.end(), forwarding.begin() + 4);
    std::copy(second.begin(), second.end(), forwarding.begin() + 76);
    Bytes desk;
    // Eight values 0x70 to 0x77 take bytes 0 to 31, which puts the text at 32 and the end at 64.
    for (int32_t i = 0; i < 8; ++i) desk = Cat({desk, I32(0x70 + i)});
    desk = Cat({desk, Text("desk-text", 32)});
    const Bytes deviceData = {0xD1, 0xD2, 0xD3};

    // The lambdas capture the local buffers by reference; that holds because the loop below calls
    // them while these locals are still alive.
    const std::vector<Case> cases = {
        {"new call + line record (consultation call)",
         [] {
             // The ids have four different bytes each, so a wrong byte order or an exchange of
             // invoke id and client invoke id cannot pass unnoticed.
             auto m = std::make_unique<TPCSTAConsultationCallConfEventMsg>(0x1388, 0x0A0B0C0D, 0x01020304);
             m->SetNewCall(0x11223344, "cons-dev", 1);
             m->SetRecordInt(0, 0x2A2B2C2D);
             m->SetRecordInt(4, 5);
             return m;
         },
         14,
         8,
         {{Expect::kImage, 0, Cat({I16(0x1388), I16(5), I16(14), I16(0), I32(0x0A0B0C0D), I32(0x01020304)})},
          {Expect::kImage, kFixed, Connection(0x11223344, "cons-dev", 1)},
          {Expect::kArea2, kArea2Data, Cat({I32(0x2A2B2C2D), I32(5)})}}},
        {"agent state",
         [] {
             auto m = std::make_unique<TPCSTAQueryAgentStateConfEventMsg>(0x1388, 3, 4);
             m->SetAgentState(0x01020304);
             return m;
         },
         34,
         0,
         {{Expect::kImage, kFixed, I32(0x01020304)}}},
        {"device info + device info record",
         [&deviceData] {
             auto m = std::make_unique<TPCSTAQueryDeviceInfoConfEventMsg>(0x1388, 3, 4);
             m->SetDeviceInfo("info-dev", 0x0A, 0x21);
             m->SetRecordInt(0, 0x31);
             m->SetRecordInt(4, 0x32);
             m->SetRecordInt(44, 0x33);  // line handle 1
             m->SetRecordInt(84, 0x34);  // line type 1
             m->SetPrivateData(0x35, 3, deviceData.data());
             // Writes three neighbouring places in one call: the type at 124, the length 3 at 128
             // and the bytes from 132, which the last expectation checks as one run.
             return m;
         },
         38,
         960,
         {{Expect::kImage, kFixed, Cat({Text("info-dev", 64), I32(0x0A), {0x21}})},
          {Expect::kArea2, kArea2Data, Cat({I32(0x31), I32(0x32)})},
          {Expect::kArea2, kArea2Data + 44, I32(0x33)},
          {Expect::kArea2, kArea2Data + 84, I32(0x34)},
          {Expect::kArea2, kArea2Data + 124, Cat({I32(0x35), I32(3), deviceData})}}},
        {"flag byte",
         [] {
             auto m = std::make_unique<TPCSTAQueryDndConfEventMsg>(0x1388, 3, 4);
             m->SetDoNotDisturb(0x5A);
             return m;
         },
         30,
         0,
         {{Expect::kImage, kFixed, {0x5A}}}},
        {"forwarding list",
         [&forwarding] {
             auto m = std::make_unique<TPCSTAQueryFwdConfEventMsg>(0x1388, 3, 4);
             m->SetForwarding(forwarding.data());
             return m;
         },
         32,
         0,
         {{Expect::kImage, kFixed, forwarding}}},
        {"last number",
         [] {
             auto m = std::make_unique<TPCSTAQueryLastNumberConfEventMsg>(0x1388, 3, 4);
             m->SetLastNumber("last-dialled");
             return m;
         },
         36,
         0,
         {{Expect::kImage, kFixed, Text("last-dialled", 64)}}},
        {"error + universal failure record",
         [] {
             auto m = std::make_unique<TPCSTAUniversalFailureConfEventMsg>(0x1388, 3, 4);
             m->SetError(0x0E0F);
             m->SetRecordInt(0, 0x4142);
             return m;
         },
         53,
         4,
         {{Expect::kImage, kFixed, I32(0x0E0F)}, {Expect::kArea2, kArea2Data, I32(0x4142)}}},
        {"desk settings",
         [&desk] {
             auto m = std::make_unique<TPCSTAAgentDeskSettingsConfEventMsg>(0x1388, 3, 4);
             m->SetAgentDeskSettings(desk.data());
             return m;
         },
         148,
         0,
         {{Expect::kImage, kFixed, desk}}},
        {"snapshot call record",
         [&services] {
             // The expected bytes cover the record without a gap: 4 + 4 + 72 + 4 + 64 + 40 + 4 +
             // 12 + 116 = 320. The 116 zeros are the 29 unused places of the 32 agent services.
             auto m = std::make_unique<TPCSTASnapshotCallConfEventMsg>(0x1388, 3, 4);
             m->SetRecordInt(0, 0x81);
             m->SetRecordInt(4, 0x82);
             m->SetConsultOriginalCall(0x83, "orig-dev", 1);
             m->SetRecordInt(80, 1);
             m->SetCallGUID("guid-0123");
             m->SetCcaiConfigId("ccai-cfg");
             m->SetAgentServices(services, 3);
             return m;
         },
         121,
         320,
         {{Expect::kArea2, kArea2Data,
           Cat({I32(0x81), I32(0x82), Connection(0x83, "orig-dev", 1), I32(1), Text("guid-0123", 64),
                Text("ccai-cfg", 40), I32(3), I32(0x51), I32(0x52), I32(0x53), Bytes(29 * 4, 0)})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TPCSTAConfEventMsg> message = c.make();
        const uint8_t* image = message->Image().bytes;
        const uint8_t* area2 = message->Area2();
        // Bytes 2 to 5 hold eventClass and eventType; checking them here covers rows that list no
        // header bytes of their own.
        EXPECT_EQ(Bytes(image + 2, image + 6), Cat({I16(5), I16(static_cast<int16_t>(c.eventType))}));
        // The used length must equal the full record size even when few fields were set, as with
        // 960 for device info.
        EXPECT_EQ(Bytes(area2 + kArea2Used, area2 + kArea2Used + 2), I16(static_cast<int16_t>(c.area2Used)));
        for (const Expect& e : c.expected) {
            const uint8_t* base = e.where == Expect::kImage ? image : area2;
            EXPECT_EQ(Bytes(base + e.offset, base + e.offset + e.bytes.size()), e.bytes) << "at " << e.offset;
        }
    }
}

}  // namespace tpcsta_confirmation_golden_test_local
