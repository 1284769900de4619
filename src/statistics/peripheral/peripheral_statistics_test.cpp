/*
 * Tests the peripheral statistics against a real model, with the providers installed as in the
 * running program. The fixture makes one registered peripheral and records the status events it
 * causes. The tests then drive the provider interfaces and the namespace functions, and read the
 * results back from the objects, from an encoded message and from interval records. Lookups in the
 * checks pass false for creation, so they cannot make the object they look for.
 */
#include "statistics/peripheral/peripheral_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "foundation/object/timer_master.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"
#include "statistics/perf/perf_test_support.h"

namespace peripheral_statistics_test_local {

namespace ps = peripheral_statistics;

// Keeps the events in order of arrival, so a test can compare the whole list and notice an extra
// one.
struct RecordingStatus : PeripheralStatusEvents {
    std::vector<std::pair<int32_t, int32_t>> events;  // (code, peripheral id)
    void KQStatusEvent(int32_t code, int32_t peripheralID) override {
        events.emplace_back(code, peripheralID);
    }
};

// A peripheral of the model with the installed providers of its statistics.
class PeripheralStatisticsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        DeleteTimers();
        InitTimers(0, 0, 133500000000000000ull, 133500000000000000ull);
        RegisterTimers();
        // The providers and the status recorder are in place before the peripheral exists, so
        // whatever it reports or asks for from its construction on reaches them.
        InstallPeripheralStatistics();
        SetPeripheralStatusEvents(&status);
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
    }
    // The peripheral is emptied and destroyed while the providers are still installed, so its
    // statistics can go with it. The recorder is a member of the fixture and must be unhooked
    // before the fixture dies. ForgetAll then clears any manager left over, so the next test
    // starts with an empty map.
    void TearDown() override {
        if (peripheral != nullptr) {
            peripheral->RemoveAllObjects();
            DestroyObject(peripheral);
        }
        SetPeripheralStatusEvents(nullptr);
        UninstallPeripheralStatistics();
        ps::ForgetAll();
        ModelTest::TearDown();
    }
    // The QTF's peripheral record reporting only the mode.
    static std::vector<uint8_t> ModeRecord(int32_t mode) {
        // A 32-bit field left at 0xFF bytes reads as -1. The mode is stored at offset 28, outside
        // the range zeroed by the loop.
        std::vector<uint8_t> record(PeripheralPerform::kConfigRecordSize, 0xFF);
        for (size_t at = 40; at < 168; ++at) record[at] = 0;
        platform::StoreU32(record.data() + 28, static_cast<uint32_t>(mode));
        return record;
    }

    RecordingStatus status;
    Peripheral* peripheral = nullptr;
};

// The peripheral's first use makes its peripheral-wide and voice objects; the seams reach them: the mode
// of the QTF's record (with its KQ status event), the ports in use, the calls in progress and the
// elements of an MRD made on first use.
TEST_F(PeripheralStatisticsTest, TheSeamsReachThePeripheralsObjects) {
    // FindManager makes nothing, so null here shows that creating and registering the peripheral
    // did not touch its statistics.
    EXPECT_EQ(ps::FindManager(*peripheral), nullptr);
    PeripheralPerformServices& services = GetPeripheralPerformServices();
    const std::vector<uint8_t> record = ModeRecord(PeripheralPerform::PRIMARY_PROCESSOR);
    // The first use makes the voice object along with the peripheral-wide one, which is why the
    // result is true.
    EXPECT_TRUE(services.ApplyPeripheralRecord(*peripheral, record.data(), record.size(), 44));
    ASSERT_NE(ps::FindManager(*peripheral), nullptr);
    EXPECT_EQ(services.GetGlobalPeripheralMode(*peripheral), PeripheralPerform::PRIMARY_PROCESSOR);
    EXPECT_EQ(ps::GlobalOf(*peripheral).GetAbsHalfHour(), 44);
    // The record goes to both the peripheral-wide and the voice object, yet exactly one event is
    // expected.
    EXPECT_EQ(status.events, (std::vector<std::pair<int32_t, int32_t>>{{3, 5000}}));

    // Two up and one down leave 1 VRU port in use; the call-control count moves on its own.
    services.IncrementVRUPorts(*peripheral);
    services.IncrementVRUPorts(*peripheral);
    services.DecrementVRUPorts(*peripheral);
    services.IncrementCallControlPorts(*peripheral);
    PeripheralWZUData& global = *ps::GlobalOf(*peripheral).GetWZUData();
    EXPECT_EQ(global.m_VRUPortsUsed.GetLong(), 1);
    EXPECT_EQ(global.m_CallControlPortsUsed.GetLong(), 1);

    GetCallsInProgressStatistics().AddToCallsInProgress(*peripheral, 1, 2);
    services.AddToElement(*peripheral, 1, PeripheralPerform::kCallsOfferedToday, 1);
    // MRD 5 has no object yet, so this call has to make it; MRD 1 already has the voice object.
    services.AddToElement(*peripheral, 5, PeripheralPerform::kAgentsLoggedOn, 1);
    PeripheralPerform* voice = ps::PerformOf(*peripheral, 1, false);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetElement(PeripheralPerform::kCallsInProgress), 2);
    EXPECT_EQ(voice->GetElement(PeripheralPerform::kCallsOfferedToday), 1);
    PeripheralPerform* chat = ps::PerformOf(*peripheral, 5, false);
    ASSERT_NE(chat, nullptr) << "made on first use";
    EXPECT_EQ(chat->GetElement(PeripheralPerform::kAgentsLoggedOn), 1);
    // The two are MRD 1 and MRD 5; the peripheral-wide object is not counted.
    EXPECT_EQ(ps::PerMRDPerforms(*peripheral).size(), 2u);
}

