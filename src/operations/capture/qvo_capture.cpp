#include "operations/capture/qvo_capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/lnq/lnq_trace.h"
#include "foundation/registry/registry_key.h"
#include "operations/capture/capture_file.h"
#include "operations/capture/capture_secrets.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/registry_store/registry_store.h"
#include "platform/thread.h"

namespace capture {

void EncodeCaptureRecordAt(uint8_t* out, uint32_t number, uint64_t time, const uint8_t* header16,
                           const uint8_t* body, size_t bodyLength) {
    platform::StoreU32(out, number);
    platform::StoreU32(out + 4, 0);
    platform::StoreU64(out + 8, time);
    std::memcpy(out + kCaptureRecordHeader, header16, kXrbHeaderSize);
    if (bodyLength > 0) std::memcpy(out + kCaptureRecordHeader + kXrbHeaderSize, body, bodyLength);
}

std::vector<uint8_t> EncodeCaptureRecord(uint32_t number, uint64_t time, const uint8_t* header16,
                                         const uint8_t* body, size_t bodyLength) {
    std::vector<uint8_t> record(kCaptureRecordHeader + kXrbHeaderSize + bodyLength);
    EncodeCaptureRecordAt(record.data(), number, time, header16, body, bodyLength);
    return record;
}

QVOCapture::QVOCapture(const CaptureSettings& settings, uint64_t localTime, int32_t testCase)
    : m_Settings(settings) {
    BuildDirectory(localTime);
    if (!m_Directory.empty() && m_Settings.input) SaveRegistry();
    if (!m_Directory.empty() && (m_Settings.input || m_Settings.output)) CreateStreams(testCase);
    if (!platform::LaunchThread(&m_Thread, [this] { WriteCapThread(); })) {
        LNQTraceMessage("Error while creating WriteCapThread");
        return;
    }
    m_Running = true;
}

QVOCapture::~QVOCapture() {
    SetExitWhenEmpty(1);
    Join();
}

void QVOCapture::BuildDirectory(uint64_t localTime) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(localTime, &cal)) cal = platform::CalendarTime{};
    std::string relative = "QVOcap/";
    if (m_Settings.zept) {
        LNQTraceMessage("ZEPT is ENABLED");
        relative += "TestBlock_" + std::to_string(m_Settings.zeptBlockID) + "_";
    }
    const std::string root = m_Settings.root.empty() ? std::string(".") : m_Settings.root;
    // A directory of that second already in use (a capture started in the same second): the second is
    // raised, as capture files do.
    std::error_code error;
    for (int second = cal.second; second < cal.second + 1000; ++second) {
        char date[32];
        std::snprintf(date, sizeof(date), "%4.4d%2.2d%2.2d_%2.2d%2.2d%2.2d", cal.year, cal.month, cal.day,
                      cal.hour, cal.minute, second);
        m_Directory = root + "/" + relative + date;
        if (!std::filesystem::exists(m_Directory, error)) break;
    }
    LNQTraceMessage("Capture Dir is %s", m_Directory.c_str());
    if (!m_Settings.input && !m_Settings.output) return;
    const std::string top = root + "/QVOcap";
    if (!std::filesystem::is_directory(top, error)) {
        if (!std::filesystem::create_directories(top, error)) {
            LNQTraceMessage("Capture: couldn't create directory %s in current directory.", top.c_str());
            m_Directory.clear();
            return;
        }
        ::chmod(top.c_str(), 0700);
        LNQTraceMessage("Capture: successfully created directory %s in current directory.", top.c_str());
    }
    if (!std::filesystem::create_directories(m_Directory, error)) {
        LNQTraceMessage("Capture: couldn't create directory %s in current directory.", m_Directory.c_str());
        m_Directory.clear();
        return;
    }
    ::chmod(m_Directory.c_str(), 0700);
}

bool QVOCapture::SaveRegistry() {
    // The branch is written by the registry store itself (no command processor); protected values stay
    // sealed in it.
    const std::string path = m_Directory + "/kqreg.reg";
    const std::string branch = "SOFTWARE\\Velmora Systems, Inc.\\" + m_Settings.registryBase;
    RegistryKey key;
    bool saved = !m_Settings.registryBase.empty() && key.Open(branch.c_str(), platform::kKeyRead) != 0 &&
                 platform::SaveRegistryKey(key.GetHandle(), path) == platform::kRegOk;
    if (saved) saved = ::chmod(path.c_str(), 0600) == 0;
    LNQTraceMessage(saved ? "Saved KQ registy ." : "Unable to save KQ registry.");
    return saved;
}

