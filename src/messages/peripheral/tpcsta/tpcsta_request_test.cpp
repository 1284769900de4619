/*
 * Checks the CSTA request messages against a table of expected values and against hand-built
 * client requests. Two tables drive the broad tests: one maps each request's spec to functions
 * that build the message, the other lists what a new message must hold. The sweeping tests walk
 * the registry returned by AllRequestSpecs or the expected rows, find the matching maker by spec
 * address, and read fields back by their index in the spec. The remaining tests take single
 * classes and pin down framing, refusal of unsuitable input, length limits, printing and round
 * trips. A new request class needs an entry in both tables, or the sweeping tests fail.
 */
#include "messages/peripheral/tpcsta/tpcsta_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"

namespace tpcsta_request_test {

namespace {

// In the framed record this value appears low byte first, as 0x88 0x13, so the golden bytes
// further down depend on it.
constexpr uint16_t kPeripheral = 0x1388;  // 5000
// Decimal 37. The defaults test expects invoke hash index 5 for this value, so the two have to be
// changed together.
constexpr int32_t kInvoke = 0x25;
constexpr int32_t kClient = 0x31;

using Factory = std::function<std::unique_ptr<TPCSTARequestMsg>()>;
using CtiFactory = std::function<std::unique_ptr<TPCSTARequestMsg>(const CSTAImage&, const uint8_t*)>;

// Pairs the address of a class's spec with two makers: one for a fresh request, one that copies a
// client's request. The lambdas capture nothing and use just the constants above, so they can be
// kept and called at any time.
template <class T>
std::pair<const RequestSpec*, std::pair<Factory, CtiFactory>> Make() {
    return {&T::kSpec,
            {[] { return std::make_unique<T>(kPeripheral, kInvoke, kClient); },
             [](const CSTAImage& request, const uint8_t* area) {
                 // The peripheral comes from the constant and not from the client's request, which
                 // lets a test see that the constructor puts its own peripheral into the header.
                 return std::make_unique<T>(kPeripheral, request, area);
             }}};
}

// The key is the address of the spec and not its name, so a lookup must use the pointer that the
// registry hands out. Callers use at(), which throws for a class that has no entry here.
const std::map<const RequestSpec*, std::pair<Factory, CtiFactory>>& Factories() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // With equal keys a map keeps just the first entry, so each class must have a spec object of
    // its own.
    static const std::map<const RequestSpec*, std::pair<Factory, CtiFactory>> factories = {
        Make<TPCSTAAlternateCallMsg>(),
        Make<TPCSTAAnswerCallMsg>(),
        Make<TPCSTACallCompletionMsg>(),
        Make<TPCSTAClearCallMsg>(),
        Make<TPCSTAClearConnectionMsg>(),
        Make<TPCSTADeflectCallMsg>(),
        Make<TPCSTAPickupCallMsg>(),
        Make<TPCSTAGroupPickupCallMsg>(),
        Make<TPCSTAHoldCallMsg>(),
        Make<TPCSTAReconnectCallMsg>(),
        Make<TPCSTARetrieveCallMsg>(),
        Make<TPCSTAEscapeServiceMsg>(),
        Make<TPCSTASnapshotCallMsg>(),
        Make<TPCSTASendDTMFMsg>(),
        Make<TPCSTASupervisorAssistMsg>(),
        Make<TPCSTAEmergencyCallMsg>(),
        Make<TPCSTASuperviseCallMsg>(),
        Make<TPCSTANetTakeBacknXferMsg>(),
        Make<TPCSTARecordCallReqMsg>(),
        Make<TPCSTAStopRecordCallReqMsg>(),
        Make<TPCSTAConferenceCallMsg>(),
        Make<TPCSTAConsultationCallMsg>(),
        Make<TPCSTAMakeCallMsg>(),
        Make<TPCSTAMakePredictiveCallMsg>(),
        Make<TPCSTATransferCallMsg>(),
        Make<TPCSTAAssociateDataMsg>(),
        Make<TPCSTAQueryMwiMsg>(),
        Make<TPCSTAQueryDndMsg>(),
        Make<TPCSTAQueryFwdMsg>(),
        Make<TPCSTAQueryAgentStateMsg>(),
        Make<TPCSTAQueryLastNumberMsg>(),
        Make<TPCSTAQueryDeviceInfoMsg>(),
        Make<TPCSTASetMwiMsg>(),
        Make<TPCSTASetDndMsg>(),
        Make<TPCSTASetFwdMsg>(),
        Make<TPCSTASetAgentStateMsg>(),
        Make<TPCSTASnapshotDeviceMsg>(),
        Make<TPCSTAAgentDeskSettingsMsg>(),
        Make<TPCSTASetDeviceAttributesMsg>(),
        Make<TPCSTAAgentGreetingControlReqMsg>(),
    };
    return factories;
}

// What a new request of each class holds, as the request tables give it: eventType, area-2 used length,
// and the fields whose default is not zero, empty or a default ConnectionID.
struct Expected {
    // Must match the spec's own className letter for letter, since SpecNamed finds the spec by
    // this text.
    const char* className;
    uint16_t eventType;
    // Length that PrivateDataLength must report for area 2 right after construction; 0 means the
    // class starts with nothing in it.
    uint16_t area2Used;
    // Keyed by field name. An integer field that is not listed is expected to be 0; entries listed
    // with 0 still have their name checked against the spec.
    std::map<std::string, int32_t> defaults;
};

// Row order carries no meaning because rows are matched by name, but the number of rows must equal
// the number of registered specs.
const std::vector<Expected>& ExpectedRequests() {
    static const std::vector<Expected> rows = {
        {"TPCSTAAlternateCallMsg", 1, 64, {}},
        {"TPCSTAAnswerCallMsg", 3, 64, {}},
        {"TPCSTACallCompletionMsg", 5, 0, {}},
        {"TPCSTAClearCallMsg", 7, 64, {}},
        {"TPCSTAClearConnectionMsg", 9, 68, {{"CompoundRequestType", -1}}},
        {"TPCSTADeflectCallMsg", 15, 64, {}},
        {"TPCSTAPickupCallMsg", 17, 0, {}},
        {"TPCSTAGroupPickupCallMsg", 19, 0, {}},
        {"TPCSTAHoldCallMsg", 21, 4, {{"Reservation", 0}, {"CompoundRequestType", -1}}},
        {"TPCSTAReconnectCallMsg", 39, 0, {}},
        {"TPCSTARetrieveCallMsg", 41, 0, {}},
        {"TPCSTAEscapeServiceMsg", 89, 64, {}},
        {"TPCSTASnapshotCallMsg", 120, 0, {}},
        {"TPCSTASendDTMFMsg", 130, 0, {{"ToneDuration", -1}, {"PauseDuration", -1}}},
        {"TPCSTASupervisorAssistMsg", 134, 176, {}},
        {"TPCSTAEmergencyCallMsg", 137, 176, {}},
        {"TPCSTASuperviseCallMsg", 140, 176, {}},
        {"TPCSTANetTakeBacknXferMsg", 203, 0, {{"Is_DTMFD", 0}}},
        {"TPCSTARecordCallReqMsg",
         209,
         72,
         {{"PlayToneDirection", 0x7FFFFFFF}, {"InvocationType", 0x7FFFFFFF}}},
        {"TPCSTAStopRecordCallReqMsg", 211, 68, {{"InvocationType", 0x7FFFFFFF}}},
        {"TPCSTAConferenceCallMsg", 11, 2824, {{"AlertRings", -1}}},
        {"TPCSTAConsultationCallMsg", 13, 2808, {{"AlertRings", -1}, {"ConsultType", 0}}},
        {"TPCSTAMakeCallMsg", 23, 2764, {{"AlertRings", -1}, {"ConsultType", 0}}},
        {"TPCSTAMakePredictiveCallMsg",
         25,
         2816,
         {{"AlertRings", -1},
          {"AnswerDetectTime", -1},
          {"AnswerDetectControl1", -1},
          {"AnswerDetectControl2", -1},
          {"AllocationState", 0}}},
        {"TPCSTATransferCallMsg", 51, 2812, {{"AlertRings", -1}, {"ConsultType", 1}}},
        {"TPCSTAAssociateDataMsg", 132, 2748, {{"CalledPartyDisposition", 0}}},
        {"TPCSTAQueryMwiMsg", 27, 0, {}},
        {"TPCSTAQueryDndMsg", 29, 0, {}},
        {"TPCSTAQueryFwdMsg", 31, 0, {}},
        {"TPCSTAQueryAgentStateMsg", 33, 4, {{"AGSTID", -1}}},
        {"TPCSTAQueryLastNumberMsg", 35, 0, {}},
        {"TPCSTAQueryDeviceInfoMsg", 37, 4, {{"DataRequest", 0}}},
        {"TPCSTASetMwiMsg", 43, 0, {{"Messages", 0}}},
        {"TPCSTASetDndMsg", 45, 0, {{"DoNotDisturb", 0}}},
        {"TPCSTASetFwdMsg", 47, 0, {{"ForwardingType", 0}, {"ForwardingOn", 1}}},
        {"TPCSTASetAgentStateMsg",
         49,
         1168,
         {{"AgentMode", 1}, {"Word1152", 1}, {"Word1156", 0}, {"Word1160", 9}, {"Word1164", 0}}},
        {"TPCSTASnapshotDeviceMsg", 122, 0, {}},
        {"TPCSTAAgentDeskSettingsMsg", 147, 0, {}},
        {"TPCSTASetDeviceAttributesMsg",
         156,
         0,
         {{"Type", 0}, {"Svc#", -1}, {"SvcID", -1}, {"SG#", -1}, {"SGID", -1}, {"callType", -1}}},
        {"TPCSTAAgentGreetingControlReqMsg", 160, 0, {{"Action", 2}}},
    };
    return rows;
}

// Walks the registry and compares by text. An unknown name gives null, which the caller has to
// test before using the result as a key.
const RequestSpec* SpecNamed(const std::string& name) {
    size_t count = 0;
    const RequestSpec* const* all = AllRequestSpecs(&count);
    for (size_t i = 0; i < count; ++i) {
        if (name == all[i]->className) return all[i];
    }
    return nullptr;
}

// Returns the position in spec.fields, which is the same index that GetInt, GetText and the other
// accessors take; -1 means there is no such field.
int FieldNamed(const RequestSpec& spec, const std::string& name) {
    for (int i = 0; i < spec.count; ++i) {
        if (name == spec.fields[i].name) return i;
    }
    return -1;
}

using RequestTest = lnq_test::LnqTest;

// Builds each class through its plain constructor and compares header, area lengths and fields
// with the row. The kind of a field decides which accessor reads it.
TEST_F(RequestTest, EveryRequestClassStartsWithItsDefaults) {
    size_t count = 0;
    AllRequestSpecs(&count);
    // A class registered without a row would never be visited by the loop below, so the counts are
    // compared first.
    ASSERT_EQ(count, ExpectedRequests().size());
    for (const Expected& row : ExpectedRequests()) {
        const RequestSpec* spec = SpecNamed(row.className);
        ASSERT_NE(spec, nullptr) << row.className;
        auto msg = Factories().at(spec).first();
        // A reference into the message, so msg has to stay alive until the end of the loop body.
        const CSTAImage& image = msg->Image();
        EXPECT_TRUE(CheckCSTAEventType(image, kCSTAClassRequest, row.eventType)) << row.className;
        EXPECT_EQ(image.PeripheralID(), kPeripheral);
        EXPECT_EQ(image.InvokeID(), kInvoke);
        EXPECT_EQ(image.ClientInvokeID(), kClient);
        EXPECT_EQ(msg->GetInvokeIDHashIndex(), 5);
        EXPECT_EQ(PrivateDataLength(msg->Area1()), 0) << row.className;
        // Area 1 starts empty for each row, while area 2 may already be laid out to its full
        // length, as with 2764 bytes for the make call request.
        EXPECT_EQ(PrivateDataLength(msg->Area2()), row.area2Used) << row.className;
        for (int i = 0; i < spec->count; ++i) {
            const ReqFieldSpec& field = spec->fields[i];
            const std::string where = std::string(row.className) + "." + field.name;
            switch (field.kind) {
                case ReqKind::kConnection:
                    // A connection nobody has set reads as call -1 with an empty device. Call ID 0
                    // would be a different answer from "no call".
                    EXPECT_EQ(msg->GetCallID(i), -1) << where;
                    EXPECT_EQ(msg->GetDeviceID(i), "") << where;
                    EXPECT_EQ(msg->GetDeviceIDType(i), 0) << where;
                    break;
                case ReqKind::kTextCut:
                case ReqKind::kTextTerminated:
                    EXPECT_EQ(msg->GetText(i), "") << where;
                    break;
                case ReqKind::kInt32:
                case ReqKind::kInt16:
                case ReqKind::kUInt8: {
                    const auto it = row.defaults.find(field.name);
                    // The three integer widths share one accessor, so a single comparison serves
                    // them. For AlertRings the row gives -1; for a field the row leaves out, 0 is
                    // expected.
                    EXPECT_EQ(msg->GetInt(i), it != row.defaults.end() ? it->second : 0) << where;
                    break;
                }
                default:
                    break;
            }
        }
        // A misspelt name in the table would otherwise go unnoticed, because the lookup above is
        // by the spec's names and falls back to 0.
        for (const auto& [name, value] : row.defaults) EXPECT_GE(FieldNamed(*spec, name), 0) << name;
        // call data starts empty with no user-to-user protocol
        if (msg->GetUserToUserData() != nullptr) {
            EXPECT_EQ(msg->GetUserToUserLength(), 0) << row.className;
            EXPECT_EQ(msg->GetUserToUserProtocol(), -1) << row.className;
            uint8_t variables[kCallVariablesSize];
            msg->GetCallVariables(variables);
            // Looks at the first byte of each variable's slot; a zero there makes the variable an
            // empty string whatever follows it.
            for (size_t v = 0; v < kCallVariableCount; ++v) EXPECT_EQ(variables[v * kCallVariableSize], 0);
        }
    }
}

// A CTI client's CSTA request of `spec` whose fixed part holds a distinct value in every field.
CSTAImage CtiRequest(const RequestSpec& spec) {
    CSTAImage request;
    // Clears the gaps between fields and the unused tails of text fields, so that later byte
    // comparisons have defined contents on both sides.
    std::memset(request.bytes, 0, sizeof request.bytes);
    // The peripheral is left at 0 on purpose: a message that later reports 5000 must have written
    // it itself.
    request.SetHeader(0, kCSTAClassRequest, spec.eventType);
    request.SetInvokeIDs(0x77, 0x1234);
    for (int i = 0; i < spec.count; ++i) {
        const ReqFieldSpec& field = spec.fields[i];
        // Fields flagged inRecord are not written to the fixed part. The copy test skips the same
        // fields, and the two conditions have to stay in step.
        if (field.inRecord) continue;
        uint8_t* p = request.Fixed() + field.offset;
        switch (field.kind) {
            case ReqKind::kConnection:
                // A connection is a 4-byte call ID, 64 bytes of device text from offset 4 and a
                // 4-byte type at offset 68. Field 2 gets call 102, device "dev2" and type 1.
                platform::StoreU32(p, 100 + i);
                std::memcpy(p + 4, "dev", 3);
                p[7] = static_cast<uint8_t>('0' + i);
                platform::StoreU32(p + 68, 1);
                break;
            case ReqKind::kTextCut:
            case ReqKind::kTextTerminated:
                // Filling half the width leaves zeros behind the letters, so the text ends inside
                // its field: a width of 64 holds 32 letters and 32 zeros.
                std::memset(p, 'a' + i, field.width / 2);
                break;
            case ReqKind::kInt32:
                // The four bytes differ for small field numbers, so a copy that is shifted or has
                // its bytes swapped does not compare equal by chance. Field 4 holds 0x01020304.
                platform::StoreU32(p, 0x01020300u + i);
                break;
            case ReqKind::kInt16:
                platform::StoreU16(p, static_cast<uint16_t>(0x0300 + i));
                break;
            case ReqKind::kUInt8:
                p[0] = static_cast<uint8_t>(0x40 + i);
                break;
            default:
                break;
        }
    }
    return request;
}

// Sends one client request per registered class through the copying constructor and compares
// source and result field by field in raw bytes, without going through the accessors.
TEST_F(RequestTest, AFromCtiRequestCopyPlacesEachFieldAtTheSameOffsets) {
    std::vector<uint8_t> ctiArea(kPrivateArea2Size, 0);
    std::memset(ctiArea.data(), 0x5C, 32);  // the area header's first 32 bytes travel along
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    // Puts 6 data bytes into the area. The comparison further down covers the header plus 8 bytes,
    // 2 more than the data itself.
    AppendPrivateData(ctiArea.data(), data, sizeof data, kPrivateArea2Size);
    size_t count = 0;
    const RequestSpec* const* all = AllRequestSpecs(&count);
    for (size_t s = 0; s < count; ++s) {
        const RequestSpec& spec = *all[s];
        const CSTAImage request = CtiRequest(spec);
        auto msg = Factories().at(&spec).second(request, ctiArea.data());
        // Stops the test on a refusal, since a refused message keeps its defaults and the field
        // comparisons would then only add noise.
        ASSERT_TRUE(msg->Constructed()) << spec.className;
        // Both IDs must be the client's 0x77 and 0x1234, not the constants used for fresh
        // requests.
        EXPECT_EQ(msg->GetInvokeID(), 0x77);
        EXPECT_EQ(msg->GetClientInvokeID(), 0x1234);
        EXPECT_EQ(msg->Image().PeripheralID(), kPeripheral);
        for (int i = 0; i < spec.count; ++i) {
            const ReqFieldSpec& field = spec.fields[i];
            if (field.inRecord) continue;
            // Gives the number of bytes the field occupies in the fixed part. Text kinds take
            // their width from the spec; the others have a size set by their kind.
            const size_t width = field.kind == ReqKind::kConnection ? kConnectionIDSize
                                 : field.kind == ReqKind::kInt32    ? 4
                                 : field.kind == ReqKind::kInt16    ? 2
                                 : field.kind == ReqKind::kUInt8    ? 1
                                                                    : field.width;
            EXPECT_EQ(std::memcmp(msg->Image().Fixed() + field.offset, request.Fixed() + field.offset, width),
                      0)
                << spec.className << "." << field.name;
        }
        // A class that does not take the client's area must come out with length 0 in area 2, even
        // though a filled area was passed in.
        if (spec.takesCtiArea) {
            EXPECT_EQ(std::memcmp(msg->Area2(), ctiArea.data(), kPrivateDataHeaderSize + 8), 0)
                << spec.className;
        } else {
            EXPECT_EQ(PrivateDataLength(msg->Area2()), 0) << spec.className;
        }
    }
}

// Follows a client's make call from its raw bytes to the framed record and compares the start of
// the record with bytes written out by hand.
TEST_F(RequestTest, AMakeCallFromACtiRequestFramesTheClientsFields) {
    CSTAImage request;
    std::memset(request.bytes, 0, sizeof request.bytes);
    // 23 is the event type of the make call request. With another number the constructor would
    // refuse the image and there would be nothing to frame.
    request.SetHeader(0, kCSTAClassRequest, 23);
    request.SetInvokeIDs(9, 3);
    std::memcpy(request.Fixed(), "5001", 4);
    // With no NUL in its 64 bytes, the field can be read correctly only by a reader that stops at
    // the field's width.
    std::memset(request.Fixed() + 64, '7', 64);  // a called device of 64 characters: no NUL
    std::vector<uint8_t> ctiArea(kPrivateArea2Size, 0);
    TPCSTAMakeCallMsg msg(kPeripheral, request, ctiArea.data());
    ASSERT_TRUE(msg.Constructed());
    const uint8_t* record = nullptr;
    size_t size = 0;
    msg.GetFrameRecord(&record, &size);
    // 18 bytes of header and 364 of fixed part, 382 in total. The client's area is empty, so no
    // private data follows.
    ASSERT_EQ(size, 18u + 364);
    // clang-format off
    std::vector<uint8_t> golden = {
        0x6C, 0x01, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,      // L 364, no private data
        0x88, 0x13,  0x08, 0x00,  0x17, 0x00,            // peripheral 5000, class 8, MAKE_CALL
        0x09, 0, 0, 0,  0x03, 0, 0, 0,                   // the client's invoke ids
        '5', '0', '0', '1',
    };
    // clang-format on
    EXPECT_EQ(std::vector<uint8_t>(record, record + golden.size()), golden);
    // The fields begin at 26: 18 header bytes and 8 bytes for the two invoke IDs. After the four
    // characters "5001" the other 60 bytes of the calling device stay zero.
    EXPECT_EQ(std::vector<uint8_t>(record + 26 + 4, record + 26 + 64), std::vector<uint8_t>(60, 0));
    // The called device is the second 64-byte field, so it fills bytes 64 to 127 counted from the
    // first field.
    EXPECT_EQ(std::vector<uint8_t>(record + 26 + 64, record + 26 + 128), std::vector<uint8_t>(64, '7'));
    EXPECT_EQ(msg.GetText(TPCSTAMakeCallMsg::kCalledDevice), std::string(64, '7'));
}

// Three refusals, each with its result code. A refused message remains a usable object with its
// default contents.
TEST_F(RequestTest, AMismatchedOrOverlongCtiRequestIsRefusedWithoutCopying) {
    CSTAImage request = CtiRequest(TPCSTAAnswerCallMsg::kSpec);
    // The image carries event type 3 and this class expects 1. The null area does not matter for
    // the outcome, as the type already rules the request out.
    TPCSTAAlternateCallMsg alternate(kPeripheral, request, nullptr);
    EXPECT_FALSE(alternate.Constructed());
    EXPECT_EQ(alternate.ConstructionResult(), kRequestWrongMessage);
    EXPECT_TRUE(Traced("Construction of TPCSTAAlternateCallMsg failed eventClass=8 eventType=3"));
    // Still the default, so nothing of the client's fixed part was taken over before the refusal.
    EXPECT_EQ(alternate.GetCallID(TPCSTAAlternateCallMsg::kActiveCall), -1);

    // Now the type fits and the class is an event, which shows that both parts of the header are
    // checked.
    request.SetHeader(0, kCSTAClassEvent, 1);
    TPCSTAAlternateCallMsg eventClass(kPeripheral, request, nullptr);
    EXPECT_EQ(eventClass.ConstructionResult(), kRequestWrongMessage);

    std::vector<uint8_t> overlong(kPrivateArea2Size, 0);
    // Writes the length field directly; no data of that size is needed, because the claimed length
    // alone causes the refusal.
    platform::StoreU16(overlong.data() + kPrivateDataLengthOffset, 2873);
    TPCSTAAnswerCallMsg answer(kPeripheral, CtiRequest(TPCSTAAnswerCallMsg::kSpec), overlong.data());
    EXPECT_EQ(answer.ConstructionResult(), kRequestAreaTooLarge);
    // The answer call request starts with 64 bytes in area 2, and that length survives the refused
    // copy.
    EXPECT_EQ(PrivateDataLength(answer.Area2()), 64);
}

TEST_F(RequestTest, SetConnectionIDCutsLongDevicesAndKeepsTheTypeOnAnInvalidOne) {
    TPCSTAHoldCallMsg hold(kPeripheral, 1, 0);
    const int call = TPCSTAHoldCallMsg::kActiveCall;
    // Type 5 is not accepted, yet the call ID and the device are stored. The type keeps its
    // earlier value, here 0, and a trace line reports the number.
    hold.SetConnectionID(call, 42, "1001", 5);
    EXPECT_EQ(hold.GetCallID(call), 42);
    EXPECT_EQ(hold.GetDeviceID(call), "1001");
    EXPECT_EQ(hold.GetDeviceIDType(call), 0);
    EXPECT_TRUE(Traced("TCPCSTAMSG::SetConnectionID - Invalid DeviceType 5 specified."));
    hold.SetConnectionID(call, 42, "1001", 1);
    // A type of -1 also leaves the stored type alone, so the 1 from the call before is still
    // there.
    hold.SetConnectionID(call, 43, "1002", -1);
    EXPECT_EQ(hold.GetDeviceIDType(call), 1);
    const std::string longDevice(70, 'd');
    // The 70 characters are cut to the 64 that the device field holds.
    hold.SetConnectionID(call, 44, longDevice.c_str(), 0);
    EXPECT_EQ(hold.GetDeviceID(call), std::string(64, 'd'));
    // Offset 68 is the 4-byte call ID plus 64 device bytes, the place a 65th character would take.
    EXPECT_EQ(hold.Image().Fixed()[4 + 64], 0);  // the type behind it is untouched: 0
    EXPECT_TRUE(Traced("TCPCSTAMSG::SetConnectionID - DeviceID length to long for device " + longDevice));
    // A null device empties the text; it does not keep the device from the previous call.
    hold.SetConnectionID(call, 45, nullptr, 0);
    EXPECT_EQ(hold.GetDeviceID(call), "");
}

// Covers the setters and getters of the shared call data block, first with oversized input and
// then with an area whose contents came from a client.
TEST_F(RequestTest, CallDataSettersKeepTheirBounds) {
    TPCSTAConsultationCallMsg consult(kPeripheral, 1, 0);
    std::vector<uint8_t> ecc(2500, 0xEC);
    // 2500 bytes are offered and 2000 kept.
    consult.SetECC(2500, ecc.data());
    int32_t size = 0;
    consult.GetECC(&size);
    EXPECT_EQ(size, 2000);
    // The size sits at offset 804 and the data starts at 808. 808 plus 2000 gives 2808, the used
    // length of the area, so index 1999 is its last byte.
    EXPECT_EQ(PrivateDataAt(consult.Area2(), 808)[1999], 0xEC);
    EXPECT_EQ(PrivateDataLength(consult.Area2()), 2808);

    std::vector<uint8_t> uui(200, 'u');
    consult.SetUserToUserData(uui.data(), 200, 4);
    EXPECT_EQ(consult.GetUserToUserLength(), 130);
    EXPECT_EQ(consult.GetUserToUserProtocol(), 4);
    EXPECT_EQ(consult.GetUserToUserData()[129], 'u');
    // 130 of the 200 bytes are stored. The byte behind them must stay zero, which shows that the
    // copy stopped in time.
    EXPECT_EQ(consult.GetUserToUserData()[130], 0);
    // Clearing the data also resets the protocol to -1, although 4 is passed along with the null
    // pointer.
    consult.SetUserToUserData(nullptr, 0, 4);
    EXPECT_EQ(consult.GetUserToUserLength(), 0);
    EXPECT_EQ(consult.GetUserToUserProtocol(), -1);
    consult.SetUserToUserData(uui.data(), 3);
    EXPECT_EQ(consult.GetUserToUserProtocol(), -1);

    uint8_t variables[kCallVariablesSize] = {};
    // 41 bytes of 'v' leave no terminator in the input. Reading back 40 characters shows that the
    // text is closed after the fortieth.
    std::memset(variables, 'v', 41);
    consult.SetCallVariables(variables);
    uint8_t out[kCallVariablesSize];
    consult.GetCallVariables(out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), std::string(40, 'v'));

