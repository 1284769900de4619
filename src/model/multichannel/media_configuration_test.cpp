/*
 * Feeds hand-built configuration rows through the real decoder and checks the tables, events,
 * traces and messages that result. The first fixture calls the Process functions directly and
 * records what the QTF and CTI sinks receive; the second fills the tables through media_domains,
 * sends the state to a new model and looks there. The form, the trace mask, the sinks and the
 * class descriptions are process-wide, so the fixtures and tests that change them set them afresh
 * or put them back.
 */
#include "model/multichannel/media_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/decoders/config_events.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/cti_config_targets.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "model/agent/data/agent_codes.h"
#include "model/multichannel/media_domains.h"
#include "model/multichannel/multichannel_test_support.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/table_config/domain_service_levels.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace media_configuration_test_local {

using config_rows_test::Row;
using namespace multichannel_test;

// Stands in for the CTI side with a single target, whose number 4 opens the expected header. The
// bodies are copied, because the pointer is only lent for the call.
struct CtiServers : CtiConfigTargets {
    std::vector<CtiBlockRef> CtiBlocks() override { return {{4, 20}}; }
    void SendCtiConfigUpdate(const CtiBlockRef&, const uint8_t* body, size_t length) override {
        sent.emplace_back(body, body + length);
    }
    std::vector<std::vector<uint8_t>> sent;
};

// Appends the fields in the order the decoder reads them. The operation is not part of the row;
// Apply hands it to Read separately.
Row MediaClassRow(int32_t id, int32_t life, int32_t start, int32_t duration) {
    return Row().I32(id).I32(life).I32(start).I32(duration);
}

Row DomainRow(int32_t id, int32_t mediaClass, int32_t life = -1, int32_t duration = -1,
              const std::string& name = "", const std::string& description = "") {
    Row row;
    // The values fixed here return in the expectations: 1 is interruptible, 20 and 2 are the
    // service level threshold and type, and the second -1 is the task start timeout. The 10, 3 and
    // 180 of the next line are dumped in the order 10, 180, 3.
    row.I32(id).I32(mediaClass).U8(1).U8(0).U8(0).U8(0).I32(life).I32(-1).I32(20).U16(2).U16(0);
    return row.I32(duration).I32(10).I32(3).I32(180).Str(name).Str(description);
}

