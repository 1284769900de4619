/*
 * Exercises RegistryKey and the free readers against a real store file in a temporary directory.
 * The fixture gives each test its own store and one open key with full access; tests write through
 * that key, then read back through it, through further objects or raw handles, or by searching the
 * store file's text. Many checks preset the output variable, to show that a failed read leaves it
 * alone. The last test needs no store and checks the error tables.
 */
#include "foundation/registry/registry_key.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/host.h"
#include "platform/machine/temp_dir.h"

namespace registry_key_test_local {

// Keys are opened below Root() of the fixture's own store, not the default HKEY_LOCAL_MACHINE,
// which keeps the machine's registry out of the tests. tmp_ is declared first and so destroyed
// last, after the store whose file lies in it.
class RegistryKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.Path();
        store_ = std::make_unique<platform::RegistryStore>(dir_ + "/registry.reg");
        ASSERT_TRUE(key_.Create("SOFTWARE\\Velmora Systems, Inc.\\Test", platform::kKeyAllAccess, Root()));
    }
    void TearDown() override {
        // The key goes before the store because its handle belongs to that store. Keys local to a
        // test body are already closed by then, as their destructors run before TearDown.
        key_.Close();
        store_.reset();
    }
    RegHandle Root() { return store_->Root(); }
    // Reads the file afresh on each call, so it shows what has reached the disk, not what a key
    // object remembers.
    std::string StoreText() {
        std::ifstream in(dir_ + "/registry.reg");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void SetText(const char* name, uint32_t type, const char* text) {
        // The + 1 stores the terminator too: "abc" becomes a value of 4 bytes.
        ASSERT_TRUE(key_.SetValue(name, type, static_cast<uint32_t>(std::strlen(text) + 1), text));
    }

    platform::TempDir tmp_{"qvo_regkey"};
    std::string dir_;
    std::unique_ptr<platform::RegistryStore> store_;
    RegistryKey key_;
};

TEST_F(RegistryKeyTest, NeverOpenedKeyFailsWithNotOpen) {
    RegistryKey never;
    uint8_t buf[8];
    uint32_t size = sizeof buf, type = 0;
    EXPECT_EQ(never.GetLastResult(), 0u);
    EXPECT_EQ(never.QueryValue("x", &type, &size, buf), 0);
    EXPECT_EQ(never.GetLastResult(), RegistryKey::kResultNotOpen);
    EXPECT_EQ(never.QueryInfo(), 0);
    EXPECT_EQ(never.GetLastResult(), 0xE1150003u);
    // Setting on a key that is not open writes nothing and fails, also on a fresh object.
    RegistryKey fresh;
    EXPECT_EQ(fresh.SetDWORD("x", 1), 0);
    EXPECT_EQ(fresh.GetLastResult(), RegistryKey::kResultNotOpen);
    // The quotes are part of the search, since names stand quoted in the store file; a bare x
    // could match other text.
    EXPECT_EQ(StoreText().find("\"x\""), std::string::npos);
    EXPECT_EQ(never.GetPath(), nullptr);
}

TEST_F(RegistryKeyTest, QueryValueAndGetDWORD) {
    ASSERT_TRUE(key_.SetDWORD("Mask", 0x1234));
    ASSERT_TRUE(key_.SetValue("Empty", REG_BINARY, 0, nullptr));
    SetText("Text", REG_SZ, "abc");
    uint32_t v = 0;
    // Written as "Mask" and found as "mask": the store matches value names without regard to case.
    EXPECT_EQ(key_.GetDWORD("mask", &v), 1);
    EXPECT_EQ(v, 0x1234u);

    // The first two cases return 0 although the registry's result is 0 as well, because the store
    // did answer. "Text" even fits the four-byte buffer with its terminator and is refused by type
    // alone. A caller must therefore go by the return value, not by GetLastResult().
    struct Case {
        const char* name;
        int ok;
        uint32_t result;
    } cases[] = {
        {"Empty", 0, 0},  // a value of size 0 fails
        {"Text", 0, 0},   // GetDWORD of a REG_SZ fails
        {"Missing", 0, platform::kRegNotFound},
    };
    for (const Case& c : cases) {
        // 7 is stored under none of these names, so finding it afterwards proves that the failed
        // read did not write.
        v = 7;
        EXPECT_EQ(key_.GetDWORD(c.name, &v), c.ok) << c.name;
        EXPECT_EQ(key_.GetLastResult(), c.result) << c.name;
        EXPECT_EQ(v, 7u) << c.name;
    }

    std::vector<uint8_t> data;
    uint32_t type = 0;
    ASSERT_EQ(key_.QueryValue("TEXT", &type, &data), 1);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
    char small[2];
    uint32_t size = sizeof small;
    EXPECT_EQ(key_.QueryValue("Text", &type, &size, small), 0);
    EXPECT_EQ(key_.GetLastResult(), platform::kRegMoreData);
    // The two-byte buffer is refused, and size now tells the caller the 4 bytes needed for a
    // second try.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(key_.QueryValue("Text", &type, nullptr, small), 0);  // a buffer without its size
    EXPECT_EQ(key_.GetLastResult(), platform::kRegInvalidParameter);
}