    TPCSTAAssociateDataMsg associate(kPeripheral, 1, 0);
    // The number is kept as text: 1234 is stored as "1234", and -1 stands for an empty text in
    // both directions.
    EXPECT_EQ(associate.GetAGID(), -1);
    associate.SetAGID(1234);
    EXPECT_EQ(associate.GetAGID(), 1234);
    EXPECT_EQ(associate.GetText(TPCSTAAssociateDataMsg::kAGID), "1234");
    associate.SetAGID(-1);
    EXPECT_EQ(associate.GetAGID(), -1);
    EXPECT_EQ(associate.GetText(TPCSTAAssociateDataMsg::kAGID), "");

    // a CTI client's area 2 can claim anything: reads stay within the fields
    std::vector<uint8_t> hostile(kPrivateArea2Size, 0xFF);
    // A plausible length is needed here. With 0xFF bytes in the length field as well, the
    // constructor would refuse the area and the getters could not be tried.
    platform::StoreU16(hostile.data() + kPrivateDataLengthOffset, 2808);
    TPCSTAConsultationCallMsg fromClient(kPeripheral, CtiRequest(TPCSTAConsultationCallMsg::kSpec),
                                         hostile.data());
    ASSERT_TRUE(fromClient.Constructed());
    fromClient.GetECC(&size);
    EXPECT_EQ(size, 0);  // 0xFFFFFFFF: negative
    // Overwrites the stored size without going through SetECC, so the limit of 2000 must come from
    // the getter itself.
    platform::StoreU32(PrivateDataAt(fromClient.Area2(), 804), 5000);
    fromClient.GetECC(&size);
    EXPECT_EQ(size, 2000);
    EXPECT_EQ(fromClient.GetUserToUserLength(), 130);
    // The copied text fields end within their width and the 0xFF bytes contain no NUL, so 64 is
    // the longest text this field can give.
    EXPECT_EQ(fromClient.GetText(TPCSTAConsultationCallMsg::kCallingDevice).size(), 64u);
}

