/*
 * Drives the registry browser the way a connection does, by command lines whose answers are
 * recorded, and for path resolution and value formatting by direct calls. The fixture gives each
 * test a runtime directory, a prepared monitor server, three keys and one connection. The current
 * key, the stack and the display mode belong to that connection, so within a test each command
 * starts from where the one before left off, and the order of the Run calls matters.
 */
#include "operations/monitor/registry_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/registry/registry_key.h"
#include "operations/monitor/monitor_server.h"
#include "operations/monitor/monitor_test_support.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"

namespace registry_access_test_local {

using Chunks = std::vector<std::string>;

// Written without a leading backslash, as the browser holds its paths; the tails appended to it
// bring their own.
const std::string kCompany = "Software\\Velmora Systems, Inc.\\HZX\\kq1";

// Builds the registry the tests browse and one recording connection, and takes both down in
// reverse order. The client is created last because its browser starts in the process key made
// just before it.
class RegistryAccessTest : public lnq_test::LnqTest {
  protected:
    // The runtime directory is set first, since the registry file read back by the login test lies
    // in it. The keys must be there before the client begins to browse.
    void SetUp() override {
        LnqTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        GetMonitorServer().Prepare("\\kq1", "qvo");
        // The first key is the one a new connection starts in. The other two are siblings, which
        // gives the tests a parent to list, a neighbour to reach with "..\" and a key to delete.
        for (const char* path : {"\\lnq\\CurrentVersion\\Library\\Processes\\qvo",
                                 "\\KQ\\CurrentVersion\\QVO", "\\KQ\\CurrentVersion\\Beta"}) {
            platform::RegHandle key = nullptr;
            ASSERT_EQ(platform::CreateRegistryKey(platform::kLocalMachine, (kCompany + path).c_str(),
                                                  platform::kKeyAllAccess, &key, nullptr),
                      platform::kRegOk);
            // Only the existence of the key matters here, so the handle is given back at once.
            platform::CloseRegistryKey(key);
        }
        client = std::make_unique<monitor_test::RecordingConnection>();
    }
    // The client goes before the server is shut down, and the runtime directory is reset only when
    // neither needs it any more.
    void TearDown() override {
        client.reset();
        GetMonitorServer().Shutdown();
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    // The text a command sent before its own empty chunk and the end marker.
    std::string Run(const std::string& line) {
        // The chunks are joined, so a test compares the whole answer and does not depend on how
        // the text was divided when it was sent.
        Chunks chunks = client->Run(line);
        std::string text;
        for (const std::string& chunk : chunks) text += chunk;
        return text;
    }
    // The same object the reg_ commands of this client work on, so a change made through it shows
    // in later commands and the other way round.
    RegistryAccess& Browser() { return *client->session->GetRegistryAccess(); }

    // A member of the fixture, so each test gets a directory of its own and no saved file or value
    // carries over to the next.
    platform::TempDir dir{"qvo-regaccess"};
    std::unique_ptr<monitor_test::RecordingConnection> client;
};

// Resolution only works on text: "Sub" and several shortcut targets are never created here, yet
// they resolve.
TEST_F(RegistryAccessTest, PathsResolveFromShortcutsParentsAndTheCurrentKey) {
    const std::string kq = kCompany + "\\KQ\\CurrentVersion";
    // ChangeDirectory, unlike ResolvePath, needs an existing key. It starts at QVO so that one
    // "..\" ends at CurrentVersion and two end at KQ.
    ASSERT_TRUE(Browser().ChangeDirectory("\\" + kq + "\\QVO"));
    struct Case {
        const char* argument;
        std::string path;
    } cases[] = {
        {"..\\", kq},
        {"..\\..\\", kCompany + "\\KQ"},
        {"Sub", kq + "\\QVO\\Sub"},
        {"..\\Beta", kq + "\\Beta"},
        {"%KQ%\\QVO", kq + "\\QVO"},
        {"%Lnq%", kCompany + "\\lnq\\CurrentVersion\\Library\\Processes\\qvo"},
        {"%qtf%", kq + "\\QTFS\\qvo"},
        {"%tvx%", kCompany + "\\Tolvane\\CurrentVersion\\Processes\\qvo"},
        {"%xrb%", kCompany + "\\XRB\\CurrentVersion\\Clients\\qvo"},
        {"%root%", kCompany},
        {"%kwvroot%", kCompany},
        {"\\Software", "Software"},
    };
    // "%Lnq%" and "%KQ%" show that shortcuts match in either letter case, and "%KQ%\QVO" that text
    // after a shortcut is kept. The argument is printed on failure because the cases share one
    // line.
    for (const Case& c : cases) EXPECT_EQ(Browser().ResolvePath(c.argument), c.path) << c.argument;
    ASSERT_TRUE(Browser().ChangeDirectory("\\Software"));
    // Going up from a path of a single part leaves the empty path, which stands for the root.
    EXPECT_EQ(Browser().ResolvePath("..\\"), "");
}

TEST_F(RegistryAccessTest, BrowsingChangesPushesAndPopsTheCurrentKey) {
    // A new connection is already in the process's LNQ key. The "." after the two backslashes is
    // the local system.
    EXPECT_EQ(Run("reg_pwd"), "\\\\.\\" + kCompany + "\\lnq\\CurrentVersion\\Library\\Processes\\qvo\n");
    Run("reg_cd %KQ%\\QVO");
    EXPECT_EQ(Run("reg_pwd"), "\\\\.\\" + kCompany + "\\KQ\\CurrentVersion\\QVO\n");
    Run("reg_cd ..\\");
    EXPECT_EQ(Run("reg_pwd"), "\\\\.\\" + kCompany + "\\KQ\\CurrentVersion\n");
    // A push answers with the key it moved to, a pop with the key it came back to.
    EXPECT_EQ(Run("reg_push Beta"), "\\\\.\\" + kCompany + "\\KQ\\CurrentVersion\\Beta\n");
    EXPECT_EQ(Run("reg_pop"), "\\\\.\\" + kCompany + "\\KQ\\CurrentVersion\n");
    // A key that does not exist leaves the current one.
    const std::string pushed = Run("reg_push NoSuchKey");
    // Both numbers are 2, the system's code for a key that is not found.
    EXPECT_NE(pushed.find("RegistryAccess::OpenRegDir - RegOpenKey failed for " + kCompany +
                          "\\KQ\\CurrentVersion\\NoSuchKey\n     (errCode=2 lastErr=2).\n"),
              std::string::npos)
        << pushed;
    // The failed push still prints the path, and it is the old one.
    EXPECT_NE(pushed.find("\\\\.\\" + kCompany + "\\KQ\\CurrentVersion\n"), std::string::npos) << pushed;
    // Another machine's registry is never reached.
    EXPECT_EQ(Run("reg_select_system FARHOST"),
              "RegistryAccess::SelectSystem - RegConnectRegistry failed for FARHOST\n     (lastErr=53).\n");
    // The refused system changed neither the system shown nor the path.
    EXPECT_EQ(Run("reg_pwd"), "\\\\.\\" + kCompany + "\\KQ\\CurrentVersion\n");
    // A lone backslash is the absolute path of the root, so nothing follows the system in the
    // answer.
    Run("reg_cd \\");
    EXPECT_EQ(Run("reg_pwd"), "\\\\.\\\n");
}

TEST_F(RegistryAccessTest, ValuesAreAddedSetListedAndDeletedInTheirFormats) {
    // The rows below run in order on this one key and build on each other: "zero" is refused
    // because Zero was added, and ZERO is set because names match in any letter case.
    Run("reg_cd %kq%\\QVO");
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"reg_add Zero REG_DWORD 0x0", "Zero                          : REG_DWORD: 0x0(0x0)\n"},
        {"reg_add Bad REG_DWORD abc",
         "RegistryAccess::SetValueNameEntry - Invalid REG_DWORD abc specified for ValueName Bad.\n"},
        {"reg_add Name REG_SZ hello", "Name                          : REG_SZ: hello\n"},
        {"reg_add Blob REG_BINARY 0aFf1", "Blob                          : REG_BINARY: 0aFf1\n"},
        {"reg_add Big REG_DWORD_BIG_ENDIAN 1",
         "Big                           : REG_DWORD_BIG_ENDIAN: 1(0x1000000)\n"},
        {"reg_add Link REG_LINK 1",
         "RegistryAccess::SetValueNameEntry - Trying to set REG_LINK ValueName Link\n"},
        {"reg_add Odd reg_sz x",
         "RegistryAccess::SetValueNameEntry - Trying to set UnknownDataType -1 Odd\n"},
        {"reg_add zero REG_SZ again", "RegistryAccess::AddValueName - ValueName zero already exist.\n"},
        {"reg_set ZERO 017", "Zero                          : REG_DWORD: 017(0xf)\n"},
        {"reg_set Missing 1", "RegistryAccess::SetValueName - ValueName Missing does not exist.\n"},
        {"reg_delete_value missing", "RegistryAccess::DeleteValueName - ValueName missing does not exist.\n"},
        {"reg_delete_key NoKey", "RegistryAccess::DeleteKeyName - KeyName NoKey does not exist.\n"},
    };
    // The answer repeats the text as typed, with the stored number in brackets. 017 is read as
    // octal, giving 0xf. The big-endian 1 appears as 0x1000000 because its bytes are swapped in
    // storage. Type names must match exactly, so reg_sz yields type -1.
    for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.answer) << c.line;
    Run("reg_cd ..\\");
    // This key holds no values, so only its subkeys appear.
    EXPECT_EQ(Run("reg_dir"),
              "               <KEY>          : Beta\n"
              "               <KEY>          : QVO\n");
    // Listing QVO by name leaves the current key where it was, which the relative reg_cd QVO below
    // relies on. The five digits 0aFf1 became the bytes 0A FF 10: the odd last digit fills the
    // upper half of its byte.
    EXPECT_EQ(Run("reg_dir QVO"),
              "Big                           : REG_DWORD_BIG_ENDIAN: 0x1\n"
              "Blob                          : REG_BINARY: 0AFF10\n"
              "Name                          : REG_SZ: hello\n"
              "Zero                          : REG_DWORD: 0xf\n");
    // The mode stays for later listings. It turns 0xf into 15 but leaves binary data in hex.
    Run("reg_display /dec");
    Run("reg_cd QVO");
    Run("reg_delete_value name");
    EXPECT_EQ(Run("reg_dir"),
              "Big                           : REG_DWORD_BIG_ENDIAN: 1\n"
              "Blob                          : REG_BINARY: 0AFF10\n"
              "Zero                          : REG_DWORD: 15\n");
    Run("reg_cd ..\\");
    // Key names match in any letter case too, so this removes Beta.
    Run("reg_delete_key beta");
    EXPECT_EQ(Run("reg_dir"), "               <KEY>          : QVO\n");
}

