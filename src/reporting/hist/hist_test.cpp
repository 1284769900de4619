#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_test_support.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"

namespace hist_test_local {

uint32_t Dos(int year, int month, int day, int hour, int minute) {
    platform::CalendarTime cal;
    cal.year = year;
    cal.month = month;
    cal.day = day;
    cal.hour = hour;
    cal.minute = minute;
    return platform::PackDosDateTime(cal);
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Record(uint32_t id, size_t size) {
    std::vector<uint8_t> record(size, 0xA5);
    platform::StoreU32(record.data(), id);
    return record;
}

class HistFileTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetRuntimeDir(dir_.Path()); }
    void TearDown() override { platform::SetRuntimeDir(""); }
    platform::TempDir dir_{"qvo-hist"};
};

TEST(HistNames, OwnerIDsAndFileNames) {
    const struct {
        int32_t id;
        const char* owner;
    } cases[] = {{5001, "00001005"}, {12, "00000021"},        {7, "00000007"},
                 {0, "00000000"},    {123456789, "87654321"}, {-4, "00000000"}};
    for (const auto& c : cases) EXPECT_EQ(hist::OwnerID(c.id), c.owner) << c.id;
    EXPECT_EQ(hist::FileName("SGINT", 5001, Dos(2026, 6, 17, 10, 30)), "SGINT000010050617.hst");
    EXPECT_EQ(hist::FileName("NTHH", 7, hist::kTempTagDay14), "NTHH000000071314.hst");
    EXPECT_EQ(hist::FileName("NTHH", 7, hist::kTempTagDay15), "NTHH000000071315.hst");
    EXPECT_EQ(hist::FileName("NTHH", 7, hist::kTempTagRestored), "NTHH000000071316.hst");
    hist::TableInfo info{};
    ASSERT_TRUE(hist::TableOf(6, &info));
    EXPECT_STREQ(info.prefix, "NTHH");
    EXPECT_EQ(info.recordLength, 40);
    ASSERT_TRUE(hist::TableOf(9, &info));
    EXPECT_STREQ(info.prefix, "PHYCTRL");
    EXPECT_EQ(info.recordLength, 16);
    EXPECT_FALSE(hist::TableOf(0, &info));
    EXPECT_FALSE(hist::TableOf(15, &info));
}

// The header and one record, byte for byte; a read gives the record and its key back.
TEST_F(HistFileTest, GoldenFileAndReadBack) {
    const uint32_t at = Dos(2026, 6, 17, 10, 30);
    HistFile file;
    ASSERT_TRUE(file.SetTable(9, 7));
    ASSERT_TRUE(file.Open(at, HistFile::kAppend));
    const std::vector<uint8_t> record = Record(7, 16);
    ASSERT_TRUE(file.WriteNextRecord(record.data(), 16, at));
    EXPECT_FALSE(file.WriteNextRecord(record.data(), 15, at)) << "a wrong length writes nothing";
    file.Close();

    std::vector<uint8_t> golden = {0x01, 0x08, 0x00, 0x00};
    for (int i = 0; i < 4; ++i) golden.push_back(static_cast<uint8_t>(at >> (8 * i)));
    for (int i = 0; i < 4; ++i) golden.push_back(static_cast<uint8_t>(at >> (8 * i)));
    golden.insert(golden.end(), record.begin(), record.end());
    EXPECT_EQ(Bytes(dir_.Path() + "/hist/PHYCTRL000000070617.hst"), golden);

    ASSERT_TRUE(file.Open(at, HistFile::kRead));
    uint8_t back[16] = {};
    uint32_t key = 0;
    EXPECT_FALSE(file.ReadNextRecord(back, 15, &key)) << "the reader's length must be the table's";
    ASSERT_TRUE(file.ReadNextRecord(back, 16, &key));
    EXPECT_EQ(key, at);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 16), record);
    EXPECT_FALSE(file.ReadNextRecord(back, 16, &key));
}