// The printed lines are compared as text, so spacing, brackets and field order belong to the
// expected result. The lists are then filled past their ends.
TEST_F(RequestTest, SetAgentStateListsAreBoundedAndItsPrinterMasksThePassword) {
    TPCSTASetAgentStateMsg msg(kPeripheral, 0x25, 0);
    msg.SetText(TPCSTASetAgentStateMsg::kDev, "1001");
    msg.SetText(TPCSTASetAgentStateMsg::kAGID, "7001");
    msg.SetText(TPCSTASetAgentStateMsg::kSG, "42");
    msg.SetText(TPCSTASetAgentStateMsg::kPassword, "s3cret-pw");
    msg.SetInt(TPCSTASetAgentStateMsg::kAgentMode, 3);
    // With flags 0 and 1 the line carries AGID=7001 between mode and skill group; with 1 and 0
    // below it does not. Mode 3 is printed as READY and group 42 also in hex as 0x2a.
    msg.Print("sent", 0, 1);
    EXPECT_TRUE(
        Traced("CSTASetAgentState: sent InvokeID=0x25 Dev=1001 AgentMode=READY AGID=7001 SG=42(0x2a)) "
               "SSOEnabled = 0 PrivateData: EventReasonCode=0 WorkMode=0 NumAdditionalGroups=0 PositionID= "
               "SupervisorID= ClientAddress= TerminalName="));
    EXPECT_EQ(outputs.displayed.size(), 1u);  // no groups, no handled calls: one line
    msg.Print("sent", 1, 0);
    EXPECT_TRUE(
        Traced("CSTASetAgentState: sent InvokeID=0x25 Dev=1001 AgentMode=READY SG=42(0x2a)) SSOEnabled = 0"));

    TPCSTASetAgentStateMsg::HandledCall call;
    EXPECT_FALSE(msg.GetHandledCall(-1, &call));
    EXPECT_FALSE(msg.GetHandledCall(0, &call));
    // Six calls are offered and five are kept. The last one kept is at index 4 with call ID 14;
    // call 15 is dropped and the count stays at 5.
    for (int i = 0; i < 6; ++i) msg.AddHandledCall(10 + i, 20, 30, 40, "2001");
    EXPECT_EQ(msg.GetInt(TPCSTASetAgentStateMsg::kNumHandledCalls), 5);
    ASSERT_TRUE(msg.GetHandledCall(4, &call));
    EXPECT_EQ(call.callId, 14);
    EXPECT_FALSE(msg.GetHandledCall(5, &call));
    msg.SetAdditionalGroup(0, "5001");
    msg.SetAdditionalGroup(1, "5002");
    // Valid slots run from 0 to 18, so index 19 is ignored when writing and reads as empty.
    msg.SetAdditionalGroup(19, "ignored");
    EXPECT_EQ(msg.GetAdditionalGroup(19), "");
    // The count is set by hand, and the printer lists that many groups, each as text and in hex:
    // 5001 is 0x1389.
    msg.SetInt(TPCSTASetAgentStateMsg::kNumAdditionalGroups, 2);
    msg.Print("sent", 0, 0);
    EXPECT_TRUE(Traced("AdditionalGroups=5001(0x1389), 5002(0x138a)"));
    EXPECT_TRUE(
        Traced("CSTASetAgentState: sent, HandledCalls=HandledCalls[0]: CallID 10, SG 20, LT 30, Dev 2001."
               "HandledCalls[1]: CallID 11"));

    // counts replaced by a client are held within the lists
    msg.SetInt(TPCSTASetAgentStateMsg::kNumHandledCalls, 900);
    msg.SetInt(TPCSTASetAgentStateMsg::kNumAdditionalGroups, 900);
    EXPECT_EQ(msg.HandledCallCount(), 5);
    EXPECT_EQ(msg.AdditionalGroupCount(), 19);
    // With the stored count already past the end of the list there is no free slot, so the call is
    // not added and the count is not touched.
    msg.AddHandledCall(1, 2, 3, 4, "x");
    EXPECT_EQ(msg.GetInt(TPCSTASetAgentStateMsg::kNumHandledCalls), 900);
    msg.Print("again", 1, 1);
    // Goes through the displayed records collected so far, not just the last print, so the earlier
    // flag combinations are covered too.
    for (const auto& record : outputs.displayed)
        EXPECT_EQ(LnqPlainEventText(record.data()).find("s3cret"), std::string::npos);
}