// Peripheral 5000 of the multichannel fixture, filed in the control block's peripheral list so that the
// configuration reaches it; its QTF link is up.
class MediaConfigurationTest : public MultichannelTest {
  protected:
    void SetUp() override {
        MultichannelTest::SetUp();
        // The control block files the fixture's peripheral as its own.
        RemovePeripheralMaker();
        // For this one AddPeripheral the maker ignores its arguments and returns the fixture's own
        // object, so the block files that very peripheral and the row updates reach it.
        RegisterPeripheralMaker([this](int32_t, const char*, int32_t) { return peripheral; });
        ASSERT_EQ(block->AddPeripheral(5000, "PR1", 1), peripheral);
        // The temporary maker captures this fixture, so it must not outlive the set-up; the
        // ordinary one takes its place again.
        RemovePeripheralMaker();
        RegisterPeripheralMaker(&MakeModelPeripheral);
        peripheral->SetStateValue(QTF_IDLE);
        Peripheral::SetQtfSink(&qtf);
        SetCtiConfigTargets(&cti);
        // An earlier test may have left the CTI form switched off, so each test starts from a
        // known value.
        media_configuration::SetTellsCTIServers(true);
        // 0x80 is the bit the configuration traces ask for; without it no Traced expectation could
        // be met.
        LnqSetTraceMask(0x80);
    }
    // The tables are emptied and the peripheral is taken out of the block while the model still
    // exists. The sinks are members of this fixture, so the static pointers to them are cleared
    // before it is destroyed.
    void TearDown() override {
        media_domains::RemoveAllMediaRoutingDomains(*block);
        media_domains::RemoveAllMediaClasses(*block);
        block->RemovePeripheral(peripheral, 1);
        SetCtiConfigTargets(nullptr);
        Peripheral::SetQtfSink(nullptr);
        MultichannelTest::TearDown();
    }
    // Decodes the row and calls the Process function that fits the record type, without going
    // through the registered table handlers. Operation 1 adds, 2 deletes and 3 updates. A failed
    // decode ends this helper, not the calling test.
    template <class Record>
    void Apply(int32_t operation, const Row& row) {
        const uint8_t* cursor = row.bytes.data();
        Record record;
        config_rows_test::RecordingReporter reporter;
        ASSERT_TRUE(Record::Read(operation, cursor, row.bytes.data() + row.bytes.size(), record, reporter));
        if constexpr (std::is_same_v<Record, config_rows::MediaClassConfigRecord>) {
            media_configuration::ProcessMediaClass(*block, record);
        } else {
            media_configuration::ProcessMediaRoutingDomain(*block, record);
        }
    }
    // Counts one event id among the reports. Tests that want the count of a single step clear
    // outputs.displayed before it.
    int Reported(uint32_t id) const {
        const std::vector<uint32_t> ids = ReportedIds();
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
    MediaRoutingDomain* Domain(int32_t id) { return media_domains::FindMediaRoutingDomain(*block, id); }

    peripheral_test::RecordingSink qtf;
    CtiServers cti;
};

// Ids 1 and 38 fall into the same bucket. A value of -1 in an MRD falls back to its media class,
// and to 0 when the class has -1 too or does not exist; MRD 5 names class 9, which is never added,
// and so depends on its own values.
TEST_F(MediaConfigurationTest, DomainsShareBucketsByIdAndTakeTheirMediaClassTiming) {
    Apply<config_rows::MediaClassConfigRecord>(1, MediaClassRow(2, 3600, -1, 600));
    Apply<config_rows::MediaClassConfigRecord>(1, MediaClassRow(3, -1, -1, -1));
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(1, 2));
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(38, 3));
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(5, 9, 120, 30));
    ASSERT_NE(Domain(1), nullptr);
    ASSERT_NE(Domain(38), nullptr);
    EXPECT_EQ(Domain(1)->GetBucketIndex(), 1);
    EXPECT_EQ(Domain(38)->GetBucketIndex(), 1);
    // Both MRDs must hang in one chain: a lookup that looked no further than the bucket's head
    // would miss one of them.
    EXPECT_EQ(block->GetMRDomainTable().GetBucket(1).count, 2);
    EXPECT_EQ(Domain(1)->GetTaskLife(), 3600);        // the class's
    EXPECT_EQ(Domain(1)->GetMaxTaskDuration(), 600);  // the class's
    EXPECT_EQ(Domain(1)->GetTaskStartTimeout(), 0);   // -1 in both
    EXPECT_EQ(Domain(38)->GetTaskLife(), 0);          // -1 in a class of -1
    EXPECT_EQ(Domain(5)->GetTaskLife(), 120);         // its own; class 9 unknown
    EXPECT_EQ(Domain(5)->GetMaxTaskDuration(), 30);
    EXPECT_EQ(Domain(2), nullptr);

    // What the agent model reads.
    MediaRoutingDomainSettings settings;
    // The provider works without InstallMediaConfiguration, because it reads the control block's
    // table itself.
    MediaRoutingDomains& domains = media_configuration::ControlBlockDomains();
    ASSERT_TRUE(domains.FindMediaRoutingDomain(1, &settings));
    EXPECT_EQ(settings.taskLife, 3600);
    EXPECT_EQ(settings.interruptible, 1);
    EXPECT_EQ(settings.serviceLevelThreshold, 20);
    EXPECT_EQ(settings.serviceLevelType, 2);
    EXPECT_FALSE(domains.FindMediaRoutingDomain(2, &settings));

    // Updating the class moves the MRD's fallback with it; deleting it leaves the MRD without one.
    Apply<config_rows::MediaClassConfigRecord>(3, MediaClassRow(2, 900, 15, 600));
    // No MRD row was applied in between. The fallback is worked out when it is asked for, so the
    // life goes from 3600 to 900 and the start timeout from 0 to 15.
    EXPECT_EQ(Domain(1)->GetTaskLife(), 900);
    EXPECT_EQ(Domain(1)->GetTaskStartTimeout(), 15);
    // A delete goes by the id alone; the zeros in the rest of the row are not used.
    Apply<config_rows::MediaClassConfigRecord>(2, MediaClassRow(2, 0, 0, 0));
    EXPECT_EQ(Domain(1)->GetTaskLife(), 0);
    // Class 3 is the one left, and so the single line of the dump below.
    EXPECT_EQ(media_domains::CountMediaClasses(*block), 1);

    std::string text;
    media_domains::DumpMediaClasses(*block, text);
    EXPECT_EQ(text, "MediaClassID\n         3        -1           -1              -1\n");
    text.clear();
    media_domains::DumpMediaRoutingDomains(*block, text);
    // The dump prints the MRD's stored values, so -1 appears where the getters give the fallback.
    // The leading line break ties the match to the start of a line.
    const std::string domain1 =
        "\n        1           2         Y             -1           -1                 20                  2 "
        "    "
        "          -1               10             180                   3\n";
    // A search and not a comparison, since MRDs 38 and 5 are in the dump as well.
    EXPECT_NE(text.find(domain1), std::string::npos) << text;
}