// A file whose header names another day, or another version, is written afresh by an append and refused
// by a read; the restored temp file is read although its header carries the day it was copied from.
TEST_F(HistFileTest, HeadersOfAnotherDayAndTheRestoredTempFile) {
    HistFile file;
    ASSERT_TRUE(file.SetTable(6, 7));
    const uint32_t june = Dos(2026, 6, 17, 9, 0);
    const std::string path = file.PathOf(june);
    ASSERT_TRUE(file.Open(june, HistFile::kAppend));
    ASSERT_TRUE(file.WriteNextRecord(Record(1, 40).data(), 40, june));
    file.Close();
    const struct {
        uint16_t version;
        uint32_t created;
    } headers[] = {{0x0801, Dos(2026, 6, 18, 9, 0)}, {0x0700, june}};
    for (const auto& h : headers) {
        std::vector<uint8_t> bytes = Bytes(path);
        platform::StoreU16(bytes.data(), h.version);
        platform::StoreU32(bytes.data() + 4, h.created);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_FALSE(file.Open(june, HistFile::kRead)) << h.version;
        ASSERT_TRUE(file.Open(june, HistFile::kAppend));
        ASSERT_TRUE(file.WriteNextRecord(Record(2, 40).data(), 40, june));
        file.Close();
        EXPECT_EQ(Bytes(path).size(), hist::kHeaderSize + 44) << "written afresh";
    }
    uint8_t record[40];
    uint32_t key = 0;
    EXPECT_FALSE(file.Open(Dos(2026, 7, 18, 9, 0), HistFile::kRead)) << "no file for that day";

    // Temp snapshots: day 15 then the newer day 14; the restore copies day 14 to day 16.
    ASSERT_TRUE(file.Open(hist::kTempTagDay15, HistFile::kRewrite));
    ASSERT_TRUE(file.WriteNextRecord(Record(15, 40).data(), 40, june));
    ASSERT_TRUE(file.Open(hist::kTempTagDay14, HistFile::kRewrite));
    ASSERT_TRUE(file.WriteNextRecord(Record(14, 40).data(), 40, june + 1));
    file.Close();
    struct timespec older[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.PathOf(hist::kTempTagDay15).c_str(), older, 0), 0);
    ASSERT_TRUE(file.RestoreNewestTempFile());
    ASSERT_TRUE(file.Open(hist::kTempTagRestored, HistFile::kRead));
    ASSERT_TRUE(file.ReadNextRecord(record, 40, &key));
    EXPECT_EQ(platform::LoadU32(record), 14u);
    EXPECT_EQ(key, june + 1);
    EXPECT_FALSE(file.Open(hist::kTempTagDay14 - 0x10000, HistFile::kRead)) << "day 13 of month 13";

    HistFile unknown;
    EXPECT_FALSE(unknown.SetTable(15, 7));
    EXPECT_FALSE(unknown.Open(june, HistFile::kAppend));
}

// Stop returns once everything queued is written; a rewrite packet starts its file afresh.
TEST_F(HistFileTest, WriterWritesEverythingQueuedBeforeStopEnds) {
    DiskIO writer;
    const uint32_t at = Dos(2026, 6, 17, 9, 30);
    for (uint32_t i = 0; i < 1000; ++i) {
        const std::vector<uint8_t> record = Record(i, 40);
        ASSERT_TRUE(writer.WriteData(6, 7, record.data(), record.size(), at + (i / 500) * 0x20));
    }
    EXPECT_FALSE(writer.WriteData(6, 7, Record(1, 39).data(), 39, at)) << "wrong length dropped";
    writer.Stop();
    EXPECT_EQ(writer.Pending(), 0u);
    EXPECT_FALSE(writer.WriteData(6, 7, Record(1, 40).data(), 40, at)) << "stopped: nothing is queued";
    EXPECT_EQ(Bytes(dir_.Path() + "/hist/NTHH000000070617.hst").size(), hist::kHeaderSize + 1000 * 44);

    writer.Start();
    ASSERT_TRUE(writer.WriteData(6, 7, Record(77, 40).data(), 40, hist::kTempTagDay15, at, 1));
    ASSERT_TRUE(writer.WriteData(6, 7, Record(78, 40).data(), 40, hist::kTempTagDay15, at, 2));
    ASSERT_TRUE(writer.WriteData(6, 7, Record(79, 40).data(), 40, hist::kTempTagDay15, at, 1));
    writer.Stop();
    HistFile file;
    ASSERT_TRUE(file.SetTable(6, 7));
    ASSERT_TRUE(file.Open(hist::kTempTagDay15, HistFile::kRead));
    uint8_t record[40];
    uint32_t key = 0;
    ASSERT_TRUE(file.ReadNextRecord(record, 40, &key));
    EXPECT_EQ(platform::LoadU32(record), 79u) << "the second snapshot started the file afresh";
    EXPECT_EQ(key, at);
    EXPECT_FALSE(file.ReadNextRecord(record, 40, &key));
}

