// HistFile: one statistics data file of one table of one owner (a peripheral, or the KQ under its physical
// controller id), below "hist" in the runtime directory. The name is the table prefix, the owner id, the
// two-digit month and day of the capture time and ".hst" (NTHH000000070617.hst: network trunk group half
// hours of controller 7 for 17 June); a writer starts the file afresh when its day comes round in a later
// year. Temp files use month 13 and days 14 and 15 (written alternately) and 16 (the copy restored after a
// restart).
//
// File layout, little-endian: u16 version 0x0801, u16 0, u32 packed DOS date-time of the capture that
// created the file, then the records: u32 key (the half hour or interval the record belongs to) and the
// record bytes (the table's fixed length); in the tables of variable-length records (AGENTLOGOUT, TCD,
// AED) the key is followed by a u32 record length and that many bytes. A reader states the room it has:
// a stored record longer than that is refused (0xA1088002) and skipped, so a damaged or foreign length
// never overruns the reader's buffer. One object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr uint32_t kEventHistUnknownTable = 0xA1088001;
inline constexpr uint32_t kEventHistWrongLength = 0xA1088002;
inline constexpr uint32_t kEventHistRewindFailed = 0xA1088003;
inline constexpr uint32_t kEventHistSeekEndFailed = 0xA1088004;
inline constexpr uint32_t kEventHistBadMode = 0xA1088005;
inline constexpr uint32_t kEventHistOpenFailed = 0xA1088006;
inline constexpr uint32_t kEventHistSeekStartFailed = 0xA1088007;
inline constexpr uint32_t kEventHistNotOpen = 0xA1088008;
inline constexpr uint32_t kEventHistReadFailed = 0xA1088009;
inline constexpr uint32_t kEventHistSeekWriteFailed = 0xA108800A;
inline constexpr uint32_t kEventHistWriteFailed = 0xA108800B;
inline constexpr uint32_t kEventHistBadVersion = 0x6108004D;

namespace hist {

// Adds the history files' event texts to the message table (once).
void AddEventTexts();

inline constexpr uint16_t kVersion = 0x0801;
inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kKeySize = 4;
// The length word that follows the key in the tables of variable-length records.
inline constexpr size_t kLengthSize = 4;
// Table ids (the prefixes and record lengths are TableOf's).
enum Table : int32_t {
    kSGINT = 1,
    kSRINT = 2,
    kRTHH = 3,
    kTKHH = 4,
    kPRINT = 5,
    kNTHH = 6,
    kASGINT = 7,
    kAGINT = 8,
    kPHYCTRL = 9,
    kAGENTLOGOUT = 10,
    kAGENTSGLOGOUT = 11,
    kAGENTSTATE = 12,
    kTCD = 13,
    kAED = 14,
};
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
    // The next record of a read. *length in: for a fixed-length table the table's record length (else
    // 0xA1088002, *length set to the expected length, nothing read); for a variable-length table the room
    // in buffer. *length out: the record's length. A stored variable-length record longer than the room
    // (or negative) is refused with 0xA1088002 and skipped: the read fails with *length the stored length
    // and the next read takes the record after it. False at the end and on a short record (a read error
    // other than the end reports 0xA1088009).
    bool ReadNextRecord(uint8_t* buffer, int32_t* length, uint32_t* key);
    // The same for a fixed-length table whose record length the caller gives.
    bool ReadNextRecord(uint8_t* buffer, int32_t length, uint32_t* key) {
        return ReadNextRecord(buffer, &length, key);
    }
    // Appends one record with its key (and, for a variable-length table, its length); false on a wrong
    // length or a write error (the file is closed).
    bool WriteNextRecord(const uint8_t* data, int32_t length, uint32_t key);
    // Back to the first record (offset 8); 0xA1088003 on failure.
    bool Rewind();
    // Appends bytes already laid out as records (key and record each).
    bool WriteRaw(const uint8_t* bytes, size_t length);
    void Close();
    // Copies the newer of the temp files of days 14 and 15 to day 16 (day 14 only when strictly newer);
    // removes an older day 16 first. False when neither exists.
    bool RestoreNewestTempFile();

    // The mode the disk writer gives the packets of this file: kRewrite starts the file afresh with the
    // packet, kAppend (initially) appends.
    int32_t GetWriteMode() const { return m_WriteMode; }
    void SetWriteMode(int32_t mode) { m_WriteMode = mode; }
    // The AGINT table's restored temp file: its last-write time (local time) as a packed DOS date-time,
    // -1 when none was restored.
    int32_t GetRestoredFileTime() const { return m_RestoredFileTime; }
    bool IsVariableLength() const { return m_RecordLength < 0; }

    int32_t GetTable() const { return m_Table; }
    int32_t GetRecordLength() const { return m_RecordLength; }
    const std::string& GetPrefix() const { return m_Prefix; }
    // The full path of the file of a capture time.
    std::string PathOf(uint32_t captureTime) const;

  private:
    bool WriteHeader(uint32_t captureTime);
    bool ReadBytes(uint8_t* to, size_t length);

    std::FILE* m_File = nullptr;
    int32_t m_Table = -1;
    int32_t m_OwnerID = 0;
    int32_t m_RecordLength = 0;
    int32_t m_WriteMode = kAppend;
    int32_t m_RestoredFileTime = -1;
    std::string m_Prefix;
};
