/*
 * Tests the configuration tables from the raw bytes of a row to the changed model, the events and
 * the messages to the CTI servers. Small builders make the rows, and the fixture's Apply hands
 * them to DispatchTableRows as one section. Peripherals and subsystem services are replaced by
 * recorders that write into one shared log, so a test can check what was called and in which
 * order. Events are read back from the captured output, which needs the trace message ID learnt
 * first, so that plain traces can be left out. The later tests also drive the download exchange,
 * the state transfer to a standby side and the wipe.
 */
#include "config/config_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/config_exchange.h"
#include "config/config_table_objects.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/ic_messages/ic_messages.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/cti_config_targets.h"
#include "config/model_objects/cti_config_update.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/dialed_number.h"
#include "config/model_objects/expanded_call_variable.h"
#include "config/model_objects/peripheral_config_target.h"
#include "config/statistics_tables.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "controller/seams/disk_writer.h"
#include "controller/seams/qex_service.h"
#include "controller/seams/qtf_control_blocks.h"
#include "controller/test_peripheral_test_support.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"

namespace config_tables_test_local {

using config_rows_test::Row;

// The arguments follow the order of the row: route ID, service, target, target type. The third
// value on the wire is the same in each test.
Row RouteRow(int32_t id, int32_t service, int32_t target, int32_t type) {
    return Row().I32(id).I32(service).I32(0x5A8C0000).I32(target).I32(type);
}
// The order is target ID, route ID, a fixed value, network trunk group ID and DNIS text. The DNIS
// goes in as text, so tests can send forms such as "0x1F" and "-5".
Row TargetRow(int32_t id, int32_t route, int32_t ntg, const std::string& dnis) {
    return Row().I32(id).I32(route).I32(5).I32(ntg).Str(dnis);
}
// The tests vary the ID, client type, desk settings, multi-line flag, name and routing client; the
// other fields are fixed. The default routing client 0xFFFF means none, so a test that files
// dialed numbers must pass a number of its own, such as 12.
Row PeripheralRow(uint16_t id, int16_t clientType, int32_t desk, uint8_t multiline, const std::string& name,
                  uint16_t routingClient = 0xFFFF) {
    Row row;
    row.U16(id).U16(routingClient).U16(30).U16(1).U16(5).U16(static_cast<uint16_t>(clientType));
    row.I32(7).U16(10).U16(1).I32(desk).U16(1).U8(1).U8(0).U8(multiline).U8(0).U8(2).U8(0);
    row.I32(4).I32(50).I32(0);
    return row.Str(name).Str("").Str("vars");
}
Row QueueRow(int32_t id, int32_t members, const std::string& name) {
    return Row().I32(id).I32(members).Str(name).Str("desc");
}
// Side, host, port and address vary; the update test relies on side and host staying the same
// while port and address change.
Row MachineRow(uint16_t side, uint16_t host, uint16_t port, const std::string& address) {
    return Row()
        .U16(side)
        .U16(host)
        .U16(2)
        .U16(3)
        .U16(4)
        .U16(port)
        .U16(7000)
        .U16(1)
        .I32(0)
        .Str(address)
        .Str("h")
        .Str("");
}
// The last two bytes are the time source and the single sign-on flag, which the tests change
// separately to see which one makes the peripherals hear of it.
Row PhysicalRow(int32_t heartbeat, int16_t interval, uint8_t timeSource, uint8_t sso) {
    return Row().I32(heartbeat).I32(0).U16(static_cast<uint16_t>(interval)).U8(timeSource).U8(sso);
}
Row CongestionRow(int32_t mode, int32_t deployment, const std::string& label) {
    return Row().I32(mode).I32(deployment).Str(label);
}

// A peripheral that records what the configuration tables ask of it, and keeps its own dialed numbers
// (removed with its objects).
class RecordingPeripheral : public TestPeripheral {
  public:
    RecordingPeripheral(int32_t id, const char* name, int32_t clientType, std::vector<std::string>* log)
        : TestPeripheral(id, name, clientType), m_Log(log) {}
    // The base class stores the values first, so the getters the tests read show the row; the note
    // then records the operation the row was decoded with, not the values.
    void SetConfiguration(const config_rows_kq::PeripheralConfigRecord& record) override {
        TestPeripheral::SetConfiguration(record);
        Note("config " + std::to_string(record.Operation));
    }
    void IdleQTF() override { Note("idle"); }
    void RemoveAllObjects() override {
        Note("remove-all");
        m_DialedNumbers.RemoveAll();
    }
    void ReportProcessorOffline() override { Note("offline"); }
    void SendQTFDeviceConfiguration() override { Note("device-config"); }
    // A missing route is marked in the note, so a test that compares the whole log would notice a
    // row handed on without its route object.
    void ConfigureRouteTable(const config_rows_kq::RouteConfigRecord& record,
                             RoutePerformBase* route) override {
        Note("route " + std::to_string(record.RouteID) + " svc " +
             std::to_string(record.ServiceSkillTargetID) + " target " + std::to_string(record.SkillTargetID) +
             " type " + std::to_string(record.SkillTargetType) + (route != nullptr ? "" : " no-route"));
    }
    // Each recording peripheral claims any service from 100 up. Which one gets a route row is
    // therefore settled by the skill targets or the array members, not by this answer.
    bool HasService(int32_t id) override { return id >= 100; }
    // Service 100 gives 10 and service 101 gives 11; the peripheral target test looks for these
    // two numbers.
    int32_t GetServicePeripheralNumber(int32_t id) override { return id >= 100 ? id - 90 : -1; }
    void SetCallRejectionPercentage(int16_t level, int16_t percent) override {
        Note("congestion " + std::to_string(level) + " " + std::to_string(percent));
    }
    void ConfigureDefaultRoute(const config_rows::DefaultRouteConfigRecord& record) override {
        Note("default route " + std::to_string(record.GetRouteID()));
    }
    void ConfigureDialerPortMapTable(const config_rows::DialerPortMapConfigRecord& record) override {
        Note("dialer " + std::to_string(record.GetDialerID()) + " " + record.GetStation());
    }
    // The target pointer is null when the target has been deleted, and the note then ends in
    // "none".
    void UpdatePeripheralTargetToActiveQTFs(const config_rows_kq::PeripheralTargetConfigRecord& record,
                                            PeripheralTarget* target) override {
        Note("target " + std::to_string(record.PeripheralTargetID) + (target != nullptr ? "" : " none"));
    }

    DialedNumberTables m_DialedNumbers;

