// FileCompress: the background compressor of closed LNQ log files, run by the LNQ library only when the
// setting LNQZipCompressionEnabled is on. Only the operations the LNQ library calls are here. The default
// compressor reports compression unavailable from Init, which makes the library switch compression off;
// a real compressor is installed through SetFileCompressFactory. Every operation returns 0 when it worked
// or a non-zero result code (text: FileCompressResultText).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

inline constexpr int32_t kFileCompressOk = 0;
inline constexpr int32_t kFileCompressUnavailable = 1;  // no compressor is built into this program
inline constexpr int32_t kFileCompressNotStarted = 2;   // an operation before Init worked
inline constexpr uint32_t kFileCompressMinTimeoutMs = 5000;

// Totals of the compressor: bytes and counts of compressed files and of files queued for compression.
struct FileCompressTotals {
    uint64_t compressedBytes = 0;
    uint64_t queuedBytes = 0;
    uint32_t compressedFiles = 0;
    uint32_t queuedFiles = 0;
};

// Called on the compressor's thread when a file has been compressed: path of the compressed file and its
// size.
using FileCompressDoneCallback = void (*)(const char* path, uint32_t sizeLow, uint32_t sizeHigh);
// Called on the compressor's own errors.
using FileCompressErrorCallback = void (*)(int32_t code, const char* text);

class FileCompress {
  public:
    // directory: where the files are; commandFormat: LNQZipFormat; pattern: the names to compress (e.g.
    // "qvo_??????_??????.lnq"); extension: of compressed files (LNQZipExtension); timeoutMs: at least 5000.
    FileCompress(const char* directory, const char* commandFormat, const char* pattern, const char* extension,
                 uint32_t timeoutMs, void* reserved, FileCompressDoneCallback done);
    virtual ~FileCompress() = default;
    FileCompress(const FileCompress&) = delete;
    FileCompress& operator=(const FileCompress&) = delete;

    void SetNotifyCallback(FileCompressErrorCallback callback) { m_ErrorCallback = callback; }

    virtual int32_t Init();
    virtual int32_t Shutdown();
    virtual int32_t GetFileTotals(FileCompressTotals* totals);
    // Add or subtract {size, 0, 1, 0} for one compressed file.
    virtual int32_t AddFileTotals(const FileCompressTotals& totals);
    virtual int32_t DeductFileTotals(const FileCompressTotals& totals);
    // Queues a closed file by name; adds its size to the queued bytes.
    virtual int32_t QueueFileToCompress(const char* fileName, uint32_t sizeLow, uint32_t sizeHigh);

  protected:
    std::string m_Directory;
    std::string m_CommandFormat;
    std::string m_Pattern;
    std::string m_Extension;
    uint32_t m_TimeoutMs;
    FileCompressDoneCallback m_DoneCallback;
    FileCompressErrorCallback m_ErrorCallback = nullptr;
    std::mutex m_Lock;
    FileCompressTotals m_Totals;
    bool m_Started = false;
};

const char* FileCompressResultText(int32_t code);

// Creates the compressor the LNQ library uses; the default factory makes the plain FileCompress above.
using FileCompressFactory = std::unique_ptr<FileCompress> (*)(const char* directory,
                                                              const char* commandFormat, const char* pattern,
                                                              const char* extension, uint32_t timeoutMs,
                                                              FileCompressDoneCallback done);
// Installs a factory (null restores the default).
void SetFileCompressFactory(FileCompressFactory factory);
std::unique_ptr<FileCompress> CreateFileCompress(const char* directory, const char* commandFormat,
                                                 const char* pattern, const char* extension,
                                                 uint32_t timeoutMs, FileCompressDoneCallback done);
