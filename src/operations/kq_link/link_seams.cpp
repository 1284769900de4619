/*
 * Puts the KQ link's messages on the wire, ends the process and registers the link's event texts.
 * Interface-controller, peripheral-data and activation messages share one helper, which copies a
 * ready-made header into a QVOOutput and flushes it; a KQ status adds a record after its header,
 * and the side weights bypass QVOOutput for an XRB buffer. Stopping the services and exiting go
 * through a pair of hooks held in one global, where an empty hook means the real action. The seam
 * definitions at the top and bottom belong to the interfaces through which callers reach this code
 * and its neighbours.
 */
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_exit.h"
#include "operations/kq_link/link_messages.h"
#include "operations/kq_link/peripheral_maintenance_messages.h"
#include "operations/kq_link/peripheral_reporting_link.h"
#include "operations/kq_link/peripheral_routing_link.h"
#include "operations/kq_link/peripheral_state_hand_over.h"
#include "operations/kq_link/process_exit.h"
#include "operations/kq_link/process_status_report.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "transport/qvo_output.h"
#include "transport/xrb/xrb_client.h"

QVO_SEAM_DEFINE(LinkMessages)
QVO_SEAM_DEFINE(ProcessStatusReports)

namespace {

constexpr uint8_t kClassVKT = 3;
constexpr uint8_t kKQAgentActivation = 130;
constexpr uint8_t kClassWeights = 1;
constexpr uint8_t kWeightsType = 6;
constexpr uint8_t kClassCTI = 17;
constexpr uint8_t kKQStatusType = 39;
// Passed as the system by the activation and the KQ status, whereas IC and PD messages pass 0.
constexpr uint8_t kAnySystem = 255;

// When no header area can be reserved the message is dropped, and since nothing is returned the
// caller does not learn of it.
void Send(int32_t destination, uint8_t handle, uint8_t system, uint8_t messageClass, uint8_t type,
          uint8_t subHeaderType, const std::vector<uint8_t>& header) {
    QVOOutput output(destination, handle, system, messageClass, type, subHeaderType);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(header.size()));
    if (area == nullptr) return;
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!header.empty()) std::memcpy(area, header.data(), header.size());
    output.Flush();
}

// Read afresh for each message, so a changed handle applies from the next send.
uint8_t KQAgentHandle() {
    return GetGlobalInformation()->GetKQAgentXRBHandle();
}

}  // namespace

void LinkMessages::SendIC(uint8_t type, uint8_t subHeaderType, const std::vector<uint8_t>& header) {
    Send(kDestinationCentralController, KQAgentHandle(), 0, ic::kClassIC, type, subHeaderType, header);
}

void LinkMessages::SendPD(uint8_t type, uint8_t subHeaderType, const std::vector<uint8_t>& header) {
    Send(kDestinationCentralController, KQAgentHandle(), 0, ic::kClassPD, type, subHeaderType, header);
}

void LinkMessages::SendKQAgentActivation(const std::vector<uint8_t>& header) {
    Send(kDestinationCentralController, KQAgentHandle(), kAnySystem, kClassVKT, kKQAgentActivation, 0,
         header);
}

// The result tells only whether a buffer was had: a checkpoint that XRB refuses still returns
// true.
bool LinkMessages::SendWeights(int32_t weightA, int32_t weightB) {
    uint8_t* body = XRBTryAllocBuffer(8);
    if (body == nullptr) return false;
    // The cast keeps the bit pattern of a negative weight: -1 is stored as 0xFFFFFFFF.
    platform::StoreU32(body, static_cast<uint32_t>(weightA));
    platform::StoreU32(body + 4, static_cast<uint32_t>(weightB));
    // A refused send leaves the buffer with the caller.
    if (!XRBSendCheckpoint(kClassWeights, kWeightsType, 1, body, 8)) XRBFreeBuffer(body);
    return true;
}

// The header is reserved and filled before the record, and if either reservation fails the
// function returns without flushing.
void LinkMessages::SendKQStatus(uint8_t ctiHandle, int32_t ctiNumber, const std::vector<uint8_t>& record) {
    QVOOutput output(kDestinationCTI, ctiHandle, kAnySystem, kClassCTI, kKQStatusType, 2);
    uint8_t* area = output.ReserveHeader(4);
    if (area == nullptr) return;
    platform::StoreU32(area, static_cast<uint32_t>(ctiNumber));
    uint8_t* out = output.ReserveRecord(static_cast<int32_t>(record.size()));
    if (out == nullptr) return;
    std::memcpy(out, record.data(), record.size());
    output.Flush();
}

namespace process_exit {
namespace {
Hooks g_Hooks;
}  // namespace

void StopServices() {
    if (g_Hooks.stopServices) return g_Hooks.stopServices();
    GetGlobalInformation()->RunProcessServicesStop();
}

// An installed hook receives the delay as a number and no sleep takes place; control then returns
// to the caller if the hook returns. Without a hook the calling thread itself sleeps, so a delay
// of 2000 blocks it for two seconds before the exit.
void Exit(uint32_t code, uint32_t delayMs) {
    if (g_Hooks.exit) return g_Hooks.exit(code, delayMs);
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    LNQExitProcess(code);
}

// Replaces both hooks together, so passing an empty Hooks brings back the real stop and exit.
void SetTestHooks(Hooks hooks) {
    g_Hooks = std::move(hooks);
}
}  // namespace process_exit

namespace {

// Insertion places: the integer arguments of an event first, then its texts (%1 ...).
const platform::MessageText kKQLinkEventTexts[] = {
    {0x61080027, "KQ agent activation: state %1, side A present %2, side B present %3, side %4."},
    {0x6108003A, "KQ agent state %1: side A present %2, side B present %3, router links A %4 B %5."},
    {0x6108000B, "QTF idle time-out (%1 seconds) of peripheral %2."},
    {0x6108000C, "QTF configured time-out (%1 seconds) of peripheral %2."},
    {0x6108000D, "QTF active time-out of peripheral %1: nothing heard from its QTF."},
    {0x6108C017, "Previous shutdown of the controller: %1."},
    {0xA1080028, "KQ agent activation timed out in state %1."},
    {0xA1088068, "Table resend requested for physical controller %1, which is not this one."},
    {0xA108C02D, "VKT service in service with the KQ agent active: application path status resent."},
    {0xE108008E, "Peripheral monitor: QTF %1 has client type %2, its peripheral %4 client type %3."},
    {0xE108C007, "QTF heartbeat check: peripheral in QTF state %1."},
    {0xE108C008, "Peripheral monitor: peripheral in unknown QTF state %1."},
};

}  // namespace

// Later calls return at once, so the texts are added a single time; the flag is a plain bool
// without a lock.
void InstallKQLinkEventTexts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The count is derived from the array, so a text added to the table is registered without a
    // change here.
    platform::BuiltInMessageTable().Add(kKQLinkEventTexts,
                                        sizeof kKQLinkEventTexts / sizeof kKQLinkEventTexts[0]);
}
QVO_SEAM_DEFINE(PeripheralReportingLink)
QVO_SEAM_DEFINE(PeripheralMaintenanceMessages)
QVO_SEAM_DEFINE(PeripheralStateHandOver)
QVO_SEAM_DEFINE(PeripheralRoutingLink)
