/*
 * Reads, appends and recreates daily statistics files through one stdio stream per object.
 * SetTable fixes the prefix, owner and record length, and Open refuses to work without it; reads
 * and writes then use the stream that Open left. Open settles whether a file on disk still belongs
 * to the requested day, so the record methods never look at the header again. WriteNextRecord lays
 * an entry out in memory and hands it to WriteRaw, while ReadNextRecord takes the same layout
 * apart through ReadBytes. Failures come back as false, many with an event as well.
 */
#include "reporting/hist/hist_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <vector>

#include "foundation/ctrl_trace/lnq_entry.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/message_table.h"

namespace {

// The placeholders follow the argument order of the report calls, numbers first and strings after
// them: errno, mode, path fill %1, %2, %3 of the open failure. Reordering a call's arguments means
// renumbering its text.
const platform::MessageText kHistEventTexts[] = {
    {kEventHistUnknownTable, "History file table %1 is not known."},
    {kEventHistWrongLength, "History file table %1: record of %2 bytes refused in %3."},
    {kEventHistRewindFailed, "History file %2 could not be rewound (error %1)."},
    {kEventHistSeekEndFailed, "History file %2 could not be positioned at its end (error %1)."},
    {kEventHistBadMode, "History file open mode %1 is not known."},
    {kEventHistOpenFailed, "History file %3 could not be opened in mode %2 (error %1)."},
    {kEventHistSeekStartFailed,
     "History file %4 (month %3, day %2) could not be positioned at its start (error %1)."},
    {kEventHistNotOpen, "History file %4 (month %3, day %2) could not be opened (error %1)."},
    {kEventHistReadFailed, "History file %2 could not be read (error %1)."},
    {kEventHistSeekWriteFailed, "History file %2 could not be positioned for a write (error %1)."},
    {kEventHistWriteFailed, "History file %2 could not be written (error %1): it is closed."},
    {kEventHistBadVersion, "History file %3 had version %1 (expected %2): it is written afresh."},
};

void AddEventTexts() {
    static std::once_flag once;
    // Open comes here on each call with a table set, and objects may live on different threads;
    // call_once keeps the registration to a single run.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kHistEventTexts,
                                            sizeof kHistEventTexts / sizeof kHistEventTexts[0]);
    });
}

// The position is the table id minus 1, so the order must match the Table enum. No entry may have
// length 0, which HistFile uses for "no table set".
const hist::TableInfo kTables[] = {
    {"SGINT", 396},        {"SRINT", 268},     {"RTHH", 118},  {"TKHH", 40},    {"PRINT", 108},
    {"NTHH", 40},          {"ASGINT", 376},    {"AGINT", 132}, {"PHYCTRL", 16}, {"AGENTLOGOUT", -1},
    {"AGENTSGLOGOUT", 24}, {"AGENTSTATE", 56}, {"TCD", -1},    {"AED", -1},
};

// Packed date: year in bits 25 to 31, month in 21 to 24, day in 16 to 20. 0x5CD153C0 gives month 6
// and day 17. The four month bits reach 15, which leaves room for the temp month 13.
int MonthOf(uint32_t dos) {
    return static_cast<int>((dos >> 21) & 0xF);
}
int DayOf(uint32_t dos) {
    return static_cast<int>((dos >> 16) & 0x1F);
}

bool IsRestoredTemp(uint32_t dos) {
    return MonthOf(dos) == 13 && DayOf(dos) == 16;
}

}  // namespace

namespace hist {

// The leading :: reaches the file-local function; without it this function would call itself.
void AddEventTexts() {
    ::AddEventTexts();
}

bool TableOf(int32_t table, TableInfo* info) {
    // Checked before the subtraction below, so ids 0 and 15 never index the array; *info is left
    // untouched on failure.
    if (table < 1 || table > static_cast<int32_t>(sizeof kTables / sizeof kTables[0])) return false;
    *info = kTables[table - 1];
    return true;
}

std::string OwnerID(int32_t id) {
    std::string owner = "00000000";
    uint32_t value = id < 0 ? 0u : static_cast<uint32_t>(id);
    const std::string digits = std::to_string(value);
    // The first digit lands in the last position and the rest go leftwards. Of 123456789 only the
    // first eight digits fit, giving "87654321".
    for (size_t i = 0; i < digits.size() && i < owner.size(); ++i) owner[owner.size() - 1 - i] = digits[i];
    return owner;
}

std::string FileName(const std::string& prefix, int32_t ownerID, uint32_t captureTime) {
    char tail[16];
    // Masked to 4 and 5 bits, month and day never exceed two digits, so the tail is eight
    // characters and its terminator.
    std::snprintf(tail, sizeof tail, "%.2d%.2d.hst", MonthOf(captureTime), DayOf(captureTime));
    return prefix + OwnerID(ownerID) + tail;
}

std::string Directory() {
    return platform::RuntimePath("hist");
}

}  // namespace hist

