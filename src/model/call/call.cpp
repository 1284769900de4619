/*
 * Carries a call through construction, reset for reuse, field registration for transfer and
 * destruction, and keeps its status traces, holder references and links to other calls. Initialize
 * is where constructors and resets meet: it lets go of what the ended call held and then writes
 * the defaults, while InitializeFromReset is the short way for a call still in that state.
 * DefineFields registers the members in one of two forms, chosen for the whole process, and
 * TransferComplete rebuilds what is derived or not transferred. A reference is a count together
 * with a holder bit, and linked calls have to be told when one of them is reset or goes.
 */
#include "model/call/call.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "controller/global_information.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/call_timer.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_router_call_keys.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"
#include "platform/clock.h"

IMPLEMENT_STD_CLASS(CTIClientHistory, StdObject)
IMPLEMENT_STD_CLASS(Call, StdObject)
IMPLEMENT_STD_CLASS(GetQTaskReqMsg, StdObject)

namespace {
// Deletes every pending get-queued-task request of a list (its call ends or is reset for reuse).
// An object array with neither elements nor a block: its reset would write the same values (the common
// case of a call's reset, which then makes no call).
inline bool HoldsAnything(const StdObjectArray& list) {
    return list.m_pData != nullptr || list.m_nSize != 0 || list.m_nMaxSize != 0;
}

// Whether any of an array of text members holds a text: the members' words or'd together without a loop
// and tested once (the call variables of most calls hold none).
template <size_t N, size_t... I>
inline bool AnyTextHeld(char* const (&members)[N], std::index_sequence<I...>) {
    // With members {null, p, null} the words give 0 | p | 0 = p, which is not zero. A member
    // pointing at an empty string counts as held too, so it is still released.
    return (reinterpret_cast<uintptr_t>(members[I]) | ...) != 0;
}
template <size_t N>
inline bool AnyTextHeld(char* const (&members)[N]) {
    return AnyTextHeld(members, std::make_index_sequence<N>{});
}

void DeletePendingRequests(StdObjectArray& list) {
    // The requests are destroyed while the list can still name them; RemoveAll then drops the
    // pointers, which no longer lead anywhere.
    for (int32_t i = 0; i < list.GetSize(); ++i) DestroyObject(list.GetAt(i));
    list.RemoveAll();
}
}  // namespace

void GetQTaskReqMsg::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // A version of 0 or less registers the base class's fields and none of this class.
    if (version <= 0) return;
    STD_FIELD(m_InvokeID, FT_LONG);
    STD_FIELD(m_AgentSkillTargetID, FT_LONG);
    (void)withStatics;
}

bool IsValidRouterCallKey(const RouterCallKey& key) {
    // Both halves must be set, and 0 as well as -1 counts as unset: a key with call id 57 but date
    // 0 is not valid. Initialize asks this before it releases a key, so an unset key is never
    // released there.
    return key.dateOfCall != 0 && key.dateOfCall != -1 && key.callID != 0 && key.callID != -1;
}

// A client that acts on a call now (time stamp 0) is stamped with the controller's local time, so that the
// history keeps when each client acted; a stamp given (a copied history) is kept as it is.
CTIClientHistory::CTIClientHistory(const char* signature, uint32_t timeStamp)
    : m_ClientSignature(signature != nullptr ? signature : ""), m_TimeStamp(timeStamp) {
    if (timeStamp != 0) return;
    GlobalInformation* information = GetGlobalInformation();
    // Without a global object there is no local time to take and the stamp stays 0. Such an entry
    // is filed ahead of the entries with a nonzero stamp.
    if (information == nullptr || information->PeekGlobalObject() == nullptr) return;
    const uint64_t local = information->GetLocalTime();
    m_TimeStamp = LocalTimeStamp(local);
    // A stamp of all ones is kept, but the time it was made from is traced with it.
    if (m_TimeStamp != 0xFFFFFFFFu) return;
    platform::CalendarTime cal;
    // Gives the trace defined values when the conversion fails.
    if (!platform::FileTimeToCalendar(local, &cal)) cal = platform::CalendarTime{};
    LNQTraceMessage("CTIClientHistory: systemTime=%02d/%02d/%02d %02d:%02d:%02d m_Timestamp=0x%x", cal.month,
                    cal.day, cal.year, cal.hour, cal.minute, cal.second, m_TimeStamp);
}

void CTIClientHistory::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ClientSignature, FT_STD_STRING);
    STD_FIELD(m_TimeStamp, FT_ULONG);
    (void)withStatics;
}

Call::Call() {
    // The list is threaded through the parties' own m_NextParty member, so it needs this offset
    // before a party is put on it or taken off.
    m_ConferenceList.linkOffset = MemberOffsetOf(&ConferenceParty::m_NextParty);
    // The id -1 stands for no call: the key becomes -1 and the start time 0, the state
    // InitializeFromReset later recognises. A call built this way gets no timers, so code using
    // them has to accept null.
    Initialize(-1, 0);
}

Call::Call(Peripheral* peripheral) : m_Peripheral(peripheral) {
    m_ConferenceList.linkOffset = MemberOffsetOf(&ConferenceParty::m_NextParty);
    CallTimer** timers[] = {&m_ServiceLevelTimer, &m_WrapupDataTimer, &m_ShortCallTimer};
    // The index kind - 1 relies on the kinds being 1, 2 and 3 in the order of the array above:
    // kind 2 fills timers[1], which is m_WrapupDataTimer. A new kind needs its place in both.
    for (int32_t kind = CallTimer::kServiceLevel; kind <= CallTimer::kShortCall; ++kind) {
        auto* timer = new CallTimer(this, kind);
        timer->Register();
        *timers[kind - 1] = timer;
    }
    Initialize(-1, 0);
}

