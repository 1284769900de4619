/*
 * Runs the class 0 and class 3 message handlers against a fake set of actions and compares what
 * they ask for with expected text. A test builds a header and body, passes them to a handler, and
 * the fake notes each request in order, so both the choice and the sequence of actions are checked
 * without a running node. A separate table pins the process exit codes to literal numbers, so a
 * changed constant fails here.
 */
#include "intake/central/xrb_service.h"

#include <gtest/gtest.h>

#include <vector>

#include "controller/global_object.h"
#include "controller/process/node_manager.h"
#include "foundation/lnq/lnq_exit.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/maintenance_mode.h"
#include "transport/get_in_sync.h"

namespace xrb_service_test_local {

using namespace xrb_service;

struct FakeService : XRBServiceActions {
    std::vector<std::string> calls;
    std::vector<uint8_t> ownInput;
    std::vector<uint32_t> events;
    std::vector<std::string> lastArguments;
    // The partner is taken as the opposite side, so with side A as own side the type 13 case
    // expects side 0 in its status call.
    bool sideA = true;

    void SetXRBInService(bool in) override { calls.push_back("inservice " + std::to_string(in)); }
    // Unlike the real action this one returns, so the handler runs on and the log can show that
    // the service state was cleared before the exit.
    void ExitOutOfService(uint32_t code) override { calls.push_back("exit " + std::to_string(code)); }
    void ClockTick(uint64_t time, int32_t zone) override {
        calls.push_back("tick " + std::to_string(time) + " " + std::to_string(zone));
    }
    void SetSynchronized(bool s) override { calls.push_back("sync " + std::to_string(s)); }
    void SendToOwnInput(uint8_t c, uint8_t t, const uint8_t* body, uint32_t length) override {
        calls.push_back("own " + std::to_string(c) + " " + std::to_string(t));
        ownInput.assign(body, body + length);
    }
    void ProcessXRBClientStatus(bool a, uint8_t handle, uint32_t status) override {
        calls.push_back("status " + std::to_string(a) + " " + std::to_string(handle) + " " +
                        std::to_string(status));
    }
    void VKTServiceState(bool a, uint32_t s, uint32_t l1, uint32_t l2) override {
        // The four values are run together without spaces: "vkt 0101" reads side B, in service 1,
        // first link 0, second link 1.
        calls.push_back("vkt " + std::to_string(a) + std::to_string(s) + std::to_string(l1) +
                        std::to_string(l2));
    }
    bool OwnSideA() override { return sideA; }
    uint8_t OwnXRBHandle() override { return 40; }
    void Event(uint32_t id, const std::vector<std::string>& arguments) override {
        events.push_back(id);
        // Overwritten by every event, so only the arguments of the latest one can be checked.
        lastArguments = arguments;
    }
};

XrbHeader MessageHeader(uint8_t messageClass, uint8_t type, uint16_t length, uint8_t flags = 0) {
    XrbHeader h;
    h.messageClass = messageClass;
    h.messageType = type;
    h.bodyLength = length;
    h.flags = flags;
    return h;
}

TEST(XRBService, ClassZeroMessages) {
    struct Case {
        uint8_t type;
        std::vector<uint8_t> body;
        uint8_t flags;
        std::vector<std::string> calls;
        std::vector<uint32_t> events;
    };
    // Both lists are compared whole, so an empty list demands that nothing happened. The second
    // type 2 body has 11 bytes, one short of the 8 for the time and 4 for the zone: neither tick
    // nor sync may follow, though the flag is set.
    const std::vector<Case> cases = {
        {0, {}, 0, {"inservice 1"}, {kEventInService}},
        {1, {}, 0, {"inservice 0", "exit 100003"}, {kEventOutOfService}},
        // Clock tick: time 0x0102 (100 ns), zone -60 minutes; flags bit 0 gives the synchronised state.
        {2, {2, 1, 0, 0, 0, 0, 0, 0, 0xC4, 0xFF, 0xFF, 0xFF}, 1, {"tick 258 -60", "sync 1"}, {}},
        {2, {2, 1, 0, 0, 0, 0, 0, 0, 0xC4, 0xFF, 0xFF}, 1, {}, {kEventShortMessage}},
        // Client status of handle 20 with status 0, side A: the class-6 type-6 message is sent.
        {10, {20, 0, 0, 0}, 2, {"own 6 6"}, {}},
        // Other side down: handled at once as the partner's own-handle status 2; up: nothing.
        {13, {0, 0, 0, 0}, 0, {"status 0 40 2"}, {}},
        {13, {1, 0, 0, 0}, 0, {}, {}},
        {4, {}, 0, {}, {kEventXRBTypeUnhandled}},
    };
    for (const Case& c : cases) {
        FakeService fake;
        // The length comes from the body itself. For an empty vector the pointer may be null, so a
        // handler must not read a body of length 0.
        ProcessXRBMsgs(fake, MessageHeader(0, c.type, static_cast<uint16_t>(c.body.size()), c.flags),
                       c.body.data());
        // The cast makes the type print as a number; as uint8_t it would print as a character.
        EXPECT_EQ(fake.calls, c.calls) << int(c.type);
        EXPECT_EQ(fake.events, c.events) << int(c.type);
    }
    FakeService fake;
    const uint8_t status[] = {20, 0, 0, 0};
    ProcessXRBMsgs(fake, MessageHeader(0, 10, 4, 2), status);
    // Three little-endian 32-bit words: side A as 1, handle 20, and status 2 (out of service),
    // into which the received status 0 was turned.
    EXPECT_EQ(fake.ownInput, (std::vector<uint8_t>{1, 0, 0, 0, 20, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(XRBService, VKTStatusFromSideB) {
    FakeService fake;
    const uint8_t body[] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    ProcessVKTMsgs(fake, MessageHeader(3, 132, sizeof body, 0), body);
    EXPECT_EQ(fake.events, std::vector<uint32_t>{kEventVKTStatus});
    EXPECT_EQ(fake.lastArguments, (std::vector<std::string>{"B", "In-Service", "DISCONNECTED", "CONNECTED"}));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"vkt 0101"});
    // The array still holds 12 bytes; only the header says 8, so the handler must judge by the
    // header's length.
    ProcessVKTMsgs(fake, MessageHeader(3, 132, 8, 0), body);
    EXPECT_EQ(fake.events.back(), kEventShortMessage);
    ProcessVKTMsgs(fake, MessageHeader(3, 128, 0, 0), body);
    EXPECT_EQ(fake.events.back(), kEventVKTTypeUnhandled);
}

// Every exit code of the controller and the KQ link with the value the node manager and the scripts read
// (the full code, before the shell keeps its low byte).
TEST(ExitCodes, EveryExitCodeOfTheControllerAndTheKQLink) {
    // Values repeat: 100003 stands for three causes and 100008 for two, so a code alone does not
    // always identify the reason for an exit.
    struct Code {
        const char* what;
        uint32_t code, expected;
    } codes[] = {
        {"shutdown dialog with the node manager", NodeManagerResponder::kExitShutdownDialog, 200004},
        {"node manager pipe lost", NodeManagerResponder::kExitLostNodeManager, 0xFFFFFFFF},
        {"state of another logical controller", GlobalObject::kExitLogicalControllerIDMismatch, 654},
        {"state of another VKT system", GlobalObject::kExitVKTSystemIDMismatch, 765},
        {"profile time-out", kProfileTimeoutExitCode, 98},
        {"reported failure", kLnqExitCodeFailure, 100002},
        {"XRB service out of service", kOutOfServiceExitCode, 100003},
        {"partner state not received", gis::kExitCode, 100003},
        {"stopped", kLnqExitCodeXrbStopped, 100008},
        {"maintained side after maintenance mode", kMaintainedSideExitCode, 100008},
        {"other side restarts after a maintenance-mode error", kOtherSideRestartExitCode, 100003},
    };
    for (const Code& c : codes) EXPECT_EQ(c.code, c.expected) << c.what;
}

}  // namespace xrb_service_test_local