  private:
    // The ID in front of each note lets one log show the order of calls across several
    // peripherals.
    void Note(const std::string& what) {
        if (m_Log != nullptr) m_Log->push_back(std::to_string(m_PeripheralID) + ": " + what);
    }
    // Borrowed from the fixture, or null for no recording. The list has to outlive the peripheral,
    // because removal still writes notes.
    std::vector<std::string>* m_Log;
};

class FakeQtf : public QtfControlBlocks {
  public:
    QTFCtrlBlock* Allocate(int32_t id) override {
        // ID 9 gets no control block, which gives the tests a peripheral without a QTF. For other
        // IDs the address of a plain int serves as a non-null handle and must not be read as a
        // QTFCtrlBlock.
        return id == 9 ? nullptr : reinterpret_cast<QTFCtrlBlock*>(&block);
    }
    void Release(QTFCtrlBlock*) override { ++released; }
    int block = 0;
    int released = 0;
};

// One object stands in for five subsystems, so their calls meet in one place and can be compared
// with the peripherals' notes in the shared log.
class RecordingServices : public CtiConfigTargets,
                          public StatisticsTables,
                          public DiskWriter,
                          public QexService,
                          public PeripheralConfigTarget {
  public:
    std::vector<CtiBlockRef> CtiBlocks() override { return blocks; }
    void SendCtiConfigUpdate(const CtiBlockRef& block, const uint8_t* body, size_t length) override {
        // The bytes are copied, since the pointer is good for the length of the call and the tests
        // look at the update later.
        sent.emplace_back(block.xrbHandle, std::vector<uint8_t>(body, body + length));
    }
    std::vector<PeripheralBase*> PeripheralsOfNetworkTrunkGroup(int32_t ntg) override {
        // Indexing the map adds an empty list for an unknown group, so such a group has no
        // peripherals.
        return ntgUsers[ntg];
    }
    bool ServiceArrayMembers(int32_t id, std::vector<ServiceArrayMemberRef>* members) override {
        auto it = arrays.find(id);
        // False tells ConfigureRoutes that the ID is no service array and sends the row on to the
        // owner lookup.
        if (it == arrays.end()) return false;
        *members = it->second;
        return true;
    }
    // Written to the same log as the peripheral notes, so that a test can see the stop come after
    // "remove-all".
    void StopDiskWriter() override { log->push_back("disk stop"); }
    void StartDiskWriter() override { log->push_back("disk start"); }
    void SetQexEnabled(bool on) override { qex = on ? 1 : 0; }
    void QexAutoConfigurationOff() override { ++autoConfigOff; }
    bool TrunkGroupOfTrunk(PeripheralBase&, int32_t trunk, int32_t* group) override {
        // Trunk 1 belongs to trunk group 3 and no other trunk exists, which leaves trunk 2 for the
        // cases without a trunk group.
        if (trunk != 1) return false;
        *group = 3;
        return true;
    }
    // Network trunk group n holds trunk group 3 when n is 30; its order value is n.
    bool NetworkTrunkGroupHolds(int32_t ntg, PeripheralBase&, int32_t group, int32_t* order) override {
        *order = ntg;
        return ntg == 30 && group == 3;
    }
    // The handler asks this before it decides between applying a row and raising an event, so the
    // map has to reflect the rows applied so far.
    bool HasInterPeripheralPortMap(int32_t id) override { return portMaps.count(id) != 0; }
    void AddInterPeripheralPortMap(const config_rows::InterPeripheralPortMapConfigRecord& record) override {
        portMaps[record.GetVRUTrunkID()] = record.GetACDTrunkID();
    }
    void RemoveInterPeripheralPortMap(int32_t id) override { portMaps.erase(id); }
    void UpdateInterPeripheralPortMap(
        const config_rows::InterPeripheralPortMapConfigRecord& record) override {
        portMaps[record.GetVRUTrunkID()] = record.GetACDTrunkID();
    }

    // CTI number 1 has handle 40 and number 2 has handle 41, in this order; a peripheral row
    // therefore adds two entries to `sent`, first for 40, then for 41.
    std::vector<CtiBlockRef> blocks{{1, 40}, {2, 41}};
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    std::map<int32_t, std::vector<PeripheralBase*>> ntgUsers;
    std::map<int32_t, std::vector<ServiceArrayMemberRef>> arrays;
    std::vector<std::string>* log = nullptr;
    std::vector<uint16_t> others;
    std::map<int32_t, int32_t> portMaps;
    // Stays -1 until the first call, so "not called" can be told from "switched off", which is 0.
    int qex = -1;
    int autoConfigOff = 0;
};

// Each setter takes the base class it needs from the same object. TearDown passes null, so that no
// interface keeps pointing at a member of a finished fixture.
void InstallServices(RecordingServices* services) {
    SetCtiConfigTargets(services);
    SetStatisticsTables(services);
    SetDiskWriter(services);
    SetQexService(services);
    SetPeripheralConfigTarget(services);
}

class ConfigTablesTest : public controller_test::ModelTest {
  protected:
    // The fixture puts its own handlers on these tables. Three of them, 39, 41 and 42, are refused
    // by the dispatcher until the agent attribute switch is on; 1 and 22 are not bound to it.
    static constexpr uint16_t kOtherTables[] = {1, 22, 39, 41, 42};

    void SetUp() override {
        ModelTest::SetUp();
        // Listeners, peripheral maker and services are in place before the control block is
        // created further down, so the block is set up with them. Repeating the call in each test
        // is harmless, as InstallListeners acts once per process.
        config_tables::InstallListeners();
        services.log = &log;
        controller_test::UsePeripheralMaker([this](int32_t id, const char* name, int32_t clientType) {
            return new RecordingPeripheral(id, name, clientType, &log);
        });
        // The lookup gives null for a peripheral of another class; for a recording one it returns
        // the tables the peripheral owns.
        SetDialedNumberTablesLookup([](PeripheralBase& peripheral) -> DialedNumberTables* {
            auto* recording = dynamic_cast<RecordingPeripheral*>(&peripheral);
            return recording != nullptr ? &recording->m_DialedNumbers : nullptr;
        });
        SetQtfControlBlocks(&qtf);
        InstallServices(&services);
        // A subsystem's tables: their sections reach its handlers.
        for (uint16_t table : kOtherTables) {
            config_tables::RegisterTableHandler(
                table, [this, table](QVOCtrlBlock&, int32_t, uint16_t, const uint8_t*, const uint8_t*) {
                    services.others.push_back(table);
                });
        }
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
    }
    void TearDown() override {
        // The model goes first, while the recorders and lookups are still installed, because the
        // removal of peripherals calls into them.
        controller_test::DestroyModel(info);
        SetDialedNumberTablesLookup(nullptr);
        SetQtfControlBlocks(nullptr);
        InstallServices(nullptr);
        for (uint16_t table : kOtherTables) config_tables::RemoveTableHandler(table);
        // The switch and the trace mask are process-wide, so a test that sets them would otherwise
        // change the tests that run after it.
        config_tables::SetAgentAttributeTablesEnabled(false);
        LnqSetTraceMask(0);
        ModelTest::TearDown();
    }
    // The count is passed apart from the rows, so a test can announce more rows than the bytes
    // hold.
    void Apply(uint16_t table, uint8_t operation, const Row& rows, uint16_t count = 1) {
        config_tables::DispatchTableRows(*block, table, operation, count, rows.bytes.data(),
                                         rows.bytes.data() + rows.bytes.size());
    }
    // Event ids other than plain traces, in order; the record list is emptied.
    std::vector<uint32_t> TakeEvents() {
        std::vector<uint32_t> ids;
        for (const auto& record : outputs.displayed) {
            const uint32_t id = platform::LoadU32(record.data() + lnq_record::kMessageId);
            if (!IsTrace(record)) ids.push_back(id);
        }
        outputs.displayed.clear();
        return ids;
    }
    // Returns the arguments of the first record with this ID and leaves the list as it is. It must
    // be called before TakeEvents, which empties the list.
    std::vector<std::string> ArgsOf(uint32_t id) const {
        for (const auto& record : outputs.displayed) {
            if (platform::LoadU32(record.data() + lnq_record::kMessageId) == id)
                return lnq_test::ArgumentsOf(record);
        }
        return {};
    }
    bool IsTrace(const std::vector<uint8_t>& record) const {
        const uint32_t id = platform::LoadU32(record.data() + lnq_record::kMessageId);
        return id == traceId;
    }
    RecordingPeripheral* Peripheral(int32_t id) {
        // The cast holds because the maker installed in SetUp creates nothing but
        // RecordingPeripheral objects; an unknown ID gives null.
        return static_cast<RecordingPeripheral*>(block->FindPeripheral(id));
    }