Call::~Call() {
    // Calls go in any order when their pool goes: no party outlives this call pointing at it, and no
    // party of this call touches its own call (possibly gone) on the way out.
    while (StdObjectBase* head = m_ConferenceList.RemoveHead()) {
        auto* party = static_cast<ConferenceParty*>(head);
        // A plain store is enough here: RemoveReference would only adjust the counts of the
        // controller, which is this call and is being destroyed.
        if (Call* call = party->GetCall()) call->m_ConferenceControllerCall = nullptr;
        party->Detach();
        DestroyObject(party);
    }
    if (m_ConferenceControllerCall != nullptr) {
        // This call is a party of another call's conference. Its entry stays on that controller's
        // list, to be destroyed from there, and only lets go of this call.
        if (ConferenceParty* mine = m_ConferenceControllerCall->FindConferencePartyByCall(this))
            mine->Detach();
        m_ConferenceControllerCall = nullptr;
    }
    for (CallTimer** timer : {&m_ServiceLevelTimer, &m_WrapupDataTimer, &m_ShortCallTimer}) {
        // A call built without a peripheral has no timers.
        if (*timer == nullptr) continue;
        (*timer)->Cancel();
        // The timer is cancelled before it is destroyed, so that it cannot come due for a call
        // that is gone.
        DestroyObject(*timer);
        *timer = nullptr;
    }
    DeleteShadowCallData();
    LetGoOfVRUComponent("Call::~Call");
    ClearCTIHistory();
    SetECCData(0, nullptr);
    DeletePendingRequests(m_PendingGetQueuedTaskRequests);
    // The texts here and in the list below are raw char pointers, which no destructor releases. A
    // new text member of this kind has to be added to the list and to the releases in Initialize,
    // or its text is leaked.
    for (char*& variable : m_PeripheralVar) AssignFieldString(variable, nullptr);
    for (char** text :
         {&m_CallerEnteredDigits, &m_DigitsDialed, &m_ANI, &m_UserToUser, &m_WrapupData, &m_DNIS,
          &m_currentRoute, &m_ACDDevice, &m_AgentRTCustomerPhoneNumber, &m_AgentRTCustomerAccountNumber,
          &m_CorrelationID, &m_OriginalANI, &m_SCT_CallReferenceID, &m_SCT_CallGUID, &m_SCT_LocationParamPKID,
          &m_SCT_LocationParamName, &m_SCT_SIPHeader, &m_SCT_PstnTrunkGroupID, &m_ScriptSelectorText}) {
        AssignFieldString(*text, nullptr);
    }
}

namespace {

// One form for all calls of the process. DefineFields and TransferComplete both read it, so it has
// to be set before calls are transferred and stay the same between the two; otherwise the script
// selector would be taken from the member that was not filled.
bool g_CallTVLForm = true;

}  // namespace

void Call::SetTVLForm(bool tvlForm) {
    g_CallTVLForm = tvlForm;
}

bool Call::IsTVLForm() {
    return g_CallTVLForm;
}

