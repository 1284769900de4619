// Fuzz target for the capture file reader: the input is the bytes of a capture stream. The first byte picks
// how the reader is positioned (bits 0-1: from the start, backing up 0 to 30 seconds, seeking a start time,
// a position hint with a start time); the rest is the stream, read message by message into a buffer of 512
// bytes until the end of the session or the first refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "operations/capture/playback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    capture::PlaybackOptions options;
    switch (data[0] & 3) {
        case 1:
            options.secondsToBackUp = (data[0] >> 2) % 31;
            break;
        case 2:
            options.startText = "12162026090015";
            break;
        case 3:
            options.startText = "12162026090000";
            options.positionHint = data[0] >> 2;
            break;
        default:
            break;
    }
    capture::Playback playback(capture::MemoryPlaybackSource(std::vector<uint8_t>(data + 1, data + size)),
                               "fuzz", options, [](const std::string&) {});
    std::vector<uint8_t> buffer(512);
    for (int i = 0; i < 10000 && playback.IsOpen(); ++i) {
        size_t length = 0;
        uint32_t delay = 0;
        if (playback.ReadMessage(buffer.data(), buffer.size(), &length, &delay) == 0 || length == 0) break;
    }
    return 0;
}