// The service level defaults the QTF's service entries read are the MRD's own, from the table.
TEST_F(MediaConfigurationTest, TheServiceEntriesReadTheDomainsServiceLevels) {
    // Puts the provider behind GetDomainServiceLevels in place; the first call in the process does
    // it, and later ones keep it.
    media_configuration::InstallMediaConfiguration(true);
    // Class 2 is not configured here, and need not be: the threshold and type come from the MRD
    // itself.
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(1, 2));
    int32_t threshold = 0;
    int32_t type = 0;
    ASSERT_TRUE(GetDomainServiceLevels().FindDomainServiceLevel(1, &threshold, &type));
    EXPECT_EQ(threshold, 20);
    EXPECT_EQ(type, 2);
    EXPECT_FALSE(GetDomainServiceLevels().FindDomainServiceLevel(2, &threshold, &type));
}

// A QTF's whole configuration download carries every MRD of the table as kind 22, bucket 0 upwards and
// each bucket from its head: 1 and 38 share bucket 1 (1 filed first), 5 is in bucket 5.
TEST_F(MediaConfigurationTest, TheDownloadSendsEveryDomainInBucketOrder) {
    // Registers the source that writes kind 22 into the download; without it the download would
    // have no MRD entries to look for.
    media_configuration::InstallMediaConfiguration(true);
    // Added in the order 5, 1, 38, so the expected 1, 38, 5 can come from the bucket walk and not
    // from the order of arrival.
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(5, 9));
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(1, 2));
    // A class id above 255 shows that more than the lowest byte is sent: 0x103 becomes 3, 1, 0, 0.
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(38, 0x103));
    // The three rows above have each sent an update of the same type and kind, which would be
    // counted with the download.
    qtf.sent.clear();

    ASSERT_TRUE(ConfigDownload(*peripheral, &qtf).Run());
    std::vector<std::vector<uint8_t>> domains;
    // Picks the messages of type 8 whose word at offset 8, the entry kind, is 22; the other kinds
    // of the download are ignored.
    for (const peripheral_test::SentMessage& m : qtf.sent)
        if (m.type == 8 && m.Word(8) == 22) domains.push_back(m.body);
    ASSERT_EQ(domains.size(), 1u);
    // Numbers are little-endian: 0x88, 0x13 is 0x1388, or 5000. Four header words make 16 bytes
    // and three entries of 8 bytes make 24, so the body has 40.
    const std::vector<uint8_t> kind22 = {0x88, 0x13, 0, 0, 1, 0, 0, 0, 22, 0, 0, 0,  // PID 5000, set, kind 22
                                         3,    0,    0, 0,                           // 3 entries
                                         1,    0,    0, 0, 2, 0, 0, 0,               // MRD 1, class 2
                                         38,   0,    0, 0, 3, 1, 0, 0,               // MRD 38, class 0x103
                                         5,    0,    0, 0, 9, 0, 0, 0};              // MRD 5, class 9
    EXPECT_EQ(domains[0], kind22);
}

