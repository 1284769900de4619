/*
 * These tests drive the node-manager handler directly and the responder over a real socket, on
 * which the test plays the node manager. NodeManagerTest prepares the shared GlobalInformation and
 * installs recording doubles; a test calls BuildModel when it needs a GlobalObject and a control
 * block. ResponderTest starts the responder in SetUp, while DebugSettingsTest leaves that to the
 * test, because the settings must be in the registry first. The exit function records exit codes
 * on the responder's thread, and the test thread waits for them on a condition variable. Further
 * cases cover the watchdog and the splitting of the registry base.
 */
#include "controller/process/node_manager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "controller/controller_events.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/operations_services.h"
#include "controller/process/qvo_main.h"
#include "controller/process/watchdog.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/qex_service.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"
#include "platform/thread.h"

namespace node_manager_test_local {

// One object stands in for three services, so that the single calls list shows the order in which
// a shutdown stops them across the interfaces.
class RecordingServices : public OperationsServices, public DiskWriter, public QexService {
  public:
    void StopQexService() override { calls.push_back("qex"); }
    void ResetPerfCounters() override { calls.push_back("perf"); }
    void StopDiskWriter() override { calls.push_back("disk"); }
    int SendToOwnInput(uint8_t messageClass, uint8_t messageType, const void* body,
                       uint32_t length) override {
        sent.push_back({messageClass, messageType,
                        std::vector<uint8_t>(static_cast<const uint8_t*>(body),
                                             static_cast<const uint8_t*>(body) + length)});
        return 1;
    }
    struct Sent {
        uint8_t messageClass;
        uint8_t messageType;
        std::vector<uint8_t> body;
    };
    std::vector<std::string> calls;
    std::vector<Sent> sent;
};

class NodeManagerTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        info->SetZEPT(0);
        info->SetSideA(1);
        info->CreateTraceLock();
        SetOperationsServices(&services);
        SetDiskWriter(&services);
        SetQexService(&services);
    }
    // GlobalInformation outlives the fixture, so the model, the watchdog state and the timers are
    // undone here, also after tests that did not build a model.
    void TearDown() override {
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        info->m_WatchdogTimeout = 0;
        info->ResetWatchdogRecord();
        DeleteTimers();
        // The installed pointers refer to the services member, which dies with the fixture;
        // clearing them keeps a later test from calling a destroyed object.
        SetOperationsServices(nullptr);
        SetDiskWriter(nullptr);
        SetQexService(nullptr);
        LnqTest::TearDown();
    }
    // Kept out of SetUp because some tests need the state before the model exists. TearDown
    // destroys the control block and the GlobalObject in the opposite order.
    void BuildModel() {
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
    }

    RecordingServices services;
    GlobalInformation* info = nullptr;
    NodeManagerHandler handler;
};

