// The GJV segment's packet queue (unit allocation, ring, bounds checks) and GJV sockets within one process
// and between two processes (this program started again as the child).
#include "transport/gjv/gjv_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/host.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "transport/common/gjv_test_child.h"
#include "transport/gjv/gjv_segment.h"

namespace gjv_socket_test_local {

using gjv::SegmentResult;

// The result is a 4-byte header and then the body: the body length in the first two bytes, the
// class in byte 2 and the fixed value 1 in byte 3. The total size is therefore bodyLength + 4.
// bodyLength must not exceed 65535, or the cast cuts it down while the vector keeps the full size.
// Body bytes depend on both fill and position, so shifted or swapped data shows up in a compare.
std::vector<uint8_t> Packet(uint32_t bodyLength, uint8_t packetClass, uint8_t fill) {
    std::vector<uint8_t> packet(bodyLength + 4);
    platform::StoreU16(packet.data(), static_cast<uint16_t>(bodyLength));
    packet[2] = packetClass;
    packet[3] = 1;
    for (size_t i = 4; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(fill + i * 7);
    return packet;
}

// ---- the segment alone ----

class GjvSegmentTest : public testing::Test {
  protected:
    void SetUp() override { gjv::InitSegment(segment_.data(), 1234); }
    uint8_t* S() { return segment_.data(); }
    // Filled with 0xCC and not zero, so a header field that InitSegment failed to write would not
    // pass for a freshly zeroed one.
    std::vector<uint8_t> segment_ = std::vector<uint8_t>(gjv::kSegmentBytes, 0xCC);
};

// Pins the raw offsets: creator process at 0, write index at 4, read index at 8, eight 16-bit ring
// slots from 12, 512 unit tags of 16 bits from 28, and the hint at 28 + 2 * 512 = 1052. A negative
// tag marks an allocated run and a positive one a free run, with the run's length at both its
// ends. Units 0 to 4 belong to the header itself (-5), which leaves 5 to 511, or 507 units, free.
TEST_F(GjvSegmentTest, NewSegmentLayout) {
    EXPECT_EQ(platform::LoadU32(S()), 1234u);
    EXPECT_EQ(platform::LoadU32(S() + 4), 0u);
    EXPECT_EQ(platform::LoadU32(S() + 8), 0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(platform::LoadU16(S() + 12 + 2 * i), 0u);
    EXPECT_EQ(gjv::UnitTag(S(), 0), -5);
    EXPECT_EQ(gjv::UnitTag(S(), 4), -5);
    EXPECT_EQ(gjv::UnitTag(S(), 5), 507);
    EXPECT_EQ(gjv::UnitTag(S(), 511), 507);
    EXPECT_EQ(platform::LoadU16(S() + 1052), 5u);
}

// A unit is 256 bytes and the 4-byte packet header counts too. A body of 252 makes 256 bytes and
// fits one unit, 253 makes 257 and needs two, and 65535 makes 65539, which is three bytes more
// than 256 units hold.
TEST_F(GjvSegmentTest, PacketsTakeWholeUnitsFirstFit) {
    struct Case {
        uint32_t body, units;
    } cases[] = {{0, 1}, {252, 1}, {253, 2}, {300, 2}, {4012, 16}, {65535, 257}};
    for (const Case& c : cases) EXPECT_EQ(gjv::UnitsFor(c.body), c.units) << c.body;

    // 300 + 4 = 304 bytes take two units, 5 and 6. The free run then starts at unit 7 with 507 - 2
    // = 505 units, and the hint moves there with it. Unit n begins at byte n * 256, so the packet
    // itself lies at 1280.
    std::vector<uint8_t> a = Packet(300, 7, 1);
    ASSERT_EQ(gjv::PutPacket(S(), a.data(), nullptr), SegmentResult::kOk);
    EXPECT_EQ(platform::LoadU16(S() + 12), 5u);  // first unit in the ring
    EXPECT_EQ(gjv::UnitTag(S(), 5), -2);
    EXPECT_EQ(gjv::UnitTag(S(), 6), -2);
    EXPECT_EQ(gjv::UnitTag(S(), 7), 505);
    EXPECT_EQ(gjv::Hint(S()), 7u);
    EXPECT_EQ(std::memcmp(S() + 5 * 256, a.data(), a.size()), 0);
}

// The runs lie side by side: a is 5 and 6, b is 7 to 9, c is 10 to 13 and d is 14. d stays
// allocated throughout, so c cannot merge with the large free run behind it.
TEST_F(GjvSegmentTest, FreeingBetweenTwoFreeRunsMergesAllThreeAndLowersTheHint) {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(gjv::AllocateUnits(S(), 2, &a, nullptr), SegmentResult::kOk);
    ASSERT_EQ(gjv::AllocateUnits(S(), 3, &b, nullptr), SegmentResult::kOk);
    ASSERT_EQ(gjv::AllocateUnits(S(), 4, &c, nullptr), SegmentResult::kOk);
    ASSERT_EQ(gjv::AllocateUnits(S(), 1, &d, nullptr), SegmentResult::kOk);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(c, 10u);
    EXPECT_EQ(d, 14u);
    // Both neighbours of c are still allocated, so it stays a run of its own with tag 4. Freeing a
    // then pulls the hint back to 5, the lowest free unit.
    ASSERT_EQ(gjv::FreeRun(S(), c, nullptr), SegmentResult::kOk);
    ASSERT_EQ(gjv::FreeRun(S(), a, nullptr), SegmentResult::kOk);
    EXPECT_EQ(gjv::Hint(S()), 5u);
    EXPECT_EQ(gjv::UnitTag(S(), 10), 4);
    // Freeing b joins 2 + 3 + 4 = 9 units. Both end tags, at units 5 and 13, must carry the new
    // length, because a later free looks at the tag just before its own run to find a free
    // neighbour.
    ASSERT_EQ(gjv::FreeRun(S(), b, nullptr), SegmentResult::kOk);
    EXPECT_EQ(gjv::UnitTag(S(), 5), 9);
    EXPECT_EQ(gjv::UnitTag(S(), 13), 9);
    // The merged run is found first: a 9-unit request takes it whole.
    uint32_t e = 0;
    ASSERT_EQ(gjv::AllocateUnits(S(), 9, &e, nullptr), SegmentResult::kOk);
    EXPECT_EQ(e, 5u);
}

// Two separate limits can refuse a packet: the ring, which takes seven packets in its eight slots,
// and the data units. The first half reaches the ring limit with only 7 of 507 units in use, the
// second reaches the unit limit with a single packet queued.
TEST_F(GjvSegmentTest, RingHoldsSevenPacketsAndAFullSegmentRefuses) {
    std::vector<uint8_t> small = Packet(8, 7, 0);
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(gjv::PutPacket(S(), small.data(), nullptr), SegmentResult::kOk) << i;
    EXPECT_EQ(gjv::QueuedPackets(S()), 7u);
    EXPECT_EQ(gjv::PutPacket(S(), small.data(), nullptr), SegmentResult::kNoSpace);  // units are free

    // Initialising again in place empties the used segment, so the second half starts with all 507
    // data units free.
    GjvSegmentTest::SetUp();
    std::vector<uint8_t> big = Packet(65535, 7, 0);
    ASSERT_EQ(gjv::PutPacket(S(), big.data(), nullptr), SegmentResult::kOk);
    EXPECT_EQ(gjv::PutPacket(S(), big.data(), nullptr), SegmentResult::kNoSpace);  // 507 data units hold one
    // The big packet left 507 - 257 = 250 units. This body of 63996 bytes plus its header is 64000
    // bytes, exactly those 250 units, so the refusal above did not spoil the remaining run.
    std::vector<uint8_t> rest = Packet((507 - 257) * 256 - 4, 7, 0);
    EXPECT_EQ(gjv::PutPacket(S(), rest.data(), nullptr), SegmentResult::kOk);
}

// A caller with too little room still learns the body length from the four header bytes and can
// come back with a larger buffer. The length reported on success includes the header: 8 + 4 = 12.
TEST_F(GjvSegmentTest, TooSmallBufferGetsTheHeaderAndThePacketStays) {
    std::vector<uint8_t> packet = Packet(8, 9, 3);
    ASSERT_EQ(gjv::PutPacket(S(), packet.data(), nullptr), SegmentResult::kOk);
    uint8_t buffer[12] = {};
    uint32_t length = 0;
    EXPECT_EQ(gjv::TakePacket(S(), buffer, 4, &length, nullptr), SegmentResult::kTooSmall);
    EXPECT_EQ(std::memcmp(buffer, packet.data(), 4), 0);
    EXPECT_EQ(gjv::QueuedPackets(S()), 1u);
    EXPECT_EQ(gjv::TakePacket(S(), buffer, 12, &length, nullptr), SegmentResult::kOk);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(std::memcmp(buffer, packet.data(), 12), 0);
    EXPECT_EQ(gjv::TakePacket(S(), buffer, 12, &length, nullptr), SegmentResult::kEmpty);
    EXPECT_EQ(gjv::UnitTag(S(), 5), 507);  // freed and merged back
}

// Every field a peer could spoil is refused before it is used.
TEST_F(GjvSegmentTest, CorruptSegmentIsRefusedNotFollowed) {
    // This packet takes one unit, number 5, and ring slot 0, so the cases below aim at slot 0
    // (offset 12), the tag of unit 5 (offset 28 + 2 * 5) and the length field at byte 5 * 256. For
    // instance, ring unit 3 lies inside the header, 600 is past unit 511, and a length of 2000
    // would need 8 units where the tag grants 1.
    std::vector<uint8_t> packet = Packet(8, 9, 3);
    struct Case {
        const char* what;
        void (*spoil)(uint8_t* s);
    } cases[] = {
        {"write index", [](uint8_t* s) { platform::StoreU32(s + 4, 9); }},
        {"read index", [](uint8_t* s) { platform::StoreU32(s + 8, 0x80000000u); }},
        {"ring unit in the header", [](uint8_t* s) { platform::StoreU16(s + 12, 3); }},
        {"ring unit past the end", [](uint8_t* s) { platform::StoreU16(s + 12, 600); }},
        {"unit not allocated", [](uint8_t* s) { platform::StoreU16(s + 28 + 2 * 5, 1); }},
        {"run past the end",
         [](uint8_t* s) { platform::StoreU16(s + 28 + 2 * 5, static_cast<uint16_t>(-600)); }},
        {"length beyond its units", [](uint8_t* s) { platform::StoreU16(s + 5 * 256, 2000); }},
    };
    // The segment is built anew for each case, so the damage of one case cannot cause the refusal
    // seen in the next.
    for (const Case& c : cases) {
        SetUp();
        ASSERT_EQ(gjv::PutPacket(S(), packet.data(), nullptr), SegmentResult::kOk);
        c.spoil(S());
        // Larger than the longest packet, 65539 bytes, so kTooSmall cannot be the answer in place
        // of kCorrupt.
        uint8_t buffer[70000];
        uint32_t length = 0;
        // Starts as null so that the check below proves the refusal supplied its own text.
        const char* reason = nullptr;
        EXPECT_EQ(gjv::TakePacket(S(), buffer, sizeof buffer, &length, &reason), SegmentResult::kCorrupt)
            << c.what;
        EXPECT_NE(reason, nullptr) << c.what;
    }
    // These cases damage what the allocator reads when it looks for room: the hint and the tag of
    // the first free unit. No packet is queued beforehand, so unit 5 still heads the free run.
    struct AllocCase {
        const char* what;
        void (*spoil)(uint8_t* s);
    } allocCases[] = {
        {"hint past the map", [](uint8_t* s) { platform::StoreU16(s + 1052, 700); }},
        {"zero tag", [](uint8_t* s) { platform::StoreU16(s + 28 + 2 * 5, 0); }},
        {"free run past the end", [](uint8_t* s) { platform::StoreU16(s + 28 + 2 * 5, 9000); }},
    };
    for (const AllocCase& c : allocCases) {
        SetUp();
        c.spoil(S());
        const char* reason = nullptr;
        // Needs 235 units, as 60004 bytes do not fit in 234. An undamaged segment would have room
        // for it, so only the spoiled field can be the cause of the refusal.
        std::vector<uint8_t> big = Packet(60000, 7, 0);
        EXPECT_EQ(gjv::PutPacket(S(), big.data(), &reason), SegmentResult::kCorrupt) << c.what;
    }
}

// ---- sockets ----

class GjvSocketTest : public testing::Test {
  protected:
    // The runtime directory has to be set before a socket is created or opened, since it decides
    // which names meet. A fresh directory per test keeps the fixed port numbers below from meeting
    // those of another test or another run.
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        platform::SetRuntimeDir(dir_.Path());
    }
    // dir_ is destroyed only after TearDown, so the setting is taken off the directory while it
    // still exists.
    void TearDown() override { platform::SetRuntimeDir(""); }
    platform::TempDir dir_{"qvo_gjv"};
};

TEST_F(GjvSocketTest, CreateIsExclusivePrivateAndOpenFindsIt) {
    uint32_t pid = static_cast<uint32_t>(getpid());
    GJVSocket* own = GJVSocket::Create(pid, 4000);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->CreatorProcessId(), pid);
    // The name is taken and its creator, this very process, is alive, so the second create is
    // refused. A name whose creator has ended is handled differently, as a later test shows.
    EXPECT_EQ(GJVSocket::Create(pid, 4000), nullptr);
    EXPECT_EQ(platform::ThreadLastError(), GJV_ERROR_ALREADY_EXISTS);
    struct stat info {};
    // On Linux a shared memory object shows up as a file under /dev/shm, which lets the test check
    // its mode and size from outside: 0600 gives access to the owner alone, and 131072 is 512
    // units of 256 bytes.
    std::string object = "/dev/shm" + platform::SharedMemoryName(GJVSocket::BaseName(pid, 4000) + ".FileMap");
    ASSERT_EQ(stat(object.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 131072);

    EXPECT_EQ(GJVSocket::Open(pid, 4001), nullptr);
    EXPECT_EQ(platform::ThreadLastError(), GJV_ERROR_FILE_NOT_FOUND);
    GJVSocket* peer = GJVSocket::Open(pid, 4000);
    ASSERT_NE(peer, nullptr);
    GJVSocket::Destroy(peer);
    GJVSocket::Destroy(own);
    EXPECT_NE(stat(object.c_str(), &info), 0);  // the creator's destroy removes the name

    // Another runtime directory is another machine: the same name does not meet.
    GJVSocket* here = GJVSocket::Create(pid, 4000);
    ASSERT_NE(here, nullptr);
    platform::TempDir other("qvo_gjv_other");
    platform::SetRuntimeDir(other.Path());
    EXPECT_EQ(GJVSocket::Open(pid, 4000), nullptr);
    // Set back before the destroy, so the socket is torn down under the directory it was created
    // in and the setting no longer points at the short-lived second one.
    platform::SetRuntimeDir(dir_.Path());
    GJVSocket::Destroy(here);
}

// A retired socket is closed and its name gone at once (a new socket may take the name, and an open or an
// existence test no longer finds it), while its memory stays mapped until the destroy, which then leaves
// the new socket of that name alone.
TEST_F(GjvSocketTest, RetireRemovesTheNameAndTheLaterDestroyOnlyUnmaps) {
    uint32_t pid = static_cast<uint32_t>(getpid());
    GJVSocket* old = GJVSocket::Create(pid, 4100);
    ASSERT_NE(old, nullptr);
    // A second mapping of the same segment, used to show that the opener's side of a retire and
    // destroy leaves names alone as well.
    GJVSocket* peer = GJVSocket::Open(pid, 4100);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(GJVSocket::Exists(pid, 4100));
    GJVSocket::Retire(old);
    GJVSocket::Retire(peer);  // not the creator: closes only
    EXPECT_FALSE(old->IsOpen());
    EXPECT_TRUE(old->ClosedSet());  // the peer is told
    EXPECT_FALSE(GJVSocket::Exists(pid, 4100));
    EXPECT_EQ(GJVSocket::Open(pid, 4100), nullptr);
    // The first word of the segment is the creator's process identifier. Reading it needs the
    // mapping to be in place, so this would fault if the retire had already unmapped the memory.
    EXPECT_EQ(platform::LoadU32(old->SegmentForTest()), pid);  // still mapped
    // A well-formed packet with a body length of 4, so the write is turned away for the closed
    // socket and not for its contents.
    uint8_t packet[8] = {4, 0, 2, 1, 1, 2, 3, 4};
    EXPECT_EQ(old->Write(packet), GJV_E_SOCKET_CLOSED);

    GJVSocket* again = GJVSocket::Create(pid, 4100);
    ASSERT_NE(again, nullptr);
    // Both retired handles go while the new socket holds the same name. If either destroy removed
    // by name without regard to the earlier retire, the existence check below would fail.
    GJVSocket::Destroy(peer);
    GJVSocket::Destroy(old);
    EXPECT_TRUE(GJVSocket::Exists(pid, 4100));
    GJVSocket::Destroy(again);
    EXPECT_FALSE(GJVSocket::Exists(pid, 4100));
}

TEST_F(GjvSocketTest, SegmentOfAnEndedCreatorIsReplaced) {
    // A child that ends at once leaves a process identifier that no longer exists.
    pid_t gone = gjv_test::StartChild("exit", dir_.Path(), "");
    ASSERT_GT(gone, 0);
    // The child must be waited for: until then an ended process keeps its identifier, and a check
    // for it would still find something.
    ASSERT_EQ(gjv_test::WaitChild(gone), 0);
    GJVSocket* stale = GJVSocket::Create(static_cast<uint32_t>(getpid()), 4100);
    ASSERT_NE(stale, nullptr);
    // Overwrites the creator field at offset 0, so the segment looks as if the ended child had
    // made it. The create below finds the name in use, sees that the creator is gone and takes the
    // name over instead of failing.
    platform::StoreU32(stale->SegmentForTest(), static_cast<uint32_t>(gone));
    stale->Close();  // as if killed: the name stays
    GJVSocket* fresh = GJVSocket::Create(static_cast<uint32_t>(getpid()), 4100);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->CreatorProcessId(), static_cast<uint32_t>(getpid()));
    GJVSocket::Destroy(fresh);
    GJVSocket::Destroy(stale);
}

TEST_F(GjvSocketTest, EighthWriteWaitsForSpaceThoughUnitsAreFree) {
    GJVSocket* own = GJVSocket::Create(static_cast<uint32_t>(getpid()), 4200);
    GJVSocket* writer = GJVSocket::Open(static_cast<uint32_t>(getpid()), 4200);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(writer, nullptr);
    std::vector<uint8_t> packet = Packet(8, 7, 0);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(writer->Write(packet.data()), 0u);
    // Zero means success, so this start value stands for a write that has not returned yet.
    std::atomic<uint32_t> eighth{0xFFFFFFFF};
    std::thread thread;
    ASSERT_TRUE(platform::LaunchThread(&thread, [&] { eighth = writer->Write(packet.data()); }));
    // The writer clears SpaceAvail when it finds the ring full, then waits.
    uint32_t* spaceAvail = reinterpret_cast<uint32_t*>(own->SegmentForTest() + gjv::kSpaceAvailOffset);
    // Polls for at least 20 seconds in steps of 1 ms. Waiting for the writer's own mark, and not
    // for a fixed time, makes sure it really met the full ring before the checks below.
    for (int i = 0; i < 20000 && std::atomic_ref<uint32_t>(*spaceAvail).load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(std::atomic_ref<uint32_t>(*spaceAvail).load(), 0u)
        << "the eighth write never found the ring full";
    EXPECT_EQ(eighth.load(), 0xFFFFFFFFu);
    EXPECT_EQ(gjv::QueuedPackets(own->SegmentForTest()), 7u);
    uint8_t buffer[16];
    uint32_t length = 0;
    // Taking one packet frees one slot, which is all the blocked writer needs. After the join the
    // ring again holds seven: the six that were left and the eighth.
    ASSERT_EQ(own->Read(buffer, sizeof buffer, &length), 0u);
    thread.join();
    EXPECT_EQ(eighth.load(), 0u);
    EXPECT_EQ(gjv::QueuedPackets(own->SegmentForTest()), 7u);
    GJVSocket::Destroy(writer);
    GJVSocket::Destroy(own);
}

// One read takes the whole ring in order and frees all of it at once: a writer blocked on a full ring
// then finds room for seven more packets.
TEST_F(GjvSocketTest, ReadQueuedTakesEveryQueuedPacketInOrder) {
    GJVSocket* own = GJVSocket::Create(static_cast<uint32_t>(getpid()), 4250);
    GJVSocket* writer = GJVSocket::Open(static_cast<uint32_t>(getpid()), 4250);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(writer, nullptr);
    std::vector<uint8_t> expected;
    // Bodies of 0, 300 and so on up to 1800 bytes: the first packet is a bare header and the
    // others span several units. Together they make 6300 + 7 * 4 = 6328 bytes.
    for (int i = 0; i < 7; ++i) {
        std::vector<uint8_t> packet = Packet(static_cast<uint32_t>(300 * i), 7, static_cast<uint8_t>(i));
        ASSERT_EQ(writer->Write(packet.data()), 0u);
        expected.insert(expected.end(), packet.begin(), packet.end());
    }
    std::vector<uint8_t> next = Packet(20, 7, 9);
    std::atomic<uint32_t> eighth{0xFFFFFFFF};
    std::thread thread;
    ASSERT_TRUE(platform::LaunchThread(&thread, [&] { eighth = writer->Write(next.data()); }));
    std::vector<uint8_t> buffer(GJVSocket::kReadQueuedBytes);
    uint32_t bytes = 0;
    // The ring cannot hold more than seven packets, so this read returns exactly those seven
    // whether the eighth write is already waiting or has yet to start.
    ASSERT_EQ(own->ReadQueued(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes), 0u);
    ASSERT_EQ(bytes, expected.size());
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), bytes), 0);
    thread.join();
    EXPECT_EQ(eighth.load(), 0u);
    ASSERT_EQ(own->ReadQueued(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes), 0u);
    ASSERT_EQ(bytes, next.size());
    EXPECT_EQ(std::memcmp(buffer.data(), next.data(), bytes), 0);
    EXPECT_EQ(gjv::QueuedPackets(own->SegmentForTest()), 0u);
    // The ring is empty here, so an open socket would have to wait; a closed one must return at
    // once with its error.
    own->Close();
    EXPECT_EQ(own->ReadQueued(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes),
              GJV_E_SOCKET_CLOSED);
    GJVSocket::Destroy(writer);
    GJVSocket::Destroy(own);
}

