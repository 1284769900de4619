/*
 * Runs console commands through a recording monitor connection and checks what comes out: the
 * bytes handed to the operations services, the text returned to the operator, and the trace. The
 * fixture puts a recorder in place of the services, so a request passes through argument parsing,
 * injection and encoding but stops before any real input queue. The test's own thread counts as
 * the main thread, which lets model work finish inside the call. Expected offsets are written out
 * as numbers, independently of the encoder's constants, so a shift in the layout shows up as a
 * failure.
 */
#include "operations/console/console_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/operations_services.h"
#include "foundation/lnq/lnq_test_support.h"
#include "messages/peripheral/csta/private_data.h"
#include "operations/console/console_injection.h"
#include "operations/lnq_pipe/lnq_pipe_server.h"
#include "operations/monitor/model_requests.h"
#include "operations/monitor/monitor_server.h"
#include "operations/monitor/monitor_test_support.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace console_commands_test_local {

using Chunks = std::vector<std::string>;

// Keeps each message in the order it was sent. The body is copied because the pointer refers to
// the sender's local vector, which is gone once the command returns.
class RecordingServices : public OperationsServices {
  public:
    int SendToOwnInput(uint8_t messageClass, uint8_t messageType, const void* body,
                       uint32_t length) override {
        sent.push_back({messageClass, messageType,
                        std::vector<uint8_t>(static_cast<const uint8_t*>(body),
                                             static_cast<const uint8_t*>(body) + length)});
        // Non-zero means the message was taken. Zero would make the senders report a failure, and
        // the tests that expect an empty answer would no longer pass.
        return 1;
    }
    struct Sent {
        uint8_t messageClass;
        uint8_t messageType;
        std::vector<uint8_t> body;
    };
    std::vector<Sent> sent;
};

// A class-17 body as the console injects it, read back field by field.
struct Injected {
    // Finds the variable parts from the device length, since everything after the device text
    // moves with it. For "1001" the length is 4, the padded text takes (4 + 6) & ~3 = 8 bytes, the
    // record is 248 + 8 = 256 long and the request head starts at 4 + 256 = 260.
    explicit Injected(const std::vector<uint8_t>& body) : bytes(body) {
        const uint8_t* record = bytes.data() + 4;
        // The device text follows the empty instance text at 244, which still takes 4 bytes for
        // its length and padding.
        const size_t second = 248;
        const size_t deviceLength = platform::LoadU16(record + second);
        device.assign(reinterpret_cast<const char*>(record + second + 2), deviceLength);
        recordLength = second + ((deviceLength + 6) & ~size_t{3});
        head = 4 + recordLength;
        area1 = platform::LoadU32(record + 212);
        area2 = platform::LoadU32(record + 216);
    }
    // Offsets here count from the record, so the 4-byte CTI number in front of it is added.
    uint32_t At(size_t recordOffset) const { return platform::LoadU32(bytes.data() + 4 + recordOffset); }
    uint16_t ImageHead(size_t offset) const { return platform::LoadU16(bytes.data() + head + offset); }
    // A 32-bit field of the request body (image offset from 8).
    uint32_t Body(size_t imageOffset) const {
        // The body sits straight after the 6-byte head, while in the image it begins at offset 8;
        // the subtraction bridges the two numberings.
        return platform::LoadU32(bytes.data() + head + 6 + imageOffset - 8);
    }
    // Area 2 comes last, after the 364-byte body and the area 1 bytes, so its position depends on
    // the length of area 1.
    const uint8_t* Area2Data() const { return bytes.data() + head + 6 + 364 + area1; }

    std::vector<uint8_t> bytes;
    std::string device;
    size_t recordLength = 0;
    size_t head = 0;
    uint32_t area1 = 0;
    uint32_t area2 = 0;
};