TEST_F(NodeManagerTest, PingsReportATimeThatStopsMoving) {
    EXPECT_EQ(handler.Handle(kTvxPing), kTvxPingReplyOK);  // before the GlobalObject exists
    // The early ping leaves the record at 0, so the first ping after BuildModel still sees a new
    // time.
    EXPECT_EQ(handler.GetLastPingTime(), 0u);
    BuildModel();
    info->GetQVOCB()->SetTolvanePingTimeChecks(3);
    info->SetCurrentTime(133000000000000000ull, 0);
    std::vector<int32_t> replies;
    // The first ping finds a time other than the recorded 0 and stores it. The next three find it
    // unchanged, which takes the count to 1, 2 and 3; with 3 checks configured, the last of them
    // is answered 3, not OK.
    for (int i = 0; i < 4; ++i) replies.push_back(handler.Handle(kTvxPing));
    EXPECT_EQ(replies, (std::vector<int32_t>{2, 2, 2, 3}));
    EXPECT_TRUE(
        Traced("The Tolvane ping handler indicated no change to CurrentTime for 3 consecutive checks"));
    info->SetCurrentTime(133000000010000000ull, 0);
    EXPECT_EQ(handler.Handle(kTvxPing), kTvxPingReplyOK);
    EXPECT_EQ(handler.GetPingCount(), 0);
    // Without checks configured a still time is never reported.
    info->GetQVOCB()->SetTolvanePingTimeChecks(0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(handler.Handle(kTvxPing), kTvxPingReplyOK);
}

TEST_F(NodeManagerTest, MaintenanceModeRequestsFollowTheirRules) {
    EXPECT_EQ(handler.Handle(kTvxMaintenanceMode), kTvxMaintenanceModeRejected);  // no control block
    BuildModel();
    EXPECT_EQ(handler.Handle(kTvxMaintenanceMode), kTvxMaintenanceModeRejected);
    EXPECT_TRUE(Traced("QVO is not synchronized, rejecting maintenance mode"));
    info->GetQVOCB()->SetSynchronized(1);
    EXPECT_EQ(handler.Handle(kTvxMaintenanceMode), kTvxMaintenanceModeAccepted);
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0].messageClass, 6);
    EXPECT_EQ(services.sent[0].messageType, 19);
    EXPECT_EQ(services.sent[0].body, (std::vector<uint8_t>{1, 0, 0, 0}));
    // No real input acts on the recorded message, so the state is moved on by hand. The next
    // request must then be rejected without a second message being sent.
    info->GetGlobalObject()->SetMaintenanceModeState(GlobalObject::MM_INITIATED);
    EXPECT_EQ(handler.Handle(kTvxMaintenanceMode), kTvxMaintenanceModeRejected);
    EXPECT_TRUE(
        Traced("Received maintenance mode request when one is already in progress, rejecting request"));
    EXPECT_EQ(services.sent.size(), 1u);
    // A request whose message cannot reach the input is not accepted.
    info->GetGlobalObject()->SetMaintenanceModeState(GlobalObject::MM_NONE);
    // The state went back to MM_NONE first, so this rejection can come only from the missing
    // services and not from a course in progress.
    SetOperationsServices(nullptr);
    SetDiskWriter(nullptr);
    SetQexService(nullptr);
    EXPECT_EQ(handler.Handle(kTvxMaintenanceMode), kTvxMaintenanceModeRejected);
}

// Rejected silently by default; traced in the form that asks for it.
TEST_F(NodeManagerTest, AMaintenanceRequestWithoutAControlBlockIsTracedWhenAsked) {
    EXPECT_EQ(handler.Handle(kTvxMaintenanceMode), kTvxMaintenanceModeRejected);
    EXPECT_FALSE(Traced("QVOCB is NULL, rejecting maintenance mode"));
    NodeManagerHandler::SetTraceMissingControlBlock(true);
    EXPECT_EQ(handler.Handle(kTvxMaintenanceMode), kTvxMaintenanceModeRejected);
    // The flag is static and holds for the whole process, so it is cleared before the remaining
    // checks and cannot reach another test.
    NodeManagerHandler::SetTraceMissingControlBlock(false);
    EXPECT_TRUE(Traced("QVOCB is NULL, rejecting maintenance mode"));
    EXPECT_TRUE(services.sent.empty());
}

TEST_F(NodeManagerTest, ShutdownStopsTheServicesAndOtherRequestsAreUnknown) {
    EXPECT_EQ(handler.Handle(kTvxShutdown), kTvxShutdownReplyOK);
    // In the default order the process services stop first, QEX before the performance counters,
    // and the disk writer follows.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"qex", "perf", "disk"}));
    EXPECT_EQ(xrb.stops, (std::vector<int32_t>{0}));
    // The newest event is the shutdown's, so this check has to run before request 22 displays an
    // event of its own.
    EXPECT_EQ(platform::LoadU32(outputs.displayed.back().data() + lnq_record::kMessageId),
              controller_events::kEventShutdown);
    EXPECT_EQ(handler.Handle(22), kTvxUnknownReply);
    EXPECT_EQ(platform::LoadU32(outputs.displayed.back().data() + lnq_record::kMessageId),
              controller_events::kEventUnknownRequest);
    EXPECT_EQ(lnq_test::ArgumentsOf(outputs.displayed.back()).back(), "22");
}