// Several packets go in under one hold of the mutex, as many as the ring takes; without waiting the rest is
// left to the caller, with waiting it follows as the reader makes room. Order is kept either way.
TEST_F(GjvSocketTest, WriteSeveralQueuesWhatFitsAndWaitsOrStopsForTheRest) {
    GJVSocket* own = GJVSocket::Create(static_cast<uint32_t>(getpid()), 4270);
    GJVSocket* writer = GJVSocket::Open(static_cast<uint32_t>(getpid()), 4270);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(writer, nullptr);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<const uint8_t*> pointers;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 17; ++i) {
        packets.push_back(Packet(static_cast<uint32_t>(100 * i), 7, static_cast<uint8_t>(i)));
        expected.insert(expected.end(), packets.back().begin(), packets.back().end());
    }
    for (auto& packet : packets) pointers.push_back(packet.data());
    EXPECT_FALSE(own->DataWaiting());
    // A value the call cannot leave behind by chance, so the check for 7 proves that the count was
    // written.
    uint32_t written = 99;
    // With false the call does not wait: it queues seven of the ten, returns kFull and reports how
    // many went in, which tells the caller where to resume.
    EXPECT_EQ(writer->WriteSeveral(pointers.data(), 10, false, &written), GJVSocket::kFull);
    EXPECT_EQ(written, 7u);
    EXPECT_TRUE(own->DataWaiting());
    EXPECT_EQ(gjv::QueuedPackets(own->SegmentForTest()), 7u);
    std::atomic<uint32_t> rest{0xFFFFFFFF};
    std::atomic<uint32_t> restWritten{0};
    std::thread thread;
    // Resumes at the eighth packet. The ring is full at this point and takes seven at most, so the
    // remaining ten cannot go in without the reads below, and the call returns only after it has
    // waited.
    ASSERT_TRUE(platform::LaunchThread(&thread, [&] {
        uint32_t count = 0;
        rest = writer->WriteSeveral(pointers.data() + 7, 10, true, &count);
        restWritten = count;
    }));
    std::vector<uint8_t> received;
    std::vector<uint8_t> buffer(GJVSocket::kReadQueuedBytes);
    // How many packets a single read returns depends on how far the writer has got, so the loop
    // counts bytes and not reads. At seven packets per read, the 17 need three reads or more.
    while (received.size() < expected.size()) {
        uint32_t bytes = 0;
        ASSERT_EQ(own->ReadQueued(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes), 0u);
        received.insert(received.end(), buffer.begin(), buffer.begin() + bytes);
    }
    thread.join();
    EXPECT_EQ(rest.load(), 0u);
    EXPECT_EQ(restWritten.load(), 10u);
    EXPECT_EQ(received, expected);
    EXPECT_FALSE(own->DataWaiting());
    writer->Close();
    // written still holds 7 from the first call; a failed call has to set it back to 0.
    EXPECT_EQ(writer->WriteSeveral(pointers.data(), 1, true, &written), GJV_E_SOCKET_CLOSED);
    EXPECT_EQ(written, 0u);
    GJVSocket::Destroy(writer);
    GJVSocket::Destroy(own);
}