// A failed call leaves the object without a table, so a later Open fails instead of using the
// previous table's files. A successful one also resets the write mode and the restored time.
bool HistFile::SetTable(int32_t table, int32_t ownerID) {
    Close();
    hist::TableInfo info{};
    if (!hist::TableOf(table, &info)) {
        AddEventTexts();
        LNQ::ReportEventI1(kEventHistUnknownTable, 0, 0, table);
        m_Table = -1;
        m_Prefix.clear();
        m_RecordLength = 0;
        return false;
    }
    m_Table = table;
    m_OwnerID = ownerID;
    m_WriteMode = kAppend;
    m_RestoredFileTime = -1;
    m_Prefix = info.prefix;
    m_RecordLength = info.recordLength;
    return true;
}

std::string HistFile::PathOf(uint32_t captureTime) const {
    return hist::Directory() + "/" + hist::FileName(m_Prefix, m_OwnerID, captureTime);
}

void HistFile::Close() {
    if (m_File != nullptr) std::fclose(m_File);
    // Cleared so that a repeated Close, or the destructor after it, does not close the stream
    // twice.
    m_File = nullptr;
}

// Needs a freshly truncated stream, since the header must land at offset 0. The flush brings a
// write error out here, before any record follows.
bool HistFile::WriteHeader(uint32_t captureTime) {
    uint8_t header[hist::kHeaderSize] = {};
    platform::StoreU16(header, hist::kVersion);
    platform::StoreU32(header + 4, captureTime);
    return std::fwrite(header, 1, sizeof header, m_File) == sizeof header && std::fflush(m_File) == 0;
}

bool HistFile::Open(uint32_t captureTime, Mode mode) {
    Close();
    if (m_Table < 0 || m_RecordLength == 0) return false;
    AddEventTexts();
    if (mode != kRewrite && mode != kAppend && mode != kRead) {
        LNQ::ReportEventI1(kEventHistBadMode, 0, 0, mode);
        return false;
    }
    const std::string path = PathOf(captureTime);
    // The result is ignored because the folder usually exists already; if it is really missing,
    // the fopen below fails and reports.
    if (mode != kRead) ::mkdir(hist::Directory().c_str(), 0700);
    // "a+b" creates a missing file but keeps an existing one and still allows its header to be
    // read; "w+b" empties it.
    const char* how = mode == kRewrite ? "w+b" : mode == kAppend ? "a+b" : "rb";
    m_File = std::fopen(path.c_str(), how);
    if (m_File == nullptr) {
        // For a reader a missing file is an ordinary answer, so it gets false without an event.
        if (mode != kRead) LNQ::ReportEventI2S1(kEventHistOpenFailed, 0, 0, errno, mode, path.c_str());
        return false;
    }
    if (mode == kRewrite) {
        if (!WriteHeader(captureTime)) {
            Close();
            return false;
        }
        return true;
    }
    uint8_t header[hist::kHeaderSize] = {};
    // Stays -1 when fewer than eight bytes could be read, as in a file just created; no 16-bit
    // version can equal it.
    int32_t version = -1;
    uint32_t created = 0;
    if (std::fseek(m_File, 0, SEEK_SET) != 0) {
        LNQ::ReportEventI3S1(kEventHistSeekStartFailed, 0, 0, errno, DayOf(captureTime), MonthOf(captureTime),
                             path.c_str());
        Close();
        return false;
    }
    if (std::fread(header, 1, sizeof header, m_File) == sizeof header) {
        version = platform::LoadU16(header);
        created = platform::LoadU32(header + 4);
    }
    const bool valid = version == hist::kVersion && MonthOf(created) == MonthOf(captureTime) &&
                       DayOf(created) == DayOf(captureTime);
    if (mode == kRead) {
        // The restored copy keeps the header of day 14 or 15, so its day cannot match 16. Its
        // version must still be right.
        if (!valid && !(version == hist::kVersion && IsRestoredTemp(captureTime))) {
            Close();
            return false;
        }
        return std::fseek(m_File, static_cast<long>(hist::kHeaderSize), SEEK_SET) == 0;
    }
    // A writer also starts afresh the file of the same day of an earlier year.
    if (!valid || (created >> 16) != (captureTime >> 16)) {
        Close();
        // Only a complete header with another version is reported; a new file or one from an
        // earlier year is replaced silently.
        if (version != hist::kVersion && version != -1)
            LNQ::ReportEventI2S1(kEventHistBadVersion, 0, 0, version, hist::kVersion, path.c_str());
        m_File = std::fopen(path.c_str(), "w+b");
        if (m_File == nullptr || !WriteHeader(captureTime)) {
            LNQ::ReportEventI3S1(kEventHistNotOpen, 0, 0, errno, DayOf(captureTime), MonthOf(captureTime),
                                 path.c_str());
            Close();
            return false;
        }
    }
    // C requires a reposition between the header read above and a later write on the same stream.
    if (std::fseek(m_File, 0, SEEK_END) != 0) {
        LNQ::ReportEventI1S1(kEventHistSeekEndFailed, 0, 0, errno, path.c_str());
        Close();
        return false;
    }
    return true;
}

