/*
 * Fills, copies, clears and prints the counts of one peripheral trunk group. Values come in
 * through the setters of the header, one by one or from another record with CopyCounters, and a
 * setter raises the changed bits in m_Status only when the value differs. Nothing here lowers
 * those bits or touches the two links; both are left to the owner. A count of -1 means not set,
 * and ResetToday and the dumps keep it apart from a real 0.
 */
#include "model/trunk/trunk_group_real_time_data.h"

#include <cstdio>
#include <cstring>

// The low five bits of the number are the hash index: 70 gives 6, and -1 gives 31, the same as the
// default member value.
TrunkGroupRealTimeData::TrunkGroupRealTimeData(int32_t peripheralNumber)
    : m_PeripheralNumber(peripheralNumber), m_HashIndex(peripheralNumber & 0x1F) {
    if (peripheralNumber != -1) m_Configured = 1;
}

void TrunkGroupRealTimeData::SetExtension(const char* extension) {
    std::memset(m_Extension, 0, sizeof m_Extension);
    // The buffer has 17 bytes and at most 16 are copied, so the last zero byte stays as the
    // terminator that strncpy does not write for a long text. A null extension leaves the text
    // empty.
    if (extension != nullptr) std::strncpy(m_Extension, extension, kExtensionLength);
}

void TrunkGroupRealTimeData::ResetToday() {
    for (int32_t* counter : {&m_CallsInToday, &m_CallsOutToday, &m_CallsAbandonedToday, &m_InServiceTimeToday,
                             &m_InUseInboundTimeToday, &m_InUseOutboundTimeToday}) {
        // A counter that was not set stays -1, so it can still be told from a day that starts at
        // 0.
        if (*counter != kNotSet) *counter = 0;
    }
    // Marked even if no counter moved, unlike in the setters.
    m_Status |= kChanged;
}

void TrunkGroupRealTimeData::CopyCounters(const TrunkGroupRealTimeData& other) {
    SetAllTrunksBusy(other.m_AllTrunksBusy);
    SetCallsInToday(other.m_CallsInToday);
    SetCallsOutToday(other.m_CallsOutToday);
    SetCallsAbandonedToday(other.m_CallsAbandonedToday);
    SetInServiceTimeToday(other.m_InServiceTimeToday);
    SetInUseInboundTimeToday(other.m_InUseInboundTimeToday);
    SetInUseOutboundTimeToday(other.m_InUseOutboundTimeToday);
    SetNumTrunksInService(other.m_NumTrunksInService);
    SetNumTrunksIdle(other.m_NumTrunksIdle);
    SetNumTrunksInUse(other.m_NumTrunksInUse);
    SetAllTrunksBusyNow(other.m_AllTrunksBusyNow);
    SetCallsInNow(other.m_CallsInNow);
    SetCallsOutNow(other.m_CallsOutNow);
}

void TrunkGroupRealTimeData::CopyFrom(const TrunkGroupRealTimeData& other) {
    // These fields are assigned directly and do not mark the record; only counters that differ do.
    // The configured flag, the links and the throttle keep the target's own values.
    m_PeripheralNumber = other.m_PeripheralNumber;
    m_HashIndex = other.m_HashIndex;
    std::memcpy(m_Extension, other.m_Extension, sizeof m_Extension);
    m_Identifier = other.m_Identifier;
    CopyCounters(other);
}

std::string TrunkGroupRealTimeData::Dump() const {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "PeripheralNumber=%d Extension=%s HashIndex=%d\n", m_PeripheralNumber,
                  m_Extension, m_HashIndex);
    text += line;
    std::snprintf(line, sizeof line,
                  "    AllTrunksBusy=%d CallsInToday=%d CallsOutToday=%d CallsAbandonedToday=%d\n",
                  m_AllTrunksBusy, m_CallsInToday, m_CallsOutToday, m_CallsAbandonedToday);
    text += line;
    std::snprintf(line, sizeof line,
                  "    InServiceTimeToday=%d InUseInboundTimeToday=%d InUseOutboundTimeToday=%d\n",
                  m_InServiceTimeToday, m_InUseInboundTimeToday, m_InUseOutboundTimeToday);
    text += line;
    std::snprintf(line, sizeof line, "    NumTrunksInService=%d NumTrunksIdle=%d NumTrunksInUse=%d\n",
                  m_NumTrunksInService, m_NumTrunksIdle, m_NumTrunksInUse);
    text += line;
    std::snprintf(line, sizeof line, "    AllTrunksBusyNow=%d CallsInNow=%d CallsOutNow=%d\n",
                  m_AllTrunksBusyNow, m_CallsInNow, m_CallsOutNow);
    text += line;
    return text;
}

void TrunkGroupRealTimeData::DumpLine(std::string& text) const {
    // -1 prints as ?, 0 as F, and a count such as 3 as T.
    const char busyNow = m_AllTrunksBusyNow > 0 ? 'T' : (m_AllTrunksBusyNow == 0 ? 'F' : '?');
    char line[256];
    std::snprintf(line, sizeof line, "%10d  %8d  %8d  %8d  %8d  %6d  %6d  %6d  %c  %6d  %6d  %s\n",
                  m_PeripheralNumber, m_AllTrunksBusy, m_CallsInToday, m_CallsOutToday, m_CallsAbandonedToday,
                  m_NumTrunksInService, m_NumTrunksIdle, m_NumTrunksInUse, busyNow, m_CallsInNow,
                  m_CallsOutNow, m_Extension);
    text += line;
}

void TrunkGroupRealTimeData::DumpHeader(std::string& text) {
    text +=
        "   Periph#   ATBTime   InCalls  OutCalls     Aband  #InSvc   #Idle  #InUse ATB  InNow  OutNow  "
        "Ext#\n";
}