// The form that asks for it stops the disk writer before the process services.
TEST_F(NodeManagerTest, AShutdownStopsTheDiskWriterFirstWhenAsked) {
    NodeManagerHandler::SetShutdownStopsDiskWriterFirst(true);
    EXPECT_EQ(handler.Handle(kTvxShutdown), kTvxShutdownReplyOK);
    NodeManagerHandler::SetShutdownStopsDiskWriterFirst(false);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"disk", "qex", "perf"}));
    EXPECT_EQ(xrb.stops, (std::vector<int32_t>{0}));
}

TEST_F(NodeManagerTest, WatchdogReportsAnOverrunOnlyForAnnouncedMessages) {
    BuildModel();
    info->m_WatchdogTimeout = 5000;
    // Messages start at tick 10000 and the limit is 5000. The check at 14000 has 4000 elapsed and
    // passes; those at 16000 and 17000 have 6000 and 7000 and report an overrun.
    clock.tick = 10000;
    // The class's trace flag is clear: the message is not announced and never reported.
    info->TraceStartIfTraced(kTraceTypeQTF);
    // This is 7000 after the start and still 0, because the unannounced message left nothing to
    // measure.
    EXPECT_EQ(WatchdogCheck(*info, 17000), 0);
    info->TraceEnd(kTraceTypeQTF);
    info->GetGlobalObject()->SetTraceQTFMsg(1);
    info->TraceStartIfTraced(kTraceTypeQTF);
    EXPECT_EQ(info->m_TraceCount, 1u);
    EXPECT_EQ(WatchdogCheck(*info, 14000), 0);
    EXPECT_EQ(WatchdogCheck(*info, 16000), 1);
    EXPECT_EQ(WatchdogCheck(*info, 17000), 1);
    EXPECT_TRUE(Traced("WatchDogHandler:: TraceTimeout TraceType=6 timeout = 7000"));
    info->TraceEnd(kTraceTypeQTF);
    EXPECT_EQ(info->m_TraceStart, 0u);
    // A start of 0 means that no message is in progress. Taken as a real start, it would put tick
    // 20000 far beyond the limit.
    EXPECT_EQ(WatchdogCheck(*info, 20000), 0);
    // With the watchdog off nothing is recorded.
    info->m_WatchdogTimeout = 0;
    info->TraceStart(kTraceTypeVKT);
    EXPECT_EQ(info->m_TraceStart, 0u);
}

TEST_F(NodeManagerTest, SideThreadsThatCannotStartAreReported) {
    platform::FailNextThreadStartsForTest(1);
    EXPECT_FALSE(StartWatchdogThread(*info));
    platform::TempDir dir("qvo-tvx");
    platform::SetRuntimeDir(dir.Path());
    NodeManagerResponder responder;
    // The first armed failure was used up by the watchdog thread, so another is armed for the
    // responder's thread.
    platform::FailNextThreadStartsForTest(1);
    EXPECT_FALSE(responder.Start(&TolvaneHandler, "HZX\\kq1", "qvo", "CLEAN"));
    EXPECT_TRUE(Traced("Error creating TVXResponderThread"));
    EXPECT_NE(::access(responder.GetPipePath().c_str(), F_OK), 0);
    platform::SetRuntimeDir("");
}

// The node is the part after the last backslash, the instance the part between the first and the
// second. With two parts both are kq1, and without a backslash both are the whole text. When
// nothing follows the last backslash, the node falls back to the whole base while the instance is
// empty.
TEST(QVOMainStartTest, RegistryBaseNamesTheNodeAndTheInstance) {
    struct Case {
        const char* regBase;
        const char* node;
        const char* instance;
    } cases[] = {{"HZX\\kq1\\KQ1A", "KQ1A", "kq1"},
                 {"kq1", "kq1", "kq1"},
                 {"HZX\\kq1", "kq1", "kq1"},
                 {"HZX\\", "HZX\\", ""}};
    for (const Case& c : cases) {
        std::string node, instance;
        QVOMain::SplitRegBase(c.regBase, &node, &instance);
        EXPECT_EQ(node, c.node) << c.regBase;
        EXPECT_EQ(instance, c.instance) << c.regBase;
    }
}

