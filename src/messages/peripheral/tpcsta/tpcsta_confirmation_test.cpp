/*
 * Checks the confirmation messages on both of their construction paths: built new from a
 * peripheral id and two invoke ids, or read from a received image with a separate area 2. The
 * tests write raw bytes at fixed offsets of an image, pass it to a class directly or through
 * ReadConfirmation, and then compare the accessors, Constructed() and the trace text left by
 * Print. One table of expected types and lengths drives the check over all specs, while the later
 * tests go into lists, limits and refusals. Traces add up within a test, so the order of prints
 * matters where they are counted.
 */
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"

namespace tpcsta_confirmation_test_local {

// 5000 is below 65536, so the mask leaves it unchanged and shows that the id fits its 16-bit type.
constexpr uint16_t kPeripheral = 5000 & 0xFFFF;

// A received image of eventClass 5 with the given type, invoke ids 0x42 and 9, and empty areas.
CSTAImage Received(uint16_t eventType) {
    // The bytes are cleared before the header and ids go in, so counts, offsets and used lengths
    // read 0 until a test stores its own.
    CSTAImage image;
    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(kPeripheral, kCSTAClassConfirmation, eventType);
    image.SetInvokeIDs(0x42, 9);
    return image;
}

// Builds a separate area 2 whose used length is given apart from the data, so a test can claim
// more or less than it really supplies. The copy has no bound of its own: data must fit behind the
// area's header.
std::vector<uint8_t> Area2Of(const std::vector<uint8_t>& data, uint16_t used) {
    std::vector<uint8_t> area(kPrivateArea2Size, 0);
    std::copy(data.begin(), data.end(), PrivateDataAt(area.data(), 0));
    platform::StoreU16(area.data() + kPrivateDataLengthOffset, used);
    return area;
}

// A new confirmation of every class, as the confirmation tables give it: type, area-2 used length.
struct Expected {
    uint16_t eventType;
    // Bytes of area 2 that a new message already counts as used by its private record. A value of
    // 8 fits a record of two 32-bit numbers, such as a line handle and a line type.
    uint16_t area2Used;
};

// The key must equal the spec's className, because the tests look rows up by it. The map is built
// on the first call and shared by later ones. A new confirmation spec needs a row here, or the
// count check in the first test stops it.
const std::map<std::string, Expected>& ExpectedConfirmations() {
    static const std::map<std::string, Expected> rows = {
        {"TPCSTAAlternateCallConfEventMsg", {2, 0}},
        {"TPCSTAAnswerCallConfEventMsg", {4, 0}},
        {"TPCSTACallCompletionConfEventMsg", {6, 0}},
        {"TPCSTAClearCallConfEventMsg", {8, 0}},
        {"TPCSTAClearConnectionConfEventMsg", {10, 0}},
        {"TPCSTAConferenceCallConfEventMsg", {12, 8}},
        {"TPCSTAConsultationCallConfEventMsg", {14, 8}},
        {"TPCSTADeflectCallConfEventMsg", {16, 0}},
        {"TPCSTAPickupCallConfEventMsg", {18, 0}},
        {"TPCSTAGroupPickupCallConfEventMsg", {20, 0}},
        {"TPCSTAHoldCallConfEventMsg", {22, 0}},
        {"TPCSTAMakeCallConfEventMsg", {24, 8}},
        {"TPCSTAMakePredictiveCallConfEventMsg", {26, 8}},
        {"TPCSTAQueryMwiConfEventMsg", {28, 0}},
        {"TPCSTAQueryDndConfEventMsg", {30, 0}},
        {"TPCSTAQueryFwdConfEventMsg", {32, 0}},
        {"TPCSTAQueryAgentStateConfEventMsg", {34, 0}},
        {"TPCSTAQueryLastNumberConfEventMsg", {36, 0}},
        {"TPCSTAQueryDeviceInfoConfEventMsg", {38, 960}},
        {"TPCSTAReconnectCallConfEventMsg", {40, 0}},
        {"TPCSTARetrieveCallConfEventMsg", {42, 0}},
        {"TPCSTASetMwiConfEventMsg", {44, 0}},
        {"TPCSTASetDndConfEventMsg", {46, 0}},
        {"TPCSTASetFwdConfEventMsg", {48, 0}},
        {"TPCSTASetAgentStateConfEventMsg", {50, 0}},
        {"TPCSTATransferCallConfEventMsg", {52, 8}},
        {"TPCSTAUniversalFailureConfEventMsg", {53, 4}},
        {"TPCSTAEscapeServiceConfEventMsg", {90, 8}},
        {"TPCSTASnapshotCallConfEventMsg", {121, 320}},
        {"TPCSTASnapshotDeviceConfEventMsg", {123, 0}},
        {"TPCSTASendDTMFConfEventMsg", {131, 0}},
        {"TPCSTAAssociateDataConfEventMsg", {133, 0}},
        {"TPCSTASupervisorAssistConfEventMsg", {135, 8}},
        {"TPCSTAEmergencyCallConfEventMsg", {138, 8}},
        {"TPCSTASuperviseCallConfEventMsg", {141, 8}},
        {"TPCSTAAgentDeskSettingsConfEventMsg", {148, 0}},
        {"TPCSTASetDeviceAttributesConfEventMsg", {157, 0}},
        {"TPCSTANetTakeBacknXferCallConfEventMsg", {204, 0}},
        {"TPCSTARecordCallConfEventMsg", {210, 0}},
        {"TPCSTAStopRecordCallConfEventMsg", {212, 0}},
    };
    return rows;
}

using ConfirmationTest = lnq_test::LnqTest;

TEST_F(ConfirmationTest, EveryNewConfirmationStartsWithItsDefaults) {
    size_t count = 0;
    const ConfirmationSpec* const* all = AllConfirmationSpecs(&count);
    // Equal sizes catch a spec or a row added on one side alone; the lookup inside the loop
    // catches a class whose name differs between the two.
    ASSERT_EQ(count, ExpectedConfirmations().size());
    for (size_t i = 0; i < count; ++i) {
        const ConfirmationSpec& spec = *all[i];
        const auto row = ExpectedConfirmations().find(spec.className);
        ASSERT_NE(row, ExpectedConfirmations().end()) << spec.className;
        // The type is taken from the table and not from the spec, so a disagreement between them
        // shows up as a message of another class or none at all.
        auto msg = NewConfirmation(row->second.eventType, kPeripheral, 7, 8);
        ASSERT_NE(msg, nullptr) << spec.className;
        EXPECT_STREQ(msg->Spec().className, spec.className);
        const CSTAImage& image = msg->Image();
        EXPECT_TRUE(CheckCSTAEventType(image, kCSTAClassConfirmation, row->second.eventType))
            << spec.className;
        EXPECT_EQ(image.InvokeID(), 7);
        EXPECT_EQ(image.ClientInvokeID(), 8);
        // Variable lists live in area 1 and start empty, while area 2 already holds the default
        // record.
        EXPECT_EQ(PrivateDataLength(msg->Area1()), 0) << spec.className;
        EXPECT_EQ(PrivateDataLength(msg->Area2()), row->second.area2Used) << spec.className;
        // Only these two fixed layouts have a new call to ask for. Its id starts at -1 and not at
        // 0, which keeps a fresh message distinct from one filled with zeros.
        if (spec.fixed == ConfFixed::kNewCall || spec.fixed == ConfFixed::kNewCallWithConnections) {
            EXPECT_EQ(ConnectionCallID(msg->GetNewCall()), -1) << spec.className;
            EXPECT_EQ(ConnectionDeviceID(msg->GetNewCall()), "") << spec.className;
            EXPECT_EQ(ConnectionDeviceIDType(msg->GetNewCall()), 0) << spec.className;
        }
        // The line record's defaults are not zero either: handle -1 and type 3. A message that
        // merely cleared its area would fail here.
        if (spec.record == ConfRecord::kLine) {
            EXPECT_EQ(msg->RecordInt(LinePrivateData::kLineHandle), -1) << spec.className;
            EXPECT_EQ(msg->RecordInt(LinePrivateData::kLineType), 3) << spec.className;
        }
        // the received form of an empty image of its type is read by the same class
        auto received = ReadConfirmation(kPeripheral, Received(row->second.eventType), nullptr);
        ASSERT_NE(received, nullptr);
        // Compares addresses, so both construction paths must refer to the one shared spec object;
        // an equal copy would not pass.
        EXPECT_EQ(&received->Spec(), &spec);
        EXPECT_TRUE(received->Constructed());
    }
    struct Case {
        std::unique_ptr<TPCSTAConfEventMsg> msg;
        const char* name;
    };
    // These messages are constructed directly, without NewConfirmation, to check that the classes'
    // own constructors give the same defaults. The checks after the loop pick elements by index,
    // so the order of the pushes matters: 0 is the consultation, 3 the device info and 5 the
    // failure.
    std::vector<Case> fresh;
    fresh.push_back(
        {std::make_unique<TPCSTAConsultationCallConfEventMsg>(kPeripheral, 7, 8), "Consultation"});
    fresh.push_back(
        {std::make_unique<TPCSTASnapshotDeviceConfEventMsg>(kPeripheral, 7, 8), "SnapshotDevice"});
    fresh.push_back({std::make_unique<TPCSTASnapshotCallConfEventMsg>(kPeripheral, 7, 8), "SnapshotCall"});
    fresh.push_back(
        {std::make_unique<TPCSTAQueryDeviceInfoConfEventMsg>(kPeripheral, 7, 8), "QueryDeviceInfo"});
    fresh.push_back(
        {std::make_unique<TPCSTAQueryAgentStateConfEventMsg>(kPeripheral, 7, 8), "QueryAgentState"});
    fresh.push_back(
        {std::make_unique<TPCSTAUniversalFailureConfEventMsg>(kPeripheral, 7, 8), "UniversalFailure"});
    for (const Case& c : fresh) {
        const CSTAImage& image = c.msg->Image();
        EXPECT_EQ(image.EventClass(), kCSTAClassConfirmation) << c.name;
        EXPECT_EQ(image.EventType(), c.msg->Spec().eventType) << c.name;
        EXPECT_EQ(image.InvokeID(), 7);
        EXPECT_EQ(image.ClientInvokeID(), 8);
        EXPECT_EQ(PrivateDataLength(c.msg->Area1()), 0) << c.name;
        // The lookup goes through at(), which throws for a class name without a row, so a missing
        // entry ends the test instead of passing unnoticed.
        EXPECT_EQ(PrivateDataLength(c.msg->Area2()),
                  ExpectedConfirmations().at(c.msg->Spec().className).area2Used)
            << c.name;
    }
    const auto& consultation = *fresh[0].msg;
    EXPECT_EQ(ConnectionCallID(consultation.GetNewCall()), -1);
    EXPECT_EQ(ConnectionDeviceID(consultation.GetNewCall()), "");
    EXPECT_EQ(ConnectionDeviceIDType(consultation.GetNewCall()), 0);
    EXPECT_EQ(consultation.RecordInt(LinePrivateData::kLineHandle), -1);
    EXPECT_EQ(consultation.RecordInt(LinePrivateData::kLineType), 3);
    // The two snapshots differ when new: the device snapshot reports a count of -1, the call
    // snapshot 0. Code that handles both cannot treat 0 as the sole sign of an empty list.
    EXPECT_EQ(fresh[1].msg->SnapshotCount(), -1);
    EXPECT_EQ(fresh[2].msg->SnapshotCount(), 0);
    EXPECT_EQ(fresh[2].msg->RecordInt(SnapshotCallPrivateData::kCallTypeID), -1);
    EXPECT_EQ(fresh[2].msg->RecordInt(SnapshotCallPrivateData::kCOC), -1);
    EXPECT_EQ(fresh[3].msg->GetDeviceType(), 255);
    EXPECT_EQ(fresh[3].msg->GetDeviceClass(), 0x10);
    EXPECT_EQ(fresh[3].msg->RecordInt(QueryDeviceInfoPrivateData::kPeripheralType), -1);
    // An offset of 36 is the tenth 32-bit value (36 / 4 = index 9), so this proves that the
    // default type 3 reaches the end of the line list and not just its first entry.
    EXPECT_EQ(fresh[3].msg->RecordInt(QueryDeviceInfoPrivateData::kLineTypes + 36), 3);
    EXPECT_EQ(fresh[4].msg->GetAgentState(), 1);
    EXPECT_EQ(fresh[5].msg->GetError(), 0);

    // With NumLines=0 no line entry is printed, which leaves the two blanks in front of
    // MaxActiveCalls in the expected text.
    fresh[3].msg->Print("new", 0);
    EXPECT_TRUE(Traced(
        "CSTAQueryDeviceInfoConfEvent: new InvokeID=0x7 Dev= DevType=OTHER DevClass=OTHER; PrivateData: "
        "PeripheralType=-1 DataType=0 DataLength=0 NumLines=0  MaxActiveCalls=-1"));
    // Nothing is called on this object, so the trace checked next has to come from its
    // constructor.
    TPCSTAAgentDeskSettingsConfEventMsg desk(kPeripheral, 1, 2);
    EXPECT_TRUE(Traced("=====*****TPCSTAAgentDeskSettingsConfEvent::SetAgentDeskSettings - IN ELSE"));
}

// Connection records whose bytes tell them apart.
std::vector<uint8_t> Connections(int count) {
    // Each record takes 144 bytes: the call id at 0, the device text at 4, the static device text
    // at 72, its id type at 136 and its status at 140. The device type between the first text and
    // the static device stays 0, which prints as Static.
    std::vector<uint8_t> records(count * kConfConnectionRecordSize, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t* c = records.data() + i * kConfConnectionRecordSize;
        platform::StoreU32(c, 100 + i);
        std::snprintf(reinterpret_cast<char*>(c + 4), 64, "dev%d", i);
        std::snprintf(reinterpret_cast<char*>(c + 72), 64, "static%d", i);
        platform::StoreU32(c + 136, 73);
        // Only the second record gets status 1, so that one list covers both the provided and the
        // not-known form of the static device.
        platform::StoreU32(c + 140, i == 1 ? 1 : 0);
    }
    return records;
}

TEST_F(ConfirmationTest, AReceivedConferenceCallRebasesItsConnectionList) {
    CSTAImage image = Received(12);
    // The fixed part starts with the new call in 72 bytes, followed by the connection count at 72
    // and the offset of the list within area 1 at 76.
    platform::StoreU32(image.Fixed(), 77);
    std::memcpy(image.Fixed() + 4, "4001", 4);
    platform::StoreU32(image.Fixed() + 72, 3);
    // The list is placed 256 bytes into area 1, not at its start, to make the move visible. Three
    // records take 3 * 144 = 432 bytes, so the used length below is 256 + 432 = 688.
    platform::StoreU32(image.Fixed() + 76, 0x100);
    const std::vector<uint8_t> records = Connections(3);
    std::memcpy(PrivateDataAt(image.Area1(), 0x100), records.data(), records.size());
    platform::StoreU16(image.Area1() + kPrivateDataLengthOffset, 0x100 + 432);
    // Two little-endian 32-bit values, handle 5 and type 2; both differ from the defaults -1 and
    // 3, so a record that was not taken over would be noticed.
    const std::vector<uint8_t> line = {5, 0, 0, 0, 2, 0, 0, 0};
    const std::vector<uint8_t> area2 = Area2Of(line, 8);
    TPCSTAConferenceCallConfEventMsg msg(kPeripheral, image, area2.data());
    ASSERT_TRUE(msg.Constructed());
    EXPECT_EQ(msg.ConnectionCount(), 3);
    // The message stores the list from offset 0 and drops the 256 bytes in front of it. Offset,
    // used length and bytes have to change together, or a reader would look for the records in the
    // wrong place.
    EXPECT_EQ(platform::LoadU32(msg.Image().Fixed() + 76), 0u);
    EXPECT_EQ(PrivateDataLength(msg.Area1()), 432);
    EXPECT_EQ(std::memcmp(PrivateDataAt(msg.Area1(), 0), records.data(), 432), 0);
    EXPECT_EQ(ConnectionCallID(msg.GetNewCall()), 77);
    EXPECT_EQ(msg.RecordInt(LinePrivateData::kLineHandle), 5);
    msg.Print("recv", 0);
    EXPECT_TRUE(
        Traced("CSTAConferenceCallConfEvent: recv InvokeID=0x42 NewCall(CID=77,Dev=4001,DevType=Static) "
               "ConnCount=3"));
    EXPECT_TRUE(Traced(
        "Party[0](CId=100,Dev=dev0,Type=Static) StaticDevice(DevID=static0,DevIDType=CTI_PORT_IDENTIFIER,"
        "DevIDStatus=ID_PROVIDED"));
    // The record does hold the text "static1", but its status of 1 makes the print leave the
    // device id empty.
    EXPECT_TRUE(
        Traced("Party[1](CId=101,Dev=dev1,Type=Static) StaticDevice(DevID=,DevIDType=CTI_PORT_IDENTIFIER,"
               "DevIDStatus=ID_NOT_KNOWN"));
    EXPECT_TRUE(Traced("PrivateData: LineHandle=5 LineType=2"));
}

// A refused message is still returned as an object. The caller learns of the refusal from
// Constructed(), and area 1 is left empty so that no unchecked list stays reachable.
TEST_F(ConfirmationTest, ReceivedListsThatOverrunAreRefusedWithoutReading) {
    struct Case {
        uint16_t eventType;
        int32_t count;
        int32_t offset;
        uint16_t area1Used;
    };
    // Each row breaks one bound. The first needs 256 + 3 * 144 = 688 used bytes and has 687; the
    // count 0x7FFFFFFF times 144 does not fit 32 bits, so the size check must not be done in a
    // type that wraps.
    const std::vector<Case> cases = {
        {12, 3, 0x100, 0x100 + 431},  // one byte short
        {52, -1, 0, 0},               // negative count
        {52, 1, -8, 200},             // negative offset
        {12, 0x7FFFFFFF, 0, 990},     // count overflowing any size
        {121, 7, 0, 990},             // 7 snapshot entries need 1036 bytes
        {121, -3, 0, 0},
        {123, 2, 900, 990},  // device entries past the end
    };
    for (const Case& c : cases) {
        CSTAImage image = Received(c.eventType);
        // The snapshot types 121 and 123 begin with the count and offset at 0 and 4. Types 12 and
        // 52 carry the new call first, which moves the pair to 72 and 76.
        platform::StoreU32(image.Fixed() + (c.eventType == 121 || c.eventType == 123 ? 0 : 72),
                           static_cast<uint32_t>(c.count));
        platform::StoreU32(image.Fixed() + (c.eventType == 121 || c.eventType == 123 ? 4 : 76),
                           static_cast<uint32_t>(c.offset));
        platform::StoreU16(image.Area1() + kPrivateDataLengthOffset, c.area1Used);
        auto msg = ReadConfirmation(kPeripheral, image, image.Area2());
        ASSERT_NE(msg, nullptr);
        EXPECT_FALSE(msg->Constructed()) << c.eventType << " " << c.count;
        EXPECT_EQ(PrivateDataLength(msg->Area1()), 0);
    }
    EXPECT_TRUE(
        Traced("TPCSTAConferenceCallConfEventMsg: received InvokeID=0x42 dropped: connection list outside"));

    // a device entry whose call states lie outside area 1
    CSTAImage image = Received(123);
    platform::StoreU32(image.Fixed(), 1);
    platform::StoreU32(image.Fixed() + 4, 0);
    uint8_t* entry = PrivateDataAt(image.Area1(), 0);
    platform::StoreU32(entry + 72, 4);
    platform::StoreU32(entry + 76, 84);  // 16 bytes of states from 84: only 4 in use
    platform::StoreU16(image.Area1() + kPrivateDataLengthOffset, 88);
    EXPECT_FALSE(TPCSTASnapshotDeviceConfEventMsg(kPeripheral, image, nullptr).Constructed());

    // an area 2 that claims more than its capacity
    const std::vector<uint8_t> huge = Area2Of({}, 2873);
    EXPECT_FALSE(TPCSTAHoldCallConfEventMsg(kPeripheral, Received(22), huge.data()).Constructed());
}

TEST_F(ConfirmationTest, ReceivedSnapshotsKeepTheirEntriesAndStates) {
    // Area 1 holds two lists, the states first (2 * 4 = 8 bytes) and then the device entry at
    // offset 8. Both offsets count from the start of the area's data, so the used length is 8 + 84
    // = 92.
    CSTAImage image = Received(123);
    uint8_t* data = PrivateDataAt(image.Area1(), 0);
    platform::StoreU32(data, 3);  // the states list at offset 0: CONNECTED, HOLD
    platform::StoreU32(data + 4, 4);
    uint8_t* entry = data + 8;
    platform::StoreU32(entry, 55);
    std::memcpy(entry + 4, "3001", 4);
    // The entry's connection fills its first 72 bytes; then come the number of states, their
    // offset and the value printed as SMStatus.
    platform::StoreU32(entry + 72, 2);
    platform::StoreU32(entry + 76, 0);
    platform::StoreU32(entry + 80, 2);
    platform::StoreU32(image.Fixed(), 1);
    platform::StoreU32(image.Fixed() + 4, 8);
    platform::StoreU16(image.Area1() + kPrivateDataLengthOffset, 8 + 84);
    TPCSTASnapshotDeviceConfEventMsg msg(kPeripheral, image, nullptr);
    ASSERT_TRUE(msg.Constructed());
    EXPECT_EQ(msg.SnapshotCount(), 1);
    msg.Print("snap", 0);
    // The entry has two states, and the print shows the first of them.
    EXPECT_TRUE(Traced("Party[0](CID=55,Dev=3001,DevType=Static) CallState=CONNECTED SMStatus=SM_TARGET"));

    TPCSTASnapshotCallConfEventMsg call(kPeripheral, 1, 0);
    // Forty services are offered and 32 are kept: the surplus is cut off, and the call is not
    // refused as a whole.
    std::vector<int32_t> services(40, 6);
    call.SetAgentServices(services.data(), 40);
    EXPECT_EQ(call.AgentServicesCount(), 32);
    // Of 80 characters 63 remain, which leaves the last byte of a 64-byte field for the NUL.
    call.SetCallGUID(std::string(80, 'g').c_str());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(call.Record() + SnapshotCallPrivateData::kCallGUID)),
              std::string(63, 'g'));
    // Clearing one GUID must not touch the other: a null recording GUID leaves the call GUID in
    // place, and a null call GUID then empties it.
    call.SetRecordingGUID(nullptr);
    EXPECT_EQ(call.Record()[SnapshotCallPrivateData::kCallGUID], 'g');
    call.SetCallGUID(nullptr);
    EXPECT_EQ(call.Record()[SnapshotCallPrivateData::kCallGUID], 0);
}

