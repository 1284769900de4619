/*
 * Writes messages as stamped records into capture files, either a rotating set kept under size and
 * count limits or one file that stops at its limit. WriteMessage passes through WriteMessageAt to
 * WriteLocked, which rolls over if needed, frees room in the totals and hands the record to
 * WriteParts, and from there it goes to the file at once or by way of the batch. Closed files may
 * be handed to a compressor, whose thread reports back through CompressedFile. The file handle,
 * byte counts, batch and list of old files are shared under m_Lock, and a handle of -1 means that
 * writes are ignored.
 */
#include "operations/capture/capture_file.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_trace.h"
#include "operations/capture/file_compress.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace capture {

namespace {

// Read without a lock by each caller of LocalFileTimeNow, so it has to be set while no other
// thread is writing a capture.
uint64_t (*g_Clock)() = nullptr;

constexpr uint32_t kCompressTimeoutMs = 30000;
// A batch hands its bytes to the file once this many are gathered.
constexpr size_t kBatchBytes = 64 * 1024;

// A file that cannot be examined gives 0, the same as an empty one.
uint64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Gives the form in which m_OldFiles holds names, so that directory + name is a path and reports
// can be matched by comparison: "/cap/a.cap" and "a.cap" both give "/a.cap".
std::string FromLastSlash(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "/" + path : path.substr(slash);
}

}  // namespace

uint64_t LocalFileTimeNow() {
    if (g_Clock != nullptr) return g_Clock();
    const uint64_t now = platform::FileTimeNow();
    // The local time is the UTC time moved by whole seconds that only the UTC second decides (none when it
    // cannot be converted): the shift is worked out once per second on each thread, not once per record.
    thread_local uint64_t shiftSecond = UINT64_MAX;
    thread_local uint64_t shift = 0;  // local - UTC, modulo 2^64
    const uint64_t second = now / platform::kFileTimeUnitsPerSecond;
    // The start value UINT64_MAX equals no second a clock can give, so the first call on each
    // thread works the shift out.
    if (second != shiftSecond) {
        platform::CalendarTime local;
        uint64_t out = 0;
        // The calendar conversion drops what lies below a millisecond, so that part is added back
        // before the difference is taken. Five hours behind UTC the shift is minus five hours
        // modulo 2^64, and the unsigned addition at the end wraps round to the right local time.
        if (platform::FileTimeToLocalCalendar(now, &local) && platform::CalendarToFileTime(local, &out))
            shift = out + now % platform::kFileTimeUnitsPerMillisecond - now;
        else
            shift = 0;
        shiftSecond = second;
    }
    return now + shift;
}

void Capture::SetClockForTest(uint64_t (*clock)()) {
    g_Clock = clock;
}

Capture::Capture(const std::string& directory, const std::string& name, const std::string& extensionWord,
                 uint32_t fileLimit, uint64_t totalLimit, uint32_t fileCountLimit, bool compressionOn,
                 const std::string& zipFormat, const std::string& zipExtension)
    : m_Directory(directory),
      m_Name(name),
      m_ExtensionWord(extensionWord),
      m_FileLimit(fileLimit),
      m_TotalLimit(totalLimit),
      m_FileCountLimit(fileCountLimit),
      m_ZipFormat(zipFormat),
      m_ZipExtension(zipExtension),
      m_CompressionOn(compressionOn) {
    // A pair of limits that could leave the totals exceeded with no old file left to delete is refused.
    if (fileLimit == 0 || totalLimit <= 2ull * fileLimit || fileCountLimit == 0) {
        LNQTraceMessage(
            "Capture: stream %s refused: the total limit %llu must be greater than twice the file limit %u.",
            name.c_str(), static_cast<unsigned long long>(totalLimit), fileLimit);
        m_CompressionOn = false;
        return;
    }
    const std::string wildcard = m_Name + "_" + m_ExtensionWord + "_????_??????.cap";
    if (m_CompressionOn) {
        // The callback holds a bare pointer to this object and runs on the compressor's thread, so
        // the destructor must shut the compressor down before the members go.
        m_Compressor = std::make_unique<FileCompress>(
            m_Directory, m_ZipFormat, wildcard, m_ZipExtension, kCompressTimeoutMs,
            [this](const std::string& path, uint64_t size) { CompressedFile(path, size); });
        m_Compressor->SetErrorCallback([](int code, const std::string& text) {
            LNQTraceMessage("CompressionLibError: %s(%d)", text.c_str(), code);
        });
    }
    Open();
}