TEST_F(RegistryKeyTest, ProtectedValueRoundTripAndCaseVariantsStoredAsGiven) {
    SetText("SQLLogin", REG_SZ, "sa;Secret!");
    RegistryKey variant;
    // The variant gets a subkey of its own, because a lookup ignores case and "sqllogin" beside
    // "SQLLogin" would find the same value. Its size 6 is the five letters of "plain" and the
    // terminator.
    ASSERT_TRUE(variant.Create("Variant", platform::kKeyAllAccess, key_));
    ASSERT_TRUE(variant.SetValue("sqllogin", REG_SZ, 6, "plain"));
    std::string text = StoreText();
    // The login text must not be readable in the file, while the variant, whose name differs only
    // in case, is stored as plain text.
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
    EXPECT_NE(text.find("\"SQLLogin\"=hex(1):01,"), std::string::npos) << text;  // sealed, version 1
    EXPECT_NE(text.find("\"sqllogin\"=sz:\"plain\""), std::string::npos) << text;

    RegistryKey reader;
    // A second object with read access shows that opening a sealed value depends on nothing kept
    // in the object that wrote it.
    ASSERT_TRUE(reader.Open("SOFTWARE\\Velmora Systems, Inc.\\Test", platform::kKeyRead, Root()));
    std::vector<uint8_t> data;
    uint32_t type = 0;
    ASSERT_EQ(reader.QueryValue("SQLLogin", &type, &data), 1);
    EXPECT_EQ(type, REG_SZ);
    std::string expected = "sa;Secret!";
    expected.push_back('\0');  // the text written included its terminator
    expected.push_back('\0');  // and reading adds one
    // 10 characters, the terminator that was sealed with them and the one added on reading make 12
    // bytes.
    EXPECT_EQ(std::string(data.begin(), data.end()), expected);
    char buffer[64];
    uint32_t size = sizeof buffer;
    // The 64 bytes have to take the sealed form first, which is longer than the 12 bytes that come
    // back.
    ASSERT_EQ(reader.QueryValue("SQLLogin", &type, &size, buffer), 1);
    EXPECT_EQ(size, 12u);
    EXPECT_STREQ(buffer, "sa;Secret!");
    // A case variant of the name reads the stored bytes as they are.
    ASSERT_EQ(reader.QueryValue("sqlLOGIN", &type, &data), 1);
    // The lookup finds the sealed value, but the exact-case name test does not match, so nothing
    // is opened. The first byte is the 1 that the file shows as "01,".
    EXPECT_EQ(data[0], 1);

    // An empty text cannot be sealed: nothing is written.
    EXPECT_EQ(key_.SetValue("SQLLogin", REG_SZ, 0, ""), 0);
    // The value sealed earlier still opens, so the refused write did not replace it.
    EXPECT_EQ(reader.QueryValue("SQLLogin", &type, &data), 1);
    // Bytes that are not a sealed value fail to read.
    const char junk[] = "garbage that was never sealed by this installation";
    // Writes through the store directly, since SetValue would seal the text and make it a valid
    // value.
    ASSERT_EQ(platform::SetRegistryValue(key_.GetHandle(), "SQLLogin", REG_SZ, junk, sizeof junk),
              platform::kRegOk);
    EXPECT_EQ(reader.QueryValue("SQLLogin", &type, &data), 0);
}