// Each buffered write holds at most the buffer size in force when the writer started: 200 entries of 44
// bytes take one write with the default buffer, three with a buffer of 4096 bytes (93 entries fill 4092
// bytes; a 94th would not be smaller than the 4 left); 4400 bytes hold 99 entries, 4401 hold 100. A size
// below 4096 gives the default. Whatever the buffer, the file holds every record in order.
TEST_F(HistFileTest, WritesHoldNoMoreThanTheBufferSize) {
    const uint32_t at = Dos(2026, 6, 17, 9, 30);
    struct Case {
        int32_t bufferSize;  // 0: no source
        size_t writes;
    };
    for (const Case& c : {Case{0, 1}, Case{4096, 3}, Case{4095, 1}, Case{4400, 3}, Case{4401, 2}}) {
        SCOPED_TRACE(c.bufferSize);
        DiskIO writer;
        if (c.bufferSize != 0) writer.SetBufferSizeSource([&c] { return c.bufferSize; });
        writer.Start();
        writer.Lock();
        for (uint32_t i = 0; i < 200; ++i) ASSERT_TRUE(writer.WriteData(6, 7, Record(i, 40).data(), 40, at));
        writer.Unlock();
        writer.Stop();
        EXPECT_EQ(writer.Writes(), c.writes);
        HistFile file;
        ASSERT_TRUE(file.SetTable(6, 7));
        ASSERT_TRUE(file.Open(at, HistFile::kRead));
        uint8_t record[40];
        uint32_t key = 0;
        uint32_t next = 0;
        while (file.ReadNextRecord(record, 40, &key)) EXPECT_EQ(platform::LoadU32(record), next++);
        EXPECT_EQ(next, 200u);
        file.Close();
        std::remove((dir_.Path() + "/hist/NTHH000000070617.hst").c_str());
    }
}

// A producer's batch held together by the batch lock reaches the writer whole: the writer takes its first
// packet only once the lock is released, sees the queue above the watch's threshold and tells the watch,
// on its own thread, once per batch it takes while the backlog lasts; below the threshold it stays quiet.
TEST_F(HistFileTest, TheBacklogWatchHearsOfAQueueAboveItsThreshold) {
    DiskIO writer;
    std::atomic<int> calls{0};
    std::atomic<bool> onWriterThread{true};
    const std::thread::id producer = std::this_thread::get_id();
    writer.SetBacklogWatch(3, [&] {
        ++calls;
        if (std::this_thread::get_id() == producer) onWriterThread = false;
    });
    const uint32_t at = Dos(2026, 6, 17, 9, 30);
    writer.Lock();
    // Five half hours, one batch each: the writer takes them at queue lengths 5, 4, 3, 2, 1.
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(writer.WriteData(6, 7, Record(i, 40).data(), 40, at + i * 0x20));
    writer.Unlock();
    writer.Stop();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_TRUE(onWriterThread.load());

    calls = 0;
    writer.Start();
    writer.SetBacklogWatch(0, [&] { ++calls; });
    writer.Lock();
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(writer.WriteData(6, 7, Record(i, 40).data(), 40, at + i * 0x20));
    writer.Unlock();
    writer.Stop();
    EXPECT_EQ(calls.load(), 0) << "a threshold of 0 watches nothing";
}

// The file tests that read the events they raise.
class HistEventsTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        platform::SetRuntimeDir(dir_.Path());
    }
    void TearDown() override {
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    size_t Count(uint32_t id) const {
        size_t n = 0;
        for (uint32_t reported : ReportedIds()) n += reported == id ? 1 : 0;
        return n;
    }
    platform::TempDir dir_{"qvo-hist-events"};
};