// What the cycles take: a row per object that wrote elements, each closed for the peripheral, and an
// interval record per MRD object carrying its MRD.
TEST_F(PeripheralStatisticsTest, RowsAndIntervalRecordsForTheCycles) {
    // The service is activated for MRD 1 alone, which is what sets its row apart from that of MRD
    // 6 below.
    ps::PerformOf(*peripheral, 1, true)->ActivatePDService();
    ps::AddToElement(*peripheral, 1, PeripheralPerform::kCallsOfferedToday, 3);
    ps::AddToElement(*peripheral, 6, PeripheralPerform::kCallsOfferedToday, 2);  // its PD service is down
    uint8_t buffer[kWZUMsgBufferLength] = {};
    WZUMsg message;
    ASSERT_EQ(message.InitTableUpdateMsg(kWZUPDRevision, PeripheralPerform::kFullTableMessage, 7, 1, 5,
                                         wzu::PERIPHERAL_CONFIG_TABLE, buffer, kWZUMsgBufferLength),
              1);
    // Three objects are asked for a row: the peripheral-wide one, MRD 1 and MRD 6. MRD 6 writes no
    // element, so 2 rows are counted.
    EXPECT_EQ(
        ps::AppendRealTimeRows(*peripheral, message, PeripheralPerform::kFullTableMessage, true, 30, true),
        2);
    // The table is closed before the same buffer is opened for reading with the length reached so
    // far.
    message.QuickAddEndOfTable(wzu::PERIPHERAL_CONFIG_TABLE);
    WZUMsg reader;
    ASSERT_EQ(
        reader.Open(kWZUPDRevision, buffer, message.GetMsgLength(), PeripheralPerform::kFullTableMessage),
        PeripheralPerform::kFullTableMessage);
    int table = 0;
    int32_t recordID = 0;
    WZUElement element;
    std::vector<int32_t> domains;
    // Starting at -1 tells an element that was not written from one written as 0.
    int32_t offered = -1;
    while (reader.ReadNextUpdateElement(&table, &recordID, &element) == 1) {
        if (element.id == wzu::PC_MR_DOMAIN_ID) domains.push_back(element.value);
        if (element.id == wzu::PC_CALLS_OFFERED_HALF) offered = element.value;
        if (element.id >= 2 && element.id <= 38) {
            EXPECT_EQ(recordID, 5000);
        }
    }
    // The peripheral-wide row comes first and carries -1 as its domain. MRD 6 is absent, so the
    // last offered value read is the 3 of MRD 1, not 2.
    EXPECT_EQ(domains, (std::vector<int32_t>{-1, 1}));
    EXPECT_EQ(offered, 3);
    EXPECT_EQ(ps::PerformOf(*peripheral, 1, false)->GetWZUData()->m_NumCallsInProgressSamples, 1);

    std::vector<std::pair<int32_t, int32_t>> records;  // (MRD, calls offered)
    // Unlike the real-time rows, interval records do not depend on the PD service: MRD 6 gets one
    // too, with its 2 calls.
    ps::BuildIntervalRecords(
        *peripheral, 30, 20, [&](PeripheralPerform&, const uint8_t* record, size_t length) {
            // A failed ASSERT returns from this lambda alone, so the remaining objects are still
            // handed to it.
            ASSERT_EQ(length, peripheral_records::kIntervalRecordSize);
            records.emplace_back(
                static_cast<int32_t>(platform::LoadU32(record + peripheral_records::kMRDomainID)),
                static_cast<int32_t>(platform::LoadU32(record + peripheral_records::kCallsOffered)));
        });
    EXPECT_EQ(records, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {6, 2}}))
        << "the Half values of every object";
}

// The objects go with their peripheral; a transferred object files itself with its peripheral's manager,
// made without objects of its own.
TEST_F(PeripheralStatisticsTest, ObjectsGoWithThePeripheralAndTransferredOnesFileThemselves) {
    // Asking for the peripheral-wide object makes the voice object as well, hence 2 live objects.
    ps::GlobalOf(*peripheral);
    EXPECT_EQ(perf_test::LiveObjects("PeripheralPerform").size(), 2u);
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    EXPECT_TRUE(perf_test::LiveObjects("PeripheralPerform").empty());

    // Stored in the fixture's pointer, so TearDown destroys this second peripheral and not the one
    // already gone.
    peripheral = new Peripheral(5001, "PR2", 1);
    peripheral->Register();
    auto* received = new PeripheralPerform(peripheral, PeripheralPerform::kNumPerfBuckets, -1, 7);
    received->Register();
    auto* receivedGlobal = new PeripheralPerform(peripheral, PeripheralPerform::kNumPerfBuckets, -1, -1);
    receivedGlobal->Register();
    // The MRD object completes first, so the manager is made by it and the peripheral-wide object
    // joins an existing one.
    received->TransferComplete(1);
    receivedGlobal->TransferComplete(1);
    MRDPerformanceManager* manager = ps::FindManager(*peripheral);
    ASSERT_NE(manager, nullptr);
    // The count is 1 because the manager made no voice object and holds the peripheral-wide one
    // apart from its table.
    EXPECT_EQ(manager->GetCount(), 1);
    // Comparing addresses shows that the received objects themselves were filed, not copies or
    // replacements.
    EXPECT_EQ(manager->GetPeripheralPerform(7, false), received);
    EXPECT_EQ(manager->GetGlobalPeripheralPerformData(), receivedGlobal);
}

}  // namespace peripheral_statistics_test_local
