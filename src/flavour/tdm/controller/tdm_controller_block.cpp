/*
 * Applies congestion-control rows to the controller block and builds the request that carries a
 * side's machine details. Each row read stores its label and treatment mode; for operations 1 and
 * 3 the peripherals' client types, the deployment type and the QEX switch then decide on auto
 * configuration. The resulting request type is kept in the block's flags, where
 * TdmRegistrationRequest later reads it to choose between the two record layouts. The decision
 * itself works on plain values, apart from the block.
 */
#include "flavour/tdm/controller/tdm_controller_block.h"

#include <cstdlib>
#include <cstring>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/qex_service.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace {

constexpr int32_t kClientTypeQEXPeripheral = 12;
constexpr int32_t kClientTypeMR = 47;
constexpr int32_t kClientTypeZelvoPeripheral = 50;

bool OneOf(int32_t value, std::initializer_list<int32_t> set) {
    for (int32_t v : set)
        if (v == value) return true;
    return false;
}

// Deployment types that allow KQ service auto configuration for the QEX peripherals (12, 50).
bool QexAutoConfigDeployment(int32_t type) {
    return OneOf(type, {5, 6, 9, 13, 16, 19, 11, 14, 15, 20, 17, 18});
}
// ... and for the MR peripherals (47).
bool MRAutoConfigDeployment(int32_t type) {
    // The QEX list without 17 and 18, so those two deployments count for client types 12 and 50
    // but not for 47.
    return OneOf(type, {5, 6, 9, 13, 16, 19, 11, 14, 15, 20});
}
// Deployment types that allow the QEX (Zelvo) service.
bool ZelvoDeployment(int32_t type) {
    // The QEX auto configuration list plus 7 and 10. On those two the Zelvo service can be enabled
    // while auto configuration stays off.
    return OneOf(type, {5, 6, 9, 13, 16, 19, 11, 14, 15, 20, 7, 10, 17, 18});
}

void AppendFloating(std::vector<uint8_t>& out, const std::string& text) {
    // The length prefix has 16 bits, so longer text is cut to 65535 bytes to keep prefix and
    // content in step.
    const size_t length = std::min<size_t>(text.size(), 0xFFFF);
    const size_t start = out.size();
    // The resize may move the buffer, so the position is kept as an offset and data() is taken
    // again afterwards. The zero fill also supplies the closing NUL and the padding: 8 characters
    // take 12 bytes, 5 take 8, and an empty string takes 4.
    out.resize(start + config_rows::FloatingStringSize(static_cast<uint32_t>(length)), 0);
    platform::StoreU16(out.data() + start, static_cast<uint16_t>(length));
    std::memcpy(out.data() + start + 2, text.data(), length);
}

std::vector<int32_t> ClientTypes(QVOCtrlBlock& block) {
    std::vector<int32_t> types;
    // Keeps the table order, which matters because the first deciding client type wins. Empty
    // slots are skipped.
    for (int32_t i = 0; i < block.GetNumPeripherals(); ++i)
        if (PeripheralBase* peripheral = block.GetPeripheral(i)) types.push_back(peripheral->GetClientType());
    return types;
}

}  // namespace

bool TdmDeploymentCheck(const std::vector<int32_t>& clientTypes, int32_t deploymentType, uint8_t qexEnabled,
                        int32_t* kqServiceRequestType) {
    for (int32_t clientType : clientTypes) {
        LNQTraceMessage("Peripheral Client Type = %d", clientType);
        if (clientType == kClientTypeQEXPeripheral || clientType == kClientTypeZelvoPeripheral) {
            *kqServiceRequestType = 1;
            // Returns at the first match, so later peripherals are neither looked at nor traced.
            // The request type is already set at this point, even when the answer is false.
            return qexEnabled != 0 && QexAutoConfigDeployment(deploymentType);
        }
        if (clientType == kClientTypeMR) {
            *kqServiceRequestType = 2;
            // The QEX switch plays no part for client type 47: deployment 6 passes with qexEnabled
            // 0.
            return MRAutoConfigDeployment(deploymentType);
        }
    }
    return false;
}

// Changes no block state; the caller stores the outcome. The incoming request type is the fallback
// for a peripheral list in which no client type decides.
TdmCongestionOutcome DecideKQServiceAutoConfiguration(const std::vector<int32_t>& clientTypes,
                                                      int32_t deploymentType, uint8_t qexEnabled,
                                                      int32_t kqServiceRequestType) {
    TdmCongestionOutcome out;
    out.kqServiceRequestType = kqServiceRequestType;
    const bool check = TdmDeploymentCheck(clientTypes, deploymentType, qexEnabled, &out.kqServiceRequestType);
    // Looks at the type after the check, so an earlier type 1 still counts when no client type
    // decides. This is independent of the check's result: client type 50 on deployment 7 with the
    // switch at 1 enables Zelvo although the check is false.
    if (qexEnabled == 1 && ZelvoDeployment(deploymentType) && out.kqServiceRequestType == 1) {
        LNQTraceMessage("Deployment Type = %d", deploymentType);
        out.zelvoEnable = 1;
    }
    if (check) {
        LNQTraceMessage("Deployment Type = %d is Valid for KQ Service Auto Configuration", deploymentType);
        out.autoConfig = true;
        return out;
    }
    // The tests compare this text exactly, including the tabs and the space before the line break.
    std::string text = "KQ Service Auto Configuration will not be kicked-off due to below reasons \n";
    if (qexEnabled == 0) text += "\t\t\t\tDisableQEXServiceforTDM is set to 1\n";
    // Works on a copy, so the second pass cannot alter the outcome; it does trace the client types
    // once more. The deployment line follows any failed check, so client type 50 on deployment 5
    // with the switch at 0 gets both this line and the one above.
    int32_t again = out.kqServiceRequestType;
    if (!TdmDeploymentCheck(clientTypes, deploymentType, qexEnabled, &again))
        text += "\t\t\t Deployment Type " + std::to_string(deploymentType) + " is not supported\n";
    // A type of 1 or 2 left from an earlier row survives here and suppresses this reason, even if
    // no present peripheral decides.
    if (out.kqServiceRequestType != 1 && out.kqServiceRequestType != 2) {
        out.kqServiceRequestType = 0;
        text += "\t\t\t\tPeripheral is not a Auto Config/Zelvo supported peripheral\n";
    }
    out.notKickedOff = text;
    return out;
}