// The update kind in the CTI header is the operation for a delete or update and 1 otherwise, so
// the step with operation 9 arrives as 1. The golden body also shows the string form: "chat" is
// its length 4 in two bytes, the text and two zeros, 8 bytes in all.
TEST_F(MediaConfigurationTest, EveryDomainRowReachesTheQtfAndTheCtiServerWhateverBecameOfIt) {
    // The steps build on each other and must stay in this order: the second add is a duplicate
    // because of the first, and the second delete finds nothing because of the one before.
    struct Step {
        int32_t operation;
        int32_t id;
        uint32_t event;  // 0: none
        const char* trace;
        // Tells about MRD 5 in every step, also in the one that updates the unknown MRD 7 and
        // leaves 5 alone.
        bool present;  // the MRD after the step
    } steps[] = {
        {1, 5, 0, "MediaRoutingDomainID 5 ADDED to KQ configuration.", true},
        {1, 5, config_events::kEventDuplicateAdd, "MediaRoutingDomainID 5 ADDED to KQ configuration.", true},
        {3, 5, 0, "MediaRoutingDomainID 5 Updated in KQ configuration.", true},
        {3, 7, config_events::kEventUpdateMissing, nullptr, true},
        {2, 5, 0, "MediaRoutingDomainID 5 REMOVED from KQ configuration.", false},
        {2, 5, config_events::kEventDeleteMissing, nullptr, false},
        {9, 5, config_events::kEventBadOperation, nullptr, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.operation) + " " + std::to_string(step.id));
        // Cleared per step, so the counts of one event, one QTF message and one CTI message belong
        // to this row alone.
        outputs.displayed.clear();
        qtf.sent.clear();
        cti.sent.clear();
        // The duration 45 is the row's own, so the CTI entry carries it although class 0x102 is
        // not configured.
        Apply<config_rows::MediaRoutingDomainConfigRecord>(
            step.operation, DomainRow(step.id, 0x102, -1, 45, "chat", "web chat"));
        if (step.event != 0) {
            EXPECT_EQ(Reported(step.event), 1);
        }
        if (step.trace != nullptr) {
            EXPECT_TRUE(Traced(step.trace));
        }
        EXPECT_EQ(Domain(5) != nullptr, step.present);
        // The QTF: configuration entry kind 22 with the MRD and its media class.
        ASSERT_EQ(qtf.sent.size(), 1u);
        EXPECT_EQ(qtf.sent[0].type, 8);
        // 16 bytes of header and one entry of 8 bytes: the MRD at offset 16 and its class at 20.
        ASSERT_EQ(qtf.sent[0].body.size(), 24u);
        EXPECT_EQ(qtf.sent[0].Word(8), 22);
        EXPECT_EQ(qtf.sent[0].Word(16), step.id);
        EXPECT_EQ(qtf.sent[0].Word(20), 0x102);
        // The CTI server: header (CTI number, update kind, item 13, one entry, value 1) and the entry.
        ASSERT_EQ(cti.sent.size(), 1u);
        // clang-format off
        const std::vector<uint8_t> golden = {
            4, 0, 0, 0,  static_cast<uint8_t>(step.operation == 2 || step.operation == 3 ? step.operation : 1),
            0, 0, 0,  13, 0, 0, 0,  1, 0, 0, 0,  1, 0, 0, 0,
            static_cast<uint8_t>(step.id), 0, 0, 0,  45, 0, 0, 0,  1, 0, 0, 0,
            4, 0, 'c', 'h', 'a', 't', 0, 0,  8, 0, 'w', 'e', 'b', ' ', 'c', 'h', 'a', 't', 0, 0,
        };
        // clang-format on
        EXPECT_EQ(cti.sent[0], golden);
    }
}

// The form without CTI servers: an MRD added twice is reported once and traced twice, its update traced,
// and no CTI server hears of it.
TEST_F(MediaConfigurationTest, TheFormWithoutCtiServersTracesTheDomainAsAMediaClass) {
    // Switches the CTI messages off and the trace texts over in one call, overriding what SetUp
    // chose.
    media_configuration::InstallMediaConfiguration(false);
    int duplicates = 0;
    // An add, the same add again and an update. The duplicate is traced like the first add, so
    // both expect the same text.
    for (int32_t operation : {1, 1, 3}) {
        outputs.displayed.clear();
        Apply<config_rows::MediaRoutingDomainConfigRecord>(operation, DomainRow(5, 1));
        EXPECT_TRUE(Traced(operation == 1 ? "Media Class ID 5 ADDED to KQ configuration."
                                          : "Media Class ID 5 Updated in KQ configuration."));
        duplicates += Reported(config_events::kEventDuplicateAdd);
    }
    // The form is process-wide, so it goes back to the tvl one before the test ends.
    media_configuration::InstallMediaConfiguration(true);
    EXPECT_EQ(duplicates, 1);
    EXPECT_TRUE(cti.sent.empty());
    // The form does not touch the QTFs: three rows, three messages, the duplicate included.
    EXPECT_EQ(qtf.sent.size(), 3u);
}

