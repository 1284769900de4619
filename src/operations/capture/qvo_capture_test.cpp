#include "operations/capture/qvo_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "operations/capture/capture_playback.h"
#include "operations/capture/capture_secrets.h"
#include "operations/capture/playback.h"
#include "operations/capture/record_queue.h"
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

std::vector<Record> ReadStream(const std::vector<std::string>& files, size_t bufferBytes = 4096) {
    std::vector<Record> records;
    Playback playback(OpenPlaybackFiles(files), "test", {}, [](const std::string&) {});
    std::vector<uint8_t> buffer(bufferBytes);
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

class QVOCaptureTraceTest : public lnq_test::LnqTest {};

// The write thread that has written everything queued after the exit request says so, naming the object it
// leaves to be deleted.
TEST_F(QVOCaptureTraceTest, TheWriteThreadTracesItsEndWithTheObjectsAddress) {
    platform::TempDir machine("qvo-qvocapture");
    CaptureSettings settings;
    settings.input = true;
    settings.root = machine.Path();
    char expected[160];
    {
        QVOCapture capture(settings, platform::FileTimeNow());
        ASSERT_TRUE(capture.Running());
        std::snprintf(
            expected, sizeof expected,
            "QVOCapture::WriteCapThread - Capture queue is empty, deleting capture object (0x%x) and "
            "exiting thread.",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(&capture)));
        const uint8_t body[] = {1, 2};
        capture.CaptureMessage(Header(10, 1, 2), body, false, 1000);
        capture.SetExitWhenEmpty(1);
        capture.Join();
    }
    EXPECT_TRUE(Traced(expected));
}

// The main thread queues input while other threads flush output and the write thread writes: every record
// arrives once, in its producer's order, with its number and its bytes, across chunks of every size (a record
// larger than a queue chunk included) and waits for an empty queue in between.
TEST(QVOCaptureTest, RecordsOfConcurrentProducersArriveWholeAndInOrder) {
    platform::TempDir machine("qvo-qvocapture");
    CaptureSettings settings;
    settings.input = true;
    settings.output = true;
    settings.fileLimit = 4u << 20;
    settings.totalLimit = 64u << 20;
    settings.root = machine.Path();
    constexpr uint32_t kInputs = 20000;
    constexpr int kOutputThreads = 3;
    constexpr uint32_t kOutputsEach = 3000;
    auto inputBody = [](uint32_t i) {
        std::vector<uint8_t> body(i % 1000 == 999 ? 65535 : (i % 7) * 40 + 4);
        for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<uint8_t>(i * 31 + k);
        platform::StoreU32(body.data(), i);
        return body;
    };
    std::string directory;
    {
        QVOCapture capture(settings, platform::FileTimeNow());
        ASSERT_TRUE(capture.Running());
        directory = capture.GetCaptureDirectory();
        std::vector<std::thread> outputs;
        for (int t = 0; t < kOutputThreads; ++t) {
            outputs.emplace_back([&capture, t] {
                uint8_t frame[16 + 8] = {};
                for (uint32_t i = 0; i < kOutputsEach; ++i) {
                    platform::StoreU32(frame + 16, static_cast<uint32_t>(t));
                    platform::StoreU32(frame + 20, i);
                    capture.CaptureOutput(frame, 8, 7000 + i);
                }
            });
        }
        for (uint32_t i = 0; i < kInputs; ++i) {
            const std::vector<uint8_t> body = inputBody(i);
            capture.CaptureMessage(Header(10, 5, static_cast<uint16_t>(body.size())), body.data(), false,
                                   1000 + i);
            if (i % 5000 == 4999) {
                EXPECT_TRUE(capture.WaitEmpty(60000));
            }
        }
        for (std::thread& thread : outputs) thread.join();
        EXPECT_TRUE(capture.WaitEmpty(60000));
        EXPECT_TRUE(capture.IsQueueEmpty());
    }
    const std::vector<Record> data = ReadStream(StreamFiles(directory, "QVOdata"), 1 << 17);
    ASSERT_EQ(data.size(), kInputs);
    for (uint32_t i = 0; i < kInputs; ++i) {
        ASSERT_EQ(data[i].number, i);
        ASSERT_EQ(data[i].time, 1000u + i);
        ASSERT_EQ(data[i].body, inputBody(i)) << "record " << i;
    }
    const std::vector<Record> output = ReadStream(StreamFiles(directory, "QVOoutput"));
    ASSERT_EQ(output.size(), kOutputThreads * kOutputsEach);
    std::vector<uint32_t> next(kOutputThreads, 0);
    for (uint32_t n = 0; n < output.size(); ++n) {
        ASSERT_EQ(output[n].number, n);
        ASSERT_EQ(output[n].body.size(), 8u);
        const uint32_t thread = platform::LoadU32(output[n].body.data());
        ASSERT_LT(thread, static_cast<uint32_t>(kOutputThreads));
        EXPECT_EQ(platform::LoadU32(output[n].body.data() + 4), next[thread]++);
    }
}

