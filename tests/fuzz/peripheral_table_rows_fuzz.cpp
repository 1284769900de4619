// Fuzz target for the rows of a peripheral's own tables: trunk group (6), trunk (4), peripheral monitor
// (15) and dialer port map (25) sections, decoded and applied one after another to one Peripheral of the
// model (with the GlobalObject a running process has), route rows built from the bytes, service (2) and
// service level (32) sections, the QTF's route, service and reset data, then its configuration download of
// those tables and its removal. Input: byte 0 bit 0 picks the peripheral's client type (0: 47, 1: 13, whose
// trunks are numbered from their group; bits 1-2 pick 1, 5 or 54 instead, which add trunks on first sight),
// then sections back to back: one byte table (mod 13: 6, 4, 15, 3 for trunk numbers the QTF reports (32 bits
// each), 25, route rows of 20 bytes {ID, service, 0, target, type}, route data records (228 bytes), reset
// data records (8 bytes), 2, service data records (336 bytes), 32, trunk group data records (124 bytes),
// trunk data records (56 bytes); whole records only, as the intake checks the count), one byte operation, one
// byte row count, a 16-bit little-endian length, that many bytes. After every section each table's count
// equals what its walk visits and every element is found again by its keys; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_table_rows.h"
#include "config/objects/peripheral_table_rows.h"
#include "config/rows/central_rows.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/table_config/table_rows.h"
#include "model/peripheral/table_config/trunk_lookup.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/peripheral_monitor.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"

