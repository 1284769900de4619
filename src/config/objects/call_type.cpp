/*
 * Keeps the service level settings of one call type: filled from a configuration row, overwritten
 * by later rows, printed for the admin dump and carried across a state transfer. The bucket is
 * derived from the id, both at construction and after a transfer, and decides where the control
 * block files the object.
 */
#include "config/objects/call_type.h"

#include <cstdio>

#include "config/objects/control_objects.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"

IMPLEMENT_STD_CLASS(CallType, StdObject)

CallType::CallType(const config_rows::CallTypeConfigRecord& record)
    : m_CallTypeID(record.GetCallTypeID()),
      m_ServiceLevelThreshold(record.GetServiceLevelThreshold()),
      m_ServiceLevelType(record.GetServiceLevelType()),
      m_Bucket(BucketTable::BucketOf(record.GetCallTypeID(), QVOCtrlBlock::kDefaultTableSize)),
      m_PeripheralName(record.GetPeripheralName()) {}

// With a version of 0 or below, just the base class fields are described.
void CallType::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_CallTypeID, FT_LONG);
    STD_FIELD(m_ServiceLevelThreshold, FT_LONG);
    STD_FIELD(m_ServiceLevelType, FT_LONG);
    STD_FIELD(m_PeripheralName, FT_STD_STRING);
    (void)withStatics;
}

// The bucket is not recomputed here, so the row must carry the id the object is already filed
// under.
void CallType::SetConfiguration(const config_rows::CallTypeConfigRecord& record) {
    m_CallTypeID = record.GetCallTypeID();
    m_ServiceLevelThreshold = record.GetServiceLevelThreshold();
    m_ServiceLevelType = record.GetServiceLevelType();
    m_PeripheralName = record.GetPeripheralName();
}

void CallType::DumpLine(std::string& text) const {
    char line[128];
    std::snprintf(line, sizeof line, " %8d         %6d              %6d      %14s\n", m_CallTypeID,
                  m_ServiceLevelThreshold, m_ServiceLevelType, m_PeripheralName.c_str());
    text += line;
}

void CallType::DumpHeader(std::string& text) {
    text += "CallTypeID\n";
}

// The order matters: the link is cleared and the bucket derived from the received id before the
// object is filed. Id 38, for example, belongs in bucket 1 of 37. Without a control block the
// object stays unfiled.
void CallType::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Link.Reset();
    m_Bucket = BucketTable::BucketOf(m_CallTypeID, QVOCtrlBlock::kDefaultTableSize);
    if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
        config_objects::FileCallType(*block, this);
}
