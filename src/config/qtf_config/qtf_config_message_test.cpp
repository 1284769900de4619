#include "config/qtf_config/qtf_config_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_order.h"

namespace qtf_config_message_test_local {

using namespace qtf_config;

std::vector<uint8_t> BodyOf(const ConfigMessage& message) {
    return std::vector<uint8_t>(message.Data(), message.Data() + message.Size());
}

DeviceTargetConfigEntry DeviceTarget(const std::string& address, const std::string& configParam) {
    DeviceTargetConfigEntry entry;
    entry.m_NetworkTargetID = 7;
    entry.m_DeviceTargetType = 1;
    entry.m_DeviceAddressType = 2;
    entry.m_GlobalAddress = address;
    entry.m_ConfigParam = configParam;
    return entry;
}

TEST(QtfConfigMessageTest, DeviceTargetGoldenBody) {
    ConfigMessage message(5000, 1, DeviceTargetConfigEntry::kKind);
    ASSERT_TRUE(AppendEntry(message, DeviceTarget("addr", "/DN 1234")));
    // clang-format off
    const std::vector<uint8_t> golden = {
        0x88, 0x13, 0, 0,  0x01, 0, 0, 0,  0x10, 0, 0, 0,  0x01, 0, 0, 0,     // PID 5000, action 1, kind 16, 1 entry
        0x07, 0, 0, 0,  0x01, 0, 0, 0,  0x02, 0, 0, 0,                        // target 7, type 1, address type 2
        0x04, 0, 'a', 'd', 'd', 'r', 0, 0,                                     // "addr": 4 + 2 + NUL + 1 pad
        0x08, 0, '/', 'D', 'N', ' ', '1', '2', '3', '4', 0, 0,                 // "/DN 1234": 8 + 2 + NUL + 1 pad
    };
    // clang-format on
    EXPECT_EQ(BodyOf(message), golden);
}

TEST(QtfConfigMessageTest, ExpandedCallVariableGoldenBodyOfARemoval) {
    ExpandedCallVariableConfigEntry entry;
    entry.m_ExpandedCallVariableID = 0x01020304;
    entry.m_MaximumLength = 40;
    entry.m_MaximumArraySize = -2;
    entry.m_Array = 1;
    entry.m_Enabled = 1;
    entry.m_KestrowProvided = 0;
    entry.m_EnterpriseName = "user.a";
    ConfigMessage message(-1, 2, ExpandedCallVariableConfigEntry::kKind);
    ASSERT_TRUE(AppendEntry(message, entry));
    // clang-format off
    const std::vector<uint8_t> golden = {
        0xFF, 0xFF, 0xFF, 0xFF,  0x02, 0, 0, 0,  0x11, 0, 0, 0,  0x01, 0, 0, 0,  // PID -1, action 2, kind 17
        0x04, 0x03, 0x02, 0x01,  0x28, 0, 0, 0,  0xFE, 0xFF, 0xFF, 0xFF,         // id, max length 40, size -2
        0x01, 0, 0, 0,  0x01, 0, 0, 0,  0, 0, 0, 0,                              // array, enabled, Kestrow
        0x06, 0, 'u', 's', 'e', 'r', '.', 'a', 0, 0, 0, 0,                       // "user.a": 6 + 2 + NUL + 3 pad
    };
    // clang-format on
    EXPECT_EQ(BodyOf(message), golden);
}

TEST(QtfConfigMessageTest, ActionIsTwoOnlyForADelete) {
    const struct {
        int32_t operation;
        uint8_t action;
    } cases[] = {{1, 1}, {2, 2}, {3, 1}, {0, 1}, {9, 1}, {-2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        ConfigMessage message(1, c.operation, kEntryDeviceTarget);
        EXPECT_EQ(platform::LoadU32(message.Data() + kHeaderAction), c.action);
    }
}

// A VString of every length class: empty (4 bytes: a zero length and two zero bytes), one to three
// characters, a text with a NUL inside (its C string length counts), and a long text.
TEST(QtfConfigMessageTest, VStringSizesAndBytes) {
    const std::string longText(1000, 'x');
    const struct {
        std::string text;
        size_t length;
        size_t size;
    } cases[] = {
        {"", 0, 4},
        {"a", 1, 4},
        {"ab", 2, 8},
        {"abcde", 5, 8},
        {"abcdef", 6, 12},
        {std::string("ab\0cd", 5), 2, 8},
        {longText, 1000, 1004},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(VStringLength(c.text), c.length);
        EXPECT_EQ(VStringSize(c.text), c.size);

        ConfigMessage message(1, 1, kEntryDeviceTarget);
        ASSERT_TRUE(AppendEntry(message, DeviceTarget(c.text, "")));
        const uint8_t* vstring = message.Data() + kHeaderSize + DeviceTargetConfigEntry::kFixedSize;
        ASSERT_EQ(message.Size(), kHeaderSize + DeviceTargetConfigEntry::kFixedSize + c.size + 4);
        EXPECT_EQ(platform::LoadU16(vstring), c.length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(vstring + 2), c.length),
                  c.text.substr(0, c.length));
        for (size_t i = 2 + c.length; i < c.size; ++i) EXPECT_EQ(vstring[i], 0) << "byte " << i;
        // The empty config parameter after it: zero length and two zero bytes.
        EXPECT_EQ(platform::LoadU32(vstring + c.size), 0u);
    }
}

// The largest entry that fits the body (16-byte header, 3996 bytes left) is built; one character more and
// the entry cannot be reserved, so the message fails its check with nothing counted.
TEST(QtfConfigMessageTest, AnEntryPastTheBodyFailsTheCheck) {
    // 12 + 4 (empty config parameter) + ((L + 6) & ~3) = 3996 for L up to 3977.
    ConfigMessage fits(1, 1, kEntryDeviceTarget);
    ASSERT_TRUE(AppendEntry(fits, DeviceTarget(std::string(3977, 'g'), "")));
    EXPECT_EQ(fits.Size(), kBodyCapacity);

    ConfigMessage tooLong(1, 1, kEntryDeviceTarget);
    EXPECT_FALSE(AppendEntry(tooLong, DeviceTarget(std::string(3978, 'g'), "")));
    EXPECT_EQ(tooLong.EntryCount(), 0);
    EXPECT_EQ(platform::LoadU32(tooLong.Data() + kHeaderEntryCount), 0u);
    EXPECT_EQ(tooLong.Size(), kHeaderSize);

    ExpandedCallVariableConfigEntry variable;
    variable.m_EnterpriseName = std::string(70000, 'n');  // beyond a 16-bit length as well
    ConfigMessage tooLongName(1, 1, kEntryExpandedCallVariable);
    EXPECT_FALSE(AppendEntry(tooLongName, variable));
}

// The check itself: the last VString must end exactly at the reserved end; a VString that would pass the
// end, or that a 16-bit length cannot describe, is not written at all.
TEST(QtfConfigMessageTest, EntryCheckNeedsTheLastStringToEndAtTheReservedEnd) {
    const size_t kGuard = 16;
    const struct {
        size_t reserved;
        std::vector<std::string> texts;
        bool passes;
    } cases[] = {
        {12 + 8, {"ab"}, true},                          // 8 bytes, ends at the end
        {12 + 8, {"a"}, false},                          // 4 bytes, ends short of the end
        {12 + 8, {"abcdef"}, false},                     // 12 bytes would pass the end: not written
        {12 + 8, {"a", "b"}, true},                      // two of 4 bytes
        {12 + 8, {"a", "b", "c"}, false},                // the third would pass the end
        {12, {}, true},                                  // a fixed part only
        {12 + 4, {}, false},                             // reserved room left unwritten
        {12 + 65544, {std::string(65536, 'z')}, false},  // length does not fit 16 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reserved);
        std::vector<uint8_t> buffer(c.reserved + kGuard, 0);
        EntryWriter writer(buffer.data(), c.reserved, 12);
        writer.PutI32(0, -1);
        for (const std::string& text : c.texts) writer.PutVString(text);
        EXPECT_EQ(writer.EndsAtReservedSize(), c.passes);
        for (size_t i = c.reserved; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << "guard byte " << i;
    }
    // A field outside the fixed part is refused as well.
    std::vector<uint8_t> buffer(12 + 4, 0);
    EntryWriter writer(buffer.data(), 16, 12);
    writer.PutI32(12, 5);
    writer.PutVString("");
    EXPECT_FALSE(writer.EndsAtReservedSize());
    EXPECT_EQ(platform::LoadU32(buffer.data() + 12), 0u);

    // So are a 16-bit field straddling the end of the fixed part and a byte past it; a list word that
    // would pass the reserved end is not written.
    const struct {
        const char* name;
        void (*put)(EntryWriter&);
    } refused[] = {
        {"int16 @11", [](EntryWriter& w) { w.PutI16(11, 1); }},
        {"byte @12", [](EntryWriter& w) { w.PutU8(12, 1); }},
        {"list word past the end", [](EntryWriter& w) { w.PutTrailingI32(1); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(12 + 4 + 4, 0);
        EntryWriter w(bytes.data(), 16, 12);
        w.PutVString("");
        c.put(w);
        EXPECT_FALSE(w.EndsAtReservedSize());
        for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
}

}  // namespace qtf_config_message_test_local