namespace {

// Takes the place of the process's event outputs and drops both kinds, so rows that raise events
// do not fill the fuzzer's own output.
struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

// The controller's clock and settings without a GlobalObject.
struct FixedEnvironment : QtfLinkEnvironment {
    // The same instant that InitTimers gets below, so clock and timers agree and an input replays
    // the same way each time.
    uint64_t Now() override { return 133000000000000000ull; }
    QtfLinkSettings Settings() override { return QtfLinkSettings{}; }
};

// A refused row is a normal outcome for arbitrary bytes, so refusals are dropped here and only a
// broken table or a crash stops the run.
struct QuietReporter : config_rows::RowReporter {
    void RowRefused(uint16_t, const char*) override {}
};

// Receives what the peripheral sends to the QTF, including the final configuration download. A
// message with a null body or fewer than 16 bytes traps, which the fuzzer records as a crash.
struct CountingSink : QtfMessageSink {
    void SendToQTF(PeripheralBase&, uint8_t, const uint8_t* body, size_t length) override {
        if (length < 16 || body == nullptr) __builtin_trap();
        ++sent;
    }
    int sent = 0;
};

// Record cannot be deduced from the arguments, so each caller names it. The row count comes from
// the input independently of the byte length, so the reader has to cope with a count that promises
// more rows than lie between cursor and end.
template <class Record, class Apply>
void Section(int32_t operation, uint8_t rows, const uint8_t* cursor, const uint8_t* end, Apply&& apply) {
    QuietReporter reporter;
    config_rows::ReadSection<Record>(operation, rows, cursor, end, reporter, apply);
}

// Walks each table and holds three views against each other: what the walk visits, the count the
// table reports and what the lookups find. It changes nothing itself, so it can run after any
// section.
void Check(Peripheral& peripheral) {
    PeripheralTables& tables = peripheral.GetTables();
    int32_t count = 0;
    tables.ForEachTrunkGroup([&](TrunkGroupPerform& group) {
        ++count;
        // Only presence is asked for here, as for trunks, routes and services; for monitors
        // further down the lookup must return the very object being visited.
        if (tables.FindTrunkGroup(group.GetTrunkGroupID()) == nullptr) __builtin_trap();
        return true;
    });
    if (count != tables.GetNumTrunkGroups() || tables.TrunkGroupsByID().GetCount() != count) __builtin_trap();
    count = 0;
    tables.ForEachTrunk([&](Trunk& trunk) {
        ++count;
        if (tables.FindTrunk(trunk.GetTrunkID()) == nullptr) __builtin_trap();
        if (tables.FindTrunkByPeripheralNumber(trunk.GetPeripheralNumber()) == nullptr) __builtin_trap();
        // A trunk may be without a group. If it has one, the pointers are compared and not just
        // the IDs, so a group that was deleted and added again under the same ID is also noticed
        // when the trunk still points to the old one.
        if (trunk.GetTrunkGroupPerform() != nullptr &&
            tables.FindTrunkGroup(trunk.GetTrunkGroupPerform()->GetTrunkGroupID()) !=
                trunk.GetTrunkGroupPerform())
            __builtin_trap();  // a trunk never keeps a deleted group
        return true;
    });
    if (count != tables.GetNumTrunks() || tables.TrunksByID().GetCount() != count) __builtin_trap();
    count = 0;
    tables.ForEachMonitor([&](PeripheralMonitor& monitor) {
        ++count;
        if (tables.FindMonitor(monitor.GetPeripheralMonitorID()) != &monitor) __builtin_trap();
        return true;
    });
    if (count != tables.GetNumMonitors()) __builtin_trap();
    count = 0;
    // Configured routes are counted apart because the table keeps a separate number for them,
    // which can drift when a route changes state without being added or removed. No default route
    // is fine, two are not.
    int32_t configured = 0, defaults = 0;
    tables.ForEachRoute([&](RoutePeriph& route) {
        ++count;
        configured += route.IsConfigured() ? 1 : 0;
        defaults += route.IsDefault() ? 1 : 0;
        if (tables.FindRoute(route.GetRouteID()) == nullptr) __builtin_trap();
        return true;
    });
    if (count != tables.GetNumRoutes() || configured != tables.GetNumConfiguredRoutes() || defaults > 1)
        __builtin_trap();
    count = 0;
    // These maps are walked bucket by bucket through the index by ID, so an entry filed in the
    // wrong bucket is still visited here and then not found by its dialer and port.
    for (int32_t b = 0; b < tables.DialerPortMapsByID().GetBucketCount(); ++b) {
        ObjectList& bucket = tables.DialerPortMapsByID().GetBucket(b);
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e)) {
            auto* map = static_cast<DialerPortMap*>(e);
            ++count;
            if (tables.FindDialerPortMap(map->GetDialerID(), map->GetPortNumber()) == nullptr)
                __builtin_trap();
            // A map without a station cannot be looked up by one, so the lookup is skipped. It
            // still counts: the comparison after the loop wants the station index to hold as many
            // entries as the ID index.
            if (!map->GetStation().empty() && tables.FindDialerPortMapByStation(map->GetStation()) == nullptr)
                __builtin_trap();
        }
    }
    if (count != tables.GetNumDialerPortMaps() || tables.DialerPortMapsByStation().GetCount() != count)
        __builtin_trap();
    count = 0;
    configured = 0;
    tables.ForEachService([&](ServicePerform& service) {
        ++count;
        configured += service.IsConfigured() ? 1 : 0;
        if (tables.FindService(service.GetSkillTargetID()) == nullptr) __builtin_trap();
        // A peripheral number of -1 marks a service that has none, so there is nothing to find it
        // by.
        if (service.GetPeripheralNumber() != -1 &&
            tables.FindServiceByPeripheralNumber(service.GetPeripheralNumber()) == nullptr)
            __builtin_trap();
        return true;
    });
    if (count != tables.GetNumServices() || tables.ServicesByID().GetCount() != count ||
        configured != tables.GetNumConfiguredServices())
        __builtin_trap();
}