// Variable-length records (TCD) byte for byte: key, length, bytes. A reader with less room than a stored
// record refuses it (0xA1088002, the stored length handed back) and goes on with the next record; a fixed
// table's reader with another length learns the expected one.
TEST_F(HistEventsTest, VariableLengthRecordsAndTheReadersRoom) {
    const uint32_t at = Dos(2026, 6, 17, 10, 30);
    HistFile file;
    ASSERT_TRUE(file.SetTable(hist::kTCD, 5001));
    EXPECT_TRUE(file.IsVariableLength());
    ASSERT_TRUE(file.Open(at, HistFile::kAppend));
    const std::vector<uint8_t> big = Record(1, 300);
    const std::vector<uint8_t> small = Record(2, 6);
    ASSERT_TRUE(file.WriteNextRecord(big.data(), 300, 11));
    ASSERT_TRUE(file.WriteNextRecord(small.data(), 6, 0));
    file.Close();

    std::vector<uint8_t> golden = {0x01, 0x08, 0x00, 0x00};
    for (int i = 0; i < 4; ++i) golden.push_back(static_cast<uint8_t>(at >> (8 * i)));
    golden.insert(golden.end(), {11, 0, 0, 0, 0x2C, 0x01, 0, 0});
    golden.insert(golden.end(), big.begin(), big.end());
    golden.insert(golden.end(), {0, 0, 0, 0, 6, 0, 0, 0});
    golden.insert(golden.end(), small.begin(), small.end());
    EXPECT_EQ(Bytes(dir_.Path() + "/hist/TCD000010050617.hst"), golden);

    ASSERT_TRUE(file.Open(at, HistFile::kRead));
    std::vector<uint8_t> buffer(64, 0xEE);
    int32_t length = 32;
    uint32_t key = 0;
    EXPECT_FALSE(file.ReadNextRecord(buffer.data(), &length, &key));
    EXPECT_EQ(length, 300) << "the stored length is handed back";
    EXPECT_EQ(Count(kEventHistWrongLength), 1u);
    EXPECT_EQ(buffer[32], 0xEE) << "nothing written beyond the room";
    length = 32;
    ASSERT_TRUE(file.ReadNextRecord(buffer.data(), &length, &key)) << "the refused record was skipped";
    EXPECT_EQ(length, 6);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 6), small);
    length = 32;
    EXPECT_FALSE(file.ReadNextRecord(buffer.data(), &length, &key));

    ASSERT_TRUE(file.SetTable(hist::kNTHH, 7));
    ASSERT_TRUE(file.Open(at, HistFile::kAppend));
    ASSERT_TRUE(file.WriteNextRecord(Record(3, 40).data(), 40, at));
    ASSERT_TRUE(file.Open(at, HistFile::kRead));
    length = 32;
    EXPECT_FALSE(file.ReadNextRecord(buffer.data(), &length, &key));
    EXPECT_EQ(length, 40);
    EXPECT_EQ(Count(kEventHistWrongLength), 2u);
    EXPECT_FALSE(file.Open(at, static_cast<HistFile::Mode>(7)));
    EXPECT_EQ(Count(kEventHistBadMode), 1u);
}

// A record queued for a fixed-length table with another length is refused and reported, and nothing of it
// reaches the file.
TEST_F(HistEventsTest, AQueuedRecordOfTheWrongLengthIsRefusedAndReported) {
    const uint32_t at = Dos(2026, 6, 17, 10, 30);
    DiskIO writer;
    writer.Start();
    EXPECT_FALSE(writer.WriteData(hist::kNTHH, 7, Record(1, 39).data(), 39, at));
    writer.Stop();
    EXPECT_EQ(Count(kEventHistWrongLength), 1u);
    HistFile file;
    ASSERT_TRUE(file.SetTable(hist::kNTHH, 7));
    EXPECT_FALSE(file.Open(at, HistFile::kRead)) << "no file was written";
}

// A damaged length word (negative, or beyond the end) is refused without reading past it.
TEST_F(HistEventsTest, ADamagedLengthWordIsRefused) {
    const uint32_t at = Dos(2026, 6, 17, 10, 30);
    HistFile file;
    ASSERT_TRUE(file.SetTable(hist::kAED, 12));
    ASSERT_TRUE(file.Open(at, HistFile::kAppend));
    ASSERT_TRUE(file.WriteNextRecord(Record(1, 8).data(), 8, at));
    file.Close();
    const std::string path = dir_.Path() + "/hist/AED000000210617.hst";
    for (uint32_t bad : {0xFFFFFFF0u, 0x7FFFFFF0u}) {
        std::vector<uint8_t> bytes = Bytes(path);
        platform::StoreU32(bytes.data() + hist::kHeaderSize + hist::kKeySize, bad);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.Open(at, HistFile::kRead));
        uint8_t buffer[64];
        int32_t length = sizeof buffer;
        uint32_t key = 0;
        EXPECT_FALSE(file.ReadNextRecord(buffer, &length, &key)) << bad;
        length = sizeof buffer;
        EXPECT_FALSE(file.ReadNextRecord(buffer, &length, &key)) << bad;
    }
}

