// Generated from the member lists: the interval (family H) and five-minute (family T) counter elements.
#pragma once

// Lists the skill group's period counters as X-macros: the caller passes a macro X, and each row
// expands to one use of it with a today field, the matching period field and a flag. One list
// serves the half-hour fields, a shorter one the five-minute fields, and a third names only
// states. The flag is true just for AgentOutCallsToday and AgentOutCallsTimeToday. The half-hour
// list has 66 of the 72 bucket counters in the element table; the others are DelayQTimeToday,
// LongestCallQToday, InterruptedTimeToday and the TalkAutoOut, TalkPreview and TalkReserve times.
// CallsQToday pairs with CallsQueuedHalf, so period names cannot be derived by swapping the
// ending.
#define QVO_SKILL_GROUP_HALF_COUNTERS(X)                                      \
    X(HandledCallsTimeToday, HandledCallsTimeHalf, false)                     \
    X(HandledCallsTalkTimeToday, HandledCallsTalkTimeHalf, false)             \
    X(CallsHandledToday, CallsHandledHalf, false)                             \
    X(AgentOutCallsToday, AgentOutCallsHalf, true)                            \
    X(AgentOutCallsTimeToday, AgentOutCallsTimeHalf, true)                    \
    X(CallsAnsweredToday, CallsAnsweredHalf, false)                           \
    X(TransferInCallsToday, TransferInCallsHalf, false)                       \
    X(TransferInCallsTimeToday, TransferInCallsTimeHalf, false)               \
    X(NetTransferOutCallsToday, NetTransferOutCallsHalf, false)               \
    X(TransferOutCallsToday, TransferOutCallsHalf, false)                     \
    X(AnswerWaitTimeToday, AnswerWaitTimeHalf, false)                         \
    X(CallsOfferedToday, CallsOfferedHalf, false)                             \
    X(CallbackMessagesToday, CallbackMessagesHalf, false)                     \
    X(CallbackMessagesTimeToday, CallbackMessagesTimeHalf, false)             \
    X(InternalCallsToday, InternalCallsHalf, false)                           \
    X(InternalCallsTimeToday, InternalCallsTimeHalf, false)                   \
    X(SupervisorAssistCallsToday, SupervisorAssistCallsHalf, false)           \
    X(SupervisorAssistCallsTimeToday, SupervisorAssistCallsTimeHalf, false)   \
    X(AbandonRingCallsToday, AbandonRingCallsHalf, false)                     \
    X(AbandonRingTimeToday, AbandonRingTimeHalf, false)                       \
    X(AbandonHoldCallsToday, AbandonHoldCallsHalf, false)                     \
    X(AgentOutCallsTalkTimeToday, AgentOutCallsTalkTimeHalf, false)           \
    X(AgentOutCallsOnHoldToday, AgentOutCallsOnHoldHalf, false)               \
    X(AgentOutCallsOnHoldTimeToday, AgentOutCallsOnHoldTimeHalf, false)       \
    X(AgentTerminatedCallsToday, AgentTerminatedCallsHalf, false)             \
    X(NetConsultativeCallsToday, NetConsultativeCallsHalf, false)             \
    X(NetConsultativeCallsTimeToday, NetConsultativeCallsTimeHalf, false)     \
    X(ConsultativeCallsToday, ConsultativeCallsHalf, false)                   \
    X(ConsultativeCallsTimeToday, ConsultativeCallsTimeHalf, false)           \
    X(ConferencedInCallsToday, ConferencedInCallsHalf, false)                 \
    X(ConferencedInCallsTimeToday, ConferencedInCallsTimeHalf, false)         \
    X(NetConferencedOutCallsToday, NetConferencedOutCallsHalf, false)         \
    X(NetConferencedOutCallsTimeToday, NetConferencedOutCallsTimeHalf, false) \
    X(ConferencedOutCallsToday, ConferencedOutCallsHalf, false)               \
    X(ConferencedOutCallsTimeToday, ConferencedOutCallsTimeHalf, false)       \
    X(IncomingCallsOnHoldTimeToday, IncomingCallsOnHoldTimeHalf, false)       \
    X(IncomingCallsOnHoldToday, IncomingCallsOnHoldHalf, false)               \
    X(InternalCallsOnHoldTimeToday, InternalCallsOnHoldTimeHalf, false)       \
    X(InternalCallsOnHoldToday, InternalCallsOnHoldHalf, false)               \
    X(InternalCallsRcvdTimeToday, InternalCallsRcvdTimeHalf, false)           \
    X(InternalCallsRcvdToday, InternalCallsRcvdHalf, false)                   \
    X(RedirectNoAnsCallsToday, RedirectNoAnsCallsHalf, false)                 \
    X(RedirectNoAnsCallsTimeToday, RedirectNoAnsCallsTimeHalf, false)         \
    X(ShortCallsToday, ShortCallsHalf, false)                                 \
    X(AutoOutCallsToday, AutoOutCallsHalf, false)                             \
    X(AutoOutCallsTimeToday, AutoOutCallsTimeHalf, false)                     \
    X(AutoOutCallsTalkTimeToday, AutoOutCallsTalkTimeHalf, false)             \
    X(AutoOutCallsOnHoldToday, AutoOutCallsOnHoldHalf, false)                 \
    X(AutoOutCallsOnHoldTimeToday, AutoOutCallsOnHoldTimeHalf, false)         \
    X(PreviewCallsToday, PreviewCallsHalf, false)                             \
    X(PreviewCallsTimeToday, PreviewCallsTimeHalf, false)                     \
    X(PreviewCallsTalkTimeToday, PreviewCallsTalkTimeHalf, false)             \
    X(PreviewCallsOnHoldToday, PreviewCallsOnHoldHalf, false)                 \
    X(PreviewCallsOnHoldTimeToday, PreviewCallsOnHoldTimeHalf, false)         \
    X(ReserveCallsToday, ReserveCallsHalf, false)                             \
    X(ReserveCallsTimeToday, ReserveCallsTimeHalf, false)                     \
    X(ReserveCallsTalkTimeToday, ReserveCallsTalkTimeHalf, false)             \
    X(ReserveCallsOnHoldToday, ReserveCallsOnHoldHalf, false)                 \
    X(ReserveCallsOnHoldTimeToday, ReserveCallsOnHoldTimeHalf, false)         \
    X(BargeInCallsToday, BargeInCallsHalf, false)                             \
    X(InterceptCallsToday, InterceptCallsHalf, false)                         \
    X(MonitorCallsToday, MonitorCallsHalf, false)                             \
    X(WhisperCallsToday, WhisperCallsHalf, false)                             \
    X(EmergencyAssistsToday, EmergencyAssistsHalf, false)                     \
    X(AbandonHoldOutCallsToday, AbandonHoldOutCallsHalf, false)               \
    X(CallsQToday, CallsQueuedHalf, false)

