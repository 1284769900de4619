// AgentSkillGroupWZUHHData: the counters of one agent skill-group membership. A membership keeps two: the
// current data, counting from the start of the statistics day, and the base data, a copy of the current
// data taken at the last interval boundary; an interval value is current minus base (-1 when the base is
// -1). Every field is a signed 32-bit value; -1 means "not set" (a counter that does not apply: the 53
// voice-only counters stay -1 outside the voice MRD). Owned by its AgentSkillGroup; main thread only.
#pragma once

#include <cstdint>

#include "foundation/object/std_object.h"

class AgentSkillGroupWZUHHData : public StdObject {
    DECLARE_STD_CLASS(AgentSkillGroupWZUHHData)
  public:
    // Every field -1 (the class factory's form).
    AgentSkillGroupWZUHHData() = default;
    // For a membership of `mrdID`: the counters -1, then ResetDay and ClearSession.
    explicit AgentSkillGroupWZUHHData(int32_t mrdID);
    // The 163 fields as longs, in the order dumps, checksums and state transfer use.
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Zeroes the day counters that apply to the MRD (the voice-only ones only for the voice MRD), every
    // state time in seconds (but the voice-only talk times of other MRDs) and in milliseconds.
    void ResetDay();
    // Zeroes the 37 session call counters and m_InterruptedTimeSession.
    void ClearSession();
    // Copies every counter; the skill target id and the MRD stay.
    void CopyFrom(const AgentSkillGroupWZUHHData& other);

    void SetSkillGroupSkillTargetID(int32_t id) { m_SkillGroupSkillTargetID = id; }
    int32_t GetLoggedOnTimeSession() const { return m_LoggedOnTimeSession; }
    void SetLoggedOnTimeSession(int32_t value) { m_LoggedOnTimeSession = value; }
    int32_t GetLoggedOnMSTimeSession() const { return m_LoggedOnMSTimeSession; }
    void SetLoggedOnMSTimeSession(int32_t value) { m_LoggedOnMSTimeSession = value; }

    // A counter's name without "m_" and its member, for the dump of a membership.
    struct NamedCounter {
        const char* name;
        int32_t AgentSkillGroupWZUHHData::*member;
    };
    // The 129 counters of the membership's interval-data dump, in its order.
    static const NamedCounter* DumpOrder(int* count);
    // The 53 counters that apply to the voice MRD only.
    static const NamedCounter* VoiceOnlyCounters(int* count);

