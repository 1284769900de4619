// qvo-tdm's forms of the network consult transfer events (the vendor records each client type gets, read
// back by the TDM private-data reader) and of the set-device-attributes answer to CTI clients.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/tp_invocations.h"
#include "flavour/tdm/peripheral/acd_private_data.h"
#include "flavour/tdm/requests/tdm_confirmations.h"
#include "flavour/tdm/requests/tdm_nct_events.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call.h"
#include "model/call/call_test_support.h"
#include "platform/byte_order.h"

namespace tdm_requests_test_local {

using namespace tdm_requests;
using F = NCTPrivateForm;
using K = NCTEventKind;

// A private-data area 2 with the vendor record the form writes for the event.
struct Area {
    std::array<uint8_t, kPrivateArea2Size> bytes{};
    Area() { InitPrivateData(bytes.data()); }
    int32_t Word(size_t offset) const {
        return static_cast<int32_t>(platform::LoadU32(bytes.data() + kPrivateDataHeaderSize + offset));
    }
    uint16_t Used() const { return PrivateDataLength(bytes.data()); }
};

NCTPrivateValues Values() {
    NCTPrivateValues values;
    values.skillGroup = 0x02000065;  // skill group 101 at priority 2
    values.lineHandle = 10;
    values.lineType = 7;
    values.service = 301;
    values.extension = "4001";
    MakeConnectionIDRecord(&values.origConn, 100, "4001");
    return values;
}

Area Written(K kind, int32_t clientType, const NCTPrivateValues& values) {
    Area area;
    TdmNCTEventForm().WriteVendorRecord(kind, clientType, values, area.bytes.data());
    return area;
}

// What each client type's made-up events carry.
TEST(TdmNCTEventFormTest, EachClientTypeGetsItsFormOfEachEvent) {
    TdmNCTEventForm form;
    struct Case {
        K kind;
        std::vector<int32_t> types;
        F expected;
    } cases[] = {
        {K::kConferenced, {1, 4, 5, 11, 12, 18}, F::kVendor},
        {K::kConferenced, {19, 26, 30, 32, 49, 52, 54, 55}, F::kGeneric},
        {K::kConferenced, {47, 48}, F::kUnsupported},
        {K::kConferenced, {13, 2, 53}, F::kInvalid},
        {K::kEstablished, {1, 4, 5, 11, 12, 18}, F::kVendor},
        {K::kEstablished, {47, 48}, F::kUnsupported},
        {K::kServiceInitiated, {1, 4, 5, 11, 12, 18}, F::kVendor},
        {K::kServiceInitiated, {47, 48}, F::kSilent},
        {K::kServiceInitiated, {13}, F::kInvalid},
        {K::kOriginated, {1, 5, 11, 12, 18}, F::kVendor},
        {K::kOriginated, {13, 47, 48}, F::kUnsupported},
        {K::kOriginated, {4}, F::kInvalid},
        {K::kConnectionCleared, {1, 5, 11, 12, 18, 19, 29, 50, 55}, F::kEmpty},
        {K::kConnectionCleared, {47, 48}, F::kUnsupported},
        {K::kConnectionCleared, {4, 13}, F::kInvalid},
        {K::kRetrieved, {1, 4, 5, 11, 12, 18, 19, 26, 29, 32, 47, 50, 55}, F::kEmpty},
        {K::kRetrieved, {30, 51, 52, 54}, F::kGeneric},
        {K::kRetrieved, {13, 53}, F::kInvalid},
    };
    for (const Case& c : cases)
        for (int32_t type : c.types)
            EXPECT_EQ(form.FormOf(c.kind, type), c.expected)
                << static_cast<int>(c.kind) << " client type " << type;
    EXPECT_TRUE(form.RetrieveBeforeConference(4));
    EXPECT_FALSE(form.RetrieveBeforeConference(1));
}

// Golden vendor records: each field at its offset, the rest zero, the used length the record's length as the
// TDM reader needs it; and the reader takes back the values.
TEST(TdmNCTEventFormTest, VendorRecordsAreGoldenAndReadBackByTheTdmReader) {
    const NCTPrivateValues values = Values();
    struct Case {
        K kind;
        int32_t clientType;
        AcdInterpretation vendor;
        std::vector<std::pair<size_t, int32_t>> words;  // offset, value
        int32_t connectionAt;                           // OrigConn's offset, -1 none
        int32_t extensionTextAt;                        // the extension as text, -1 none
    } cases[] = {
        {K::kConferenced, 12, AcdInterpretation::kATT, {{0, 0x02000065}, {4, 10}, {8, 7}}, -1, -1},
        {K::kConferenced, 4, AcdInterpretation::kAspect, {{0, 0x02000065}, {4, 10}, {8, 7}}, -1, -1},
        {K::kEstablished,
         1,
         AcdInterpretation::kATT,
         {{0, 0x02000065}, {4, 10}, {8, 7}, {68, -1}, {72, -1}},
         -1,
         -1},
        {K::kEstablished,
         11,
         AcdInterpretation::kSpectrum,
         {{0, 301}, {4, 0x02000065}, {8, 10}, {12, 7}},
         -1,
         -1},
        {K::kServiceInitiated, 12, AcdInterpretation::kATT, {{16, 10}, {20, 7}, {24, 0x02000065}}, -1, 0},
        {K::kServiceInitiated,
         4,
         AcdInterpretation::kAspect,
         {{0, 4001}, {4, 0x02000065}, {8, 10}, {12, 7}},
         20,
         -1},
        {K::kServiceInitiated,
         5,
         AcdInterpretation::kNT,
         {{0, 4001}, {4, 0x02000065}, {8, 10}, {12, 7}},
         24,
         -1},
        {K::kOriginated, 5, AcdInterpretation::kNT, {{0, 0x02000065}, {4, 10}, {8, 7}}, 16, -1},
        {K::kOriginated, 12, AcdInterpretation::kATT, {{0, 0x02000065}, {4, 10}, {8, 7}}, 16, -1},
        {K::kOriginated, 11, AcdInterpretation::kSpectrum, {{4, 0x02000065}, {8, 10}, {12, 7}}, -1, -1},
        {K::kOriginated, 18, AcdInterpretation::kDMS100, {{4, 0x02000065}, {8, 10}, {12, 7}}, -1, -1},
    };
    const AcdEventKind acd[] = {AcdEventKind::kConferenced,       AcdEventKind::kEstablished,
                                AcdEventKind::kServiceInitiated,  AcdEventKind::kOriginated,
                                AcdEventKind::kConnectionCleared, AcdEventKind::kRetrieved};
    for (const Case& c : cases) {
        const AcdEventKind event = acd[static_cast<int>(c.kind)];
        const Area area = Written(c.kind, c.clientType, values);
        const size_t length = AcdRecordMinimumLength(c.vendor, event);
        ASSERT_GT(length, 0u);
        EXPECT_EQ(area.Used(), RoundPrivateData(length)) << c.clientType;
        std::vector<uint8_t> expected(length, 0);
        for (const auto& [offset, value] : c.words)
            platform::StoreU32(expected.data() + offset, static_cast<uint32_t>(value));
        if (c.connectionAt >= 0) WriteConnectionRecord(values.origConn, expected.data() + c.connectionAt);
        if (c.extensionTextAt >= 0) std::memcpy(expected.data() + c.extensionTextAt, "4001", 4);
        EXPECT_EQ(
            std::vector<uint8_t>(area.bytes.begin() + kPrivateDataHeaderSize,
                                 area.bytes.begin() + kPrivateDataHeaderSize + static_cast<long>(length)),
            expected)
            << static_cast<int>(c.kind) << " client type " << c.clientType;
        AcdWorkingValues read;
        ASSERT_TRUE(ReadAcdPrivateData(c.vendor, event, area.bytes.data(), area.bytes.size(), &read, nullptr))
            << c.clientType;
        EXPECT_EQ(read.skillGroup, 0x02000065) << c.clientType;
        if (c.kind == K::kServiceInitiated) {
            EXPECT_EQ(read.agentExtension, "4001") << c.clientType;
        }
    }
    // The established event of an ATT: the line the handler found is -1 of type 3 (as NCT legs carry).
    NCTPrivateValues leg = values;
    leg.lineHandle = -1;
    leg.lineType = 3;
    const Area att = Written(K::kEstablished, 1, leg);
    EXPECT_EQ(att.Word(4), -1);
    EXPECT_EQ(att.Word(8), 3);
    // No vendor record for an event without one, nor for a client type without a vendor.
    EXPECT_EQ(Written(K::kConnectionCleared, 12, values).Used(), 0);
    EXPECT_EQ(Written(K::kConferenced, 30, values).Used(), 0);
}

struct RecordingCtiOutput : CtiClientOutput {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
        sent.emplace_back(type, std::vector<uint8_t>(records, records + length));
    }
};