// The test plays the node manager on the responder's pipe.
class ResponderTest : public NodeManagerTest {
  protected:
    void SetUp() override {
        NodeManagerTest::SetUp();
        ASSERT_FALSE(dir.Path().empty());
        // The runtime directory and the exit function must be set before Start, which creates the
        // pipe below the one and starts the thread that calls the other.
        platform::SetRuntimeDir(dir.Path());
        // Unlike a real process end, this returns, so the test program lives on. It runs on the
        // responder's thread, hence the lock.
        responder.SetExitFunction([this](uint32_t code) {
            std::lock_guard<std::mutex> lock(mutex);
            exitCodes.push_back(code);
            changed.notify_all();
        });
        ASSERT_TRUE(responder.Start(handler, "HZX\\kq1", "qvo", "CLEAN"));
        client = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, responder.GetPipePath().c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    void TearDown() override {
        if (client >= 0) ::close(client);
        // The thread must be stopped before the members go: exitCodes, changed and mutex are
        // declared after responder and so are destroyed before it, yet the exit function uses
        // them. Stopping also precedes the base TearDown, which removes the services a request may
        // reach.
        responder.Stop();
        platform::SetRuntimeDir("");
        NodeManagerTest::TearDown();
    }
    void Send(const void* bytes, size_t length) {
        // With MSG_NOSIGNAL a write to a closed pipe fails here instead of raising SIGPIPE, which
        // would end the test program. The assertion leaves Send but not its caller.
        ASSERT_EQ(::send(client, bytes, length, MSG_NOSIGNAL), static_cast<ssize_t>(length));
    }
    int32_t Ask(int32_t request) {
        uint8_t message[4];
        platform::StoreU32(message, static_cast<uint32_t>(request));
        Send(message, sizeof(message));
        pollfd entry = {client, POLLIN, 0};
        // The wait is bounded to 10 seconds, so a missing answer fails the test instead of hanging
        // it.
        if (::poll(&entry, 1, 10000) != 1) {
            ADD_FAILURE() << "no answer to request " << request;
            return -1;
        }
        EXPECT_EQ(::recv(client, message, sizeof(message), 0), 4);
        return static_cast<int32_t>(platform::LoadU32(message));
    }
    std::vector<uint32_t> WaitForExit() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before waiting, so an exit recorded earlier is not missed.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [this] { return !exitCodes.empty(); }))
            << "the responder did not end the process";
        return exitCodes;
    }

    platform::TempDir dir{"qvo-tvx"};
    // Hides the base fixture's handler object: this is the plain function given to Start, and a
    // derived fixture can replace it in its constructor.
    NodeManagerResponder::Handler handler = &TolvaneHandler;
    NodeManagerResponder responder;
    int client = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> exitCodes;
};

// The order of the requests matters. The maintenance status reads 0 until a maintenance request is
// answered and then repeats that answer, 12, since without a model the handler rejects. The
// shutdown reply does not end the process by itself; the exit with 200004 follows once the client
// closes its end.
TEST_F(ResponderTest, AnswersRequestsAndEndsTheProcessAfterTheShutdownDialog) {
    EXPECT_EQ(Ask(kTvxPing), kTvxPingReplyOK);
    EXPECT_EQ(Ask(kTvxMaintenanceModeStatus), 0);
    EXPECT_EQ(Ask(kTvxMaintenanceMode), kTvxMaintenanceModeRejected);
    EXPECT_EQ(Ask(kTvxMaintenanceModeStatus), kTvxMaintenanceModeRejected);
    EXPECT_EQ(Ask(31), kTvxUnknownReply);
    EXPECT_EQ(Ask(kTvxShutdown), kTvxShutdownReplyOK);
    EXPECT_TRUE(exitCodes.empty());
    ::close(client);
    // TearDown closes descriptors of 0 and above, so -1 prevents a second close.
    client = -1;
    EXPECT_EQ(WaitForExit(), (std::vector<uint32_t>{NodeManagerResponder::kExitShutdownDialog}));
    // The pipe serves one node manager: its endpoint is gone.
    EXPECT_NE(::access(responder.GetPipePath().c_str(), F_OK), 0);
}