// The directory is used only to create it when it is absent; the file path is opened as given and
// not joined to it. Both limits are the same number, since the one file is the whole total.
Capture::Capture(const std::string& directory, const std::string& filePath, uint32_t limit)
    : m_CurrentPath(filePath),
      m_Directory(directory),
      m_SingleFile(true),
      m_FileLimit(limit),
      m_TotalLimit(limit) {
    Open();
}

namespace {

// Guards g_Slots. WriteMessageP holds it while it takes a stream's m_Lock, so code that holds
// m_Lock must not ask for this one.
std::mutex g_SlotLock;
Capture* g_Slots[Capture::kSlots] = {};

bool SlotInRange(int slot, const char* name) {
    if (slot >= 0 && slot < Capture::kSlots) return true;
    LNQTraceMessage("Capture::%s - Out of range", name);
    return false;
}

}  // namespace

void Capture::Init(int slot, const std::string& directory, const std::string& name,
                   const std::string& extensionWord, uint32_t fileLimit, uint64_t totalLimit,
                   uint32_t fileCountLimit) {
    if (!SlotInRange(slot, "Init")) return;
    {
        std::lock_guard<std::mutex> guard(g_SlotLock);
        // Checked before the stream is built, because the constructor already creates files and
        // may delete old ones.
        if (g_Slots[slot] != nullptr) {
            LNQTraceMessage("Capture::Init - Trying to re-initialize Capture");
            return;
        }
    }
    auto* capture = new Capture(directory, name, extensionWord, fileLimit, totalLimit, fileCountLimit);
    std::lock_guard<std::mutex> guard(g_SlotLock);
    if (g_Slots[slot] != nullptr) {
        LNQTraceMessage("Capture::Init - Trying to re-initialize Capture");
        delete capture;
        return;
    }
    g_Slots[slot] = capture;
}

bool Capture::IsInitialized(int slot) {
    if (!SlotInRange(slot, "IsInitialized")) return false;
    std::lock_guard<std::mutex> guard(g_SlotLock);
    return g_Slots[slot] != nullptr;
}

void Capture::WriteMessageP(int slot, const uint8_t* data, size_t length) {
    if (!SlotInRange(slot, "WriteMessageP")) return;
    // Held for the whole write, so that Remove cannot delete the stream under it. The price is
    // that a slow write in one slot holds up the other slots.
    std::lock_guard<std::mutex> guard(g_SlotLock);
    if (g_Slots[slot] != nullptr) g_Slots[slot]->WriteMessage(data, length);
}

void Capture::Remove(int slot) {
    if (!SlotInRange(slot, "Remove")) return;
    Capture* capture = nullptr;
    {
        // The slot is emptied under the lock but the stream deleted after it is released, because
        // the destructor takes the same lock.
        std::lock_guard<std::mutex> guard(g_SlotLock);
        capture = g_Slots[slot];
        g_Slots[slot] = nullptr;
    }
    delete capture;
}

Capture::~Capture() {
    {
        std::lock_guard<std::mutex> guard(g_SlotLock);
        // The slot is cleared before anything is closed, so WriteMessageP cannot find a stream
        // that is half destroyed.
        for (Capture*& held : g_Slots)
            if (held == this) held = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_File >= 0) {
            WriteStamp(SESSION_END_STAMP);
            // Asked again because a short write of the session stamp stops the capture and closes
            // the file.
            if (m_File >= 0) CloseCurrentFile();
        }
    }
    // The compressor's thread may be reporting a file under the lock: it is stopped outside it.
    if (m_Compressor) m_Compressor->Shutdown();
    m_Compressor.reset();
    m_RetiredCompressor.reset();
}