// CTI_SET_DEVICE_ATTRIBUTES_RESP of qvo-tdm: 16 bytes, the CTI client's invoke id, the result, four reserved
// zero bytes and an empty floating string; neither the client invoke id nor the unique instance id.
TEST(TdmConfirmationsTest, TheSetDeviceAttributesAnswerIsSixteenGoldenBytes) {
    RecordingCtiOutput cti;
    SetCtiClientOutput(&cti);
    TPInvocation invocation;
    invocation.SetOriginator(nullptr, 0x01000500, 77, 9, TPInvokeSource::kCTIClient, "instance-1");
    TdmTPConfirmationForm form;
    form.SendSetDeviceAttributesResp(invocation, -1);
    form.SendSetDeviceAttributesResp(invocation, 0);
    SetCtiClientOutput(nullptr);
    ASSERT_EQ(cti.sent.size(), 2u);
    EXPECT_EQ(cti.sent[0].first, kCTISetDeviceAttributesResp);
    EXPECT_EQ(cti.sent[0].second,
              (std::vector<uint8_t>{0x00, 0x05, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cti.sent[1].second,
              (std::vector<uint8_t>{0x00, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The consult call of a single-step blind transfer takes the compound-request mark.
class TdmBlindTransferTest : public call_test::CallModelTest {};

TEST_F(TdmBlindTransferTest, TheBlindTransfersConsultCallIsMarkedAsACompoundRequest) {
    Call* call = NewActiveCall(31);
    EXPECT_FALSE(call->IsTPBlindTransferCompoundRequest());
    TdmTPConfirmationForm().BlindTransferConsultCall(*call);
    EXPECT_TRUE(call->IsTPBlindTransferCompoundRequest());
}

}  // namespace tdm_requests_test_local