// The sealed login value is written sealed, whatever the letter case of its name, and its text is not
// repeated to the connection; the process reads back what was set.
TEST_F(RegistryAccessTest, TheLoginValueIsSealedAndNeverRepeated) {
    Run("reg_cd %kq%\\QVO");
    // The mask has eight stars for this text of 12 characters and again for the next one of 13, so
    // it does not give away the length.
    EXPECT_EQ(Run("reg_add SQLLogin REG_SZ first-secret"),
              "SQLLogin                      : REG_SZ: ********\n");
    EXPECT_EQ(Run("reg_set sqllogin second-secret"), "SQLLogin                      : REG_SZ: ********\n");
    RegistryKey key;
    // Read through the process's own registry class and not the browser, to show that the sealed
    // form can be opened by its real user.
    ASSERT_TRUE(key.Open((kCompany + "\\KQ\\CurrentVersion\\QVO").c_str(), platform::kKeyRead));
    std::vector<uint8_t> value;
    uint32_t type = 0;
    ASSERT_TRUE(key.QueryValue(RegistryKey::kProtectedValueName, &type, &value));
    // The string is built up to the first NUL, so the stored value has to carry its terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), "second-secret");
    std::stringstream store;
    // The store's file is read as raw text, past the code that would unseal the value.
    store << std::ifstream(platform::RuntimePath("registry.reg")).rdbuf();
    // Finding the key's section first proves that the file was written; without this the next
    // check would also pass on an empty file.
    ASSERT_NE(store.str().find("QVO]"), std::string::npos);
    EXPECT_EQ(store.str().find("secret"), std::string::npos);
}