// Uses a value in the last field of the fixed part to show that nothing is cut off, then frames
// and reloads a request that also has private data.
TEST_F(RequestTest, FramedRequestsCarryAll364FixedBytes) {
    TPCSTANetTakeBacknXferMsg takeBack(kPeripheral, 7, 0);
    takeBack.SetInt(TPCSTANetTakeBacknXferMsg::kIsDTMFD, 0x0A0B0C0D);
    std::vector<uint8_t> body(4012);
    const int32_t size = FrameCSTAImage(5000, takeBack.Image(), takeBack.Area2(), body.data(), body.size());
    ASSERT_EQ(size, 4 + 18 + 364);
    // 22 bytes of length and header, 8 of invoke IDs and 352 of fields lead to 382. The four bytes
    // there end at 386, exactly the framed size.
    EXPECT_EQ(platform::LoadU32(body.data() + 22 + 8 + 352), 0x0A0B0C0Du);

    TPCSTAMakeCallMsg make(kPeripheral, 8, 2);
    make.SetText(TPCSTAMakeCallMsg::kCalledDevice, "9175551234");
    make.SetText(TPCSTAMakeCallMsg::kCCT, "cct");
    const uint8_t* record = nullptr;
    size_t recordSize = 0;
    make.GetFrameRecord(&record, &recordSize);
    // Unlike the client copy above, a fresh make call already has 2764 bytes in area 2, and they
    // follow the fixed part in the record.
    ASSERT_EQ(recordSize, 18u + 364 + 2764);
    // Rebuilds the message from the record's start and end. Default values such as AlertRings -1
    // have to come through as well as the texts that were set.
    TPCSTAMakeCallMsg loaded(kPeripheral, record, record + recordSize, nullptr);
    ASSERT_TRUE(loaded.Constructed());
    EXPECT_EQ(loaded.GetInvokeID(), 8);
    EXPECT_EQ(loaded.GetText(TPCSTAMakeCallMsg::kCalledDevice), "9175551234");
    EXPECT_EQ(loaded.GetText(TPCSTAMakeCallMsg::kCCT), "cct");
    EXPECT_EQ(loaded.GetInt(TPCSTAMakeCallMsg::kAlertRings), -1);
}

// The confirmation is accepted with class and type both right, and refused when just the class is
// changed.
TEST_F(RequestTest, TheGreetingControlConfirmationChecksItsClassAndType) {
    TPCSTAAgentGreetingControlConfMsg fresh(kPeripheral, 3, 4);
    EXPECT_TRUE(CheckCSTAEventType(fresh.Image(), kCSTAClassConfirmation, 159));
    TPCSTAAgentGreetingControlConfMsg received(kPeripheral, fresh.Image(), fresh.Area2());
    EXPECT_TRUE(received.Constructed());
    EXPECT_EQ(received.GetInvokeID(), 3);
    // A copy of the image, so changing its header leaves the first message as it was. Type 159 is
    // kept to make the class the only reason for refusal.
    CSTAImage other = fresh.Image();
    other.SetHeader(kPeripheral, kCSTAClassEvent, 159);
    TPCSTAAgentGreetingControlConfMsg wrong(kPeripheral, other, nullptr);
    EXPECT_FALSE(wrong.Constructed());
    EXPECT_TRUE(
        Traced("Construction of TPCSTAAgentGreetingControlConfMsg failed eventClass=6 eventType=159"));
}

}  // namespace

}  // namespace tpcsta_request_test