// Reads four bytes, lowest first: 88 13 00 00 gives 5000 and FF FF FF FF gives -1. The top byte is
// widened to unsigned before the shift, because shifting a value of 0x80 or more by 24 would not
// fit a signed int.
int32_t Word(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static CountingSink sink;
    static FixedEnvironment environment;
    // Runs once per process, left to right, on the first input. The objects whose addresses are
    // handed over are static, so they outlive every input. The GlobalObject made here stays as
    // well, which is why the sweep at the end lets it pass.
    static bool initialised =
        (LNQSetOutputs(&outputs), InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull),
         SetQtfLinkEnvironment(&environment), InstallPeripheralModel(), InstallPeripheralTableConfig(&sink),
         Peripheral::SetQtfSink(&sink), GetGlobalInformation()->CreateGlobalObject(), true);
    (void)initialised;
    if (size < 1) return 0;
    // The control block that files the services' skill targets (its destruction takes them).
    auto block = std::make_unique<QVOCtrlBlock>();
    // Done on the fresh block before the loop, so that it is prepared when the first service
    // section files a skill target in it.
    SetConfigTableLinkOffsets(*block);
    // Indexed by the low three bits of byte 0. Each odd index gives 13, so bits 1 and 2 matter
    // only while bit 0 is clear: 6 picks 54, but 7 picks 13.
    static const int32_t kClientTypes[] = {47, 13, 1, 13, 5, 13, 54, 13};
    auto* peripheral = new Peripheral(5000, "PR", kClientTypes[data[0] & 7]);
    peripheral->Register();
    size_t at = 1;
    // Each section needs its five header bytes; a shorter tail is ignored.
    while (at + 5 <= size) {
        // The result is a case number below and not a configuration table number: a byte of 15
        // gives 2, which has no case of its own and reaches the default, the monitor rows.
        const uint8_t table = data[at] % 13;
        const int32_t operation = data[at + 1];
        const uint8_t rows = data[at + 2];
        const size_t length = static_cast<size_t>(data[at + 3] | (data[at + 4] << 8));
        at += 5;
        // The announced length may exceed what is left. With length bytes 00 01 (256) and ten
        // bytes remaining, the section gets those ten and the loop then ends.
        const size_t take = length < size - at ? length : size - at;
        // The rows are copied so that reading past their end is seen by the sanitizer.
        const std::vector<uint8_t> bytes(data + at, data + at + take);
        at += take;
        const uint8_t* begin = bytes.data();
        const uint8_t* end = begin + bytes.size();
        PeripheralTableRows& handler = GetPeripheralTableRows();
        switch (table) {
            case 0:
                Section<config_rows::TrunkGroupConfigRecord>(
                    operation, rows, begin, end, [&](const config_rows::TrunkGroupConfigRecord& r) {
                        handler.ConfigureTrunkGroupTable(*peripheral, r);
                    });
                break;
            case 1:
                Section<config_rows::TrunkConfigRecord>(operation, rows, begin, end,
                                                        [&](const config_rows::TrunkConfigRecord& r) {
                                                            handler.ConfigureTrunkTable(*peripheral, r);
                                                        });
                break;
            case 3:
                // By index: an empty section has no bytes at all (begin and end may be null).
                for (size_t at = 0; at + 4 <= static_cast<size_t>(end - begin); at += 4) {
                    const uint8_t* number = begin + at;
                    const int32_t trunkNumber =
                        static_cast<int32_t>(number[0] | (number[1] << 8) | (number[2] << 16) |
                                             (static_cast<uint32_t>(number[3]) << 24));
                    ::Trunk* trunk = GetPeripheralTrunk(*peripheral, trunkNumber);
                    // No trunk is an accepted answer, but one that is returned must carry the
                    // number it was asked for.
                    if (trunk != nullptr && trunk->GetPeripheralNumber() != trunkNumber) __builtin_trap();
                }
                break;
            case 4:
                Section<config_rows::DialerPortMapConfigRecord>(
                    operation, rows, begin, end, [&](const config_rows::DialerPortMapConfigRecord& r) {
                        peripheral->ConfigureDialerPortMapTable(r);
                    });
                break;
            case 5:
                for (size_t at = 0; at + 20 <= static_cast<size_t>(end - begin); at += 20) {
                    config_rows_kq::RouteConfigRecord route;
                    route.Operation = operation;
                    // The remainder keeps IDs within -63 to 63, so later rows often meet a route
                    // that exists and exercise updates and deletes: 130 becomes 2 and -65 becomes
                    // -1.
                    route.RouteID = Word(begin + at) % 64;
                    route.ServiceSkillTargetID = Word(begin + at + 4);
                    // Bytes 8 to 11 of the row are skipped.
                    route.SkillTargetID = Word(begin + at + 12);
                    route.SkillTargetType = Word(begin + at + 16);
                    peripheral->ConfigureRouteTable(route, nullptr);
                    // For this table the row count byte is not a count. Bit 0 asks for a default
                    // route row too, and the upper seven bits become the first argument of its
                    // reader: 5 gives a default row with 2.
                    if ((rows & 1) != 0) {
                        config_rows::DefaultRouteConfigRecord row;
                        // The first word is 5000, the ID of the peripheral created above. The
                        // second takes the low two bytes of the route's ID without the remainder,
                        // so 45 00 means 69 here but 5 in the route row, and the two rows need not
                        // agree.
                        const uint8_t bytesOfRow[12] = {0x88, 0x13, 0, 0, begin[at], begin[at + 1], 0, 0};
                        const uint8_t* cursor = bytesOfRow;
                        QuietReporter reporter;
                        if (config_rows::DefaultRouteConfigRecord::Read(rows >> 1, cursor, bytesOfRow + 12,
                                                                        row, reporter))
                            peripheral->ConfigureDefaultRoute(row);
                    }
                }
                break;
            case 6:
                // An empty section is skipped because its begin may be null. Otherwise the count
                // is rounded down to whole records: 500 bytes hold two of 228 and the last 44 are
                // not announced.
                if (end != begin)
                    qtf_table_data::UpdateRouteTable(*peripheral, begin,
                                                     static_cast<int32_t>(static_cast<size_t>(end - begin) /
                                                                          qtf_table_data::kRouteRecordSize));
                break;
            case 7:
                if (end != begin)
                    qtf_table_data::ProcessResetQVODataTable(
                        *peripheral, begin,
                        static_cast<int32_t>(static_cast<size_t>(end - begin) /
                                             qtf_table_data::kResetRecordSize));
                break;
            case 8:
                Section<config_rows::ServiceConfigRecord>(
                    operation, rows, begin, end, [&](const config_rows::ServiceConfigRecord& r) {
                        // The block is passed along with the peripheral because a service is filed
                        // in both, and both must therefore live until the loop is done.
                        handler.ConfigureServiceTable(*block, *peripheral, r);
                    });
                break;
            case 9:
                if (end != begin)
                    qtf_table_data::UpdateServiceTable(
                        *peripheral, begin,
                        static_cast<int32_t>(static_cast<size_t>(end - begin) /
                                             qtf_table_data::kServiceRecordSize));
                break;
            case 10:
                Section<config_rows::ServiceLevelThresholdConfigRecord>(
                    operation, rows, begin, end,
                    [&](const config_rows::ServiceLevelThresholdConfigRecord& r) {
                        handler.ConfigureMRDServiceLevelTable(*peripheral, r);
                    });
                break;
            case 11:
                if (end != begin)
                    qtf_table_data::UpdateTrunkGroupTable(
                        *peripheral, begin,
                        static_cast<int32_t>(static_cast<size_t>(end - begin) /
                                             qtf_table_data::kTrunkGroupRecordSize));
                break;
            case 12:
                // A section shorter than one 56-byte record is still handed over, with a count of
                // zero.
                if (end != begin)
                    qtf_table_data::UpdateTrunkTable(*peripheral, begin,
                                                     static_cast<int32_t>(static_cast<size_t>(end - begin) /
                                                                          qtf_table_data::kTrunkRecordSize));
                break;
            default:
                Section<config_rows::PeripheralMonitorConfigRecord>(
                    operation, rows, begin, end, [&](const config_rows::PeripheralMonitorConfigRecord& r) {
                        ConfigurePeripheralMonitorTable(*peripheral, r);
                    });
                break;
        }
        // Checked after each section and not once at the end, so a trap points to the section that
        // broke a table. The peripheral keeps its rows from one section to the next.
        Check(*peripheral);
    }
    // Has to come before the removal, while the tables still hold the rows to download.
    peripheral->ConfigureQTF();
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    // Goes after the peripheral and before the sweep, because skill targets still held by the
    // block would count as left over there.
    block.reset();
    // Whatever is still registered now was left behind by this input. A leak detector would not
    // report it, since the process-wide list still reaches it, and it would carry over into the
    // next input. LNQEntry objects and the GlobalObject are exempt.
    for (StdObjectBase* object = GetObjectList()->first; object != nullptr;
         object = GetObjectList()->Next(object))
        if (object->IsRegistered() && std::string(object->GetClassName()) != "LNQEntry" &&
            object != GetGlobalInformation()->PeekGlobalObject())
            __builtin_trap();
    LNQ::DeleteTable(1);
    return 0;
}