// A DWORD text is read as a 32-bit unsigned long: a number past 32 bits is held at 0xffffffff, never cut
// to its low bits (4294967297 is no 1, 0x100000000 no invalid 0).
TEST_F(RegistryAccessTest, ADwordTextPastThirtyTwoBitsIsHeldAtTheLargestValue) {
    Run("reg_cd %kq%\\QVO");
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"reg_add A REG_DWORD 4294967297",
         "A                             : REG_DWORD: 4294967297(0xffffffff)\n"},
        {"reg_add B REG_DWORD 0x100000000",
         "B                             : REG_DWORD: 0x100000000(0xffffffff)\n"},
        {"reg_add C REG_DWORD \"-4294967297\"",
         "C                             : REG_DWORD: -4294967297(0xffffffff)\n"},
        {"reg_add D REG_DWORD 4294967295",
         "D                             : REG_DWORD: 4294967295(0xffffffff)\n"},
        {"reg_add E REG_DWORD \"-2\"", "E                             : REG_DWORD: -2(0xfffffffe)\n"},
        {"reg_add F REG_DWORD_BIG_ENDIAN 99999999999",
         "F                             : REG_DWORD_BIG_ENDIAN: 99999999999(0xffffffff)\n"},
    };
    // The sign is applied after the range check: -2 wraps to 0xfffffffe, while -4294967297 is
    // already too large and is held at 0xffffffff. In the big-endian row the swap cannot be seen,
    // since all four bytes are equal.
    for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.answer) << c.line;
}

