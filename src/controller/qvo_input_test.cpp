/*
 * Feeds hand-built message headers and bodies straight into QVOInput and checks what they do to
 * the model that GlobalInformation holds. The fixture fills in a fixed identity, then builds a
 * recording input and makes it current. A test normally calls InitComplete first, since that
 * creates or adopts the model, and then sends messages. Results are read from the recorded events
 * and traces, from the input's exchange, and from the objects peeked through GlobalInformation.
 * That instance outlives a single test, so TearDown destroys the model again.
 */
#include "controller/qvo_input.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/ic_messages.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "platform/runtime_dir.h"
#include "platform/temp_dir.h"

namespace {

// The timers and most models start at this same value; only the first test passes a later time, to
// make the move visible.
constexpr uint64_t kStart = 133000000000000000ull;
// The status test tells this process from the agent by these two values, so they must differ from
// each other and from the 77 it uses as an unknown client.
constexpr uint8_t kOwnHandle = 20;
constexpr uint8_t kAgentHandle = 30;

// The intake with its events and traces recorded instead of reported.
class RecordingInput : public QVOInput {
  public:
    using QVOInput::QVOInput;
    // Each entry is {id, {i1, i2}} in order of arrival; tests clear the list where they need to
    // count the events of one step alone.
    std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>> events;
    std::vector<std::string> traces;