TEST_F(ResponderTest, AShortRequestMeansTheNodeManagerIsLost) {
    // A request is 4 bytes long. SOCK_SEQPACKET keeps message boundaries, so the responder reads
    // these 2 bytes as a complete message and does not wait for the rest.
    uint8_t half[2] = {1, 0};
    Send(half, sizeof(half));
    EXPECT_EQ(WaitForExit(), (std::vector<uint32_t>{NodeManagerResponder::kExitLostNodeManager}));
    EXPECT_TRUE(Traced("TVXLib error read only 2 bytes from pipe."));
}

// The main thread runs the whole course before the responder has stored its answer to the request: the
// completion stays, the node manager reads 14 and not the request's "accepted".
NodeManagerResponder* g_Completing = nullptr;
// A Handler is a plain function pointer and cannot carry the responder, so it is reached through
// g_Completing. Setting 14 before returning fixes an order that two threads would produce only by
// chance.
int32_t CompletesAtOnce(int32_t) {
    g_Completing->SetMaintenanceModeMessage(14);
    return kTvxMaintenanceModeAccepted;
}
class CompletingResponderTest : public ResponderTest {
  protected:
    // The constructor runs before SetUp, so the handler and the pointer it needs are in place when
    // Start creates the thread.
    CompletingResponderTest() {
        handler = &CompletesAtOnce;
        g_Completing = &responder;
    }
};
TEST_F(CompletingResponderTest, ACourseThatEndsBeforeTheAnswerKeepsItsCompletion) {
    EXPECT_EQ(Ask(kTvxMaintenanceMode), kTvxMaintenanceModeAccepted);
    // If the accepted answer, 13, were stored over the 14, a finished course would look as if it
    // were still running.
    EXPECT_EQ(Ask(kTvxMaintenanceModeStatus), 14);
}

TEST_F(ResponderTest, MaintenanceStatusKeepsOnlyStatusCodes) {
    // 15 lies just above the accepted range of 11 to 14 and is refused; 14 is the upper end and
    // can be read back over the pipe.
    EXPECT_EQ(responder.SetMaintenanceModeMessage(15), 0);
    EXPECT_EQ(responder.SetMaintenanceModeMessage(14), 1);
    EXPECT_EQ(Ask(kTvxMaintenanceModeStatus), 14);
}