void Call::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // A version of 0 or less stops at the base class's fields, in either form.
    if (version <= 0) return;
    // qvo-tdm's list differs from qvo-tvl's in a few members (named where they are registered).
    const bool tvl = g_CallTVLForm;
    STD_FIELD(m_CallID, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_Status2, FT_LONG);
    AddField(&m_SourceConnection, FT_EMBEDDED, 0, "m_SourceConnection");
    AddField(&m_DestConnection, FT_EMBEDDED, 0, "m_DestConnection");
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_ClearedState, FT_LONG);
    AddField(&m_ConsultCallOrigSourceConnection, FT_EMBEDDED, 0, "m_ConsultCallOrigSourceConnection");
    AddField(&m_ConsultCallOrigDestinationConnection, FT_EMBEDDED, 0,
             "m_ConsultCallOrigDestinationConnection");
    STD_FIELD(m_KWVCallKey, FT_LONG);
    STD_FIELD(m_NewTransaction, FT_LONG);
    STD_FIELD(m_EventCause, FT_LONG);
    STD_FIELD(m_PeripheralCallType, FT_LONG);
    STD_FIELD(m_CalledPartyDisposition, FT_LONG);
    STD_FIELD(m_ApplicationDisposition, FT_LONG);
    STD_FIELD(m_AnsweredWithinServiceLevel, FT_BYTE);
    STD_FIELD(m_CallInitTime, FT_TIME);
    STD_FIELD(m_CurrentStateInitTime, FT_TIME);
    STD_FIELD(m_SwitchDelayTime, FT_TIME);
    STD_FIELD(m_RingTime, FT_TIME);
    STD_FIELD(m_RONARingTime, FT_TIME);
    STD_FIELD(m_QueueTime, FT_TIME);
    STD_FIELD(m_TalkTime, FT_TIME);
    STD_FIELD(m_WrapupTime, FT_TIME);
    STD_FIELD(m_HoldTime, FT_TIME);
    STD_FIELD(m_ConferenceTime, FT_TIME);
    STD_FIELD(m_CallConnectedTime, FT_TIME);
    STD_FIELD(m_DurationTime, FT_LONG);
    STD_FIELD(m_NetworkTime, FT_LONG);
    // The class information of Peripheral is given with the reference, as for m_RCPeripheral
    // further down; the other references go without it.
    AddField(&m_Peripheral, FT_OBJECT_REF, static_cast<int32_t>(sizeof(void*)), "m_Peripheral",
             &Peripheral::StaticClassInfo());
    STD_FIELD(m_Service, FT_OBJECT_REF);
    STD_FIELD(m_Route, FT_OBJECT_REF);
    STD_FIELD(m_Trunk, FT_OBJECT_REF);
    STD_FIELD(m_OutboundTrunk, FT_OBJECT_REF);
    STD_FIELD(m_OverflowOutSvc, FT_OBJECT_REF);
    STD_FIELD(m_OverflowOutRte, FT_OBJECT_REF);
    // The names are literals in a static table, so the pointers handed to AddField stay good after
    // this method returns. Index 3 registers m_PeripheralVar[3] under the name
    // "m_PeripheralVar[3]".
    static const char* const kVariables[10] = {
        "m_PeripheralVar[0]", "m_PeripheralVar[1]", "m_PeripheralVar[2]", "m_PeripheralVar[3]",
        "m_PeripheralVar[4]", "m_PeripheralVar[5]", "m_PeripheralVar[6]", "m_PeripheralVar[7]",
        "m_PeripheralVar[8]", "m_PeripheralVar[9]"};
    for (int i = 0; i < 10; ++i) {
        AddField(&m_PeripheralVar[i], FT_C_STRING, static_cast<int32_t>(sizeof(char*)), kVariables[i]);
    }
    // The whole array goes as one opaque block whose size follows the array's declaration.
    AddField(m_PeripheralVarSource, FT_OPAQUE, static_cast<int32_t>(sizeof m_PeripheralVarSource),
             "m_PeripheralVarSource");
    STD_FIELD(m_CallerEnteredDigits, FT_C_STRING);
    STD_FIELD(m_DigitsDialed, FT_C_STRING);
    STD_FIELD(m_ANI, FT_C_STRING);
    STD_FIELD(m_UserToUser, FT_C_STRING);
    STD_FIELD(m_WrapupData, FT_C_STRING);
    // The length is registered ahead of the block it measures, so that whoever takes the fields in
    // order knows the size first.
    STD_FIELD(m_ExpandedCallContextDataSize, FT_DATA_LENGTH);
    STD_FIELD(m_ExpandedCallContextData, FT_DATA_BLOCK);
    STD_FIELD(m_NumCTIClients, FT_LONG);
    AddField(&m_CTIHistoryList, FT_EMBEDDED, 0, "m_CTIHistoryList");
    STD_FIELD(m_NotifyCTIServer, FT_BOOL);
    STD_FIELD(m_retainCTICall, FT_BOOL);
    STD_FIELD(m_CallContextFlags, FT_LONG);
    STD_FIELD(m_CTITerminationHint, FT_LONG);
    STD_FIELD(m_SkillTargetType, FT_LONG);
    STD_FIELD(m_RouteID, FT_LONG);
    // The size is written as 8 and not taken from the type, here and for the previous key. A
    // change to the layout of RouterCallKey has to be carried over to both lines.
    AddField(&m_RouterCallKey, FT_OPAQUE, 8, "m_RouterCallKey");
    AddField(&m_PreviousRouterCallKey, FT_OPAQUE, 8, "m_PreviousRouterCallKey");
    STD_FIELD(m_RouterCallKeySequenceNumber, FT_LONG);
    STD_FIELD(m_RONARouterCallKeySequenceNumber, FT_LONG);
    STD_FIELD(m_PreviousRouterCallKeySequenceNumber, FT_LONG);
    STD_FIELD(m_ServiceLevelTimer, FT_OBJECT_REF);
    STD_FIELD(m_WrapupDataTimer, FT_OBJECT_REF);
    STD_FIELD(m_ShortCallTimer, FT_OBJECT_REF);
    STD_FIELD(m_ConferenceControllerCall, FT_OBJECT_REF);
    STD_FIELD(m_ConferenceList, FT_OBJECT_LIST);
    STD_FIELD(m_ConferenceInitiator, FT_BOOL);
    STD_FIELD(m_LinkKWVCallKeyParent, FT_LONG);
    STD_FIELD(m_LinkKWVCallKeyChild, FT_LONG);
    STD_FIELD(m_NetworkTargetID, FT_LONG);
    STD_FIELD(m_TrunkGroupID, FT_LONG);
    STD_FIELD(m_DNIS, FT_C_STRING);
    STD_FIELD(m_currentRoute, FT_C_STRING);
    STD_FIELD(m_ACDDevice, FT_C_STRING);
    // Both forms register the script selector under one name but from different members: the
    // string object for qvo-tvl, the char pointer for qvo-tdm. TransferComplete copies the second
    // into the first, so the rest of the code can read m_ScriptSelector in either form.
    if (tvl) {
        STD_FIELD(m_ScriptSelector, FT_STD_STRING);
    } else {
        // A plain string in qvo-tdm's list.
        AddField(&m_ScriptSelectorText, FT_C_STRING, static_cast<int32_t>(sizeof m_ScriptSelectorText),
                 "m_ScriptSelector");
    }
    STD_FIELD(m_InstrumentPortNumber, FT_LONG);
    AddField(&m_QueuedSkillGroups, FT_EMBEDDED, 0, "m_QueuedSkillGroups");
    AddField(&m_OfferedSkillGroups, FT_EMBEDDED, 0, "m_OfferedSkillGroups");
    STD_FIELD(m_Priority, FT_LONG);
    STD_FIELD(m_FreeList, FT_OBJECT_LINK);
    STD_FIELD(m_ShadowCallData, FT_OBJECT_REF);
    AddField(&m_AlertingConnection, FT_EMBEDDED, 0, "m_AlertingConnection");
    STD_FIELD(m_JVN_PhysCtrlrID, FT_LONG);
    STD_FIELD(m_JVN_RCID, FT_LONG);
    STD_FIELD(m_JVN_RemotePhysCtrlrID, FT_LONG);
    STD_FIELD(m_JVN_RemoteRCID, FT_LONG);
    STD_FIELD(m_JVN_DialogID, FT_LONG);
    STD_FIELD(m_JVN_RemoteDialogID, FT_LONG);
    STD_FIELD(m_JVN_GrpDelKey, FT_LONG);
    STD_FIELD(m_JVN_Data, FT_LONG);
    STD_FIELD(m_JVN_RouterPrivateData, FT_LONG);
    AddField(m_JVN_CCID.data(), FT_OPAQUE, 8, "m_JVN_CCID");
    AddField(m_JVN_OtherCCID.data(), FT_OPAQUE, 8, "m_JVN_OtherCCID");
    STD_FIELD(m_JVN_CalledPartyNumber, FT_STD_STRING);
    STD_FIELD(m_ServicePeripheralNumber, FT_LONG);
    STD_FIELD(m_ConsultationCall, FT_OBJECT_REF);
    STD_FIELD(m_ConsultationOriginalCall, FT_OBJECT_REF);
    STD_FIELD(m_CallTypeID, FT_LONG);
    STD_FIELD(m_BadCallTag, FT_BYTE);
    if (tvl) {
        STD_FIELD(m_AgentAnswersEnabled, FT_BYTE);
    } else {
        // The same member as in the other branch, registered under another name for qvo-tdm.
        AddField(&m_AgentAnswersEnabled, FT_BYTE, 1, "m_AgentAnswersFlag");
    }
    STD_FIELD(m_InvokeID, FT_LONG);
    STD_FIELD(m_DialerPortMapSkillGroup, FT_LONG);
    STD_FIELD(m_AgentRTCampaignID, FT_LONG);
    STD_FIELD(m_AgentRTQueryRuleID, FT_LONG);
    STD_FIELD(m_AgentRTCustomerPhoneNumber, FT_C_STRING);
    STD_FIELD(m_AgentRTCustomerAccountNumber, FT_C_STRING);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_TaskDestinationSkillTargetID, FT_LONG);
    STD_FIELD(m_HasBeenQueued, FT_BOOL);
    STD_FIELD(m_ActiveCallRefCount, FT_ULONG);
    STD_FIELD(m_ClearedCallRefCount, FT_ULONG);
    STD_FIELD(m_WrapupCallRefCount, FT_ULONG);
    STD_FIELD(m_RealTimeDataUpdateDone, FT_BOOL);
    STD_FIELD(m_NetworkQTime, FT_LONG);
    STD_FIELD(m_EnterpriseQTime, FT_LONG);
    STD_FIELD(m_CallQueuedByRouter, FT_BYTE);
    STD_FIELD(m_SkillGroupDelayQTime, FT_LONG);
    STD_FIELD(m_DelayTime, FT_LONG);
    STD_FIELD(m_RoutingCrossRefID, FT_LONG);
    STD_FIELD(m_EventSelector, FT_LONG);
    STD_FIELD(m_RoutedSkillGroupSkillTargetID, FT_LONG);
    STD_FIELD(m_RoutedServiceSkillTargetID, FT_LONG);
    STD_FIELD(m_RoutedAgentSkillTargetID, FT_LONG);
    STD_FIELD(m_VXRTServiceType, FT_LONG);
    STD_FIELD(m_CorrelationID, FT_C_STRING);
    STD_FIELD(m_VRURouterDID, FT_LONG);
    STD_FIELD(m_VRURouterDIDFromUUI, FT_BOOL);
    STD_FIELD(m_VRUComponent, FT_OBJECT_REF);
    AddField(&m_RCPeripheral, FT_OBJECT_REF, static_cast<int32_t>(sizeof(void*)), "m_RCPeripheral",
             &Peripheral::StaticClassInfo());
    STD_FIELD(m_OriginalANI, FT_C_STRING);
    STD_FIELD(m_OriginalTPRequestType, FT_LONG);
    STD_FIELD(m_OriginalTPRequestTime, FT_TIME);
    STD_FIELD(m_CallTypeIDForRedirect, FT_LONG);
    STD_FIELD(m_COCCleared, FT_BOOL);
    STD_FIELD(m_oldCallID, FT_LONG);
    STD_FIELD(m_BlindConsult, FT_BOOL);
    STD_FIELD(m_CTINetworkTransfer, FT_BOOL);
    if (!tvl) STD_FIELD(m_skillGroupRona, FT_LONG);
    STD_FIELD(m_SCT_CallOriginated, FT_BYTE);
    STD_FIELD(m_SCT_CallReferenceID, FT_C_STRING);
    STD_FIELD(m_SCT_CallGUID, FT_C_STRING);
    STD_FIELD(m_SCT_LocationParamPKID, FT_C_STRING);
    STD_FIELD(m_SCT_LocationParamName, FT_C_STRING);
    STD_FIELD(m_SCT_SIPHeader, FT_C_STRING);
    STD_FIELD(m_SCT_PstnTrunkGroupID, FT_C_STRING);
    STD_FIELD(m_SCT_PstnTrunkGroupChannelNumber, FT_ULONG);
    STD_FIELD(m_PreCallInvokeId, FT_LONG);
    STD_FIELD(m_dummyTransferFired, FT_BOOL);
    STD_FIELD(m_qtfTransferFiredForNBT, FT_BOOL);
    STD_FIELD(m_qtfTransferFiredForNCT, FT_BOOL);
    STD_FIELD(m_NBTPrimaryLegCleared, FT_BOOL);
    STD_FIELD(m_kqActiveCallAdditionalData, FT_LONG);
    STD_FIELD(m_PendingRNAAgentSkillTargetID, FT_LONG);
    STD_FIELD(m_PendingRNASGNumber, FT_LONG);
    STD_FIELD(m_PendingRNALineType, FT_LONG);
    STD_FIELD(m_PendingRNACallReceived, FT_BOOL);
    STD_FIELD(m_RNAReasonCodeReceived, FT_LONG);
    STD_FIELD(m_PreRouteSequenceNumber, FT_LONG);
    STD_FIELD(m_routedCallObjXRefID, FT_LONG);
    STD_FIELD(m_RejectedForCongestion, FT_BOOL);
    // These three, m_skillGroupRona above and m_TaskAgentSkillTargetID below are registered for
    // qvo-tdm alone. In the qvo-tvl form they are ordinary members that do not travel with the
    // call.
    if (!tvl) {
        STD_FIELD(m_ServiceForRedirect, FT_LONG);
        STD_FIELD(m_RouteIDForRedirect, FT_LONG);
        STD_FIELD(m_TrunkNumber, FT_LONG);
    }
    STD_FIELD(m_VoiceCallHandledForZelvo, FT_BOOL);
    STD_FIELD(m_bVRUPortInUse, FT_BOOL);
    if (!tvl) STD_FIELD(m_TaskAgentSkillTargetID, FT_LONG);
    STD_FIELD(m_ECCPayloadID, FT_LONG);
    // The qvo-tdm list ends inside this branch. A field added after it reaches qvo-tvl only, so a
    // member meant for both forms belongs above. The filing sequence closes both lists, which is
    // why it is registered twice.
    if (!tvl) {
        AddField(&m_PendingGetQueuedTaskRequests, FT_EMBEDDED, 0, "m_PendingGetQueuedTaskRequests");
        // The event times in UTC, the recorder information, the agent services, the CCAI configuration
        // and the original routing-client call are qvo-tvl's only.
        AddField(&PeripheralLink().filed, FT_ULONG, sizeof(uint32_t), "m_FilingSequence");
        (void)withStatics;
        return;
    }
    STD_FIELD(m_answeredTimeUTC, FT_TIME);
    STD_FIELD(m_wrapupStartTimeUTC, FT_TIME);
    STD_FIELD(m_consultStartTimeUTC, FT_TIME);
    STD_FIELD(m_consultEndTimeUTC, FT_TIME);
    STD_FIELD(m_conferenceStartDateTimeUTC, FT_TIME);
    STD_FIELD(m_conferenceEndDateTimeUTC, FT_TIME);
    STD_FIELD(m_transferredDateTimeUTC, FT_TIME);
    STD_FIELD(m_callTerminatedDateTimeUTC, FT_TIME);
    AddField(&m_CallRecorderInfo, FT_EMBEDDED, 0, "m_CallRecorderInfo");
    AddField(&m_AgentServices, FT_EMBEDDED, 0, "m_AgentServices");
    STD_FIELD(m_CcaiConfigId, FT_STD_STRING);
    STD_FIELD(m_OrigRCCallID, FT_EIGHT_BYTES);
    STD_FIELD(m_OrigOperationType, FT_SHORT);
    // Where the peripheral filed the call (the receiving side files its calls in the same order).
    AddField(&PeripheralLink().filed, FT_ULONG, sizeof(uint32_t), "m_FilingSequence");
    (void)withStatics;
}