// A short read is either the end of the file or an error; ferror tells them apart, and only the
// error is reported.
bool HistFile::ReadBytes(uint8_t* to, size_t length) {
    if (std::fread(to, 1, length, m_File) == length) return true;
    if (std::ferror(m_File) != 0) {
        AddEventTexts();
        LNQ::ReportEventI1S1(kEventHistReadFailed, 0, 0, errno, m_Prefix.c_str());
    }
    return false;
}

bool HistFile::ReadNextRecord(uint8_t* buffer, int32_t* length, uint32_t* key) {
    if (m_File == nullptr) return false;
    // Tested before anything is consumed, so the caller can retry with the corrected *length and
    // get the same record.
    if (m_RecordLength > 0 && *length != m_RecordLength) {
        AddEventTexts();
        LNQ::ReportEventI2S1(kEventHistWrongLength, 0, 0, m_Table, *length, "HistFile::ReadNextRecord");
        *length = m_RecordLength;
        return false;
    }
    uint8_t raw[hist::kKeySize];
    if (!ReadBytes(raw, sizeof raw)) return false;
    int32_t stored = m_RecordLength;
    if (m_RecordLength < 0) {
        uint8_t word[hist::kLengthSize];
        if (!ReadBytes(word, sizeof word)) return false;
        stored = static_cast<int32_t>(platform::LoadU32(word));
        // With room for 32 bytes and a stored length of 300, the 300 bytes are skipped and the
        // next call starts at the following key. A negative length gives no way to find the next
        // record, so the file is closed.
        if (stored < 0 || stored > *length) {
            // Refused and skipped: the caller's buffer is never overrun, and the next read goes on.
            AddEventTexts();
            LNQ::ReportEventI2S1(kEventHistWrongLength, 0, 0, m_Table, stored, "HistFile::ReadNextRecord");
            *length = stored;
            if (stored < 0 || std::fseek(m_File, stored, SEEK_CUR) != 0) Close();
            return false;
        }
    }
    // *length and *key are set only after the whole record has arrived; a record cut short may
    // still leave part of its bytes in buffer.
    if (!ReadBytes(buffer, static_cast<size_t>(stored))) return false;
    *length = stored;
    *key = platform::LoadU32(raw);
    return true;
}

bool HistFile::Rewind() {
    // Seeking also clears the end-of-file state, so a reader that ran to the end can start over.
    if (m_File != nullptr && std::fseek(m_File, static_cast<long>(hist::kHeaderSize), SEEK_SET) == 0)
        return true;
    AddEventTexts();
    LNQ::ReportEventI1S1(kEventHistRewindFailed, 0, 0, errno, m_Prefix.c_str());
    return false;
}