// The node manager's debug settings for the process, written before the responder starts.
class DebugSettingsTest : public NodeManagerTest {
  protected:
    void SetUp() override {
        NodeManagerTest::SetUp();
        platform::SetRuntimeDir(dir.Path());
        // The counter is static because Start takes a plain function pointer. It therefore
        // outlives the fixture and has to be reset for each test.
        calls = 0;
    }
    void TearDown() override {
        if (client >= 0) ::close(client);
        responder.Stop();
        platform::SetRuntimeDir("");
        NodeManagerTest::TearDown();
    }
    // The key path contains the registry base and process name that Start passes to the responder.
    // If the two differed, the settings would read as 0 and the tests would see ordinary answers.
    void Set(const char* name, uint32_t value) {
        platform::RegHandle key = nullptr;
        ASSERT_EQ(
            platform::CreateRegistryKey(platform::kLocalMachine,
                                        "SOFTWARE\\Velmora Systems, Inc.\\HZX\\kq1\\Tolvane\\CurrentVersion\\"
                                        "Processes\\qvo",
                                        platform::kKeyAllAccess, &key, nullptr),
            platform::kRegOk);
        uint8_t bytes[4];
        platform::StoreU32(bytes, value);
        ASSERT_EQ(platform::SetRegistryValue(key, name, platform::REG_DWORD, bytes, 4), platform::kRegOk);
        platform::CloseRegistryKey(key);
    }
    // Counting the calls tells an answer from the handler apart from one made by the debug
    // settings.
    static int32_t Counting(int32_t request) {
        ++calls;
        return request == kTvxPing ? kTvxPingReplyOK : kTvxShutdownReplyOK;
    }
    // The responder reads the settings once as it starts, so Set has to be called before this.
    void Start(const char* lastShutdown) {
        responder.SetExitFunction([this](uint32_t code) {
            std::lock_guard<std::mutex> lock(mutex);
            exitCodes.push_back(code);
            changed.notify_all();
        });
        ASSERT_TRUE(responder.Start(&Counting, "HZX\\kq1", "qvo", lastShutdown));
        client = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, responder.GetPipePath().c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    int32_t Ask(int32_t request) {
        uint8_t message[4];
        platform::StoreU32(message, static_cast<uint32_t>(request));
        EXPECT_EQ(::send(client, message, sizeof(message), MSG_NOSIGNAL), 4);
        pollfd entry = {client, POLLIN, 0};
        // A missing or short answer adds no failure of its own; -1 is no reply code, so the
        // caller's comparison fails instead.
        if (::poll(&entry, 1, 10000) != 1) return -1;
        if (::recv(client, message, sizeof(message), 0) != 4) return -1;
        return static_cast<int32_t>(platform::LoadU32(message));
    }
    std::vector<uint32_t> WaitForExit() {
        std::unique_lock<std::mutex> lock(mutex);
        // After a timeout the list comes back empty, and the caller's comparison with the expected
        // code fails.
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return !exitCodes.empty(); });
        return exitCodes;
    }

    static inline int calls = 0;
    platform::TempDir dir{"qvo-tvxdbg"};
    NodeManagerResponder responder;
    int client = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> exitCodes;
};

TEST_F(DebugSettingsTest, NackedPingsAndShutdownsAreAnsweredWithoutTheHandler) {
    Set("DbgNackPing", 1);
    Set("DbgNackShutdown", 1);
    Start("CLEAN");
    EXPECT_EQ(Ask(kTvxPing), kTvxPingReplyNotOK);
    EXPECT_EQ(Ask(kTvxShutdown), kTvxShutdownReplyNotOK);
    // The handler would have answered both requests with OK, so 0 calls confirms that the refusals
    // came from the settings.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Traced("Tolvane thread nacking ping"));
    // Even a refused shutdown ends the dialog: the process exits once the node manager closes its end.
    ::close(client);
    client = -1;
    EXPECT_EQ(WaitForExit(), std::vector<uint32_t>{NodeManagerResponder::kExitShutdownDialog});
}

TEST_F(DebugSettingsTest, ADirtyStartIgnoresTheSettingsWhenAskedTo) {
    Set("DbgNackPing", 1);
    Set("DbgIgnoreDbgIfDirty", 1);
    Start("DIRTY");
    EXPECT_EQ(Ask(kTvxPing), kTvxPingReplyOK);
    EXPECT_EQ(calls, 1);
    // Read after an answer has arrived, when the responder's thread has already loaded the
    // settings.
    EXPECT_EQ(responder.GetDebugSettings().nackPing, 0u);
}

TEST_F(DebugSettingsTest, DyingOnAPingEndsTheProcessWithTheGivenCode) {
    Set("DbgDieOnPing", 1);
    Set("DbgExitCode", 77);
    Start("DIRTY");  // without DbgIgnoreDbgIfDirty a dirty start keeps the settings
    uint8_t message[4];
    platform::StoreU32(message, kTvxPing);
    // Sent without Ask because no answer is expected: the exit takes the place of the reply.
    ASSERT_EQ(::send(client, message, sizeof(message), MSG_NOSIGNAL), 4);
    EXPECT_EQ(WaitForExit(), std::vector<uint32_t>{77});
    EXPECT_TRUE(Traced("Tolvane thread calling ExitProcess() on ping"));
    EXPECT_EQ(calls, 0);
}

}  // namespace node_manager_test_local