TEST_F(RegistryAccessTest, SaveAndRestoreUseOnlyPlainNamesInTheirDirectory) {
    Run("reg_cd %kq%\\QVO");
    Run("reg_add Kept REG_SZ one");
    // Each name breaks the rule in its own way: a parent directory, an absolute path, a leading
    // dot, a blank, and no name. The quotes keep the last two as one argument.
    for (const char* name : {"../escape", "/etc/passwd", ".hidden", "a b", ""})
        EXPECT_EQ(Run(std::string("reg_save \"") + name + "\""),
                  "RegistryAccess::SaveRegKey - Invalid filename.\n")
            << name;
    EXPECT_EQ(Run("reg_restore ../x"), "RegistryAccess::RestoreRegKey - Invalid filename.\n");
    EXPECT_EQ(Run("reg_save qvo-key.reg"), "");
    // An empty answer means success, so the file itself is looked for as well.
    EXPECT_EQ(::access((RegistryAccess::FilesDirectory() + "/qvo-key.reg").c_str(), F_OK), 0);
    // A save never replaces a file that is already there.
    EXPECT_EQ(Run("reg_save qvo-key.reg"), "RegistryAccess::SaveRegKey - ERROR_ALREADY_EXISTS.\n");
    // The value is removed so that the listing after the restore can only come from the file.
    Run("reg_delete_value Kept");
    EXPECT_EQ(Run("reg_restore qvo-key.reg"), "");
    EXPECT_EQ(Run("reg_dir"), "Kept                          : REG_SZ: one\n");
}

// Needs no fixture, because FormatValue is static and works only on the bytes it is given.
TEST(RegistryValueFormatTest, EachTypeHasItsDisplayLine) {
    // Rows with embedded NULs pass an explicit length to std::string; without it the text would
    // end at the first NUL.
    auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    struct Case {
        uint32_t type;
        std::vector<uint8_t> data;
        bool hex;
        std::string line;
    } cases[] = {
        {0, {}, true, "V                             : REG_NONE:\n"},
        {1, bytes(std::string("abc\0", 4)), true, "V                             : REG_SZ: abc\n"},
        {7, bytes(std::string("a\0bc\0\0", 6)), true,
         "V                             : REG_MULTI_SZ: a\n                              : REG_MULTI_SZ: "
         "bc\n"},
        {4, {0xFF, 0xFF, 0xFF, 0xFF}, false, "V                             : REG_DWORD: -1\n"},
        {4, {0x10, 0, 0, 0}, true, "V                             : REG_DWORD: 0x10\n"},
        {5, {0, 0, 0, 2}, true, "V                             : REG_DWORD_BIG_ENDIAN: 0x2\n"},
        {6, {7, 0, 0, 0, 9}, false, "V                             : REG_LINK: 7\n"},
        {3, {0x0A, 0xFF}, true, "V                             : REG_BINARY: 0AFF\n"},
        {9, {}, true, "V                             : REG_FULL_RESOURCE_DESCRIPTOR:\n"},
        {11, {1, 0, 0, 0, 0, 0, 0, 0}, true, "V                             : UnknownDataType 11:\n"},
    };
    // Decimal output is signed, so four FF bytes give -1. The link row has five bytes and only the
    // first four count, giving 7. Each string of a REG_MULTI_SZ gets its own line, with the name
    // column left blank after the first.
    for (const Case& c : cases)
        EXPECT_EQ(RegistryAccess::FormatValue("V", c.type, c.data.data(), c.data.size(), c.hex), c.line)
            << c.type;
    // Long texts continue on a new line after every 64th character.
    std::string text(70, 'x');
    // The terminator makes the size 71, and it must not show up in the output.
    text.push_back('\0');
    // The temporary vector lives until the end of the full expression, so its data stays valid
    // during the call.
    const std::string line = RegistryAccess::FormatValue("V", 1, bytes(text).data(), text.size(), true);
    // 70 characters split into 64 and 6, and the type name is repeated on the second line.
    EXPECT_EQ(line, "V                             : REG_SZ: " + std::string(64, 'x') +
                        "\n                              : REG_SZ: " + std::string(6, 'x') + "\n");
}

}  // namespace registry_access_test_local