// The file's name carries month and day (SRINT000010050617.hst for 17 June), so a write on 17 June and one
// on 17 June of the next year go to the same file; the second starts it afresh.
TEST_F(HistFileTest, TheSameDayOfTheNextYearStartsTheFileAfresh) {
    HistFile file;
    ASSERT_TRUE(file.SetTable(hist::kSRINT, 5001));
    const uint32_t june = Dos(2026, 6, 17, 9, 0);
    const uint32_t july = Dos(2027, 6, 17, 9, 0);
    EXPECT_EQ(file.PathOf(june), file.PathOf(july));
    ASSERT_TRUE(file.Open(june, HistFile::kAppend));
    ASSERT_TRUE(file.WriteNextRecord(Record(6, 268).data(), 268, june));
    ASSERT_TRUE(file.Open(july, HistFile::kAppend));
    ASSERT_TRUE(file.WriteNextRecord(Record(7, 268).data(), 268, july));
    file.Close();
    const std::vector<uint8_t> bytes = Bytes(dir_.Path() + "/hist/SRINT000010050617.hst");
    ASSERT_EQ(bytes.size(), hist::kHeaderSize + 272);
    EXPECT_EQ(platform::LoadU32(bytes.data() + 4), july);
    EXPECT_EQ(platform::LoadU32(bytes.data() + 12), 7u);
    EXPECT_EQ(file.GetWriteMode(), HistFile::kAppend);
}

// The writer keeps variable-length records whole and in order; an entry larger than the whole buffer ends
// the batch before it and is written on its own.
TEST_F(HistFileTest, TheWriterTakesVariableRecordsLargerThanItsBuffer) {
    const uint32_t at = Dos(2026, 6, 17, 9, 30);
    DiskIO writer;
    writer.SetBufferSizeSource([] { return 4096; });
    writer.Start();
    const size_t sizes[] = {10, 20, 9000, 30, 5000};
    writer.Lock();
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::vector<uint8_t> record = Record(static_cast<uint32_t>(i), sizes[i]);
        ASSERT_TRUE(writer.WriteData(hist::kTCD, 5001, record.data(), record.size(), at));
    }
    writer.Unlock();
    writer.Stop();
    EXPECT_EQ(writer.Writes(), 4u) << "10+20 | 9000 | 30 | 5000";
    HistFile file;
    ASSERT_TRUE(file.SetTable(hist::kTCD, 5001));
    ASSERT_TRUE(file.Open(at, HistFile::kRead));
    std::vector<uint8_t> buffer(10000);
    uint32_t key = 0;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        int32_t length = static_cast<int32_t>(buffer.size());
        ASSERT_TRUE(file.ReadNextRecord(buffer.data(), &length, &key)) << i;
        EXPECT_EQ(static_cast<size_t>(length), sizes[i]);
        EXPECT_EQ(platform::LoadU32(buffer.data()), i);
        EXPECT_EQ(key, at);
    }
}

