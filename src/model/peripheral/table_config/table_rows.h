// The rows of the central controller's trunk (4), trunk group (6) and peripheral monitor (15) tables,
// applied to the tables of the Peripheral they name: one add, delete or update per row, an element already
// present or missing reported with the table's event, the outcome traced under trace bit 0x80. A row of a
// peripheral that keeps no tables of its own gets the defaults of PeripheralTableRows. The other tables of
// PeripheralTableRows keep their defaults here. Main thread only.
//
// After each row, whatever its outcome, a peripheral past QTF_NULL is told the change as one configuration
// message (the row's operation as action) with one entry built from the row: kind 4 (the trunk's ID, its
// number as filed and the trunk group number or -1), 9 or 11; a call-manager peripheral (client type 51, 52
// or 54; for monitors 51 or 52) sends the same entry to each of its IVR peripherals past QTF_NULL. An entry
// that fails its check drops that message with a trace (category 4).
//
// Events (inserts in order):
//   trunk groups: 0xA1088047 add of a present group (peripheral number, peripheral ID; nothing changes),
//     0xA1088048 delete and 0xA1088049 update of a missing one (same inserts);
//   trunks: 0xA108805F unknown trunk group (trunk group ID, trunk ID, peripheral ID; the trunk group number
//     used is -1), 0xA108804F add of a present trunk (trunk number, trunk group number, peripheral ID; the
//     row updates it), 0xA1088050 delete and 0xA1088051 update of a missing one (same inserts);
//   monitors: 0xA1080080 add of a present monitor (monitor ID, peripheral ID; nothing changes), 0xA1080081
//     delete and 0xA1080082 update of a missing one, 0xE1080083 another operation (operation, peripheral
//     ID).
#pragma once

#include <cstdint>

#include "config/model_objects/dialed_number_changes.h"
#include "config/objects/peripheral_table_rows.h"
#include "model/peripheral/services/peripheral_target_services.h"

class Peripheral;
class QtfMessageSink;
namespace config_rows {
class PeripheralMonitorConfigRecord;
}

class PeripheralOwnTableRows : public PeripheralTableRows {
  public:
    static constexpr uint32_t kEventTrunkGroupPresent = 0xA1088047;
    static constexpr uint32_t kEventTrunkGroupDeleteMissing = 0xA1088048;
    static constexpr uint32_t kEventTrunkGroupUpdateMissing = 0xA1088049;
    static constexpr uint32_t kEventTrunkPresent = 0xA108804F;
    static constexpr uint32_t kEventTrunkDeleteMissing = 0xA1088050;
    static constexpr uint32_t kEventTrunkUpdateMissing = 0xA1088051;
    static constexpr uint32_t kEventTrunkGroupUnknown = 0xA108805F;
    static constexpr uint32_t kEventMonitorPresent = 0xA1080080;
    static constexpr uint32_t kEventMonitorDeleteMissing = 0xA1080081;
    static constexpr uint32_t kEventMonitorUpdateMissing = 0xA1080082;
    static constexpr uint32_t kEventMonitorBadOperation = 0xE1080083;

    // `sink` is not owned; null sends through QVOOutput.
    explicit PeripheralOwnTableRows(QtfMessageSink* sink = nullptr);
    void SetSink(QtfMessageSink* sink);

    // The routing-client row goes to the peripheral's routing client (after its trace).
    void ConfigureRoutingClient(PeripheralBase& peripheral,
                                const config_rows::RoutingClientConfigRecord& record) override;

