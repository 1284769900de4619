// The member lists of the skill-group statistics bucket (AgentGroup), each in declaration order, as
// X-macro lists so that the members, their getters and setters, the member description and the tables of
// the element codes and of the real-time record come from one place.
#pragma once

// The sixteen agent states with millisecond times (m_<State>MSTimeToday, m_<State>MSTimeSession), in order.
#define QVO_AGENT_GROUP_MS_STATES(X) \
    X(LoggedOn)                      \
    X(Avail)                         \
    X(NotReady)                      \
    X(WorkReady)                     \
    X(WorkNotReady)                  \
    X(ReservedState)                 \
    X(Hold)                          \
    X(Talk)                          \
    X(TalkIn)                        \
    X(TalkOut)                       \
    X(TalkOther)                     \
    X(TalkAutoOut)                   \
    X(TalkPreview)                   \
    X(TalkReserve)                   \
    X(Interrupted)                   \
    X(BusyOther)

// Kind words of the going-backwards trace of the today setters.
#define QVO_AG_WORD_TIME "Time"
// The word lands between the setter's name and "going backwards" in the trace. When
// CallsHandledToday of peripheral 5012, priority 0, drops from 20 to 18 with mask bit 0x2 on, the
// text is "AgentGroup::SetCallsHandledToday - Calls going backwards 5012/0 18 20", the new value
// before the old one. The unit test spells these texts out, so a changed word here has to be
// changed there as well.
#define QVO_AG_WORD_CALLS "Calls"
// Trace text only: SetToday compares, stores and marks a field the same way whichever word its
// list entry names, so the word must not be used to tell counts from times. The lists name these
// macros as the third argument of T, and they expand where a list is expanded; they therefore have
// to stay defined for every file that expands a list and uses the word, and cannot be undefined at
// the end of this header.
#define QVO_AG_WORD_NUMBER "Number of calls"
// Differs from QVO_AG_WORD_NUMBER only in the capital C, and only SupervisorAssistCallsToday uses
// it. The two are kept apart because the trace text is matched with its case: a drop from 9 to 8
// is expected as "Number of Calls going backwards 5012/0 8 9" for SetSupervisorAssistCallsToday,
// but as "Number of calls going backwards 5012/0 8 9" for SetShortCallsToday. Merging them would
// change one of these texts and fail its test case.
#define QVO_AG_WORD_NUMBER_CAP "Number of Calls"

