/*
 * Applies the configuration rows of service arrays and call types to the control block's bucket
 * tables and keeps a count beside each table. A row enters one of the two Configure functions,
 * which looks its ID up and then adds, removes or reconfigures the object, or raises an event when
 * the ID is present or missing against the operation. Objects are chained through a link member of
 * their own, so the link offsets must be set before anything is filed, and an object must leave
 * its table before it is destroyed. Call type rows are also turned into an update record for the
 * CTI servers.
 */
#include "config/objects/control_objects.h"

#include "config/config_tables.h"
#include "config/decoders/config_events.h"
#include "config/model_objects/cti_config_update.h"
#include "config/objects/agent_desk_settings.h"
#include "config/objects/call_type.h"
#include "config/objects/object_events.h"
#include "config/objects/service_array.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

namespace config_objects {

// Each table chains its elements through a member inside the element and has to know where that
// member lies. The agent desk settings table gets its offset here too, although no other function
// below touches it.
void SetObjectTableLinkOffsets(QVOCtrlBlock& block) {
    block.GetServiceArrayTable().SetLinkOffset(MemberOffsetOf(&ServiceArray::m_Link));
    block.GetCallTypeTable().SetLinkOffset(MemberOffsetOf(&CallType::m_Link));
    block.GetAgentDeskSettingsTable().SetLinkOffset(MemberOffsetOf(&AgentDeskSettings::m_Link));
}

// ---- service arrays ----

ServiceArray* FindServiceArray(QVOCtrlBlock& block, int32_t skillTargetID) {
    // Different IDs can share a bucket, so the ID picks the bucket and the predicate then compares
    // the full ID. No match gives null.
    return static_cast<ServiceArray*>(
        block.GetServiceArrayTable().Find(skillTargetID, [&](StdObjectBase* element) {
            return static_cast<ServiceArray*>(element)->m_SkillTargetID == skillTargetID;
        }));
}

// Only links the array in; raising the count is left to the caller, as AddServiceArray does. The
// key is the array's own ID, which must be set beforehand and not change while it is filed, since
// removal looks it up by that ID.
void FileServiceArray(QVOCtrlBlock& block, ServiceArray* array) {
    block.GetServiceArrayTable().Add(array->m_SkillTargetID, array);
}

void RemovePeripheralFromServiceArrays(QVOCtrlBlock& block, const PeripheralBase* peripheral) {
    if (peripheral == nullptr) return;
    BucketTable& table = block.GetServiceArrayTable();
    for (int32_t b = 0; b < table.GetBucketCount(); ++b) {
        ObjectList& bucket = table.GetBucket(b);
        // An array that loses its last member stays filed, so the walk along the bucket is not
        // disturbed and the count does not change.
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element))
            static_cast<ServiceArray*>(element)->RemoveMembersOf(peripheral);
    }
}

ServiceArray* AddServiceArray(QVOCtrlBlock& block, const config_rows::ServiceArrayConfigRecord& record) {
    if (FindServiceArray(block, record.GetSkillTargetID()) != nullptr) {
        LNQTraceMessage("QVOCtrlBlock::AddServiceArray - ServiceArray %d already added!",
                        record.GetSkillTargetID());
        return nullptr;
    }
    // The constructor gets the block to find each member's peripheral. A member whose skill target
    // has no peripheral yet is left out, so skill targets have to be configured before the arrays
    // that name them.
    auto* array = new ServiceArray(record, block);
    array->Register();
    FileServiceArray(block, array);
    block.SetNumServiceArrays(block.GetNumServiceArrays() + 1);
    return array;
}

void RemoveServiceArray(QVOCtrlBlock& block, int32_t skillTargetID) {
    ServiceArray* array = FindServiceArray(block, skillTargetID);
    if (array == nullptr) return;
    // Unlinked before it is destroyed: the link is inside the object, and the bucket would
    // otherwise lead into freed memory.
    block.GetServiceArrayTable().Remove(skillTargetID, array);
    DestroyObject(array);
    block.SetNumServiceArrays(block.GetNumServiceArrays() - 1);
}

void ConfigureServiceArray(QVOCtrlBlock& block, const config_rows::ServiceArrayConfigRecord& record) {
    const int32_t id = record.GetSkillTargetID();
    const bool trace = config_tables::TraceConfigOutcome();
    // A delete or update of a missing ID returns after its event, without an outcome trace. An add
    // of a present ID raises its event and still reaches the ADDED trace, with the existing array
    // unchanged.
    switch (record.GetOperation()) {
        case 1:
            if (FindServiceArray(block, id) != nullptr) {
                LNQ::ReportEventI1(kEventServiceArrayExists, 0, 0, id);
            } else {
                AddServiceArray(block, record);
            }
            if (trace) LNQTraceMessage("ServiceArray ID %d ADDED to KQ configuration.", id);
            break;
        case 2:
            if (FindServiceArray(block, id) == nullptr) {
                LNQ::ReportEventI1(kEventServiceArrayDeleteMissing, 0, 0, id);
                return;
            }
            RemoveServiceArray(block, id);
            if (trace) LNQTraceMessage("ServiceArray ID %d REMOVED from KQ configuration.", id);
            break;
        case 3: {
            ServiceArray* array = FindServiceArray(block, id);
            if (array == nullptr) {
                LNQ::ReportEventI1(kEventServiceArrayUpdateMissing, 0, 0, id);
                return;
            }
            // The object stays and only its contents are replaced, so its place in the table and
            // pointers to it remain valid.
            array->SetConfiguration(record, block);
            if (trace) LNQTraceMessage("ServiceArray ID %d Updated in KQ configuration.", id);
            break;
        }
        default:
            // An unknown operation leaves the table alone and raises no event; it shows only when
            // outcome tracing is on. For call types the same case raises an event.
            if (trace)
                LNQTraceMessage("ConfigureServiceArray: Invalid CFG OP %d specified on KQ.",
                                record.GetOperation());
            break;
    }
}