    // Trunks: add creates the Trunk (a present one is updated); an IVR peripheral (client type 13 or 15)
    // numbers it (trunk group number << 15) | (trunk number & 0x7FFF); update re-files a trunk whose
    // number changes; delete detaches the trunk from its group (number -1), the trunk stays.
    void ConfigureTrunkTable(PeripheralBase& peripheral,
                             const config_rows::TrunkConfigRecord& record) override;
    // Trunk groups: add creates the TrunkGroupPerform (refused when the peripheral number is taken);
    // delete detaches the group's trunks and deletes it; update re-files it under the row's ID and number.
    void ConfigureTrunkGroupTable(PeripheralBase& peripheral,
                                  const config_rows::TrunkGroupConfigRecord& record) override;
    // Services (model/peripheral/tables/service_perform.h). After the row, whatever its outcome, every
    // CTI client hears it as a configuration update of item 7 with the row's operation, holding one
    // record: the row's skill target ID, peripheral number, service level threshold and type, peripheral
    // service level type, member count, media routing domain, user-deletable flag and peripheral ID
    // (int32 each), its five texts as floating strings and its members as {skill target ID, priority}.
    // A peripheral past QTF_NULL then hears a row of media routing domain 1 as one kind-6 entry with the
    // row's raw values and the members of the service after the change (none without a service); a call
    // manager (51, 52) sends the entry with no members to each IVR peripheral past QTF_NULL. A failed
    // entry drops that message and the copies after it (category 4).
    void ConfigureServiceTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                               const config_rows::ServiceConfigRecord& record) override;
    // Skill groups: the skill-group statistics take the row (SkillGroupTableRows); without them only the
    // skill target is kept.
    void ConfigureGroupTable(QVOCtrlBlock& block, PeripheralBase& peripheral,
                             const config_rows::SkillGroupConfigRecord& record) override;
    // The service level of a media routing domain; nothing goes to the QTF.
    void ConfigureMRDServiceLevelTable(PeripheralBase& peripheral,
                                       const config_rows::ServiceLevelThresholdConfigRecord& record) override;
    // One monitor row of the peripheral: add, delete or update of its PeripheralMonitor of that ID.
    void ConfigurePeripheralMonitorTable(Peripheral& peripheral,
                                         const config_rows::PeripheralMonitorConfigRecord& record);

  private:
    QtfMessageSink* m_Sink;
};

// A dialed number (kind 10; to the IVR peripherals of a call manager of client type 51 or 52 too) or plan
// (kind 12) row told to the routing-client peripheral's QTF past QTF_NULL, as the other rows are; a failed
// entry check is traced with category 8. A dialed number row that permits application routing is told to
// every CTI client too, as a configuration update of item 8 with the row's operation: int32 dialed number
// ID, int16 5, 2 zero bytes, int32 peripheral ID, int32 dialed number ID, then the dialed number string
// twice and two empty strings as floating strings.
class QtfDialedNumberChanges : public DialedNumberChanges {
  public:
    // `sink` as for PeripheralOwnTableRows.
    explicit QtfDialedNumberChanges(QtfMessageSink* sink = nullptr) { SetSink(sink); }
    void SetSink(QtfMessageSink* sink);
    void DialedNumberChanged(PeripheralBase& routingClient,
                             const config_rows::DialedNumberConfigRecord& record) override;
    void DialedNumberPlanChanged(PeripheralBase& routingClient,
                                 const config_rows::DialedNumberPlanConfigRecord& record) override;

  private:
    QtfMessageSink* m_Sink;
};

// A changed peripheral target row told to the peripheral's QTF past QTF_NULL (and to the IVR peripherals
// of a call manager of client type 51 or 52) as one kind-8 entry with the row's operation as action: route
// ID, target ID, delay before queue, network trunk group ID and DNIS from the row; the service's peripheral
// number, the skill target type and the lowest trunk group number of this peripheral in the target's
// network trunk group from the target (-1 each without a target).
class QtfPeripheralTargetAnnouncer : public PeripheralTargetAnnouncer {
  public:
    // `sink` as for PeripheralOwnTableRows.
    explicit QtfPeripheralTargetAnnouncer(QtfMessageSink* sink = nullptr) { SetSink(sink); }
    void SetSink(QtfMessageSink* sink);
    void TargetChanged(Peripheral& peripheral, const config_rows_kq::PeripheralTargetConfigRecord& record,
                       PeripheralTarget* target) override;
    // An updated route of a peripheral in QTF_ACTIVE: every peripheral target of the control block with
    // that route and with a trunk group of this peripheral in its network trunk group first takes the
    // route's skill target type and its service's peripheral number (-1 without a service), then one
    // kind-8 message (action 1; continued in further messages when the entries outgrow one body) holds an
    // entry for each (the lowest such trunk group number in it); a call
    // manager (51, 52) sends the same to each IVR peripheral in QTF_ACTIVE. No such target: nothing is sent.
    // An entry that fails its check drops the message (category 4).
    void RouteChanged(Peripheral& peripheral, const config_rows_kq::RouteConfigRecord& record) override;

  private:
    QtfMessageSink* m_Sink;
};

// The installed rows (PeripheralOwnTableRows), for the monitor rows.
void ConfigurePeripheralMonitorTable(Peripheral& peripheral,
                                     const config_rows::PeripheralMonitorConfigRecord& record);

// Installs the rows above (PeripheralTableRows, DialedNumberChanges, the handler of table 15) and the
// download writers of the peripheral's own tables (table_kind_writers.h). At start-up; `sink` as for
// PeripheralOwnTableRows.
void InstallPeripheralTableConfig(QtfMessageSink* sink = nullptr);
