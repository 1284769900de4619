/*
 * Holds a trunk group's configuration and passes its counts, records and resets on to a separate
 * statistics object that it owns. That object is created through the installed hooks only for a
 * group with a peripheral; without it, count changes are merely checked by the base class and the
 * other statistics calls do nothing. After a state transfer the group files itself in its
 * peripheral's tables again.
 */
#include "model/trunk/trunk_group.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk_group_statistics_hooks.h"

IMPLEMENT_STD_CLASS(TrunkGroupPerform, TrunkGroupPerformBase)

QVO_SEAM_DEFINE(TrunkGroupStatisticsHooks)

TrunkGroupPerform::TrunkGroupPerform(const config_rows::TrunkGroupConfigRecord& record,
                                     PeripheralBase* peripheral)
    : m_Peripheral(peripheral) {
    // The statistics object does not exist yet, so this call only copies the row; the hook hears
    // of the configuration below, with -1 as the old number.
    SetConfiguration(record);
    if (m_Peripheral == nullptr) return;
    m_Statistics = GetTrunkGroupStatisticsHooks().Create(*this);
    if (m_Statistics != nullptr) GetTrunkGroupStatisticsHooks().Configured(*this, record, -1);
}

TrunkGroupPerform::~TrunkGroupPerform() {
    // The member is cleared before the object is destroyed, so a call back into the group during
    // destruction finds no statistics.
    StdObjectBase* statistics = m_Statistics;
    m_Statistics = nullptr;
    if (statistics != nullptr) DestroyObject(statistics);
}

void TrunkGroupPerform::DefineFields(int16_t version, int32_t withStatics) {
    TrunkGroupPerformBase::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_NetworkTrunkGroupID, FT_LONG);
    STD_FIELD(m_NumTrunksConfigured, FT_LONG);
    STD_FIELD(m_Extension, FT_STD_STRING);
    STD_FIELD(m_ConfigParam, FT_STD_STRING);
    STD_FIELD(m_IVRPeripheralID, FT_LONG);
    STD_FIELD(m_Statistics, FT_OBJECT_REF);
    (void)withStatics;
}

// The links are not transferred, so they are reset before the group is filed again.
void TrunkGroupPerform::TransferComplete(int16_t version) {
    TrunkGroupPerformBase::TransferComplete(version);
    m_NumberLink.Reset();
    m_IDLink.Reset();
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("TrunkGroupPerform::TransferComplete - invalid state transfer!");
        return;
    }
    GetPeripheralTrunkTables().HashInTrunkGroup(*m_Peripheral, *this);
}

void TrunkGroupPerform::SetConfiguration(const config_rows::TrunkGroupConfigRecord& record) {
    // Saved before it is overwritten, so the hook can compare: for a change from 12 to 15 it
    // receives 12 while the group already returns 15.
    const int32_t oldNumber = m_PeripheralNumber;
    m_TrunkGroupID = record.GetTrunkGroupID();
    m_PeripheralNumber = record.GetPeripheralNumber();
    m_NetworkTrunkGroupID = record.GetNetworkTrunkGroupID();
    m_NumTrunksConfigured = record.GetNumTrunksConfigured();
    m_Extension = record.GetExtension();
    m_ConfigParam = record.GetConfigParam();
    if (m_Statistics != nullptr) GetTrunkGroupStatisticsHooks().Configured(*this, record, oldNumber);
}

void TrunkGroupPerform::JoinNetworkTrunkGroup() {
    if (m_NetworkTrunkGroupID != -1 && m_Peripheral != nullptr)
        GetTrunkGroupStatisticsHooks().JoinNetworkTrunkGroup(*this);
}

// Must run before ForgetNetworkTrunkGroup or a new configuration changes the ID, because the hook
// is called for the ID the group holds now and not at all for -1.
void TrunkGroupPerform::LeaveNetworkTrunkGroup() {
    if (m_NetworkTrunkGroupID != -1 && m_Peripheral != nullptr)
        GetTrunkGroupStatisticsHooks().LeaveNetworkTrunkGroup(*this);
}

// Reached from Trunk through the base class pointer, with negative deltas when a trunk leaves a
// state.
void TrunkGroupPerform::AddToElement(int32_t element, int32_t delta) {
    if (m_Statistics == nullptr) {
        TrunkGroupPerformBase::AddToElement(element, delta);
        return;
    }
    GetTrunkGroupStatisticsHooks().AddToElement(*this, element, delta);
}

void TrunkGroupPerform::ApplyTrunkGroupRecord(const uint8_t* record) {
    // A null record is ignored here, so the hook does not have to expect one.
    if (m_Statistics != nullptr && record != nullptr)
        GetTrunkGroupStatisticsHooks().ApplyTrunkGroupRecord(*this, record);
}

void TrunkGroupPerform::ResetStatistics() {
    if (m_Statistics != nullptr) GetTrunkGroupStatisticsHooks().Reset(*this);
}

void TrunkGroupPerform::SetLastHHUpdateTime(uint32_t dateTime) {
    if (m_Statistics != nullptr) GetTrunkGroupStatisticsHooks().SetLastHHUpdateTime(*this, dateTime);
}