class ConsoleCommandsTest : public lnq_test::LnqTest {
  protected:
    // The recorder must be in place before a command runs, because the senders ask for the current
    // services at the moment they send.
    void SetUp() override {
        LnqTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        GetMonitorServer().Prepare("\\kq1", "qvo");
        SetOperationsServices(&services);
        // The test's thread plays the main thread: model-reading work runs at once.
        GetModelRequests().RunPending();
        LinkCallControlCommands();
        LinkDiagnosticCommands();
        client = std::make_unique<monitor_test::RecordingConnection>();
    }
    // The process-end callbacks are cleared here because a test may have installed lambdas that
    // refer to its own local variables, which no longer exist at this point. The services pointer
    // is likewise withdrawn before the recorder member is destroyed.
    void TearDown() override {
        client.reset();
        SetConsoleProcessEnd({});
        SetOperationsServices(nullptr);
        GetLnqPipeServer().Shutdown();
        GetMonitorServer().Shutdown();
        platform::SetRuntimeDir("");
        LnqTest::TearDown();
    }
    // Joins the output pieces, so a test compares the whole answer and does not depend on how it
    // was split.
    std::string Run(const std::string& line) {
        std::string text;
        for (const std::string& chunk : client->Run(line)) text += chunk;
        return text;
    }

    platform::TempDir dir{"qvo-console"};
    RecordingServices services;
    std::unique_ptr<monitor_test::RecordingConnection> client;
};

// Each case gives the principal connection expected in the record. Commands without one carry call
// id -1 and an empty device. The hold case keeps its -2 because peripheral 5000 does not exist, so
// there are no agent lines to resolve it from. The make-call case shows the invoke id cut to 24
// bits: 0x12345678 becomes 0x345678.
TEST_F(ConsoleCommandsTest, CallControlCommandsInjectTheRequestOfTheCTIClientNumberedOne) {
    struct Case {
        const char* line;
        uint16_t eventType;
        int32_t callID;
        const char* device;
        uint32_t invokeID;
        bool area2;
    } cases[] = {
        {"tp_make_call 5000 0x12345678 1001 1002", 23, -1, "", 0x345678, true},
        {"tp_hold_call 5000 7 -2 1001", 21, -2, "1001", 7, true},
        {"tp_conference_call 5000 1 11 22 d1 d2", 11, 11, "d1", 1, true},
        {"tp_transfer_call 5000 1 11 22 d1 d2 /dn 5551234", 51, 11, "d1", 1, true},
        {"tp_alternate 5000 1 11 22 d1", 1, 11, "d1", 1, true},
        {"tp_send_dtmf 5000 2 33 t r 123", 130, 33, "t", 2, false},
        {"tp_answer_call 5000 3 44 ans dev", 3, 44, "dev", 3, true},
        {"tp_retrieve 5000 4 55 held", 41, 55, "held", 4, false},  // a request without a private-data record
        {"tp_clear_connection 5000 5 66", 9, 66, "", 5, true},
        {"tp_setagent 5000 6 a1 10 s3cretPW AM_ready 1001 /reason 4 /pos p9", 49, -1, "", 6, true},
    };
    for (const Case& c : cases) {
        services.sent.clear();
        EXPECT_EQ(Run(c.line), "") << c.line;
        ASSERT_EQ(services.sent.size(), 1u) << c.line;
        EXPECT_EQ(services.sent[0].messageClass, 17);
        EXPECT_EQ(services.sent[0].messageType, 28);
        const Injected message(services.sent[0].body);
        EXPECT_EQ(platform::LoadU32(message.bytes.data()), 1u) << c.line;  // the CTI number
        EXPECT_EQ(message.At(0), 5000u);
        EXPECT_EQ(message.At(4) & 0xFFFF, 0u);  // no such peripheral: client type 0
        EXPECT_EQ(static_cast<int32_t>(message.At(8)), c.callID) << c.line;
        EXPECT_EQ(message.At(28), 0u);
        // The 44 values of 4 bytes fill offsets 32 to 207 and end exactly where the body length
        // begins at 208.
        for (size_t i = 0; i < 44; ++i) EXPECT_EQ(message.At(32 + 4 * i), 0xFFFFFFFFu);
        EXPECT_EQ(message.At(208), 364u);
        EXPECT_EQ(message.At(240), 0u);
        EXPECT_EQ(platform::LoadU16(message.bytes.data() + 4 + 244), 0u);  // the empty instance text
        EXPECT_EQ(message.device, c.device) << c.line;
        EXPECT_EQ(message.ImageHead(0), 5000);
        EXPECT_EQ(message.ImageHead(2), 8);
        EXPECT_EQ(message.ImageHead(4), c.eventType) << c.line;
        EXPECT_EQ(message.Body(8), c.invokeID) << c.line;
        EXPECT_EQ(message.Body(12), 0u);  // client invoke id
        EXPECT_EQ(message.area2 > 0, c.area2) << c.line;
        // The parts must add up to the whole message, so neither a gap nor trailing bytes can go
        // unnoticed.
        EXPECT_EQ(message.bytes.size(), message.head + 6 + 364 + message.area1 + message.area2) << c.line;
    }
    EXPECT_TRUE(Traced("FixMissingDynamicParameters:: Invalid PeripheralID 5000 specified."));
    // The agent's password never reaches the trace.
    EXPECT_FALSE(Traced("s3cretPW"));
}