// Waiters spin only while their peer was lately seen running alongside, then sleep; no wake-up may be lost
// either way. A stream of packets through ReadQueued with pauses on both sides (so that now the reader, now
// the writer sleeps), then request and answer one at a time (every wait sleeps). A lost wake-up shows as a
// read that runs into its time limit, or a stuck wait that only the final close releases.
TEST_F(GjvSocketTest, WaitersAreNeverLeftAsleep) {
    uint32_t pid = static_cast<uint32_t>(getpid());
    // Port 4270 carries the stream and then the requests to the reader thread, and port 4271
    // carries the answers back to this thread.
    GJVSocket* own = GJVSocket::Create(pid, 4270);
    GJVSocket* toOwn = GJVSocket::Open(pid, 4270);
    GJVSocket* peer = GJVSocket::Create(pid, 4271);
    GJVSocket* toPeer = GJVSocket::Open(pid, 4271);
    ASSERT_TRUE(own != nullptr && toOwn != nullptr && peer != nullptr && toPeer != nullptr);
    constexpr int kStream = 20000;
    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> received{0};
    std::thread watchdog;
    // The safety net: after 20 seconds or more it closes both sockets, so blocked calls return an
    // error, the threads end and the counts at the bottom fail the test instead of leaving it
    // hanging.
    ASSERT_TRUE(platform::LaunchThread(&watchdog, [&] {
        for (int i = 0; i < 20000 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        own->Close();  // releases whatever still waits
        peer->Close();
    }));
    std::thread reader;
    ASSERT_TRUE(platform::LaunchThread(&reader, [&] {
        std::vector<uint8_t> buffer(GJVSocket::kReadQueuedBytes);
        int next = 0;
        while (next < kStream) {
            uint32_t bytes = 0;
            if (own->ReadQueued(buffer.data(), static_cast<uint32_t>(buffer.size()), &bytes) != 0) return;
            // A batch is packets laid end to end, so the next one starts a body length plus 4
            // bytes further on. Even an empty body moves the position on.
            for (uint32_t at = 0; at < bytes; at += platform::LoadU16(buffer.data() + at) + 4u) {
                // Packet number n has a body of n % 300 bytes and the low byte of n in byte 3.
                // Number 301, for example, has a body of 1 byte and the mark 45. A lost, doubled
                // or reordered packet breaks the pattern.
                if (platform::LoadU16(buffer.data() + at) != static_cast<uint32_t>(next % 300) ||
                    buffer[at + 3] != static_cast<uint8_t>(next))
                    return;
                ++next;
            }
            received = next;
            // next grows by up to seven per batch, so a test for exactly 0 could be jumped over.
            // From 994 a batch of seven leads to 1001, and 1001 % 997 = 4 still brings the pause.
            if (next % 997 < 7) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::vector<uint8_t> answer = Packet(8, 7, 0);
        for (int i = 0; i < kRounds; ++i) {
            uint32_t length = 0;
            if (own->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &length, 5000) != 0) return;
            // The answer carries the request's mark back, so the other side can tell that it
            // belongs to this round and not an earlier one.
            answer[3] = buffer[3];
            if (toPeer->Write(answer.data()) != 0) return;
        }
    }));
    for (int i = 0; i < kStream; ++i) {
        std::vector<uint8_t> packet = Packet(static_cast<uint32_t>(i % 300), 7, 0);
        packet[3] = static_cast<uint8_t>(i);
        if (toOwn->Write(packet.data()) != 0) {
            ADD_FAILURE() << "write " << i << " failed";
            break;
        }
        // The period differs from the reader's 997, so the pauses of the two sides drift against
        // each other and do not keep falling together.
        if (i % 1009 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The reader takes whatever is queued: requests follow once it has the whole stream.
    for (int i = 0; i < 20000 && received.load() < kStream && !done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<uint8_t> request = Packet(8, 7, 0);
    std::vector<uint8_t> buffer(64);
    int answered = 0;
    // answered is declared outside the loop so that its value survives a break and shows how many
    // rounds went through.
    for (; answered < kRounds; ++answered) {
        request[3] = static_cast<uint8_t>(answered);
        if (toOwn->Write(request.data()) != 0) break;
        uint32_t length = 0;
        if (peer->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &length, 5000) != 0 ||
            buffer[3] != static_cast<uint8_t>(answered))
            break;
    }
    // This join cannot hang for good: done is still false, so the watchdog would close the socket
    // under a stuck reader. Setting done afterwards lets the watchdog end early, and it must be
    // joined before the destroys because it still closes both sockets.
    reader.join();
    done = true;
    watchdog.join();
    EXPECT_EQ(received.load(), kStream);
    EXPECT_EQ(answered, kRounds);
    GJVSocket::Destroy(toPeer);
    GJVSocket::Destroy(peer);
    GJVSocket::Destroy(toOwn);
    GJVSocket::Destroy(own);
}

TEST_F(GjvSocketTest, ReadErrorsKeepOrCloseAsTheirKindSays) {
    GJVSocket* own = GJVSocket::Create(static_cast<uint32_t>(getpid()), 4300);
    GJVSocket* writer = GJVSocket::Open(static_cast<uint32_t>(getpid()), 4300);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(writer, nullptr);
    uint8_t buffer[16] = {};
    uint32_t length = 0;
    // A time limit of 0 turns the read into a poll: it reports the timeout on an empty ring, and
    // the socket stays open, as the write and read after it show.
    EXPECT_EQ(own->Read(buffer, sizeof buffer, &length, 0), GJV_WSAETIMEDOUT);
    std::vector<uint8_t> packet = Packet(8, 9, 1);
    ASSERT_EQ(writer->Write(packet.data()), 0u);
    EXPECT_EQ(own->Read(buffer, 4, &length), GJV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(std::memcmp(buffer, packet.data(), 4), 0);
    ASSERT_EQ(own->Read(buffer, 12, &length), 0u);
    EXPECT_EQ(std::memcmp(buffer, packet.data(), 12), 0);

    // A spoiled ring closes the socket instead of being followed.
    ASSERT_EQ(writer->Write(packet.data()), 0u);
    // The first packet used slot 0, so the second is in slot 1, two bytes further on. Unit 700
    // does not exist in a segment of 512 units.
    platform::StoreU16(own->SegmentForTest() + gjv::kRingOffset + 2, 700);
    platform::StoreU32(own->SegmentForTest() + gjv::kReadIndexOffset, 1);
    // The damage is reported once under its own code; after that the socket is simply closed, and
    // later calls return the closed error.
    EXPECT_EQ(own->Read(buffer, sizeof buffer, &length), GJV_ERROR_INVALID_DATA);
    EXPECT_FALSE(own->IsOpen());
    EXPECT_EQ(own->Read(buffer, sizeof buffer, &length), GJV_E_SOCKET_CLOSED);
    EXPECT_TRUE(writer->ClosedSet());  // the creator's close tells the peer
    GJVSocket::Destroy(writer);
    GJVSocket::Destroy(own);
}

TEST_F(GjvSocketTest, CloseWakesABlockedReader) {
    GJVSocket* own = GJVSocket::Create(static_cast<uint32_t>(getpid()), 4400);
    ASSERT_NE(own, nullptr);
    // Starts at the success code, so the final check passes only if the read returned and stored
    // the closed error.
    std::atomic<uint32_t> result{0};
    std::thread reader;
    ASSERT_TRUE(platform::LaunchThread(&reader, [&] {
        uint8_t buffer[16];
        uint32_t length = 0;
        result = own->Read(buffer, sizeof buffer, &length);
    }));
    // The close may come before or after the reader has begun to wait. Both orders must give the
    // same result, so no synchronisation is needed here.
    own->Close();
    reader.join();
    EXPECT_EQ(result.load(), GJV_E_SOCKET_CLOSED);
    GJVSocket::Destroy(own);
}

// ---- two processes ----

int EchoRole(const std::string& args) {
    // The arguments are the parent's process identifier and port. The exit codes tell the failures
    // apart: 2 for bad arguments, 3 for a socket, 4 for a read and 5 for a write; the parent
    // expects 0.
    unsigned serverPid = 0, port = 0;
    if (std::sscanf(args.c_str(), "%u %u", &serverPid, &port) != 2) return 2;
    // The parent creates its socket before it starts this child, so one attempt to open it is
    // enough. The child's own socket comes second: once the parent can open that one, the way back
    // is already in place.
    GJVSocket* server = GJVSocket::Open(serverPid, static_cast<uint16_t>(port));
    GJVSocket* own = GJVSocket::Create(static_cast<uint32_t>(getpid()), static_cast<uint16_t>(port + 1));
    if (server == nullptr || own == nullptr) return 3;
    std::vector<uint8_t> buffer(gjv::kMaxPacketBytes);
    for (;;) {
        uint32_t length = 0;
        if (own->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &length) != 0) return 4;
        // Class 0xFF is the agreed end mark. It is not echoed, so the parent has nothing left to
        // read after sending it.
        if (buffer[2] == 0xFF) break;
        if (server->Write(buffer.data()) != 0) return 5;
    }
    GJVSocket::Destroy(own);
    GJVSocket::Destroy(server);
    return 0;
}

// Takes the socket's lock and never gives it back, so that the parent can kill this process while
// it is the holder.
int HoldLockRole(const std::string& args) {
    unsigned pid = 0, port = 0;
    if (std::sscanf(args.c_str(), "%u %u", &pid, &port) != 2) return 2;
    GJVSocket* socket = GJVSocket::Open(pid, static_cast<uint16_t>(port));
    if (socket == nullptr || socket->Lock() != 0) return 3;
    // The file is made only after the lock is held, because the parent takes its appearance as
    // leave to kill. pause returns after a handled signal, hence the endless loop around it.
    gjv_test::TouchFile(platform::RuntimePath("locked"));
    for (;;) pause();
}

// Serves only to give the stale-creator test a process that has already ended.
int ExitRole(const std::string&) {
    return 0;
}

// These objects register the roles during start-up, before main runs. The names must match the
// first argument that the tests pass to StartChild.
gjv_test::RoleRegistrar echo("echo", EchoRole);
gjv_test::RoleRegistrar holdLock("hold-lock", HoldLockRole);
gjv_test::RoleRegistrar exitAtOnce("exit", ExitRole);

TEST_F(GjvSocketTest, TwoProcessesExchangeEveryPacketSizeBothWays) {
    uint32_t pid = static_cast<uint32_t>(getpid());
    GJVSocket* own = GJVSocket::Create(pid, 5000);
    ASSERT_NE(own, nullptr);
    pid_t child = gjv_test::StartChild("echo", dir_.Path(), std::to_string(pid) + " 5000");
    ASSERT_GT(child, 0);
    GJVSocket* peer = nullptr;
    // The child needs time to start and create its socket, so the open is repeated for about 20
    // seconds before the test gives up.
    for (int i = 0; i < 2000 && peer == nullptr; ++i) {
        peer = GJVSocket::Open(static_cast<uint32_t>(child), 5001);
        if (peer == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(peer, nullptr) << "the child never created its socket";
    // The fixed sizes sit around the limits: 252 is the largest body for one unit, 65531 still
    // fits in 256 units, and 65535 is the largest the length field can hold. The loop adds 40
    // spread-out but repeatable sizes, such as 102947 % 65536 = 37411 for n = 1.
    std::vector<uint32_t> sizes = {0, 1, 251, 252, 253, 300, 1000, 4012, 30000, 65531, 65535};
    for (uint32_t n = 0; n < 40; ++n) sizes.push_back((n * 7919u * 13u) % 65536u);
    std::vector<uint8_t> buffer(gjv::kMaxPacketBytes);
    for (uint32_t size : sizes) {
        std::vector<uint8_t> packet = Packet(size, 7, static_cast<uint8_t>(size));
        ASSERT_EQ(peer->Write(packet.data()), 0u) << size;
        uint32_t length = 0;
        ASSERT_EQ(own->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &length, 20000), 0u) << size;
        ASSERT_EQ(length, size + 4);
        ASSERT_EQ(std::memcmp(buffer.data(), packet.data(), length), 0) << size;
    }
    // A burst beyond the ring in both directions: the writers wait for the readers.
    std::atomic<int> echoed{0};
    std::thread reader;
    // The echoes must be read on a second thread. If this one wrote all 50 first, both rings would
    // fill at seven packets, the child would block on its echo, and neither side could go on.
    ASSERT_TRUE(platform::LaunchThread(&reader, [&] {
        std::vector<uint8_t> in(gjv::kMaxPacketBytes);
        for (int i = 0; i < 50; ++i) {
            uint32_t length = 0;
            if (own->Read(in.data(), static_cast<uint32_t>(in.size()), &length, 20000) != 0 ||
                length != 4016 || in[4] != static_cast<uint8_t>(i))
                return;
            ++echoed;
        }
    }));
    for (int i = 0; i < 50; ++i) {
        std::vector<uint8_t> packet = Packet(4012, 7, 0);
        // The packet's number goes into its first body byte, so the reader can check the order of
        // the echoes; 4012 + 4 gives the 4016 bytes it expects.
        packet[4] = static_cast<uint8_t>(i);
        ASSERT_EQ(peer->Write(packet.data()), 0u);
    }
    reader.join();
    EXPECT_EQ(echoed.load(), 50);
    ASSERT_EQ(peer->Write(Packet(0, 0xFF, 0).data()), 0u);
    EXPECT_EQ(gjv_test::WaitChild(child), 0);
    GJVSocket::Destroy(peer);
    GJVSocket::Destroy(own);
}

TEST_F(GjvSocketTest, MutexLeftByAKilledHolderFailsTheWriteAndClosesTheSocket) {
    uint32_t pid = static_cast<uint32_t>(getpid());
    GJVSocket* own = GJVSocket::Create(pid, 5100);
    ASSERT_NE(own, nullptr);
    pid_t child = gjv_test::StartChild("hold-lock", dir_.Path(), std::to_string(pid) + " 5100");
    ASSERT_GT(child, 0);
    // Killing the child before it holds the lock would leave an ordinary free mutex, and the write
    // below would succeed.
    ASSERT_TRUE(gjv_test::WaitForFile(dir_.File("locked"))) << "the child never took the lock";
    gjv_test::KillChild(child);
    std::vector<uint8_t> packet = Packet(8, 7, 0);
    // The dead holder may have stopped halfway through a change to the queue, so the write does
    // not go ahead on it. The first call reports the abandoned mutex and closes the socket, and
    // the next one finds it closed.
    EXPECT_EQ(own->Write(packet.data()), GJV_E_MUTEX_ABANDONED);
    EXPECT_FALSE(own->IsOpen());
    EXPECT_EQ(own->Write(packet.data()), GJV_E_SOCKET_CLOSED);
    GJVSocket::Destroy(own);
}

}  // namespace gjv_socket_test_local