// ZEPT: test cases end while another thread keeps flushing output, so the queue is seldom empty when the
// short wait for it gives up. The streams are replaced between the writer's passes: every record is in the
// stream of one test case or another, numbered without a gap, none lost to a stream replaced under a pass.
TEST(QVOCaptureTest, TestCasesEndingUnderAStreamOfOutputLoseNoRecord) {
    platform::TempDir machine("qvo-qvocapture");
    CaptureSettings settings;
    settings.output = true;
    settings.zept = true;
    settings.fileLimit = 4u << 20;
    settings.totalLimit = 64u << 20;
    settings.root = machine.Path();
    constexpr int32_t kTestCases = 200;
    std::atomic<uint32_t> produced{0};
    std::string directory;
    {
        QVOCapture capture(settings, platform::FileTimeNow(), 0);
        ASSERT_TRUE(capture.Running());
        directory = capture.GetCaptureDirectory();
        std::atomic<bool> stop{false};
        std::thread output([&] {
            uint8_t frame[16 + 64] = {};
            while (!stop.load()) {
                platform::StoreU32(frame + 16, produced.load());
                capture.CaptureOutput(frame, 64, 5);
                if (produced.fetch_add(1) % 64 == 63)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        for (int32_t testCase = 1; testCase < kTestCases; ++testCase) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            capture.StartTestCase(testCase, 1);
        }
        stop = true;
        output.join();
        EXPECT_TRUE(capture.WaitEmpty(60000));
    }
    uint32_t next = 0;
    for (int32_t testCase = 0; testCase < kTestCases; ++testCase) {
        const std::string stream = "TestCase_" + std::to_string(testCase) + "_QVOoutput";
        for (const Record& record : ReadStream(StreamFiles(directory, stream))) {
            ASSERT_EQ(record.number, next) << stream;
            ASSERT_EQ(platform::LoadU32(record.body.data()), next) << stream;
            ++next;
        }
    }
    EXPECT_EQ(next, produced.load());
}

// A record handed in by a producer that then stays quiet reaches its file while the capture runs, with no
// flush and no chunk filled behind it.
TEST(QVOCaptureTest, TheLastRecordOfAQuietProducerIsWrittenWithoutAFlush) {
    platform::TempDir machine("qvo-qvocapture");
    CaptureSettings settings;
    settings.input = true;
    settings.output = true;
    settings.root = machine.Path();
    QVOCapture capture(settings, platform::FileTimeNow());
    ASSERT_TRUE(capture.Running());
    const uint8_t body[] = {9, 8, 7};
    capture.CaptureMessage(Header(10, 1, sizeof body), body, false, 42);
    const uint8_t frame[16 + 2] = {};
    capture.CaptureOutput(frame, 2, 43);
    // The session head (20 bytes) and one record of 32 + L bytes in its 24 bytes of frame.
    const auto written = [&](const char* stream, uintmax_t length) {
        const std::vector<std::string> files = StreamFiles(capture.GetCaptureDirectory(), stream);
        return files.size() == 1 && std::filesystem::file_size(files[0]) == 20 + 24 + 32 + length;
    };
    for (int i = 0;
         i < 1000 && !(written("QVOdata", sizeof body) && written("QVOoutput", 2) && capture.IsQueueEmpty());
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(written("QVOdata", sizeof body));
    EXPECT_TRUE(written("QVOoutput", 2));
    EXPECT_TRUE(capture.IsQueueEmpty());
}

// A captured message reaches its file as the record of its number, time, header (every field where the
// header puts it) and body, between the file's message stamps.
TEST(QVOCaptureTest, ACapturedMessageIsWrittenAsItsRecordBytes) {
    platform::TempDir machine("qvo-qvocapture");
    CaptureSettings settings;
    settings.input = true;
    settings.root = machine.Path();
    XrbHeader header;
    header.version = 0x11;
    header.headerLength = 0x12;
    header.bodyLength = 5;
    header.source = 0x13;
    header.destination = 0x14;
    header.flags = 0x15;
    header.priority = 0x16;
    header.vtime = -0x01020304;
    header.sequence = 0x1718;
    header.messageClass = 0x19;
    header.messageType = 0x1A;
    const uint8_t body[5] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
    std::string directory;
    {
        QVOCapture capture(settings, platform::FileTimeNow());
        ASSERT_TRUE(capture.Running());
        directory = capture.GetCaptureDirectory();
        capture.CaptureMessage(header, body, false, 0x0102030405060708ull);
        capture.CaptureMessage(header, body, false, 0x1112131415161718ull);
        EXPECT_TRUE(capture.WaitEmpty(60000));
    }
    uint8_t encoded[kXrbHeaderSize];
    EncodeXrbHeader(header, encoded);
    const std::vector<std::string> files = StreamFiles(directory, "QVOdata");
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t length = 32 + sizeof body;
    ASSERT_EQ(bytes.size(), 20 + 2 * (length + 24) + 8);
    for (uint32_t n = 0; n < 2; ++n) {
        const uint8_t* at = bytes.data() + 20 + n * (length + 24) + 16;
        const std::vector<uint8_t> record = EncodeCaptureRecord(
            n, n == 0 ? 0x0102030405060708ull : 0x1112131415161718ull, encoded, body, sizeof body);
        EXPECT_EQ(std::vector<uint8_t>(at, at + length), record) << "record " << n;
    }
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

// The secrets of captured messages (capture_secrets.h).
namespace capture_secrets_test_local {

using namespace capture;

void PutString(std::vector<uint8_t>& out, const std::string& text) {
    const size_t start = out.size();
    out.push_back(static_cast<uint8_t>(text.size()));
    out.push_back(static_cast<uint8_t>(text.size() >> 8));
    out.insert(out.end(), text.begin(), text.end());
    out.resize(start + ((text.size() + 6) & ~size_t{3}), 0);
}

// One agent row with one skill group and one service type; the strings in row order.
void PutAgentRow(std::vector<uint8_t>& out, int32_t skillTargetID, const std::string& password,
                 const std::string& enc2Password) {
    std::vector<uint8_t> fixed(32, 0);
    platform::StoreU32(fixed.data(), static_cast<uint32_t>(skillTargetID));
    platform::StoreU16(fixed.data() + 8, 5000);
    platform::StoreU16(fixed.data() + 14, 1);
    platform::StoreU16(fixed.data() + 16, 1);
    out.insert(out.end(), fixed.begin(), fixed.end());
    const std::string texts[] = {"/ID 4001", password, "4001", "agent.one", "Ann",
                                 "One",      "aone",   "desk", enc2Password};
    for (const std::string& text : texts) PutString(out, text);
    const uint8_t lists[] = {0x10, 0x27, 0, 0, 3, 0, 0, 0};  // skill group 10000; service 3 and padding
    out.insert(out.end(), lists, lists + sizeof lists);
}

// A configuration section of the agent table (class 129, type 16) with two rows.
std::vector<uint8_t> AgentSection() {
    std::vector<uint8_t> body(8 + 12, 0);
    platform::StoreU16(body.data() + 8 + 2, 1);   // table
    body[8 + 8] = 1;                              // add
    platform::StoreU16(body.data() + 8 + 10, 2);  // rows
    PutAgentRow(body, 5001, "Pa55-Alpha!", "Enc2-Alpha-Secret");
    PutAgentRow(body, 5002, "", "Enc2-Beta-Secret");
    return body;
}

XrbHeader Header(uint8_t messageClass, uint8_t type, uint16_t length) {
    XrbHeader header;
    header.messageClass = messageClass;
    header.messageType = type;
    header.bodyLength = length;
    return header;
}

std::string FileBytes(const std::string& directory) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

std::vector<std::vector<uint8_t>> RawRecords(const std::string& directory, const std::string& stream) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind(stream + "_qvo_", 0) == 0) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint8_t>> records;
    Playback playback(OpenPlaybackFiles(files), "test", {}, [](const std::string&) {});
    std::vector<uint8_t> buffer(8192);
    size_t length = 0;
    uint32_t delay = 0;
    while (playback.ReadMessage(buffer.data(), buffer.size(), &length, &delay) == 1 && length > 0)
        records.emplace_back(buffer.begin(), buffer.begin() + static_cast<long>(length));
    return records;
}

class CaptureSecretsTest : public ::testing::Test {
  protected:
    void SetUp() override { SetCaptureKeyFile(machine_.Path() + "/installation.key"); }
    void TearDown() override { SetCaptureKeyFile(""); }
    platform::TempDir machine_{"qvo-capsecrets"};
};

// The passwords of captured agent rows (input) and of the CTI configuration download (output) never reach
// the files in the clear; reading a record back gives exactly the bytes that were captured.
TEST_F(CaptureSecretsTest, PasswordsAreSealedInTheFilesAndRestoredOnRead) {
    CaptureSettings settings;
    settings.input = true;
    settings.output = true;
    settings.root = machine_.Path() + "/run";
    const std::vector<uint8_t> section = AgentSection();
    const uint8_t plainBody[] = {1, 2, 3};
    std::vector<uint8_t> frame(16 + 24, 0);
    frame[1] = 16;
    frame[2] = 24;
    frame[14] = 17;  // CTI
    frame[15] = 5;   // configuration download
    const std::string ctiSecret = "CtiAgentPw-77";
    std::copy(ctiSecret.begin(), ctiSecret.end(), frame.begin() + 16 + 4);
    std::string directory;
    {
        QVOCapture capture(settings, 0);
        directory = capture.GetCaptureDirectory();
        capture.CaptureMessage(Header(129, 16, static_cast<uint16_t>(section.size())), section.data(), true,
                               7);
        capture.CaptureMessage(Header(10, 3, 3), plainBody, false, 8);
        capture.CaptureOutput(frame.data(), 24, 9);
    }
    const std::string files = FileBytes(directory);
    for (const char* secret : {"Pa55-Alpha!", "Enc2-Alpha-Secret", "Enc2-Beta-Secret", "CtiAgentPw-77"})
        EXPECT_EQ(files.find(secret), std::string::npos) << secret;
    EXPECT_NE(files.find("agent.one"), std::string::npos);  // only the secrets are hidden

    uint8_t header[16];
    EncodeXrbHeader(Header(129, 16, static_cast<uint16_t>(section.size())), header);
    const std::vector<uint8_t> expected = EncodeCaptureRecord(0, 7, header, section.data(), section.size());
    for (const char* stream : {"QVOdata", "QVOconfig"}) {
        std::vector<std::vector<uint8_t>> records = RawRecords(directory, stream);
        ASSERT_FALSE(records.empty()) << stream;
        std::vector<uint8_t>& sealed = records[0];
        EXPECT_GT(sealed.size(), expected.size());
        size_t length = sealed.size();
        EXPECT_EQ(RestoreRecordSecrets(sealed.data(), &length), RestoreResult::kRestored);
        sealed.resize(length);
        EXPECT_EQ(sealed, expected) << stream;
    }
    std::vector<std::vector<uint8_t>> data = RawRecords(directory, "QVOdata");
    ASSERT_EQ(data.size(), 2u);
    size_t length = data[1].size();
    EXPECT_EQ(RestoreRecordSecrets(data[1].data(), &length), RestoreResult::kPlain);
    EXPECT_EQ(length, 32u + 3u);
    std::vector<std::vector<uint8_t>> output = RawRecords(directory, "QVOoutput");
    ASSERT_EQ(output.size(), 1u);
    length = output[0].size();
    ASSERT_EQ(RestoreRecordSecrets(output[0].data(), &length), RestoreResult::kRestored);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), output[0].begin() + 16));
}

