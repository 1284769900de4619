/*
 * Checks the registry's text form, the file-backed store with its change watches, and the sealing
 * of values under a key file. The text tests build or parse RegistryNode trees in memory. The
 * store tests open handles below a root, write through them, and then look at the file's bytes, at
 * a second store on the same file, or at a watch armed before the write. Files live in temporary
 * directories made by the test itself. The runtime directory, the reporter for protected values
 * and the forced thread-start failures are set through free functions rather than on an object, so
 * their place in a test matters.
 */
#include "platform/registry_store/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/protected_value.h"
#include "platform/registry_store/registry_text.h"
#include "platform/thread.h"

namespace platform {
namespace {

// Bound of every wait for a change notification: far beyond what a notification takes.
constexpr int32_t kWaitMs = 10'000;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rewrites the file in place. The stream closes on return, so the text is flushed before the
// caller goes on.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Writes the file the way an atomic writer does (new inode, rename), so the watch sees one event.
void ReplaceFile(const std::string& path, const std::string& text) {
    // The helper file sits beside the target, so the rename stays within one file system and swaps
    // the whole content in one step.
    WriteFile(path + ".hand", text);
    std::rename((path + ".hand").c_str(), path.c_str());
}

// Size goes in as the room in the buffer, here 4 bytes. On failure *out keeps its old value, and
// the type is not checked, so a caller that cares has to look at it separately.
uint32_t Dword(RegHandle key, const char* name, uint32_t* out) {
    uint32_t type = 0, size = 4;
    uint8_t b[4];
    uint32_t rc = QueryRegistryValue(key, name, &type, b, &size);
    if (rc == kRegOk) *out = LoadU32(b);
    return rc;
}

// Stores the bytes with the counterpart of the LoadU32 that Dword uses, so a number written here
// reads back the same there.
uint32_t SetDword(RegHandle key, const char* name, uint32_t v) {
    uint8_t b[4];
    StoreU32(b, v);
    return SetRegistryValue(key, name, REG_DWORD, b, 4);
}

// ---- text form ----

TEST(RegistryText, GoldenFormOfEveryType) {
    // The typed forms stand only for data they can reproduce exactly. Anything else falls back to
    // hex with the type number in brackets, and the values below cover both sides of that line.
    RegistryNode root;
    RegistryNode* key = root.AddSubKey("SOFTWARE")->AddSubKey("Velmora Systems, Inc.");
    key->SetValue("Text", REG_SZ, {'a', '"', '\\', '\n', 0});
    key->SetValue("Exp", REG_EXPAND_SZ, {'%', 'H', '%', 0});
    // Each string ends in a zero and one more zero ends the list, so the nine bytes hold just
    // "one" and "two".
    key->SetValue("List", REG_MULTI_SZ, {'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0});
    key->SetValue("Mask", REG_DWORD, {0x40, 0, 0, 0});
    // The low byte comes first: 1 in byte 0 and 0x80 in byte 7 print as 8000000000000001.
    key->SetValue("Big", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80});
    key->SetValue("Blob", REG_BINARY, {0x01, 0xff});
    // Quoted text implies a closing zero. Written as "ab" this value would come back one byte
    // longer, so it has to be written as hex(1).
    key->SetValue("NoNul", REG_SZ, {'a', 'b'});
    key->SetValue("Raw", REG_SZ, {0xff, 0xfe, 0});   // not UTF-8: written as bytes
    key->SetValue("Utf8", REG_SZ, {0xc3, 0xa9, 0});  // "é" stays text
    // The empty name is written as @. Two bytes are too few for a dword, so the type survives only
    // as the 4 in hex(4).
    key->SetValue("", REG_DWORD, {1, 2});
    std::string text = FormatRegistryText(root);
    // Cuts off whatever stands before the first key line, so the comparison covers keys and values
    // only.
    std::string body = text.substr(text.find("[SOFTWARE"));
    EXPECT_EQ(body,
              "[SOFTWARE]\n\n"
              "[SOFTWARE\\Velmora Systems, Inc.]\n"
              "\"Text\"=sz:\"a\\\"\\\\\\n\"\n"
              "\"Exp\"=expand_sz:\"%H%\"\n"
              "\"List\"=multi_sz:\"one\",\"two\"\n"
              "\"Mask\"=dword:00000040\n"
              "\"Big\"=qword:8000000000000001\n"
              "\"Blob\"=hex:01,ff\n"
              "\"NoNul\"=hex(1):61,62\n"
              "\"Raw\"=hex(1):ff,fe,00\n"
              "\"Utf8\"=sz:\"\xc3\xa9\"\n"
              "@=hex(4):01,02\n\n");

    RegistryNode back;
    std::string error;
    ASSERT_TRUE(ParseRegistryText(text, &back, &error)) << error;
    std::vector<RegistryChange> changes;
    std::vector<std::string> path;
    // Comparing the trees as well as the text catches a form that looks right but parses to
    // another type or other bytes. The path starts empty because the walk begins at the root.
    DiffRegistryTrees(&root, &back, &path, &changes);
    EXPECT_TRUE(changes.empty());
}

// Covers what a person may type but the writer does not produce: indented comments, CRLF line
// ends, blanks around the equals sign and a 0x prefix.
TEST(RegistryText, HandWrittenShortForms) {
    RegistryNode root;
    std::string error;
    ASSERT_TRUE(
        ParseRegistryText("  ; comment\n# other\n[A\\B]\r\n\"x\"=\"v\"\n\"d\" = dword:0x2A\n"
                          "\"m\"=multi_sz:\n\"e\"=hex:\n",
                          &root, &error))
        << error;
    // The file says A\B and the lookup says a, b; names are matched without regard to case.
    RegistryNode* b = root.Find({"a", "b"});
    ASSERT_NE(b, nullptr);
    // The parser adds the closing zero, so the one-letter text becomes two bytes.
    EXPECT_EQ(b->FindValue("X")->data, (std::vector<uint8_t>{'v', 0}));
    EXPECT_EQ(b->FindValue("d")->data, (std::vector<uint8_t>{0x2a, 0, 0, 0}));
    // An empty list is still its closing zero, one byte long, whereas an empty hex value has no
    // bytes at all.
    EXPECT_EQ(b->FindValue("m")->data, (std::vector<uint8_t>{0}));
    EXPECT_TRUE(b->FindValue("e")->data.empty());
    // The line [A\B] alone also creates the parent A, with the spelling used in the file.
    EXPECT_EQ(root.FindSubKey("A")->name, "A");
}

TEST(RegistryText, MalformedLinesAreNamed) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"\"x\"=dword:1\n", "line 1: value outside a key"},
        {"[A]\n\"x\"=dword:123456789\n", "line 2: dword needs 1 to 8 hex digits"},
        {"[A]\n\n\"x\"=word:1\n", "line 3: unknown value type"},
        {"[A]\n\"x\"=\"open\n", "line 2: unterminated quoted text"},
        {"[A]\n\"x\"=dword:1\n\"X\"=dword:2\n", "line 3: value named twice in one key"},
        {"[A]\n[a]\n", "line 2: key listed twice"},
        {"[A\n", "line 1: key line does not end with ']'"},
        {"[A]\n\"x\"=hex:1,zz\n", "line 2: bad hex byte"},
        {"[A]\n\"x\" dword:1\n", "line 2: expected '=' after the value name"},
        {"[A]\n\"x\"=dword:1 junk\n", "line 2: unexpected text after the value"},
        {"[A]\n[A\\b\x01"
         "c]\n",
         "line 2: control character in a key name"},
        {"[A\x7f]\n", "line 1: control character in a key name"},
        {"[A]\n\"x\"=\"\\x4\"\n", "line 2: bad \\x escape"},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case, since most of them list the key A and a repeated key is an
        // error of its own.
        RegistryNode root;
        std::string error;
        EXPECT_FALSE(ParseRegistryText(c.text, &root, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// ---- store ----

// Folded key path as the store resolves it: empty names skipped, letter case ignored.
std::string FoldedPath(const std::string& path) {
    std::string folded, part;
    // The extra backslash ends the last name too, so it is flushed by the same branch as the
    // others.
    for (char c : path + "\\") {
        if (c != '\\') {
            part.push_back(c);
            continue;
        }
        if (!part.empty()) folded += FoldRegistryName(part) + "\\";
        part.clear();
    }
    return folded;
}

// Random key names, value names and values written through the API read back equal from a second store
// that loads the file: the writer never writes what the reader refuses or reads differently.
TEST(RegistryStore, EveryAcceptedWriteReadsBackAfterReload) {
    TempDir dir("qvo_registry");
    const std::string file = dir.File("registry.reg");
    // The seed is fixed, so a failure comes back when the same build is run again.
    std::mt19937 rng(20261213);
    // Bytes the text form treats specially, drawn more often than the rest.
    const std::string special = "\\\"\n\r\t\x01\x1f\x7f\x80\xff 0123456789abcdefABCDEF[]=@;#,:x";
    // Draws 0 to max_length characters, so empty names occur too. Each character comes with equal
    // odds from the special set, from all byte values or from the plain letters.
    auto text = [&](size_t max_length) {
        std::string out;
        for (size_t n = rng() % (max_length + 1); n > 0; --n) {
            const uint32_t pick = rng() % 3;
            char c = pick == 0   ? special[rng() % special.size()]
                     : pick == 1 ? static_cast<char>(rng() % 256)
                                 : static_cast<char>('a' + rng() % 26);
            // Names are passed on as C strings, and a zero byte would cut them short, so it is
            // replaced.
            out.push_back(c == '\0' ? 'z' : c);
        }
        return out;
    };
    // Picks a type and then data for it. Three draws in four are well formed for the type, while
    // the fourth ignores it, which forces the hex fallback for the typed kinds.
    auto value = [&](uint32_t* type) {
        const uint32_t kinds[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, 0};
        *type = kinds[rng() % std::size(kinds)];
        // A 0 from the table means any 32-bit type number, so types without a written name are
        // tried as well.
        if (*type == 0) *type = rng();
        std::vector<uint8_t> data;
        const uint32_t shape = rng() % 4;
        if (shape == 0) {  // any bytes of any length
            for (size_t n = rng() % 12; n > 0; --n) data.push_back(static_cast<uint8_t>(rng()));
        } else if (*type == REG_MULTI_SZ) {
            // Zero to three strings, each possibly empty. An empty string inside the list puts a
            // zero where a careless reader would take the list to end.
            for (size_t n = rng() % 4; n > 0; --n) {
                const std::string t = text(8);
                data.insert(data.end(), t.begin(), t.end());
                data.push_back(0);
            }
            data.push_back(0);
        } else if (*type == REG_DWORD || *type == REG_QWORD) {
            for (size_t n = *type == REG_DWORD ? 4 : 8; n > 0; --n)
                data.push_back(static_cast<uint8_t>(rng()));
        } else {
            // Binary data and random type numbers come this way too, so they also get text with a
            // closing zero.
            const std::string t = text(16);
            data.assign(t.begin(), t.end());
            data.push_back(0);
        }
        return data;
    };

    // Keeps the spelling of the latest write, which may differ in case from the one the store
    // kept; the later lookups have to find the value all the same.
    struct Written {
        std::string path, name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // Two random names that differ only in case are one value to the store. The folded id makes
    // the later write replace the earlier one here as well, so only the surviving data is expected
    // back.
    std::map<std::string, Written> written;  // by folded key path and folded value name
    {
        // The inner block ends this store before the second one opens the file, so everything
        // checked later has come through the file.
        RegistryStore store(file);
        // A failed ASSERT inside the lambda leaves only the lambda, and it needs the lambda to
        // return nothing.
        auto write = [&](const std::string& path, const std::string& name, uint32_t type,
                         const std::vector<uint8_t>& data) {
            RegHandle key = nullptr;
            const uint32_t rc = CreateRegistryKey(store.Root(), path.c_str(), kKeyAllAccess, &key);
            // A refused path must not enter the map, or the check after the reload would look for
            // a key that was never made.
            if (rc == kRegInvalidParameter) return;  // a key name the API refuses (control byte)
            ASSERT_EQ(rc, kRegOk) << path;
            ASSERT_EQ(
                SetRegistryValue(key, name.c_str(), type, data.data(), static_cast<uint32_t>(data.size())),
                kRegOk);
            CloseRegistryKey(key);
            written[FoldedPath(path) + "|" + FoldRegistryName(name)] = Written{path, name, type, data};
        };
        // A control byte written as an escape right before a hex digit.
        write("Fixed", "tab", REG_SZ, {'t', 'a', 'b', 0x01, '7', 0});
        // The escape must end after its two digits. A reader that went on would take the two
        // letters f as part of the number.
        write("Fixed", "del", REG_SZ, {0x7f, 'f', 'f', 0});
        for (int i = 0; i < 150; ++i) {
            uint32_t type = 0;
            const std::vector<uint8_t> data = value(&type);
            // The random path may hold backslashes and so make nested keys, or be empty and so
            // write to R itself.
            write("R\\" + text(10), text(10), type, data);
        }
        std::string reason;
        ASSERT_EQ(store.LoadState(&reason), kRegOk) << reason;
    }
    // Refused paths and colliding names shrink the map. This makes sure that at least 81 of the
    // 152 writes are left, so the loop below cannot pass by checking next to nothing.
    ASSERT_GT(written.size(), 80u);

    RegistryStore again(file);
    std::string reason;
    ASSERT_EQ(again.LoadState(&reason), kRegOk) << reason;
    for (const auto& [id, w] : written) {
        RegHandle key = nullptr;
        ASSERT_EQ(OpenRegistryKey(again.Root(), w.path.c_str(), kKeyRead, &key), kRegOk) << w.path;
        uint32_t type = 0, size = 0;
        // A query without a buffer succeeds and reports the size and type; the second query fills
        // a buffer of exactly that size.
        ASSERT_EQ(QueryRegistryValue(key, w.name.c_str(), &type, nullptr, &size), kRegOk) << id;
        std::vector<uint8_t> data(size);
        EXPECT_EQ(QueryRegistryValue(key, w.name.c_str(), &type, data.data(), &size), kRegOk) << id;
        EXPECT_EQ(type, w.type) << id;
        EXPECT_EQ(data, w.data) << id;
        CloseRegistryKey(key);
    }
}

TEST(RegistryStore, CallbackRunsBeforeTheWaiterIsWoken) {
    TempDir dir("qvo_registry");
    RegistryStore store(dir.File("registry.reg"));
    RegHandle key = nullptr;
    ASSERT_EQ(CreateRegistryKey(store.Root(), "SOFTWARE\\P", kKeyAllAccess, &key), kRegOk);
    RegistryChangeWatch watch;
    // What a waiter would see at the moment the callback runs: nothing yet.
    uint32_t waiter_saw = kRegOk;
    int calls = 0;
    // Wait(0) does not block, so the callback can probe the signal from inside. The result starts
    // as kRegOk, so a callback that never ran would fail the check for kRegTimeout.
    watch.SetCallback([&] {
        ++calls;
        waiter_saw = watch.Wait(0);
    });
    ASSERT_EQ(watch.Arm(key, false, REG_NOTIFY_CHANGE_LAST_SET), kRegOk);
    ASSERT_EQ(SetDword(key, "Mask", 1), kRegOk);
    // Read without waiting: for a change made through the same store, the callback has finished by
    // the time SetDword returns.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(waiter_saw, kRegTimeout);
    EXPECT_EQ(watch.Wait(kWaitMs), kRegOk);
    CloseRegistryKey(key);
}

TEST(RegistryStore, ValuesPersistAndNamesIgnoreCase) {
    TempDir dir("qvo_registry");
    std::string file = dir.File("registry.reg");
    {
        RegistryStore store(file);
        RegHandle key = nullptr;
        bool created = false;
        // One call creates all three levels, and created tells a new key from one that was only
        // opened.
        ASSERT_EQ(CreateRegistryKey(store.Root(), "SOFTWARE\\Velmora\\LNQ", kKeyAllAccess, &key, &created),
                  kRegOk);
        EXPECT_TRUE(created);
        ASSERT_EQ(SetDword(key, "LNQTraceMask", 0x40), kRegOk);
        ASSERT_EQ(SetDword(key, "lnqtracemask", 0x41), kRegOk);  // same value, first name kept
        CloseRegistryKey(key);
    }
    // Shows both halves of the rule in the file: the name as first written, the number from the
    // second write.
    EXPECT_NE(ReadFile(file).find("[SOFTWARE\\Velmora\\LNQ]\n\"LNQTraceMask\"=dword:00000041\n"),
              std::string::npos);

    RegistryStore again(file);
    RegHandle key = nullptr;
    // Other letter case, a doubled backslash and a trailing one all resolve to the same key.
    ASSERT_EQ(OpenRegistryKey(again.Root(), "software\\VELMORA\\\\lnq\\", kKeyRead, &key), kRegOk);
    uint32_t v = 0;
    EXPECT_EQ(Dword(key, "LNQTRACEMASK", &v), kRegOk);
    EXPECT_EQ(v, 0x41u);
    std::string name;
    EXPECT_EQ(EnumRegistryValue(key, 0, &name, nullptr), kRegOk);
    EXPECT_EQ(name, "LNQTraceMask");
    // The end of the list at index 1 shows that the two spellings made one value, not two.
    EXPECT_EQ(EnumRegistryValue(key, 1, &name, nullptr), kRegNoMoreItems);
    EXPECT_EQ(again.LoadCount(), 1u);  // reads are served from memory
    // A read-only handle cannot write.
    EXPECT_EQ(SetDword(key, "LNQTraceMask", 1), kRegAccessDenied);
    CloseRegistryKey(key);
    EXPECT_EQ(OpenRegistryKey(again.Root(), "SOFTWARE\\Missing", kKeyRead, &key), kRegNotFound);
    // The variable still held the closed handle, so null here shows that a failed open clears the
    // output.
    EXPECT_EQ(key, nullptr);
    // A key name that cannot stand on one line of the file is refused; the store stays writable.
    const std::string too_long(256, 'k');
    for (const char* bad : {"SOFTWARE\\a\nb", "SOFTWARE\\tab\there", "SOFTWARE\\cr\r", too_long.c_str()}) {
        EXPECT_EQ(CreateRegistryKey(again.Root(), bad, kKeyAllAccess, &key), kRegInvalidParameter) << bad;
    }
    ASSERT_EQ(CreateRegistryKey(again.Root(), "SOFTWARE\\Velmora\\Other", kKeyAllAccess, &key), kRegOk);
    EXPECT_EQ(SetDword(key, "x", 1), kRegOk);
    CloseRegistryKey(key);
    EXPECT_EQ(again.LoadState(nullptr), kRegOk);
}

TEST(RegistryStore, QueryBufferSizesAndEnumerationInfo) {
    TempDir dir("qvo_registry");
    RegistryStore store(dir.File("registry.reg"));
    RegHandle key = nullptr;
    ASSERT_EQ(CreateRegistryKey(store.Root(), "K", kKeyAllAccess, &key), kRegOk);
    RegHandle sub = nullptr;
    ASSERT_EQ(CreateRegistryKey(key, "zeta", kKeyAllAccess, &sub), kRegOk);
    CloseRegistryKey(sub);
    ASSERT_EQ(CreateRegistryKey(key, "Alphabet", kKeyAllAccess, &sub), kRegOk);
    CloseRegistryKey(sub);
    // The size counts the closing zero: five letters and one more byte.
    ASSERT_EQ(SetRegistryValue(key, "LongerName", REG_SZ, "hello", 6), kRegOk);
    ASSERT_EQ(SetRegistryValue(key, "Empty", REG_BINARY, nullptr, 0), kRegOk);

    char small[3];
    uint32_t size = sizeof small, type = 0;
    // Size goes in as the room available, 3, and comes back as the room needed, 6, so a caller can
    // enlarge the buffer and ask again.
    EXPECT_EQ(QueryRegistryValue(key, "longername", &type, small, &size), kRegMoreData);
    EXPECT_EQ(size, 6u);
    size = 0;
    EXPECT_EQ(QueryRegistryValue(key, "Empty", &type, nullptr, &size), kRegOk);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, REG_BINARY);

    RegistryKeyInfo info;
    ASSERT_EQ(QueryRegistryKeyInfo(key, &info), kRegOk);
    EXPECT_EQ(info.subkeys, 2u);
    // Name lengths count characters without a closing zero, 8 for "Alphabet" and 10 for
    // "LongerName", while the data length of 6 includes the zero stored with "hello".
    EXPECT_EQ(info.max_subkey_name, 8u);
    EXPECT_EQ(info.values, 2u);
    EXPECT_EQ(info.max_value_name, 10u);
    EXPECT_EQ(info.max_value_data, 6u);
    std::string name;
    EXPECT_EQ(EnumRegistrySubKey(key, 0, &name), kRegOk);
    // The key zeta was created first, so subkeys are not listed in the order of their creation.
    EXPECT_EQ(name, "Alphabet");
    EXPECT_EQ(EnumRegistrySubKey(key, 1, &name), kRegOk);
    EXPECT_EQ(name, "zeta");
    EXPECT_EQ(EnumRegistrySubKey(key, 2, &name), kRegNoMoreItems);

    // A handle whose key was deleted answers so.
    ASSERT_EQ(OpenRegistryKey(key, "zeta", kKeyAllAccess, &sub), kRegOk);
    // The key is deleted while sub is still open on it. The handle stays usable as an argument,
    // answers kRegKeyDeleted to a write, and still has to be closed.
    EXPECT_EQ(DeleteRegistryKey(store.Root(), "K\\ZETA"), kRegOk);
    EXPECT_EQ(SetDword(sub, "x", 1), kRegKeyDeleted);
    EXPECT_EQ(DeleteRegistryKey(store.Root(), "K\\zeta"), kRegNotFound);
    CloseRegistryKey(sub);
    CloseRegistryKey(key);
}

TEST(RegistryStore, MalformedFileIsReportedAndNeverOverwritten) {
    TempDir dir("qvo_registry");
    std::string file = dir.File("registry.reg");
    const std::string bad = "[SOFTWARE\\QVO]\n\"LNQTraceMask\"=dword:00000001\n\"Broken\"=dword:xyz\n";
    WriteFile(file, bad);
    std::vector<std::string> reports;
    // The reporter writes into reports, which is declared earlier and therefore outlives the
    // store.
    RegistryStore store(file, [&](const std::string& text) { reports.push_back(text); });
    std::string reason;
    EXPECT_EQ(store.LoadState(&reason), kRegBadStore);
    EXPECT_NE(reason.find("line 3: dword needs 1 to 8 hex digits"), std::string::npos) << reason;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], reason);

    RegHandle key = nullptr;
    // Writing now would replace the user's text with a tree that lacks it, so creating a key and
    // setting a value are both refused and the file keeps its bytes.
    EXPECT_EQ(CreateRegistryKey(store.Root(), "Other", kKeyAllAccess, &key), kRegBadStore);
    EXPECT_EQ(SetDword(store.Root(), "x", 1), kRegBadStore);
    EXPECT_EQ(ReadFile(file), bad);
    EXPECT_EQ(reports.size(), 1u);  // the same bad file is reported once

    // Once mended by hand, the file is read and writes work again.
    RegistryChangeWatch watch;
    // A watch can be armed while the file is unreadable. Both filters are set because the mended
    // file brings new keys as well as a new value.
    ASSERT_EQ(watch.Arm(store.Root(), true, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME), kRegOk);
    ReplaceFile(file, "[SOFTWARE\\QVO]\n\"LNQTraceMask\"=dword:00000002\n");
    // The signal comes once the new file has been taken in, so the calls below work on the mended
    // content.
    ASSERT_EQ(watch.Wait(kWaitMs), kRegOk);
    EXPECT_EQ(store.LoadState(nullptr), kRegOk);
    ASSERT_EQ(OpenRegistryKey(store.Root(), "SOFTWARE\\QVO", kKeyAllAccess, &key), kRegOk);
    uint32_t v = 0;
    EXPECT_EQ(Dword(key, "LNQTraceMask", &v), kRegOk);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(SetDword(key, "LNQTraceMask", 3), kRegOk);
    CloseRegistryKey(key);
}

TEST(RegistryStore, ChangeBySecondStoreWakesWatchOfTheKey) {
    TempDir dir("qvo_registry");
    std::string file = dir.File("registry.reg");
    // The two stores in this test share nothing but the file, so the second one's write can reach
    // this one only through the watch on that file.
    RegistryStore mine(file);
    RegHandle key = nullptr;
    ASSERT_EQ(CreateRegistryKey(mine.Root(), "SOFTWARE\\P", kKeyAllAccess, &key), kRegOk);
    ASSERT_EQ(SetDword(key, "Mask", 1), kRegOk);

    RegistryChangeWatch values;
    // This watch covers values of the one key, the next one covers names in the whole tree. Each
    // change below should wake exactly one of them.
    ASSERT_EQ(values.Arm(key, false, REG_NOTIFY_CHANGE_LAST_SET), kRegOk);
    RegistryChangeWatch names;
    ASSERT_EQ(names.Arm(mine.Root(), true, REG_NOTIFY_CHANGE_NAME), kRegOk);

    {
        RegistryStore other(file);  // another writer of the same machine
        RegHandle theirs = nullptr;
        ASSERT_EQ(OpenRegistryKey(other.Root(), "SOFTWARE\\P", kKeyAllAccess, &theirs), kRegOk);
        ASSERT_EQ(SetDword(theirs, "Mask", 0x80), kRegOk);
        CloseRegistryKey(theirs);
    }
    ASSERT_EQ(values.Wait(kWaitMs), kRegOk);
    uint32_t v = 0;
    // The handle was opened before the reload and still works after it. The new number is already
    // in memory when the waiter wakes.
    EXPECT_EQ(Dword(key, "Mask", &v), kRegOk);
    EXPECT_EQ(v, 0x80u);
    // A value change is no name change. The watch thread signals the watches of one reload one after the
    // other, so a wrong signal would follow the one just seen at once: a short wait would catch it.
    EXPECT_EQ(names.Wait(200), kRegTimeout);

    // A subkey added below is a name change of the subtree, not a value change of the key.
    RegHandle sub = nullptr;
    ASSERT_EQ(CreateRegistryKey(key, "Child\\Grand", kKeyAllAccess, &sub), kRegOk);
    EXPECT_EQ(names.Wait(kWaitMs), kRegOk);
    EXPECT_EQ(values.Wait(0), kRegTimeout);
    // Two changes while nobody waits are kept as one.
    ASSERT_EQ(SetDword(key, "Mask", 5), kRegOk);
    // The watch was armed once and is not armed again after a signal; it goes on reporting
    // changes.
    ASSERT_EQ(SetDword(key, "Mask", 6), kRegOk);
    EXPECT_EQ(values.Wait(0), kRegOk);
    EXPECT_EQ(values.Wait(0), kRegTimeout);
    // The count is of signals, not of successful waits: one for 0x80, one for 5 and one for 6,
    // although the last two were taken by a single Wait. The first write of 1 came before the
    // watch was armed.
    EXPECT_EQ(values.SignalCount(), 3u);
    // Setting the value it already has changes nothing.
    ASSERT_EQ(SetDword(key, "Mask", 6), kRegOk);
    EXPECT_EQ(values.Wait(0), kRegTimeout);

    values.Cancel();
    // A cancelled watch answers kRegCancelled, which lets a waiting thread tell shutdown from a
    // timeout.
    EXPECT_EQ(values.Wait(kWaitMs), kRegCancelled);
    CloseRegistryKey(sub);
    CloseRegistryKey(key);
}

TEST(RegistryStore, ChildProcessWriteReachesWatchCallback) {
    TempDir dir("qvo_registry");
    std::string file = dir.File("registry.reg");
    RegistryStore mine(file);
    RegHandle key = nullptr;
    ASSERT_EQ(CreateRegistryKey(mine.Root(), "SOFTWARE\\P", kKeyAllAccess, &key), kRegOk);
    RegistryChangeWatch watch;
    // Atomic because the change comes from another process, so the callback runs on the store's
    // watch thread and not on this one.
    std::atomic<int> calls{0};
    watch.SetCallback([&] { ++calls; });
    ASSERT_EQ(watch.Arm(key, false, REG_NOTIFY_CHANGE_LAST_SET), kRegOk);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer needs no watch thread (and a forked child of a threaded process must start none).
        FailNextThreadStartsForTest(1);
        // The child loads its own store from the file instead of using the inherited one. The
        // empty reporter drops the report about the watch thread that was made to fail.
        RegistryStore theirs(file, [](const std::string&) {});
        RegHandle k = nullptr;
        int ok = OpenRegistryKey(theirs.Root(), "SOFTWARE\\P", kKeyAllAccess, &k) == kRegOk &&
                 SetDword(k, "LNQTraceMask", 0x44) == kRegOk;
        CloseRegistryKey(k);
        // _exit leaves without running destructors or returning into the test runner that the
        // child inherited. The change must therefore be in the file once SetDword returns, as
        // nothing is flushed later.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Checked before the wait, so a write that failed in the child shows up as that and not as a
    // missing notification.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(watch.Wait(kWaitMs), kRegOk);
    // The callback runs before the waiter is woken, so the count is already final here; one write
    // gives one call.
    EXPECT_EQ(calls.load(), 1);
    uint32_t v = 0;
    EXPECT_EQ(Dword(key, "LNQTraceMask", &v), kRegOk);
    EXPECT_EQ(v, 0x44u);
    CloseRegistryKey(key);
}

TEST(RegistryStore, WithoutItsWatchThreadTheStoreReportsAndStillWrites) {
    TempDir dir("qvo_registry");
    std::vector<std::string> reports;
    // Must come before the store is built, because its constructor starts the watch thread and
    // this makes just the next start fail.
    FailNextThreadStartsForTest(1);
    RegistryStore store(dir.File("registry.reg"), [&](const std::string& text) { reports.push_back(text); });
    // The report is made during construction, so the caller learns at once that changes by others
    // will go unnoticed.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot start the thread that watches"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(store.FilePath()), std::string::npos) << reports[0];
    RegHandle key = nullptr;
    ASSERT_EQ(CreateRegistryKey(store.Root(), "K", kKeyAllAccess, &key), kRegOk);
    // Reading and writing through this store do not depend on the watch thread.
    EXPECT_EQ(SetDword(key, "x", 7), kRegOk);
    uint32_t v = 0;
    EXPECT_EQ(Dword(key, "x", &v), kRegOk);
    EXPECT_EQ(v, 7u);
    CloseRegistryKey(key);
}

TEST(RegistryStore, SaveAndRestoreSubtree) {
    TempDir dir("qvo_registry");
    RegistryStore store(dir.File("registry.reg"));
    RegHandle a = nullptr;
    ASSERT_EQ(CreateRegistryKey(store.Root(), "A\\Inner", kKeyAllAccess, &a), kRegOk);
    ASSERT_EQ(SetDword(a, "One", 1), kRegOk);
    CloseRegistryKey(a);
    ASSERT_EQ(OpenRegistryKey(store.Root(), "A", kKeyAllAccess, &a), kRegOk);
    ASSERT_EQ(SetRegistryValue(a, "Top", REG_SZ, "t", 2), kRegOk);

    std::string saved = dir.File("a.sav");
    ASSERT_EQ(SaveRegistryKey(a, saved), kRegOk);
    // Saving does not overwrite: the second call on the same path is refused.
    EXPECT_EQ(SaveRegistryKey(a, saved), kRegAlreadyExists);
    std::string text = ReadFile(saved);
    // Paths in the saved file are relative to the saved key. A itself becomes [] and A\Inner
    // becomes [Inner], which is what lets the file be restored below B.
    EXPECT_NE(text.find("[]\n\"Top\"=sz:\"t\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Inner]\n\"One\"=dword:00000001\n"), std::string::npos) << text;

    RegHandle b = nullptr;
    ASSERT_EQ(CreateRegistryKey(store.Root(), "B", kKeyAllAccess, &b), kRegOk);
    // Present only before the restore, so its absence afterwards shows that the subtree is
    // replaced and not merged.
    ASSERT_EQ(SetDword(b, "Gone", 9), kRegOk);
    RegistryChangeWatch watch;
    ASSERT_EQ(watch.Arm(b, true, REG_NOTIFY_CHANGE_LAST_SET), kRegOk);
    ASSERT_EQ(RestoreRegistryKey(b, saved), kRegOk);
    // No waiting time is needed, since a restore signals the watch before it returns.
    EXPECT_EQ(watch.Wait(0), kRegOk);
    uint32_t v = 0;
    EXPECT_EQ(Dword(b, "Gone", &v), kRegNotFound);
    RegHandle inner = nullptr;
    ASSERT_EQ(OpenRegistryKey(b, "inner", kKeyRead, &inner), kRegOk);
    EXPECT_EQ(Dword(inner, "One", &v), kRegOk);
    EXPECT_EQ(v, 1u);
    CloseRegistryKey(inner);

    WriteFile(dir.File("bad.sav"), "[x]\n\"v\"=nonsense\n");
    // A file that does not parse leaves the key as it was, so the subtree from the earlier restore
    // is still there.
    EXPECT_EQ(RestoreRegistryKey(b, dir.File("bad.sav")), kRegBadStore);
    EXPECT_EQ(OpenRegistryKey(b, "inner", kKeyRead, &inner), kRegOk);  // unchanged
    CloseRegistryKey(inner);
    CloseRegistryKey(a);
    CloseRegistryKey(b);
}

// The machine's store is the one of the current runtime directory: a key written in one directory is not
// found in another, and the first directory's store answers again when it is current again.
TEST(RegistryStore, TheMachineStoreFollowsTheRuntimeDirectory) {
    TempDir first("qvo_registry_a");
    TempDir second("qvo_registry_b");
    // Both lambdas name the key through kLocalMachine and hold no store, so each call goes to
    // whatever runtime directory is current at that moment.
    auto write = [](uint32_t value) {
        RegHandle key = nullptr;
        ASSERT_EQ(CreateRegistryKey(kLocalMachine, "SOFTWARE\\Test", kKeyAllAccess, &key), kRegOk);
        ASSERT_EQ(SetDword(key, "Value", value), kRegOk);
        CloseRegistryKey(key);
    };
    auto read = [](uint32_t* value) {
        RegHandle key = nullptr;
        const uint32_t rc = OpenRegistryKey(kLocalMachine, "SOFTWARE\\Test", kKeyRead, &key);
        if (rc != kRegOk) return rc;
        const uint32_t got = Dword(key, "Value", value);
        CloseRegistryKey(key);
        return got;
    };
    uint32_t value = 0;
    SetRuntimeDir(first.Path());
    write(1);
    SetRuntimeDir(second.Path());
    // The second directory has no such key yet; finding one would mean the first directory's store
    // was still answering.
    EXPECT_NE(read(&value), kRegOk);
    write(2);
    EXPECT_NE(ReadFile(second.File("registry.reg")).find("\"Value\"=dword:00000002"), std::string::npos);
    SetRuntimeDir(first.Path());
    EXPECT_EQ(read(&value), kRegOk);
    // The value is 1 and not 2, so the write made in the second directory did not reach the first.
    EXPECT_EQ(value, 1u);
    // The setting would otherwise outlast the test and still name its temporary directory.
    SetRuntimeDir("");
}

TEST(ProtectedValue, SealsUnderKeyFileOfMode0600) {
    TempDir dir("qvo_registry");
    std::string key_file = dir.File("registry.reg.key");
    const uint8_t context[3] = {1, 2, 3};
    const std::string secret = "user=sa;password=x";
    std::vector<uint8_t> sealed, plain;
    // No key file exists yet; the first call that seals a value creates it.
    ASSERT_EQ(ProtectValue(key_file, reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), context,
                           3, &sealed),
              kProtectOk);
    struct stat st;
    ASSERT_EQ(stat(key_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // The sealed form is longer by a fixed amount, whatever the length of the text.
    EXPECT_EQ(sealed.size(), secret.size() + kProtectedOverhead);
    EXPECT_EQ(std::string(sealed.begin(), sealed.end()).find("password"), std::string::npos);

    ASSERT_EQ(UnprotectValue(key_file, sealed.data(), sealed.size(), context, 3, &plain), kProtectOk);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), secret);
    const uint8_t other[3] = {1, 2, 4};
    // The context is not stored for the caller but has to be given again. One differing byte, 4
    // instead of 3, is enough for the value not to open.
    EXPECT_EQ(UnprotectValue(key_file, sealed.data(), sealed.size(), other, 3, &plain), kProtectSealed);
    // Flips a single bit, which must be detected and not yield altered text. From here on sealed
    // serves only as an output.
    sealed[30] ^= 1;
    EXPECT_EQ(UnprotectValue(key_file, sealed.data(), sealed.size(), context, 3, &plain), kProtectSealed);
    EXPECT_EQ(ProtectValue(key_file, nullptr, 0, context, 3, &sealed), kProtectEmpty);
    // A key file that is not a key is never replaced.
    WriteFile(key_file, "short");
    // Replacing the file would make every value sealed under the earlier key impossible to open,
    // so the call fails and leaves the five bytes alone.
    EXPECT_EQ(ProtectValue(key_file, reinterpret_cast<const uint8_t*>("a"), 1, context, 3, &sealed),
              kProtectKeyFile);
    EXPECT_EQ(ReadFile(key_file), "short");
}

// A key file that other users could read, or that another user owns, is refused with a report naming the
// file and its mode, and left as it is.
TEST(ProtectedValue, ExposedKeyFileIsRefusedAndReported) {
    TempDir dir("qvo_registry");
    const std::string key_file = dir.File("registry.reg.key");
    const uint8_t context[3] = {1, 2, 3};
    const uint8_t secret[] = {'p', 'w'};
    std::vector<uint8_t> sealed, plain;
    ASSERT_EQ(ProtectValue(key_file, secret, sizeof secret, context, 3, &sealed), kProtectOk);
    const std::string key = ReadFile(key_file);
    std::vector<std::string> reports;
    // The reporter refers to the local vector, so it has to be removed before that vector goes
    // away.
    SetProtectedValueReporter([&](const std::string& text) { reports.push_back(text); });

    // Each case has one fault: readable by others, open to the group, or private but owned by
    // someone else. The shown text is what the report must contain.
    struct Case {
        mode_t mode;
        bool other_owner;
        const char* shown;
    } cases[] = {{0644, false, "mode 0644"}, {0660, false, "mode 0660"}, {0600, true, "owner uid 65534"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Without root the last case is skipped and the file keeps mode 0660 from the case before;
        // the chmod after the loop puts that right.
        if (c.other_owner && geteuid() != 0) continue;  // only root can give the file away
        ASSERT_EQ(chmod(key_file.c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(chown(key_file.c_str(), 65534, 65534), 0);
        }
        reports.clear();
        std::vector<uint8_t> again;
        EXPECT_EQ(ProtectValue(key_file, secret, sizeof secret, context, 3, &again), kProtectKeyFileExposed);
        EXPECT_EQ(UnprotectValue(key_file, sealed.data(), sealed.size(), context, 3, &plain),
                  kProtectKeyFileExposed);
        // One report from each of the two calls; the same fault is reported again every time.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_NE(reports[0].find(key_file), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(c.shown), std::string::npos) << reports[0];
        EXPECT_EQ(ReadFile(key_file), key);  // never replaced
        // Gives the file back to the running user, so that the final check depends on the mode
        // alone.
        ASSERT_EQ(chown(key_file.c_str(), geteuid(), getegid()), 0);
    }
    // Made private again, the key opens what it sealed.
    ASSERT_EQ(chmod(key_file.c_str(), 0600), 0);
    // The value sealed at the start opens again, which shows that the refusals did not touch the
    // key.
    EXPECT_EQ(UnprotectValue(key_file, sealed.data(), sealed.size(), context, 3, &plain), kProtectOk);
    SetProtectedValueReporter(nullptr);
}

}  // namespace
}  // namespace platform