// ---- call types ----

CallType* FindCallType(QVOCtrlBlock& block, int32_t callTypeID) {
    return static_cast<CallType*>(block.GetCallTypeTable().Find(callTypeID, [&](StdObjectBase* element) {
        return static_cast<CallType*>(element)->m_CallTypeID == callTypeID;
    }));
}

// As with service arrays, the count of call types is not raised here.
void FileCallType(QVOCtrlBlock& block, CallType* callType) {
    block.GetCallTypeTable().Add(callType->m_CallTypeID, callType);
}

CallType* AddCallType(QVOCtrlBlock& block, const config_rows::CallTypeConfigRecord& record) {
    if (FindCallType(block, record.GetCallTypeID()) != nullptr) {
        LNQTraceMessage("QVOCtrlBlock::AddCallType - CallType %d already added!", record.GetCallTypeID());
        return nullptr;
    }
    // No block is passed, unlike for a service array: a call type keeps its peripheral as a name
    // and does not look it up.
    auto* callType = new CallType(record);
    callType->Register();
    FileCallType(block, callType);
    block.SetNumCallTypes(block.GetNumCallTypes() + 1);
    return callType;
}

void RemoveCallType(QVOCtrlBlock& block, int32_t callTypeID) {
    CallType* callType = FindCallType(block, callTypeID);
    if (callType == nullptr) return;
    block.GetCallTypeTable().Remove(callTypeID, callType);
    DestroyObject(callType);
    block.SetNumCallTypes(block.GetNumCallTypes() - 1);
}

void RemoveAllCallTypes(QVOCtrlBlock& block) {
    // Every element is destroyed through the callback, so the count is set to zero once instead of
    // being lowered per object.
    block.GetCallTypeTable().RemoveAll([](StdObjectBase* element) { DestroyObject(element); });
    block.SetNumCallTypes(0);
}

std::vector<uint8_t> CallTypeUpdateEntry(const config_rows::CallTypeConfigRecord& record) {
    // The 12 bytes are the three fixed fields; the strings are appended behind them. For {44, 30,
    // 2, "PR5"} the entry is 2c000000 1e000000 02000000, then 03005052 35000000 (length 3, the
    // text, zero padding), then 00000000 for the empty string: 24 bytes.
    std::vector<uint8_t> entry(12, 0);
    platform::StoreU32(entry.data() + 0, static_cast<uint32_t>(record.GetCallTypeID()));
    platform::StoreU32(entry.data() + 4, static_cast<uint32_t>(record.GetServiceLevelThreshold()));
    platform::StoreU32(entry.data() + 8, static_cast<uint32_t>(record.GetServiceLevelType()));
    cti_config_update::AppendFloatingString(entry, record.GetPeripheralName());
    cti_config_update::AppendFloatingString(entry, "");
    return entry;
}

void ConfigureCallType(QVOCtrlBlock& block, const config_rows::CallTypeConfigRecord& record) {
    const int32_t id = record.GetCallTypeID();
    const bool trace = config_tables::TraceConfigOutcome();
    // Each case ends in break, never in return, because the update to the CTI servers after the
    // switch has to be sent whatever happened here.
    switch (record.GetOperation()) {
        case 1:
            if (FindCallType(block, id) != nullptr) {
                LNQ::ReportEventI1S1(config_events::kEventDuplicateAdd, 0, 0, id, "Call Type ID");
            } else {
                AddCallType(block, record);
            }
            if (trace) LNQTraceMessage("Call Type ID %d ADDED to KQ configuration.", id);
            break;
        case 2:
            if (FindCallType(block, id) != nullptr) {
                RemoveCallType(block, id);
                if (trace) LNQTraceMessage("Call Type ID %d REMOVED from KQ configuration.", id);
            } else {
                LNQ::ReportEventI1S1(config_events::kEventDeleteMissing, 0, 0, id, "Call Type ID");
            }
            break;
        case 3:
            if (CallType* callType = FindCallType(block, id)) {
                callType->SetConfiguration(record);
                if (trace) LNQTraceMessage("Call Type ID %d Updated in KQ configuration.", id);
            } else {
                LNQ::ReportEventI1S1(config_events::kEventUpdateMissing, 0, 0, id, "Call Type ID");
            }
            break;
        default:
            LNQ::ReportEventI1S1(config_events::kEventBadOperation, 0, 0, record.GetOperation(), "Call Type");
            break;
    }
    // Every row reaches the CTI servers, also one refused above.
    cti_config_update::SendToEveryCTIServer(record.GetOperation(), kItemCallType,
                                            CallTypeUpdateEntry(record));
}

}  // namespace config_objects