    std::vector<std::string> log;
    FakeQtf qtf;
    RecordingServices services;
    uint32_t traceId = 0;
};

// The message id of a plain trace line, learnt once.
uint32_t TraceMessageId(lnq_test::RecordingOutputs& outputs) {
    outputs.displayed.clear();
    LNQTraceMessage("probe");
    const uint32_t id = platform::LoadU32(outputs.displayed.at(0).data() + lnq_record::kMessageId);
    outputs.displayed.clear();
    return id;
}

// The update the CTI servers receive for a peripheral row: the 20-byte header {CTI number, update kind (2
// and 3 as the operation, else 1), item 11, one record, value 1} and the 16-byte record.
std::vector<uint8_t> PeripheralUpdate(int32_t ctiNumber, int32_t operation, int32_t id, int32_t clientType,
                                      int32_t desk, int32_t multiline) {
    return cti_config_update::BuildUpdate(
        ctiNumber, operation, config_tables::kItemPeripheral, 1, 1,
        config_tables::PeripheralConfigEntry(id, clientType, desk, multiline));
}

TEST_F(ConfigTablesTest, CtiPeripheralUpdateGoldenBody) {
    // clang-format off
    const std::vector<uint8_t> golden = {
        0x02, 0, 0, 0,  0x01, 0, 0, 0,  0x0B, 0, 0, 0,  0x01, 0, 0, 0,  0x01, 0, 0, 0,  // header
        0x88, 0x13, 0, 0,  0x1E, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,  0x01, 0, 0, 0};     // record
    // clang-format on
    EXPECT_EQ(PeripheralUpdate(2, 7, 5000, 30, -1, 1), golden);
    // Byte 4 is the low byte of the second header field, the update kind.
    EXPECT_EQ(PeripheralUpdate(0, 2, 1, 0, 0, 0)[4], 2);
    EXPECT_EQ(PeripheralUpdate(0, 3, 1, 0, 0, 0)[4], 3);
}

// Every table the control block reads itself: a row cut anywhere before its end is refused with one event,
// changes nothing, and a whole first row is still applied before a cut second row.
TEST_F(ConfigTablesTest, TruncatedRowsAreRefusedAndTheRestOfTheSectionSkipped) {
    traceId = TraceMessageId(outputs);
    struct Case {
        uint16_t table;
        Row row;
        std::function<int32_t()> count;  // what one applied row changes
    };
    // The order of the cases matters: the first one leaves route 7 in the model, and the target
    // row of the second names that route. Without it the whole target row would raise the
    // unknown-route event as well. The route row itself has service -1, so it raises no
    // owner-missing event.
    const std::vector<Case> cases = {
        {3, RouteRow(7, -1, -1, 1), [&] { return KQConfigTables(*block).FindRoute(7) != nullptr ? 1 : 0; }},
        {7, TargetRow(11, 7, 3, "1234"), [&] { return block->GetNumPeripheralTargets(); }},
        {10, PeripheralRow(5, 47, 3, 1, "PR5"), [&] { return block->GetNumPeripherals(); }},
        {37, QueueRow(8, 2, "pq"), [&] { return block->GetNumPrecisionQueues(); }},
        {43, MachineRow(1, 9, 6000, "10.0.0.1"), [&] { return block->GetMachineDetailsQueue().count; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Tries each length from 0 to one byte short of a full row. The section announces two
        // rows, so a single event also shows that the handler stopped at the first one.
        for (size_t cut = 0; cut < c.row.bytes.size(); ++cut) {
            Row truncated;
            truncated.bytes.assign(c.row.bytes.begin(), c.row.bytes.begin() + static_cast<long>(cut));
            Apply(c.table, 1, truncated, 2);
            ASSERT_EQ(TakeEvents(), std::vector<uint32_t>{config_events::kEventShortMessage})
                << "cut " << cut;
            ASSERT_EQ(c.count(), 0) << "cut " << cut;
        }
        Row whole = c.row;
        // A full row followed by the same row less its last byte: row one is applied and row two
        // refused, which makes a count of 1 and one event.
        whole.bytes.insert(whole.bytes.end(), c.row.bytes.begin(), c.row.bytes.end() - 1);
        Apply(c.table, 1, whole, 2);
        EXPECT_EQ(c.count(), 1);
        EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{config_events::kEventShortMessage});
    }
    // The single-row tables refuse a short row the same way and keep their values.
    Apply(14, 1, Row().I32(10).I32(0).U16(15));
    Apply(40, 1, Row().I32(1).I32(5).U16(8).U8('a'));
    // A section without bytes may arrive with a null pointer. The dispatcher refuses that too as
    // long as rows are announced, so the event comes on either path.
    Apply(44, 1, Row());
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>(3, config_events::kEventShortMessage));
    EXPECT_EQ(block->GetHistoricalReportingInterval(), 0);
    EXPECT_EQ(block->GetDeploymentType(), 0);
    EXPECT_EQ(block->GetGlobalSecureFlag(), 0);
}

TEST_F(ConfigTablesTest, PeripheralRowsAddUpdateDeleteAndTellTheCtiServers) {
    traceId = TraceMessageId(outputs);
    // Peripheral 5 has routing client 12 and peripheral 6 none, which the lookups below tell
    // apart.
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5", 12).Then(PeripheralRow(6, 30, 4, 0, "PR6")), 2);
    ASSERT_NE(Peripheral(5), nullptr);
    EXPECT_EQ(Peripheral(5)->GetName(), "PR5");
    EXPECT_EQ(Peripheral(5)->GetClientType(), 47);
    EXPECT_EQ(Peripheral(5)->GetAgentDeskSettingsID(), 3);
    EXPECT_EQ(KQConfigTables(*block).FindRoutingClient(12), Peripheral(5));
    EXPECT_EQ(KQConfigTables(*block).FindRoutingClient(13), nullptr);
    EXPECT_EQ(KQConfigTables(*block).FindRoutingClient(0xFFFF),
              nullptr);                   // peripheral 6 has no routing client
    ASSERT_EQ(services.sent.size(), 4u);  // two rows, two CTI servers each
    // The messages come row by row: entries 0 and 1 are peripheral 5 for the handles 40 and 41,
    // entries 2 and 3 are peripheral 6.
    EXPECT_EQ(services.sent[1].first, 41);
    EXPECT_EQ(services.sent[1].second, PeripheralUpdate(2, 1, 5, 47, 3, 1));
    EXPECT_TRUE(TakeEvents().empty());

    // An add of a present peripheral is applied as an update; multi-line control is taken on adds only.
    services.sent.clear();
    Apply(10, 1, PeripheralRow(5, 48, 9, 0, "PR5"));
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{config_tables::kEventPeripheralExists});
    EXPECT_EQ(Peripheral(5)->GetClientType(), 48);
    Apply(10, 3, PeripheralRow(5, 49, 9, 0, "PR5"));
    EXPECT_EQ(Peripheral(5)->GetMultilineAgentControl(), 0);
    // Neither 77 nor 78 exists, and operation 9 is unknown although its peripheral does exist. The
    // three rows show the three events in the order they are applied.
    Apply(10, 3, PeripheralRow(77, 47, 3, 1, "none"));
    Apply(10, 2, PeripheralRow(78, 47, 3, 1, "none"));
    Apply(10, 9, PeripheralRow(5, 47, 3, 1, "PR5"));
    EXPECT_EQ(TakeEvents(), (std::vector<uint32_t>{config_tables::kEventPeripheralMissing,
                                                   config_tables::kEventDeleteMissing,
                                                   config_tables::kEventPeripheralBadOp}));
    EXPECT_EQ(services.sent.size(), 4u);  // the add-as-update and the update; refused rows tell nothing