void Call::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The hash index is not among the registered fields; it is worked out again from the call id
    // that arrived.
    CalculateHashIndex();
    // The party count is not registered either and is taken from the list that came over.
    // RemoveReference reads it to decide whether the controller bit may go, so it has to agree
    // with the list.
    m_ConferencePartyCount = m_ConferenceList.count;
    // qvo-tdm transfers the script selector as its plain string.
    if (!g_CallTVLForm) m_ScriptSelector = m_ScriptSelectorText != nullptr ? m_ScriptSelectorText : "";
    // The holder references are not transferred: the call takes them again from its status flags and
    // files itself in its peripheral's table or list.
    if (IsPeripheralActiveCall()) AddReference(kHolderActiveCalls);
    // Each of the four flags brings back one reference with its own holder bit. A freshly
    // constructed call has a count of 1, so one that arrives with the active flag alone ends at 2,
    // as if it had been filed here.
    if (IsPendingClearedCall()) AddReference(kHolderPendingCleared);
    if (IsPendingWrapupDataCall()) AddReference(kHolderPendingWrapup);
    if (IsPendingRNAAbort()) AddReference(kHolderPendingRNAAbort);
    // Refiling waits until the hash index and the holder bits are in place, so that the
    // peripheral's lists meet a complete call.
    if (m_Peripheral != nullptr) m_Peripheral->Calls().Refile(*this);
    // Party calls hold their controller again (the holder references are not transferred).
    if (m_ConferenceControllerCall != nullptr)
        m_ConferenceControllerCall->AddReference(kHolderConferenceController);
}