// The names carry the stored numbers, which sit on either side of the limits: 255 and 256 for a
// byte, 256 and 65536 for a word.
TEST_F(RegistryKeyTest, FreeReadersCheckTypeAndRange) {
    ASSERT_TRUE(key_.SetDWORD("D255", 255));
    ASSERT_TRUE(key_.SetDWORD("D256", 256));
    ASSERT_TRUE(key_.SetDWORD("D65536", 65536));
    ASSERT_TRUE(key_.SetDWORD("Neg", 0xFFFFFFFE));
    SetText("Sz", REG_SZ, "text");
    SetText("Exp", REG_EXPAND_SZ, "%HOME%");
    ASSERT_TRUE(key_.SetValue("Bin", REG_BINARY, 3, "\x01\x02\x03"));
    RegHandle k = key_.GetHandle();

    uint8_t b = 9;
    EXPECT_EQ(RegReadByte(k, "D256", &b), 0);
    EXPECT_EQ(b, 9);
    // The number exists and is a REG_DWORD, yet being out of range is reported with the same code
    // as a wrong type.
    EXPECT_EQ(platform::ThreadLastError(), platform::kRegTypeMismatch);
    EXPECT_EQ(RegReadByte(k, "D255", &b), 1);
    EXPECT_EQ(b, 255);
    uint16_t w = 9;
    EXPECT_EQ(RegReadWord(k, "D65536", &w), 0);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(RegReadWord(k, "D256", &w), 1);
    EXPECT_EQ(w, 256);
    int32_t l = 0;
    EXPECT_EQ(RegReadLong(k, "Neg", &l), 1);
    // 0xFFFFFFFE is 4294967294 unsigned and -2 in 32-bit two's complement.
    EXPECT_EQ(l, -2);
    EXPECT_EQ(RegReadLong(k, "Sz", &l), 0);
    // The refused REG_SZ leaves the -2 from the read before.
    EXPECT_EQ(l, -2);
    uint32_t d = 1;
    EXPECT_EQ(RegReadDWORD(k, "Missing", &d), 0);
    EXPECT_EQ(platform::ThreadLastError(), platform::kRegNotFound);
    EXPECT_EQ(d, 1u);

    std::string s = "untouched";
    EXPECT_EQ(RegReadString(k, "Exp", &s), 0);  // REG_EXPAND_SZ refused
    EXPECT_EQ(s, "untouched");
    EXPECT_EQ(RegReadString(k, "Sz", &s), 1);
    EXPECT_EQ(s, "text");
    std::vector<uint8_t> bytes;
    EXPECT_EQ(RegReadBinaryAlloc(k, "Sz", &bytes), 0);
    EXPECT_EQ(RegReadBinaryAlloc(k, "Bin", &bytes), 1);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(RegWriteDWORD(k, "Written", 42), 1);
    EXPECT_EQ(RegReadDWORD(k, "written", &d), 1);
    EXPECT_EQ(d, 42u);

    RegHandle raw = nullptr;
    EXPECT_EQ(RegOpenKeyHandle(Root(), "SOFTWARE\\Velmora Systems, Inc.\\Test", platform::kKeyRead, &raw),
              0u);
    // The same write worked through k just above; here it fails because this handle was opened for
    // reading.
    EXPECT_EQ(RegWriteDWORD(raw, "Written", 1), 0);
    EXPECT_EQ(platform::ThreadLastError(), platform::kRegAccessDenied);
    EXPECT_EQ(RegCloseKeyHandle(raw), 0u);
}