// Covers accepted options, refused options and the cutting of long call variables. The refusal
// with both a bad placement and a bad manner expects the placement text, which fixes what the
// operator is told when several options are wrong.
TEST_F(ConsoleCommandsTest, CallOptionsAreValidatedAndCallVariablesCut) {
    EXPECT_EQ(Run("tp_consultation_call 5000 1 9 2000 /cmt semipolite /cpt directagent /ct transfer"), "");
    ASSERT_EQ(services.sent.size(), 1u);
    const Injected consult(services.sent[0].body);
    EXPECT_EQ(platform::LoadU32(consult.Area2Data() + 0), 5u);  // placement
    EXPECT_EQ(platform::LoadU32(consult.Area2Data() + 4), 3u);  // manner
    EXPECT_EQ(platform::LoadU32(consult.Area2Data() + 8), 1u);  // consult type
    struct Refusal {
        const char* line;
        const char* text;
    } refusals[] = {
        {"tp_consultation_call 5000 1 9 2000 /cmt rude",
         "Invalid Call Manner specified (GENERIC, POLITE, BELLIGERENT, SEMIPOLITE, RESERVED)"},
        {"tp_make_call 5000 1 a b /cpt nowhere /cmt rude",
         "Invalid Call Placement specified (GENERIC, LINECALL, OUTBOUND, OUTBOUNDNOACCESSCODE, "
         "DIRECTPOSITION, "
         "DIRECTAGENT, SUPERVISORASSIST)"},
        {"tp_make_call 5000 1 a b /ct other",
         "Invalid Consult Type specified (GENERIC, TRANSFER, CONFERENCE)"},
        {"tp_set_agent_state 5000 1 a1 10 pw AM_SLEEPING 1001",
         "Invalid Agent Mode specified (AM_LOG_IN, AM_LOG_OUT, AM_NOT_READY, AM_READY, AM_WORK_NOT_READY, "
         "AM_WORK_READY."},
        {"tp_hold_call 5000", "Missing argument"},
    };
    for (const Refusal& r : refusals) EXPECT_NE(Run(r.line).find(r.text), std::string::npos) << r.line;
    // Still the one message from the accepted call: a refused command sends nothing.
    EXPECT_EQ(services.sent.size(), 1u);
    // /pv3 of 50 characters arrives as its first 40 in the third slot; the others are empty.
    services.sent.clear();
    Run("tp_make_call 5000 1 a b /pv3 " + std::string(50, 'v'));
    ASSERT_EQ(services.sent.size(), 1u);
    const Injected make(services.sent[0].body);
    // The call variables start 32 bytes into area 2 in slots of equal size, so /pv3 is found at
    // index 2.
    const uint8_t* variables = make.Area2Data() + 32;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(variables + 2 * kCallVariableSize)),
              std::string(40, 'v'));
    // Slots 1 and 3 lie on either side of the filled one and would show text written into the
    // wrong place.
    for (size_t slot : {size_t{0}, size_t{1}, size_t{3}, size_t{9}})
        EXPECT_EQ(variables[slot * kCallVariableSize], 0);
}