void QVOCapture::CreateStreams(int32_t testCase) {
    const bool zept = testCase >= 0;
    const std::string prefix = zept ? "TestCase_" + std::to_string(testCase) + "_" : "";
    // The streams of the ZEPT mode are never compressed; the output stream never is.
    const bool compress = m_Settings.compression && !zept;
    if (m_Settings.input) {
        if (zept)
            LNQTraceMessage("InitCaptureDirectory: Creating a new data capture file %s in dir %s",
                            (prefix + "QVOdata").c_str(), m_Directory.c_str());
        m_Data = std::make_unique<Capture>(m_Directory, prefix + "QVOdata", "qvo", m_Settings.fileLimit,
                                           m_Settings.totalLimit, kStreamFileCountLimit, compress,
                                           m_Settings.zipFormat, m_Settings.zipExtension);
        if (zept)
            LNQTraceMessage("InitCaptureDirectory:Creating a new config capture file %s in dir %s",
                            (prefix + "QVOconfig").c_str(), m_Directory.c_str());
        m_Config = std::make_unique<Capture>(m_Directory, prefix + "QVOconfig", "qvo", m_Settings.fileLimit,
                                             m_Settings.totalLimit, kStreamFileCountLimit, compress,
                                             m_Settings.zipFormat, m_Settings.zipExtension);
    }
    if (m_Settings.output) {
        if (zept)
            LNQTraceMessage("InitCaptureDirectory:Creating a new output capture file %s in dir %s",
                            (prefix + "QVOoutput").c_str(), m_Directory.c_str());
        m_Output = std::make_unique<Capture>(m_Directory, prefix + "QVOoutput", "qvo", m_Settings.fileLimit,
                                             m_Settings.totalLimit, kStreamFileCountLimit);
    }
}

uint8_t* QVOCapture::Append(uint32_t flags, size_t length) {
    const size_t need = kEntryHead + length;
    if (m_Open.capacity - m_Open.size < need) {
        if (m_Open.size > 0) m_Filled.push_back(std::move(m_Open));
        m_Open = Chunk();
        if (!m_FreeChunks.empty() && m_FreeChunks.back().capacity >= need) {
            m_Open = std::move(m_FreeChunks.back());
            m_FreeChunks.pop_back();
        } else {
            m_Open.capacity = std::max(kChunkBytes, need);
            m_Open.bytes = std::make_unique_for_overwrite<uint8_t[]>(m_Open.capacity);
        }
    }
    uint8_t* entry = m_Open.bytes.get() + m_Open.size;
    platform::StoreU32(entry, flags);
    platform::StoreU32(entry + 4, static_cast<uint32_t>(length));
    m_Open.size += need;
    m_QueuedBytes += need;
    return entry + kEntryHead;
}

void QVOCapture::CaptureMessage(const XrbHeader& header, const uint8_t* body, bool configuration,
                                uint64_t time) {
    uint8_t bytes[kXrbHeaderSize];
    EncodeXrbHeader(header, bytes);
    std::lock_guard<std::mutex> guard(m_QueueLock);
    // Without a writer a queue would only grow.
    if (!m_Running || m_ExitWhenEmpty != 0 || !m_Settings.input) return;
    const size_t length = kCaptureRecordHeader + kXrbHeaderSize + header.bodyLength;
    const bool wasEmpty = QueueEmpty();
    uint8_t* out = Append(kEntryInput | (configuration ? kEntryConfiguration : 0), length);
    EncodeCaptureRecordAt(out, m_InputCount++, time, bytes, body, header.bodyLength);
    WakeWriter(wasEmpty);
}

void QVOCapture::CaptureOutput(const uint8_t* frame, size_t bodyLength, uint64_t time) {
    std::lock_guard<std::mutex> guard(m_QueueLock);
    if (!m_Running || m_ExitWhenEmpty != 0 || !m_Settings.output) return;
    const size_t length = kCaptureRecordHeader + kXrbHeaderSize + bodyLength;
    const bool wasEmpty = QueueEmpty();
    uint8_t* out = Append(0, length);
    EncodeCaptureRecordAt(out, m_OutputCount++, time, frame, frame + kXrbHeaderSize, bodyLength);
    WakeWriter(wasEmpty);
}

void QVOCapture::WakeWriter(bool wasEmpty) {
    // An empty queue leaves the writer in an untimed wait: the first message of a batch starts its timed
    // one; a full batch ends it early.
    if (m_WriterWaiting && (wasEmpty || m_QueuedBytes >= kWriteBatchBytes)) {
        m_WriterWaiting = false;
        m_QueueEvent.notify_one();
    }
}

void QVOCapture::SetExitWhenEmpty(int value) {
    std::lock_guard<std::mutex> guard(m_QueueLock);
    m_ExitWhenEmpty = value;
    m_QueueEvent.notify_one();
}

void QVOCapture::Join() {
    if (m_Thread.joinable()) m_Thread.join();
    m_Running = false;
    Cleanup();
}

