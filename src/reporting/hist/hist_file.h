// HistFile: one statistics data file of one table of one owner (a peripheral, or the KQ under its physical
// controller id), below "hist" in the runtime directory. The name is the table prefix, the owner id, the
// two-digit month and day of the capture time and ".hst" (NTHH000000070617.hst: network trunk group half
// hours of controller 7 for 17 June); a writer starts the file afresh when its day comes round in a later
// year. Temp files use month 13 and days 14 and 15 (written alternately) and 16 (the copy restored after a
// restart).
//
// File layout, little-endian: u16 version 0x0801, u16 0, u32 packed DOS date-time of the capture that
// created the file, then the records: u32 key (the half hour or interval the record belongs to) and the
// record bytes (the table's fixed length). Tables of variable-length records are named but not read or
// written here. One object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr uint32_t kEventHistUnknownTable = 0xA1088001;
inline constexpr uint32_t kEventHistWrongLength = 0xA1088002;
inline constexpr uint32_t kEventHistOpenFailed = 0xA1088006;
inline constexpr uint32_t kEventHistWriteFailed = 0xA108800B;
inline constexpr uint32_t kEventHistBadVersion = 0x6108004D;

namespace hist {

inline constexpr uint16_t kVersion = 0x0801;
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kKeySize = 4;
// Temp snapshot tags: packed DOS date-times of month 13, days 14, 15 and 16.
inline constexpr uint32_t kTempTagDay15 = 0xFFAFBF7D;
inline constexpr uint32_t kTempTagDay14 = 0xFFAEBF7D;
inline constexpr uint32_t kTempTagRestored = 0xFFB0BF7D;

struct TableInfo {
    const char* prefix;
    int32_t recordLength;  // -1: variable
};
// Tables 1 to 14 ("SGINT" 396 ... "AED" variable); false for any other id.
bool TableOf(int32_t table, TableInfo* info);
// The eight-character owner id: the decimal digits of id written in reverse order into the last positions
// of "00000000" (5001 gives "00001005"); at most eight digits, a negative id counts as 0.
std::string OwnerID(int32_t id);
// The file name (no directory) of a table, owner and capture time (only month and day are used).
std::string FileName(const std::string& prefix, int32_t ownerID, uint32_t captureTime);
// The folder of the history files: "hist" in the runtime directory.
std::string Directory();

}  // namespace hist

class HistFile {
  public:
    enum Mode : int32_t { kRewrite = 1, kAppend = 2, kRead = 3 };

    HistFile() = default;
    ~HistFile() { Close(); }
    HistFile(const HistFile&) = delete;
    HistFile& operator=(const HistFile&) = delete;

    // Sets the table and owner (closes the file); an unknown table reports its event and fails.
    bool SetTable(int32_t table, int32_t ownerID);
    // Opens the file of the capture time's day: rewrite writes a fresh header; append validates the header
    // (a wrong version or another day or month recreates the file) and positions at the end; read needs an
    // existing file with a valid header of its day (the restored temp file of day 16 is taken whatever its
    // header's day) and positions at the first record. False when not open.
    bool Open(uint32_t captureTime, Mode mode);
    // The next record of a read: `length` must be the table's record length; false at the end, on a short
    // record or a wrong length.
    bool ReadNextRecord(uint8_t* buffer, int32_t length, uint32_t* key);
    // Appends one record with its key; false on a wrong length or a write error (the file is closed).
    bool WriteNextRecord(const uint8_t* data, int32_t length, uint32_t key);
    // Appends bytes already laid out as records (key and record each).
    bool WriteRaw(const uint8_t* bytes, size_t length);
    void Close();
    // Copies the newer of the temp files of days 14 and 15 to day 16 (day 14 only when strictly newer);
    // removes an older day 16 first. False when neither exists.
    bool RestoreNewestTempFile();

    int32_t GetTable() const { return m_Table; }
    int32_t GetRecordLength() const { return m_RecordLength; }
    const std::string& GetPrefix() const { return m_Prefix; }
    // The full path of the file of a capture time.
    std::string PathOf(uint32_t captureTime) const;

  private:
    bool WriteHeader(uint32_t captureTime);

    std::FILE* m_File = nullptr;
    int32_t m_Table = -1;
    int32_t m_OwnerID = 0;
    int32_t m_RecordLength = 0;
    std::string m_Prefix;
};
