/*
 * Checks the VXRT message model against tables written out here by hand, so a slip in a class
 * description shows as a mismatch. The first tests walk the catalogue, building each type new and
 * wrapping it around a buffer; later ones cover count and context checks, the agent-service tail,
 * context variables and the text helpers. Messages come from NewVXRTMessage, which owns its
 * buffer, or WrapVXRTMessage, which borrows the caller's and tells a reporter why it refused.
 * Tests share the fixture's reporter, so its reasons are cleared before each exact comparison that
 * follows earlier refusals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/ecc/ecc_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "platform/byte_order.h"

namespace vxrt {
namespace {

// The catalogue as written down for the interface: type, name, class, fixed body length, dialogue,
// expanded call context, trailing blank of the class's name.
struct CatalogueRow {
    int32_t type;
    const char* name;
    // Null for a type that has a description but no class: NewVXRTMessage returns null for it and
    // WrapVXRTMessage refuses it as an unknown type. Its fixed length is then given as 0.
    const char* className;
    // Body bytes only. The 8-byte header comes on top, so BEGIN_RC_REQ with 8 needs a buffer of 16
    // bytes.
    uint16_t fixed;
    bool dialog;
    bool ecc;
    bool blank;
};

// One row per type from 1 to 60 without gaps. A new message type needs a row here, a new row count
// in the first test, and rows in kDefaults and kECCLengthAt if it has non-zero defaults or a
// context.
constexpr CatalogueRow kCatalogue[] = {
    {1, "BEGIN_RC_REQ", "BeginRCReq", 8, false, false, true},
    {2, "BEGIN_RC_RESP", "BeginRCResp", 12, false, false, true},
    {3, "HALT_RC_REQ", "HaltRCReq", 8, false, false, true},
    {4, "HALT_RC_RESP", "HaltRCResp", 8, false, false, true},
    {5, "RC_DEVIANT_MSG_RCVD", "DeviantMsgRcvd", 12, false, false, true},
    {6, "VXRT_METERS", "VXRTMeters", 336, false, false, true},
    {7, "NEW_CALL", "NewCall", 3488, true, true, true},
    {8, "CONNECT", "Connect", 4000, true, true, true},
    {9, "CALL_EVENT_REPORT", "CallEventReport", 32, true, false, true},
    {10, "REROUTE_REQ", "ReRouteReq", 24, true, false, true},
    {11, "ACTIVITY_TEST_REQ", "ActivityTestReq", 2064, false, false, true},
    {12, "ACTIVITY_TEST_RESP", "ActivityTestResp", 3084, false, false, true},
    {13, "CALL_GAP", "CallGap", 80, true, false, true},
    {14, "REQUEST_INSTRUCTION", "RequestInstr", 816, true, false, true},
    {15, "RUN_SCRIPT", "RunScript", 3108, true, true, true},
    {16, "SCRIPT_RESP", "ScriptResp", 2492, true, true, true},
    {17, "DIALOG_FAIL", "DialogFail", 3104, false, false, true},
    {18, "DIALOG_ERROR_CONF", "DialogErrorConf", 24, true, false, true},
    {19, "ACTIVE_PATH_IND", nullptr, 0, false, false, true},
    {20, "RELEASE_IND", "ReleaseInd", 36, true, false, true},
    {21, "BLIND_TRANSFER_CONF", "BlindTransferConf", 2612, false, true, true},
    {22, "TRANSFER_EVENT", "TransferEvent", 124, false, false, true},
    {23, "CALL_FAILED_EVENT_IND", "CallFailedEvent", 52, false, false, true},
    {24, "VRU_QUEUE_SERVICE", "VRUQueueService", 80, true, false, true},
    {25, "VRU_QUEUE_EVENT", "VRUQueueEvent", 124, true, false, true},
    {26, "TERMINATE_DIALOG_REQ", "TerminateDialogueReq", 24, true, false, false},
    {27, "TERMINATE_DIALOG_RESP", "TerminateDialogueResp", 36, true, false, false},
    {28, "ROUTING_ENABLED_EVENT", "RoutingEnabledEvent", 8, false, false, false},
    {29, "ROUTING_DISABLED_EVENT", "RoutingDisabledEvent", 12, false, false, false},
    {30, "MICROAPP_CONTEXT", "MicroappContext", 1072, true, false, true},
    {31, "MICROAPP_PLAY", "MicroappPlay", 3728, true, true, true},
    {32, "MICROAPP_PLAY_CONTINUE", "MicroappPlayContinue", 3860, true, false, true},
    {33, "MICROAPP_COLLECT_DATA", "MicroappCollectData", 3284, true, true, true},
    {34, "MICROAPP_MENU", "MicroappMenu", 3272, true, true, true},
    {35, "MICROAPP_RESULT", "MicroappResult", 2736, true, true, true},
    {36, "NET_EVENT_REPORT", nullptr, 0, false, false, true},
    {37, "CONSULT_CONF", "ConsultTransferConf", 2604, false, true, true},
    {38, "CALL_HELD_EVENT_IND", "CallHeldEvent", 80, false, false, true},
    {39, "CALL_ORIGINATED_EVENT_IND", "CallOriginatedEvent", 80, false, false, true},
    {40, "CALL_ESTABLISHED_EVENT_IND", "CallEstablishedEvent", 80, false, false, true},
    {41, "ALTERNATE_CALL_REQ_IND", "AlternateCallReq", 120, false, false, true},
    {42, "ALTERNATE_CALL_CONF_IND", "AlternateCallConf", 52, false, false, true},
    {43, "RETRIEVED_EVENT", "CallRetrievedEvent", 84, false, false, true},
    {44, "RECONNECT_CALL_REQ_IND", "ReconnectCallReq", 120, false, false, true},
    {45, "RECONNECT_CALL_CONF_IND", "ReconnectCallConf", 52, false, false, true},
    {46, "CONNECTION_CLEARED_EVENT", "CallConnectionClearedEvent", 84, false, false, true},
    {47, "CONSULT_TRANSFER_REQ", "ConsultativeTransferReq", 120, false, false, true},
    {48, "CONSULT_TRANSFER_CONF", "ConsultativeTransferConf", 52, false, false, true},
    {49, "CONFERENCE_CALL_REQ_IND", "ConferenceCallReq", 120, false, false, true},
    {50, "CONFERENCE_CALL_CONF_IND", "ConferenceCallConf", 52, false, false, true},
    {51, "CONFERENCED_EVENT", "CallConferencedEvent", 84, false, false, true},
    {52, "DROP_CONNECTION_REQ", nullptr, 0, false, false, true},
    {53, "DROP_CONNECTION_CONF", "DropConnectionConf", 52, false, false, true},
    {54, "CALL_TYPE_CHANGE", nullptr, 0, false, false, true},
    {55, "GET_QUEUED_TASK_REQ", "GetQueuedTaskReq", 36, true, false, false},
    {56, "GET_QUEUED_TASK_RESP", "GetQueuedTaskResp", 28, true, false, false},
    {57, "KQ_GRACEFUL_SHUTDOWN", "KQGracefulShutdownInd", 140, false, false, true},
    {58, "VRU_CONNECT", "VRUConnect", 3864, true, true, true},
    {59, "SERVICE_UPDATE", "ServiceUpdate", 64, true, false, false},
    {60, "KQ_GRACEFUL_SHUTDOWN_RESPONSE", "KQGracefulShutdownResp", 12, false, false, true},
};

// Defaults of new messages: (type, body offset, width, value); every other body byte is zero.
struct DefaultRow {
    int32_t type;
    uint16_t offset;
    // The comparison handles 4 and 2 only; a row with another width would leave the expected bytes
    // at zero.
    uint8_t width;
    int32_t value;
};
// Offsets count from the body start, as in the field descriptions. For example {57, 8, 2, 1} is
// NumPeripherals of a new KQ_GRACEFUL_SHUTDOWN, which starts at 1, and {11, 8, 4, 1} is
// NumOfRequests of a new ACTIVITY_TEST_REQ.
constexpr DefaultRow kDefaults[] = {
    {7, 32, 4, 1},  {7, 3124, 4, -1},  {7, 3384, 4, -1},  {7, 3428, 4, -1},  {17, 8, 4, 2},
    {17, 12, 4, 1}, {17, 3092, 4, -1}, {17, 3096, 4, -1}, {17, 3100, 4, -1}, {11, 8, 4, 1},
    {12, 8, 4, 1},  {27, 24, 4, -1},   {27, 28, 4, -1},   {27, 32, 4, -1},   {57, 8, 2, 1},
};

// Where each class with context keeps ECCDataLen (ECCData follows it).
constexpr std::pair<int32_t, uint16_t> kECCLengthAt[] = {
    {7, 864},   {8, 1332},  {58, 1252}, {15, 864}, {16, 488}, {31, 1724},
    {33, 1280}, {34, 1268}, {35, 732},  {21, 472}, {37, 464},
};

uint16_t ECCLengthAt(int32_t type) {
    for (auto [t, at] : kECCLengthAt) {
        if (t == type) return at;
    }
    // Body offset 0 holds RCID, so 0 can't be mistaken for a real ECCDataLen position. A class
    // with context that has no row in the table therefore fails the offset check.
    return 0;
}

// Keeps each refusal in order of arrival, with reasons[i] and types[i] belonging together.
// Comparing the whole reasons vector proves both the reason and that it was reported exactly once.
class ReasonAndTypeReporter : public VXRTReporter {
  public:
    void Refused(uint32_t reason, int32_t type, size_t) override {
        reasons.push_back(reason);
        types.push_back(type);
    }
    std::vector<uint32_t> reasons;
    std::vector<int32_t> types;
};

// An internal buffer: header {type, 0x1261, 0} and a zero body of `body` bytes.
std::vector<uint8_t> Buffer(int32_t type, size_t body) {
    // Zero filling also gives the reserved header word its required 0 and sets every count and
    // ECCDataLen to 0, so a buffer of exactly the fixed length wraps without a tail or a context
    // image.
    std::vector<uint8_t> buffer(kHeaderSize + body, 0);
    platform::StoreU32(buffer.data(), static_cast<uint32_t>(type));
    platform::StoreU16(buffer.data() + 4, 0x1261);
    return buffer;
}

class VXRTModelTest : public lnq_test::LnqTest {
  protected:
    void TearDown() override {
        // Variables are registered through static calls and outlive the test object. Without this,
        // the "Lang" variable of one test would still be defined in the next.
        ecc::ECCConfigManagement::DeleteAllVariables();
        LnqTest::TearDown();
    }
    ReasonAndTypeReporter reporter;
};

TEST_F(VXRTModelTest, EveryTypeMatchesTheCatalogueAndIsBuiltNewWithItsDefaults) {
    ASSERT_EQ(std::size(kCatalogue), 60u);
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.name);
        const VXRTClassInfo* info = FindVXRTClass(row.type);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, row.name);
        // The name lookup knows types up to 54 only. Type 55 still has GET_QUEUED_TASK_REQ in its
        // description, and GetMsgName shows it, but VXRTTypeName answers with the unknown text.
        EXPECT_STREQ(VXRTTypeName(row.type), row.type <= 54 ? row.name : "Unknown WZU VXRT Message!");
        if (!row.className) {
            EXPECT_EQ(info->className, nullptr);
            EXPECT_EQ(NewVXRTMessage(row.type), nullptr);
            continue;
        }
        EXPECT_STREQ(info->className, row.className);
        std::unique_ptr<VXRTBaseMSG> msg = NewVXRTMessage(row.type);
        // ASSERT rather than EXPECT, because the lines below dereference the message.
        ASSERT_NE(msg, nullptr);
        EXPECT_TRUE(msg->OwnsBuffer());
        EXPECT_EQ(msg->GetFixedLength(), row.fixed);
        EXPECT_EQ(msg->GetVariableLength(), 0);
        EXPECT_EQ(msg->GetMsgName(), std::string(row.name) + (row.blank ? " " : ""));
        // The dialogue flag must agree with the real base class, since code that needs the
        // dialogue id may reach it by this cast.
        EXPECT_EQ(dynamic_cast<VXRTBaseDialogMSG*>(msg.get()) != nullptr, row.dialog);
        EXPECT_EQ(msg->Context() != nullptr, row.ecc);
        const uint8_t* buffer = msg->GetBuffer();
        EXPECT_EQ(platform::LoadU32(buffer), static_cast<uint32_t>(row.type));
        // Written as a literal, so a changed kVXRTRevision fails here instead of passing
        // unnoticed.
        EXPECT_EQ(platform::LoadU16(buffer + 4), 0x1261);
        EXPECT_EQ(platform::LoadU16(buffer + 6), 0);
        // Starts as all zeros and receives the type's defaults. Comparing the entire body then
        // catches a missing default as well as a stray non-zero byte in any other field.
        std::vector<uint8_t> expected(row.fixed, 0);
        for (const DefaultRow& d : kDefaults) {
            if (d.type != row.type) continue;
            if (d.width == 4) platform::StoreU32(expected.data() + d.offset, static_cast<uint32_t>(d.value));
            if (d.width == 2) platform::StoreU16(expected.data() + d.offset, static_cast<uint16_t>(d.value));
        }
        EXPECT_EQ(std::vector<uint8_t>(buffer + 8, buffer + 8 + row.fixed), expected);
        if (row.ecc) {
            ASSERT_NE(info->eccLength, nullptr);
            EXPECT_EQ(info->eccLength->offset, ECCLengthAt(row.type));
            // The 4-byte length and a full 2000-byte image must fit inside the fixed body. For
            // CONNECT that is 1332 + 4 + 2000 = 3336, within 4000.
            EXPECT_LE(info->eccLength->offset + 4u + 2000u, row.fixed);
        }
    }
}

TEST_F(VXRTModelTest, AWrappedBodyMustHoldTheHeaderAndTheFixedBody) {
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> buffer = Buffer(row.type, row.fixed);
        reporter.reasons.clear();
        if (!row.className) {
            EXPECT_EQ(WrapVXRTMessage(buffer.data(), buffer.size(), reporter), nullptr);
            // The header is complete and the type is in the catalogue, yet the reason is the same
            // as for a number outside it.
            EXPECT_EQ(reporter.reasons, std::vector<uint32_t>{kVXRTUnknownType});
            continue;
        }
        // One byte under header plus fixed body is the largest size that must be refused. For
        // BEGIN_RC_REQ that means 15 bytes fail and 16 pass.
        EXPECT_EQ(WrapVXRTMessage(buffer.data(), buffer.size() - 1, reporter), nullptr);
        EXPECT_EQ(reporter.reasons, std::vector<uint32_t>{kVXRTShortBody});
        const std::vector<uint8_t> before = buffer;
        {
            // The inner scope ends the message's life before the buffer is compared with its
            // earlier copy, so the comparison covers the destructor too.
            std::unique_ptr<VXRTBaseMSG> msg = WrapVXRTMessage(buffer.data(), buffer.size(), reporter);
            ASSERT_NE(msg, nullptr);
            EXPECT_FALSE(msg->OwnsBuffer());
            EXPECT_EQ(msg->GetBuffer(), buffer.data());
            EXPECT_EQ(msg->GetFixedLength(), row.fixed);
        }
        EXPECT_EQ(buffer, before);  // destroying a wrapped message leaves the buffer alone
    }
    reporter.reasons.clear();
    // One byte less than the header, so the type must not be read at all; the reason is the short
    // header, not an unknown type.
    std::vector<uint8_t> shortHeader(7, 0);
    EXPECT_EQ(WrapVXRTMessage(shortHeader.data(), shortHeader.size(), reporter), nullptr);
    // 61 and, below, 0 lie just outside the valid range of 1 to 60. The large body rules out
    // length as the cause of the refusal.
    std::vector<uint8_t> unknown = Buffer(61, 4000);
    EXPECT_EQ(WrapVXRTMessage(unknown.data(), unknown.size(), reporter), nullptr);
    std::vector<uint8_t> zero = Buffer(0, 4000);
    EXPECT_EQ(WrapVXRTMessage(zero.data(), zero.size(), reporter), nullptr);
    EXPECT_EQ(reporter.reasons,
              (std::vector<uint32_t>{kVXRTShortHeader, kVXRTUnknownType, kVXRTUnknownType}));
}

TEST_F(VXRTModelTest, CountsAndTheContextImageAreCheckedBeforeWrapping) {
    struct Case {
        const char* name;
        int32_t type;
        // Bytes in the buffer after the header: the fixed body plus any tail, so 64 + 5 is a
        // SERVICE_UPDATE with five tail bytes.
        size_t body;
        uint16_t at;
        uint8_t width;
        int32_t value;
        uint32_t refusal;  // 0: wrapped
    };
    // Negative counts are refused, but counts past capacity are not. For VRU_CONNECT a body holds
    // at most 4000 bytes, so (4000 - 3864) / 2 = 68 services fit. A count of 30000 is therefore
    // treated as 68 and needs a tail of 136 bytes; 100 bytes are too few.
    const Case cases[] = {
        {"negative NumOfEvents", 17, 3104, 12, 4, -1, kVXRTNegativeCount},
        {"NumOfEvents past capacity is clamped later", 17, 3104, 12, 4, 100000, 0},
        {"negative NumOfRequests", 11, 2064, 8, 4, -5, kVXRTNegativeCount},
        {"negative NumPeripherals", 57, 140, 8, 2, -1, kVXRTNegativeCount},
        {"negative NumQueued", 25, 124, 40, 2, -2, kVXRTNegativeCount},
        {"negative NumAgentServices", 59, 64, 16, 2, -1, kVXRTNegativeCount},
        {"three services need six tail bytes", 59, 64 + 5, 16, 2, 3, kVXRTShortTail},
        {"three services with their tail", 59, 64 + 6, 16, 2, 3, 0},
        {"services past capacity need the whole tail", 58, 3864 + 100, 3816, 2, 30000, kVXRTShortTail},
        {"services clamped to the 68 a message holds", 58, 3864 + 136, 3816, 2, 30000, 0},
        {"ECCDataLen 2001", 7, 3488, 864, 4, 2001, kVXRTBadContext},
        {"ECCDataLen negative", 8, 4000, 1332, 4, -1, kVXRTBadContext},
        {"ECCDataLen over a cut image", 21, 2612, 472, 4, 3, kVXRTBadContext},
        {"ECCDataLen 2000 of a well-formed image", 37, 2604, 464, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer = Buffer(c.type, c.body);
        uint8_t* body = buffer.data() + 8;
        // The cast keeps the bit pattern, so -1 is stored as FF FF FF FF and read back as a
        // negative count.
        if (c.width == 4) platform::StoreU32(body + c.at, static_cast<uint32_t>(c.value));
        if (c.width == 2) platform::StoreU16(body + c.at, static_cast<uint16_t>(c.value));
        reporter.reasons.clear();
        std::unique_ptr<VXRTBaseMSG> msg = WrapVXRTMessage(buffer.data(), buffer.size(), reporter);
        if (c.refusal) {
            EXPECT_EQ(msg, nullptr);
            EXPECT_EQ(reporter.reasons, std::vector<uint32_t>{c.refusal});
        } else {
            EXPECT_NE(msg, nullptr);
            // Clamping an excessive count is silent: the message is wrapped and no reason is
            // reported.
            EXPECT_TRUE(reporter.reasons.empty());
        }
    }
}

TEST_F(VXRTModelTest, AWrappedTailClassCopiesItsAgentServices) {
    std::vector<uint8_t> buffer = Buffer(VRU_CONNECT, 3864 + 6);
    platform::StoreU16(buffer.data() + 8 + 3816, 3);
    // The negative value shows that the sign survives, and 300 needs both bytes of its int16.
    const int16_t services[] = {7, -2, 300};
    for (int i = 0; i < 3; ++i)
        platform::StoreU16(buffer.data() + 8 + 3864 + 2 * i, static_cast<uint16_t>(services[i]));
    std::unique_ptr<VXRTBaseMSG> msg = WrapVXRTMessage(buffer.data(), buffer.size(), reporter);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->GetFixedLength(), 3864);
    EXPECT_EQ(msg->GetVariableLength(), 6);
    EXPECT_EQ(msg->GetAgentServices(), (std::vector<int16_t>{7, -2, 300}));
    // One guard byte follows the 3864 + 6 bytes that CopyBody should write. It must still be 0xAA
    // afterwards, which proves that nothing is written past the tail.
    std::vector<uint8_t> copy(3864 + 6 + 1, 0xAA);
    msg->CopyBody(copy.data());
    EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + 3870),
              std::vector<uint8_t>(buffer.begin() + 8, buffer.end()));
    EXPECT_EQ(copy.back(), 0xAA);
    // A new one whatever its services: fixed length 3864 and 64.
    VXRTMSGVRUConnect fresh;
    // More services than a message can hold: 100 are cut to 68, and both the variable length and
    // the count field must follow the cut list rather than the list passed in.
    fresh.SetAgentServices(std::vector<int16_t>(100, 1));
    EXPECT_EQ(fresh.GetFixedLength(), 3864);
    EXPECT_EQ(fresh.GetVariableLength(), 2 * 68);
    EXPECT_EQ(fresh.GetInt(vru_connect::NumAgentServices), 68);
}

TEST_F(VXRTModelTest, TheContextOfAWrappedMessageHoldsTheVariablesThatArrived) {
    // Registered before any context is used, as the test later looks the variable up both by its
    // number 4 and by the name "Lang".
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(4, "Lang", 20, 0, 0), 0);
    std::vector<uint8_t> buffer = Buffer(NEW_CALL, 3488);
    {
        // Constructed directly on the buffer, without the length and count checks of
        // WrapVXRTMessage. The buffer is large enough here; other callers have to ensure that
        // themselves.
        VXRTMSGNewCall empty(buffer.data());
        // The old text shows that a defined variable that did not arrive is reported as success
        // with an empty value, not left untouched.
        std::string value = "stale";
        EXPECT_EQ(empty.GetScalarValue(4, value), 0);
        EXPECT_EQ(value, "");
    }
    ecc_test::Image image = ecc_test::Image().Scalar(4, "fr");
    // Length at 864 and image at 868 must both be in place before wrapping, because the wrapper
    // checks the image against the length.
    platform::StoreU32(buffer.data() + 8 + 864, static_cast<uint32_t>(image.size()));
    std::memcpy(buffer.data() + 8 + 868, image.data(), image.bytes.size());
    std::unique_ptr<VXRTBaseMSG> msg = WrapVXRTMessage(buffer.data(), buffer.size(), reporter);
    ASSERT_NE(msg, nullptr);
    std::string value;
    EXPECT_EQ(msg->Context()->GetScalarValue(4, value), 0);
    EXPECT_EQ(value, "fr");

    // SetECC: body and context agree; a refused image leaves both empty.
    VXRTMSGConnect connect;
    ecc_test::Image other = ecc_test::Image().Scalar(4, "de");
    EXPECT_EQ(connect.SetECC(other.size(), other.data()), 0);
    EXPECT_EQ(connect.GetInt(connect::ECCDataLen), other.size());
    EXPECT_EQ(connect.GetScalarValueByName("Lang", value), 0);
    EXPECT_EQ(value, "de");
    ecc_test::Image cut = ecc_test::Image().I32(4).Raw("xx");
    EXPECT_EQ(connect.SetECC(cut.size(), cut.data()), ecc::ECC_ERROR_BINDATA_FORMAT);
    // A refused image is also traced as a failed assertion, besides the returned error.
    EXPECT_TRUE(Traced("Assertion failed: ret == ECC_ERROR_SUCCESS.  File: VXRTMSG."));
    // The "de" set before is gone: a failed SetECC clears the earlier context instead of keeping
    // it.
    EXPECT_EQ(connect.GetInt(connect::ECCDataLen), 0);
    EXPECT_EQ(connect.GetScalarValue(4, value), 0);
    EXPECT_EQ(value, "");
    // The image passed is far shorter than 2001 bytes, so this call relies on the length being
    // refused before any data is read.
    EXPECT_EQ(connect.SetECC(2001, cut.data()), ecc::ECC_ERROR_BINDATA_SIZE);

    // A copy owns its own buffer and takes the variables over.
    EXPECT_EQ(connect.SetECC(other.size(), other.data()), 0);
    // Set before the copy is made, so that the copy can be checked for body fields as well as for
    // context variables.
    connect.SetDialogID(77, 3);
    VXRTMSGConnect copy(connect);
    EXPECT_TRUE(copy.OwnsBuffer());
    EXPECT_NE(copy.GetBuffer(), connect.GetBuffer());
    EXPECT_EQ(copy.GetDialogID(), 77);
    EXPECT_EQ(copy.GetDIDRelSeqNo(), 3);
    EXPECT_EQ(copy.GetScalarValue(4, value), 0);
    EXPECT_EQ(value, "de");
}

TEST_F(VXRTModelTest, TextFieldHelpers) {
    uint8_t field[41];
    // Non-zero filling, so that a zero found later must have been written by the helper.
    std::memset(field, 0xEE, sizeof(field));
    VXRTSetStringField(field, 41, std::string(40, 'a'));
    EXPECT_EQ(VXRTFieldToString(field, 41), std::string(40, 'a'));
    // 41 characters don't fit a 41-byte field: the last one is dropped and byte 40 becomes the
    // NUL.
    VXRTSetStringField(field, 41, std::string(41, 'b'));
    EXPECT_EQ(VXRTFieldToString(field, 41), std::string(40, 'b'));
    EXPECT_EQ(field[40], 0);
    VXRTSetStringField(field, 41, "ab");
    // The rest of the field is zeroed, not just terminated, so none of the earlier 'b' characters
    // remain behind the short text.
    EXPECT_EQ(std::vector<uint8_t>(field + 2, field + 41), std::vector<uint8_t>(39, 0));
    // A field without its NUL is read within its width.
    std::memset(field, 'z', sizeof(field));
    EXPECT_EQ(VXRTFieldToString(field, 41), std::string(41, 'z'));

    uint8_t fields[10 * 41];
    std::memset(fields, 'x', sizeof(fields));
    VXRTCopyStringArray({"one", "two"}, fields, 41, 41, 10);
    EXPECT_EQ(VXRTFieldToString(fields, 41), "one");
    EXPECT_EQ(VXRTFieldToString(fields + 41, 41), "two");
    // The eight fields without a value become empty instead of keeping their old bytes.
    for (int i = 2; i < 10; ++i) EXPECT_EQ(fields[41 * i], 0) << i;

    uint8_t number[33];
    // The smallest int32, written as a subtraction because 2147483648 itself doesn't fit an int.
    // It is also the longest result: 11 characters and a NUL.
    VXRTIntToText(-2147483647 - 1, number);
    EXPECT_STREQ(reinterpret_cast<char*>(number), "-2147483648");
}

TEST_F(VXRTModelTest, CodeNames) {
    EXPECT_STREQ(OperationCodeName(0), "CLASSIC");
    EXPECT_STREQ(OperationCodeName(1), "BLIND_TRANSFER");
    EXPECT_STREQ(OperationCodeName(2), "CONSULT");
    EXPECT_STREQ(OperationCodeName(4), "RONA");
    EXPECT_STREQ(OperationCodeName(5), "CONSULT_RONA");
    // 3 is a gap between valid codes, not the end of the range, so a plain upper-bound test would
    // not be enough.
    EXPECT_STREQ(OperationCodeName(3), "INVALID OPCODE <3>");
    EXPECT_STREQ(OperationCodeName(65535), "INVALID OPCODE <65535>");
    EXPECT_STREQ(CooperationFlagName(0), "COOP_NONE");
    EXPECT_STREQ(CooperationFlagName(2), "INVALID_COOP_FLAG");
    EXPECT_STREQ(CooperationFlagName(3), "COOP_DROP");
    const std::pair<uint8_t, const char*> protocols[] = {
        {0, "NULL"},    {'D', "DATA"},      {'F', "FILE"}, {'H', "HTTP"},
        {'O', "OTHER"}, {'S', "STREAMING"}, {'T', "TEXT"}, {'Z', "Unknown(90)"}};
    for (auto [protocol, name] : protocols) EXPECT_EQ(MediaProtocolName(protocol), name);
}

TEST_F(VXRTModelTest, MediaSpecifierTexts) {
    uint8_t spec[255] = {};
    std::string text;
    PrintMediaSpecifier(spec, text);
    EXPECT_EQ(text, "Media Specifier: Protocol=NULL\n");
    spec[0] = 'D';
    // DATA layout: protocol at byte 0, type at 1, format at 5 and text from 9. The integers are
    // unaligned, hence StoreU32 rather than a cast.
    platform::StoreU32(spec + 1, 3);
    platform::StoreU32(spec + 5, 1);
    std::memcpy(spec + 9, "hello.wav", 10);
    // The printer appends to its argument, so the text is cleared before each case.
    text.clear();
    PrintMediaSpecifier(spec, text);
    EXPECT_EQ(text, "Media Specifier: Protocol=DATA: Type=3 Format=1 'hello.wav'\n");
    std::memset(spec, 0, sizeof(spec));
    spec[0] = 'F';
    std::memcpy(spec + 2, "menu.wav", 9);
    text.clear();
    PrintMediaSpecifier(spec, text);
    // FILE keeps a library character at byte 1 and the name from byte 2. The zero library byte is
    // printed as a blank, which gives the two spaces.
    EXPECT_EQ(text, "Media Specifier: Protocol=FILE: Library=  'menu.wav'\n");
    spec[0] = 'T';
    spec[1] = 'h';
    spec[2] = 'i';
    // Ends the text at "hi"; the rest of "menu.wav" from the case before still follows in the
    // buffer.
    spec[3] = 0;
    text.clear();
    PrintMediaSpecifier(spec, text);
    EXPECT_EQ(text, "Media Specifier: Protocol=TEXT: 'hi'\n");
    spec[0] = 'Z';
    spec[1] = 'S';
    text.clear();
    PrintMediaSpecifier(spec, text);
    // An unknown protocol is printed with its decimal code and then laid out like FILE: 'S' is the
    // library and the 'i' left at byte 2 is the name.
    EXPECT_EQ(text, "Media Specifier: Protocol=Unknown(90): Library=S 'i'\n");
    // A specifier without a NUL is read within its 255 bytes.
    std::memset(spec, 'q', sizeof(spec));
    spec[0] = 'T';
    text.clear();
    PrintMediaSpecifier(spec, text);
    // 255 bytes less the protocol byte leave 254 characters.
    EXPECT_EQ(text, "Media Specifier: Protocol=TEXT: '" + std::string(254, 'q') + "'\n");
}

TEST_F(VXRTModelTest, CallIDTexts) {
    uint8_t ids[36] = {};
    std::string text;
    platform::StoreU32(ids + 8, 0x1234);  // not shown while PCID is 0
    VXRTPrintCallIDs(text, "KQCallID", ids);
    EXPECT_EQ(text, " KQCallID={N/A}");
    // The set starts with four int16 values at 0, 2, 4 and 6, followed by seven 32-bit words from
    // 8, which makes 8 + 28 = 36 bytes.
    const int16_t shorts[] = {5, 6, -1, 2};
    for (int i = 0; i < 4; ++i) platform::StoreU16(ids + 2 * i, static_cast<uint16_t>(shorts[i]));
    // DID and RemDID are printed in hex without padding, the next three in decimal, and the last
    // two as the halves of CCID with eight hex digits each, so 0x10 becomes x00000010.
    const uint32_t words[] = {0x1234, 0xABC, 7, 8, 9, 0xDEADBEEF, 0x10};
    for (int i = 0; i < 7; ++i) platform::StoreU32(ids + 8 + 4 * i, words[i]);
    text.clear();
    VXRTPrintCallIDs(text, "JVNCallID", ids);
    EXPECT_EQ(text,
              " JVNCallID={PCID=5,RCID=6,Remote=-1,2,DID=0x1234,RemDID=0xabc,Grp=7,Data=8,RtrData=9,"
              "CCID=xdeadbeef/x00000010}");
    uint8_t shortId[8] = {};
    text.clear();
    VXRTPrintShortCallID(text, "OrigRCCallID", shortId);
    EXPECT_EQ(text, " OrigRCCallID={N/A}");
    platform::StoreU16(shortId, 3);
    platform::StoreU16(shortId + 2, 4);
    platform::StoreU32(shortId + 4, 255);
    text.clear();
    VXRTPrintShortCallID(text, "OrigRCCallID", shortId);
    EXPECT_EQ(text, " OrigRCCallID={PCID=3,RCID=4,DID=0xff}");
}

TEST_F(VXRTModelTest, LongTextsAreTracedInPartsThatEndAtAnEqualsSignOrALineBreak) {
    VXRTPrintLongText("Short", "a=1 b=2");
    EXPECT_TRUE(Traced("Short: a=1 b=2"));
    std::string text;
    for (int i = 0; text.size() < 2500; ++i)
        text += " Name" + std::to_string(i) + "=value" + std::to_string(i);
    // Cut to exactly 2500 characters. With the 8-character name a part stays under 1092
    // characters, so two parts can't hold the text and three are needed.
    text.resize(2500);
    // Drops the record of the short text, so that the loop sees only the parts of this call.
    outputs.displayed.clear();
    VXRTPrintLongText("NEW_CALL", text);
    std::string rebuilt;
    int parts = 0;
    for (const auto& record : outputs.displayed) {
        std::string line = LnqPlainEventText(record.data());
        std::string head = "NEW_CALL (part " + std::to_string(parts + 1) + "):\n";
        // Searched for rather than expected at the start, as the displayed line may carry other
        // text in front of the head.
        size_t at = line.find(head);
        ASSERT_NE(at, std::string::npos) << line;
        std::string part = line.substr(at + head.size());
        EXPECT_LT(part.size() + std::strlen("NEW_CALL"), 1100u);
        // The first two parts must break after an equals sign; the last one simply ends where the
        // text ends.
        if (parts < 2) {
            EXPECT_EQ(part.back(), '=');
        }
        rebuilt += part;
        ++parts;
    }
    EXPECT_EQ(parts, 3);
    // Joined together, the parts give the text back, so no character is lost or repeated at a
    // break.
    EXPECT_EQ(rebuilt, text);
    // A line feed ends a part and is dropped.
    outputs.displayed.clear();
    // 1201 characters without an equals sign, so the line feed is the only preferred place to
    // break.
    std::string lines = std::string(600, 'a') + "\n" + std::string(600, 'b');
    VXRTPrintLongText("X", lines);
    EXPECT_TRUE(Traced("X (part 1):\n" + std::string(600, 'a')));
    EXPECT_TRUE(Traced("X (part 2):\n" + std::string(600, 'b')));
    // A name too long for any part still ends.
    VXRTPrintLongText(std::string(1200, 'n').c_str(), "a=b");
}

}  // namespace
}  // namespace vxrt
