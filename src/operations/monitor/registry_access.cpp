/*
 * Carries out registry commands for one monitor session, much as a shell works on a current
 * directory. ResolvePath turns an argument into a path below the local machine root, OpenRegDir
 * swaps the one open handle m_Key, and ChangeDirectory records the path in m_CurrentPath once the
 * open succeeds. The listing, editing, saving and restoring commands work on that handle and first
 * check through Opened that there is one. Results and failures go back to the session as text
 * through Send. Commands that add, delete or restore finish by opening the current path again.
 */
#include "operations/monitor/registry_access.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/registry/registry_key.h"
#include "operations/monitor/monitor_server.h"
#include "platform/machine/runtime_dir.h"

namespace {

// The index is the registry type number, so the order is fixed: REG_DWORD_BIG_ENDIAN must stay at
// 5 and REG_LINK at 6 to agree with the constants below, and kTypeCount must equal the number of
// entries.
constexpr const char* kTypeNames[] = {"REG_NONE",
                                      "REG_SZ",
                                      "REG_EXPAND_SZ",
                                      "REG_BINARY",
                                      "REG_DWORD",
                                      "REG_DWORD_BIG_ENDIAN",
                                      "REG_LINK",
                                      "REG_MULTI_SZ",
                                      "REG_RESOURCE_LIST",
                                      "REG_FULL_RESOURCE_DESCRIPTOR",
                                      "REG_RESOURCE_REQUIREMENTS_LIST"};
constexpr int32_t kTypeCount = 11;
constexpr uint32_t kDwordBigEndian = 5;
constexpr uint32_t kLink = 6;
// At most 1024 bytes, or 2048 hex digits, are taken from a REG_BINARY text; digits after that are
// not stored.
constexpr size_t kBinaryMax = 1024;
// Size of the buffer that Directory reads each value's data into.
constexpr size_t kDataMax = 8192;
// A displayed text value continues on a new line after this many data bytes.
constexpr size_t kContinuationEvery = 64;
constexpr mode_t kFilesDirectoryMode = 0700;
constexpr const char* kMaskedText = "********";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is limited to 2047 characters: vsnprintf cuts longer text and still ends it with a
// NUL. The attribute on the declaration makes the compiler check arguments against the format.
std::string Format(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool SameName(const std::string& a, const std::string& b) {
    // The size test has to come first, since std::equal with three iterators reads as many
    // characters from b as a has. The casts to unsigned char are needed because tolower is
    // undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

uint32_t Swap32(uint32_t v) {
    // Reverses the byte order: 0x01020304 becomes 0x04030201. Applying it twice gives the value
    // back, so reading and writing can share it.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint32_t LoadLE32(const uint8_t* data, size_t size) {
    uint8_t bytes[4] = {};
    // Fewer than four bytes are allowed and the missing ones count as zero: the bytes 10 27 (hex)
    // load as 0x2710, which is 10000. Bytes after the fourth are ignored.
    std::memcpy(bytes, data, std::min<size_t>(size, 4));
    // The top byte is widened to unsigned before the shift, because shifting it as an int could
    // run into the sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A character that is no hex digit counts as 0 and raises no error, so "G1" is stored as the byte
// 0x01.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A DWORD text read by the C rules of base 0; a 0 only from a text of zeros (an "x" in second place
// allowed) that ends in a zero.
// The C conversion of an unsigned long of 32 bits: a number beyond it (either sign) is held at 0xffffffff, a
// negative one within it is negated in 32 bits.
uint32_t ConvertUnsignedLong32(const std::string& text) {
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // The sign is already consumed, and strtoull would accept blanks and a second sign of its own;
    // asking for a digit here makes "--5" and "- 5" convert to 0.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    errno = 0;
    // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10. Reading stops at the
    // first character that does not fit, so "12abc" gives 12.
    const unsigned long long magnitude = std::strtoull(p, nullptr, 0);
    if (errno == ERANGE || magnitude > UINT32_MAX) return UINT32_MAX;
    const auto value = static_cast<uint32_t>(magnitude);
    // "-2" becomes 0xFFFFFFFE, while "5000000000" has already been held at 0xFFFFFFFF above.
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

bool ParseDword(const std::string& text, uint32_t* value) {
    *value = ConvertUnsignedLong32(text);
    // A result of 0 is ambiguous, as both a real zero and unreadable text give it, so the text
    // itself decides below: "0", "000" and "0x0" pass, while "abc", "0x" and the empty text are
    // refused.
    if (*value != 0) return true;
    if (text.empty() || text.back() != '0') return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '0') continue;
        if (i == 1 && (text[i] == 'x' || text[i] == 'X')) continue;
        return false;
    }
    return true;
}

}  // namespace

// The order matters: m_Session must be set before anything is sent, and the shortcuts must be
// filled before ChangeDirectory resolves "%lnq%". A failed open is thus already reported to the
// session during construction. Each shortcut is closed by its own percent sign, so none is a
// prefix of another.
RegistryAccess::RegistryAccess(const std::string& nodeName, const std::string& processName,
                               RemoteLNQSession* session)
    : m_Session(session) {
    const std::string company = "\\Software\\Velmora Systems, Inc.\\HZX\\" + nodeName;
    m_Shortcuts = {
        {"%lnq%", company + "\\lnq\\CurrentVersion\\Library\\Processes\\" + processName},
        {"%tvx%", company + "\\Tolvane\\CurrentVersion\\Processes\\" + processName},
        {"%xrb%", company + "\\XRB\\CurrentVersion\\Clients\\" + processName},
        {"%kq%", company + "\\KQ\\CurrentVersion"},
        {"%qtf%", company + "\\KQ\\CurrentVersion\\QTFS\\" + processName},
        {"%root%", company},
        {"%kwvroot%", company},
    };
    ChangeDirectory("%lnq%");
}

RegistryAccess::~RegistryAccess() {
    CloseKey();
}

void RegistryAccess::Send(const std::string& text) {
    // The last argument is the also-trace flag; with false, a reply to an active session is not
    // copied to the trace.
    GetMonitorServer().Output(m_Session, text, false);
}

// Tries three forms in turn: a leading backslash means from the root, a shortcut is replaced by
// its path, and anything else is relative to m_CurrentPath. The leading backslash is dropped in
// the first two forms, since the result is opened relative to the local machine key.
std::string RegistryAccess::ResolvePath(const std::string& argument) const {
    if (!argument.empty() && argument[0] == '\\') return argument.substr(1);
    for (const auto& [shortcut, path] : m_Shortcuts) {
        // What follows the shortcut is appended as it stands, so the caller's own backslash
        // separates the parts: "%kq%\QTFS" ends in "\KQ\CurrentVersion\QTFS".
        if (StartsWithNoCase(argument, shortcut)) return path.substr(1) + argument.substr(shortcut.size());
    }
    std::string base = m_CurrentPath;
    std::string rest = argument;
    // Each leading "..\" removes one key from the base: from "A\B\C", "..\..\D" leaves base "A"
    // and rest "D", giving "A\D". Once the base is empty, further steps stay at the root. Only
    // ".." followed by a backslash counts as a step.
    while (rest.compare(0, 3, "..\\") == 0) {
        rest = rest.substr(3);
        const size_t slash = base.rfind('\\');
        base = slash == std::string::npos ? "" : base.substr(0, slash);
    }
    if (base.empty()) return rest;
    if (rest.empty()) return base;
    return base + "\\" + rest;
}

void RegistryAccess::CloseKey() {
    if (m_Key != nullptr) platform::CloseRegistryKey(m_Key);
    // Cleared so that a second call, such as the one from the destructor, does not close the same
    // handle twice.
    m_Key = nullptr;
}

bool RegistryAccess::OpenRegDir(const std::string& path) {
    // The old handle is given up before the new open is tried, so after a failure m_Key is null
    // and a caller that wants to go on must open something else.
    CloseKey();
    platform::RegHandle key = nullptr;
    const uint32_t code =
        platform::OpenRegistryKey(platform::kLocalMachine, path.c_str(), platform::kKeyAllAccess, &key);
    if (code != platform::kRegOk) {
        Send(Format("RegistryAccess::OpenRegDir - RegOpenKey failed for %s\n     (errCode=%d lastErr=%d).\n",
                    path.c_str(), static_cast<int>(code), static_cast<int>(code)));
        return false;
    }
    m_Key = key;
    return true;
}

bool RegistryAccess::ChangeDirectory(const std::string& argument) {
    // False also means that the argument is the path already open. The raw argument is compared,
    // so "\A" while at "A" is resolved and opened again.
    if (argument == m_CurrentPath && m_Key != nullptr) return false;
    const std::string path = ResolvePath(argument);
    if (OpenRegDir(path)) {
        m_CurrentPath = path;
        return true;
    }
    // The failed open has closed the previous key; this opens it again so that the session keeps
    // its place. m_CurrentPath was not touched.
    OpenRegDir(m_CurrentPath);
    return false;
}

// Guard for methods that use m_Key. The operation name serves only the message, which the session
// receives when no key is open.
bool RegistryAccess::Opened(const char* operation) {
    if (m_Key != nullptr) return true;
    Send(Format("RegistryAccess::%s - Handle KeyHandle not opened.\n", operation));
    return false;
}

void RegistryAccess::PrintWorkingDirectory() {
    if (!Opened("PrintWorkingDirectory")) return;
    if (m_CurrentPath.empty()) {
        Send(Format("\\\\%s\\\n", m_System.c_str()));
    } else {
        Send(Format("\\\\%s\\%s\n", m_System.c_str(), m_CurrentPath.c_str()));
    }
}

bool RegistryAccess::PushDirectory(const std::string& argument) {
    // Stored with a leading backslash so that ResolvePath later treats it as a path from the root
    // and not as relative to wherever the session is by then.
    m_Stack.emplace_back("\\" + m_CurrentPath, m_System);
    if (ChangeDirectory(argument)) return true;
    // Takes back the entry just pushed and prints the directory the session is left in. This also
    // happens when the argument equals the current path, because ChangeDirectory returns false for
    // that.
    PopDirectory(true);
    return false;
}

void RegistryAccess::PopDirectory(bool print) {
    if (m_Stack.empty()) return;
    // The entry is copied, not referenced, as pop_back destroys the original while both parts are
    // still needed.
    const auto [path, system] = m_Stack.back();
    m_Stack.pop_back();
    // The system comes before the path, because a change of system moves the session to the root
    // and would undo a directory change made earlier.
    SelectSystem(system);
    ChangeDirectory(path);
    if (print) PrintWorkingDirectory();
}

void RegistryAccess::SelectSystem(const std::string& name) {
    // Selecting the system already in use does nothing and leaves the current key as it is.
    if (name == m_System) return;
    if (name != ".") {
        // Only this machine's registry is reached from the monitor pipe.
        Send(Format("RegistryAccess::SelectSystem - RegConnectRegistry failed for %s\n     (lastErr=%d).\n",
                    name.c_str(), 53));
        return;
    }
    m_System = ".";
    ChangeDirectory("\\");
}

std::vector<std::string> RegistryAccess::SubKeys() const {
    std::vector<std::string> names;
    std::string name;
    // The first result other than kRegOk ends the list, whether it means no more keys or an error.
    // An open m_Key is expected, which callers ensure through Opened.
    for (uint32_t i = 0; platform::EnumRegistrySubKey(m_Key, i, &name) == platform::kRegOk; ++i)
        names.push_back(name);
    return names;
}

std::vector<std::pair<std::string, uint32_t>> RegistryAccess::Values() const {
    std::vector<std::pair<std::string, uint32_t>> values;
    std::string name;
    uint32_t type = 0;
    for (uint32_t i = 0; platform::EnumRegistryValue(m_Key, i, &name, &type) == platform::kRegOk; ++i)
        values.emplace_back(name, type);
    return values;
}

// Looks the name up without regard to case and hands back the spelling the registry holds, so that
// callers then act on the stored name. The outputs stay untouched when nothing matches.
bool RegistryAccess::FindValue(const std::string& name, std::string* stored, uint32_t* type) const {
    for (const auto& [valueName, valueType] : Values()) {
        if (!SameName(valueName, name)) continue;
        *stored = valueName;
        *type = valueType;
        return true;
    }
    return false;
}

std::string RegistryAccess::FormatValue(const std::string& name, uint32_t type, const uint8_t* data,
                                        size_t size, bool hex) {
    std::string line;
    // Null for a type number outside the table; only the default branch can meet that, and it
    // prints the number instead.
    const char* typeName = type < static_cast<uint32_t>(kTypeCount) ? kTypeNames[type] : nullptr;
    switch (type) {
        case platform::REG_SZ:
        case platform::REG_EXPAND_SZ:
        case platform::REG_MULTI_SZ: {
            line = Format("%-30s: %s: ", name.c_str(), typeName);
            // The last byte is taken to be the closing NUL and is not shown; empty data gives an
            // empty text.
            const size_t count = size > 0 ? size - 1 : 0;
            for (size_t i = 0; i < count; ++i) {
                const char c = static_cast<char>(data[i]);
                if (c != '\0') line += c;
                // Breaks the line after every 64th data byte and at each inner NUL, but not after
                // the last one. The seven bytes of "ab", NUL, "cd", NUL, NUL give a count of 6:
                // the NUL at index 2 starts a new line for "cd", the one at index 5 does not.
                if (((i + 1) % kContinuationEvery == 0 || c == '\0') && i + 1 < count)
                    line += Format("\n%-30s: %s: ", "", typeName);
            }
            line += "\n";
            break;
        }
        case platform::REG_BINARY: {
            std::string digits;
            for (size_t i = 0; i < size; ++i) digits += Format("%02X", data[i]);
            line = Format("%-30s: REG_BINARY: %s\n", name.c_str(), digits.c_str());
            break;
        }
        case platform::REG_DWORD:
        case kDwordBigEndian:
        case kLink: {
            uint32_t value = LoadLE32(data, size);
            // The stored bytes 00 00 00 05 load as 0x05000000 and become 5 after the swap.
            if (type == kDwordBigEndian) value = Swap32(value);
            line = hex ? Format("%-30s: %s: 0x%x\n", name.c_str(), typeName, value)
                       : Format("%-30s: %s: %d\n", name.c_str(), typeName, static_cast<int32_t>(value));
            break;
        }
        default:
            line = typeName != nullptr
                       ? Format("%-30s: %s:\n", name.c_str(), typeName)
                       : Format("%-30s: UnknownDataType %d:\n", name.c_str(), static_cast<int>(type));
    }
    // The limit covers the whole text of the value, continuation lines included.
    if (line.size() > kDisplayLineMax) line = line.substr(0, kDisplayLineMax);
    return line;
}

// The match is exact, so "reg_sz" is unknown. The -1 needs no check by the caller:
// SetValueNameEntry sends it to its default branch, which reports it and refuses.
int32_t RegistryAccess::TypeOfName(const std::string& typeName) {
    for (int32_t i = 0; i < kTypeCount; ++i)
        if (typeName == kTypeNames[i]) return i;
    return -1;
}

void RegistryAccess::Directory() {
    if (!Opened("Directory")) return;
    std::vector<std::string> keys = SubKeys();
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys) Send(Format("               <KEY>          : %s\n", key.c_str()));
    std::vector<std::pair<std::string, uint32_t>> values = Values();
    std::sort(values.begin(), values.end());
    std::vector<uint8_t> data(kDataMax);
    // One buffer serves all values, so size is set back to its full length on each turn; the query
    // replaces it with the length of the data. A value that cannot be read is reported and the
    // listing goes on.
    for (size_t index = 0; index < values.size(); ++index) {
        const auto& [name, listedType] = values[index];
        uint32_t type = listedType;
        uint32_t size = static_cast<uint32_t>(data.size());
        if (platform::QueryRegistryValue(m_Key, name.c_str(), &type, data.data(), &size) !=
            platform::kRegOk) {
            Send(Format(
                "RegistryAccess::GetValuesAndKeys - Failure RegEnumValue Value=%s Index=%d "
                "ValDataLen=%d MaxValDataLen=%d\n",
                name.c_str(), static_cast<int>(index), static_cast<int>(size), static_cast<int>(kDataMax)));
            continue;
        }
        Send(FormatValue(name, type, data.data(), size, m_Hex));
    }
}

// Works in two stages: the text is converted to bytes and a report line is prepared according to
// type, then the bytes are written. The report is sent only after the write succeeded. Returns
// false, with a message to the session, when the text, the type or the write is refused.
bool RegistryAccess::SetValueNameEntry(const std::string& name, const std::string& text, int32_t type) {
    // The sealed value is written sealed, as the process writes it, and its text is never repeated.
    const bool secret = SameName(name, RegistryKey::kProtectedValueName);
    const std::string shown = secret ? std::string(kMaskedText) : text;
    std::vector<uint8_t> data;
    std::string report;
    switch (type) {
        case platform::REG_SZ:
        case platform::REG_EXPAND_SZ:
        case platform::REG_MULTI_SZ:
            data.assign(text.begin(), text.end());
            // The closing NUL is part of the stored data; FormatValue relies on it when it leaves
            // out the last byte.
            data.push_back(0);
            report = Format("%-30s: %s: %s\n", name.c_str(), kTypeNames[type], shown.c_str());
            break;
        case platform::REG_BINARY:
            for (size_t i = 0; i < text.size() && data.size() < kBinaryMax; i += 2) {
                const int high = HexDigit(text[i]);
                // A missing last digit counts as 0, so an odd text fills the high half: "ABC" is
                // stored as AB C0.
                const int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : 0;
                data.push_back(static_cast<uint8_t>(high * 16 + low));
            }
            report = Format("%-30s: REG_BINARY: %s\n", name.c_str(), shown.c_str());
            break;
        case platform::REG_DWORD:
        case static_cast<int32_t>(kDwordBigEndian): {
            uint32_t value = 0;
            if (!ParseDword(text, &value)) {
                Send(Format(
                    "RegistryAccess::SetValueNameEntry - Invalid REG_DWORD %s specified for ValueName %s.\n",
                    text.c_str(), name.c_str()));
                return false;
            }
            // The bytes below are laid out low byte first, so swapping beforehand yields
            // big-endian data: 5 becomes 0x05000000 and is stored as 00 00 00 05.
            if (type == static_cast<int32_t>(kDwordBigEndian)) value = Swap32(value);
            data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
            report =
                secret ? Format("%-30s: %s: %s\n", name.c_str(), kTypeNames[type], shown.c_str())
                       : Format("%-30s: %s: %s(0x%x)\n", name.c_str(), kTypeNames[type], text.c_str(), value);
            break;
        }
        default:
            // Types that have a name but cannot be written here are reported by that name, others
            // by number, including the -1 of an unknown type name.
            if (type >= 0 && type < kTypeCount) {
                Send(Format("RegistryAccess::SetValueNameEntry - Trying to set %s ValueName %s\n",
                            kTypeNames[type], name.c_str()));
            } else {
                Send(Format("RegistryAccess::SetValueNameEntry - Trying to set UnknownDataType %d %s\n", type,
                            name.c_str()));
            }
            return false;
    }
    uint32_t code = platform::kRegOk;
    if (secret) {
        // The protected value is written through RegistryKey, which opens m_CurrentPath with a
        // handle of its own, instead of through m_Key.
        RegistryKey key;
        const bool written =
            key.Open(m_CurrentPath.c_str(), platform::kKeyAllAccess, platform::kLocalMachine) &&
            key.SetValue(RegistryKey::kProtectedValueName, static_cast<uint32_t>(type),
                         static_cast<uint32_t>(data.size()), data.data());
        // GetLastResult may still say kRegOk although the write was refused; the step below turns
        // that into an error code so that the failure branch is taken.
        code = key.GetLastResult();
        // A text that could not be sealed is not written at all.
        if (!written && code == platform::kRegOk) code = platform::kRegWriteFailed;
    } else {
        code = platform::SetRegistryValue(m_Key, name.c_str(), static_cast<uint32_t>(type), data.data(),
                                          static_cast<uint32_t>(data.size()));
    }
    if (code != platform::kRegOk) {
        Send(Format("RegistryAccess::SetValueNameEntry - Error %d setting ValueName %s.\n",
                    static_cast<int>(code), name.c_str()));
        return false;
    }
    Send(report);
    return true;
}

// Changes an existing value and keeps its type, so the new text is converted by the type already
// stored. The write uses the stored spelling of the name.
void RegistryAccess::SetValueName(const std::string& name, const std::string& data) {
    if (!Opened("SetValueName")) return;
    std::string stored;
    uint32_t type = 0;
    if (!FindValue(name, &stored, &type)) {
        Send(Format("RegistryAccess::SetValueName - ValueName %s does not exist.\n", name.c_str()));
        return;
    }
    SetValueNameEntry(stored, data, static_cast<int32_t>(type));
}

void RegistryAccess::AddValueName(const std::string& name, const std::string& data,
                                  const std::string& typeName) {
    if (!Opened("SetValueName")) return;
    std::string stored;
    uint32_t type = 0;
    // A name that differs only in case counts as existing, so this method cannot overwrite a
    // value; SetValueName is the way to change one.
    if (FindValue(name, &stored, &type)) {
        Send(Format("RegistryAccess::AddValueName - ValueName %s already exist.\n", name.c_str()));
        return;
    }
    if (SetValueNameEntry(name, data, TypeOfName(typeName))) OpenRegDir(m_CurrentPath);
}

void RegistryAccess::DeleteKeyName(const std::string& name) {
    if (!Opened("DeleteKeyName")) return;
    std::string stored;
    // The names are collected before anything is deleted, so the deletion cannot disturb the
    // enumeration. An empty result means no match.
    for (const std::string& key : SubKeys())
        if (SameName(key, name)) stored = key;
    if (stored.empty()) {
        Send(Format("RegistryAccess::DeleteKeyName - KeyName %s does not exist.\n", name.c_str()));
        return;
    }
    const uint32_t code = platform::DeleteRegistryKey(m_Key, stored.c_str());
    if (code != platform::kRegOk)
        Send(Format("RegistryAccess::DeleteKeyName - RegDeleteKey falure for KeyName %s LastError=%d.\n",
                    name.c_str(), static_cast<int>(code)));
    // Reached after a failed deletion too, so the session continues with a newly opened handle
    // either way.
    OpenRegDir(m_CurrentPath);
}

void RegistryAccess::DeleteValueName(const std::string& name) {
    if (!Opened("DeleteValueName")) return;
    std::string stored;
    uint32_t type = 0;
    if (!FindValue(name, &stored, &type)) {
        Send(Format("RegistryAccess::DeleteValueName - ValueName %s does not exist.\n", name.c_str()));
        return;
    }
    // The deletion uses the spelling found in the registry, while the messages repeat the name as
    // the caller typed it.
    const uint32_t code = platform::DeleteRegistryValue(m_Key, stored.c_str());
    if (code != platform::kRegOk)
        Send(
            Format("RegistryAccess::DeleteValueName - RegDeleteValue falure for ValueName %s LastError=%d.\n",
                   name.c_str(), static_cast<int>(code)));
    OpenRegDir(m_CurrentPath);
}

std::string RegistryAccess::FilesDirectory() {
    return platform::RuntimePath("registry_files");
}

// Letters, digits, dot, underscore and hyphen only, up to 128 characters. Without a slash the name
// cannot point outside FilesDirectory, and refusing a leading dot rules out "." and "..": "a.b"
// passes, "../a" does not.
bool RegistryAccess::IsPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

void RegistryAccess::SaveRegKey(const std::string& file) {
    if (!Opened("SaveRegKey")) return;
    if (!IsPlainFileName(file)) {
        Send("RegistryAccess::SaveRegKey - Invalid filename.\n");
        return;
    }
    ::mkdir(FilesDirectory().c_str(), kFilesDirectoryMode);
    // The result of mkdir is not looked at, since the directory may be there from an earlier save.
    const uint32_t code = platform::SaveRegistryKey(m_Key, FilesDirectory() + "/" + file);
    if (code == platform::kRegAlreadyExists) {
        Send("RegistryAccess::SaveRegKey - ERROR_ALREADY_EXISTS.\n");
    } else if (code != platform::kRegOk) {
        Send(Format("RegistryAccess::SaveRegKey - Error %d\n", static_cast<int>(code)));
    }
}

void RegistryAccess::RegRestoreKey(const std::string& file) {
    if (!Opened("RestoreRegKey")) return;
    if (!IsPlainFileName(file)) {
        Send("RegistryAccess::RestoreRegKey - Invalid filename.\n");
        return;
    }
    // The file is looked for in the directory SaveRegKey writes to, so a name used for saving can
    // be given here unchanged.
    const uint32_t code = platform::RestoreRegistryKey(m_Key, FilesDirectory() + "/" + file);
    if (code == platform::kRegNotFound) {
        Send("RegistryAccess::RegRestoreKey - ERROR_FILE_NOT_FOUND.\n");
    } else if (code == platform::kRegBadStore) {
        Send("RegistryAccess::RegRestoreKey - ERROR_BADKEY.\n");
    } else if (code != platform::kRegOk) {
        Send(Format("RegistryAccess::RegRestoreKey - Error %d\n", static_cast<int>(code)));
    }
    // The key is opened again whatever the outcome, so later commands do not go on with the handle
    // used for the restore.
    OpenRegDir(m_CurrentPath);
}

void RegistryAccess::SetDisplayMode(bool decGiven, bool hexGiven, bool hexValue) {
    if (decGiven && hexGiven) {
        Send("Pick one please.\n");
        return;
    }
    // A given hex switch decides by its value, so hex with false selects decimal. Otherwise the
    // dec switch alone selects decimal, and with neither switch the display becomes hex.
    m_Hex = hexGiven ? hexValue : !decGiven;
    Send(m_Hex ? "Hex Display::\n" : "Decimal Display::\n");
}
