/*
 * Feeds recorded messages to the intake from a thread of its own. The directory yields a sorted
 * file list; Start opens those files on the caller's thread, so it can still return false, and the
 * new thread then restores, checks and queues one record at a time. An atomic flag carries the
 * stop request to that thread.
 */
#include "operations/capture/capture_playback.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "controller/global_information.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/registry/registry_key.h"
#include "operations/capture/capture_secrets.h"
#include "operations/capture/playback.h"
#include "operations/capture/qvo_capture.h"
#include "platform/byte_order.h"
#include "platform/thread.h"
#include "transport/xrb/xrb_message.h"

namespace capture {

namespace {

// Large enough for any capture record of an XRB message.
constexpr size_t kRecordBuffer = 65536;

}  // namespace

std::vector<std::string> CaptureDataFiles(const std::string& directory) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // The size test keeps size() - 4 from wrapping on short names. "QVOdata_qvo_1.cap" passes,
        // "QVOdata_qvo_1.cap.tmp" does not.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cap") == 0 &&
            name.find("QVOdata_qvo_") != std::string::npos)
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string CapturePlaybackReader::Directory() {
    // A directory given through SetDirectory wins; otherwise the registry is read again on each
    // call, and an empty result means none is configured.
    if (!m_Directory.empty()) return m_Directory;
    const std::string path = std::string("SOFTWARE\\Velmora Systems, Inc.\\") +
                             GetGlobalInformation()->GetRegBase() +
                             "\\KQ\\CurrentVersion\\Configuration\\Playback";
    RegistryKey key;
    if (!key.Open(path.c_str(), platform::kKeyRead)) return std::string();
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!key.QueryValue("CaptureDirectory", &type, &data)) return std::string();
    std::string text(data.begin(), data.end());
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

bool CapturePlaybackReader::HasCapture() {
    const std::string directory = Directory();
    return !directory.empty() && !CaptureDataFiles(directory).empty();
}

bool CapturePlaybackReader::Start(std::function<bool(const uint8_t*, size_t)> queue,
                                  std::function<void()> ended) {
    const std::string directory = Directory();
    const std::vector<std::string> files = CaptureDataFiles(directory);
    std::unique_ptr<PlaybackSource> source = OpenPlaybackFiles(files);
    if (files.empty() || source == nullptr) return false;
    auto playback = std::make_shared<Playback>(std::move(source), directory + "/QVOdata", PlaybackOptions{});
    if (!playback->IsOpen()) return false;
    LNQTraceMessage("Playback of the capture %s (%zu files).", directory.c_str(), files.size());
    // Must be cleared before the launch: an earlier Stop leaves it true, and the new thread would
    // end without reading a record.
    m_Stop = false;
    return platform::LaunchThread(&m_Thread, [this, playback, queue, ended] {
        std::vector<uint8_t> record(kRecordBuffer);
        size_t length = 0;
        uint32_t delay = 0;
        uint64_t played = 0;
        while (!m_Stop && playback->ReadMessage(record.data(), record.size(), &length, &delay) == 1 &&
               length > 0) {
            // Runs before the length test because a sealed record is longer by its trailer, which
            // restoring cuts off. Records whose secrets were removed go on with zeroed bytes.
            const RestoreResult secrets = RestoreRecordSecrets(record.data(), &length);
            if (secrets == RestoreResult::kRefused) {
                LNQTraceMessage("Playback: the sealed secrets of record %u cannot be opened: skipped.",
                                platform::LoadU32(record.data()));
                continue;
            }
            const uint8_t* message = record.data() + kCaptureRecordHeader;
            // The minimum is tested first so that the body length is not read from bytes an
            // earlier record left in the buffer. A body length of 100 needs a record of exactly 16
            // + 16 + 100 = 132 bytes.
            if (length < kCaptureRecordHeader + kXrbHeaderSize ||
                length != kCaptureRecordHeader + kXrbHeaderSize + platform::LoadU16(message + 2)) {
                LNQTraceMessage("Playback: record %u of %zu bytes is not a captured message: skipped.",
                                platform::LoadU32(record.data()), length);
                continue;
            }
            if (!queue(message, length - kCaptureRecordHeader))
                LNQTraceMessage("Playback: record %u was refused by the intake.",
                                platform::LoadU32(record.data()));
            ++played;
        }
        LNQTraceMessage("Playback of the capture ended after %llu messages.",
                        static_cast<unsigned long long>(played));
        // Reports the end only when reading finished by itself, not after Stop.
        if (!m_Stop) ended();
    });
}

// Must not be called from the queue or ended callbacks: they run on the playback thread, which
// cannot join itself.
void CapturePlaybackReader::Stop() {
    m_Stop = true;
    if (m_Thread.joinable()) m_Thread.join();
}

}  // namespace capture
