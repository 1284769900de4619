/*
 * Checks the record layouts byte by byte and then the exchange handling against a real control
 * block model. Plain tests cover encoding and decoding. Fixture tests feed exchange bodies to the
 * handler, capture outgoing requests in a list and drive the retry timer by calling its expiry
 * function directly, so no test waits for real time. The sender and the registration provider are
 * process-wide, so the fixture installs them for each test and removes them afterwards.
 */
#include "kqwide/qex_registration/qex_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_record.h"
#include "foundation/object/timer_master.h"
#include "kqwide/timers/qex_service_registration.h"
#include "kqwide/timers/qvo_timer_handlers.h"
#include "platform/byte_order.h"

namespace qex_registration {
namespace {

// An exchange message: side flag, ports, address type, then address and host name as floating strings.
std::vector<uint8_t> Exchange(bool sideA, uint16_t qexPort, uint16_t wujPort, const std::string& address,
                              const std::string& host) {
    // Written by hand rather than with EncodeExchange, so the encoder can be checked against a
    // second writer. Bytes that are not set stay zero.
    std::vector<uint8_t> body(20, 0);
    platform::StoreU16(body.data(), sideA ? 1 : 0);
    platform::StoreU16(body.data() + 10, qexPort);
    platform::StoreU16(body.data() + 12, wujPort);
    platform::StoreU16(body.data() + 14, 1);
    for (const std::string& text : {address, host}) {
        const size_t start = body.size();
        // Length field, text and at least one zero byte, rounded up to a multiple of 4: 1
        // character takes 4 bytes, 3 take 8 and 8 take 12.
        body.resize(start + ((text.size() + 6) & ~size_t{3}), 0);
        platform::StoreU16(body.data() + start, static_cast<uint16_t>(text.size()));
        std::copy(text.begin(), text.end(), body.begin() + static_cast<long>(start) + 2);
    }
    return body;
}

// Each test starts with controller id 5, an empty list of sent requests and no configured machine
// details unless it calls Configure.
class QexRegistrationTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        config_tables::InstallListeners();
        InstallServiceRegistration();
        info->SetLogicalControllerID(5);
        info->SetVKTSystemID(3);
        CreateModel();
        // The lambda holds this fixture's address while the sender it is stored in is static, so
        // TearDown must replace it before the fixture goes away.
        SetRequestSender([this](const std::vector<uint8_t>& record) { sent.push_back(record); });
    }
    // Restores the default sender and removes the provider before the model they work with is torn
    // down.
    void TearDown() override {
        SetRequestSender(nullptr);
        SetQexServiceRegistration(nullptr);
        ModelTest::TearDown();
    }
    // Adds an entry to the queue that the comparison walks, standing for what the central
    // controller configured. Side is 1 for A and 0 for B, as in the stored details.
    void Configure(int32_t side, int32_t qexPort, int32_t wujPort, const char* address, const char* host) {
        auto* details = new MachineDetails();
        details->Register();
        details->m_Side = side;
        details->m_QexPort = qexPort;
        details->m_WujPort = wujPort;
        details->m_Address = address;
        details->m_Hostname = host;
        block->GetMachineDetailsQueue().AddTail(details);
    }
    bool Handle(const std::vector<uint8_t>& body) {
        return HandleQVOExchangedQEXMachineDetails(*block, body.data(), body.size());
    }
    // The ids of the events shown, traces left out.
    std::vector<uint32_t> EventIds() {
        // The trace id is learned by showing one probe trace and reading its id back, and records
        // with that id are then filtered out. The shown records are copied first because the list
        // is cleared for the probe. Afterwards the list holds just the probe, so a second call
        // would not see the earlier events.
        const std::vector<std::vector<uint8_t>> shown = outputs.displayed;
        outputs.displayed.clear();
        LNQTraceMessage("probe");
        const uint32_t traceId = platform::LoadU32(outputs.displayed.at(0).data() + lnq_record::kMessageId);
        std::vector<uint32_t> ids;
        for (const auto& record : shown) {
            const uint32_t id = platform::LoadU32(record.data() + lnq_record::kMessageId);
            if (id != traceId) ids.push_back(id);
        }
        return ids;
    }
    // Request records in the order they were sent, without their message type.
    std::vector<std::vector<uint8_t>> sent;
};