// Each of these 21 today fields also has a row in the half-hour list, with the same flag, so one
// today counter can feed both periods: CallsOfferedToday goes with CallsOfferedHalf there and
// CallsOfferedTo5 here. Counters such as ShortCallsToday and CallsQToday have no five-minute
// field. A change to a shared row's today name or flag belongs in both lists. Every row but the
// last needs its trailing backslash, and a // comment must not be put between rows: lines are
// joined before comments are removed, so it would swallow the rows after it.
#define QVO_SKILL_GROUP_TO5_COUNTERS(X)                          \
    X(HandledCallsTimeToday, HandledCallsTimeTo5, false)         \
    X(HandledCallsTalkTimeToday, HandledCallsTalkTimeTo5, false) \
    X(CallsHandledToday, CallsHandledTo5, false)                 \
    X(AgentOutCallsToday, AgentOutCallsTo5, true)                \
    X(AgentOutCallsTimeToday, AgentOutCallsTimeTo5, true)        \
    X(CallsAnsweredToday, CallsAnsweredTo5, false)               \
    X(TransferInCallsToday, TransferInCallsTo5, false)           \
    X(TransferInCallsTimeToday, TransferInCallsTimeTo5, false)   \
    X(TransferOutCallsToday, TransferOutCallsTo5, false)         \
    X(AnswerWaitTimeToday, AnswerWaitTimeTo5, false)             \
    X(CallsOfferedToday, CallsOfferedTo5, false)                 \
    X(RedirectNoAnsCallsToday, RedirectNoAnsCallsTo5, false)     \
    X(AutoOutCallsToday, AutoOutCallsTo5, false)                 \
    X(AutoOutCallsTimeToday, AutoOutCallsTimeTo5, false)         \
    X(AutoOutCallsTalkTimeToday, AutoOutCallsTalkTimeTo5, false) \
    X(PreviewCallsToday, PreviewCallsTo5, false)                 \
    X(PreviewCallsTimeToday, PreviewCallsTimeTo5, false)         \
    X(PreviewCallsTalkTimeToday, PreviewCallsTalkTimeTo5, false) \
    X(ReserveCallsToday, ReserveCallsTo5, false)                 \
    X(ReserveCallsTimeToday, ReserveCallsTimeTo5, false)         \
    X(ReserveCallsTalkTimeToday, ReserveCallsTalkTimeTo5, false)

// The sixteen states with interval and five-minute state times: X(state).
#define QVO_SKILL_GROUP_TIME_STATES(X) \
    X(LoggedOn)                        \
    X(Avail)                           \
    X(NotReady)                        \
    X(Talk)                            \
    X(WorkReady)                       \
    X(WorkNotReady)                    \
    X(BusyOther)                       \
    X(ReservedState)                   \
    X(Hold)                            \
    X(TalkIn)                          \
    X(TalkOut)                         \
    X(TalkOther)                       \
    X(TalkAutoOut)                     \
    X(TalkPreview)                     \
    X(TalkReserve)                     \
    X(Interrupted)
