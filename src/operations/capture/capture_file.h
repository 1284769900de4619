// Capture: writes one stream of messages into a rotating set of capture files (.cap) in one directory. A
// new file starts when the current one would pass the file limit; the oldest files are deleted when the
// set would pass the total limit or the file count limit; closed files may go to the background compressor.
//
// File format (32-bit little-endian stamps):
//   FILE_START_STAMP 0x11111111, version 0x03030303, then SESSION_START_STAMP 0x33333333 and the session
//   start time (8 bytes, local file time) in the first file of a session, or SESSION_CONTINUE_STAMP
//   0x55555555 in a file that continues one; then message records:
//     @0 MESSAGE_START_STAMP 0x77777777  @4 length n  @8 time (8)  @16 data (n)  @16+n length n
//     @20+n MESSAGE_END_STAMP 0x88888888
//   and SESSION_END_STAMP 0x66666666 (closed) or SESSION_PAUSE_STAMP 0x44444444 (continued in a new file),
//   then FILE_END_STAMP 0x22222222. A stopped capture's file ends after its last complete write.
// Files of a stream are named "<dir>/<name>_<ext>_MMDD_hhmmss.cap" (local time; the second is raised until
// the name is free) and created readable by their owner only.
//
// Problems of the file system stop the capture with a trace and the event 0xA10A0002; they never end the
// process. Writing, rolling over, the totals and closing are serialised by the object's lock; the
// compressor's thread reports compressed files under the same lock.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capture {

inline constexpr uint32_t FILE_START_STAMP = 0x11111111;
inline constexpr uint32_t FILE_END_STAMP = 0x22222222;
inline constexpr uint32_t SESSION_START_STAMP = 0x33333333;
inline constexpr uint32_t SESSION_PAUSE_STAMP = 0x44444444;
inline constexpr uint32_t SESSION_CONTINUE_STAMP = 0x55555555;
inline constexpr uint32_t SESSION_END_STAMP = 0x66666666;
inline constexpr uint32_t MESSAGE_START_STAMP = 0x77777777;
inline constexpr uint32_t MESSAGE_END_STAMP = 0x88888888;
inline constexpr uint32_t kCaptureVersion = 0x03030303;
inline constexpr size_t kRecordOverhead = 24;
inline constexpr uint32_t kEventCaptureStopped = 0xA10A0002;

// The local time now as a file time (100 ns units since 1601, local clock).
uint64_t LocalFileTimeNow();

class FileCompress;

class Capture {
  public:
    // Rotating mode. The total limit must be greater than twice the file limit (and the file limit above
    // 0); otherwise the stream is refused with a trace and stays stopped.
    Capture(const std::string& directory, const std::string& name, const std::string& extensionWord,
            uint32_t fileLimit, uint64_t totalLimit, uint32_t fileCountLimit, bool compressionOn = false,
            const std::string& zipFormat = "", const std::string& zipExtension = "");
    // Single-file mode: one file at `filePath`, at most `limit` bytes of data; no rotation or compression.
    Capture(const std::string& directory, const std::string& filePath, uint32_t limit);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    void WriteMessage(const uint8_t* data, size_t length);
    void WriteMessageAt(const uint8_t* data, size_t length, uint64_t time);
    // Between BeginBatch and EndBatch the stream gathers what it writes and hands it to the file in large
    // writes: the same bytes, the same roll-overs, totals and limits, a short write traced and the capture
    // stopped as without; EndBatch writes what is gathered. A file is never closed with bytes held back.
    void BeginBatch();
    void EndBatch();

    bool IsOpen();
    std::string CurrentPath();
    uint64_t TotalBytes();
    size_t OldFileCount();
    bool CompressionOn();
    // Test seam: the time used to name and stamp files (0: the local clock).
    static void SetClockForTest(uint64_t (*clock)());

    // The indexed interface: four slots 0 to 3, each holding a rotating stream without compression that the
    // slot owns. A slot above 3 is traced ("Capture::<name> - Out of range") and ignored; Init on a slot in
    // use is traced and changes nothing. A stream destroyed while it sits in a slot frees the slot.
    static constexpr int kSlots = 4;
    static void Init(int slot, const std::string& directory, const std::string& name,
                     const std::string& extensionWord, uint32_t fileLimit, uint64_t totalLimit,
                     uint32_t fileCountLimit);
    static bool IsInitialized(int slot);
    static void WriteMessageP(int slot, const uint8_t* data, size_t length);
    static void Remove(int slot);

  private:
    struct OldFile {
        uint64_t lastWrite = 0;
        uint64_t size = 0;
        std::string name;      // "/file.cap", relative to the directory
        bool counted = false;  // its size is in the total bytes
    };
    void Open();
    void ScanOldFiles();
    void OpenNewFile();
    void WriteBytes(const void* data, size_t length);
    // Hands what the batch gathered to the file.
    void FlushBatch();
    // One message record: start stamp, length, time, data, length, end stamp.
    void WriteRecord(const uint8_t* data, size_t length, uint64_t time);
    // Writes the parts whole (a partial write carries on); a short write is traced and stops the capture.
    // In a batch the parts join what is gathered, counted as written.
    void WriteParts(iovec* part, int count);
    void WriteOut(iovec* part, int count);
    void WriteStamp(uint32_t stamp);
    void WriteTime(uint64_t time);
    void EnforceTotals(size_t length);
    void RollOver();
    void CloseCurrentFile();
    void StopCapture();
    void DisableCompression();
    void CompressedFile(const std::string& path, uint64_t compressedSize);
    void WriteLocked(const uint8_t* data, size_t length, uint64_t time);

    std::mutex m_Lock;
    int m_File = -1;
    std::string m_CurrentPath;
    std::string m_Directory;
    std::string m_Name, m_ExtensionWord;
    std::list<OldFile> m_OldFiles;
    bool m_SingleFile = false;
    uint64_t m_CurrentBytes = 0;
    uint64_t m_TotalBytes = 0;
    uint64_t m_FileLimit = 0;
    uint64_t m_TotalLimit = 0;
    uint32_t m_FileCountLimit = 0;
    std::string m_ZipFormat, m_ZipExtension;
    bool m_CompressionOn = false;
    std::unique_ptr<FileCompress> m_Compressor;
    std::unique_ptr<FileCompress> m_RetiredCompressor;  // shut down outside the lock
    bool m_Batching = false;
    std::vector<uint8_t> m_Batch;  // gathered in a batch, already in the byte counts
};

}  // namespace capture