    // Matches a substring in anything traced since construction. Traces are not cleared between
    // steps, so a hit can also come from an earlier step of the same test.
    bool Traced(const std::string& text) const {
        for (const auto& line : traces)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

  protected:
    void Event(uint32_t id, int32_t i1, int32_t i2) override { events.push_back({id, {i1, i2}}); }
    void Trace(const std::string& text) override { traces.push_back(text); }
};

// The length is only what the header declares and is independent of the buffer passed with it,
// which lets a test announce 7 bytes while handing over 16.
XrbHeader HeaderOf(uint8_t messageClass, uint8_t type, uint16_t length) {
    XrbHeader header;
    header.messageClass = messageClass;
    header.messageType = type;
    header.bodyLength = length;
    return header;
}

class QVOInputTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        Initialize();
        platform::SetRuntimeDir(dir.Path());
        InitTimers(0, 0, kStart, kStart);
        info = GetGlobalInformation();
        info->SetXRBIn(0);  // no XRB client in a unit test: no handler registration
        info->SetXRBOut(1);
        info->SetSideA(1);
        info->SetVKTSystemID(3);
        info->SetLogicalControllerID(5);
        info->SetRegBase("ICM\\kq1");
        info->SetXRBHandle(kOwnHandle);
        info->SetKQAgentXRBHandle(kAgentHandle);
        info->SetClientType(GlobalInformation::kDefaultClientType);  // a model of an earlier test may change it
        // Built after the identity is filled in, because the input works on this same
        // GlobalInformation; the 3 and 5 set above are what the fresh model must report.
        input = std::make_unique<RecordingInput>(*info);
        QVOInput::SetCurrent(input.get());
    }
    void TearDown() override {
        // The input goes first, while the control block, the global object and the timers still
        // exist.
        input.reset();
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        LNQ::DeleteTable(1);
        LNQ::ResetSettings();
        DeleteTimers();
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    // Builds the registered objects into records and destroys them, as a partner would send them; then
    // receives them again, as the partner side would.
    void TransferModel() {
        TransferBuilder sender;
        ASSERT_EQ(sender.BuildState(1), 1);
        // Each record is copied out with its exact length, so the receiver is fed from separate
        // buffers and not from the sender's queue.
        std::vector<std::vector<uint8_t>> records;
        const auto& queue = sender.GetQueue();
        for (size_t i = 0; i < queue.Count(); ++i)
            records.emplace_back(queue.Record(i), queue.Record(i) + queue.RecordLength(i));
        // The old model is removed before receiving, so whatever a test finds afterwards must have
        // come out of the records.
        info->DestroyGlobalObject();
        info->DestroyQVOCtrlBlock();
        LNQ::DeleteTable(1);
        TransferBuilder receiver;
        receiver.SetVersion(1);
        for (const auto& record : records)
            ASSERT_TRUE(receiver.PutRecord(record.data(), static_cast<uint32_t>(record.size())));
        ASSERT_EQ(receiver.EndReceive(), 1);
    }

    platform::TempDir dir{"qvo-input"};
    GlobalInformation* info = nullptr;
    std::unique_ptr<RecordingInput> input;
};

TEST_F(QVOInputTest, AFreshModelStartsAtTheGivenTimeWithTheProcessIdentity) {
    // Lies 70,000,000 units after kStart, so the checks below can tell the given time from the one
    // the timers were started with.
    const uint64_t time = kStart + 7 * 10000000ull;
    input->InitComplete(QVOInput::kFreshModel, time, 60);
    GlobalObject* global = info->PeekGlobalObject();
    ASSERT_NE(global, nullptr);
    ASSERT_NE(info->PeekQVOCtrlBlock(), nullptr);
    EXPECT_EQ(global->GetCurrentTime(), time);
    EXPECT_EQ(GetTimerTime(), time);
    EXPECT_EQ(global->GetVKTSystemID(), 3);
    EXPECT_EQ(global->GetLogicalControllerID(), 5);
    EXPECT_TRUE(input->IsInitialised());
    // The exchange took its identity from the model.
    EXPECT_EQ(input->Exchange().m_LogicalControllerID, 5);
    EXPECT_EQ(input->Exchange().m_ClientType, GlobalInformation::kDefaultClientType);
}

TEST_F(QVOInputTest, AnInvalidInitResultBuildsNoModel) {
    input->InitComplete(3, kStart, 0);
    // The input counts as initialised even though no model exists, so this flag alone does not
    // prove that the global object can be used.
    EXPECT_TRUE(input->IsInitialised());
    EXPECT_EQ(info->PeekGlobalObject(), nullptr);
    EXPECT_EQ(info->PeekQVOCtrlBlock(), nullptr);
}

TEST_F(QVOInputTest, TheDefaultHandlerReportsOnlyAfterInitialisation) {
    // A null body goes with the declared length of 0. The same header is sent again after
    // InitComplete, so initialisation is the only difference between the two outcomes.
    input->DefaultXRBHandler(HeaderOf(99, 4, 0), nullptr);
    EXPECT_TRUE(input->events.empty());
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    input->DefaultXRBHandler(HeaderOf(99, 4, 0), nullptr);
    ASSERT_EQ(input->events.size(), 1u);
    EXPECT_EQ(input->events[0].first, QVOInput::kEventNoClassHandler);
    EXPECT_EQ(input->events[0].second, std::make_pair(99, 4));
}

TEST_F(QVOInputTest, OwnMessageTypesWithoutHandlingAreRefusedWithTheirEvent) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    uint8_t body[16] = {};
    struct Case {
        uint8_t messageClass, type;
        uint32_t event;
    };
    const Case cases[] = {
        {ic::kClassQVO, 3, QVOInput::kEventQVOTypeUnhandled},
        {ic::kClassQVO, 4, QVOInput::kEventQVOTypeUnhandled},
        {ic::kClassQVO, 15, QVOInput::kEventQVOTypeUnhandled},
        {ic::kClassQVO, 77, QVOInput::kEventQVOTypeUnhandled},
        {ic::kClassQEX, 1, QVOInput::kEventQVOTypeUnhandled},
    };
    for (const Case& c : cases) {
        input->events.clear();
        const XrbHeader header = HeaderOf(c.messageClass, c.type, sizeof body);
        if (c.messageClass == ic::kClassQVO)
            input->ProcessQVOMsgs(header, body);
        else
            input->ProcessQEXMsgs(header, body);
        // Stops here on a wrong count because events[0] is read next. The casts to int make the
        // class and type print as numbers instead of characters.
        ASSERT_EQ(input->events.size(), 1u) << int(c.messageClass) << "/" << int(c.type);
        EXPECT_EQ(input->events[0].first, c.event);
        EXPECT_EQ(input->events[0].second, std::make_pair(int32_t(c.messageClass), int32_t(c.type)));
    }
    // A checksum comparison that nobody started reports its sequence number.
    input->events.clear();
    platform::StoreU32(body + ic::ChecksumCompare::kSequence, 41);
    // The declared length of 8 is just enough for this type: it is processed here, while 7 is
    // dropped below.
    input->ProcessQVOMsgs(HeaderOf(ic::kClassQVO, 2, 8), body);
    ASSERT_EQ(input->events.size(), 1u);
    EXPECT_EQ(input->events[0].first, QVOInput::kEventUnexpectedChecksum);
    EXPECT_EQ(input->events[0].second.first, 41);
    // Records shorter than their layout are dropped without an event.
    input->events.clear();
    // The buffer still has 16 bytes in all four calls; the declared length alone makes the records
    // too short.
    input->ProcessQVOMsgs(HeaderOf(ic::kClassQVO, 2, 7), body);
    input->ProcessQVOMsgs(HeaderOf(ic::kClassQVO, 6, 11), body);
    input->ProcessQVOMsgs(HeaderOf(ic::kClassQVO, 19, 3), body);
    input->ProcessQEXMsgs(HeaderOf(ic::kClassQEX, 0, 3), body);
    EXPECT_TRUE(input->events.empty());
    EXPECT_TRUE(input->Traced("shorter than its record"));
}

TEST_F(QVOInputTest, ASecondMaintenanceRequestIsRejectedAndLeavesTheState) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    GlobalObject* global = info->PeekGlobalObject();
    uint8_t body[ic::MaintenanceModeInit::kSize] = {};
    platform::StoreU32(body + ic::MaintenanceModeInit::kSideA, 0);
    input->ProcessQVOMsgs(HeaderOf(ic::kClassQVO, 19, sizeof body), body);
    EXPECT_EQ(global->GetMaintenanceModeState(), 1);
    EXPECT_EQ(global->GetMaintenanceModeSide(), 0);
    // Asks for the other side this time, so a side that is still 0 afterwards shows that the first
    // request was kept and not overwritten.
    platform::StoreU32(body + ic::MaintenanceModeInit::kSideA, 1);
    input->ProcessQVOMsgs(HeaderOf(ic::kClassQVO, 19, sizeof body), body);
    EXPECT_EQ(global->GetMaintenanceModeState(), 1);
    EXPECT_EQ(global->GetMaintenanceModeSide(), 0);
    EXPECT_TRUE(input->Traced("Rejected Maintenance mode request received for side A"));
}