TEST_F(ConfirmationTest, QueryFwdClampsItsCountAndPrintsNoEntryForANegativeOne) {
    CSTAImage image = Received(32);
    // The count claims nine entries while the loop fills seven, the number the message is expected
    // to keep.
    platform::StoreU16(image.Fixed(), 9);
    for (int i = 0; i < 7; ++i) {
        uint8_t* entry = image.Fixed() + 4 + i * kForwardingEntrySize;
        platform::StoreU32(entry, 1);
        entry[4] = 1;
        // The text fills its whole width, so the print has to stop at 64 characters by itself;
        // reading on to a NUL would run past the field.
        std::memset(entry + 5, '5', 64);  // a DN of 64 characters: no NUL
    }
    TPCSTAQueryFwdConfEventMsg nine(kPeripheral, image, nullptr);
    ASSERT_TRUE(nine.Constructed());
    EXPECT_EQ(nine.GetForwardingCount(), 7);
    nine.Print("fwd", 0);
    EXPECT_EQ(TraceCount("ForwardingType=BUSY ForwardingOn=1 FowrardDN=" + std::string(64, '5')), 7);

    // Stored as 0xFFFE and read back as a signed 16-bit value. Only the upper end is clamped: -2
    // is reported as it came, and the print must treat it as no entries.
    platform::StoreU16(image.Fixed(), static_cast<uint16_t>(-2));
    TPCSTAQueryFwdConfEventMsg negative(kPeripheral, image, nullptr);
    EXPECT_EQ(negative.GetForwardingCount(), -2);
    negative.Print("neg", 0);
    EXPECT_TRUE(Traced("CSTAQueryFwdConfEvent: neg InvokeID=0x42 ForwardCount=-2"));
    // The seven lines are those of the first print, still held in the trace; an unchanged total
    // shows that the negative count added none.
    EXPECT_EQ(TraceCount("ForwardingType="), 7);
}

