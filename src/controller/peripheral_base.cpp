/*
 * Holds the values and links of a peripheral and gives its configuration operations a plain
 * default behavior. Rows reach SetConfiguration and ConfigureRCService, which keep a few fields;
 * the operations without a base implementation end in TraceNotApplied. Links are stored as plain
 * pointers in two arrays, one for each direction, and only RemoveAllIVRPeripherals clears both
 * sides.
 */
#include "controller/peripheral_base.h"

#include "controller/peripheral_config_record.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(PeripheralBase, StdObject)

PeripheralBase::PeripheralBase(int32_t peripheralID, const char* name, int32_t clientType)
    : m_PeripheralID(peripheralID), m_Name(name != nullptr ? name : ""), m_ClientType(clientType) {}

// Registers the fields for transfer in a fixed order. A version of 0 or less stops after the
// fields of StdObject, and withStatics has no effect.
void PeripheralBase::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_PeripheralID, FT_LONG);
    STD_FIELD(m_Name, FT_STD_STRING);
    STD_FIELD(m_ClientType, FT_LONG);
    AddField(&m_IVRPeripherals, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_IVRPeripherals)),
             "m_IVRPeripherals");
    AddField(&m_AgentPeripherals, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_AgentPeripherals)),
             "m_AgentPeripherals");
    STD_FIELD(m_AgentDeskSettingsID, FT_LONG);
    STD_FIELD(m_MultilineAgentControl, FT_BOOL);
    STD_FIELD(m_RCServiceRoutingClientID, FT_LONG);
    (void)withStatics;
}

// Null detaches the block and answers false, so false does not mean that the old block stayed.
bool PeripheralBase::SetQTFCtrlBlock(QTFCtrlBlock* block) {
    m_QTFCtrlBlock = block;
    return block != nullptr;
}

namespace {

// Walks from the end so that a removal does not shift elements still to be checked; an element
// added twice is removed twice.
void RemoveFrom(StdObjectArray& array, StdObjectBase* element) {
    for (int32_t i = array.GetSize() - 1; i >= 0; --i) {
        if (array.GetAt(i) == element) array.RemoveAt(i);
    }
}

}  // namespace

void PeripheralBase::RemoveIVRPeripheral(PeripheralBase* ivr) {
    RemoveFrom(m_IVRPeripherals, ivr);
}

void PeripheralBase::RemoveAgentPeripheral(PeripheralBase* agent) {
    RemoveFrom(m_AgentPeripherals, agent);
}

// Each IVR peripheral must drop its link back while the array still holds the pointers, so the
// array is emptied last. The cast relies on the array holding nothing but PeripheralBase objects.
void PeripheralBase::RemoveAllIVRPeripherals(int32_t /*flag*/) {
    for (int32_t i = 0; i < m_IVRPeripherals.GetSize(); ++i) {
        static_cast<PeripheralBase*>(m_IVRPeripherals.GetAt(i))->RemoveAgentPeripheral(this);
    }
    m_IVRPeripherals.RemoveAll();
}

void PeripheralBase::SetConfiguration(const config_rows_kq::PeripheralConfigRecord& record) {
    m_ClientType = record.ClientType;
    m_AgentDeskSettingsID = record.AgentDeskSettingsID;
    // Only an add (1) sets this; an update keeps the earlier value even if the row carries
    // another.
    if (record.Operation == 1) m_MultilineAgentControl = record.MultilineAgentControl;
}

void PeripheralBase::ConfigureRCService(const config_rows_kq::PeripheralConfigRecord& record) {
    // Add (1) and update (3) are accepted; any other operation is traced and the stored routing
    // client ID stays.
    if (record.Operation != 1 && record.Operation != 3) {
        LNQTraceMessage("ConfigureRCService:: Invalid ConfigOP Specified %d for RoutingClient %d",
                        record.Operation, record.RoutingClientID);
        return;
    }
    m_RCServiceRoutingClientID = record.RoutingClientID;
}

void PeripheralBase::ReportProcessorOffline() {
    TraceNotApplied("PROCESSOR_OFFLINE report");
}

void PeripheralBase::ConfigureRouteTable(const config_rows_kq::RouteConfigRecord& /*record*/,
                                         RoutePerformBase* /*route*/) {
    TraceNotApplied("route row");
}

void PeripheralBase::ConfigureDefaultRoute(const config_rows::DefaultRouteConfigRecord& /*record*/) {
    TraceNotApplied("default route row");
}

void PeripheralBase::ConfigureDialerPortMapTable(const config_rows::DialerPortMapConfigRecord& /*record*/) {
    TraceNotApplied("dialer port map row");
}

void PeripheralBase::UpdatePeripheralTargetToActiveQTFs(
    const config_rows_kq::PeripheralTargetConfigRecord& /*record*/, PeripheralTarget* /*target*/) {
    TraceNotApplied("peripheral target row");
}

// Names only the peripheral and the kind of operation, not the row's content: ID 5000 and "route
// row" give "Peripheral 5000: route row not applied".
void PeripheralBase::TraceNotApplied(const char* operation) const {
    LNQTraceMessage("Peripheral %d: %s not applied", m_PeripheralID, operation);
}
