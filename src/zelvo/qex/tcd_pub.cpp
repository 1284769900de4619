/*
 * Copies a call detail record into an event and lists the event's members for output. Populate
 * pulls the values from the TCDData view through the setters, and the field list later reads them
 * back through the matching getters. The members have no lock, so Populate must be finished before
 * the event is handed to the sender. A new member needs both a setter call in Populate and an
 * entry in BuildFieldList.
 */
#include "zelvo/qex/tcd_pub.h"

#include "zelvo/qex/qex_time.h"

namespace QEX {

bool AbstractTCDPub::Populate(const TCDData& data) {
    // The record's file times are converted to milliseconds here and for the start time below; the
    // durations are copied without conversion.
    SetDateTime(static_cast<uint64_t>(FileTimeToMs(data.GetDateTime())));
    SetConversationID(data.GetRouterCallKeyCallID());
    // This setter does not turn negative values into 0 as those of the neighbouring identifiers
    // do: -1 is stored as 4294967295.
    SetTaskID(data.GetUniqueKey());
    SetSkillGroupSkillTargetID(data.GetSkillGroupSkillTargetID());
    SetPrecisionQueueID(data.GetPQSkillGroup());
    SetCallTypeID(data.GetCallTypeID());
    SetPeripheralID(data.GetPeripheralID());
    SetMrDomainID(data.GetMRDomainID());
    SetPeripheralCallKey(static_cast<uint64_t>(data.GetCallID()));
    SetPeripheralCallType(static_cast<uint32_t>(data.GetPeripheralCallType()));
    SetCallDisposition(static_cast<uint32_t>(data.GetCallDisposition()));
    SetCallDispositionFlag(static_cast<uint32_t>(data.GetCallDispositionFlag()));
    SetHoldTime(static_cast<uint64_t>(data.GetHoldTime()));
    SetTalkTime(static_cast<uint64_t>(data.GetTalkTime()));
    SetWrapupTime(static_cast<uint64_t>(data.GetWorkTime()));
    SetStartTime(static_cast<uint64_t>(FileTimeToMs(data.GetCallInitTime())));
    SetSource(data.GetANI());
    SetDestination(data.GetDNIS());
    // The two agent identifiers stay signed, so a negative value is kept as it is.
    SetSourceAgentSkillTargetID(data.GetSourceAgentSkillTargetID());
    SetDestinationAgentSkillTargetID(data.GetAgentSkillTargetID());
    SetRingTime(static_cast<uint64_t>(data.GetRingTime()));
    SetDelayTime(static_cast<uint64_t>(data.GetDelayTime()));
    SetDigitsDialed(data.GetDigitsDialed());
    SetWrapupData(data.GetWrapupData());
    return true;
}

// Returns a fresh list by value, so a derived class can rename its copy without affecting another.
// The order of the calls is the order of the members in the output.
PayloadFieldList AbstractTCDPub::BuildFieldList() {
    using C = AbstractTCDPub;
    PayloadFieldList list("AbstractTCDPub");
    list.AddField("dateTime", &C::GetDateTime);
    list.AddField("conversationID", &C::GetConversationID);
    list.AddField("taskID", &C::GetTaskID);
    list.AddField("skillGroupSkillTargetID", &C::GetSkillGroupSkillTargetID);
    list.AddField("precisionQueueID", &C::GetPrecisionQueueID);
    list.AddField("callTypeID", &C::GetCallTypeID);
    list.AddField("peripheralID", &C::GetPeripheralID);
    list.AddField("mrDomainID", &C::GetMrDomainID);
    list.AddField("peripheralCallKey", &C::GetPeripheralCallKey);
    list.AddField("peripheralCallType", &C::GetPeripheralCallType);
    list.AddField("callDisposition", &C::GetCallDisposition);
    list.AddField("callDispositionFlag", &C::GetCallDispositionFlag);
    list.AddField("holdTime", &C::GetHoldTime);
    list.AddField("talkTime", &C::GetTalkTime);
    list.AddField("wrapupTime", &C::GetWrapupTime);
    list.AddField("startTime", &C::GetStartTime);
    list.AddField("source", &C::GetSource);
    list.AddField("destination", &C::GetDestination);
    list.AddField("sourceAgentSkillTargetID", &C::GetSourceAgentSkillTargetID);
    list.AddField("destinationAgentSkillTargetID", &C::GetDestinationAgentSkillTargetID);
    list.AddField("ringTime", &C::GetRingTime);
    list.AddField("delayTime", &C::GetDelayTime);
    list.AddField("digitsDialed", &C::GetDigitsDialed);
    list.AddField("wrapupData", &C::GetWrapupData);
    return list;
}

const PayloadFieldList& TCDPub::GetFieldList() const {
    static const PayloadFieldList list = [] {
        PayloadFieldList l = BuildFieldList();
        // Replaces the base name, which would otherwise remain the name of this event's list.
        l.SetName("TCDPub");
        return l;
    }();
    return list;
}

}  // namespace QEX
