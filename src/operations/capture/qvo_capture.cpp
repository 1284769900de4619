#include "operations/capture/qvo_capture.h"

#include <sys/stat.h>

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

void EncodeCaptureRecordInto(std::vector<uint8_t>* record, uint32_t number, uint64_t time,
                             const uint8_t* header16, const uint8_t* body, size_t bodyLength) {
    record->resize(kCaptureRecordHeader + kXrbHeaderSize + bodyLength);
    uint8_t* out = record->data();
    platform::StoreU32(out, number);
    platform::StoreU32(out + 4, 0);
    platform::StoreU64(out + 8, time);
    std::memcpy(out + kCaptureRecordHeader, header16, kXrbHeaderSize);
    if (bodyLength > 0) std::memcpy(out + kCaptureRecordHeader + kXrbHeaderSize, body, bodyLength);
}

std::vector<uint8_t> EncodeCaptureRecord(uint32_t number, uint64_t time, const uint8_t* header16,
                                         const uint8_t* body, size_t bodyLength) {
    std::vector<uint8_t> record;
    EncodeCaptureRecordInto(&record, number, time, header16, body, bodyLength);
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

void QVOCapture::CaptureMessage(const XrbHeader& header, const uint8_t* body, bool configuration,
                                uint64_t time) {
    uint8_t bytes[kXrbHeaderSize];
    EncodeXrbHeader(header, bytes);
    std::lock_guard<std::mutex> guard(m_QueueLock);
    // Without a writer a queue would only grow.
    if (!m_Running || m_ExitWhenEmpty != 0 || !m_Settings.input) return;
    Element element;
    element.configuration = configuration;
    element.input = true;
    element.record = TakeBuffer();
    EncodeCaptureRecordInto(&element.record, m_InputCount++, time, bytes, body, header.bodyLength);
    m_Queue.push_back(std::move(element));
    if (m_WriterWaiting) {
        m_WriterWaiting = false;
        m_QueueEvent.notify_one();
    }
}

void QVOCapture::CaptureOutput(const uint8_t* frame, size_t bodyLength, uint64_t time) {
    std::lock_guard<std::mutex> guard(m_QueueLock);
    if (!m_Running || m_ExitWhenEmpty != 0 || !m_Settings.output) return;
    Element element;
    element.input = false;
    element.record = TakeBuffer();
    EncodeCaptureRecordInto(&element.record, m_OutputCount++, time, frame, frame + kXrbHeaderSize,
                            bodyLength);
    m_Queue.push_back(std::move(element));
    if (m_WriterWaiting) {
        m_WriterWaiting = false;
        m_QueueEvent.notify_one();
    }
}

std::vector<uint8_t> QVOCapture::TakeBuffer() {
    if (m_FreeBuffers.empty()) return std::vector<uint8_t>();
    std::vector<uint8_t> buffer = std::move(m_FreeBuffers.back());
    m_FreeBuffers.pop_back();
    return buffer;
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
    return m_Queue.empty();
}

bool QVOCapture::WaitEmpty(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_QueueLock);
    return m_Drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return (m_Queue.empty() && !m_Writing) || !m_Running; });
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

void QVOCapture::WriteCapThread() {
    std::unique_lock<std::mutex> lock(m_QueueLock);
    std::deque<Element> batch;
    for (;;) {
        while (m_Queue.empty() && m_ExitWhenEmpty == 0) {
            m_WriterWaiting = true;
            m_QueueEvent.wait(lock);
        }
        m_WriterWaiting = false;
        while (!m_Queue.empty()) {
            // The whole queue is taken at once: the producers meet the lock free while the batch is
            // written, and do not wake this thread while it works.
            batch.swap(m_Queue);
            m_Writing = true;
            lock.unlock();
            for (Element& element : batch) {
                // Passwords are sealed here, off the main thread: the clear text never reaches a file.
                ProtectRecordSecrets(element.input, &element.record);
                const uint8_t* data = element.record.data();
                const size_t length = element.record.size();
                if (element.input) {
                    if (element.configuration && m_Config) m_Config->WriteMessage(data, length);
                    if (m_Data) m_Data->WriteMessage(data, length);
                } else if (m_Output) {
                    m_Output->WriteMessage(data, length);
                }
            }
            lock.lock();
            // The written records' buffers go back to the producers, so that a message does not cost an
            // allocation here and a free on another thread there.
            for (Element& element : batch)
                if (m_FreeBuffers.size() < kFreeBufferLimit)
                    m_FreeBuffers.push_back(std::move(element.record));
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
