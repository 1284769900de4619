/*
 * Stands in for file compression in a program that does not offer it: starting reports that it is
 * unavailable, and queueing a file starts no work. What does function is the bookkeeping of byte
 * and file totals, which callers add, deduct and read under one lock. Objects are obtained through
 * a replaceable factory, so another implementation can be put in place without changing the
 * callers.
 */
#include "foundation/lnq/output/file_compress.h"

#include <atomic>

// Null texts become empty strings, since a std::string must not be built from a null pointer. A
// timeout below the minimum is raised to it, and the unnamed pointer argument is ignored.
FileCompress::FileCompress(const char* directory, const char* commandFormat, const char* pattern,
                           const char* extension, uint32_t timeoutMs, void*, FileCompressDoneCallback done)
    : m_Directory(directory != nullptr ? directory : ""),
      m_CommandFormat(commandFormat != nullptr ? commandFormat : ""),
      m_Pattern(pattern != nullptr ? pattern : ""),
      m_Extension(extension != nullptr ? extension : ""),
      m_TimeoutMs(timeoutMs < kFileCompressMinTimeoutMs ? kFileCompressMinTimeoutMs : timeoutMs),
      m_DoneCallback(done) {}

// Leaves the started flag alone, so a caller that ignores this result gets kFileCompressNotStarted
// when it queues a file.
int32_t FileCompress::Init() {
    return kFileCompressUnavailable;
}

// May be called repeatedly or without Init; the totals are kept.
int32_t FileCompress::Shutdown() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Started = false;
    return kFileCompressOk;
}

int32_t FileCompress::GetFileTotals(FileCompressTotals* totals) {
    // All four figures are copied under the lock, so they belong together even while another
    // thread adds. The pointer must not be null.
    std::lock_guard<std::mutex> lock(m_Lock);
    *totals = m_Totals;
    return kFileCompressOk;
}

int32_t FileCompress::AddFileTotals(const FileCompressTotals& totals) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Totals.compressedBytes += totals.compressedBytes;
    m_Totals.queuedBytes += totals.queuedBytes;
    m_Totals.compressedFiles += totals.compressedFiles;
    m_Totals.queuedFiles += totals.queuedFiles;
    return kFileCompressOk;
}

int32_t FileCompress::DeductFileTotals(const FileCompressTotals& totals) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Stops at 0 instead of going below it: deducting 150 from 100 leaves 0. Each field is limited
    // separately.
    auto less = [](auto& field, auto amount) { field = field > amount ? field - amount : 0; };
    less(m_Totals.compressedBytes, totals.compressedBytes);
    less(m_Totals.queuedBytes, totals.queuedBytes);
    less(m_Totals.compressedFiles, totals.compressedFiles);
    less(m_Totals.queuedFiles, totals.queuedFiles);
    return kFileCompressOk;
}

// The arguments are not looked at and the queued totals do not change; only the started state
// decides the answer.
int32_t FileCompress::QueueFileToCompress(const char*, uint32_t, uint32_t) {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Started ? kFileCompressOk : kFileCompressNotStarted;
}

// Answers string literals, which the caller must not free. An unlisted code gets a general text,
// never null.
const char* FileCompressResultText(int32_t code) {
    switch (code) {
        case kFileCompressOk:
            return "success";
        case kFileCompressUnavailable:
            return "file compression is not available in this program";
        case kFileCompressNotStarted:
            return "the compressor has not been started";
        default:
            return "unknown compression result";
    }
}

namespace {

std::unique_ptr<FileCompress> DefaultFactory(const char* directory, const char* commandFormat,
                                             const char* pattern, const char* extension, uint32_t timeoutMs,
                                             FileCompressDoneCallback done) {
    return std::make_unique<FileCompress>(directory, commandFormat, pattern, extension, timeoutMs, nullptr,
                                          done);
}

// Atomic, so one thread may replace the factory while another creates an object.
std::atomic<FileCompressFactory> g_factory{&DefaultFactory};

}  // namespace

void SetFileCompressFactory(FileCompressFactory factory) {
    // Null restores the default, so the stored pointer can be called without a check.
    g_factory.store(factory != nullptr ? factory : &DefaultFactory);
}

std::unique_ptr<FileCompress> CreateFileCompress(const char* directory, const char* commandFormat,
                                                 const char* pattern, const char* extension,
                                                 uint32_t timeoutMs, FileCompressDoneCallback done) {
    // The pointer is read once, so a replacement made meanwhile affects only later calls. The
    // caller owns the result.
    return g_factory.load()(directory, commandFormat, pattern, extension, timeoutMs, done);
}