bool QVOCapture::IsQueueEmpty() {
    std::lock_guard<std::mutex> guard(m_QueueLock);
    return QueueEmpty();
}

bool QVOCapture::WaitEmpty(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_QueueLock);
    if (!QueueEmpty()) {
        m_FlushRequested = true;
        m_QueueEvent.notify_one();
    }
    return m_Drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return (QueueEmpty() && !m_Writing) || !m_Running; });
}

void QVOCapture::Cleanup() {
    m_Data.reset();
    m_Config.reset();
    m_Output.reset();
}

void QVOCapture::StartTestCase(int32_t testCase) {
    WaitEmpty(60000);
    std::lock_guard<std::mutex> guard(m_QueueLock);
    // The write thread is idle (queue empty) and cannot take an element while the lock is held.
    if (m_Settings.input) {
        m_Data.reset();
        m_Config.reset();
        LNQTraceMessage("Creating a new data capture file %s in dir %s",
                        ("TestCase_" + std::to_string(testCase) + "_QVOdata").c_str(), m_Directory.c_str());
        LNQTraceMessage("Creating a new config capture file %s in dir %s",
                        ("TestCase_" + std::to_string(testCase) + "_QVOconfig").c_str(), m_Directory.c_str());
    }
    if (m_Settings.output) {
        m_Output.reset();
        LNQTraceMessage("Creating a new output capture file %s in dir %s",
                        ("TestCase_" + std::to_string(testCase) + "_QVOoutput").c_str(), m_Directory.c_str());
    }
    if (!m_Directory.empty()) CreateStreams(testCase);
}

void QVOCapture::WriteChunk(const Chunk& chunk, std::vector<uint8_t>* scratch) {
    for (size_t at = 0; at + kEntryHead <= chunk.size;) {
        const uint8_t* entry = chunk.bytes.get() + at;
        const uint32_t flags = platform::LoadU32(entry);
        const size_t length = platform::LoadU32(entry + 4);
        at += kEntryHead + length;
        const uint8_t* data = entry + kEntryHead;
        const bool input = (flags & kEntryInput) != 0;
        // Passwords are sealed here, off the main thread: the clear text never reaches a file. Only a
        // record that holds some is copied to be sealed.
        size_t written = length;
        if (length >= kCaptureRecordHeader + kXrbHeaderSize &&
            !FindSecrets(input, data + kCaptureRecordHeader, data + kCaptureRecordHeader + kXrbHeaderSize,
                         length - kCaptureRecordHeader - kXrbHeaderSize)
                 .empty()) {
            scratch->assign(data, data + length);
            ProtectRecordSecrets(input, scratch);
            data = scratch->data();
            written = scratch->size();
        }
        if (input) {
            if ((flags & kEntryConfiguration) != 0 && m_Config) m_Config->WriteMessage(data, written);
            if (m_Data) m_Data->WriteMessage(data, written);
        } else if (m_Output) {
            m_Output->WriteMessage(data, written);
        }
    }
}

void QVOCapture::WriteCapThread() {
    std::unique_lock<std::mutex> lock(m_QueueLock);
    std::vector<Chunk> batch;
    std::vector<uint8_t> scratch;
    for (;;) {
        while (m_ExitWhenEmpty == 0 && !m_FlushRequested && m_QueuedBytes < kWriteBatchBytes) {
            m_WriterWaiting = true;
            if (QueueEmpty()) {
                m_QueueEvent.wait(lock);
                continue;
            }
            if (m_QueueEvent.wait_for(lock, std::chrono::milliseconds(kWriteDelayMs)) ==
                std::cv_status::timeout)
                break;
        }
        m_WriterWaiting = false;
        m_FlushRequested = false;
        while (!QueueEmpty()) {
            // The whole queue is taken at once: the producers meet the lock free while the batch is
            // written, and do not wake this thread while it works.
            batch.swap(m_Filled);
            if (m_Open.size > 0) batch.push_back(std::move(m_Open));
            m_Open = Chunk();
            m_QueuedBytes = 0;
            m_Writing = true;
            lock.unlock();
            for (const Chunk& chunk : batch) WriteChunk(chunk, &scratch);
            lock.lock();
            // The written chunks go back to the producers, emptied, so that a message does not cost an
            // allocation here and a free on another thread there.
            for (Chunk& chunk : batch) {
                if (m_FreeChunks.size() >= kFreeChunkLimit) continue;
                chunk.size = 0;
                m_FreeChunks.push_back(std::move(chunk));
            }
            batch.clear();
            m_Writing = false;
        }
        m_Drained.notify_all();
        if (m_ExitWhenEmpty != 0) {
            LNQTraceMessage(
                "QVOCapture::WriteCapThread - Capture queue is empty, closing capture %s and exiting "
                "thread.",
                m_Directory.c_str());
            return;
        }
    }
}

}  // namespace capture
