/*
 * Checks how a call's connection is stored, copied and compared, from the 72-byte wire record up
 * to a call connection's agent data. Bytes become a CSTAConnectionRecord, the record sets a
 * ConnectionIDObj or is wrapped by a ConnectionIDRef, and the comparisons return 0 for a match and
 * 1 for a difference. Many cases sit at the limits of the device id: empty, 64 characters, no
 * terminator, or a short id set after a longer one. The last tests cover how CallConnection stores
 * and drops the agent's id and extension, and which line bindings are valid.
 */
#include "model/call/data/connection_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "model/call/call_test_support.h"
#include "platform/byte_order.h"

namespace connection_id_test_local {

CSTAConnectionRecord Record(int32_t callID, const char* device, int32_t type = 0) {
    return call_test::CallModelTest::Connection(callID, device, type);
}

// The wire record: int32 call id at 0, text[64] at 4, int32 type at 68, little-endian.
TEST(ConnectionRecord, ReadsAndWritesTheSeventyTwoByteLayout) {
    uint8_t bytes[72];
    // The filler is non-zero, so the zeros expected below must have been written by
    // WriteConnectionRecord and cannot be left over from the buffer.
    std::memset(bytes, 0xEE, sizeof bytes);
    WriteConnectionRecord(Record(0x01020304, "5001.kq", 1), bytes);
    // The call id 0x01020304 is stored low byte first. Four id bytes, seven characters and the NUL
    // make 12 bytes, which is why the zero check starts at 12 and runs to the type at 68.
    const uint8_t head[] = {0x04, 0x03, 0x02, 0x01, '5', '0', '0', '1', '.', 'k', 'q', 0};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    for (size_t i = 12; i < 68; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(platform::LoadU32(bytes + 68), 1u);
    const CSTAConnectionRecord back = ReadConnectionRecord(bytes);
    EXPECT_EQ(back.callID, 0x01020304);
    EXPECT_STREQ(back.deviceID, "5001.kq");
    EXPECT_EQ(back.deviceIDType, 1);
}

// A device field without a NUL is read as its 64 characters, never past the field.
TEST(ConnectionRecord, AnUnterminatedDeviceIDIsReadBoundedByItsField) {
    uint8_t bytes[72];
    std::memset(bytes, 'A', sizeof bytes);
    // Without this the type would read as 0x41414141, because the filler covers the whole record.
    platform::StoreU32(bytes + 68, 0);
    const CSTAConnectionRecord record = ReadConnectionRecord(bytes);
    EXPECT_EQ(std::strlen(record.deviceID), 64u);
    // A record whose field is filled to its last byte gives an object its first 64 characters.
    CSTAConnectionRecord full = record;
    // Index 64 is the terminator's place in the record's 65-character array. Overwriting it leaves
    // no NUL in the array, so SetConnectionID has to stop at 64 by itself.
    full.deviceID[kDeviceIDFieldSize] = 'B';
    ConnectionIDObj object;
    object.SetConnectionID(&full);
    EXPECT_EQ(std::string(object.GetDeviceID()), std::string(64, 'A'));
    // It compares equal to the terminated record, not to the full one (its 65th character differs).
    EXPECT_EQ(object.Compare(&record), 0);
    EXPECT_EQ(object.Compare(&full), 1);
}

// Every length of id, with bytes of every kind before the NUL (high-bit and 0x01 bytes among them) and
// others after it: the record holds the id and zeros up to the end of its field.
TEST(ConnectionRecord, ReadsEachLengthOfDeviceIDAndZeroesTheRestOfTheField) {
    for (size_t length = 0; length <= kDeviceIDFieldSize; ++length) {
        uint8_t bytes[72];
        // This background has no zero byte for i below 64, so any byte copied from behind the NUL
        // shows up as non-zero in the check of the field's rest.
        for (size_t i = 0; i < kDeviceIDFieldSize; ++i) bytes[4 + i] = static_cast<uint8_t>(0x80 + 7 * i);
        // These bytes are 0x01 or lie between 0xC1 and 0xFE, never 0, so the id has exactly
        // `length` characters.
        for (size_t i = 0; i < length; ++i) bytes[4 + i] = static_cast<uint8_t>(i % 3 == 0 ? 0x01 : 0xFF - i);
        // At length 64 the field is full and gets no NUL; the next byte, at 68, already belongs to
        // the type.
        if (length < kDeviceIDFieldSize) bytes[4 + length] = 0;
        platform::StoreU32(bytes, 77);
        platform::StoreU32(bytes + 68, 1);
        const CSTAConnectionRecord record = ReadConnectionRecord(bytes);
        EXPECT_EQ(record.callID, 77);
        EXPECT_EQ(record.deviceIDType, 1);
        EXPECT_EQ(std::memcmp(record.deviceID, bytes + 4, length), 0) << length;
        // The loop runs over the record's own array, one longer than the wire field, so the
        // terminator at index 64 is checked even for a full id.
        for (size_t i = length; i < sizeof record.deviceID; ++i)
            EXPECT_EQ(record.deviceID[i], 0) << length << " at " << i;
        // A connection object takes the whole id.
        ConnectionIDObj object;
        object.SetConnectionID(&record);
        EXPECT_EQ(std::strlen(object.GetDeviceID()), length);
        EXPECT_EQ(object.Compare(&record), 0) << length;
    }
}

// A device id that takes the block a longer one gave back (the longer one's characters left after its
// terminator) compares by its own text: equal to its record, unequal to the longer id, to a record cut
// short and to one changed at any place, at every length.
TEST(ConnectionRecord, ADeviceIDInABlockOfALongerOneComparesByItsOwnText) {
    const std::string longest(kDeviceIDFieldSize, '7');
    // The loop stops below 64, so each id is shorter than the one set before it, and the id
    // extended by one character still fits the field.
    for (size_t length = 0; length < kDeviceIDFieldSize; ++length) {
        const std::string device = longest.substr(0, length);
        ConnectionIDObj object;
        const CSTAConnectionRecord longer = Record(5, longest.c_str());
        object.SetConnectionID(&longer);
        const CSTAConnectionRecord record = Record(5, device.c_str());
        object.SetConnectionID(&record);
        EXPECT_EQ(object.Compare(&record), 0) << length;
        EXPECT_EQ(object.Compare(&longer), 1) << length;
        // The added '7' is the same character the longer id may have left behind the terminator.
        // For length 3, "777" must differ from "7777" even if the fourth byte in memory is a '7'.
        const CSTAConnectionRecord extended = Record(5, (device + "7").c_str());
        EXPECT_EQ(object.Compare(&extended), 1) << length;
        // For "777" and place 1 the two records are "787" and "7": one differs inside the text,
        // the other ends early. Place 0 gives the empty id as the cut one.
        for (size_t at = 0; at < length; ++at) {
            std::string other = device;
            other[at] = '8';
            const CSTAConnectionRecord changed = Record(5, other.c_str());
            const CSTAConnectionRecord cut = Record(5, device.substr(0, at).c_str());
            EXPECT_EQ(object.CompareDevice(&changed), 1) << length << " at " << at;
            EXPECT_EQ(object.CompareDevice(&cut), 1) << length << " cut at " << at;
        }
    }
}

// One row of the comparison table: two records and the result expected from each of the four
// comparisons. When objectHasDevice is false, the `object` record is not applied and the object
// stays as constructed.
struct CompareCase {
    const char* what;
    bool objectHasDevice;
    CSTAConnectionRecord object;
    CSTAConnectionRecord record;
    int compare, compareDevice, compareSameDevice, compareSameDeviceOnly;
};

// The rows separate what each comparison looks at. A different call id counts for Compare and
// CompareSameDevice; a different domain, the part after the dot, counts for Compare and
// CompareDevice. Instrument, type and letter case count for all four.
TEST(ConnectionIDObj, ComparisonRules) {
    const CompareCase cases[] = {
        {"equal", true, Record(7, "1234.a"), Record(7, "1234.a"), 0, 0, 0, 0},
        {"other call id", true, Record(7, "1234.a"), Record(8, "1234.a"), 1, 0, 1, 0},
        {"other domain", true, Record(7, "1234.a"), Record(7, "1234.b"), 1, 1, 0, 0},
        {"other instrument", true, Record(7, "1234.a"), Record(7, "1235.a"), 1, 1, 1, 1},
        {"other type", true, Record(7, "1234", 0), Record(7, "1234", 1), 1, 1, 1, 1},
        {"case differs", true, Record(7, "abc"), Record(7, "ABC"), 1, 1, 1, 1},
        {"no device id vs empty", false, Record(-1, ""), Record(-1, "", -1), 1, 1, 1, 1},
    };
    for (const CompareCase& c : cases) {
        ConnectionIDObj object;
        // In the last row nothing is set, and the object must differ even from a record with an
        // empty id: having no device id is not the same as having an empty one.
        if (c.objectHasDevice) object.SetConnectionID(&c.object);
        EXPECT_EQ(object.Compare(&c.record), c.compare) << c.what;
        EXPECT_EQ(object.CompareDevice(&c.record), c.compareDevice) << c.what;
        EXPECT_EQ(object.CompareSameDevice(&c.record), c.compareSameDevice) << c.what;
        EXPECT_EQ(object.CompareSameDeviceOnly(&c.record), c.compareSameDeviceOnly) << c.what;
        // A null record counts as different, whether or not the object holds a device.
        EXPECT_EQ(object.Compare(nullptr), 1) << c.what;
        ConnectionIDObj other;
        // The same record goes through a second object, so comparing two objects must give the
        // same answer as comparing an object with a record.
        other.SetConnectionID(&c.record);
        EXPECT_EQ(object.CompareConnection(other), c.compare) << c.what;
        EXPECT_EQ(object.CompareDeviceConnection(other), c.compareDevice) << c.what;
    }
}

// The call ids differ in each row, so a result of 1 shows that they are not compared. "1234.a" and
// "12345.a" do not match although one instrument begins with the other, a different type prevents
// a match, and two empty ids are not the same device.
TEST(ConnectionIDObj, SameDeviceIgnoringDomainAndSpecialDevices) {
    struct Case {
        CSTAConnectionRecord a, b;
        int same;
    } cases[] = {
        {Record(1, "1234.a"), Record(2, "1234.b"), 1},
        {Record(1, "1234"), Record(2, "1234"), 1},
        {Record(1, "1234.a"), Record(2, "12345.a"), 0},
        {Record(1, "1234.a", 0), Record(2, "1234.a", 1), 0},
        {Record(1, ""), Record(2, ""), 0},
    };
    for (const Case& c : cases) {
        ConnectionIDObj a, b;
        a.SetConnectionID(&c.a);
        b.SetConnectionID(&c.b);
        EXPECT_EQ(IsSameDeviceIgnoringDomain(a, b), c.same) << c.a.deviceID << " " << c.b.deviceID;
    }
    ConnectionIDObj blind, dropped;
    // The special names are recognised in lower and in mixed case, unlike ordinary device ids,
    // where "abc" and "ABC" differ.
    const CSTAConnectionRecord blindRecord = Record(1, "blind_connection");
    const CSTAConnectionRecord droppedRecord = Record(1, "Dropped_Connection");
    blind.SetConnectionID(&blindRecord);
    dropped.SetConnectionID(&droppedRecord);
    EXPECT_TRUE(IsBlindConnection(blind));
    EXPECT_FALSE(IsDroppedConnection(blind));
    EXPECT_TRUE(IsDroppedConnection(dropped));
}

TEST(ConnectionIDObj, ClearForgetsTheDeviceAndCopyKeepsAnEmptyOne) {
    ConnectionIDObj object;
    const CSTAConnectionRecord empty = Record(3, "");
    object.SetConnectionID(&empty);
    EXPECT_TRUE(object.HasDeviceID());
    ConnectionIDObj copy;
    copy.CopyConnectionID(object);
    // The copy must keep the empty id as a present one. If it became "no device id", the
    // comparison below would give 1.
    EXPECT_TRUE(copy.HasDeviceID());
    EXPECT_EQ(copy.CompareConnection(object), 0);
    object.Clear();
    EXPECT_FALSE(object.HasDeviceID());
    EXPECT_EQ(object.GetCallID(), -1);
    EXPECT_EQ(object.GetDeviceIDType(), -1);
    // A cleared object still returns an empty string and not null, so the text alone cannot tell
    // it from an object with an empty id; HasDeviceID can.
    EXPECT_STREQ(object.GetDeviceID(), "");
}

TEST(ConnectionIDObj, DevicesOfEveryLengthFollowEachOtherThroughClearAndReuse) {
    // Short and long ids in turn, cleared between and replaced in place, on several objects at once:
    // each keeps exactly its own text.
    const std::string longest(64, '9');
    const std::string texts[] = {"1", longest, "22", std::string(40, 'a'), "", "BLIND_CONNECTION", longest};
    std::vector<ConnectionIDObj> objects(3);
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < std::size(texts); ++i) {
            // Adding the round moves each text on by one object: text 0 goes to object 0, then 1,
            // then 2. Each object thus meets the texts in a different order.
            ConnectionIDObj& object = objects[(i + static_cast<size_t>(round)) % objects.size()];
            const CSTAConnectionRecord record = Record(static_cast<int32_t>(i), texts[i].c_str());
            object.SetConnectionID(&record);
            EXPECT_EQ(std::string(object.GetDeviceID()), texts[i]) << round << " " << i;
            EXPECT_EQ(object.Compare(&record), 0) << round << " " << i;
            // Texts at odd places are cleared, the others stay, so the next id for that object
            // either starts from a cleared one or replaces a live one.
            if (i % 2 == 1) object.Clear();
        }
    }
    for (ConnectionIDObj& object : objects) {
        ConnectionIDObj copy;
        copy.CopyConnectionID(object);
        // After the last round object 0 holds the empty id, object 1 was cleared after text 5, and
        // object 2 holds the longest. The copy of object 1 gives 1, since two connections without
        // a device id do not compare equal.
        EXPECT_EQ(copy.CompareConnection(object), object.HasDeviceID() ? 0 : 1);
    }
}

