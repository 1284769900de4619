// PassThruFile: the pass-through file of one peripheral, where the peripheral's pass-through records wait
// while its peripheral-data service is down. The file lies in the "passthru" folder of the runtime directory;
// its name is the peripheral's eight-character owner id (as the history files have it), month and day (both
// always 0) and ".ppt": peripheral 5001 keeps "000010050000.ppt".
//
// Layout, little-endian:
//   header (24 bytes): 0 u32 version 257; 4 u32 date-time 0; 8 u64 last QTF update time; 16 u64 last router
//                      transmit time (times in 100 ns units, stored low half first)
//   records:           0 u64 the time the record was written; 8 u16 type; 10 u16 data length; 12 four 0xF5
//                      bytes; 16 the data
// A reader states the room it has: a stored record longer than that is refused (0xA1088002) and the read
// fails, so a damaged or foreign length never overruns the caller's buffer. One object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pass_thru_file {

inline constexpr uint32_t kVersion = 257;
inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kRecordHeadSize = 16;
inline constexpr uint8_t kFiller = 0xF5;
// Keeps the stored value when given as a header time.
inline constexpr uint64_t kKeepTime = ~0ull;

struct Header {
    int32_t version = -1;  // -1: the file was too short to hold a header
    uint32_t dateTime = 0;
    uint64_t lastQtfUpdate = 0;
    uint64_t lastRouterTransmit = 0;
};

// The folder ("passthru" in the runtime directory) and the path of a peripheral's file.
std::string Directory();
std::string PathOf(int32_t peripheralID);

}  // namespace pass_thru_file

class PassThruFile {
  public:
    enum Mode : int32_t { kRewrite = 1, kUpdate = 2, kRead = 3 };
    enum ReadResult : int32_t { kRecord = 0, kEnd = 1, kTooLong = 2, kReadError = 3 };

    explicit PassThruFile(int32_t peripheralID) : m_PeripheralID(peripheralID) {}
    ~PassThruFile() { Close(); }
    PassThruFile(const PassThruFile&) = delete;
    PassThruFile& operator=(const PassThruFile&) = delete;

    // Opens the file: rewrite starts it afresh; update opens it (created when missing) and rewrites it with a
    // fresh header when its version or day is foreign; read needs a file with a valid header. An update or
    // rewrite leaves the position at the end, a read at the first record. False when not open.
    bool Open(Mode mode);
    bool IsOpen() const { return m_File != nullptr; }
    void Close();
    // The header as last read by Open.
    const pass_thru_file::Header& GetHeader() const { return m_Header; }
    // Rewrites the header with the two times (kKeepTime keeps the stored one).
    bool WriteHeader(uint64_t lastQtfUpdate, uint64_t lastRouterTransmit);
    // Appends one record written at `now`, then rewrites the header keeping both times → false on a write
    // failure.
    bool WriteNextRecord(int32_t type, int32_t length, const uint8_t* data, uint64_t now);
    // The next record into data (*length in: the room; out: the record's data length). kTooLong reports
    // 0xA1088002 with *length the length needed; kEnd at a clean end; kReadError for a record cut short.
    ReadResult ReadNextRecord(uint8_t* data, int32_t* length, int32_t* type, uint64_t* time);
    // The read position (bytes from the file's start), and a move to one a reader reached before; false when
    // not open or the move fails.
    long Position() const;
    bool SeekTo(long offset);
    // Removes the file → 0, or the errno of the failure.
    int Delete();
    const std::string& GetPath() const { return m_Path; }

  private:
    bool ReadHeader();
    bool WriteFreshHeader();

    int32_t m_PeripheralID;
    std::FILE* m_File = nullptr;
    int32_t m_OpenMode = 0;
    int32_t m_LastOperation = 0;  // 1 write, 2 read
    std::string m_Path;
    pass_thru_file::Header m_Header;
};
