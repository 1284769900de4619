/*
 * Drives CTI control blocks with acknowledgements and checks the state, traces, events and
 * outgoing messages that follow. The fixture installs the TDM channel on a dispatcher and puts one
 * Recorder behind the download, controller and peripheral services, so a download lands in the
 * same `sent` list as the channel messages and their order can be compared. OnSideB brings a block
 * to a start state and clears what that recorded; Deliver then sends a message through the
 * dispatcher, so registration and length checks are exercised too. The services are set through
 * global functions, so TearDown has to undo what SetUp installed.
 */
#include "flavour/tdm/cti/tdm_cti_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/cti_channel.h"
#include "cti/cti_configuration_download.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_dispatcher.h"
#include "cti/cti_peripheral_services.h"
#include "cti/cti_state_form.h"
#include "cti/cti_test_fixture.h"
#include "foundation/lnq/lnq_state.h"
#include "platform/byte_order.h"

namespace tdm_cti_channel_test_local {

using cti_test::kCtiHandle;

// Marks a configuration download in the sent list, where it stands beside the types of real
// channel messages.
constexpr uint8_t kDownloadMark = 250;

// The download and the controller and peripheral services as the block's state changes reach them.
class Recorder : public CtiConfigurationDownload, public CtiControllerServices, public CtiPeripheralServices {
  public:
    explicit Recorder(std::vector<cti_test::Sent>* sent) : m_Sent(sent) {}
    void SendConfigurationData(CTICtrlBlock& block) override {
        // The body stays empty: the tests look only at whether a download was asked for, for which
        // handle, and where it falls among the other messages.
        m_Sent->push_back({block.GetXRBHandle(), kDownloadMark, {}});
    }
    void HandleErrorsDuringMM(const std::string&, bool, int32_t) override { ++maintenanceCalls; }
    void SetApplicationPathsOutOfService(uint64_t) override { ++pathsOutOfService; }
    void NotifyQTFAboutAllAgentStatus() override { ++qtfNotices; }
    int maintenanceCalls = 0;
    int pathsOutOfService = 0;
    int qtfNotices = 0;

  private:
    // Borrowed from the fixture, not owned; it must outlive the recorder.
    std::vector<cti_test::Sent>* m_Sent;
};

class TdmCtiChannelTest : public cti_test::CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        tdm_cti::InstallTdmCtiChannel(dispatcher);
        SetCtiConfigurationDownload(&recorder);
        SetCtiControllerServices(&recorder);
        SetCtiPeripheralServices(&recorder);
        block->SetSynchronized(1);
        // Without the configured flag a block that reaches CTI_IDLE sends neither its
        // configuration nor the set-active request, so it is set here and cleared only by the test
        // of that rule.
        block->SetConfigured(1);
        // Bit 0x80 lets the stale transaction trace through. The old mask is kept so that TearDown
        // can give it back to later tests.
        savedMask = LNQGetTraceMask();
        LnqSetTraceMask(savedMask | 0x80);
    }
    void TearDown() override {
        LnqSetTraceMask(savedMask);
        // The recorder is a member of the fixture and dies with it, so the service pointers are
        // cleared before the test object goes.
        SetCtiStateForm(nullptr);
        SetCtiConfigurationDownload(nullptr);
        SetCtiControllerServices(nullptr);
        SetCtiPeripheralServices(nullptr);
        CtiTest::TearDown();
    }
    // Block 1 on side B (present) in `state`, the record of its way there cleared.
    CTICtrlBlock* OnSideB(int32_t state) {
        CTICtrlBlock* cti = MakeBlock();
        cti->SetCTIPresentState(false, 1);  // CTI_NULL, side B chosen, idle request sent
        // CTI_ACTIVE is reached only by way of CTI_IDLE: the first line acknowledges the idle
        // request with the block's own id, the second acknowledges set active. For CTI_NULL
        // neither runs, for CTI_IDLE only the first.
        if (state != CTI_NULL) tdm_cti::ProcessCTIOkAck(*cti, 0, 0, cti->GetIdleTransactionID());
        if (state == CTI_ACTIVE) tdm_cti::ProcessCTIOkAck(*cti, 0, 1, 0);
        EXPECT_EQ(cti->GetState(), state);
        Clear();
        return cti;
    }
    // Packs the words as a class message from the block's own handle. The body length follows from
    // the word count: four words give the 16 bytes an acknowledgement needs, three give 12.
    void Deliver(CTICtrlBlock& cti, uint8_t type, const std::vector<int32_t>& words) {
        std::vector<uint8_t> body(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) platform::StoreU32(body.data() + 4 * i, words[i]);
        XrbHeader header;
        header.source = cti.GetXRBHandle();
        header.messageClass = cti_channel::kClass;
        header.messageType = type;
        header.bodyLength = static_cast<uint16_t>(body.size());
        dispatcher.ProcessCTIMsgs(header, body.data());
    }

    CTIDispatcher dispatcher;
    Recorder recorder{&sent};
    uint32_t savedMask = 0;
};

