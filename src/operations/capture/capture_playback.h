// The playback of a capture: in playback mode, the controller's input is read from the "QVOdata" stream
// of a capture directory instead of the input pipe. The directory is the string value "CaptureDirectory"
// of the key "SOFTWARE\Velmora Systems, Inc.\<registry base>\KQ\CurrentVersion\Configuration\Playback";
// the stream's files are joined in the order of their names. Each record's XRB header and body are handed
// to the intake as the input pipe would carry them; a record that is not one is traced and skipped.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "controller/pipe_input/capture_reader_seam.h"

namespace capture {

// The files of the stream "QVOdata" (and those of ZEPT test cases) in a directory, in name order.
std::vector<std::string> CaptureDataFiles(const std::string& directory);

class CapturePlaybackReader : public CaptureReader {
  public:
    ~CapturePlaybackReader() override { Stop(); }
    bool HasCapture() override;
    bool Start(std::function<bool(const uint8_t*, size_t)> queue, std::function<void()> ended) override;
    void Stop() override;

    // Tests: the directory to play, in place of the registry value.
    void SetDirectory(const std::string& directory) { m_Directory = directory; }

  private:
    std::string Directory();

    std::string m_Directory;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

}  // namespace capture