TEST_F(ConfirmationTest, ARecordViewOverAnEmptyReceivedAreaShowsTheDefaults) {
    CSTAImage image = Received(24);
    // The area is present but has a used length of 0. The message keeps that 0, yet the print
    // shows -1 and 3 and not the zero bytes lying in the area, so a short area has to be told from
    // a real record of zeros.
    const std::vector<uint8_t> empty = Area2Of({}, 0);
    TPCSTAMakeCallConfEventMsg msg(kPeripheral, image, empty.data());
    ASSERT_TRUE(msg.Constructed());
    EXPECT_EQ(PrivateDataLength(msg.Area2()), 0);
    msg.Print("mk", 0);
    EXPECT_TRUE(Traced("PrivateData: LineHandle=-1 LineType=3"));
}

TEST_F(ConfirmationTest, AnImageOfAnotherClassOrTypeIsDroppedNotFatal) {
    CSTAImage image = Received(4);
    // The type still matches the class under construction; the event class alone is wrong, so both
    // halves of the header have to be compared.
    image.SetHeader(kPeripheral, kCSTAClassEvent, 4);
    TPCSTAAnswerCallConfEventMsg answer(kPeripheral, image, nullptr);
    EXPECT_FALSE(answer.Constructed());
    EXPECT_TRUE(Traced("Construction of TPCSTAAnswerCallConfEventMsg failed eventClass=6 eventType=4"));
    // The opposite case: the event class is right, but type 4 belongs to another confirmation than
    // hold, which is 22.
    TPCSTAHoldCallConfEventMsg hold(kPeripheral, Received(4), nullptr);
    EXPECT_FALSE(hold.Constructed());
    // A type that has no class gives a null pointer, unlike a bad image of a known type, which
    // gives an object with Constructed() false. Callers have to test for both.
    EXPECT_EQ(ReadConfirmation(kPeripheral, Received(99), nullptr), nullptr);
}