int32_t Call::HashIndexOf(int32_t callID) {
    // The id -1 has no bucket, and its index of -1 must not be used to reach into the table.
    if (callID == -1) return -1;
    // The division is done unsigned so that a negative id still gives an index from 0 to
    // kCallHashSize - 1: -2 is taken as 4294967294, where a signed remainder could come out
    // negative. Ids 40 and 40 + kCallHashSize share a bucket.
    return static_cast<int32_t>(static_cast<uint32_t>(callID) % static_cast<uint32_t>(kCallHashSize));
}

void Call::CalculateHashIndex() {
    // The index is a stored copy of a value derived from m_CallID. Code that writes the id has to
    // call this afterwards, as both ways of starting a call do, or the call would be looked for in
    // the wrong bucket.
    m_HashIndex = HashIndexOf(m_CallID);
}

int32_t Call::GetPeripheralID() const {
    return m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
}

int32_t Call::ClientType() const {
    // Without a peripheral the client type is 0, unlike the peripheral id, which is then -1.
    return m_Peripheral != nullptr ? m_Peripheral->GetClientType() : 0;
}

namespace {

// A timer neither pending nor scheduled has nothing to cancel (the common case of a reset): one test of
// both.
inline void CancelTimer(CallTimer* timer) {
    // A null timer belongs to a call built without a peripheral.
    if (timer != nullptr && (timer->IsPending() | timer->m_Scheduled) != 0) timer->Cancel();
}

}  // namespace

// Inline: a reset, its one caller, runs for every call.
inline void Call::CancelTimers() {
    CancelTimer(m_ServiceLevelTimer);
    CancelTimer(m_WrapupDataTimer);
    CancelTimer(m_ShortCallTimer);
}