    // 1. identity
    int32_t m_SkillGroupSkillTargetID = -1;
    int32_t m_MRDomainID = -1;
    // 2. call counters to half (counted from the start of the day)
    int32_t m_AbandonRingCallsToHalf = -1;
    int32_t m_AbandonRingTimeToHalf = -1;
    int32_t m_AbandonHoldCallsToHalf = -1;
    int32_t m_AgentOutCallsTimeToHalf = -1;
    int32_t m_AgentOutCallsTalkTimeToHalf = -1;
    int32_t m_AgentOutCallsToHalf = -1;
    int32_t m_AgentOutCallsOnHoldToHalf = -1;
    int32_t m_AgentOutCallsOnHoldTimeToHalf = -1;
    int32_t m_AgentTerminatedCallsToHalf = -1;
    int32_t m_AnswerWaitTimeToHalf = -1;
    int32_t m_CallbackMessagesTimeToHalf = -1;
    int32_t m_CallbackMessagesToHalf = -1;
    int32_t m_CallsAnsweredToHalf = -1;
    int32_t m_CallsHandledToHalf = -1;
    int32_t m_NetConsultativeCallsToHalf = -1;
    int32_t m_NetConsultativeCallsTimeToHalf = -1;
    int32_t m_ConsultativeCallsToHalf = -1;
    int32_t m_ConsultativeCallsTimeToHalf = -1;
    int32_t m_ConferencedInCallsToHalf = -1;
    int32_t m_ConferencedInCallsTimeToHalf = -1;
    int32_t m_NetConferencedOutCallsToHalf = -1;
    int32_t m_NetConferencedOutCallsTimeToHalf = -1;
    int32_t m_ConferencedOutCallsToHalf = -1;
    int32_t m_ConferencedOutCallsTimeToHalf = -1;
    int32_t m_HandledCallsTalkTimeToHalf = -1;
    int32_t m_HandledCallsTimeToHalf = -1;
    int32_t m_IncomingCallsOnHoldTimeToHalf = -1;
    int32_t m_IncomingCallsOnHoldToHalf = -1;
    int32_t m_InternalCallsOnHoldTimeToHalf = -1;
    int32_t m_InternalCallsOnHoldToHalf = -1;
    int32_t m_InternalCallsRcvdTimeToHalf = -1;
    int32_t m_InternalCallsRcvdToHalf = -1;
    int32_t m_InternalCallsTimeToHalf = -1;
    int32_t m_InternalCallsToHalf = -1;
    int32_t m_RedirectNoAnsCallsToHalf = -1;
    int32_t m_RedirectNoAnsCallsTimeToHalf = -1;
    int32_t m_ShortCallsToHalf = -1;
    int32_t m_SupervisorAssistCallsTimeToHalf = -1;
    int32_t m_SupervisorAssistCallsToHalf = -1;
    int32_t m_TransferredInCallsTimeToHalf = -1;
    int32_t m_TransferredInCallsToHalf = -1;
    int32_t m_NetTransferredOutCallsToHalf = -1;
    int32_t m_TransferredOutCallsToHalf = -1;
    // 3. day state times in seconds (closed time of the day's finished sessions)
    int32_t m_AvailTimeToday = -1;
    int32_t m_BusyOtherTimeToday = -1;
    int32_t m_HoldTimeToday = -1;
    int32_t m_LoggedOnTimeToday = -1;
    int32_t m_NotReadyTimeToday = -1;
    int32_t m_ReservedStateTimeToday = -1;
    int32_t m_TalkInTimeToday = -1;
    int32_t m_TalkOtherTimeToday = -1;
    int32_t m_TalkOutTimeToday = -1;
    int32_t m_WorkNotReadyTimeToday = -1;
    int32_t m_WorkReadyTimeToday = -1;
    int32_t m_InterruptedTimeToday = -1;
    int32_t m_TalkAutoOutTimeToday = -1;
    int32_t m_TalkPreviewTimeToday = -1;
    int32_t m_TalkReserveTimeToday = -1;
    // 4. session state times in seconds (the open session's time per state at the last interval boundary)
    int32_t m_AvailTimeSession = -1;
    int32_t m_BusyOtherTimeSession = -1;
    int32_t m_HoldTimeSession = -1;
    int32_t m_LoggedOnTimeSession = -1;
    int32_t m_NotReadyTimeSession = -1;
    int32_t m_ReservedStateTimeSession = -1;
    int32_t m_TalkInTimeSession = -1;
    int32_t m_TalkOtherTimeSession = -1;
    int32_t m_TalkOutTimeSession = -1;
    int32_t m_WorkNotReadyTimeSession = -1;
    int32_t m_WorkReadyTimeSession = -1;
    int32_t m_InterruptedTimeSession = -1;
    int32_t m_TalkAutoOutTimeSession = -1;
    int32_t m_TalkReserveTimeSession = -1;
    int32_t m_TalkPreviewTimeSession = -1;
    // 5. day state times in milliseconds
    int32_t m_LoggedOnMSTimeToday = -1;
    int32_t m_AvailMSTimeToday = -1;
    int32_t m_NotReadyMSTimeToday = -1;
    int32_t m_WorkReadyMSTimeToday = -1;
    int32_t m_WorkNotReadyMSTimeToday = -1;
    int32_t m_HoldMSTimeToday = -1;
    int32_t m_ReservedStateMSTimeToday = -1;
    int32_t m_TalkInMSTimeToday = -1;
    int32_t m_TalkOtherMSTimeToday = -1;
    int32_t m_TalkOutMSTimeToday = -1;
    int32_t m_TalkAutoOutMSTimeToday = -1;
    int32_t m_TalkPreviewMSTimeToday = -1;
    int32_t m_TalkReserveMSTimeToday = -1;
    int32_t m_InterruptedMSTimeToday = -1;
    int32_t m_BusyOtherMSTimeToday = -1;
    // 6. session state times in milliseconds
    int32_t m_LoggedOnMSTimeSession = -1;
    int32_t m_AvailMSTimeSession = -1;
    int32_t m_NotReadyMSTimeSession = -1;
    int32_t m_WorkReadyMSTimeSession = -1;
    int32_t m_WorkNotReadyMSTimeSession = -1;
    int32_t m_HoldMSTimeSession = -1;
    int32_t m_ReservedStateMSTimeSession = -1;
    int32_t m_TalkInMSTimeSession = -1;
    int32_t m_TalkOtherMSTimeSession = -1;
    int32_t m_TalkOutMSTimeSession = -1;
    int32_t m_TalkAutoOutMSTimeSession = -1;
    int32_t m_TalkReserveMSTimeSession = -1;
    int32_t m_TalkPreviewMSTimeSession = -1;
    int32_t m_InterruptedMSTimeSession = -1;
    int32_t m_BusyOtherMSTimeSession = -1;
    // 7. session call counters (since login)
    int32_t m_AgentOutCallsSession = -1;
    int32_t m_AgentOutCallsTalkTimeSession = -1;
    int32_t m_AgentOutCallsTimeSession = -1;
    int32_t m_AgentOutCallsHeldSession = -1;
    int32_t m_AgentOutCallsHeldTimeSession = -1;
    int32_t m_HandledCallsSession = -1;
    int32_t m_HandledCallsTalkTimeSession = -1;
    int32_t m_HandledCallsTimeSession = -1;
    int32_t m_IncomingCallsHeldSession = -1;
    int32_t m_IncomingCallsHeldTimeSession = -1;
    int32_t m_InternalCallsSession = -1;
    int32_t m_InternalCallsTimeSession = -1;
    int32_t m_InternalCallsRcvdSession = -1;
    int32_t m_InternalCallsRcvdTimeSession = -1;
    int32_t m_InternalCallsHeldSession = -1;
    int32_t m_InternalCallsHeldTimeSession = -1;
    // 8. further call counters to half
    int32_t m_AutoOutCallsToHalf = -1;
    int32_t m_AutoOutCallsTimeToHalf = -1;
    int32_t m_AutoOutCallsTalkTimeToHalf = -1;
    int32_t m_AutoOutCallsOnHoldToHalf = -1;
    int32_t m_AutoOutCallsOnHoldTimeToHalf = -1;
    int32_t m_PreviewCallsToHalf = -1;
    int32_t m_PreviewCallsTimeToHalf = -1;
    int32_t m_PreviewCallsTalkTimeToHalf = -1;
    int32_t m_PreviewCallsOnHoldToHalf = -1;
    int32_t m_PreviewCallsOnHoldTimeToHalf = -1;
    int32_t m_ReserveCallsToHalf = -1;
    int32_t m_ReserveCallsTimeToHalf = -1;
    int32_t m_ReserveCallsTalkTimeToHalf = -1;
    int32_t m_ReserveCallsOnHoldToHalf = -1;
    int32_t m_ReserveCallsOnHoldTimeToHalf = -1;
    int32_t m_BargeInCallsToHalf = -1;
    int32_t m_InterceptCallsToHalf = -1;
    int32_t m_MonitorCallsToHalf = -1;
    int32_t m_WhisperCallsToHalf = -1;
    int32_t m_EmergencyAssistsToHalf = -1;
    // 9. further session counters
    int32_t m_AutoOutCallsSession = -1;
    int32_t m_AutoOutCallsTalkTimeSession = -1;
    int32_t m_AutoOutCallsTimeSession = -1;
    int32_t m_AutoOutCallsOnHoldSession = -1;
    int32_t m_AutoOutCallsOnHoldTimeSession = -1;
    int32_t m_PreviewCallsSession = -1;
    int32_t m_PreviewCallsTalkTimeSession = -1;
    int32_t m_PreviewCallsTimeSession = -1;
    int32_t m_PreviewCallsOnHoldSession = -1;
    int32_t m_PreviewCallsOnHoldTimeSession = -1;
    int32_t m_ReserveCallsSession = -1;
    int32_t m_ReserveCallsTalkTimeSession = -1;
    int32_t m_ReserveCallsTimeSession = -1;
    int32_t m_ReserveCallsOnHoldSession = -1;
    int32_t m_ReserveCallsOnHoldTimeSession = -1;
    int32_t m_BargeInCallsSession = -1;
    int32_t m_InterceptCallsSession = -1;
    int32_t m_MonitorCallsSession = -1;
    int32_t m_WhisperCallsSession = -1;
    int32_t m_EmergencyCallsSession = -1;
    int32_t m_SupervisorCallsSession = -1;
    // 10.
    int32_t m_AbandonHoldOutCallsToHalf = -1;
};