    // A delete idles the QTF, reports the peripheral offline (or traces that no CTI server is active),
    // removes it from the table before the disk writer is stopped and it is deleted; the CTI update carries
    // the values copied before the deletion, and nothing points at the peripheral afterwards.
    KQConfigTables(*block).AddSkillTarget(100, Peripheral(6));
    log.clear();
    services.sent.clear();
    block->SetNumActiveCTIServers(1);
    // Apart from the ID the row is blank. The update checked below still carries client type 30
    // and desk settings 4, which come from the peripheral itself.
    Apply(10, 2, PeripheralRow(6, 0, 0, 0, ""));
    // "idle" and "offline" are noted during the removal from the table, "remove-all" by the
    // handler's next call, and the disk writer is stopped after that.
    EXPECT_EQ(
        log, (std::vector<std::string>{"6: idle", "6: offline", "6: remove-all", "disk stop", "disk start"}));
    EXPECT_EQ(block->FindPeripheral(6), nullptr);
    EXPECT_EQ(block->GetNumPeripherals(), 1);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralBySkillTargetID(100), nullptr);
    EXPECT_EQ(qtf.released, 1);
    ASSERT_EQ(services.sent.size(), 2u);
    EXPECT_EQ(services.sent[0].second, PeripheralUpdate(1, 2, 6, 30, 4, 0));

    block->SetNumActiveCTIServers(0);
    // Emptied so that the trace looked for below can come from this delete alone.
    outputs.displayed.clear();
    Apply(10, 2, PeripheralRow(5, 0, 0, 0, ""));
    EXPECT_TRUE(Traced(
        "No active CTI Server(s) found to update KQ Status, Peripheral PID=5 is now PROCESSOR_OFFLINE"));
    EXPECT_EQ(block->GetNumPeripherals(), 0);
}

TEST_F(ConfigTablesTest, PhysicalControllerAndKqGlobals) {
    // The table takes one row per section: two full rows are turned away, and so is a delete. The
    // interval is still 0 after both.
    Apply(14, 1, PhysicalRow(30, 15, 1, 0).Then(PhysicalRow(30, 15, 1, 0)), 2);
    EXPECT_TRUE(Traced("Invalid number of tables 2 specified."));
    Apply(14, 2, PhysicalRow(30, 15, 1, 0));
    EXPECT_TRUE(Traced("Invalid physical controller configuration operation, 2, specified."));
    EXPECT_EQ(block->GetHistoricalReportingInterval(), 0);

    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "attached").Then(PeripheralRow(9, 47, 3, 1, "no QTF")), 2);
    // A peripheral whose QTF link is down hears nothing: its QTF takes the settings with its next download.
    log.clear();
    // Sets the secure flag while the link is down and then takes it back to 0, so that setting it
    // later counts as a change again.
    Apply(44, 1, Row().U8(1).U8(0).U16(0));
    EXPECT_TRUE(log.empty());
    Apply(44, 1, Row().U8(0).U8(0).U16(0));
    // Only peripheral 5 is put into this state. Peripheral 9 got no control block from FakeQtf, so
    // it should stay silent in the checks that follow.
    Peripheral(5)->SetStateValue(3);
    log.clear();
    outputs.displayed.clear();
    // The row turns single sign-on from 0 to 1, and that change is what makes the peripheral send
    // its device configuration.
    Apply(14, 1, PhysicalRow(30, 15, 1, 1));
    EXPECT_EQ(block->GetHistoricalReportingInterval(), 15);
    EXPECT_EQ(block->GetEnableACDTime(), 1);
    EXPECT_EQ(block->GetSSOEnabled(), 1);
    EXPECT_TRUE(block->GetTimer(kTimerKQHeartBeatInd)->IsScheduled());
    EXPECT_TRUE(Traced("changing current interval time from 0 to 15 minutes"));
    EXPECT_TRUE(Traced("changing time source to Use ACD Time"));
    EXPECT_EQ(log, std::vector<std::string>{"5: device-config"});  // only the active peripheral with a QTF

    log.clear();
    // Both 20 and 60 are taken as 30. The same row stops the heartbeat with a value of 0 and moves
    // the time source back to 0, while single sign-on stays at 1.
    for (int16_t interval : {20, 60}) {
        Apply(14, 3, PhysicalRow(0, interval, 0, 1));
        EXPECT_EQ(block->GetHistoricalReportingInterval(), 30) << interval;
    }
    EXPECT_EQ(block->GetEnableACDTime(), 0);
    EXPECT_FALSE(block->GetTimer(kTimerKQHeartBeatInd)->IsScheduled());
    EXPECT_TRUE(log.empty());  // single sign-on unchanged

    Apply(44, 1, Row().U8(1).U8(0).U16(0));
    EXPECT_EQ(block->GetGlobalSecureFlag(), 1);
    EXPECT_EQ(log, std::vector<std::string>{"5: device-config"});
    log.clear();
    // The same value a second time is no change, so nothing is sent; the delete after it is
    // refused and leaves the flag at 1.
    Apply(44, 3, Row().U8(1).U8(0).U16(0));
    EXPECT_TRUE(log.empty());
    Apply(44, 2, Row().U8(0).U8(0).U16(0));
    EXPECT_EQ(block->GetGlobalSecureFlag(), 1);
    EXPECT_TRUE(Traced("Invalid KwvGlobals configuration operation, 2, specified."));
}

// Valid congestion values reach every peripheral of the table; values out of range reach none.
TEST_F(ConfigTablesTest, CongestionValuesAreHandedToEveryPeripheral) {
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5").Then(PeripheralRow(6, 47, 3, 1, "PR6")), 2);
    log.clear();
    block->SetCongestionValues(2, 40);
    EXPECT_EQ(log, (std::vector<std::string>{"5: congestion 2 40", "6: congestion 2 40"}));
    log.clear();
    // Level 4 and percentage 101 are each out of range on their own, with the other value valid.
    // The level reads 0 afterwards.
    block->SetCongestionValues(4, 40);
    block->SetCongestionValues(1, 101);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(block->GetCongestionLevel(), 0);
}

TEST_F(ConfigTablesTest, CongestionControlDecidesZelvoAndQexAutoConfiguration) {
    Apply(10, 1, PeripheralRow(5, 30, 3, 1, "WLK"));
    // One machine is queued beforehand, so that the clearing of the queue can be seen.
    Apply(43, 1, MachineRow(1, 9, 6000, "10.0.0.1"));
    ASSERT_EQ(block->GetMachineDetailsQueue().count, 1);

    struct Case {
        int32_t deployment;
        int qex;
        int32_t autoConfig;
    };
    // The deployment type decides: 5 turns QEX and its auto configuration on, 7 turns on QEX
    // alone, and 3 neither. Case 5 runs first, so the later two are the ones that turn auto
    // configuration off, which gives the count of 2 below.
    for (const Case& c : {Case{5, 1, 1}, Case{7, 1, 0}, Case{3, 0, 0}}) {
        SCOPED_TRACE(c.deployment);
        Apply(40, 1, CongestionRow(2, c.deployment, "label"));
        EXPECT_EQ(services.qex, c.qex);
        EXPECT_EQ(block->GetQEXEnabled(), c.qex);
        EXPECT_EQ(block->GetQEXAutoConfigEnabled(), c.autoConfig);
        EXPECT_EQ(block->GetDeploymentType(), c.deployment);
    }
    EXPECT_STREQ(block->GetLabelString(), "label");
    EXPECT_EQ(block->GetCongestionTreatmentMode(), 2);
    EXPECT_EQ(block->GetMachineDetailsQueue().count, 0);  // auto configuration off clears the details
    EXPECT_EQ(services.autoConfigOff, 2);
    EXPECT_TRUE(Traced("Congestion Control: Label=[label]  TreatmentMode=2 DeploymentType=3"));
}

