#include "intake/node/intake_install.h"

#include <cstddef>
#include <cstdint>
#include <functional>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "intake/input/qtf_message_intake.h"
#include "intake/input/qvo_input.h"
#include "intake/node/admin_message_intake.h"
#include "intake/node/csta_event_intake.h"
#include "intake/node/cti_message_intake.h"
#include "intake/node/pd_message_intake.h"
#include "intake/node/peripheral_reporting_intake.h"
#include "intake/node/vxrt_message_intake.h"
#include "intake/services/operations_intake.h"
#include "intake/services/reporting_intake.h"
#include "kqwide/kq_reporting/kq_statistics_service.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/process_qtf_blocks.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_storage_requests.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral_agents/agent_state_table_form.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "reporting/pd/pass_thru.h"
#include "reporting/streams/record_stream_providers.h"
#include "routing/ivr_vxrt/qtf_vxrt_messages.h"

namespace {

// A peripheral of the process's control block by ID, or none.
PeripheralBase* FindPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
}

// The real-time data of the peripheral's own table elements (record counts checked by the intake).
void RegisterPeripheralTableData(QtfMessageIntake& intake) {
    using Apply = void (*)(Peripheral&, const uint8_t*, int32_t);
    const struct {
        uint8_t type;
        size_t recordSize;
        Apply apply;
    } types[] = {
        {2, qtf_table_data::kServiceRecordSize, qtf_table_data::UpdateServiceTable},
        {3, qtf_table_data::kTrunkGroupRecordSize, qtf_table_data::UpdateTrunkGroupTable},
        {6, qtf_table_data::kRouteRecordSize, qtf_table_data::UpdateRouteTable},
        {21, qtf_table_data::kTrunkRecordSize, qtf_table_data::UpdateTrunkTable},
        {23, qtf_table_data::kResetRecordSize, qtf_table_data::ProcessResetQVODataTable},
    };
    for (const auto& t : types) {
        intake.RegisterType(
            t.type, {t.recordSize,
                     [apply = t.apply](PeripheralBase& base, const uint8_t* data, size_t, int32_t count) {
                         if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
                             apply(*peripheral, data, count);
                     }});
    }
}

// The QTF's messages of the peripheral model, its agents and the IVR link (class 10), by type.
void RegisterQtfMessageTypes(QtfMessageIntake& qtfIntake, bool tvlForm) {
    RegisterPeripheralServiceEvents(qtfIntake);
    RegisterPeripheralTableData(qtfIntake);
    RegisterRoutingClientControl(qtfIntake);
    if (tvlForm) {
        // The QTF's terminal records (type 32) reach the peripheral's terminal addresses (qvo-tvl only).
        qtfIntake.RegisterType(32, {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                        if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                            agents->UpdateTerminalExtension(data, length);
                                    }});
    }
    // The QTF's VXRT messages (type 24) to the router, through the IVR link.
    qtfIntake.RegisterType(24, {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                    if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
                                        ProcessVXRTQTFMessage(*peripheral, data, length);
                                }});
    // The QTF's pass-through records (type 19): forwarded to the central controller or kept in their file.
    qtfIntake.RegisterType(pass_thru::kQtfPassThruDataUpdateInd,
                           {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                PassThru::Update(base.GetPeripheralID(), data, length);
                            }});
    // The QTF's real-time skill-group records (type 1, 376 bytes each), agent state batches (type 4) and
    // agent device data (type 31).
    qtfIntake.RegisterType(1, {PeripheralAgents::kRTAgentGroupRecordBytes,
                               [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t count) {
                                   if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                       GetAgentStateTableForm().ProcessRTAgentGroupRecords(*agents, data,
                                                                                           length, count);
                               }});
    qtfIntake.RegisterType(4, {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                   if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                       GetAgentStateTableForm().UpdateAgentStateTable(*agents, data, length);
                               }});
    qtfIntake.RegisterType(31, {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                                    if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                        agents->UpdateAgentDeviceDataTable(data, length);
                                }});
}

// Before the state goes to the partner every peripheral's buffered records and open pass-through messages
// are sent; the pass-through records replayed from a file come back through the synchronized input.
class ReportingRecordFlush : public ReportingIntake {
  public:
    void FlushAll() override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block != nullptr) {
            for (int32_t i = 0; i < block->GetNumPeripherals(); ++i)
                if (auto* peripheral = dynamic_cast<Peripheral*>(block->GetPeripheral(i)))
                    record_streams::FlushAllRecords(*peripheral);
        }
        PassThru::FlushAll();
    }
    void PassThruRecords(uint8_t source, const uint8_t* body, size_t length) override {
        PassThru::SyncSendMissingPassThruRecords(source, GetGlobalInformation()->GetXRBHandle(), body,
                                                 length);
    }
};

}  // namespace

void InstallMessageIntake(bool tvlForm, CTIDispatcher& cti) {
    // The CSTA event dispatcher that the QTF's events reach.
    InstallCstaEventProcessing();
    static ReportingRecordFlush reportingFlush;
    SetReportingIntake(&reportingFlush);
    // The message intake QVOMain::Execute starts as its last step. It lives as long as the process and is
    // never destroyed: a state-send thread may still use it while the process ends.
    auto* intake = new QVOInput(*GetGlobalInformation());
    SetControllerIntake(intake);
    // The KQ-wide missing half-hour records (their thread, history files and requests from the intake).
    InstallKQStatisticsService();
    // Each peripheral's missing-data requests, the records its thread posts back and the thread's end.
    InstallPeripheralReportingIntake();
    // The intake of the QTF control blocks' class-10 messages.
    static QtfMessageIntake qtfIntake(ProcessQtfBlocks(), &FindPeripheral);
    if (!tvlForm) qtfIntake.SetTVLFlavour(false);
    for (uint8_t type :
         {qtf_storage::QTF_ADD_PERSISTENT_DATA_IND, qtf_storage::QTF_REMOVE_PERSISTENT_DATA_IND,
          qtf_storage::QTF_GET_PERSISTENT_DATA_REQ}) {
        qtfIntake.RegisterType(
            type, {0, [type](PeripheralBase& peripheral, const uint8_t* data, size_t length, int32_t) {
                       qtf_storage_requests::HandleRequest(type, peripheral, data, length);
                   }});
    }
    RegisterQtfMessageIntake(*intake, qtfIntake, *GetGlobalInformation());
    RegisterQtfMessageTypes(qtfIntake, tvlForm);
    RegisterCtiMessageIntake(*intake, cti);
    RegisterPdMessageIntake(*intake);
    RegisterVxrtMessageIntake(*intake);
    RegisterAdminMessageIntake(*intake);
    SetOperationsIntake(&ProcessStatusOperationsIntake());
    InstallPeripheralRoutingLink();
}