// An event's connection handed on without a copy reads as a connection set from the same record: the
// empty, the longest and an unterminated id (cut at 64), and it leaves the record's text as it was.
TEST(ConnectionIDRef, ReadsAsAConnectionSetFromTheSameRecord) {
    CSTAConnectionRecord unterminated = Record(9, "", 1);
    // All 65 characters are filled, including the terminator's place, so the record has no NUL of
    // its own.
    std::memset(unterminated.deviceID, 'U', sizeof unterminated.deviceID);
    const CSTAConnectionRecord records[] = {Record(1, ""), Record(2, "2001", 1),
                                            Record(3, std::string(64, '7').c_str()), unterminated};
    for (const CSTAConnectionRecord& record : records) {
        ConnectionIDObj copied;
        copied.SetConnectionID(&record);
        {
            const ConnectionIDRef named(record);
            EXPECT_TRUE(named.HasDeviceID()) << record.callID;
            EXPECT_STREQ(named.GetDeviceID(), copied.GetDeviceID()) << record.callID;
            EXPECT_EQ(named.GetCallID(), copied.GetCallID()) << record.callID;
            EXPECT_EQ(named.GetDeviceIDType(), copied.GetDeviceIDType()) << record.callID;
            // Both directions are compared, so the reference has to work as the left and as the
            // right side.
            EXPECT_EQ(named.CompareConnection(copied), 0) << record.callID;
            EXPECT_EQ(copied.CompareConnection(named), 0) << record.callID;
        }
        // For "2001" both sides are 4. For the unterminated record strnlen gives 65, which is cut
        // to 64.
        EXPECT_EQ(std::strlen(copied.GetDeviceID()), std::min<size_t>(strnlen(record.deviceID, 65), 64));
    }
    EXPECT_EQ(unterminated.deviceID[64], 'U');
}