TEST_F(ConfigTablesTest, MachineDetailsAreQueuedAndUpdatedByTheirIdentity) {
    Apply(43, 1, MachineRow(1, 9, 6000, "10.0.0.1").Then(MachineRow(0, 10, 6001, "10.0.0.2")), 2);
    ASSERT_EQ(block->GetMachineDetailsQueue().count, 2);
    // The first row repeats side 0 and host 10 of the second entry and changes port and address.
    // The second row names host 11, matches no entry and is not added, so the count stays at 2.
    Apply(43, 3, MachineRow(0, 10, 6100, "10.0.0.3").Then(MachineRow(0, 11, 1, "unknown")), 2);
    auto* second = static_cast<MachineDetails*>(block->GetMachineDetailsQueue().last);
    EXPECT_EQ(second->m_QexPort, 6100);
    EXPECT_EQ(second->m_Address, "10.0.0.3");
    EXPECT_EQ(second->m_Side, 0);
    EXPECT_EQ(block->GetMachineDetailsQueue().count, 2);
}

TEST_F(ConfigTablesTest, PeripheralTargetsAreFiledByIdAndDnis) {
    traceId = TraceMessageId(outputs);
    // The outcome traces depend on bit 0x80 of the trace mask, and two of them are checked below.
    LnqSetTraceMask(0x80);
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5"));
    // Network trunk group 3 is used by peripheral 5 and group 4 by nobody. So target 11 reaches a
    // peripheral, while 12 and 1032 are filed without one.
    services.ntgUsers[3] = {Peripheral(5)};
    KQConfigTables(*block).AddSkillTarget(100, Peripheral(5));
    KQConfigTables(*block).AddSkillTarget(101, Peripheral(5));
    // Route 7 has service 100 and type 2, route 8 has service 101 and type 1. The targets take
    // these values over, so moving a target from one route to the other shows in both fields.
    Apply(3, 1, RouteRow(7, 100, 200, 2).Then(RouteRow(8, 101, 200, 1)), 2);
    log.clear();
    TakeEvents();
    Apply(7, 1, TargetRow(11, 7, 3, "0x1F").Then(TargetRow(12, 7, 4, "-5")).Then(TargetRow(1032, 7, 4, "31")),
          3);
    // Each target takes its route's skill target type and its service's peripheral number.
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(11)->m_SkillTargetType, 2);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(11)->m_ServicePeripheralNumber, 10);
    EXPECT_EQ(block->GetNumPeripheralTargets(), 3);
    // The DNIS text is read as a number for its bucket: "0x1F" is 31, and "-5" wraps to
    // 4294967291, which leaves 103 modulo 1021.
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(11)->GetDNISBucket(), 31);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(12)->GetDNISBucket(),
              static_cast<int32_t>(0xFFFFFFFBu % 1021));
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(1032)->GetIDBucket(), 11);  // shares 11's ID bucket
    // "0x1F" and "31" are the same number and share a bucket, yet each finds its own target,
    // because the lookup compares the text. For the same reason the lower-case "0x1f" finds none.
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("0x1F"),
              KQConfigTables(*block).FindPeripheralTarget(11));
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("31"),
              KQConfigTables(*block).FindPeripheralTarget(1032));
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("0x1f"), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"5: target 11"});
    EXPECT_TRUE(Traced("PeripheralTarget ID 11 ADDED to Physical Controller -1 configuration (3, 0x1F)."));
    EXPECT_TRUE(Traced("Peripheral Target ID 12 (NTG ID 4, DNIS -5) not referenced by any Peripherals."));

    // An update re-files the target under its new DNIS; the refusals carry the row's values.
    outputs.displayed.clear();
    // Moves target 11 to route 8 and DNIS "77". The old DNIS must stop finding it, and type and
    // service number change to 1 and 11.
    Apply(7, 3, TargetRow(11, 8, 3, "77"));
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("0x1F"), nullptr);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("77")->GetRouteID(), 8);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(11)->m_SkillTargetType, 1);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(11)->m_ServicePeripheralNumber, 11);
    // In order: an add of a present target, a delete and an update of missing ones, and an unknown
    // operation. Unlike a peripheral row, the repeated add is not applied.
    Apply(7, 1, TargetRow(11, 8, 3, "77"));
    Apply(7, 2, TargetRow(99, 8, 3, "1"));
    Apply(7, 3, TargetRow(98, 8, 3, "1"));
    Apply(7, 4, TargetRow(11, 8, 3, "1"));
    EXPECT_EQ(TakeEvents(), (std::vector<uint32_t>{
                                config_tables::kEventTargetExists, config_tables::kEventTargetDeleteMissing,
                                config_tables::kEventTargetUpdateMissing, config_tables::kEventTargetBadOp}));
    // Sent again because TakeEvents has emptied the list, and the arguments can be read from a
    // displayed record alone.
    Apply(7, 1, TargetRow(11, 8, 3, "77"));
    EXPECT_EQ(ArgsOf(config_tables::kEventTargetExists),
              (std::vector<std::string>{"11", "8", "-1", "3", "77"}));

    log.clear();
    // After the delete the peripheral is told with a null target, which the note shows as "none".
    Apply(7, 2, TargetRow(11, 8, 3, "77"));
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(11), nullptr);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("77"), nullptr);
    EXPECT_EQ(block->GetNumPeripheralTargets(), 2);
    EXPECT_EQ(log, std::vector<std::string>{"5: target 11 none"});

    // A target of an unknown route is filed with -1 as skill target type and service number, reported.
    TakeEvents();
    // Route 9 was not added in this test. The arguments are read before TakeEvents, which would
    // clear the record.
    Apply(7, 1, TargetRow(13, 9, 3, "88"));
    EXPECT_EQ(ArgsOf(PeripheralTarget::kEventRouteUnknown), (std::vector<std::string>{"13", "9", "3", "88"}));
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{PeripheralTarget::kEventRouteUnknown});
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(13)->m_SkillTargetType, -1);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTarget(13)->m_ServicePeripheralNumber, -1);
}

TEST_F(ConfigTablesTest, PrecisionQueueRowsAndTheirRefusals) {
    traceId = TraceMessageId(outputs);
    Apply(37, 1, QueueRow(8, 2, "pq8").Then(QueueRow(45, 3, "pq45")), 2);  // 8 and 45 share a bucket
    ASSERT_EQ(block->GetNumPrecisionQueues(), 2);
    // Changes one of two queues in a shared bucket; the other must keep its name. The delete after
    // it takes 8 out of the same bucket, and 45 must still be found.
    Apply(37, 3, QueueRow(45, 9, "renamed"));
    EXPECT_EQ(KQConfigTables(*block).FindPrecisionQueue(45)->m_EnterpriseName, "renamed");
    EXPECT_EQ(KQConfigTables(*block).FindPrecisionQueue(45)->m_NumSkillGroupMembers, 9);
    EXPECT_EQ(KQConfigTables(*block).FindPrecisionQueue(8)->m_EnterpriseName, "pq8");
    Apply(37, 2, QueueRow(8, 0, ""));
    EXPECT_EQ(KQConfigTables(*block).FindPrecisionQueue(8), nullptr);
    EXPECT_EQ(block->GetNumPrecisionQueues(), 1);
    // An add of a present queue is refused and not applied, so the name stays "renamed". The next
    // rows name queue 8, which is gone by now, and operation 0 is unknown.
    Apply(37, 1, QueueRow(45, 0, "again"));
    Apply(37, 2, QueueRow(8, 0, ""));
    Apply(37, 3, QueueRow(8, 0, ""));
    Apply(37, 0, QueueRow(8, 0, ""));
    EXPECT_EQ(TakeEvents(), (std::vector<uint32_t>{
                                config_tables::kEventQueueExists, config_tables::kEventQueueDeleteMissing,
                                config_tables::kEventQueueUpdateMissing, config_tables::kEventQueueBadOp}));
    EXPECT_EQ(KQConfigTables(*block).FindPrecisionQueue(45)->m_EnterpriseName, "renamed");
}