// The counters and times in seconds of the first block, in declaration order:
// T(member without m_, setter suffix, kind word) for a today field, S(member without m_) for a session time.
#define QVO_AGENT_GROUP_BLOCK4(T, S)                                                      \
    T(HandledCallsTimeToday, HandledCallsTimeToday, QVO_AG_WORD_TIME)                     \
    T(HandledCallsTalkTimeToday, HandledCallsTalkTimeToday, QVO_AG_WORD_TIME)             \
    T(CallsHandledToday, CallsHandledToday, QVO_AG_WORD_CALLS)                            \
    T(AgentOutCallsToday, AgentOutCallsToday, QVO_AG_WORD_CALLS)                          \
    T(AgentOutCallsTimeToday, AgentOutCallsTimeToday, QVO_AG_WORD_CALLS)                  \
    T(CallsAnsweredToday, CallsAnsweredToday, QVO_AG_WORD_CALLS)                          \
    T(LoggedOnTimeToday, LoggedOnTimeToday, QVO_AG_WORD_TIME)                             \
    T(AvailTimeToday, AvailableTimeToday, QVO_AG_WORD_TIME)                               \
    T(NotReadyTimeToday, NotReadyTimeToday, QVO_AG_WORD_TIME)                             \
    T(TalkTimeToday, TalkTimeToday, QVO_AG_WORD_TIME)                                     \
    T(WorkReadyTimeToday, WorkReadyTimeToday, QVO_AG_WORD_TIME)                           \
    T(WorkNotReadyTimeToday, WorkNotReadyTimeToday, QVO_AG_WORD_TIME)                     \
    T(BusyOtherTimeToday, BusyOtherTimeToday, QVO_AG_WORD_TIME)                           \
    T(ReservedStateTimeToday, ReservedStateTimeToday, QVO_AG_WORD_TIME)                   \
    T(HoldTimeToday, HoldTimeToday, QVO_AG_WORD_TIME)                                     \
    S(LoggedOnTimeSession)                                                                \
    S(AvailTimeSession)                                                                   \
    S(NotReadyTimeSession)                                                                \
    S(TalkTimeSession)                                                                    \
    S(WorkReadyTimeSession)                                                               \
    S(WorkNotReadyTimeSession)                                                            \
    S(BusyOtherTimeSession)                                                               \
    S(ReservedStateTimeSession)                                                           \
    S(HoldTimeSession)                                                                    \
    T(TalkInTimeToday, TalkInTimeToday, QVO_AG_WORD_TIME)                                 \
    T(TalkOutTimeToday, TalkOutTimeToday, QVO_AG_WORD_TIME)                               \
    T(TalkOtherTimeToday, TalkOtherTimeToday, QVO_AG_WORD_TIME)                           \
    S(TalkInTimeSession)                                                                  \
    S(TalkOutTimeSession)                                                                 \
    S(TalkOtherTimeSession)                                                               \
    T(TransferInCallsToday, TransferInCallsToday, QVO_AG_WORD_TIME)                       \
    T(TransferInCallsTimeToday, TransferInCallsTimeToday, QVO_AG_WORD_TIME)               \
    T(NetTransferOutCallsToday, NetTransferOutCallsToday, QVO_AG_WORD_TIME)               \
    T(TransferOutCallsToday, TransferOutCallsToday, QVO_AG_WORD_TIME)                     \
    T(AnswerWaitTimeToday, AnswerWaitTimeToday, QVO_AG_WORD_TIME)                         \
    T(CallsOfferedToday, CallsOfferedToday, QVO_AG_WORD_TIME)                             \
    T(CallbackMessagesToday, CallbackMessagesToday, QVO_AG_WORD_TIME)                     \
    T(CallbackMessagesTimeToday, CallbackMessagesTimeToday, QVO_AG_WORD_TIME)             \
    T(InternalCallsToday, InternalCallsToday, QVO_AG_WORD_TIME)                           \
    T(InternalCallsTimeToday, InternalCallsTimeToday, QVO_AG_WORD_TIME)                   \
    T(SupervisorAssistCallsToday, SupervisorAssistCallsToday, QVO_AG_WORD_NUMBER_CAP)     \
    T(SupervisorAssistCallsTimeToday, SupervisorAssistCallsTimeToday, QVO_AG_WORD_TIME)   \
    T(AbandonRingCallsToday, AbandonRingCallsToday, QVO_AG_WORD_NUMBER)                   \
    T(AbandonRingTimeToday, AbandonRingTimeToday, QVO_AG_WORD_TIME)                       \
    T(AbandonHoldCallsToday, AbandonHoldCallsToday, QVO_AG_WORD_NUMBER)                   \
    T(AgentOutCallsTalkTimeToday, AgentOutCallsTalkTimeToday, QVO_AG_WORD_TIME)           \
    T(AgentOutCallsOnHoldToday, AgentOutCallsOnHoldToday, QVO_AG_WORD_NUMBER)             \
    T(AgentOutCallsOnHoldTimeToday, AgentOutCallsOnHoldTimeToday, QVO_AG_WORD_TIME)       \
    T(AgentTerminatedCallsToday, AgentTerminatedCallsToday, QVO_AG_WORD_NUMBER)           \
    T(NetConsultativeCallsToday, NetConsultativeCallsToday, QVO_AG_WORD_NUMBER)           \
    T(NetConsultativeCallsTimeToday, NetConsultativeCallsTimeToday, QVO_AG_WORD_TIME)     \
    T(ConsultativeCallsToday, ConsultativeCallsToday, QVO_AG_WORD_NUMBER)                 \
    T(ConsultativeCallsTimeToday, ConsultativeCallsTimeToday, QVO_AG_WORD_TIME)           \
    T(ConferencedInCallsToday, ConferencedInCallsToday, QVO_AG_WORD_NUMBER)               \
    T(ConferencedInCallsTimeToday, ConferencedInCallsTimeToday, QVO_AG_WORD_TIME)         \
    T(NetConferencedOutCallsToday, NetConferencedOutCallsToday, QVO_AG_WORD_NUMBER)       \
    T(NetConferencedOutCallsTimeToday, NetConferencedOutCallsTimeToday, QVO_AG_WORD_TIME) \
    T(ConferencedOutCallsToday, ConferencedOutCallsToday, QVO_AG_WORD_NUMBER)             \
    T(ConferencedOutCallsTimeToday, ConferencedOutCallsTimeToday, QVO_AG_WORD_TIME)       \
    T(IncomingCallsOnHoldTimeToday, IncomingCallsOnHoldTimeToday, QVO_AG_WORD_TIME)       \
    T(IncomingCallsOnHoldToday, IncomingCallsOnHoldToday, QVO_AG_WORD_NUMBER)             \
    T(InternalCallsOnHoldTimeToday, InternalCallsOnHoldTimeToday, QVO_AG_WORD_TIME)       \
    T(InternalCallsOnHoldToday, InternalCallsOnHoldToday, QVO_AG_WORD_NUMBER)             \
    T(InternalCallsRcvdTimeToday, InternalCallsRcvdTimeToday, QVO_AG_WORD_TIME)           \
    T(InternalCallsRcvdToday, InternalCallsRcvdToday, QVO_AG_WORD_NUMBER)                 \
    T(RedirectNoAnsCallsToday, RedirectNoAnsCallsToday, QVO_AG_WORD_NUMBER)               \
    T(RedirectNoAnsCallsTimeToday, RedirectNoAnsCallsTimeToday, QVO_AG_WORD_TIME)         \
    T(ShortCallsToday, ShortCallsToday, QVO_AG_WORD_NUMBER)                               \
    T(CallsQToday, CallsQToday, QVO_AG_WORD_NUMBER)                                       \
    T(DelayQTimeToday, DelayQTimeToday, QVO_AG_WORD_TIME)                                 \
    T(LongestCallQToday, LongestCallQToday, QVO_AG_WORD_TIME)