// A sealed record whose trailer was changed, or that was sealed under another installation's key, is
// refused; a record whose key could not be used keeps its secrets zeroed.
TEST_F(CaptureSecretsTest, ABrokenOrForeignTrailerIsRefused) {
    const std::vector<uint8_t> section = AgentSection();
    uint8_t header[16];
    EncodeXrbHeader(Header(129, 16, static_cast<uint16_t>(section.size())), header);
    const std::vector<uint8_t> plain = EncodeCaptureRecord(1, 2, header, section.data(), section.size());
    std::vector<uint8_t> sealed = plain;
    ProtectRecordSecrets(true, &sealed);
    ASSERT_EQ(platform::LoadU32(sealed.data() + 4), kSecretsSealed);
    struct Case {
        const char* name;
        size_t at;  // from the end
        uint8_t flip;
    } cases[] = {
        {"magic", 1, 0x01}, {"sealed size", 8, 0x01}, {"range count", 12, 0x01}, {"sealed bytes", 20, 0x80}};
    for (const Case& c : cases) {
        std::vector<uint8_t> broken = sealed;
        broken[broken.size() - c.at] ^= c.flip;
        size_t length = broken.size();
        EXPECT_EQ(RestoreRecordSecrets(broken.data(), &length), RestoreResult::kRefused) << c.name;
    }
    // A range that points into the record header.
    std::vector<uint8_t> moved = sealed;
    platform::StoreU32(moved.data() + plain.size(), 4);
    size_t length = moved.size();
    EXPECT_EQ(RestoreRecordSecrets(moved.data(), &length), RestoreResult::kRefused);
    // Another installation's key.
    SetCaptureKeyFile(machine_.Path() + "/other.key");
    std::vector<uint8_t> foreign = sealed;
    length = foreign.size();
    EXPECT_EQ(RestoreRecordSecrets(foreign.data(), &length), RestoreResult::kRefused);
    // No usable key: the secrets are left out, never written in the clear.
    SetCaptureKeyFile(machine_.Path() + "/missing-dir/none.key");
    std::vector<uint8_t> removed = plain;
    ProtectRecordSecrets(true, &removed);
    EXPECT_EQ(removed.size(), plain.size());
    EXPECT_EQ(platform::LoadU32(removed.data() + 4), kSecretsRemoved);
    const std::string text(removed.begin(), removed.end());
    EXPECT_EQ(text.find("Pa55-Alpha!"), std::string::npos);
    EXPECT_NE(text.find("agent.one"), std::string::npos);
}

}  // namespace capture_secrets_test_local

