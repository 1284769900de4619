/*
 * Fills, identifies and files the configuration objects of the control block. Data reaches an
 * object in two ways: from a configuration row, through its constructor, SetConfiguration or
 * Store, or by state transfer, where DefineFields names the members that travel and
 * TransferComplete finishes the object on the receiving side. The table links are embedded in the
 * objects, so SetConfigTableLinkOffsets has to run before anything is filed. Peripheral targets
 * also depend on routes, because SetRoute copies values out of the route it finds.
 */
#include "config/config_table_objects.h"

#include "config/kq_config_tables.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(PeripheralTarget, StdObject)
IMPLEMENT_STD_CLASS(PrecisionQueue, StdObject)
IMPLEMENT_STD_CLASS(SkillTarget, StdObject)
IMPLEMENT_STD_CLASS(MachineDetails, StdObject)
// The control block's side A and B machine details are typed parts of this class.
static const bool MachineDetails_part_installed = (InstallPart<MachineDetails>(), true);
IMPLEMENT_STD_CLASS(RoutePerformBase, StdObject)

namespace {

// Looked up afresh on each call, and callers test the result for null: without a control block a
// transferred object is completed but not filed.
QVOCtrlBlock* ReceivingBlock() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

}  // namespace

// A table reaches the next object through the ObjectLink at this offset inside it.
// PeripheralTarget has two links, which lets one object sit in the DNIS table and the ID table at
// the same time; swapping the two offsets would mix up the chains.
void SetConfigTableLinkOffsets(QVOCtrlBlock& block) {
    block.GetPeripheralTargetDNISTable().SetLinkOffset(MemberOffsetOf(&PeripheralTarget::m_DNISLink));
    block.GetPeripheralTargetTable().SetLinkOffset(MemberOffsetOf(&PeripheralTarget::m_IDLink));
    block.GetPrecisionQueueTable().SetLinkOffset(MemberOffsetOf(&PrecisionQueue::m_Link));
    block.GetSkillTargetTable().SetLinkOffset(MemberOffsetOf(&SkillTarget::m_Link));
    block.GetRouteTable().SetLinkOffset(MemberOffsetOf(&RoutePerformBase::m_Link));
    block.GetMachineDetailsQueue().linkOffset =
        MemberOffsetOf(&MachineDetails::m_MachineDetailsInMemoryElement);
}

// ---- PeripheralTarget ----

void PeripheralTarget::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // At version 0 or below only the base class defines its fields, and the members here keep the
    // values they already had.
    if (version <= 0) return;
    STD_FIELD(m_RouteID, FT_LONG);
    STD_FIELD(m_ServicePeripheralNumber, FT_LONG);
    STD_FIELD(m_SkillTargetType, FT_LONG);
    STD_FIELD(m_DelayBeforeQueue, FT_LONG);
    STD_FIELD(m_NetworkTrunkGroupID, FT_LONG);
    STD_FIELD(m_DNIS, FT_STD_STRING);
    // The bucket numbers and both links are left out of the field list; TransferComplete works
    // them out again on the receiving side.
    STD_FIELD(m_PeripheralTargetID, FT_LONG);
    (void)withStatics;
}

// Depends on m_DNIS and m_PeripheralTargetID alone, so it has to run again after either changes.
// With 1021 buckets, ID 2047 falls in bucket 5, as 2047 - 2 * 1021 = 5.
void PeripheralTarget::ComputeBuckets() {
    const int32_t buckets = QVOCtrlBlock::kPeripheralTargetTableSize;
    m_DNISBucket = BucketTable::BucketOf(config_rows_kq::ParseHexOrDecimal(m_DNIS), buckets);
    m_IDBucket = BucketTable::BucketOf(m_PeripheralTargetID, buckets);
}

// All checks come before the first assignment, so a refused row leaves the target as it was. The
// method computes the buckets but does not file the target; that is left to the caller.
void PeripheralTarget::SetConfiguration(const config_rows_kq::PeripheralTargetConfigRecord& record) {
    if (record.PeripheralTargetID != m_PeripheralTargetID) {
        QVOTraceMessage(FAIL_CONFIG,
                        "PeripheralTarget::SetConfiguration - PeripheralTargetID %d mismatch %d!",
                        m_PeripheralTargetID, record.PeripheralTargetID);
        return;
    }
    // A new DNIS can mean a new bucket. Changing it while the target is still linked would leave
    // the target in the chain of its old number, where a lookup by the new one would miss it.
    if (m_DNISLink.IsLinked()) {
        QVOTraceMessage(FAIL_CONFIG, "PeripheralTarget::SetConfiguration - DNISHashList has queued!");
        return;
    }
    if (m_IDLink.IsLinked()) {
        QVOTraceMessage(FAIL_CONFIG, "PeripheralTarget::SetConfiguration - PTIDHashList has queued!");
        return;
    }
    m_DelayBeforeQueue = record.DelayBeforeQueue;
    m_NetworkTrunkGroupID = record.NetworkTrunkGroupID;
    m_DNIS = record.DNIS;
    // An unknown route does not reject the row: the other values stay and the buckets are still
    // computed. SetRoute stores the ID before it searches, so the event carries the new route ID.
    if (!SetRoute(record.RouteID)) {
        LNQ::ReportEventI3S1(kEventRouteUnknown, 0, 0, m_PeripheralTargetID, m_RouteID, m_NetworkTrunkGroupID,
                             m_DNIS.c_str());
    }
    ComputeBuckets();
}