// Compares the whole message byte for byte. The peripheral number is chosen above 65535 to show
// the narrowing: the operator's text says 70000, while the message carries 70000 - 65536 = 4464.
TEST_F(ConsoleCommandsTest, ResetPeripheralSendsTheOutOfServiceEventWithTheResetCause) {
    EXPECT_EQ(Run("qvo_reset_peripheral 70000 Anything"),
              "QVOResetPeripheral::Execute - Resetting Peripheral 70000.\n");
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0].messageClass, 10);
    EXPECT_EQ(services.sent[0].messageType, 7);
    const std::vector<uint8_t>& body = services.sent[0].body;
    ASSERT_EQ(body.size(), 4u + 12 + 6 + 376);
    // Starting from zeros makes the comparison strict: a byte not set below must be zero in the
    // message too.
    std::vector<uint8_t> golden(body.size(), 0);
    platform::StoreU32(golden.data(), 70000 & 0xFFFF);  // the handle: the low 16 bits
    platform::StoreU32(golden.data() + 4, 376);
    platform::StoreU16(golden.data() + 16, 70000 & 0xFFFF);
    platform::StoreU16(golden.data() + 18, 4);
    platform::StoreU16(golden.data() + 20, 97);
    platform::StoreU32(golden.data() + 22, 0xFFFFFFFFu);
    // The body starts at 22 in the message and at 8 in the event image, so 22 + 68 is the field
    // stored at image offset 76.
    platform::StoreU32(golden.data() + 22 + 68, 38);
    EXPECT_EQ(body, golden);
    EXPECT_FALSE(Traced("Anything"));
    // Missing arguments are refused before anything is sent.
    EXPECT_NE(Run("qvo_reset_peripheral 5000").find("Missing argument"), std::string::npos);
    EXPECT_EQ(services.sent.size(), 1u);
}

// The values stand on both sides of each threshold: 100 warns and 101 does not, 5000 does not and
// 5001 warns. The order of the cases matters, because the refused 0 must leave the 5001 set by the
// case before it.
TEST_F(ConsoleCommandsTest, LnqMonitorLimitAnswersByItsSize) {
    GetLnqPipeServer().Prepare("\\kq1", "qvo");
    const std::string low = "Warning: You have specified a low value.  Recommended value is 5000.\n";
    const std::string high =
        "Warning: You have specified a higher than recommended value of 5000.  Too many LNQ messages may "
        "impact "
        "your system.\n";
    auto set = [](int n) {
        return "Max number of LNQMON messages to be sent to the LNQMON clients is set to " +
               std::to_string(n) + " successfully.\n";
    };
    struct Case {
        int value;
        std::string answer;
        int32_t capacity;
    } cases[] = {
        {100, low + set(100), 100},
        {101, set(101), 101},
        {5000, set(5000), 5000},
        {5001, high + set(5001), 5001},
        {0, "Must specify a positive value \n", 5001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run("set_lnqmon_max_msgs " + std::to_string(c.value)), c.answer) << c.value;
        EXPECT_EQ(GetLnqPipeServer().GetMaxMsgs(), c.capacity) << c.value;
    }
    EXPECT_TRUE(Traced("is set to 5001 successfully."));
}

// The replaced callbacks record the request and return, so the test process survives commands that
// would otherwise end it.
TEST_F(ConsoleCommandsTest, DebugCommandsNameTheirUserAndEndTheProcessTheirWay) {
    std::vector<uint32_t> exits;
    std::vector<std::string> failures;
    int breaks = 0;
    SetConsoleProcessEnd({[&](uint32_t code) { exits.push_back(code); },
                          [&](const char* text) { failures.push_back(text); }, [&] { ++breaks; }});
    // Run without a connection, so there is no session to take a name from and the trace must say
    // UNKNOWN_USER.
    GetMonitorServer().ExecuteForConnection(nullptr, "dbg_exit_now \"last words\"");
    EXPECT_EQ(exits, std::vector<uint32_t>{100003});
    EXPECT_TRUE(Traced("last words"));
    EXPECT_TRUE(Traced("Monitored process requested to Exit from user UNKNOWN_USER."));
    Run("dbg_fail_now");
    EXPECT_EQ(failures, std::vector<std::string>{"Monitored process requested to FAIL from user tester."});
    // Uses the second name the command is registered under, without underscores.
    Run("dbgbreaknow why");
    EXPECT_EQ(breaks, 1);
    EXPECT_TRUE(Traced("Monitored process requested to enter DebugBreak from user tester."));
    Run("lnqtrace_msg \"operator's mark\"");
    EXPECT_TRUE(Traced("operator's mark"));
    // The trace count must not move across the refused call: a missing argument stops the command
    // before it traces.
    const int before = TraceCount("");
    EXPECT_NE(Run("lnqtrace_msg").find("Missing argument"), std::string::npos);
    EXPECT_EQ(TraceCount(""), before);
}

}  // namespace console_commands_test_local
