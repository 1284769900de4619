#include "cti/storage/cti_persistent_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/cti_dispatcher.h"
#include "cti/cti_test_fixture.h"
#include "platform/byte_order.h"
#include "transport/xrb/xrb_message.h"

namespace cti_persistent_storage_test_local {

using namespace cti_storage;
using cti_test::CtiTest;
using cti_test::kCtiHandle;

class CtiStorageTest : public CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        MakeBlock();
        InstallCtiPersistentStorage(dispatcher);
    }
    void TearDown() override {
        CTIPersistentStorage::DestroyAll();
        CtiTest::TearDown();
    }
    // A request from the block's CTI server: CTI number 1, then the words, then the bytes.
    void Request(uint8_t type, const std::vector<int32_t>& words, const std::string& bytes = "") {
        std::vector<uint8_t> body(4 + 4 * words.size());
        platform::StoreU32(body.data(), 1);
        for (size_t i = 0; i < words.size(); ++i)
            platform::StoreU32(body.data() + 4 + 4 * i, static_cast<uint32_t>(words[i]));
        body.insert(body.end(), bytes.begin(), bytes.end());
        XrbHeader header{};
        header.messageClass = 17;
        header.messageType = type;
        header.source = kCtiHandle;
        header.bodyLength = static_cast<uint16_t>(body.size());
        dispatcher.ProcessCTIMsgs(header, body.data());
    }
    std::vector<uint32_t> EventIDs() const {
        std::vector<uint32_t> ids;
        for (const auto& e : events) ids.push_back(e.id);
        return ids;
    }
    CTIDispatcher dispatcher;
};

// Add, replace, get and remove through the dispatcher: one entry per handle, the counts follow the stored
// sizes, and the answer to a get carries the stored bytes (size 0 for a handle not stored).
TEST_F(CtiStorageTest, AddReplaceGetRemove) {
    block->SetReportPersistentStorageUpdates(1);
    Request(CTI_ADD_PERSISTENT_DATA_IND, {7, 5}, "hello");
    Request(CTI_ADD_PERSISTENT_DATA_IND, {7, 3}, "abc");
    Request(CTI_ADD_PERSISTENT_DATA_IND, {9, 2}, "xy");
    CTIPersistentStorage* storage = CTIPersistentStorage::FindByServer(1);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->GetNumEntries(), 2);
    EXPECT_EQ(storage->GetStorageBytes(), 5);
    EXPECT_EQ(EventIDs(), (std::vector<uint32_t>{kEventEntryAdded, kEventEntryUpdated, kEventEntryAdded}));
    EXPECT_EQ(events[1].numbers, (std::vector<int32_t>{1, 1, 3, 7, 3}));

    sent.clear();
    Request(CTI_GET_PERSISTENT_DATA_REQ, {7});
    Request(CTI_GET_PERSISTENT_DATA_REQ, {8});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].handle, kCtiHandle);
    EXPECT_EQ(sent[0].type, CTI_GET_PERSISTENT_DATA_RESP);
    // "abc" and its zero fill make the fourth word.
    EXPECT_EQ(sent[0].words, (std::vector<int32_t>{1, 7, 3}));
    EXPECT_EQ(sent[1].words, (std::vector<int32_t>{1, 8, 0}));
    EXPECT_EQ(events.back().id, kEventHandleNotStored);
    EXPECT_EQ(events.back().text, "GET");

    Request(CTI_REMOVE_PERSISTENT_DATA_IND, {7});
    Request(CTI_REMOVE_PERSISTENT_DATA_IND, {9});
    Request(CTI_REMOVE_PERSISTENT_DATA_IND, {9});
    EXPECT_EQ(CTIPersistentStorage::FindByServer(1), storage);  // kept, empty
    EXPECT_EQ(storage->GetNumEntries(), 0);
    EXPECT_EQ(storage->GetStorageBytes(), 0);
    EXPECT_EQ(events.back().id, kEventHandleNotStored);
    EXPECT_EQ(events.back().text, "REMOVE");
}

// The stored size is bounded by the body and by 4012 bytes, and the counts follow what was stored.
TEST_F(CtiStorageTest, SizesAreBoundedByTheBodyAndTheMaximum) {
    Request(CTI_ADD_PERSISTENT_DATA_IND, {1, 100}, "only8byt");
    Request(CTI_ADD_PERSISTENT_DATA_IND, {2, -5}, "zz");
    Request(CTI_ADD_PERSISTENT_DATA_IND, {3, 5000}, std::string(5000, 'q'));
    CTIPersistentStorage* storage = CTIPersistentStorage::FindByServer(1);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->FindEntry(1)->GetSize(), 8);
    EXPECT_EQ(storage->FindEntry(2)->GetSize(), 0);
    EXPECT_EQ(storage->FindEntry(3)->GetSize(), kMaxStorageSize);
    EXPECT_EQ(storage->GetStorageBytes(), 8 + kMaxStorageSize);
}

// Bodies too short for their fields are refused with the reason and change nothing.
TEST_F(CtiStorageTest, ShortBodiesAreRefused) {
    struct Case {
        uint8_t type;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {CTI_ADD_PERSISTENT_DATA_IND, {1, 0, 0}, "no handle"},
        {CTI_ADD_PERSISTENT_DATA_IND, {1, 0, 0, 0, 2}, "no size"},
        {CTI_GET_PERSISTENT_DATA_REQ, {}, "no handle"},
    };
    struct Reporter : RequestReporter {
        void Refused(const char* r) override { reason = r; }
        std::string reason;
    };
    for (const Case& c : cases) {
        Reporter reporter;
        cti_storage::Request request;
        EXPECT_FALSE(
            ReadRequest(c.type, c.bytes.data(), c.bytes.data() + c.bytes.size(), &request, reporter));
        EXPECT_EQ(reporter.reason, c.reason);
    }
    Request(CTI_ADD_PERSISTENT_DATA_IND, {});
    EXPECT_EQ(CTIPersistentStorage::FindByServer(1), nullptr);
}

// A request for a CTI number without a control block raises the unknown-server event and stores nothing.
TEST_F(CtiStorageTest, UnknownCTIServer) {
    const uint8_t data[] = {1, 2};
    CTIPersistentStorage::AddPersistentData(5, 3, 2, data);
    CTIPersistentStorage::SendPersistentData(5, 3);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, kEventUnknownCTIServer);
    EXPECT_EQ(events[0].numbers, (std::vector<int32_t>{5, 3}));
    EXPECT_EQ(events[0].text, "ADD");
    EXPECT_EQ(events[1].text, "GET");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(CTIPersistentStorage::FindByServer(5), nullptr);
}

}  // namespace cti_persistent_storage_test_local
