/*
 * Implements a peripheral double that stores a few configured values and traces the row operations
 * it does not carry out. The helpers at the end put a maker in place, through which peripherals
 * are then created as TestPeripheral objects.
 */
#include "controller/test_peripheral_test_support.h"

#include <utility>

#include "controller/peripheral_base/peripheral_config_record.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(TestPeripheral, PeripheralBase)

TestPeripheral::TestPeripheral(int32_t peripheralID, const char* name, int32_t clientType)
    : PeripheralBase(peripheralID, name, clientType) {}

// The pointer is stored even when it is null, which clears the block; the result then is false.
bool TestPeripheral::SetQTFCtrlBlock(QTFCtrlBlock* block) {
    m_QTFCtrlBlock = block;
    return block != nullptr;
}

void TestPeripheral::SetConfiguration(const config_rows_kq::PeripheralConfigRecord& record) {
    m_ClientType = record.ClientType;
    m_AgentDeskSettingsID = record.AgentDeskSettingsID;
    // Other operations leave the earlier multi-line setting in place, while the client type and
    // desk settings above are overwritten by every record.
    if (record.Operation == 1) m_MultilineAgentControl = record.MultilineAgentControl;
}

// Records with an operation other than 1 or 3 are ignored, so the routing client ID keeps its
// previous value.
void TestPeripheral::ConfigureRCService(const config_rows_kq::PeripheralConfigRecord& record) {
    if (record.Operation != 1 && record.Operation != 3) return;
    m_RCServiceRoutingClientID = record.RoutingClientID;
}

void TestPeripheral::ReportProcessorOffline() {
    TraceNotApplied("PROCESSOR_OFFLINE report");
}

void TestPeripheral::ConfigureRouteTable(const config_rows_kq::RouteConfigRecord& /*record*/,
                                         RoutePerformBase* /*route*/) {
    TraceNotApplied("route row");
}

void TestPeripheral::ConfigureDefaultRoute(const config_rows::DefaultRouteConfigRecord& /*record*/) {
    TraceNotApplied("default route row");
}

void TestPeripheral::ConfigureDialerPortMapTable(const config_rows::DialerPortMapConfigRecord& /*record*/) {
    TraceNotApplied("dialer port map row");
}

void TestPeripheral::UpdatePeripheralTargetToActiveQTFs(
    const config_rows_kq::PeripheralTargetConfigRecord& /*record*/, PeripheralTarget* /*target*/) {
    TraceNotApplied("peripheral target row");
}

// The name must be a null-terminated string, since it is printed with %s.
void TestPeripheral::TraceNotApplied(const char* operation) const {
    LNQTraceMessage("Peripheral %d: %s not applied", m_PeripheralID, operation);
}

namespace controller_test {

// Removing first lets a test replace a maker that an earlier test or fixture registered.
void UsePeripheralMaker(PeripheralMaker maker) {
    RemovePeripheralMaker();
    RegisterPeripheralMaker(std::move(maker));
}

void UseTestPeripherals() {
    UsePeripheralMaker([](int32_t peripheralID, const char* name, int32_t clientType) -> PeripheralBase* {
        return new TestPeripheral(peripheralID, name, clientType);
    });
}

}  // namespace controller_test