void Capture::Open() {
    std::error_code error;
    if (!std::filesystem::is_directory(m_Directory, error)) {
        if (!std::filesystem::create_directories(m_Directory, error)) {
            // create_directories reports through the error_code, so its value is put in errno for
            // the trace that follows.
            errno = error.value();
            LNQTraceMessageErrno("Capture: couldn't create directory %s in current directory.",
                                 m_Directory.c_str());
            return;
        }
        ::chmod(m_Directory.c_str(), 0700);
        LNQTraceMessage("Capture: successfully created directory %s in current directory.",
                        m_Directory.c_str());
    }
    // The list of old files has to be filled before the compressor starts: CompressedFile looks
    // its file up there and drops a report it cannot match.
    if (!m_SingleFile) {
        std::lock_guard<std::mutex> guard(m_Lock);
        ScanOldFiles();
    }
    if (m_CompressionOn) {
        // Called without m_Lock, which the compressor's thread needs for its reports. If it fails,
        // the capture goes on with plain files.
        const int result = m_Compressor->Init();
        if (result != RET_SUCCESS) {
            LNQTraceMessage("Compression Failed error %d(%s)\n", result, FileCompressResultText(result));
            m_Compressor->Shutdown();
            m_Compressor.reset();
            m_CompressionOn = false;
        }
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    // If no file can be opened, the stamps below are dropped by WriteBytes and the stream stays
    // closed. Otherwise the head takes 4 + 4 + 4 + 8 = 20 bytes, which count toward the file
    // limit.
    OpenNewFile();
    WriteStamp(FILE_START_STAMP);
    WriteStamp(kCaptureVersion);
    WriteStamp(SESSION_START_STAMP);
    WriteTime(LocalFileTimeNow());
}

void Capture::ScanOldFiles() {
    const std::string wildcard = m_Name + "_" + m_ExtensionWord + "_????_??????.cap";
    std::error_code error;
    std::vector<OldFile> found;
    // If the directory cannot be read, the iterator is at its end at once and the stream starts
    // with no old files.
    for (const auto& entry : std::filesystem::directory_iterator(m_Directory, error)) {
        const std::string name = entry.path().filename().string();
        if (::fnmatch(wildcard.c_str(), name.c_str(), 0) != 0 || !entry.is_regular_file(error)) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0) continue;
        OldFile file;
        // Unix nanoseconds here, but a file time in CloseCurrentFile. The two may stand in one
        // list because only the sort below compares them, before a closed file is added.
        file.lastWrite = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                         static_cast<uint64_t>(st.st_mtim.tv_nsec);
        file.size = static_cast<uint64_t>(st.st_size);
        // Recorded with the leading slash, as closed files are: the compressor's reports then match.
        file.name = "/" + name;
        file.counted = true;
        m_TotalBytes += file.size;
        found.push_back(file);
    }
    // Sorted by modification time and not by name, since names carry no year: a file of 1231 may
    // be older than one of 0101. The front of the list is the next to be deleted.
    std::stable_sort(found.begin(), found.end(),
                     [](const OldFile& a, const OldFile& b) { return a.lastWrite < b.lastWrite; });
    m_OldFiles.assign(found.begin(), found.end());
}