TEST_F(RegistryKeyTest, OpenCreateEnumerateAndReopen) {
    RegistryKey child;
    ASSERT_TRUE(child.Create("Beta", platform::kKeyAllAccess, key_));
    // Creates "alpha" on the way to "Deep" and moves child there from "Beta". GetPath() then
    // answers the relative path as it was given, not the full one.
    ASSERT_TRUE(child.Create("alpha\\Deep", platform::kKeyAllAccess, key_));
    EXPECT_STREQ(child.GetPath(), "alpha\\Deep");
    ASSERT_TRUE(key_.SetDWORD("V1", 1));
    ASSERT_TRUE(key_.SetDWORD("V0", 0));

    int first = 1;
    std::string name;
    std::vector<std::string> keys;
    while (key_.EnumKey(&first, &name)) keys.push_back(name);
    EXPECT_EQ(first, 0);
    // "Beta" was created first, so this is not creation order, and not byte order either, where
    // 'B' comes before 'a'. "Deep" is absent because only direct subkeys are listed.
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Beta"}));
    // The length of "alpha", without a terminator.
    EXPECT_EQ(key_.GetMaxSubKeyLength(), 5u);
    first = 1;
    uint32_t type = 0;
    std::vector<std::string> values;
    while (key_.EnumValue(&first, &name, &type)) values.push_back(name);
    // Values, unlike subkeys, come back in the order they were written.
    EXPECT_EQ(values, (std::vector<std::string>{"V1", "V0"}));
    // Still the type of the last value: the call that ends the loop stops at the count, before
    // anything is read.
    EXPECT_EQ(type, REG_DWORD);

    // Opening another path on an open key moves the object to it; a failed open keeps the old one.
    RegistryKey moving;
    ASSERT_TRUE(moving.Open("SOFTWARE\\Velmora Systems, Inc.\\Test\\Beta", platform::kKeyAllAccess, Root()));
    EXPECT_EQ(moving.Open("Nope", platform::kKeyRead, Root()), 0);
    EXPECT_EQ(moving.GetLastResult(), platform::kRegNotFound);
    EXPECT_STREQ(moving.GetPath(), "SOFTWARE\\Velmora Systems, Inc.\\Test\\Beta");
    ASSERT_TRUE(moving.Open("SOFTWARE\\Velmora Systems, Inc.\\Test", platform::kKeyAllAccess, Root()));
    uint32_t v = 0;
    // The second open replaced the "Beta" handle, and V1 exists only in the parent key, so this
    // read proves the move.
    EXPECT_EQ(moving.GetDWORD("V1", &v), 1);
    EXPECT_EQ(moving.Close(), 1);
    EXPECT_EQ(moving.IsOpen(), 0);
    EXPECT_EQ(moving.GetDWORD("V1", &v), 0);
    EXPECT_EQ(moving.GetLastResult(), RegistryKey::kResultNotOpen);
    // Below a parent that is not open nothing opens.
    EXPECT_EQ(moving.Open("Beta", platform::kKeyRead, moving), 0);
    // The closed parent hands over a null handle, and the store's own code for that comes back
    // instead of kResultNotOpen.
    EXPECT_EQ(moving.GetLastResult(), platform::kRegInvalidHandle);
    EXPECT_EQ(moving.Create("Beta", platform::kKeyRead, moving), 0);
    EXPECT_EQ(moving.GetLastResult(), platform::kRegInvalidHandle);
}

}  // namespace registry_key_test_local

namespace registry_key_test_local {

// One set collects the codes of both tables, so a number used twice is caught within a table and
// across them.
TEST(RegistryKeyErrors, EveryResultHasOneNamedEntry) {
    std::set<uint32_t> codes;
    for (const platform::ErrorInfo& e : platform::kRegistryErrors)
        EXPECT_TRUE(codes.insert(e.code).second) << e.name;
    for (const platform::ErrorInfo& e : kRegistryKeyErrors)
        EXPECT_TRUE(codes.insert(e.code).second) << e.name;
    ASSERT_NE(FindRegistryKeyError(RegistryKey::kResultNotOpen), nullptr);
    // The name is built from the constant's own identifier with the class prefix, while the
    // store's entries carry none.
    EXPECT_STREQ(FindRegistryKeyError(0xE1150003)->name, "RegistryKey::kResultNotOpen");
    ASSERT_NE(FindRegistryKeyError(platform::kRegBadStore), nullptr);
    EXPECT_STREQ(FindRegistryKeyError(platform::kRegBadStore)->name, "kRegBadStore");
    // Next to RegistryKey's own codes but in neither table, so both lookups miss and the answer is
    // null.
    EXPECT_EQ(FindRegistryKeyError(0xE1150001), nullptr);
}

}  // namespace registry_key_test_local