TEST_F(ConfigTablesTest, RoutesGoToTheOwnerOfTheirServiceOrToEveryServiceArrayMember) {
    traceId = TraceMessageId(outputs);
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5").Then(PeripheralRow(6, 47, 3, 1, "PR6")), 2);
    // Makes peripheral 5 the owner of service 100, which is how the route row below finds it.
    // Target 200 has no owner, and it is not looked up as long as the row names a service.
    KQConfigTables(*block).AddSkillTarget(100, Peripheral(5));
    log.clear();

    Apply(3, 1, RouteRow(7, 100, 200, 2));
    RoutePerformBase* route = KQConfigTables(*block).FindRoute(7);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->m_ServicePeripheral, Peripheral(5));
    EXPECT_EQ(route->m_ServiceArrayRoute, 0);
    EXPECT_EQ(log, std::vector<std::string>{"5: route 7 svc 100 target 200 type 2"});

    // A service array: every member applies the row with its own service; the KQ-wide route takes the
    // first member's service; a type-5 target becomes the member's service of type 2.
    services.arrays[300] = {{Peripheral(6), 160}, {Peripheral(5), 150}};
    log.clear();
    Apply(3, 1, RouteRow(8, 300, 300, 5));
    EXPECT_EQ(log, (std::vector<std::string>{"6: route 8 svc 160 target 160 type 2",
                                             "5: route 8 svc 150 target 150 type 2"}));
    EXPECT_EQ(KQConfigTables(*block).FindRoute(8)->m_ServicePeripheral, Peripheral(6));
    EXPECT_EQ(KQConfigTables(*block).FindRoute(8)->m_ServicePeripheralSkillTargetID, 160);
    EXPECT_EQ(KQConfigTables(*block).FindRoute(8)->m_ServiceArrayRoute, 1);
    // Type 5 with target 301 and service 300 do not match, which raises the event although the row
    // is still applied.
    Apply(3, 3, RouteRow(8, 300, 301, 5));
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{config_tables::kEventRouteServiceArray});

    // A service no peripheral owns: the owner-missing event; a delete removes the KQ-wide route.
    Apply(3, 1, RouteRow(9, 555, 200, 2));
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{config_tables::kEventOwnerMissing});
    Apply(3, 2, RouteRow(9, -1, 200, 2));
    EXPECT_EQ(KQConfigTables(*block).FindRoute(9), nullptr);
    EXPECT_TRUE(TakeEvents().empty());
}

// Peripherals removed all at once (the central controller's restart) leave nothing that points at them: their
// skill targets go and the routes that took their service forget it, so a later row that names one of those
// skill targets finds no peripheral.
TEST_F(ConfigTablesTest, PeripheralsRemovedAllAtOnceLeaveNoSkillTargetOrRouteService) {
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5").Then(PeripheralRow(6, 47, 3, 1, "PR6")), 2);
    KQConfigTables(*block).AddSkillTarget(100, Peripheral(5));
    Apply(3, 1, RouteRow(7, 100, 200, 2));
    ASSERT_EQ(KQConfigTables(*block).FindRoute(7)->m_ServicePeripheral, Peripheral(5));

    // No row handler is involved here; the clean-up is reached through the wipe listener that
    // InstallListeners added.
    block->RemoveAllPeripherals();
    EXPECT_EQ(block->GetNumPeripherals(), 0);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralBySkillTargetID(100), nullptr);
    EXPECT_EQ(block->GetNumSkillTargetIDs(), 0);
    // The route itself is still in the table and has lost its service pointer, nothing more.
    EXPECT_EQ(KQConfigTables(*block).FindRoute(7)->m_ServicePeripheral, nullptr);
    log.clear();
    Apply(3, 3, RouteRow(7, 100, 200, 2));
    EXPECT_TRUE(log.empty());
}

// A route that peripherals still use is only marked not configured when the central controller deletes
// it (their routes keep pointing at it); one no peripheral uses is removed.
TEST_F(ConfigTablesTest, ARouteInUseOutlivesItsDelete) {
    // Reports one user for route 7 and none for any other, so the two routes of one section take
    // the two different ways through the delete.
    struct UsedRoute : RoutePerformBase {
        using RoutePerformBase::RoutePerformBase;
        int32_t GetPeripheralCount() const override { return m_RouteID == 7 ? 1 : 0; }
        void SetConfigured(bool configured) override { configuredMark = configured ? 1 : 0; }
        int32_t configuredMark = 1;
    };
    struct UsedRoutes : KQRouteFactory {
        RoutePerformBase* CreateRoute(int32_t routeID) override { return new UsedRoute(routeID); }
    } factory;
    // The fixture's statistics object does not override CreateRoute, so the call ends in this
    // factory. It is a local object and must be taken out again before the test returns.
    SetKQRouteFactory(&factory);
    Apply(3, 1, RouteRow(7, -1, -1, 1).Then(RouteRow(8, -1, -1, 1)), 2);
    Apply(3, 2, RouteRow(7, -1, -1, 1).Then(RouteRow(8, -1, -1, 1)), 2);
    auto* kept = static_cast<UsedRoute*>(KQConfigTables(*block).FindRoute(7));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->configuredMark, 0);
    EXPECT_EQ(KQConfigTables(*block).FindRoute(8), nullptr);
    // An add finds the route that was kept and configures it; the same pointer shows that no
    // second object was made for the ID.
    Apply(3, 1, RouteRow(7, -1, -1, 1));
    EXPECT_EQ(KQConfigTables(*block).FindRoute(7), kept);
    SetKQRouteFactory(nullptr);
}

TEST_F(ConfigTablesTest, TablesWithoutHandlerAndFlavourTables) {
    traceId = TraceMessageId(outputs);
    const Row row = Row().I32(1).I32(2);
    // Nine tables and nine events: 39, 41 and 42 are in the list because the agent attribute
    // switch is still off. Their handlers are registered by then, so the empty `others` shows that
    // the dispatcher stops before calling them.
    for (uint16_t table : {0, 26, 33, 34, 35, 45, 39, 41, 42}) Apply(table, 1, row);
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>(9, config_tables::kEventUnknownTable));
    EXPECT_TRUE(services.others.empty());

    config_tables::SetAgentAttributeTablesEnabled(true);
    for (uint16_t table : {39, 41, 42, 1, 22}) Apply(table, 1, row);
    EXPECT_EQ(services.others, (std::vector<uint16_t>{39, 41, 42, 1, 22}));
    EXPECT_TRUE(TakeEvents().empty());
}