// Copies values instead of keeping a pointer to the route, so a later change to the route shows
// here only after another call. A route without a service still returns true, with the peripheral
// number left at -1.
bool PeripheralTarget::SetRoute(int32_t routeID) {
    m_RouteID = routeID;
    // Cleared before the search so that a failed lookup cannot leave the previous route's values
    // beside the new route ID.
    m_SkillTargetType = -1;
    m_ServicePeripheralNumber = -1;
    QVOCtrlBlock* block = ReceivingBlock();
    RoutePerformBase* route = block != nullptr ? KQConfigTables(*block).FindRoute(routeID) : nullptr;
    if (route == nullptr) return false;
    m_SkillTargetType = route->m_SkillTargetType;
    if (route->m_ServicePeripheral != nullptr)
        m_ServicePeripheralNumber =
            route->m_ServicePeripheral->GetServicePeripheralNumber(route->m_ServicePeripheralSkillTargetID);
    return true;
}

// SetRoute is not called here: the skill target type and peripheral number arrive as transferred
// fields, so the target does not need its route to be present yet. The buckets are computed before
// the target is filed.
void PeripheralTarget::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_DNISLink.Reset();
    m_IDLink.Reset();
    ComputeBuckets();
    if (QVOCtrlBlock* block = ReceivingBlock()) KQConfigTables(*block).HashInPeripheralTarget(this);
}

// ---- PrecisionQueue ----

PrecisionQueue::PrecisionQueue(const config_rows_kq::PrecisionQueueConfigRecord& record)
    : m_PrecisionQueueID(record.PrecisionQueueID),
      m_NumSkillGroupMembers(record.NumSkillGroupMembers),
      m_EnterpriseName(record.EnterpriseName),
      m_Description(record.Description) {}

void PrecisionQueue::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_PrecisionQueueID, FT_LONG);
    STD_FIELD(m_NumSkillGroupMembers, FT_LONG);
    STD_FIELD(m_EnterpriseName, FT_STD_STRING);
    STD_FIELD(m_Description, FT_STD_STRING);
    (void)withStatics;
}

// Needs no check for a linked object, unlike PeripheralTarget: the table goes by ID, which stays
// the same, so a filed queue can be updated in place.
void PrecisionQueue::SetConfiguration(const config_rows_kq::PrecisionQueueConfigRecord& record) {
    if (record.PrecisionQueueID != m_PrecisionQueueID) {
        LNQTraceMessage("PrecisionQueue::SetConfiguration - PrecisionQueueID %d mismatch %d!",
                        m_PrecisionQueueID, record.PrecisionQueueID);
        return;
    }
    m_NumSkillGroupMembers = record.NumSkillGroupMembers;
    m_EnterpriseName = record.EnterpriseName;
    m_Description = record.Description;
}

// The link is not a transferred field, so it is reset before the queue is added to this side's
// table.
void PrecisionQueue::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    if (QVOCtrlBlock* block = ReceivingBlock()) KQConfigTables(*block).HashInPrecisionQueue(this);
}

// ---- SkillTarget ----

void SkillTarget::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    (void)withStatics;
}

// Filing uses m_SkillTargetID, which must already have arrived, hence the work is done here and
// not in DefineFields.
void SkillTarget::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    if (QVOCtrlBlock* block = ReceivingBlock()) KQConfigTables(*block).HashInSkillTarget(this);
}

// ---- MachineDetails ----