TEST_F(MediaConfigurationTest, AnEmptyNameStillTakesItsFourBytesAndQtdmTellsNoCtiServer) {
    // Only the CTI switch is changed here, and the next SetUp turns it on again.
    media_configuration::SetTellsCTIServers(false);
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(6, 1));
    EXPECT_TRUE(cti.sent.empty());
    EXPECT_EQ(qtf.sent.size(), 1u);
    // BuildCTIEntry needs nothing but a decoded record, so this second row is read and never
    // applied.
    config_rows::MediaRoutingDomainConfigRecord record;
    const Row row = DomainRow(6, 1, -1, 7, "", "x");
    const uint8_t* cursor = row.bytes.data();
    config_rows_test::RecordingReporter reporter;
    ASSERT_TRUE(config_rows::MediaRoutingDomainConfigRecord::Read(
        1, cursor, row.bytes.data() + row.bytes.size(), record, reporter));
    const std::vector<uint8_t> entry = media_configuration::BuildCTIEntry(*block, record);
    // The empty name is a zero length and two filling zeros; "x" is the length 1, the letter and
    // one filling zero. Both take 4 bytes, so the entry has 20.
    const std::vector<uint8_t> tail = {0, 0, 0, 0, 1, 0, 'x', 0};
    ASSERT_EQ(entry.size(), 12u + tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), entry.begin() + 12));
}

// Each agent gets an entry in MRD 5 and one in MRD 1. The second is the control: deleting 5 must
// log the agent out there and leave 1 alone.
TEST_F(MediaConfigurationTest, DeletingADomainLogsEveryAgentOutOfItAndDropsTheirEntries) {
    Apply<config_rows::MediaRoutingDomainConfigRecord>(1, DomainRow(5, 2));
    Group(101, 6001);
    Agent* ann = Add("1001", 5001);
    Agent* bob = Add("1002", 5002);
    for (Agent* agent : {ann, bob}) {
        Member(*agent, 6001, 5, 101, agent_state::NOT_READY);
        Entry(*agent, 5, agent_state::NOT_READY);
        Entry(*agent, 1, agent_state::NOT_READY);
    }
    // Drops the records made while the agents were set up, so a logout found below stems from the
    // delete.
    traces.records.clear();
    Apply<config_rows::MediaRoutingDomainConfigRecord>(2, DomainRow(5, 2));
    EXPECT_EQ(Domain(5), nullptr);
    for (Agent* agent : {ann, bob}) {
        EXPECT_EQ(agent->GetMRDListEntry(5), nullptr);
        EXPECT_NE(agent->GetMRDListEntry(1), nullptr);  // the other MRDs stay
    }
    // The part of an agent's trace record that gives the new state and the MRD; the agent's id is
    // matched separately at the start of the record.
    const std::string logout = " st=" + std::to_string(agent_state::LOGOUT) + " mrd=5";
    for (const char* id : {"5001 ", "5002 "}) {
        EXPECT_TRUE(std::any_of(traces.records.begin(), traces.records.end(), [&](const std::string& r) {
            // rfind from position 0 is a starts-with test, and the space after the id keeps a
            // longer id with the same digits from matching.
            return r.rfind(id, 0) == 0 && r.find(logout) != std::string::npos;
        })) << id;
    }
    EXPECT_FALSE(Sent().empty());  // the central controller hears the logouts

    // A second delete finds nothing and logs nobody out.
    traces.records.clear();
    outputs.displayed.clear();
    Apply<config_rows::MediaRoutingDomainConfigRecord>(2, DomainRow(5, 2));
    EXPECT_EQ(Reported(config_events::kEventDeleteMissing), 1);
    // The missing MRD is noticed before any agent is visited, so the event is the whole effect.
    EXPECT_TRUE(traces.records.empty());
}

// Works on the tables without peripherals or CTI servers. The table set-up is installed before
// CreateModel, because the control block that needs it is made there.
class MediaDomainsTransferTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        media_domains::InstallTableSetUp();
        CreateModel();
    }
    MediaRoutingDomain* Domain(int32_t id) { return media_domains::FindMediaRoutingDomain(*block, id); }
    // Adds the record twice: the second call must return null and leave the first object in place.
    // The first test below also relies on the trace that this refusal writes.
    template <class Record>
    void Add(const Row& row) {
        const uint8_t* cursor = row.bytes.data();
        Record record;
        config_rows_test::RecordingReporter reporter;
        ASSERT_TRUE(Record::Read(1, cursor, row.bytes.data() + row.bytes.size(), record, reporter));
        if constexpr (std::is_same_v<Record, config_rows::MediaClassConfigRecord>) {
            ASSERT_NE(media_domains::AddMediaClass(*block, record), nullptr);
            EXPECT_EQ(media_domains::AddMediaClass(*block, record), nullptr);  // refused: there already
        } else {
            ASSERT_NE(media_domains::AddMediaRoutingDomain(*block, record), nullptr);
            EXPECT_EQ(media_domains::AddMediaRoutingDomain(*block, record), nullptr);
        }
    }
};

