/*
 * Serialises the peripheral's own table rows for the QTF. Each Write puts the integers at fixed
 * offsets and then the strings, while Size adds the encoded sizes of the same strings to the fixed
 * part. The two must stay in step: a field added to Write has to be counted in Size as well.
 */
#include "model/peripheral/table_config/own_table_entries.h"

using qtf_config::VStringSize;

void TrunkEntry::Write(qtf_config::EntryWriter& writer) const {
    writer.PutI32(0, m_TrunkID);
    writer.PutI32(4, m_PeripheralNumber);
    writer.PutI32(8, m_TrunkGroupPeripheralNumber);
}

size_t TrunkGroupConfigEntry::Size() const {
    return kFixedSize + VStringSize(m_Extension) + VStringSize(m_ConfigParam);
}

void TrunkGroupConfigEntry::Write(qtf_config::EntryWriter& writer) const {
    writer.PutI32(0, m_TrunkGroupID);
    writer.PutI32(4, m_PeripheralNumber);
    writer.PutI32(8, m_NumTrunksConfigured);
    writer.PutI32(12, m_NetworkTrunkGroupID);
    // PutVString takes no offset, so the order of the calls alone decides which string the QTF
    // reads as which.
    writer.PutVString(m_Extension);
    writer.PutVString(m_ConfigParam);
}

size_t DialedNumberConfigEntry::Size() const {
    return kFixedSize + VStringSize(m_DialedNumberString);
}

void DialedNumberConfigEntry::Write(qtf_config::EntryWriter& writer) const {
    writer.PutI32(0, m_DialedNumberID);
    writer.PutI32(4, m_MRDomainID);
    // Any non-zero flag goes out as 1, so a stored 5 or -1 still gives a BOOL of 0 or 1.
    writer.PutI32(8, m_ReservedByIVR != 0 ? 1 : 0);
    writer.PutI32(12, m_PermitApplicationRouting != 0 ? 1 : 0);
    writer.PutVString(m_DialedNumberString);
}

size_t PeripheralMonitorConfigEntry::Size() const {
    return kFixedSize + VStringSize(m_Extension) + VStringSize(m_ParamString);
}

void PeripheralMonitorConfigEntry::Write(qtf_config::EntryWriter& writer) const {
    writer.PutI32(0, m_PeripheralMonitorID);
    writer.PutI32(4, m_PeripheralMonitorType);
    writer.PutVString(m_Extension);
    writer.PutVString(m_ParamString);
}

size_t DialedNumberPlanConfigEntry::Size() const {
    return kFixedSize + VStringSize(m_WildcardPattern) + VStringSize(m_DialString);
}

void DialedNumberPlanConfigEntry::Write(qtf_config::EntryWriter& writer) const {
    writer.PutI32(0, m_DialedNumberPlanID);
    writer.PutI32(4, m_DialedNumberPlanType);
    writer.PutI32(8, m_DialedNumberID);
    writer.PutVString(m_WildcardPattern);
    writer.PutVString(m_DialString);
}