bool HistFile::WriteRaw(const uint8_t* bytes, size_t length) {
    if (m_File == nullptr) return false;
    // Positions at the end whatever was read before, so earlier records are not overwritten.
    if (std::fseek(m_File, 0, SEEK_END) != 0) {
        AddEventTexts();
        LNQ::ReportEventI1S1(kEventHistSeekWriteFailed, 0, 0, errno, m_Prefix.c_str());
        return false;
    }
    // Flushing each write makes a failure show up in this call rather than at some later one.
    if (std::fwrite(bytes, 1, length, m_File) != length || std::fflush(m_File) != 0) {
        AddEventTexts();
        LNQ::ReportEventI1S1(kEventHistWriteFailed, 0, 0, errno, m_Prefix.c_str());
        Close();
        return false;
    }
    return true;
}

bool HistFile::WriteNextRecord(const uint8_t* data, int32_t length, uint32_t key) {
    if (m_RecordLength == 0 || length < 0 || (m_RecordLength > 0 && length != m_RecordLength)) {
        AddEventTexts();
        LNQ::ReportEventI2S1(kEventHistWrongLength, 0, 0, m_Table, length, "HistFile::WriteNextRecord");
        return false;
    }
    // A fixed-length entry has 4 bytes before its data, a variable one 8: a 40-byte NTHH record
    // takes 44 bytes, a 300-byte TCD record 308.
    const size_t head = hist::kKeySize + (m_RecordLength < 0 ? hist::kLengthSize : 0);
    std::vector<uint8_t> entry(head + static_cast<size_t>(length));
    platform::StoreU32(entry.data(), key);
    if (m_RecordLength < 0) platform::StoreU32(entry.data() + hist::kKeySize, static_cast<uint32_t>(length));
    std::copy(data, data + length, entry.begin() + static_cast<std::ptrdiff_t>(head));
    return WriteRaw(entry.data(), entry.size());
}

bool HistFile::RestoreNewestTempFile() {
    Close();
    if (m_Table < 0) return false;
    const std::string day14 = PathOf(hist::kTempTagDay14);
    const std::string day15 = PathOf(hist::kTempTagDay15);
    const std::string day16 = PathOf(hist::kTempTagRestored);
    struct stat s14 {};
    struct stat s15 {};
    const bool has14 = ::stat(day14.c_str(), &s14) == 0;
    const bool has15 = ::stat(day15.c_str(), &s15) == 0;
    // Removed before the sources are checked, so a false return for missing sources does not leave
    // an old copy that could pass for a new restore.
    std::remove(day16.c_str());
    if (!has14 && !has15) return false;
    auto newer = [](const struct stat& a, const struct stat& b) {
        // Nanoseconds decide only when the seconds are equal.
        if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
        return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
    };
    const std::string& from = (has14 && (!has15 || newer(s14, s15))) ? day14 : day15;
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    std::FILE* out = std::fopen(day16.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[8192];
    size_t n = 0;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
    std::fclose(in);
    // Buffered bytes may reach the disk only at fclose, so its result counts towards success; a
    // failed copy is deleted below.
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    if (!ok) std::remove(day16.c_str());
    struct stat s16 {};
    if (ok && m_Table == hist::kAGINT && ::stat(day16.c_str(), &s16) == 0) {
        // The agent statistics place the restored data in the interval by its minutes and seconds.
        const time_t when = s16.st_mtim.tv_sec;
        struct tm local {};
        // tm_year counts from 1900 and DOS dates from 1980, so earlier years cannot be packed and
        // the time stays as it was.
        if (::localtime_r(&when, &local) != nullptr && local.tm_year >= 80) {
            // 17 June 2026 10:30:00 packs to date 0x5CD1 (46, 6, 17) and time 0x53C0 (10, 30, 0),
            // together 0x5CD153C0. tm_mon starts at 0, hence the + 1; seconds are kept in steps of
            // two.
            const uint32_t date = (static_cast<uint32_t>(local.tm_year - 80) << 9) |
                                  (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                                  static_cast<uint32_t>(local.tm_mday);
            const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                                  (static_cast<uint32_t>(local.tm_min) << 5) |
                                  static_cast<uint32_t>(local.tm_sec / 2);
            m_RestoredFileTime = static_cast<int32_t>((date << 16) | time);
        }
    }
    return ok;
}