void ConfigureTdmCongestionControl(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                   const uint8_t* rows, const uint8_t* end) {
    for (uint16_t i = 0; i < rowCount; ++i) {
        config_rows_kq::CongestionControlRow row;
        // Rows before the short one stay applied. If the second of 3 does not fit, the trace says
        // row 2 of 3 and the first row's values remain.
        if (!config_rows_kq::CongestionControlRow::Read(&rows, end, &row)) {
            LNQTraceMessage("CongestionControl row %d of %d runs past its section: the rest is dropped",
                            i + 1, rowCount);
            return;
        }
        block.SetCongestionTreatmentMode(row.TreatmentMode);
        // The flags own the label as a malloc'd string, so the old one is freed before strdup
        // replaces it. Freeing a null pointer does nothing, which covers a label not yet set.
        std::free(block.Flags().m_LabelString);
        block.Flags().m_LabelString = strdup(row.Label.c_str());
        LNQTraceMessage("Congestion Control: Label=[%s]  TreatmentMode=%d ", row.Label.c_str(),
                        block.GetCongestionTreatmentMode());
        // Other operations end here, with only the label and the treatment mode updated.
        if (operation != 1 && operation != 3) continue;
        CentralFlags& members = block.Flags();
        const TdmCongestionOutcome outcome = DecideKQServiceAutoConfiguration(
            ClientTypes(block), row.DeploymentType, members.m_QEXEnabled, members.m_KQServiceRequestType);
        // Stored before the branch, so both outcomes keep it. The next row starts from this value.
        members.m_KQServiceRequestType = outcome.kqServiceRequestType;
        GetQexService().SetQexEnabled(outcome.zelvoEnable != 0);
        block.SetopControllerQEXEnabled(outcome.zelvoEnable);
        if (outcome.autoConfig) {
            block.SetopControllerQEXAutoConfigEnabled(1);
            continue;
        }
        // From here on the row switches off what an earlier row may have switched on, such as
        // deployment 5 followed by 7 for client type 47.
        LNQTraceMessage("%s", outcome.notKickedOff.c_str());
        qex_registration::CancelQexServiceRegistrationTimer(block, 1);
        qex_registration::CancelQexServiceRegistrationTimer(block, 0);
        block.SetopControllerQEXAutoConfigEnabled(0);
        KQConfigTables(block).ClearMachineDetails();
        GetQexService().QexAutoConfigurationOff();
    }
}

std::vector<uint8_t> BuildKQServiceRequest(int32_t logicalControllerID, const MachineDetails& details,
                                           int32_t kqServiceRequestType) {
    // The zero fill provides the bytes at offsets 7, 10 and 11, which are not written below.
    // Numbers go low byte first and are cut to 16 bits: controller id 5000 (0x1388) becomes 88 13.
    std::vector<uint8_t> record(12, 0);
    platform::StoreU16(record.data(), static_cast<uint16_t>(logicalControllerID));
    record[2] = static_cast<uint8_t>(details.m_Side);
    platform::StoreU16(record.data() + 3, static_cast<uint16_t>(details.m_QexPort));
    platform::StoreU16(record.data() + 5, static_cast<uint16_t>(details.m_WujPort));
    platform::StoreU16(record.data() + 8, static_cast<uint16_t>(kqServiceRequestType));
    AppendFloating(record, details.m_Address);
    AppendFloating(record, details.m_Hostname);
    return record;
}

qex_registration::RegistrationRequest TdmRegistrationRequest(int32_t logicalControllerID,
                                                             const MachineDetails& details) {
    qex_registration::RegistrationRequest request;
    GlobalInformation* info = GetGlobalInformation();
    // With no global information or no block the type falls back to 0, which leads to the KQ
    // service request below.
    const QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    const int32_t type = block != nullptr ? block->Flags().m_KQServiceRequestType : 0;
    if (type == 1) {
        request.type = qex_registration::kTypeRegisterQEXService;
        request.record = qex_registration::BuildRegisterQEXServiceRequest(logicalControllerID, details);
        LNQTraceMessage(
            "QVOCtrlBlock::BuildNFlushRegisterQEXServiceReq - Built and Sent QEX service register request "
            "message "
            "to Router");
        return request;
    }
    request.type = kTypeKQServiceRequest;
    request.record = BuildKQServiceRequest(logicalControllerID, details, type);
    LNQTraceMessage(
        "QVOCtrlBlock::BuildNFlushKQServiceReq - Built and Sent KQ Service request message to Router");
    return request;
}