TEST_F(MediaDomainsTransferTest, ClassesAndDomainsTravelWithTheStateAndFileThemselvesOnTheReceivingSide) {
    Add<config_rows::MediaClassConfigRecord>(MediaClassRow(2, 3600, 30, 600));
    Add<config_rows::MediaRoutingDomainConfigRecord>(DomainRow(1, 2, -1, -1, "voice", "calls"));
    Add<config_rows::MediaRoutingDomainConfigRecord>(DomainRow(38, 2, 60));
    EXPECT_TRUE(Traced("QVOCtrlBlock::AddMediaRoutingDomain - MediaRoutingDomain 38 already added!"));
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    // The sending model is destroyed first, so whatever is found afterwards can only come from the
    // records.
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    // The fixture's block pointer belonged to the destroyed model and has to be fetched again
    // before Domain is used.
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    ASSERT_NE(Domain(1), nullptr);
    ASSERT_NE(Domain(38), nullptr);
    // MRD 1 travelled with -1, so 3600 shows that it finds its class in the received tables too.
    EXPECT_EQ(Domain(1)->GetTaskLife(), 3600);
    EXPECT_EQ(Domain(1)->GetEnterpriseName(), "voice");
    EXPECT_EQ(Domain(1)->GetDescription(), "calls");
    EXPECT_EQ(Domain(1)->GetServiceLevelType(), 2);
    EXPECT_EQ(Domain(38)->GetTaskLife(), 60);
    ASSERT_NE(media_domains::FindMediaClass(*block, 2), nullptr);
    EXPECT_EQ(media_domains::FindMediaClass(*block, 2)->GetTaskStartTimeout(), 30);
    // The count shows that each MRD was filed once on arrival.
    EXPECT_EQ(media_domains::CountMediaRoutingDomains(*block), 2);
}

// qvo-tdm's MRD has no name and no description: neither is described nor travels; the rest do.
TEST_F(MediaDomainsTransferTest, TdmDomainsTravelWithoutNameAndDescription) {
    // Switches the process to the tdm flavour for the length of this test; its destructor switches
    // back even when an assertion leaves the test early.
    struct TdmForm {
        // The class description is shared by all MRDs and kept once built. Emptying the members
        // and setting the version to -1 has it built anew for the current flavour.
        static void Describe() {
            ClassInfo& info = MediaRoutingDomain::StaticClassInfo();
            info.members = FieldTable();
            info.version = -1;
        }
        TdmForm() {
            PeripheralAgents::SetTVLFlavour(false);
            Describe();
        }
        ~TdmForm() {
            PeripheralAgents::SetTVLFlavour(true);
            Describe();
        }
    } tdm;
    Add<config_rows::MediaClassConfigRecord>(MediaClassRow(2, 3600, 30, 600));
    Add<config_rows::MediaRoutingDomainConfigRecord>(DomainRow(1, 2, -1, 45, "voice", "calls"));
    // Builds the description now, so that its members can be checked before anything is sent.
    Domain(1)->MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : Domain(1)->GetClassInfo()->members.entries)
        names.push_back(member.name);
    const std::vector<std::string> expected = {"m_MRDomainID",
                                               "m_MediaClassID",
                                               "m_TaskLife",
                                               "m_TaskStartTimeout",
                                               "m_MaxTaskDuration",
                                               "m_Interruptible",
                                               "m_ServiceLevelThreshold",
                                               "m_ServiceLevelType",
                                               "m_MaxCallsInQueue",
                                               "m_MaxTimeInQueue",
                                               "m_MaxCallsInQueuePerCallType"};
    // Guards the step back from the end below. The list may begin with members described
    // elsewhere, so its last eleven names are compared.
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - expected.size(), names.end()), expected);
    EXPECT_EQ(std::find(names.begin(), names.end(), "m_EnterpriseName"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "m_Description"), names.end());
    // Gives the sender a name that would be noticed if it travelled; the received MRD must have an
    // empty one.
    Domain(1)->m_EnterpriseName = "kept here only";
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    ASSERT_NE(Domain(1), nullptr);
    EXPECT_EQ(Domain(1)->GetEnterpriseName(), "");
    EXPECT_EQ(Domain(1)->GetMaxTaskDuration(), 45);
    EXPECT_EQ(Domain(1)->GetTaskLife(), 3600);
    // The checksum of the received model equals the sender's although the names differ, so the
    // name is not part of it either.
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
}

}  // namespace media_configuration_test_local