namespace capture_secrets_test_local {

// A set-agent-state request as a CTI client sends it (class 17 type 28) and as the QTF receives it (class
// 10 type 7), with the password 172 bytes into the fixed part; `fixedLength` is what the request claims.
std::vector<uint8_t> CTIRequestBody(uint16_t eventType, uint32_t fixedLength, const std::string& password) {
    std::vector<uint8_t> body(248, 0);
    platform::StoreU32(body.data() + 212, fixedLength);
    PutString(body, "instance-1");
    PutString(body, "");
    const size_t head = body.size();
    body.resize(head + 6 + 364, 0);
    platform::StoreU16(body.data() + head + 2, 8);
    platform::StoreU16(body.data() + head + 4, eventType);
    std::copy(password.begin(), password.end(), body.begin() + static_cast<long>(head + 6 + 172));
    body.resize(head + 6 + fixedLength);
    return body;
}

std::vector<uint8_t> QTFRequestBody(uint16_t eventType, uint32_t fixedLength, const std::string& password) {
    std::vector<uint8_t> body(22 + 364, 0);
    platform::StoreU32(body.data() + 4, fixedLength);
    platform::StoreU16(body.data() + 18, 8);
    platform::StoreU16(body.data() + 20, eventType);
    std::copy(password.begin(), password.end(), body.begin() + 22 + 172);
    body.resize(22 + fixedLength);
    return body;
}

// The password of a set-agent-state request is found in both directions; other requests and a fixed part
// that ends before the password give nothing; a fixed part that ends inside it gives what is there.
TEST(CaptureSecretsRangesTest, SetAgentStatePasswordInBothDirections) {
    struct Case {
        const char* name;
        bool input;
        uint16_t eventType;
        uint32_t fixedLength;
        size_t expectedWidth;  // 0: no secret
    } cases[] = {
        {"from a CTI client", true, 49, 364, 64},     {"to the QTF", false, 49, 364, 64},
        {"another request in", true, 47, 364, 0},     {"another request out", false, 47, 364, 0},
        {"fixed part ends before", true, 49, 172, 0}, {"fixed part ends inside", false, 49, 200, 28},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> body = c.input ? CTIRequestBody(c.eventType, c.fixedLength, "Agent-Pw-42")
                                                  : QTFRequestBody(c.eventType, c.fixedLength, "Agent-Pw-42");
        uint8_t header[16];
        EncodeXrbHeader(Header(c.input ? 17 : 10, c.input ? 28 : 7, static_cast<uint16_t>(body.size())),
                        header);
        const std::vector<SecretRange> ranges = FindSecrets(c.input, header, body.data(), body.size());
        if (c.expectedWidth == 0) {
            EXPECT_TRUE(ranges.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(ranges.size(), 1u) << c.name;
        EXPECT_EQ(ranges[0].length, c.expectedWidth) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data() + ranges[0].offset), 11),
                  "Agent-Pw-42")
            << c.name;
    }
    // A request whose floating string runs past the message is left as it is.
    std::vector<uint8_t> cut = CTIRequestBody(49, 364, "Agent-Pw-42");
    platform::StoreU16(cut.data() + 248, 60000);
    uint8_t header[16];
    EncodeXrbHeader(Header(17, 28, static_cast<uint16_t>(cut.size())), header);
    EXPECT_TRUE(FindSecrets(true, header, cut.data(), cut.size()).empty());
}

}  // namespace capture_secrets_test_local