void MachineDetails::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_MachineHostID, FT_LONG);
    STD_FIELD(m_MachineAddressID, FT_LONG);
    STD_FIELD(m_QEXMachineServiceID, FT_LONG);
    STD_FIELD(m_WUJMachineServiceID, FT_LONG);
    STD_FIELD(m_Side, FT_LONG);
    STD_FIELD(m_AddressType, FT_LONG);
    STD_FIELD(m_QexPort, FT_LONG);
    STD_FIELD(m_WujPort, FT_LONG);
    STD_FIELD(m_ConfigOp, FT_LONG);
    STD_FIELD(m_UpdateFlag, FT_LONG);
    STD_FIELD(m_Pairing, FT_STD_STRING);
    STD_FIELD(m_Address, FT_STD_STRING);
    STD_FIELD(m_Hostname, FT_STD_STRING);
    // The queue link is itself a transferred field, unlike the links of the other classes here,
    // which is why TransferComplete neither resets it nor files the object.
    STD_FIELD(m_MachineDetailsInMemoryElement, FT_OBJECT_LINK);
    (void)withStatics;
}

void MachineDetails::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    LNQTraceMessage("MachineDetails MessageSequence TransferComplete");
}

// Overwrites the four identifying IDs without comparing them, so any SameMachine test against the
// old contents must come first. m_ConfigOp and m_UpdateFlag are not touched.
void MachineDetails::Store(const config_rows_kq::MachineDetailsConfigRecord& record) {
    m_Side = record.Side;
    m_MachineHostID = record.MachineHostID;
    m_MachineAddressID = record.MachineAddressID;
    m_QEXMachineServiceID = record.QEXMachineServiceID;
    m_WUJMachineServiceID = record.WUJMachineServiceID;
    m_QexPort = record.QexPort;
    m_WujPort = record.WujPort;
    m_AddressType = record.AddressType;
    m_Address = record.Address;
    m_Hostname = record.Hostname;
    m_Pairing = record.Pairing;
    LNQTraceMessage(
        "Machine Details Configuration received from Router - Side is %d AddressType is %d QEXPort is %d "
        "WUJPort "
        "is %d MachineHostID is %d MachineAddressID is %d QEXMachineServiceID is %d WUJMachineServiceID is "
        "%d "
        "Address is %s HostName is %s Pairing is %s",
        m_Side, m_AddressType, m_QexPort, m_WujPort, m_MachineHostID, m_MachineAddressID,
        m_QEXMachineServiceID, m_WUJMachineServiceID, m_Address.c_str(), m_Hostname.c_str(),
        m_Pairing.c_str());
}

// Side, ports, address and host name are ignored, so a row that only moves a machine still
// matches. With stored IDs 5, 7, 11 and 12, a row with the same four and another port gives true;
// one with 13 as the last ID gives false.
bool MachineDetails::SameMachine(const config_rows_kq::MachineDetailsConfigRecord& record) const {
    return m_MachineHostID == record.MachineHostID && m_MachineAddressID == record.MachineAddressID &&
           m_QEXMachineServiceID == record.QEXMachineServiceID &&
           m_WUJMachineServiceID == record.WUJMachineServiceID;
}

// ---- RoutePerformBase ----

void RoutePerformBase::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_RouteID, FT_LONG);
    STD_FIELD(m_ServiceSkillTargetID, FT_LONG);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_SkillTargetType, FT_LONG);
    STD_FIELD(m_LastHHUpdateTime, FT_LONG);
    STD_FIELD(m_ServiceArrayRoute, FT_BOOL);
    STD_FIELD(m_ServicePeripheral, FT_OBJECT_REF);
    STD_FIELD(m_ServicePeripheralSkillTargetID, FT_LONG);
    (void)withStatics;
}

// Takes the route ID from the row unchecked. The route table is keyed by that ID, so a route
// already filed must be given a row with the same one. The service set by SetService and
// m_ServiceArrayRoute are kept.
void RoutePerformBase::SetConfiguration(const config_rows_kq::RouteConfigRecord& record) {
    m_RouteID = record.RouteID;
    m_ServiceSkillTargetID = record.ServiceSkillTargetID;
    m_LastHHUpdateTime = record.LastHHUpdateTime;
    m_SkillTargetID = record.SkillTargetID;
    m_SkillTargetType = record.SkillTargetType;
}

// The two values belong together: PeripheralTarget::SetRoute passes the ID to this peripheral to
// get the service's number. A null peripheral means no service.
void RoutePerformBase::SetService(PeripheralBase* peripheral, int32_t serviceSkillTargetID) {
    m_ServicePeripheral = peripheral;
    m_ServicePeripheralSkillTargetID = serviceSkillTargetID;
}

// Adds itself to the route table directly under m_RouteID, without going through KQConfigTables as
// the other classes do.
void RoutePerformBase::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    if (QVOCtrlBlock* block = ReceivingBlock()) block->GetRouteTable().Add(m_RouteID, this);
}