void Capture::OpenNewFile() {
    // Room is made before the file exists, and the count limit includes the new file. With a limit
    // of 2 and two closed files, one is deleted, leaving one closed and one open.
    EnforceTotals(0);
    m_CurrentBytes = 0;
    if (m_SingleFile) {
        // An existing file is emptied and written again, and a path that is itself a symbolic link
        // is not opened.
        m_File = ::open(m_CurrentPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    } else {
        platform::CalendarTime cal;
        const uint64_t now = LocalFileTimeNow();
        if (!platform::FileTimeToCalendar(now, &cal)) cal = platform::CalendarTime{};
        m_File = -1;
        // The number only has to make the name free and need not be a real second: after 30 comes
        // 31, and after 59 comes 60.
        for (int second = cal.second; second < cal.second + 1000 && m_File < 0; ++second) {
            char name[64];
            std::snprintf(name, sizeof(name), "_%2.2d%2.2d_%2.2d%2.2d%2.2d.cap", cal.month, cal.day, cal.hour,
                          cal.minute, second);
            m_CurrentPath = m_Directory + "/" + m_Name + "_" + m_ExtensionWord + name;
            // O_EXCL tests and creates in one step, so a file that already has the name is left
            // untouched and reported as EEXIST. Other errors would meet the next name as well, so
            // they end the search.
            m_File = ::open(m_CurrentPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (m_File < 0 && errno != EEXIST) break;
        }
    }
    if (m_File < 0) LNQTraceMessageErrno("Failed to create capture file %s", m_CurrentPath.c_str());
}

void Capture::WriteBytes(const void* data, size_t length) {
    // Lets callers write stamp after stamp without asking in between whether one of them stopped
    // the capture.
    if (m_File < 0) return;
    iovec part{const_cast<void*>(data), length};
    WriteParts(&part, 1);
}

void Capture::WriteRecord(const uint8_t* data, size_t length, uint64_t time) {
    // The record goes to the file in one gathered write (no copy in between): the same bytes as a write
    // per field, at a sixth of the system calls.
    uint8_t head[16];
    uint8_t tail[8];
    platform::StoreU32(head, MESSAGE_START_STAMP);
    platform::StoreU32(head + 4, static_cast<uint32_t>(length));
    platform::StoreU64(head + 8, time);
    platform::StoreU32(tail, static_cast<uint32_t>(length));
    platform::StoreU32(tail + 4, MESSAGE_END_STAMP);
    // The fixed parts are 16 and 8 bytes, the 24 of kRecordOverhead, so 40 bytes of data make a
    // record of 64. The const_cast is needed because iovec has no const form; the data is only
    // read.
    iovec parts[3] = {{head, sizeof(head)}, {const_cast<uint8_t*>(data), length}, {tail, sizeof(tail)}};
    WriteParts(parts, 3);
}

void Capture::WriteParts(iovec* part, int count) {
    if (!m_Batching) {
        WriteOut(part, count);
        return;
    }
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const uint8_t*>(part[i].iov_base);
        m_Batch.insert(m_Batch.end(), bytes, bytes + part[i].iov_len);
        total += part[i].iov_len;
    }
    // Counted as written now, as a direct write would be: roll-overs and limits fall where they fall without
    // a batch. What a short write leaves unwritten comes off again.
    m_CurrentBytes += total;
    if (!m_CompressionOn) m_TotalBytes += total;
    if (m_Batch.size() >= kBatchBytes) FlushBatch();
}

void Capture::FlushBatch() {
    if (m_Batch.empty()) return;
    // Taken out first: a short write stops the capture, which must find nothing left to write.
    std::vector<uint8_t> bytes = std::move(m_Batch);
    m_Batch.clear();
    // The gathered bytes were counted ahead, so they come off here and WriteOut adds back what
    // reaches the file. With 20 bytes in the file and 1240 gathered the count is 1260; it drops to
    // 20, and if only 480 can be written it ends at 500. m_CompressionOn must not change while
    // bytes are gathered, which holds because RollOver flushes before it can turn compression off.
    m_CurrentBytes -= bytes.size();
    if (!m_CompressionOn) m_TotalBytes -= bytes.size();
    if (m_File >= 0) {
        iovec part{bytes.data(), bytes.size()};
        WriteOut(&part, 1);
    }
    bytes.clear();
    // Gives the emptied buffer back to the batch, so the next bytes are gathered without a new
    // allocation.
    if (m_Batch.capacity() < bytes.capacity()) m_Batch = std::move(bytes);
}

// Changes the caller's iovec array as it advances, so the array cannot be used again afterwards.
void Capture::WriteOut(iovec* part, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += part[i].iov_len;
    size_t written = 0;
    while (written < total) {
        const ssize_t n = ::writev(m_File, part, count);
        // A signal came before anything was written, so the same parts are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
        // A partial write: the rest follows from where it stopped.
        size_t done = static_cast<size_t>(n);
        // Skips the parts that are done and cuts into the one that is not. If 30 bytes of parts of
        // 16, 40 and 8 were written, the first is skipped and the second moves on by 14, leaving
        // 26 and 8 for the next call.
        while (count > 0 && done >= part->iov_len) {
            done -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<uint8_t*>(part->iov_base) + done;
            part->iov_len -= done;
        }
    }
    // Only what reached the file is counted, so the totals stay true after a short write as well.
    m_CurrentBytes += written;
    if (!m_CompressionOn) m_TotalBytes += written;
    if (written != total) {
        LNQTraceMessageErrno("Error writing %d bytes to file %s.  %d bytes written", static_cast<int>(total),
                             m_CurrentPath.c_str(), static_cast<int>(written));
        StopCapture();
    }
}

void Capture::WriteStamp(uint32_t stamp) {
    uint8_t bytes[4];
    platform::StoreU32(bytes, stamp);
    WriteBytes(bytes, sizeof(bytes));
}

void Capture::WriteTime(uint64_t time) {
    uint8_t bytes[8];
    platform::StoreU64(bytes, time);
    WriteBytes(bytes, sizeof(bytes));
}

void Capture::EnforceTotals(size_t length) {
    if (m_SingleFile) {
        if (m_TotalBytes + length > m_TotalLimit) {
            LNQTraceMessage("Capture to file %s has reached maximum size.  Stopping capture.",
                            m_CurrentPath.c_str());
            StopCapture();
        }
        return;
    }
    // Either limit can ask for a deletion, and one pass may delete several files. With a total
    // limit of 250 and closed files of 92, 84 and 84 bytes, 260 in all, the first goes and 168
    // remain.
    while (m_TotalBytes + length > m_TotalLimit || m_OldFiles.size() >= m_FileCountLimit) {
        if (m_OldFiles.empty()) {
            // Only a pair of limits the constructor refuses gets here.
            LNQTraceMessage("Capture: stream %s exceeds its total limit with no old file left.",
                            m_Name.c_str());
            StopCapture();
            return;
        }
        const OldFile oldest = m_OldFiles.front();
        m_OldFiles.pop_front();
        const std::string path = m_Directory + oldest.name;
        // A file that is already gone counts as deleted. After any other failure the entry is
        // still dropped from the list, so the loop moves on to the next file and cannot hang on
        // this one.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            LNQTraceMessageErrno("Failed to delete old capture file %s", path.c_str());
        m_TotalBytes -= std::min(m_TotalBytes, oldest.size);
    }
}

void Capture::RollOver() {
    WriteStamp(SESSION_PAUSE_STAMP);
    if (m_File < 0) return;
    const std::string closed = m_CurrentPath;
    CloseCurrentFile();
    // CloseCurrentFile has already put the file in m_OldFiles, and m_Lock is held throughout, so
    // the compressor's report waits and then finds its entry.
    if (m_CompressionOn && m_Compressor) {
        const uint64_t size = FileSizeOf(closed);
        if (m_Compressor->QueueFileToCompress(FromLastSlash(closed).c_str(), static_cast<uint32_t>(size),
                                              static_cast<uint32_t>(size >> 32)) != RET_SUCCESS)
            DisableCompression();
    }
    OpenNewFile();
    WriteStamp(FILE_START_STAMP);
    WriteStamp(kCaptureVersion);
    WriteStamp(SESSION_CONTINUE_STAMP);
}

void Capture::CloseCurrentFile() {
    WriteStamp(FILE_END_STAMP);
    // Has to come before the close, so that the end stamp and the records still gathered go into
    // this file and m_CurrentBytes is its real size.
    FlushBatch();
    if (m_File >= 0) ::close(m_File);
    m_File = -1;
    if (m_SingleFile) return;
    OldFile file;
    file.lastWrite = platform::FileTimeNow();
    file.size = m_CurrentBytes;
    file.name = FromLastSlash(m_CurrentPath);
    // While compression is on, the bytes of the file being written are left out of m_TotalBytes,
    // so a closed file joins the total only when CompressedFile reports its compressed size.
    file.counted = !m_CompressionOn;
    m_OldFiles.push_back(file);
}

void Capture::StopCapture() {
    // What a batch gathered before the stop reaches the file first; a short write there stops the capture.
    if (m_File >= 0 && !m_Batch.empty()) {
        FlushBatch();
        // The short write has run this method to its end from inside the flush, so returning here
        // keeps the event from being raised twice.
        if (m_File < 0) return;
    }
    LNQEvent(kEventCaptureStopped, 0, 0);
    if (m_File >= 0) ::close(m_File);
    m_File = -1;
}

void Capture::DisableCompression() {
    LNQTraceMessage("DisableCaptureCompression - The Capture has been disabled due to an Error.");
    // Only set aside here, because this runs under m_Lock, which the compressor's thread may be
    // waiting for. WriteMessageAt shuts it down once the lock is free.
    m_RetiredCompressor = std::move(m_Compressor);
    m_CompressionOn = false;
    m_TotalBytes = m_CurrentBytes;
    for (OldFile& file : m_OldFiles) {
        m_TotalBytes += file.size;
        file.counted = true;
    }
}

// The compressor's thread: the closed file `path` is now `path` + the zip extension of `compressedSize`.
void Capture::CompressedFile(const std::string& path, uint64_t compressedSize) {
    std::lock_guard<std::mutex> guard(m_Lock);
    const std::string name = FromLastSlash(path);
    // An entry that EnforceTotals has already removed is not found, and the totals stay as they
    // are. A file of 92 bytes counted at start and compressed to 50 changes the total by -92 and
    // +50; one closed during this run by +50 alone.
    for (OldFile& file : m_OldFiles) {
        if (file.name != name) continue;
        // A file found at start was counted at its full size; a file closed while compressing was not.
        if (file.counted) m_TotalBytes -= std::min(m_TotalBytes, file.size);
        // The entry takes the new name, so that a later deletion unlinks the compressed file.
        file.name = name + m_ZipExtension;
        file.size = compressedSize;
        file.counted = true;
        m_TotalBytes += compressedSize;
        break;
    }
    // The total may just have grown past its limit. A stopped capture is left alone.
    if (m_File >= 0) EnforceTotals(0);
}

void Capture::BeginBatch() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Batching = true;
    // A flush follows as soon as 64 KiB are reached, so fewer are held before each addition, and
    // the extra 1024 bytes take a record of up to 1000 bytes of data without growing the buffer.
    if (m_Batch.capacity() == 0) m_Batch.reserve(kBatchBytes + 1024);
}

