/*
 * Checks which configuration messages ConfigureSimplifiedVRU sends to an IVR, in which order, and
 * for which peripheral each table is read. Marker stands in for the real table sources, and
 * Download reduces the captured messages to a few numbers that can be compared with an expected
 * list. The call managers must be linked to the IVR before the download runs, since the links
 * decide whose tables are sent.
 */
#include "kqwide/ivr_link/simplified_vru_download.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/qtf_config/qtf_config_entries.h"
#include "kqwide/ivr_link/ivr_links.h"
#include "model/peripheral/peripheral_test_support.h"

namespace {

using namespace peripheral_test;

// Sets the routing client id directly, which decides whether the call manager can supply the kind
// 7 entry; 0xFFFF stands for no routing client.
struct CallManager : Peripheral {
    CallManager(int32_t id, int32_t routingClientID) : Peripheral(id, "PR1", 51) {
        m_RCServiceRoutingClientID = routingClientID;
    }
};

// Each source writes one trunk entry that names the kind and the source peripheral, so the order of kinds and
// call managers shows in the messages.
ConfigKindSource Marker(int32_t kind) {
    // The kind is captured by value, so the source stays usable after Marker has returned. For
    // kind 9 and call manager 5000 the entry starts with the words 9 and 5000.
    return [kind](Peripheral& of, ConfigKindWriter& writer) {
        return writer.Append(qtf_config::TrunkEntry{kind, of.GetPeripheralID(), -1});
    };
}

class SimplifiedVRUDownloadTest : public PeripheralFixture {
  protected:
    // (kind, entry count, first entry's first two words) of every configuration message.
    struct Seen {
        int32_t pid, kind, count, word0, word1;
        bool operator==(const Seen&) const = default;
    };
    // Runs a download that must succeed. The sink is emptied first, so the result holds the
    // messages of this run alone. The threshold 30 set here comes back as the second word of the
    // kind 7 entry.
    std::vector<Seen> Download(Peripheral& ivr) {
        sink.sent.clear();
        RoutingClientConfigEntry own;
        own.m_RCServiceTimeoutThreshold = 30;
        own.m_RCServiceCFGString = "ivr";
        EXPECT_TRUE(ConfigureSimplifiedVRU(ivr, sink, own, Marker));
        std::vector<Seen> seen;
        for (const SentMessage& m : sink.sent) {
            const int32_t count = m.Word(12);
            // The offsets are in bytes: peripheral id at 0, kind at 8, entry count at 12, first
            // entry from 16. A message without entries has nothing at 16, so zeros are put in its
            // place.
            seen.push_back(
                {m.Word(0), m.Word(8), count, count > 0 ? m.Word(16) : 0, count > 0 ? m.Word(20) : 0});
        }
        return seen;
    }
    IVRLinks links;
};

// Without links, kinds 17 and 22 are still sent and are read from the IVR itself (5001); the
// message of kind 0 without entries is the end.
TEST_F(SimplifiedVRUDownloadTest, AnUnlinkedIVRGetsTheControllerKindsAndTheEndOnly) {
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    EXPECT_EQ(Download(ivr),
              (std::vector<Seen>{{5001, 17, 1, 17, 5001}, {5001, 22, 1, 22, 5001}, {5001, 0, 0, 0, 0}}));
}

// Both call managers have a routing client, 12 and 14, but only 12 appears, between the trunks and
// the dialed numbers of the first. Kind 6 is sent even when it has no entries.
TEST_F(SimplifiedVRUDownloadTest, EachCallManagerGivesItsTablesAndOnlyTheFirstRoutingClientIsAnnounced) {
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    CallManager first(5000, 12);
    CallManager second(5002, 14);
    links.Link(first, ivr);
    links.Link(second, ivr);
    const std::vector<Seen> seen = Download(ivr);
    const std::vector<Seen> expected = {{5001, 17, 1, 17, 5001},
                                        {5001, 22, 1, 22, 5001},
                                        // the first call manager: services (none configured), trunk groups,
                                        // trunks, kind 7, DNs, targets, monitors
                                        {5001, 6, 0, 0, 0},
                                        {5001, 9, 1, 9, 5000},
                                        {5001, 4, 1, 4, 5000},
                                        {5001, 7, 1, 12, 30},
                                        {5001, 10, 1, 10, 5000},
                                        {5001, 8, 1, 8, 5000},
                                        {5001, 11, 1, 11, 5000},
                                        // the second: no second kind 7
                                        {5001, 6, 0, 0, 0},
                                        {5001, 9, 1, 9, 5002},
                                        {5001, 4, 1, 4, 5002},
                                        {5001, 10, 1, 10, 5002},
                                        {5001, 8, 1, 8, 5002},
                                        {5001, 11, 1, 11, 5002},
                                        {5001, 0, 0, 0, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(Traced("ConfigureSimplifiedVRU(IVRPID=5001): CONFIGURED WLK PID=5002"));
}

// The first call manager linked has no routing client, so the single kind 7 entry must carry id 14
// of the second.
TEST_F(SimplifiedVRUDownloadTest, ACallManagerWithoutRoutingClientLeavesKind7ToTheNext) {
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    CallManager without(5000, 0xFFFF);
    CallManager with(5002, 14);
    links.Link(without, ivr);
    links.Link(with, ivr);
    int kind7 = 0;
    for (const Seen& s : Download(ivr)) {
        if (s.kind == 7) {
            ++kind7;
            EXPECT_EQ(s.word0, 14);
        }
    }
    EXPECT_EQ(kind7, 1);
}

TEST_F(SimplifiedVRUDownloadTest, AFailedEntryEndsTheDownloadWithoutEndMessage) {
    Peripheral ivr(5001, "SIMPLIFIED_WBXR_VRU", 13);
    CallManager cm(5000, 12);
    links.Link(cm, ivr);
    RoutingClientConfigEntry own;
    // The return type is spelled out because the two branches return different types, a
    // ConfigKindSource and a lambda.
    auto failing = [](int32_t kind) -> ConfigKindSource {
        if (kind != 10) return Marker(kind);
        return [](Peripheral&, ConfigKindWriter&) { return false; };
    };
    sink.sent.clear();
    EXPECT_FALSE(ConfigureSimplifiedVRU(ivr, sink, own, failing));
    // Asserted, not just expected, because back() on an empty list is undefined.
    ASSERT_FALSE(sink.sent.empty());
    // The kinds run 6, 9, 4, 7, 10, so a failure at 10 leaves 7 as the last message.
    EXPECT_EQ(sink.sent.back().Word(8), 7);  // nothing after the kind before the failure
    EXPECT_TRUE(
        Traced("Peripheral::ConfigureSimplifiedVRU - DialedNumberConfigEntry VString encoding failed!"));
}

}  // namespace