TEST_F(QVOInputTest, OnlyThePartnerGoingOutOfServiceClearsTheSyncInformation) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    GlobalObject* global = info->PeekGlobalObject();
    // Gives the sync information a value to lose; without it the cleared state at the end would
    // prove nothing.
    global->MarkSynchronized('A');
    // Encodes a full record and sends it through the normal message path. The calls build on one
    // another, so the one that clears the sync information has to come last.
    auto status = [&](uint32_t sideA, uint8_t handle, uint32_t value) {
        ic::QVOClientStatus record;
        record.sideA = sideA;
        record.handle = handle;
        record.status = value;
        uint8_t body[ic::QVOClientStatus::kSize];
        ic::Encode(record, body);
        input->ProcessQVOMsgs(HeaderOf(ic::kClassQVO, 6, sizeof body), body);
    };
    // SetUp made this process side A, so sideA 1 means this side and 0 the partner.
    status(1, kOwnHandle, ic::QVOClientStatus::kOutOfService);  // this side: nothing changes
    EXPECT_EQ(global->GetQVOSyncFrom(), 'A');
    status(0, kOwnHandle, ic::QVOClientStatus::kInService);
    EXPECT_EQ(global->GetQVOSyncFrom(), 'A');
    status(1, kAgentHandle, ic::QVOClientStatus::kOutOfService);
    EXPECT_EQ(info->GetKQAgentStatus(), 0u);
    status(1, 77, ic::QVOClientStatus::kInService);
    EXPECT_TRUE(input->Traced("unknown client 77"));
    // Own handle, other side and out of service together trigger the clearing; each earlier call
    // missed at least one of them. The cleared values are '?' and 0.
    status(0, kOwnHandle, ic::QVOClientStatus::kOutOfService);  // the partner
    EXPECT_EQ(global->GetQVOSyncFrom(), '?');
    EXPECT_EQ(global->GetQVOSyncTime(), 0u);
}

// A side that receives the model in the middle of a download continues it where the partner is.
TEST_F(QVOInputTest, TheDownloadStateTravelsWithTheModel) {
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);
    // A reference, so the assignments below change the input's own exchange, which Store later
    // saves. The values differ from field to field, so that two swapped fields would be noticed.
    config_exchange::ConfigExchange& sent = input->Exchange();
    sent.m_PhysicalControllerID = 9;
    sent.m_ClientType = 13;
    sent.m_ICRevision = 0x1301;
    sent.m_PDRevision = 0x1302;
    sent.m_RCRevision = 0x1303;
    sent.m_CurrentSeq = 12.0;
    sent.m_LastGoodSeq = 11.0;
    sent.m_ControllerSeq = 10.0;
    sent.RestoreState(20, false);
    // The largest unsigned 16-bit value; passing through a signed 16-bit field would turn it into
    // -1.
    sent.SetConfigTransactionID(65535);
    input->Actions().RequestRouterMidnight(config_exchange::kMidnightDownload);
    // Must follow the changes above and precede the transfer, which builds its records from the
    // registered objects and then destroys them.
    input->Actions().Store();
    // A failed ASSERT inside the helper only leaves the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(TransferModel());

    RecordingInput partner(*info);
    QVOInput::SetCurrent(&partner);
    // The model is already in place from the transfer, so this result code makes the new input
    // take its state from there instead of starting fresh.
    partner.InitComplete(QVOInput::kModelReceived, kStart, 0);
    const config_exchange::ConfigExchange& got = partner.Exchange();
    EXPECT_EQ(got.m_PhysicalControllerID, 9);
    EXPECT_EQ(got.m_ClientType, 13);
    EXPECT_EQ(got.m_ICRevision, 0x1301);
    EXPECT_EQ(got.m_PDRevision, 0x1302);
    EXPECT_EQ(got.m_RCRevision, 0x1303);
    EXPECT_EQ(got.m_CurrentSeq, 12.0);
    EXPECT_EQ(got.m_LastGoodSeq, 11.0);
    EXPECT_EQ(got.m_ControllerSeq, 10.0);
    EXPECT_EQ(got.ConfigState(), 20);
    EXPECT_FALSE(got.Configured());
    EXPECT_EQ(got.ConfigTransactionID(), 65535);
    EXPECT_EQ(partner.ICHandler().m_PendingMidnight, config_exchange::kMidnightDownload);
    ASSERT_NE(info->PeekQVOCtrlBlock(), nullptr);
    EXPECT_EQ(info->PeekQVOCtrlBlock()->GetSynchronized(), 1);
    // The partner is a local object and is destroyed on return, so the fixture's input becomes
    // current again before that.
    QVOInput::SetCurrent(input.get());
}

}  // namespace