TEST(CallConnection, AgentExtensionIsCutAtItsDomainOnlyForClientTypes18And27) {
    const struct {
        int32_t clientType;
        const char* stored;
    } cases[] = {{18, "5001"}, {27, "5001"}, {5, "5001.domain"}, {51, "5001.domain"}};
    for (const auto& c : cases) {
        CallConnection connection;
        // The three numbers are the skill group's peripheral number, the line handle and the line
        // type; the client type decides whether ".domain" is dropped.
        connection.SetAgentData("agent7", "5001.domain", 12, 2, 0, c.clientType);
        EXPECT_STREQ(connection.GetAgentExtension(), c.stored) << c.clientType;
        EXPECT_STREQ(connection.GetAgentID(), "agent7");
    }
    CallConnection connection;
    // Empty texts are stored as no text: the getters return null, not an empty string.
    connection.SetAgentData("", "", 1, 2, 0, 5);
    EXPECT_EQ(connection.GetAgentID(), nullptr);
    EXPECT_EQ(connection.GetAgentExtension(), nullptr);
    connection.Clear();
    EXPECT_EQ(connection.GetLineType(), LT_UNKNOWN);
    EXPECT_EQ(connection.GetState(), -1);
}

TEST(CallConnection, NoAgentDataFreesAgentAndExtensionAsAnEmptySetAgentDataDoes) {
    CallConnection viaNone;
    CallConnection viaSet;
    for (CallConnection* connection : {&viaNone, &viaSet}) {
        // Both connections first get real texts, so the null results below show that the old ones
        // were dropped, not that they were never set.
        connection->SetAgentData("agent7", "5001", 12, 2, 0, 5);
        ASSERT_STREQ(connection->GetAgentExtension(), "5001");
    }
    viaNone.SetNoAgentData(4, 6, 1);
    // Null texts end the same way as the empty ones in the test above, and the three numbers are
    // still taken.
    viaSet.SetAgentData(nullptr, nullptr, 4, 6, 1, 5);
    for (const CallConnection* connection : {&viaNone, &viaSet}) {
        EXPECT_EQ(connection->GetAgentID(), nullptr);
        EXPECT_EQ(connection->GetAgentExtension(), nullptr);
        EXPECT_EQ(connection->GetSkillGroupPeripheralNumber(), 4);
        EXPECT_EQ(connection->GetLineHandle(), 6);
        EXPECT_EQ(connection->GetLineType(), 1);
    }
}

// The first value is accepted at 10 and refused at 11. The second is not a plain range: 0 and 9
// are accepted, but 3 between them is refused, and so is 10.
TEST(CallConnection, LineBindingValidity) {
    EXPECT_TRUE(IsValidLineBinding(0, 0));
    EXPECT_TRUE(IsValidLineBinding(10, 9));
    EXPECT_FALSE(IsValidLineBinding(11, 0));
    EXPECT_FALSE(IsValidLineBinding(0, 3));
    EXPECT_FALSE(IsValidLineBinding(0, 10));
}

}  // namespace connection_id_test_local