// Fixes the exact bytes of the request. Numbers are stored low byte first, so port 0x1F90 appears
// as 90 1F.
TEST(QexRegistrationRequest, GoldenRecord) {
    MachineDetails details;
    details.m_Side = 1;
    details.m_QexPort = 0x1F90;  // 8080
    details.m_WujPort = 0x1F91;
    details.m_Address = "10.0.0.7";
    details.m_Hostname = "kqa";
    const std::vector<uint8_t> expected = {
        0x05, 0x00,                                                // logical controller id 5
        0x01,                                                      // side A
        0x90, 0x1F,                                                // QEX port (unaligned)
        0x91, 0x1F,                                                // WUJ port (unaligned)
        0x00,                                                      // not written
        0x08, 0x00, '1', '0', '.', '0', '.', '0', '.', '7', 0, 0,  // 8 + ((8 + 6) & ~3) = 12 bytes
        0x03, 0x00, 'k', 'q', 'a', 0,   0,   0,                    // (3 + 6) & ~3 = 8 bytes
    };
    EXPECT_EQ(BuildRegisterQEXServiceRequest(5, details), expected);
    // An empty string still takes (0 + 6) & ~3 = 4 bytes, its zero length and padding, so the host
    // name moves forward but is still found after it.
    details.m_Address.clear();
    EXPECT_EQ(BuildRegisterQEXServiceRequest(5, details).size(), 8u + 4u + 8u);
}

// Compares the encoder with the hand-written body and then decodes the result, so a layout change
// made in the encoder alone fails here.
TEST(QexRegistrationExchange, TheRecordIsZeroFilledAndReadsBack) {
    ExchangedDetails details;
    details.sideA = true;
    details.qexPort = 8080;
    details.wujPort = 8081;
    details.addressType = 1;
    details.address = "10.0.0.7";
    details.hostname = "kqa";
    const std::vector<uint8_t> record = EncodeExchange(details);
    EXPECT_EQ(record, Exchange(true, 8080, 8081, "10.0.0.7", "kqa"));  // bytes 2 to 9 and 16 to 19 zero
    ExchangedDetails back;
    std::string reason;
    ASSERT_TRUE(DecodeExchange(record.data(), record.size(), &back, &reason));
    EXPECT_EQ(back.hostname, "kqa");
    EXPECT_EQ(back.qexPort, 8080);
}

TEST(QexRegistrationExchange, RefusesShortOrRunawayBodies) {
    ExchangedDetails out;
    std::string reason;
    // 28 bytes in all: 20 fixed and 4 for each one-character string. The cuts below are measured
    // from this.
    std::vector<uint8_t> body = Exchange(true, 1, 2, "a", "b");
    EXPECT_TRUE(DecodeExchange(body.data(), body.size(), &out, &reason));
    EXPECT_EQ(out.address, "a");
    EXPECT_EQ(out.hostname, "b");
    // One byte below the 22-byte minimum, so it is refused before any string is read.
    EXPECT_FALSE(DecodeExchange(body.data(), 21, &out, &reason));
    // Cut to 24 bytes: the address is complete, but nothing is left for the host name.
    EXPECT_FALSE(DecodeExchange(body.data(), body.size() - 4, &out, &reason));
    body[20] = 0xFF;  // an address length past the end
    // The address now claims 255 bytes where the body has 8 left from offset 20.
    EXPECT_FALSE(DecodeExchange(body.data(), body.size(), &out, &reason));
}

// Runs storing and validating without the whole handler, so the verdict is checked on its own: no
// request is sent and no timer is created.
TEST_F(QexRegistrationTest, ComparisonDecidesTheRequest) {
    struct Case {
        const char* name;
        bool configureA;
        bool configureB;
        std::vector<uint8_t> exchange;
        int32_t configOp;
        int32_t updateFlag;
    };
    // A configured side always holds ports 80 and 81, address "h" and host name "n", so each
    // expected flag follows from the exchange: port 99 gives 4, and "H" with "N" gives 1 + 2 = 3
    // because the comparison is case-sensitive.
    const Case cases[] = {
        {"nothing configured", false, false, Exchange(true, 80, 81, "h", "n"), kConfigOpAdd, 0},
        {"only the other side configured", false, true, Exchange(true, 80, 81, "h", "n"), kConfigOpAdd, 0},
        {"only the QEX port differs", true, false, Exchange(true, 99, 81, "h", "n"), kConfigOpUpdate, 4},
        {"address and host differ", true, false, Exchange(true, 80, 81, "H", "N"), kConfigOpUpdate, 3},
        {"equal", true, false, Exchange(true, 80, 81, "h", "n"), kConfigOpNone, 0},
    };
    for (const Case& c : cases) {
        // Every case needs a fresh model, or entries configured by one case would decide the next.
        // The framework has already run SetUp once, so the first pass tears that model down too.
        // SetUp then installs the sender again.
        ModelTest::TearDown();
        SetUp();
        if (c.configureA) Configure(1, 80, 81, "h", "n");
        if (c.configureB) Configure(0, 80, 81, "h", "n");
        ExchangedDetails message;
        std::string reason;
        ASSERT_TRUE(DecodeExchange(c.exchange.data(), c.exchange.size(), &message, &reason));
        MachineDetails* details = StoreQVOExchangedQEXMachineDetails(*block, message);
        // The pairing is the controller id set in SetUp, as text.
        EXPECT_EQ(details->m_Pairing, "5") << c.name;
        ValidateQVOExchangedQEXMachineDetails(*block, *details);
        EXPECT_EQ(details->m_ConfigOp, c.configOp) << c.name;
        EXPECT_EQ(details->m_UpdateFlag, c.updateFlag) << c.name;
    }
}