// Batches do not nest: the first EndBatch ends the batching however many BeginBatch calls came
// before it.
void Capture::EndBatch() {
    std::lock_guard<std::mutex> guard(m_Lock);
    FlushBatch();
    m_Batching = false;
}

void Capture::WriteMessage(const uint8_t* data, size_t length) {
    // A time of 0 asks WriteMessageAt for the present local time, so 0 itself cannot be recorded
    // as a time.
    WriteMessageAt(data, length, 0);
}

void Capture::WriteMessageAt(const uint8_t* data, size_t length, uint64_t time) {
    std::unique_ptr<FileCompress> retired;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        WriteLocked(data, length, time == 0 ? LocalFileTimeNow() : time);
        retired = std::move(m_RetiredCompressor);
    }
    // Done after m_Lock is released: the compressor's thread may be waiting for that lock in
    // CompressedFile, and stopping it under the lock could wait for ever.
    if (retired) retired->Shutdown();
}

void Capture::WriteLocked(const uint8_t* data, size_t length, uint64_t time) {
    if (m_File < 0) return;
    if (m_SingleFile) {
        // The check counts the data alone, not the 24 bytes around it. With a limit of 100, 40
        // bytes fit after the 20 of the head; the file then holds 84, and a second 40 would make
        // 124, which is refused.
        if (m_CurrentBytes + length > m_FileLimit) {
            LNQTraceMessage("Capture to file %s has reached maximum size.  Stopping capture.",
                            m_CurrentPath.c_str());
            StopCapture();
            return;
        }
    } else if (m_CurrentBytes + length > m_FileLimit) {
        RollOver();
        // A continued file begins with 12 bytes of stamps, so with a limit of 100 at most 88 bytes
        // of data fit. The roll-over has happened by then, so a message that is too large leaves a
        // file behind with only its head.
        if (m_File >= 0 && m_CurrentBytes + length > m_FileLimit) {
            LNQTraceMessage("Message size %d to big to fit in log file of max bytes %d",
                            static_cast<int>(length), static_cast<int>(m_FileLimit));
            StopCapture();
            return;
        }
    }
    // Comes after the roll-over, which changes both the totals and the list. It can stop the
    // capture, so the file is checked once more before the record is written.
    EnforceTotals(length);
    if (m_File < 0) return;
    WriteRecord(data, length, time);
}

bool Capture::IsOpen() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_File >= 0;
}

std::string Capture::CurrentPath() {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Still names the last file after the capture has stopped.
    return m_CurrentPath;
}

uint64_t Capture::TotalBytes() {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Includes bytes gathered in a batch but not yet in the file. With compression on it leaves
    // out the open file and the files closed since the start that are not yet compressed.
    return m_TotalBytes;
}

size_t Capture::OldFileCount() {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The file being written is not among these.
    return m_OldFiles.size();
}

bool Capture::CompressionOn() {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Can turn from true to false during a run, when a closed file cannot be queued.
    return m_CompressionOn;
}

}  // namespace capture
