// Zelvo publishing on a duplex pair whose sides differ: side A listens for Zelvo clients, side B has QEX
// publishing switched off in its registry ("Disable"), so its service drops every event. The congestion
// control row of central-sim makes the deployment one of QEX end-point auto-configuration: side A sends its
// end point to both sides when its configuration is complete, and the central controller is asked to
// register the QEX service. Both sides publish the clock's time reports with every tick and end with the
// same model checksum: the last sequence number, part of the model, counts alike on a side that sends
// events and on one that drops them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "qex_node_support.h"
#include "qtf_duplex_node_fixture.h"

namespace qex_sides_duplex_node_test_local {

using namespace qtf_duplex_test;
using qex_node_support::FreeLoopbackPort;

class QexSidesDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    QexSidesDuplexNodeTest() {
        ports_ = {FreeLoopbackPort(), FreeLoopbackPort()};
        moreRegistry_ = [this](const std::string& machine, const char* side) {
            if (side[0] == 'A')
                return qex_node_support::AppendQexListener(machine, kBase, ports_[0], ports_[1]);
            std::ofstream out(machine + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase << "\\KQ\\CurrentVersion\\QEX]\n";
            out << "\"Disable\"=dword:00000001\n";
            return static_cast<bool>(out);
        };
    }
    std::vector<int> ports_;
};

TEST_F(QexSidesDuplexNodeTest, SidesThatDifferInPublishingCountAlikeAndExchangeTheirEndPoints) {
    ASSERT_EQ(std::count(ports_.begin(), ports_.end(), 0), 0);
    // Deployment type 5 with a peripheral of client type 30: Zelvo publishing and end-point
    // auto-configuration.
    central_->Send("section 40 1 1 " + Row().I32(2).I32(5).Str("label").Hex());
    ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
    StartPair();
    if (HasFatalFailure()) return;
    KeepQtfAlive();
    ASSERT_TRUE(TickUntil({a_.get()}, "QEXController::Started QEX service", 1, 20)) << a_->Output();
    ASSERT_TRUE(TickUntil({b_.get()}, "QEXController::InitService: QEX service is disabled", 1, 20))
        << b_->Output();

    // Side A told the pair's input its end point once its configuration was complete (side B, whose received
    // model holds no configuration sequence number, tells nothing); side A stores it and asks the central
    // controller to register the service (class 129, type 43).
    const std::string exchange = "ExchangeQVOQEXConfiguation: QEX Registry Exchange Details";
    EXPECT_EQ(Count(*a_, exchange), 1) << a_->Output();
    const std::string stored = "StoreQVOExchangedQEXMachineDetails : Received QVOExchange Message";
    EXPECT_GE(Count(*a_, stored), 1) << a_->Output();
    ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 129 43 ", 1, 20)) << central_->Output();

    // Time reports with every tick, published by side A and dropped by side B.
    for (int i = 0; i < 5; ++i) Tick();
    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace qex_sides_duplex_node_test_local