// Ends whatever call this object stood for and makes it the call of `callID`, or a free one for
// -1. The order matters: parties, requests, the router call key and the controller link are let go
// while the old values still name them, and their members are overwritten afterwards. A new member
// needs its default here, or a reused call starts with the value of the one before.
void Call::Initialize(int32_t callID, int32_t keep) {
    // Parties left on the list go first: their release touches this call's references (the list of a call
    // without parties is not walked).
    if (!m_ConferenceList.IsEmpty()) {
        while (StdObjectBase* party = m_ConferenceList.RemoveHead()) DestroyObject(party);
    }
    // The requests of the call that ended go with it: a reused call starts without any, so none is left to
    // pile up over the pool's life or to be reported for the next call.
    if (HoldsAnything(m_PendingGetQueuedTaskRequests)) DeletePendingRequests(m_PendingGetQueuedTaskRequests);
    // The base count of 1 goes with no holder bit. A call that is filed nowhere and linked to by
    // no one therefore reads 1 with no holders, and every filing or link adds to that.
    m_ReferenceCount = 1;
    m_ReferenceHolders = 0;
    // The call's reference on its router call key goes with the call that ended (the key's object is
    // dropped when no other call, task or pre-routed call refers to it).
    if (IsValidRouterCallKey(m_RouterCallKey))
        GetCallRouterCallKeys().Release(m_RouterCallKey.dateOfCall, m_RouterCallKey.callID);
    m_ConferencePartyCount = 0;
    m_conferenceStartDateTimeUTC = 0;
    m_conferenceEndDateTimeUTC = 0;
    m_RealTimeDataUpdateDone = 0;
    m_EnterpriseQTime = 0;
    m_CallQueuedByRouter = 0xFF;
    // These three are reset to 0, unlike many ids below, which are reset to -1; a test for a
    // missing target has to use the matching value.
    m_RoutedSkillGroupSkillTargetID = m_RoutedServiceSkillTargetID = m_RoutedAgentSkillTargetID = 0;
    m_CallTypeIDForRedirect = -1;
    m_SCT_CallOriginated = 0;
    m_SCT_PstnTrunkGroupChannelNumber = 0;
    m_AgentAnswersEnabled = 'N';
    m_VoiceCallHandledForZelvo = 0;
    m_bVRUPortInUse = 0;
    // The task's agent skill target stays with a reused call.
    m_TrunkNumber = m_skillGroupRona = m_ServiceForRedirect = m_RouteIDForRedirect = -1;
    m_OrigOperationType = 0;
    m_answeredTimeUTC = m_wrapupStartTimeUTC = m_consultStartTimeUTC = m_consultEndTimeUTC = 0;
    m_transferredDateTimeUTC = m_callTerminatedDateTimeUTC = 0;
    m_dummyTransferFired = m_qtfTransferFiredForNBT = 0;
    m_PendingRNACallReceived = 0;
    m_qtfTransferFiredForNCT = m_NBTPrimaryLegCleared = m_COCCleared = 0;
    m_JVN_RCID = 0;
    if (!m_CallRecorderInfo.IsCleared()) m_CallRecorderInfo.Clear();
    DeleteShadowCallData();
    if (m_VRUComponent != nullptr) LetGoOfVRUComponent("Call::Initialize");
    m_OrigRCCallID = 0;
    m_JVN_PhysCtrlrID = m_JVN_RemotePhysCtrlrID = m_JVN_RemoteRCID = 0;
    m_JVN_DialogID = m_JVN_RemoteDialogID = m_JVN_GrpDelKey = m_JVN_Data = m_JVN_RouterPrivateData = 0;
    m_JVN_CCID = {};
    m_JVN_OtherCCID = {};
    m_JVN_CalledPartyNumber.clear();
    m_AgentServices.RemoveAll();
    m_CcaiConfigId.clear();
    m_VXRTServiceType = 0;
    // This call was a party of another call's conference. The controller gets its reference back
    // before the pointer is dropped, since afterwards nothing here could reach it.
    if (m_ConferenceControllerCall != nullptr) {
        m_ConferenceControllerCall->RemoveReference(kHolderConferenceController);
        m_ConferenceControllerCall = nullptr;
    }
    m_CallID = callID;
    m_Status = 0;
    m_Status2 = 0;
    m_SourceConnection.Clear();
    m_DestConnection.Clear();
    m_AlertingConnection.Clear();
    m_State = CS_NONE;
    m_ClearedState = CS_NONE;
    // Only a call with an id takes a key from the counter, so resetting a call to the free state
    // uses none up. Such a call keeps the key -1 and the start time 0.
    if (callID != -1) {
        m_KWVCallKey = GetCallKeySource().NextCallCounter();
        m_CallInitTime = call_env::Now();
    } else {
        m_KWVCallKey = -1;
        m_CallInitTime = 0;
    }
    // Copied from the start time instead of asking the clock again, so the first state begins
    // exactly when the call does.
    m_CurrentStateInitTime = m_CallInitTime;
    m_NewTransaction = 1;
    m_EventCause = -1;
    m_PeripheralCallType = 6;
    m_CalledPartyDisposition = 0;
    m_ApplicationDisposition = 0;
    m_AnsweredWithinServiceLevel = 'N';
    m_SwitchDelayTime = m_RingTime = m_RONARingTime = m_QueueTime = m_TalkTime = 0;
    m_WrapupTime = m_HoldTime = m_ConferenceTime = m_CallConnectedTime = 0;
    m_DurationTime = 0;
    m_NetworkTime = 0;
    // The service, route and trunk pointers are only dropped: the objects are not the call's to
    // destroy.
    m_Service = nullptr;
    m_Route = nullptr;
    m_Trunk = nullptr;
    m_OutboundTrunk = nullptr;
    if (AnyTextHeld(m_PeripheralVar)) ReleaseTexts(m_PeripheralVar);
    std::fill(std::begin(m_PeripheralVarSource), std::end(m_PeripheralVarSource), 0);
    // The ANI, which most calls hold, apart from the texts most calls hold none of (one test for them).
    AssignFieldString(m_ANI, nullptr);
    ReleaseTexts(m_CallerEnteredDigits, m_DigitsDialed, m_UserToUser, m_WrapupData, m_DNIS, m_currentRoute,
                 m_ACDDevice, m_CorrelationID);
    // Both branches leave the client count at 0; ClearCTIHistory also deletes the entries.
    if (HoldsAnything(m_CTIHistoryList)) {
        ClearCTIHistory();
    } else {
        m_NumCTIClients = 0;
    }
    m_NotifyCTIServer = 0;
    m_retainCTICall = 0;
    m_CallContextFlags = 0;
    m_CTITerminationHint = 0;
    m_SkillTargetType = -1;
    m_RouteID = -1;
    // The old key may be overwritten only now, because the release further up needed it.
    m_RouterCallKey = RouterCallKey{};
    m_PreviousRouterCallKey = RouterCallKey{};
    m_RouterCallKeySequenceNumber = 0;
    m_RONARouterCallKeySequenceNumber = 0;
    m_PreviousRouterCallKeySequenceNumber = 0;
    m_ConferenceInitiator = 0;
    m_LinkKWVCallKeyParent = -1;
    m_LinkKWVCallKeyChild = -1;
    m_NetworkTargetID = -1;
    m_TrunkGroupID = -1;
    m_ScriptSelector.clear();
    AssignFieldString(m_ScriptSelectorText, nullptr);
    m_InstrumentPortNumber = -1;
    m_Priority = -1;
    m_ServicePeripheralNumber = -1;
    ClearConsultationLinks();
    m_CallTypeID = -1;
    m_BadCallTag = 'N';
    m_InvokeID = -1;
    m_DialerPortMapSkillGroup = -1;
    m_AgentRTCampaignID = -1;
    m_AgentRTQueryRuleID = -1;
    m_MRDomainID = 1;
    m_TaskDestinationSkillTargetID = -1;
    m_HasBeenQueued = 0;
    m_ActiveCallRefCount = 0;
    m_ClearedCallRefCount = 0;
    m_WrapupCallRefCount = 0;
    m_RoutingCrossRefID = -1;
    m_EventSelector = 0;
    m_VRURouterDID = -1;
    m_VRURouterDIDFromUUI = 0;
    m_OriginalTPRequestType = 0;
    m_OriginalTPRequestTime = 0;
    m_RCPeripheral = nullptr;
    m_oldCallID = -1;
    m_BlindConsult = 0;
    m_CTINetworkTransfer = 0;
    m_PreCallInvokeId = -1;
    m_PendingRNAAgentSkillTargetID = -1;
    m_PendingRNASGNumber = -1;
    m_PendingRNALineType = 3;
    m_RNAReasonCodeReceived = -1;
    m_PreRouteSequenceNumber = -1;
    m_routedCallObjXRefID = -1;
    m_kqActiveCallAdditionalData = 0;
    m_RejectedForCongestion = 0;
    // A timer left running from the ended call would otherwise come due for the next one.
    CancelTimers();
    m_OverflowOutSvc = nullptr;
    m_OverflowOutRte = nullptr;
    m_QueuedSkillGroups.RemoveAll();
    m_OfferedSkillGroups.RemoveAll();
    m_SkillGroupDelayQTime = 0;
    m_DelayTime = 0;
    m_NetworkQTime = 0;
    if (m_ExpandedCallContextData != nullptr || m_ExpandedCallContextDataSize != 0) SetECCData(0, nullptr);
    m_ECCPayloadID = 0;
    CalculateHashIndex();
    // This replaces the 0 stored earlier and is the status of every call just reset.
    // InitializeFromReset compares with the same number, so the two have to change together.
    m_Status = 0xC40000;
    m_ConsultCallOrigSourceConnection.Clear();
    m_ConsultCallOrigDestinationConnection.Clear();
    // A nonzero `keep` leaves these nine texts as they are, so the next call starts with them;
    // everything above is reset either way.
    if (keep == 0) {
        ReleaseTexts(m_AgentRTCustomerPhoneNumber, m_AgentRTCustomerAccountNumber, m_OriginalANI,
                     m_SCT_CallReferenceID, m_SCT_CallGUID, m_SCT_LocationParamPKID, m_SCT_LocationParamName,
                     m_SCT_SIPHeader, m_SCT_PstnTrunkGroupID);
    }
}

// A call still as Initialize(-1, 0) left it already holds the defaults, so only its id, key, times
// and hash index are written. In any other state it goes through the full reset.
void Call::InitializeFromReset(int32_t callID) {
    // The test samples members and does not compare them all. A free call must therefore not be
    // changed in other members alone, since the short way would carry such a change into the new
    // call.
    const bool reset = m_CallID == -1 && m_KWVCallKey == -1 && m_CallInitTime == 0 && m_ReferenceCount == 1 &&
                       m_ReferenceHolders == 0 && m_ConferenceControllerCall == nullptr &&
                       m_ConferenceList.IsEmpty() && m_Status == 0xC40000 && m_Status2 == 0 &&
                       m_State == CS_NONE;
    // The id -1 takes the full way even for a reset call, because the short way would draw a key
    // and a start time for no call.
    if (callID == -1 || !reset) {
        Initialize(callID, 0);
        return;
    }
    m_CallID = callID;
    m_KWVCallKey = GetCallKeySource().NextCallCounter();
    m_CallInitTime = call_env::Now();
    m_CurrentStateInitTime = m_CallInitTime;
    CalculateHashIndex();
}

// ---- status flags ----