// Tables read with the row decoders: rows of a peripheral go to it (or raise the owner-missing event),
// port map rows are decided here and applied by the peripheral model, attribute rows are read and dropped.
TEST_F(ConfigTablesTest, DecodedRowsReachTheirPeripheralOrRaiseTheirEvents) {
    traceId = TraceMessageId(outputs);
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5"));
    log.clear();
    // Each of the two sections holds one row for peripheral 5 and one for peripheral 6, which does
    // not exist; that gives two notes and two events.
    Apply(8, 1, Row().I32(5).I32(70).I32(0).Then(Row().I32(6).I32(71).I32(0)), 2);
    Apply(25, 1,
          Row().I32(4).I32(1).U16(5).U16(0).Str("st1").Then(Row().I32(4).I32(2).U16(6).U16(0).Str("x")), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"5: default route 70", "5: dialer 4 st1"}));
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>(2, config_tables::kEventOwnerMissing));

    // Maps trunk 900 to 33. The rows after it cover an add of a present entry, an update and a
    // delete of the missing 901, and an unknown operation; the map still holds 900 for the real
    // delete at the end.
    const Row map0 = Row().I32(900).U16(0).U16(0).I32(33).I32(-1).Str("");
    Apply(23, 1, map0);
    EXPECT_EQ(services.portMaps.at(900), 33);
    Apply(23, 1, map0);
    Apply(23, 3, Row().I32(901).U16(0).U16(0).I32(1).I32(-1).Str(""));
    Apply(23, 2, Row().I32(901).U16(0).U16(0).I32(1).I32(-1).Str(""));
    Apply(23, 5, map0);
    EXPECT_EQ(TakeEvents(),
              (std::vector<uint32_t>{
                  config_tables::kEventPortMapExists, config_tables::kEventPortMapUpdateMissing,
                  config_tables::kEventPortMapDeleteMissing, config_tables::kEventBadOperation}));
    Apply(23, 2, map0);
    EXPECT_TRUE(services.portMaps.empty());

    config_tables::SetAgentAttributeTablesEnabled(true);  // the attribute table is one of qvo-tvl
    Apply(38, 1, Row().I32(1).I32(2).I32(3).Str("name").Str("description"));
    EXPECT_TRUE(TakeEvents().empty());
    // The same row without its last string: even a row that is read and then dropped has to be
    // complete.
    Apply(38, 1, Row().I32(1).I32(2).I32(3).Str("name"));
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{config_events::kEventShortMessage});
}

// The configuration exchange hands a received section (the GET_CONFIG_RESP record central-sim sends) to
// the dispatcher: an unsolicited change of the peripheral and precision queue tables reaches the model.
class ApplyingActions : public config_exchange::ConfigExchangeActions {
  public:
    explicit ApplyingActions(QVOCtrlBlock& block) : m_Block(block) {}
    void SendConfigureKQReq(const ic::ConfigureKQReq&) override {}
    void SendGetConfigInd(const ic::GetConfigInd&) override {}
    void RequestRouterMidnight(int32_t) override {}
    void WipeConfiguration() override {}
    void ApplyRows(uint16_t table, uint16_t rowCount, uint8_t operation, const uint8_t* rows,
                   const uint8_t* end) override {
        config_tables::DispatchTableRows(m_Block, table, operation, rowCount, rows, end);
    }
    bool CurrentDosDateTime(uint32_t* packed) override {
        *packed = 0;
        return true;
    }
    void StartConfigureTimer(int32_t) override {}
    void CancelConfigureTimer() override {}
    void StartProtocolErrorTimer(int32_t) override {}
    void CancelProtocolErrorTimer() override {}
    void Event(uint32_t, const std::string&) override {}
    void Trace(const std::string&) override {}

  private:
    QVOCtrlBlock& m_Block;
};

TEST_F(ConfigTablesTest, SectionsOfTheExchangeReachTheTables) {
    ApplyingActions actions(*block);
    ConfigVersions versions;
    config_exchange::ConfigExchange exchange(actions);
    exchange.Bind({block->DownloadState(), versions, block->Settings()});
    // The same ID goes into the header of each section below, so that the sections are addressed
    // to this controller.
    block->SetPhysicalControllerID(7);
    auto section = [&](uint16_t table, uint8_t operation, uint16_t count, const Row& rows) {
        ic::GetConfigResp header;
        header.physicalControllerID = 7;
        header.table = table;
        header.transactionID = 0;
        header.operation = operation;
        header.rowCount = count;
        // A message is the encoded header followed directly by the rows; the exchange gets the end
        // pointer, and so the handler can tell when the rows run out.
        std::vector<uint8_t> record(ic::GetConfigResp::kSize);
        ic::Encode(header, record.data());
        record.insert(record.end(), rows.bytes.begin(), rows.bytes.end());
        exchange.ProcessGetConfigResp(record.data(), record.data() + record.size());
    };
    section(10, 1, 2, PeripheralRow(5, 47, 3, 1, "PR5").Then(PeripheralRow(6, 47, 3, 1, "PR6")));
    section(37, 1, 1, QueueRow(8, 2, "pq8"));
    EXPECT_EQ(block->GetNumPeripherals(), 2);
    EXPECT_EQ(block->GetNumPrecisionQueues(), 1);
    // A row count larger than the rows the message holds: the rows there are applied, the rest refused.
    traceId = TraceMessageId(outputs);
    section(37, 1, 3, QueueRow(9, 2, "pq9"));
    EXPECT_EQ(block->GetNumPrecisionQueues(), 2);
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{config_events::kEventShortMessage});
}

// Dialed numbers and plans go to the peripheral of their routing client; device targets and expanded call
// variables to the control block's own tables. A peripheral that is deleted takes its dialed numbers along.
TEST_F(ConfigTablesTest, RoutingClientAndDeviceTables) {
    traceId = TraceMessageId(outputs);
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5", 12));
    const Row number = Row().I32(400).U16(12).U8(0).U8(0).I32(1).I32(0).Str("5551000").Str("label");
    // `number` is needed again at the end, so the second row is added to a copy. Its routing
    // client 13 belongs to no peripheral, which accounts for the one event.
    Apply(12, 1, Row(number).Then(Row().I32(401).U16(13).U8(0).U8(0).I32(1).I32(0).Str("5551001").Str("")),
          2);
    Apply(16, 1, Row().I32(60).I32(1).I32(400).U16(12).U16(0).Str("555*").Str("9"));
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{config_tables::kEventRoutingClientMissing});
    DialedNumberTables* tables = DialedNumberTablesOf(*Peripheral(5));
    ASSERT_NE(tables->FindDialedNumber(400), nullptr);
    EXPECT_EQ(tables->FindDialedNumber(401), nullptr);
    EXPECT_NE(tables->FindDialedNumberPlan(60), nullptr);

    Apply(20, 1, Row().I32(70).I32(1).I32(2).Str("1000").Str("/DN 1000"));
    Apply(21, 1, Row().I32(80).U16(40).U16(1).U8(0).U8(1).U8(0).U8(0).Str("user.var"));
    EXPECT_EQ(CountDeviceTargets(*block), 1);
    EXPECT_EQ(CountExpandedCallVariables(*block), 1);

    Apply(10, 2, PeripheralRow(5, 0, 0, 0, ""));
    EXPECT_EQ(KQConfigTables(*block).FindRoutingClient(12), nullptr);
    // Routing client 12 left with its peripheral, so the same dialed number that was accepted
    // before is now reported as having no routing client.
    Apply(12, 3, number);
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{config_tables::kEventRoutingClientMissing});
}

