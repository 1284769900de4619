// CSTA events end to end on a duplex pair: qtf-sim, the QTF of peripheral 5000, sends a scripted sequence
// of CSTA events (CSTA_EVENT messages written from the event layouts) to the pair; each side's dispatcher
// traces each event reaching its handler with its call found, and both sides end with the same model
// checksum. Side B joins after the first calls exist: the calls reach it with the state, and the next
// event finds them there.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace csta_events_duplex_node_test_local {

using namespace qtf_duplex_test;

class CstaEventsDuplexNodeTest : public QtfDuplexNodeFixture {
  protected:
    // Writes the script into the node directory → its path.
    std::string Script(const std::string& name, const std::vector<std::string>& lines) {
        const std::string path = node_.Path() + "/" + name;
        std::ofstream out(path);
        for (const std::string& line : lines) out << line << "\n";
        return path;
    }
    // Sends the script and waits until every process shows each text once more than before.
    bool SendScript(const std::string& path, int lines, const std::vector<ChildProcess*>& sides,
                    const std::vector<std::string>& texts) {
        std::vector<std::vector<int>> before;
        for (ChildProcess* side : sides) {
            std::vector<int> counts;
            for (const std::string& text : texts) counts.push_back(Count(*side, text));
            before.push_back(counts);
        }
        if (qtf_->Ask("csta-script " + path, "@ csta-script " + std::to_string(lines)).empty()) return false;
        for (size_t s = 0; s < sides.size(); ++s) {
            for (size_t t = 0; t < texts.size(); ++t) {
                if (!Shown(*sides[s], texts[t], before[s][t] + 1, kWaitMs)) {
                    ADD_FAILURE() << "missing: " << texts[t];
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(CstaEventsDuplexNodeTest, ScriptedEventsReachTheirHandlersOnBothSides) {
    auto a = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a.get()}, "QVOInput: initialised with a fresh model", 1, 100)) << a->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a.get()}, "QVOInput: configuration complete", 1, 20)) << a->Output();
    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil({a.get()}, active, 1, 40)) << a->Output();

    // Side A alone: a call offered, answered, held and retrieved, a second call originated; a confirmation
    // and an image of an unknown class.
    const std::string first = Script(
        "first.csta", {"# call 101 from trunk 0x12 to 8000",
                       "5000 delivered call=101 dev=4001 devtype=1 state=3 cause=22 d2=0x12:70 d3=8000",
                       "5000 established call=101 dev=4001 devtype=1 state=3 d1=8000",
                       "5000 held call=101 dev=4001 devtype=1 state=4 d1=8000",
                       "5000 retrieved call=101 dev=4001 devtype=1 state=3 d1=8000",
                       "5000 originated call=202 dev=5001 state=1 d1=5001 d2=9000",
                       "5000 raw class=5 type=14", "5000 raw class=7 type=88"});
    ASSERT_TRUE(
        SendScript(first, 7, {a.get()},
                   {"CSTACallOfferedDevice - new call (PID=5000 CallID=101)",
                    "CSTACallOfferedDevice - handled (PID=5000 Class=4 Type=57 CallID=101 Call=found)",
                    "CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=101 Call=found)",
                    "CSTAHeldEvent - handled (PID=5000 Class=4 Type=61 CallID=101 Call=found)",
                    "CSTARetrieveEvent - handled (PID=5000 Class=4 Type=65 CallID=101 Call=found)",
                    "CSTAOriginatedEvent - new call (PID=5000 CallID=202)",
                    // The confirmation reaches its handler, which finds no invocation of its invoke id.
                    "ConfirmInvocation - Fail to find the Invocation Object by InvokeID 0x0 ",
                    "CSTAEvent:: Invalid event class specified 7."}))
        << a->Output() << qtf_->Output();

    // Side B joins: it receives side A's state with the two calls.
    auto b = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b.get()}, "QVOInput: initialised with a received model", 1, 100))
        << b->Output() << "----\n"
        << a->Output();

    // Both sides: the calls of the state are found, call 101 ends, a malformed event is dropped.
    const std::string second =
        Script("second.csta", {"5000 established call=202 dev=5001 state=3 d1=5001",
                               "5000 call-cleared call=101 dev=4001 devtype=1 state=-1 cause=-1",
                               "5000 established call=101 dev=4001 devtype=1 state=3 d1=8000",
                               "5000 delivered call=-1 dev=4002 state=2"});
    ASSERT_TRUE(SendScript(second, 4, {a.get(), b.get()},
                           {"CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=202 Call=found)",
                            "CSTACallClearedEvent - handled (PID=5000 Class=4 Type=54 CallID=101 Call=found)",
                            "CSTAEstablishedEvent - handled (PID=5000 Class=4 Type=59 CallID=101 Call=none)",
                            "CSTADeliveredEvent - Invalid callID specified in Connection (CallID=-1 "
                            "DeviceID=4002 DevType=Static) "
                            "from peripheral 5000."}))
        << a->Output() << "----\n"
        << b->Output();

    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

}  // namespace csta_events_duplex_node_test_local