void Call::TraceFlag(const CallFlagInfo& row, bool set, int32_t value) const {
    const char* verb = set ? "Set" : "Clear";
    // Two kinds are settled before the general switch for status traces is asked: one is never
    // traced, the other has its own conditions and wording. The remaining kinds depend on
    // TraceCallStatus.
    switch (row.kind) {
        case CallFlagKind::kUntraced:
            return;
        case CallFlagKind::kDummyFired: {
            const int32_t kq = call_env::KQClientType();
            // Traced for client types 51 and 52 only, and only with simplified tracing on.
            if ((kq == 51 || kq == 52) && call_env::TraceSimplified()) {
                LNQTraceMessage("Call::%s%s - %s flag is %s", set ? "Mark" : "Reset", row.name, row.name,
                                set ? "set" : "Reset");
            }
            return;
        }
        default:
            break;
    }
    if (!call_env::TraceCallStatus()) return;
    switch (row.kind) {
        case CallFlagKind::kValue:
            // The value is printed when it is set. Clearing has no value to show and falls through
            // to the plain line at the end.
            if (set) {
                LNQTraceMessage("Call status %s%s, Callid %d, value= %d.", verb, row.name, m_CallID, value);
                return;
            }
            break;
        // The three count kinds print the count the call holds at this moment, so a caller that
        // wants the new count shown has to update it before tracing.
        case CallFlagKind::kActiveCount:
            LNQTraceMessage("Call status %s%s, Callid %d, ActiveCallRefCount=  %d.", verb, row.name, m_CallID,
                            static_cast<int32_t>(m_ActiveCallRefCount));
            return;
        case CallFlagKind::kClearedCount:
            LNQTraceMessage("Call status %s%s, Callid %d, ClearCallRefCount= %d.", verb, row.name, m_CallID,
                            static_cast<int32_t>(m_ClearedCallRefCount));
            return;
        case CallFlagKind::kWrapupCount:
            LNQTraceMessage("Call status %s%s, Callid %d, WrapupCallRefCount= %d.", verb, row.name, m_CallID,
                            static_cast<int32_t>(m_WrapupCallRefCount));
            return;
        case CallFlagKind::kWithAddress:
            LNQTraceMessage("Call status %s%s, Callid %d(%p).", verb, row.name, m_CallID,
                            static_cast<const void*>(this));
            return;
        default:
            break;
    }
    LNQTraceMessage("Call status %s%s, Callid %d.", verb, row.name, m_CallID);
}

void Call::DumpStatus(std::string& text) const {
    // The longest text has two words of eight hex digits and comes to 39 characters, well within
    // the buffer.
    char line[64];
    std::snprintf(line, sizeof line, "     STATUS (0x%x),(0x%x): ", static_cast<uint32_t>(m_Status),
                  static_cast<uint32_t>(m_Status2));
    text += line;
    for (int i = 0; i < kCallFlagCount; ++i) {
        const CallFlagInfo& row = CallFlagRow(static_cast<CallFlag>(i));
        // Rows without a short name are left out. Each name is followed by a comma, so two set
        // flags A and B give "A,B,".
        if (row.shortName == nullptr || (WordValue(row) & row.bit) == 0) continue;
        if (row.flag == CallFlag::HeldBySourceConnection) continue;  // the line's last name, below
        text += row.shortName;
        text += ",";
    }
    // Written last and without a comma: with A also set the line ends in "A,HeldBySrcConn".
    if (IsHeldBySourceConnection()) text += "HeldBySrcConn";
    text += "\n";
}

// ---- holder references ----

void Call::AddReference(uint32_t bit) {
    // The bits are a set while the count is a number, so the count cannot be worked out from the
    // bits. A controller linked by three calls and held by nothing else has one bit set but a
    // count of 1 + 3 = 4.
    m_ReferenceHolders |= bit;
    ++m_ReferenceCount;
}

void Call::RemoveReference(uint32_t bit) {
    // The controller bit stands for several parties at once and stays while the party count is not
    // 0. Any other bit goes with the first removal, so a holder of that kind must not take a
    // second reference while it has one.
    if (bit != kHolderConferenceController || m_ConferencePartyCount == 0) m_ReferenceHolders &= ~bit;
    // Nothing is freed here, whatever the count comes to.
    --m_ReferenceCount;
}

void Call::LinkConferenceControllerCall(Call* controller) {
    // The former controller is released before the new one is taken. Linking the same controller
    // again leaves its count as it was, going for example from 3 to 2 and back to 3; a null
    // controller only unlinks.
    if (m_ConferenceControllerCall != nullptr)
        m_ConferenceControllerCall->RemoveReference(kHolderConferenceController);
    m_ConferenceControllerCall = controller;
    if (controller != nullptr) controller->AddReference(kHolderConferenceController);
}

// ---- trunks and service ----

int32_t Call::GetTrunkNumber() const {
    // Once there is shadow data, its trunk alone decides: if it has none the answer is -1, even
    // when m_Trunk is set.
    const Trunk* trunk = m_ShadowCallData != nullptr ? m_ShadowCallData->GetTrunk() : m_Trunk;
    return trunk != nullptr ? trunk->GetPeripheralNumber() : -1;
}

void Call::MakeShadowCall() {
    // The presence of the shadow data is what makes a call a shadow call, so a second request
    // keeps the data already there.
    if (m_ShadowCallData != nullptr) return;
    m_ShadowCallData = new ShadowCallData();
    m_ShadowCallData->Register();
}

void Call::DeleteShadowCallData() {
    if (m_ShadowCallData == nullptr) return;
    DestroyObject(m_ShadowCallData);
    m_ShadowCallData = nullptr;
}

void Call::SetMRDomainID(int32_t id) {
    if (id == m_MRDomainID) return;
    // Only an active call that has a peripheral and is no shadow is moved between the counts of
    // calls in progress. For any other call just the id changes.
    if (m_Peripheral != nullptr && IsPeripheralActiveCall() && m_ShadowCallData == nullptr) {
        CallsInProgressStatistics& statistics = GetCallsInProgressStatistics();
        // A change from domain 1 to 5 takes one off domain 1 and adds one to 5. On a peripheral of
        // client type 47 nothing is taken off domain 1 and only the 5 is raised.
        if (!(m_MRDomainID == 1 && m_Peripheral->GetClientType() == 47))
            statistics.AddToCallsInProgress(*m_Peripheral, m_MRDomainID, -1);
        statistics.AddToCallsInProgress(*m_Peripheral, id, 1);
    }
    // Stored last, because the step above needs the old domain to take the call off it.
    m_MRDomainID = id;
}

void Call::MakeNonShadowCall() {
    if (m_ShadowCallData == nullptr) QVOTraceMessage(FAIL_CALL, "Call::MakeNonShadowCall() - Invalid call!");
    DeleteShadowCallData();
    // SetMRDomainID leaves shadow calls out of the counts, so the call is added here under the
    // domain it has by now.
    if (m_Peripheral != nullptr)
        GetCallsInProgressStatistics().AddToCallsInProgress(*m_Peripheral, m_MRDomainID, 1);
    // A call already offered to the peripheral's counts needs no short call timer any more.
    if (!IsPeripheralCallsOffered()) StartShortCallTimer(m_Peripheral);
}