// Uses side B with an equal entry. The details are stored for the comparison and then removed, so
// both the slot and the timer slot must be empty at the end.
TEST_F(QexRegistrationTest, IntactDetailsSendNothingAndAreDeleted) {
    Configure(0, 80, 81, "h", "n");
    ASSERT_TRUE(Handle(Exchange(false, 80, 81, "h", "n")));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(block->GetTmpMachineDetails(false).Get(), nullptr);
    EXPECT_EQ(block->QEXRegistrationTimerSlot(false), nullptr);
}

TEST_F(QexRegistrationTest, WaitsWhileTheDataServiceIsInactiveAndASecondExchangeReusesTheTimer) {
    // Nothing is configured, so this is an add: one request goes out at once, whatever the state
    // of the data service. That state only holds back the repeats.
    ASSERT_TRUE(Handle(Exchange(true, 8080, 8081, "10.0.0.7", "kqa")));
    ASSERT_EQ(sent.size(), 1u);
    QVOTimer* timer = block->QEXRegistrationTimerSlot(true);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetKind(), 28);
    EXPECT_EQ(timer->m_ExecutionCount, 9);
    EXPECT_TRUE(timer->IsPending());

    // What the timer's expiry runs for kinds 28 and 29.
    auto expire = [&] { qvo_timers::Expired(*timer); };
    // The data service inactive: the timer only waits, its count kept.
    expire();
    // A waiting expiry must not use up one of the nine repeats, so both the number of requests and
    // the count stay as they were.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(timer->m_ExecutionCount, 9);
    block->SetCDServiceStatus(1);
    expire();  // the logger is not ready yet
    EXPECT_EQ(sent.size(), 1u);

    // A second exchange for the side while its timer runs: the timer is reused, its count restarted, and
    // the earlier temporary details deleted before they are replaced.
    MachineDetails* first = block->GetTmpMachineDetails(true).Get();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(Handle(Exchange(true, 8080, 8081, "10.0.0.8", "kqa")));
    EXPECT_EQ(block->QEXRegistrationTimerSlot(true), timer);
    EXPECT_EQ(timer->m_ExecutionCount, 9);
    // One request from each exchange; the expiries in between added none.
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(block->GetTmpMachineDetails(true).Get()->m_Address, "10.0.0.8");
}

TEST_F(QexRegistrationTest, GivesUpAfterTheTenthRequest) {
    // Both conditions for repeating are met from the start, so every expiry below can send.
    block->SetCDServiceStatus(1);
    block->SetLoggerReadyToReceive(1);
    ASSERT_TRUE(Handle(Exchange(false, 1, 2, "b", "hb")));
    QVOTimer* timer = block->QEXRegistrationTimerSlot(false);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetKind(), 29);
    // The exchange sent the first request and each expiry sends one more while counting down from
    // 9 to 0: 1 + 9 = 10.
    for (int i = 0; i < 9; ++i) qvo_timers::Expired(*timer);
    EXPECT_EQ(sent.size(), 10u);
    EXPECT_EQ(timer->m_ExecutionCount, 0);
    // The count is used up but the timer still runs, because giving up happens at the next expiry.
    EXPECT_TRUE(timer->IsScheduled());
    // Dropped so that the ids read below come from the last expiry alone.
    outputs.displayed.clear();
    // With the count at 0 this expiry sends nothing, stops the timer and shows the give-up event.
    qvo_timers::Expired(*timer);
    EXPECT_EQ(sent.size(), 10u);
    EXPECT_FALSE(timer->IsScheduled());
    EXPECT_EQ(EventIds(), (std::vector<uint32_t>{kEventRegistrationGaveUp}));
    // Each request is the side's record.
    EXPECT_EQ(sent.back()[2], 0);
    // Bytes 3 and 4 hold the QEX port, given as 1 in the exchange, so the last repeat still
    // carries the exchanged details.
    EXPECT_EQ(platform::LoadU16(sent.back().data() + 3), 1);

    CancelQexServiceRegistrationTimer(*block, 7);  // neither side: nothing
    EXPECT_EQ(block->QEXRegistrationTimerSlot(false), timer);
    // The timer that gave up still sits in its slot; cancelling is what removes it.
    CancelQexServiceRegistrationTimer(*block, 0);
    EXPECT_EQ(block->QEXRegistrationTimerSlot(false), nullptr);
}

}  // namespace
}  // namespace qex_registration