namespace record_queue_test_local {

using capture::RecordQueue;

struct Entry {
    uint32_t flags;
    std::vector<uint8_t> record;
};

// Queues a record of `length` bytes, each byte its index plus `seed`.
Entry Put(RecordQueue& queue, uint32_t flags, size_t length, uint8_t seed) {
    Entry entry{flags, std::vector<uint8_t>(length)};
    for (size_t i = 0; i < length; ++i) entry.record[i] = static_cast<uint8_t>(seed + i);
    uint8_t* out = queue.Reserve(flags, length);
    for (size_t i = 0; i < length; ++i) out[i] = entry.record[i];
    queue.Commit(out + length);
    return entry;
}

std::vector<Entry> Take(RecordQueue& queue) {
    std::vector<Entry> taken;
    const size_t count = queue.Drain([&](uint32_t flags, const uint8_t* record, size_t length) {
        taken.push_back({flags, std::vector<uint8_t>(record, record + length)});
    });
    EXPECT_EQ(count, taken.size());
    return taken;
}

void ExpectSame(const std::vector<Entry>& put, const std::vector<Entry>& taken) {
    ASSERT_EQ(put.size(), taken.size());
    for (size_t i = 0; i < put.size(); ++i) {
        EXPECT_EQ(put[i].flags, taken[i].flags) << i;
        EXPECT_EQ(put[i].record, taken[i].record) << i;
    }
}

// Entries of every length around a small chunk's size, in rising and falling order and in runs that fill
// a chunk exactly, come out whole and in order, whether drained after each entry or after several chunks;
// an entry opens a chunk exactly when it does not fit in the open one.
TEST(RecordQueueTest, EntriesOfEveryLengthComeOutWholeAndInOrderAcrossChunks) {
    constexpr size_t kChunk = 64;
    std::vector<size_t> rising;
    for (size_t length = 0; length <= 2 * kChunk; ++length) rising.push_back(length);
    const std::vector<size_t> falling(rising.rbegin(), rising.rend());
    // 24 + 24 and 56 fill a chunk with their entry heads; 57 is larger than a chunk.
    const std::vector<size_t> exact = {24, 24, 0, 56, 57, 0, 24, 24, 56, 120, 0, 16, 16, 16, 0};
    const std::vector<size_t>* const sequences[] = {&rising, &falling, &exact};
    for (const std::vector<size_t>* lengths : sequences) {
        for (const size_t drainEvery : {size_t{1}, size_t{3}, size_t{50}}) {
            RecordQueue queue(kChunk, 1, 3);
            std::vector<Entry> put;
            std::vector<Entry> taken;
            size_t used = 0;  // bytes of the open chunk
            size_t capacity = kChunk;
            uint32_t opened = 0;
            for (const size_t length : *lengths) {
                const size_t need = RecordQueue::kEntryHead + length;
                if (capacity - used < need) {
                    ++opened;
                    used = 0;
                    capacity = need > kChunk ? need : kChunk;
                }
                used += need;
                put.push_back(
                    Put(queue, static_cast<uint32_t>(length % 4), length, static_cast<uint8_t>(length)));
                EXPECT_EQ(queue.ChunksOpened(), opened) << "length " << length;
                if (put.size() % drainEvery == 0)
                    for (Entry& entry : Take(queue)) taken.push_back(std::move(entry));
            }
            for (Entry& entry : Take(queue)) taken.push_back(std::move(entry));
            ExpectSame(put, taken);
            EXPECT_TRUE(Take(queue).empty());
        }
    }
}

// Chunks the consumer hands back are taken again by the producer and start empty: nothing of what they
// held before comes out a second time.
TEST(RecordQueueTest, RecycledChunksStartEmpty) {
    RecordQueue queue(32, 1, 4);
    for (int round = 0; round < 20; ++round) {
        std::vector<Entry> put;
        for (int i = 0; i < 5; ++i)
            put.push_back(Put(queue, 1, static_cast<size_t>(10 + i), static_cast<uint8_t>(round * 5 + i)));
        ExpectSame(put, Take(queue));
    }
}

// Where the entry of a whole chunk's length just queued starts: which chunk the producer opened for it.
const uint8_t* PutChunk(RecordQueue& queue, size_t chunkBytes, uint8_t seed) {
    const size_t length = chunkBytes - RecordQueue::kEntryHead;
    uint8_t* out = queue.Reserve(1, length);
    std::memset(out, seed, length);
    queue.Commit(out + length);
    return out;
}

// A chunk handed back returns to the producer only once `reuse` more were handed back after it, the oldest
// first; the pool keeps at most its cap, and a producer that finds too few in the pool opens a new chunk.
TEST(RecordQueueTest, HandedBackChunksReturnOldestFirstAfterTheReuseDistanceUpToThePoolCap) {
    constexpr size_t kChunk = 64;
    for (const size_t reuse : {size_t{0}, size_t{1}, size_t{3}}) {
        // The consumer keeps up: each chunk is handed back as soon as the next is opened, so chunk n is
        // chunk n - reuse - 2 again, and the first reuse + 2 are new.
        RecordQueue queue(kChunk, reuse, reuse + 2);
        std::vector<const uint8_t*> chunks;
        for (int n = 0; n < 12; ++n) {
            chunks.push_back(PutChunk(queue, kChunk, static_cast<uint8_t>(n)));
            ASSERT_EQ(Take(queue).size(), 1u);
        }
        for (size_t n = 0; n < chunks.size(); ++n) {
            if (n < reuse + 2)
                for (size_t m = 0; m < n; ++m) EXPECT_NE(chunks[n], chunks[m]) << reuse << " " << n;
            else
                EXPECT_EQ(chunks[n], chunks[n - reuse - 2]) << reuse << " " << n;
        }
    }
    // The consumer falls behind by 8 chunks, then hands back the first 7 of them: the pool keeps the first
    // 4; the producer takes 3 of them in order and opens a new chunk while 1 is left, which it takes once
    // more were handed back.
    RecordQueue queue(kChunk, 1, 4);
    std::vector<const uint8_t*> chunks;
    for (int n = 0; n < 8; ++n) chunks.push_back(PutChunk(queue, kChunk, static_cast<uint8_t>(n)));
    ASSERT_EQ(Take(queue).size(), 8u);
    for (size_t n = 0; n < 3; ++n) EXPECT_EQ(PutChunk(queue, kChunk, 0), chunks[n]) << n;
    EXPECT_NE(PutChunk(queue, kChunk, 0), chunks[3]);
    ASSERT_EQ(Take(queue).size(), 4u);
    EXPECT_EQ(PutChunk(queue, kChunk, 0), chunks[3]);
}

}  // namespace record_queue_test_local