// The further counters and times of the second block, in declaration order (same forms).
#define QVO_AGENT_GROUP_BLOCK5(T, S)                                              \
    T(AutoOutCallsToday, AutoOutCallsToday, QVO_AG_WORD_NUMBER)                   \
    T(AutoOutCallsTimeToday, AutoOutCallsTimeToday, QVO_AG_WORD_TIME)             \
    T(AutoOutCallsTalkTimeToday, AutoOutCallsTalkTimeToday, QVO_AG_WORD_TIME)     \
    T(AutoOutCallsOnHoldToday, AutoOutCallsOnHoldToday, QVO_AG_WORD_NUMBER)       \
    T(AutoOutCallsOnHoldTimeToday, AutoOutCallsOnHoldTimeToday, QVO_AG_WORD_TIME) \
    T(PreviewCallsToday, PreviewCallsToday, QVO_AG_WORD_NUMBER)                   \
    T(PreviewCallsTimeToday, PreviewCallsTimeToday, QVO_AG_WORD_TIME)             \
    T(PreviewCallsTalkTimeToday, PreviewCallsTalkTimeToday, QVO_AG_WORD_TIME)     \
    T(PreviewCallsOnHoldToday, PreviewCallsOnHoldToday, QVO_AG_WORD_NUMBER)       \
    T(PreviewCallsOnHoldTimeToday, PreviewCallsOnHoldTimeToday, QVO_AG_WORD_TIME) \
    T(ReserveCallsToday, ReserveCallsToday, QVO_AG_WORD_NUMBER)                   \
    T(ReserveCallsTimeToday, ReserveCallsTimeToday, QVO_AG_WORD_TIME)             \
    T(ReserveCallsTalkTimeToday, ReserveCallsTalkTimeToday, QVO_AG_WORD_TIME)     \
    T(ReserveCallsOnHoldToday, ReserveCallsOnHoldToday, QVO_AG_WORD_NUMBER)       \
    T(ReserveCallsOnHoldTimeToday, ReserveCallsOnHoldTimeToday, QVO_AG_WORD_TIME) \
    T(TalkAutoOutTimeToday, TalkAutoOutTimeToday, QVO_AG_WORD_TIME)               \
    T(TalkPreviewTimeToday, TalkPreviewTimeToday, QVO_AG_WORD_TIME)               \
    T(TalkReserveTimeToday, TalkReserveTimeToday, QVO_AG_WORD_TIME)               \
    S(TalkAutoOutTimeSession)                                                     \
    S(TalkPreviewTimeSession)                                                     \
    S(TalkReserveTimeSession)                                                     \
    T(BargeInCallsToday, BargeInCallsToday, QVO_AG_WORD_NUMBER)                   \
    T(InterceptCallsToday, InterceptCallsToday, QVO_AG_WORD_NUMBER)               \
    T(MonitorCallsToday, MonitorCallsToday, QVO_AG_WORD_NUMBER)                   \
    T(WhisperCallsToday, WhisperCallsToday, QVO_AG_WORD_NUMBER)                   \
    T(EmergencyAssistsToday, EmergencyAssistsToday, QVO_AG_WORD_NUMBER)           \
    T(InterruptedTimeToday, InterruptedTimeToday, QVO_AG_WORD_TIME)               \
    S(InterruptedTimeSession)                                                     \
    T(AbandonHoldOutCallsToday, AbandonHoldOutCallsToday, QVO_AG_WORD_NUMBER)