// A service's temporary records through the writer thread: each pass starts its file afresh with its
// first record (write mode 1) and appends the others; the passes alternate between days 14 and 15; after a
// restart the newer one is restored to day 16 and read back, records and keys, from the golden file name.
TEST_F(HistFileTest, ServiceTempRecordsThroughTheWriterReadBackAfterARestore) {
    const uint32_t interval = Dos(2026, 12, 15, 10, 0);
    const uint32_t dailyStart = Dos(2026, 12, 15, 0, 0);
    // A 268-byte service interval record: skill target id at 12, calls offered at 24.
    auto record = [](int32_t skillTargetID, int32_t offered) {
        std::vector<uint8_t> bytes(268, 0);
        platform::StoreU32(bytes.data() + 12, static_cast<uint32_t>(skillTargetID));
        platform::StoreU32(bytes.data() + 24, static_cast<uint32_t>(offered));
        return bytes;
    };
    DiskIO writer;
    writer.Start();
    for (uint32_t pass = 0; pass < 3; ++pass) {
        const uint32_t day = pass % 2 == 0 ? hist::kTempTagDay14 : hist::kTempTagDay15;
        writer.Lock();
        for (int32_t service = 0; service < 3; ++service) {
            const std::vector<uint8_t> bytes =
                record(5100 + service, static_cast<int32_t>(pass * 10) + service);
            ASSERT_TRUE(writer.WriteData(hist::kSRINT, 5001, bytes.data(), bytes.size(), day, interval,
                                         service == 0 ? HistFile::kRewrite : HistFile::kAppend));
            const std::vector<uint8_t> daily = record(5100 + service, 100);
            ASSERT_TRUE(writer.WriteData(hist::kSRINT, 5001, daily.data(), daily.size(), day, dailyStart));
        }
        writer.Unlock();
    }
    writer.Stop();
    EXPECT_EQ(Bytes(dir_.Path() + "/hist/SRINT000010051314.hst").size(), hist::kHeaderSize + 6 * 272);
    EXPECT_EQ(Bytes(dir_.Path() + "/hist/SRINT000010051315.hst").size(), hist::kHeaderSize + 6 * 272);
    // Day 14 holds the last pass; make it the newer file whatever the clock's resolution.
    struct timespec older[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_.Path() + "/hist/SRINT000010051315.hst").c_str(), older, 0), 0);

    HistFile file;
    ASSERT_TRUE(file.SetTable(hist::kSRINT, 5001));
    ASSERT_TRUE(file.RestoreNewestTempFile());
    const std::vector<uint8_t> restored = Bytes(dir_.Path() + "/hist/SRINT000010051316.hst");
    ASSERT_GE(restored.size(), hist::kHeaderSize);
    EXPECT_EQ(platform::LoadU16(restored.data()), 0x0801);
    EXPECT_EQ(platform::LoadU32(restored.data() + 4), hist::kTempTagDay14) << "the header of the copied file";
    ASSERT_TRUE(file.Open(hist::kTempTagRestored, HistFile::kRead));
    std::vector<uint8_t> back(268);
    uint32_t key = 0;
    for (int32_t service = 0; service < 3; ++service) {
        ASSERT_TRUE(file.ReadNextRecord(back.data(), static_cast<int32_t>(back.size()), &key));
        EXPECT_EQ(key, interval);
        EXPECT_EQ(back, record(5100 + service, 20 + service));
        ASSERT_TRUE(file.ReadNextRecord(back.data(), static_cast<int32_t>(back.size()), &key));
        EXPECT_EQ(key, dailyStart);
        EXPECT_EQ(platform::LoadU32(back.data() + 24), 100u);
    }
    EXPECT_FALSE(file.ReadNextRecord(back.data(), static_cast<int32_t>(back.size()), &key));
}

// With TraceDiskIO on, the writer traces each queued packet and each write with its table and capture
// time, and its end; Start and Stop always trace their beginning and end.
TEST_F(HistEventsTest, TheWritersTraces) {
    GlobalInformation* info = GetGlobalInformation();
    info->CreateGlobalObject();
    info->PeekGlobalObject()->SetTraceDiskIO(1);
    {
        DiskIO writer;
        writer.Start();
        ASSERT_TRUE(writer.WriteData(hist::kNTHH, 7, Record(1, 40).data(), 40, Dos(2026, 6, 17, 10, 30)));
        writer.Stop();
    }
    info->DestroyGlobalObject();
    EXPECT_TRUE(Traced("DiskIO::Start - Starting Disk I\\O BEGIN"));
    EXPECT_TRUE(Traced("DiskIO::Start - Starting Disk I\\O END"));
    EXPECT_TRUE(
        Traced("DiskIO::WriteData - Queued Packet: 40 bytes, table 6(NTHH), captured at 6\\17\\2026 10:30"));
    EXPECT_TRUE(Traced("DiskIO::Write - Wrote 44 bytes, table 6(NTHH), captured at 6\\17\\2026 10:30"));
    EXPECT_TRUE(Traced("DiskIO::Writer - Exiting..."));
    EXPECT_TRUE(Traced("DiskIO::Stop - Stopping Disk I\\O END"));
}

}  // namespace hist_test_local