// A standby side that receives the model finds every KQ-wide configuration object through its tables.
TEST_F(ConfigTablesTest, ReceivedObjectsFileThemselvesAgain) {
    // The block made by SetUp is replaced by one created together with the global object, and the
    // fixture's pointer has to follow.
    info->DestroyQVOCtrlBlock();
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    block = info->GetQVOCB();
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5"));
    KQConfigTables(*block).AddSkillTarget(100, Peripheral(5));
    KQConfigTables(*block).AddSkillTarget(101, Peripheral(5));
    Apply(3, 1, RouteRow(7, 100, 200, 2));
    Apply(7, 1, TargetRow(11, 7, 3, "0x1F").Then(TargetRow(1032, 7, 4, "31")), 2);
    Apply(37, 1, QueueRow(8, 2, "pq8"));
    Apply(43, 1, MachineRow(1, 9, 6000, "10.0.0.1"));
    RegisterTimers();
    block->GetTimer(4)->Start(30);  // the timer buckets are set up (and registered) with a first timer
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    // The model is destroyed once the records are built, so whatever is found later must come from
    // the records.
    controller_test::DestroyModel(info);

    const int received = transfer_test::ReceiveStateRecords(records);
    // Collects the displayed events as text, so that a failed receive shows its reason in the test
    // output.
    std::string texts;
    for (const auto& record : outputs.displayed) texts += LnqPlainEventText(record.data()) + "\n";
    ASSERT_EQ(received, 1) << texts;
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    PeripheralBase* peripheral = block->FindPeripheral(5);
    ASSERT_NE(peripheral, nullptr);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralBySkillTargetID(100), peripheral);
    ASSERT_NE(KQConfigTables(*block).FindRoute(7), nullptr);
    // The route has to point at the received peripheral, not at an address from the sending side;
    // the lookup of skill target 100 above checks the same for its table.
    EXPECT_EQ(KQConfigTables(*block).FindRoute(7)->m_ServicePeripheral, peripheral);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("0x1F"),
              KQConfigTables(*block).FindPeripheralTarget(11));
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("31"),
              KQConfigTables(*block).FindPeripheralTarget(1032));
    EXPECT_EQ(block->GetNumPeripheralTargets(), 2);
    ASSERT_NE(KQConfigTables(*block).FindPrecisionQueue(8), nullptr);
    EXPECT_EQ(KQConfigTables(*block).FindPrecisionQueue(8)->m_Description, "desc");
    ASSERT_EQ(block->GetMachineDetailsQueue().count, 1);
    EXPECT_EQ(static_cast<MachineDetails*>(block->GetMachineDetailsQueue().first)->m_Address, "10.0.0.1");
    // The tables work on: a new row of an existing ID is refused, a delete finds the received object.
    Apply(37, 2, QueueRow(8, 0, ""));
    // Deletes by ID and then looks by DNIS, so both ways of filing the received target are
    // exercised.
    Apply(7, 2, TargetRow(11, 7, 3, "0x1F"));
    EXPECT_EQ(KQConfigTables(*block).FindPrecisionQueue(8), nullptr);
    EXPECT_EQ(KQConfigTables(*block).FindPeripheralTargetByDNIS("0x1F"), nullptr);
}

// Trunk 1 is in trunk group 3, which only network trunk group 30 holds; without the trunk (2) a best match
// is the equal-DNIS target of the lowest order value other than -1 (here the network trunk group ID).
TEST_F(ConfigTablesTest, PeripheralTargetForATrunk) {
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5"));
    // The fake returns the network trunk group ID as order value: targets 11, 12 and 13 share DNIS
    // "800" and have the orders 12, 30 and 9. Target 14 has order -1 and cannot be a best match,
    // and 15 has the low order 2 but another DNIS.
    Apply(7, 1,
          TargetRow(11, 7, 12, "800").Then(TargetRow(12, 7, 30, "800")).Then(TargetRow(13, 7, 9, "800")), 3);
    Apply(7, 1, TargetRow(14, 7, -1, "800").Then(TargetRow(15, 7, 2, "801")), 2);
    PeripheralBase* peripheral = Peripheral(5);
    struct Case {
        int32_t trunk;
        const char* dnis;
        bool bestMatch;
        int32_t expected;  // target ID, 0 none
    };
    // With trunk 1, target 12 wins although 9 is a lower order, because group 30 really holds the
    // trunk group. With trunk 2 nothing is found unless a best match is allowed, and then 13 wins
    // with order 9.
    for (const Case& c : {Case{1, "800", false, 12}, Case{1, "800", true, 12}, Case{2, "800", false, 0},
                          Case{2, "800", true, 13}, Case{1, "802", true, 0}, Case{2, "801", true, 15}}) {
        PeripheralTarget* found =
            KQConfigTables(*block).FindPeripheralTargetForTrunk(peripheral, c.trunk, c.dnis, c.bestMatch);
        EXPECT_EQ(found != nullptr ? found->GetPeripheralTargetID() : 0, c.expected)
            << c.trunk << " " << c.dnis << " " << c.bestMatch;
    }
}

// A wipe before a new download (configuration sequence unknown) leaves no configuration behind: every
// peripheral goes through its removal, and the KQ-wide tables are empty, so the new rows are added afresh.
TEST_F(ConfigTablesTest, AWipeEmptiesEveryTableForTheNextDownload) {
    traceId = TraceMessageId(outputs);
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5", 12).Then(PeripheralRow(6, 47, 3, 1, "PR6")), 2);
    Apply(12, 1, Row().I32(400).U16(12).U8(0).U8(0).I32(1).I32(0).Str("5551000").Str(""));
    KQConfigTables(*block).AddSkillTarget(100, Peripheral(5));
    KQConfigTables(*block).AddSkillTarget(101, Peripheral(5));
    Apply(3, 1, RouteRow(7, 100, 200, 2));
    Apply(7, 1, TargetRow(11, 7, 3, "0x1F"));
    Apply(37, 1, QueueRow(8, 2, "pq8"));
    log.clear();
    // Calls the block's own deletion directly. The log has "idle" and "remove-all" for each
    // peripheral but no "offline", unlike a delete row with an active CTI server.
    block->DeleteAllObjects();
    EXPECT_EQ(log, (std::vector<std::string>{"5: idle", "5: remove-all", "6: idle", "6: remove-all"}));
    EXPECT_EQ(qtf.released, 2);
    EXPECT_EQ(block->GetNumPeripherals(), 0);
    EXPECT_EQ(block->GetNumSkillTargetIDs(), 0);
    EXPECT_EQ(KQConfigTables(*block).FindRoute(7), nullptr);
    EXPECT_EQ(block->GetNumPeripheralTargets(), 0);
    EXPECT_EQ(block->GetNumPrecisionQueues(), 0);

    outputs.displayed.clear();
    // Sends the same IDs as before. Anything left over from the first download would show up here
    // as an "exists" event.
    Apply(10, 1, PeripheralRow(5, 47, 3, 1, "PR5", 12));
    Apply(12, 1, Row().I32(400).U16(12).U8(0).U8(0).I32(1).I32(0).Str("5551000").Str(""));
    Apply(7, 1, TargetRow(11, 7, 3, "0x1F"));
    Apply(37, 1, QueueRow(8, 2, "pq8"));
    // Nothing "already present"; the target's route went with the old download.
    EXPECT_EQ(TakeEvents(), std::vector<uint32_t>{PeripheralTarget::kEventRouteUnknown});
    EXPECT_EQ(DialedNumberTablesOf(*Peripheral(5))->GetNumDialedNumbers(), 1);
    block->DeleteAllObjects();  // the block's destruction leaves the dialed number tables alone
}

}  // namespace config_tables_test_local