TEST_F(ConfirmationTest, DeviceInfoAndUniversalFailureKeepTheirBounds) {
    TPCSTAQueryDeviceInfoConfEventMsg info(kPeripheral, 3, 0);
    std::vector<uint8_t> data(900, 0xDA);
    // The result 0 reports that data was cut, not that nothing was stored: the first 828 of the
    // 900 bytes are kept. Exactly 828 bytes fit and give 1 further down.
    EXPECT_EQ(info.SetPrivateData(2, 900, data.data()), 0);
    EXPECT_EQ(info.RecordInt(QueryDeviceInfoPrivateData::kDataLength), 828);
    std::vector<uint8_t> out(1000);
    EXPECT_EQ(info.GetPrivateData(out.data(), 1000), 828);
    // The copy is bounded by the caller's room as well as by the stored length, so 10 bytes of
    // room give 10.
    EXPECT_EQ(info.GetPrivateData(out.data(), 10), 10);
    EXPECT_EQ(info.SetPrivateData(2, 828, data.data()), 1);
    info.SetRecordInt(QueryDeviceInfoPrivateData::kNumLines, 50);
    // Writes the length field past SetPrivateData and its limit, as a received record might.
    // GetPrivateData must bound it again when reading, hence 828 and not 1000.
    info.SetRecordInt(QueryDeviceInfoPrivateData::kDataLength, 99999);
    EXPECT_EQ(info.GetPrivateData(out.data(), 1000), 828);
    // All 64 bytes of the device field may hold text; unlike the GUIDs it gives up no byte for a
    // NUL, so 70 characters become 64.
    info.SetDeviceInfo(std::string(70, 'x').c_str(), 0, 0x80);
    EXPECT_EQ(info.GetDevice(), std::string(64, 'x'));
    info.Print("info", 0);
    EXPECT_TRUE(Traced("DevType=STATION DevClass=VOICE"));
    // NumLines says 50, but the list has ten entries, and the print stops after the tenth pair.
    EXPECT_TRUE(
        Traced("NumLines=50  -1(3) -1(3) -1(3) -1(3) -1(3) -1(3) -1(3) -1(3) -1(3) -1(3) MaxActiveCalls"));

    TPCSTAUniversalFailureConfEventMsg failure(kPeripheral, 5, 0);
    failure.SetError(33);
    failure.SetRecordInt(UniversalFailurePrivateData::kPeripheralErrorCode, 0x1F);
    failure.Print("uf", 0);
    EXPECT_TRUE(Traced("CSTAUniversalFailureConfEvent: uf InvokeID=0x5 Error=RESOURCE_BUSY"));
    EXPECT_TRUE(Traced("PRIVATE_DATA: PeripheralErrorCode=0x1f(31)"));

    TPCSTATransferCallConfEventMsg transfer(kPeripheral, 1, 0);
    const std::vector<uint8_t> seven = Connections(7);
    // Seven connections are refused as a whole and not cut to six, in contrast to the agent
    // services, which are cut. Six fill the list, so a further AddConnection fails and leaves the
    // count as it was.
    EXPECT_FALSE(transfer.SetConnections(7, seven.data()));
    EXPECT_TRUE(transfer.SetConnections(6, seven.data()));
    EXPECT_FALSE(transfer.AddConnection(seven.data()));
    EXPECT_EQ(transfer.ConnectionCount(), 6);
}

}  // namespace tpcsta_confirmation_test_local
