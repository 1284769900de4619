#include "operations/capture/qvo_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "operations/capture/capture_playback.h"
#include "operations/capture/playback.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"

namespace qvo_capture_test_local {

using namespace capture;

struct Record {
    uint32_t number;
    uint64_t time;
    XrbHeader header;
    std::vector<uint8_t> body;
};

std::vector<Record> ReadStream(const std::vector<std::string>& files) {
    std::vector<Record> records;
    Playback playback(OpenPlaybackFiles(files), "test", {}, [](const std::string&) {});
    std::vector<uint8_t> buffer(4096);
    size_t length = 0;
    uint32_t delay = 0;
    while (playback.ReadMessage(buffer.data(), buffer.size(), &length, &delay) == 1 && length > 0) {
        Record r;
        r.number = platform::LoadU32(buffer.data());
        r.time = platform::LoadU64(buffer.data() + 8);
        r.header = DecodeXrbHeader(buffer.data() + 16);
        r.body.assign(buffer.begin() + 32, buffer.begin() + static_cast<long>(length));
        records.push_back(r);
    }
    return records;
}

std::vector<std::string> StreamFiles(const std::string& directory, const std::string& stream) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind(stream + "_qvo_", 0) == 0) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

XrbHeader Header(uint8_t messageClass, uint8_t type, uint16_t length) {
    XrbHeader header;
    header.messageClass = messageClass;
    header.messageType = type;
    header.bodyLength = length;
    return header;
}

// Input capture on, output off: every message goes to "QVOdata" with its number, time, header and body; the
// essential one goes to "QVOconfig" too, with the same number; output is not captured. An exit request lets
// the write thread write everything queued first.
TEST(QVOCaptureTest, MessagesAreRecordedInTheirStreamsInOrder) {
    platform::TempDir machine("qvo-qvocapture");
    CaptureSettings settings;
    settings.input = true;
    settings.fileLimit = 1000;
    settings.totalLimit = 100000;
    settings.root = machine.Path();
    platform::CalendarTime cal;
    cal.year = 2024;
    cal.month = 7;
    cal.day = 14;
    cal.hour = 9;
    cal.minute = 30;
    cal.second = 5;
    uint64_t local = 0;
    platform::CalendarToFileTime(cal, &local);
    std::string directory;
    {
        QVOCapture capture(settings, local);
        ASSERT_TRUE(capture.Running());
        directory = capture.GetCaptureDirectory();
        EXPECT_EQ(directory, machine.Path() + "/QVOcap/20240714_093005");
        const uint8_t body[] = {1, 2, 3, 4, 5};
        for (int i = 0; i < 30; ++i)
            capture.CaptureMessage(Header(10, static_cast<uint8_t>(i), 5), body, i == 7, 1000 + i);
        const uint8_t frame[16 + 2] = {};
        capture.CaptureOutput(frame, 2, 5000);
        capture.SetExitWhenEmpty(1);
        capture.CaptureMessage(Header(10, 99, 5), body, false, 2000);  // after the exit request: dropped
    }
    const std::vector<Record> data = ReadStream(StreamFiles(directory, "QVOdata"));
    ASSERT_EQ(data.size(), 30u);
    for (uint32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(data[i].number, i);
        EXPECT_EQ(data[i].time, 1000u + i);
        EXPECT_EQ(data[i].header.messageType, i);
        EXPECT_EQ(data[i].body, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    }
    EXPECT_GT(StreamFiles(directory, "QVOdata").size(), 1u);  // rolled over
    const std::vector<Record> config = ReadStream(StreamFiles(directory, "QVOconfig"));
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0].number, 7u);
    EXPECT_TRUE(StreamFiles(directory, "QVOoutput").empty());
    // The playback of the directory reads the data stream's files in order.
    EXPECT_EQ(CaptureDataFiles(directory), StreamFiles(directory, "QVOdata"));
}

TEST(QVOCaptureTest, ARecordIsTheNumberTimeHeaderAndBody) {
    const uint8_t header[16] = {0, 16, 2, 0, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 10, 5};
    const uint8_t body[2] = {0xAA, 0xBB};
    const std::vector<uint8_t> record = EncodeCaptureRecord(3, 0x0102030405060708ull, header, body, 2);
    ASSERT_EQ(record.size(), 34u);
    EXPECT_EQ(platform::LoadU32(record.data()), 3u);
    EXPECT_EQ(platform::LoadU32(record.data() + 4), 0u);
    EXPECT_EQ(platform::LoadU64(record.data() + 8), 0x0102030405060708ull);
    EXPECT_TRUE(std::equal(header, header + 16, record.begin() + 16));
    EXPECT_EQ(record[32], 0xAA);
    EXPECT_EQ(record[33], 0xBB);
}

}  // namespace qvo_capture_test_local