int32_t Call::GetServiceSkillTargetID() const {
    return m_Service != nullptr ? GetCallStatistics().GetServiceSkillTargetID(*m_Service) : -1;
}

int32_t Call::GetOverflowOutServiceSkillTargetID() const {
    return m_OverflowOutSvc != nullptr ? GetCallStatistics().GetServiceSkillTargetID(*m_OverflowOutSvc) : -1;
}

int32_t Call::GetOverflowOutRouteID() const {
    return m_OverflowOutRte != nullptr ? GetCallStatistics().GetRouteID(*m_OverflowOutRte) : -1;
}

int32_t Call::GetOutboundTrunkNumber() const {
    return m_OutboundTrunk != nullptr ? m_OutboundTrunk->GetPeripheralNumber() : -1;
}

int32_t Call::GetServicePeripheralNumber() {
    if (m_Service != nullptr) return GetCallStatistics().GetServicePeripheralNumber(*m_Service);
    // Without a service the stored number is handed out once and then forgotten: a stored 12 is
    // returned by the first call, and the next one returns -1. While a service is set the stored
    // number is neither read nor changed.
    const int32_t number = m_ServicePeripheralNumber;
    m_ServicePeripheralNumber = -1;
    return number;
}

// ---- pending get-queued-task requests ----

void Call::AddPendingGetQueuedTaskRequest(GetQTaskReqMsg* request) {
    // The call owns the request from here on and destroys it when it is removed, at a reset or
    // with the call itself. A null request is ignored. Invoke ids are not compared, so two
    // requests may share one.
    if (request != nullptr) m_PendingGetQueuedTaskRequests.Add(request);
}

namespace {
// Gives the position of the first request with the invoke id, or -1; empty places in the list are
// passed over.
int32_t FindPendingIndex(const StdObjectArray& list, int32_t invokeID) {
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const auto* request = static_cast<const GetQTaskReqMsg*>(list.GetAt(i));
        if (request != nullptr && request->m_InvokeID == invokeID) return i;
    }
    return -1;
}
}  // namespace

GetQTaskReqMsg* Call::FindPendingGetQueuedTaskRequest(int32_t invokeID) const {
    const int32_t at = FindPendingIndex(m_PendingGetQueuedTaskRequests, invokeID);
    // The request still belongs to the call, so the pointer is good only until the request is
    // removed or the call is reset.
    return at >= 0 ? static_cast<GetQTaskReqMsg*>(m_PendingGetQueuedTaskRequests.GetAt(at)) : nullptr;
}

void Call::RemovePendingGetQueuedTaskRequest(int32_t invokeID) {
    const int32_t at = FindPendingIndex(m_PendingGetQueuedTaskRequests, invokeID);
    if (at < 0) return;
    // The pointer is fetched before RemoveAt, after which the position no longer names this
    // request. Of several requests with the same invoke id only the first is removed.
    StdObjectBase* request = m_PendingGetQueuedTaskRequests.GetAt(at);
    m_PendingGetQueuedTaskRequests.RemoveAt(at);
    DestroyObject(request);
}

// ---- CTI history ----

int32_t Call::AddCTIClientToHistory(const char* signature, uint32_t timeStamp) {
    // The answer is 1 when an entry was added and 0 otherwise, which covers a missing or empty
    // signature as well as a client already known.
    if (signature == nullptr || signature[0] == '\0') return 0;
    const int32_t size = m_CTIHistoryList.GetSize();
    for (int32_t i = 0; i < size; ++i) {
        // Signatures are compared by content and exactly. A client that acts again keeps its first
        // entry and time stamp.
        if (GetCTIClient(i)->m_ClientSignature == signature) return 0;
    }
    auto* entry = new CTIClientHistory(signature, timeStamp);
    entry->Register();
    int32_t at = size;
    // Ordered by the stamps the entries keep (a client acting now is stamped by its entry).
    for (int32_t i = 0; i < size; ++i) {
        // Only a later stamp stops the search, so equal stamps stay in the order they came. With
        // 10, 20, 20 in the list a new 15 goes to position 1 and a new 20 to the end, position 3.
        if (GetCTIClient(i)->m_TimeStamp > entry->m_TimeStamp) {
            at = i;
            break;
        }
    }
    m_CTIHistoryList.InsertAt(at, entry);
    ++m_NumCTIClients;
    // The flag tells that a client has been recorded. ClearCTIHistory leaves it set; a reset
    // clears it with the other context flags.
    m_CallContextFlags |= kContextCTIClient;
    return 1;
}

void Call::ClearCTIHistory() {
    // The list holds plain pointers to entries this call created, so they are deleted before the
    // list forgets them.
    for (int32_t i = 0; i < m_CTIHistoryList.GetSize(); ++i) {
        delete m_CTIHistoryList.GetAt(i);
    }
    m_CTIHistoryList.RemoveAll();
    m_NumCTIClients = 0;
}

// ---- consultation links ----

void Call::SetConsultationOriginalCall(Call* original) {
    m_ConsultationOriginalCall = original;
    // Both ends are linked in one step, this call to its original and the original back to it. A
    // null original clears this side alone; ClearConsultationLinks is the one that undoes both.
    if (original != nullptr) original->m_ConsultationCall = this;
}

void Call::MarkConsultStart(int32_t eventType) {
    // Only a consultation call linked to its original is stamped, and only for event types 63 and
    // 66.
    if (m_ConsultationOriginalCall == nullptr || (eventType != 63 && eventType != 66)) return;
    // The first matching event fixes the start; later ones do not move it.
    if (m_consultStartTimeUTC == 0) m_consultStartTimeUTC = call_env::Now();
}

void Call::MarkConsultEnd() {
    // A call whose consultation never started gets no end. Unlike the start, the end is written
    // again at each call, so the last one stands.
    if (m_consultStartTimeUTC != 0) m_consultEndTimeUTC = call_env::Now();
}

void Call::ClearConsultationLinks() {
    // The other call's pointer is cleared only if it still leads here, since it may have been
    // linked anew. If B and then C consult for A, A points at C, and clearing B must leave that
    // link alone.
    if (m_ConsultationCall != nullptr && m_ConsultationCall->m_ConsultationOriginalCall == this)
        m_ConsultationCall->m_ConsultationOriginalCall = nullptr;
    if (m_ConsultationOriginalCall != nullptr && m_ConsultationOriginalCall->m_ConsultationCall == this)
        m_ConsultationOriginalCall->m_ConsultationCall = nullptr;
    // This side is cleared last, because the checks above reach the other calls through these
    // pointers.
    m_ConsultationCall = nullptr;
    m_ConsultationOriginalCall = nullptr;
}