TEST_F(TdmCtiChannelTest, OkAcknowledgementsMoveTheBlockByTheTdmTable) {
    struct Case {
        const char* name;
        int32_t from;
        int32_t sideFlag;  // 0: side B, the side in use
        int32_t actType;
        // True sends the block's current idle transaction id, false that id plus 7. The id decides
        // only for set idle in CTI_NULL; the CTI_ACTIVE row uses a wrong id to show that it still
        // drops the block.
        bool expectedTransaction;
        int32_t to;
        // Null means that no trace is checked, not that none may appear.
        const char* trace;
    };
    const Case cases[] = {
        {"set active in CTI_IDLE", CTI_IDLE, 0, 1, true, CTI_ACTIVE, nullptr},
        {"set active in CTI_NULL", CTI_NULL, 0, 1, true, CTI_NULL, nullptr},
        {"set active in CTI_ACTIVE", CTI_ACTIVE, 0, 1, true, CTI_NULL, nullptr},
        {"set idle in CTI_ACTIVE", CTI_ACTIVE, 0, 0, false, CTI_NULL, nullptr},
        {"set idle in CTI_IDLE", CTI_IDLE, 0, 0, true, CTI_NULL, nullptr},
        {"set idle in CTI_NULL, expected id", CTI_NULL, 0, 0, true, CTI_IDLE, nullptr},
        {"set idle in CTI_NULL, stale id", CTI_NULL, 0, 0, false, CTI_NULL,
         "ProcessCTIOkAck - Received stale IDLE Transaction ID"},
        {"the other side's set active", CTI_IDLE, 1, 1, true, CTI_IDLE, nullptr},
        {"the other side's set idle", CTI_NULL, 1, 0, true, CTI_NULL, nullptr},
        {"unknown act type", CTI_IDLE, 0, 122, true, CTI_IDLE,
         "ProcessCTIOkAck - Invalid ActType 122 specified from Server 1 side 0 CTIServer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTICtrlBlock* cti = OnSideB(c.from);
        const uint64_t before = cti->GetStateInitTime();
        // Moves the clock on, so that a state change made by the acknowledgement gets a later init
        // time than `before` even when the state itself stays CTI_NULL.
        Advance(1);
        const int32_t id =
            c.expectedTransaction ? cti->GetIdleTransactionID() : cti->GetIdleTransactionID() + 7;
        Deliver(*cti, cti_channel::kOkAck, {1, c.sideFlag, c.actType, id});
        EXPECT_EQ(cti->GetState(), c.to);
        if (c.trace != nullptr) {
            EXPECT_TRUE(Traced(c.trace));
        }
        // An acknowledgement that names CTI_SET_ACTIVE_REQ in CTI_NULL still counts as a state change.
        if (c.from == CTI_NULL && c.actType == 1 && c.sideFlag == 0) {
            EXPECT_GT(cti->GetStateInitTime(), before);
        }
        // Each row builds its own block, so this one is deleted and forgotten before the next
        // OnSideB.
        delete cti;
        CTICtrlBlock::ForgetAll();
    }
}

TEST_F(TdmCtiChannelTest, ErrorAcknowledgementsDropTheBlockUnlessFromTheOtherSide) {
    CTICtrlBlock* cti = OnSideB(CTI_ACTIVE);
    Deliver(*cti, cti_channel::kErrorAck, {1, 1, 1, 5});  // side A: not the side in use
    EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    EXPECT_TRUE(events.empty());

    Deliver(*cti, cti_channel::kErrorAck, {1, 0, 1, 77});
    EXPECT_EQ(cti->GetState(), CTI_NULL);
    ASSERT_EQ(CountEvents(kEventCtiErrorAck), 1);
    // The event carries the state the block was in when the error arrived, CTI_ACTIVE, not the
    // CTI_NULL it has by now. The 77 is the last word of the message.
    EXPECT_EQ(events[0].numbers, (std::vector<int32_t>{1, 77, CTI_ACTIVE}));
    // The lost-contact flag holds the out-of-service event back once; leaving CTI_ACTIVE takes the paths
    // down but tells neither maintenance mode nor the QTFs.
    EXPECT_EQ(CountEvents(kEventCtiOutOfService), 0);
    EXPECT_EQ(recorder.pathsOutOfService, 1);
    EXPECT_EQ(recorder.maintenanceCalls, 0);
    EXPECT_EQ(recorder.qtfNotices, 0);
    // Side B is kept: the restart asks it to go idle with a new transaction id (not through CTI_IDLE).
    ASSERT_EQ(CountSent(cti_channel::kSetIdleReq), 1);
    // The third word of the idle request is the transaction id. It must equal the block's current
    // one, or the acknowledgement of this request would count as stale.
    EXPECT_EQ(sent.back().words[2], cti->GetIdleTransactionID());
    EXPECT_EQ(cti->GetStartupRetries(), 1);
}

TEST_F(TdmCtiChannelTest, AnAcknowledgementShorterThanItsFieldsIsDropped) {
    CTICtrlBlock* cti = OnSideB(CTI_ACTIVE);
    // Both types carry four words, so the same three-word body is too short for either and is
    // dropped before it can touch the state.
    for (uint8_t type : {cti_channel::kOkAck, cti_channel::kErrorAck}) {
        Deliver(*cti, type, {1, 0, 1});
        EXPECT_EQ(cti->GetState(), CTI_ACTIVE);
    }
    EXPECT_TRUE(Traced("of 12 bytes is shorter than its 16 bytes: dropped"));
    EXPECT_TRUE(events.empty());
}

TEST_F(TdmCtiChannelTest, AnErrorAcknowledgementForAnAbsentServerChangesNothing) {
    CTICtrlBlock* cti = BlockIn(CTI_IDLE);  // side B in use, not present
    ASSERT_EQ(cti->GetState(), CTI_IDLE);
    Clear();
    // Side flag 0 is the side in use, so the check of the side lets this through; only the rule
    // for an absent server keeps the block in CTI_IDLE.
    tdm_cti::ProcessCTIErrorAck(*cti, 0, 1, 0x7FFFFFFF);
    EXPECT_EQ(cti->GetState(), CTI_IDLE);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(TdmCtiChannelTest, TheConfigurationGoesWithTheSetActiveRequestOnlyWhenConfigured) {
    // Cleared before the idle acknowledgement, because entering CTI_IDLE is the moment at which
    // the download and the set-active request would go out.
    block->SetConfigured(0);
    CTICtrlBlock* cti = OnSideB(CTI_NULL);
    tdm_cti::ProcessCTIOkAck(*cti, 0, 0, cti->GetIdleTransactionID());
    EXPECT_EQ(cti->GetState(), CTI_IDLE);
    EXPECT_TRUE(sent.empty());  // neither the configuration nor CTI_SET_ACTIVE_REQ

    block->SetConfigured(1);
    // The block already sits in CTI_IDLE, so the request is made by hand. The download has to come
    // first: the server gets its configuration before it is asked to go active.
    cti->SendSetActiveReq();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, kDownloadMark);
    EXPECT_EQ(sent[1].type, cti_channel::kSetActiveReq);
    EXPECT_EQ(sent[1].handle, kCtiHandle);
}

TEST_F(TdmCtiChannelTest, KvqTypesTheTdmFlavourDoesNotKnowRaiseTheUnknownMessageEvent) {
    CTICtrlBlock* cti = OnSideB(CTI_ACTIVE);
    for (uint8_t type : {uint8_t{112}, uint8_t{114}, uint8_t{116}, uint8_t{121}}) {
        // Cleared in each round, so that the count of one and `events[0]` belong to the type just
        // delivered.
        Clear();
        Deliver(*cti, type, {1, 0, 0, 0});
        ASSERT_EQ(CountEvents(kEventCtiTypeNotHandled), 1) << int(type);
        EXPECT_EQ(events[0].numbers, std::vector<int32_t>{type});
    }
}

}  // namespace tdm_cti_channel_test_local
