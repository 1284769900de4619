// The tables of AgentSkillGroup (its sources only): the element table of AddToElement, the call-counter
// and state-time fields of the interval record, the closed state times handed over at logout and the CTI
// statistics fields, with the small record helpers both sources use.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>

#include "foundation/object/std_object.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/agent_state_times.h"
#include "platform/byte_order.h"

namespace agent_skill_group_tables {

using D = AgentSkillGroupWZUHHData;
using Counter = int32_t D::*;

// One element of AddToElement: its counter, its saturating session twin, the skill-group element (-1
// none) and up to two change bits of the MRD entry (-1 none).
struct Element {
    // The pointer to member lets one row work on whichever data object the caller holds, as
    // data.*counter. Each row of kElements sets it, so unlike session it needs no null check.
    Counter counter;
    // Null where the element has no session twin; using a null member pointer is undefined, so it
    // has to be tested first. The twin is clamped while the day counter wraps: 10 added to
    // INT32_MAX - 3 leaves INT32_MAX here and INT32_MIN + 6 in the day counter.
    Counter session;
    // The skill group numbers its elements differently from this table, so the row index must not
    // be passed on in its place. Row 15 feeds element 10, for example, and row 5 feeds element 12.
    int32_t skillGroupElement;
    // A bit position, not a mask. Positions run up to 51 in this table, so the mask has to be
    // built in 64 bits, as uint64_t{1} << 51; a plain int shift would not reach that far.
    int bit1;
    // Row 23 is the one row with a second bit (28 and 27). The -1 elsewhere has to be skipped,
    // because shifting by a negative count is undefined.
    int bit2;
};

// The row index is the element number that callers pass to AddToElement, so rows cannot be sorted,
// dropped or inserted in the middle; a new element goes at the end, together with a new
// kLastElement. The Today rows have no twin, group element or bits; the logout tables below pair
// those counters with their session fields. As an example, row 15 with a delta of 7 adds 7 to
// m_CallsHandledToHalf and m_HandledCallsSession, gives the skill group 7 for its element 10 and
// raises bit 25.
inline constexpr Element kElements[] = {
    {&D::m_AbandonRingCallsToHalf, nullptr, 30, -1, -1},                                    // 0
    {&D::m_AbandonRingTimeToHalf, nullptr, 31, -1, -1},                                     // 1
    {&D::m_AbandonHoldCallsToHalf, nullptr, 32, -1, -1},                                    // 2
    {&D::m_AgentOutCallsTimeToHalf, &D::m_AgentOutCallsTimeSession, 28, 22, -1},            // 3
    {&D::m_AgentOutCallsTalkTimeToHalf, &D::m_AgentOutCallsTalkTimeSession, 33, 21, -1},    // 4
    {&D::m_AgentOutCallsToHalf, &D::m_AgentOutCallsSession, 12, 20, -1},                    // 5
    {&D::m_AgentOutCallsOnHoldToHalf, &D::m_AgentOutCallsHeldSession, 34, 23, -1},          // 6
    {&D::m_AgentOutCallsOnHoldTimeToHalf, &D::m_AgentOutCallsHeldTimeSession, 35, 24, -1},  // 7
    {&D::m_AgentTerminatedCallsToHalf, nullptr, 36, -1, -1},                                // 8
    {&D::m_AnswerWaitTimeToHalf, nullptr, -1, -1, -1},                                      // 9
    {&D::m_AvailTimeToday, nullptr, -1, -1, -1},                                            // 10
    {&D::m_BusyOtherTimeToday, nullptr, -1, -1, -1},                                        // 11
    {&D::m_CallbackMessagesTimeToHalf, nullptr, 23, -1, -1},                                // 12
    {&D::m_CallbackMessagesToHalf, nullptr, 22, -1, -1},                                    // 13
    {&D::m_CallsAnsweredToHalf, nullptr, -1, -1, -1},                                       // 14
    {&D::m_CallsHandledToHalf, &D::m_HandledCallsSession, 10, 25, -1},                      // 15
    {&D::m_ConsultativeCallsToHalf, nullptr, 37, -1, -1},                                   // 16
    {&D::m_ConsultativeCallsTimeToHalf, nullptr, 38, -1, -1},                               // 17
    {&D::m_ConferencedInCallsToHalf, nullptr, 39, -1, -1},                                  // 18
    {&D::m_ConferencedInCallsTimeToHalf, nullptr, 40, -1, -1},                              // 19
    {&D::m_ConferencedOutCallsToHalf, nullptr, 41, -1, -1},                                 // 20
    {&D::m_ConferencedOutCallsTimeToHalf, nullptr, 42, -1, -1},                             // 21
    {&D::m_HandledCallsTalkTimeToHalf, &D::m_HandledCallsTalkTimeSession, 11, 26, -1},      // 22
    {&D::m_HandledCallsTimeToHalf, &D::m_HandledCallsTimeSession, 9, 28, 27},               // 23
    {&D::m_HoldTimeToday, nullptr, -1, -1, -1},                                             // 24
    {&D::m_IncomingCallsOnHoldTimeToHalf, &D::m_IncomingCallsHeldTimeSession, 43, 30, -1},  // 25
    {&D::m_IncomingCallsOnHoldToHalf, &D::m_IncomingCallsHeldSession, 44, 29, -1},          // 26
    {&D::m_InternalCallsOnHoldTimeToHalf, &D::m_InternalCallsHeldTimeSession, 45, 36, -1},  // 27
    {&D::m_InternalCallsOnHoldToHalf, &D::m_InternalCallsHeldSession, 46, 35, -1},          // 28
    {&D::m_InternalCallsRcvdTimeToHalf, &D::m_InternalCallsRcvdTimeSession, 47, 34, -1},    // 29
    {&D::m_InternalCallsRcvdToHalf, &D::m_InternalCallsRcvdSession, 48, 33, -1},            // 30
    {&D::m_InternalCallsTimeToHalf, &D::m_InternalCallsTimeSession, 25, 32, -1},            // 31
    {&D::m_InternalCallsToHalf, &D::m_InternalCallsSession, 24, 31, -1},                    // 32
    {&D::m_LoggedOnTimeToday, nullptr, -1, -1, -1},                                         // 33
    {&D::m_NotReadyTimeToday, nullptr, -1, -1, -1},                                         // 34
    {&D::m_RedirectNoAnsCallsToHalf, nullptr, 49, -1, -1},                                  // 35
    {&D::m_RedirectNoAnsCallsTimeToHalf, nullptr, 50, -1, -1},                              // 36
    {&D::m_ReservedStateTimeToday, nullptr, -1, -1, -1},                                    // 37
    {&D::m_ShortCallsToHalf, nullptr, 51, -1, -1},                                          // 38
    {&D::m_SupervisorAssistCallsTimeToHalf, nullptr, 27, -1, -1},                           // 39
    {&D::m_SupervisorAssistCallsToHalf, nullptr, 26, -1, -1},                               // 40
    {&D::m_TalkInTimeToday, nullptr, -1, -1, -1},                                           // 41
    {&D::m_TalkOtherTimeToday, nullptr, -1, -1, -1},                                        // 42
    {&D::m_TalkOutTimeToday, nullptr, -1, -1, -1},                                          // 43
    {&D::m_TransferredInCallsTimeToHalf, nullptr, 18, -1, -1},                              // 44
    {&D::m_TransferredInCallsToHalf, nullptr, 17, -1, -1},                                  // 45
    {&D::m_TransferredOutCallsToHalf, nullptr, 19, -1, -1},                                 // 46
    {&D::m_WorkNotReadyTimeToday, nullptr, -1, -1, -1},                                     // 47
    {&D::m_WorkReadyTimeToday, nullptr, -1, -1, -1},                                        // 48
    {&D::m_AutoOutCallsToHalf, &D::m_AutoOutCallsSession, 55, 37, -1},                      // 49
    {&D::m_AutoOutCallsTimeToHalf, &D::m_AutoOutCallsTimeSession, 56, 39, -1},              // 50
    {&D::m_AutoOutCallsTalkTimeToHalf, &D::m_AutoOutCallsTalkTimeSession, 57, 38, -1},      // 51
    {&D::m_AutoOutCallsOnHoldToHalf, &D::m_AutoOutCallsOnHoldSession, 58, 40, -1},          // 52
    {&D::m_AutoOutCallsOnHoldTimeToHalf, &D::m_AutoOutCallsOnHoldTimeSession, 59, 41, -1},  // 53
    {&D::m_PreviewCallsToHalf, &D::m_PreviewCallsSession, 60, 42, -1},                      // 54
    {&D::m_PreviewCallsTimeToHalf, &D::m_PreviewCallsTimeSession, 61, 44, -1},              // 55
    {&D::m_PreviewCallsTalkTimeToHalf, &D::m_PreviewCallsTalkTimeSession, 62, 43, -1},      // 56
    {&D::m_PreviewCallsOnHoldToHalf, &D::m_PreviewCallsOnHoldSession, 63, 45, -1},          // 57
    {&D::m_PreviewCallsOnHoldTimeToHalf, &D::m_PreviewCallsOnHoldTimeSession, 64, 46, -1},  // 58
    {&D::m_ReserveCallsToHalf, &D::m_ReserveCallsSession, 65, 47, -1},                      // 59
    {&D::m_ReserveCallsTimeToHalf, &D::m_ReserveCallsTimeSession, 66, 49, -1},              // 60
    {&D::m_ReserveCallsTalkTimeToHalf, &D::m_ReserveCallsTalkTimeSession, 67, 48, -1},      // 61
    {&D::m_ReserveCallsOnHoldToHalf, &D::m_ReserveCallsOnHoldSession, 68, 50, -1},          // 62
    {&D::m_ReserveCallsOnHoldTimeToHalf, &D::m_ReserveCallsOnHoldTimeSession, 69, 51, -1},  // 63
    {&D::m_TalkAutoOutTimeToday, nullptr, -1, -1, -1},                                      // 64
    {&D::m_TalkPreviewTimeToday, nullptr, -1, -1, -1},                                      // 65
    {&D::m_TalkReserveTimeToday, nullptr, -1, -1, -1},                                      // 66
    {&D::m_BargeInCallsToHalf, &D::m_BargeInCallsSession, 73, -1, -1},                      // 67
    {&D::m_InterceptCallsToHalf, &D::m_InterceptCallsSession, 74, -1, -1},                  // 68
    {&D::m_MonitorCallsToHalf, &D::m_MonitorCallsSession, 75, -1, -1},                      // 69
    {&D::m_WhisperCallsToHalf, &D::m_WhisperCallsSession, 76, -1, -1},                      // 70
    {&D::m_EmergencyAssistsToHalf, &D::m_EmergencyCallsSession, 77, -1, -1},                // 71
    {&D::m_AbandonHoldOutCallsToHalf, nullptr, 87, -1, -1},                                 // 72
    {&D::m_NetConsultativeCallsToHalf, nullptr, 89, -1, -1},                                // 73
    {&D::m_NetConsultativeCallsTimeToHalf, nullptr, 90, -1, -1},                            // 74
    {&D::m_NetConferencedOutCallsToHalf, nullptr, 91, -1, -1},                              // 75
    {&D::m_NetConferencedOutCallsTimeToHalf, nullptr, 92, -1, -1},                          // 76
    {&D::m_NetTransferredOutCallsToHalf, nullptr, 88, -1, -1},                              // 77
    {&D::m_LoggedOnMSTimeToday, nullptr, -1, -1, -1},                                       // 78
    {&D::m_AvailMSTimeToday, nullptr, -1, -1, -1},                                          // 79
    {&D::m_NotReadyMSTimeToday, nullptr, -1, -1, -1},                                       // 80
    {&D::m_WorkReadyMSTimeToday, nullptr, -1, -1, -1},                                      // 81
    {&D::m_WorkNotReadyMSTimeToday, nullptr, -1, -1, -1},                                   // 82
    {&D::m_HoldMSTimeToday, nullptr, -1, -1, -1},                                           // 83
    {&D::m_ReservedStateMSTimeToday, nullptr, -1, -1, -1},                                  // 84
    {&D::m_TalkInMSTimeToday, nullptr, -1, -1, -1},                                         // 85
    {&D::m_TalkOtherMSTimeToday, nullptr, -1, -1, -1},                                      // 86
    {&D::m_TalkOutMSTimeToday, nullptr, -1, -1, -1},                                        // 87
    {&D::m_TalkAutoOutMSTimeToday, nullptr, -1, -1, -1},                                    // 88
    {&D::m_TalkPreviewMSTimeToday, nullptr, -1, -1, -1},                                    // 89
    {&D::m_TalkReserveMSTimeToday, nullptr, -1, -1, -1},                                    // 90
    {&D::m_BusyOtherMSTimeToday, nullptr, -1, -1, -1},                                      // 91
};
// Stops the build when a row is missing or extra: 92 rows require kLastElement to be 91. It counts
// rows and does not look into them, so two swapped rows still compile; the element test, which
// compares the fields by name, is what catches that.
static_assert(std::size(kElements) == AgentSkillGroup::kLastElement + 1);

// The call-counter fields of the interval record: current minus base.
struct RecordCounter {
    // Byte offset from the start of the record, the unit ReadField and WriteField take. It moves
    // in steps of 4 because each field is a 32-bit value.
    int32_t offset;
    // One member pointer serves both sides of the subtraction: it is read from the current data
    // and from the base. A counter at 12 whose base is 9 gives 3 in the record.
    Counter counter;
};
// The offsets ascend with gaps, and the gaps belong to other fields: 72, 164, 196 and 224, for
// example, are state times, which kLoggedOnField and kStateFields cover. Neighbouring pairs follow
// no single pattern. The supervisor-assist count at 188 comes before its time at 192, whereas the
// transferred-in time at 208 comes before its count at 212, so an offset should be looked up and
// not inferred from the row above.
inline constexpr RecordCounter kRecordCounters[] = {
    {32, &D::m_AbandonRingCallsToHalf},
    {36, &D::m_AbandonRingTimeToHalf},
    {40, &D::m_AbandonHoldCallsToHalf},
    {44, &D::m_AgentOutCallsTimeToHalf},
    {48, &D::m_AgentOutCallsTalkTimeToHalf},
    {52, &D::m_AgentOutCallsToHalf},
    {56, &D::m_AgentOutCallsOnHoldToHalf},
    {60, &D::m_AgentOutCallsOnHoldTimeToHalf},
    {64, &D::m_AgentTerminatedCallsToHalf},
    {68, &D::m_AnswerWaitTimeToHalf},
    {80, &D::m_CallbackMessagesTimeToHalf},
    {84, &D::m_CallbackMessagesToHalf},
    {88, &D::m_CallsAnsweredToHalf},
    {92, &D::m_CallsHandledToHalf},
    {96, &D::m_ConsultativeCallsToHalf},
    {100, &D::m_ConsultativeCallsTimeToHalf},
    {104, &D::m_ConferencedInCallsToHalf},
    {108, &D::m_ConferencedInCallsTimeToHalf},
    {112, &D::m_ConferencedOutCallsToHalf},
    {116, &D::m_ConferencedOutCallsTimeToHalf},
    {120, &D::m_HandledCallsTalkTimeToHalf},
    {124, &D::m_HandledCallsTimeToHalf},
    {132, &D::m_IncomingCallsOnHoldTimeToHalf},
    {136, &D::m_IncomingCallsOnHoldToHalf},
    {140, &D::m_InternalCallsOnHoldTimeToHalf},
    {144, &D::m_InternalCallsOnHoldToHalf},
    {148, &D::m_InternalCallsRcvdTimeToHalf},
    {152, &D::m_InternalCallsRcvdToHalf},
    {156, &D::m_InternalCallsTimeToHalf},
    {160, &D::m_InternalCallsToHalf},
    {172, &D::m_RedirectNoAnsCallsToHalf},
    {176, &D::m_RedirectNoAnsCallsTimeToHalf},
    {184, &D::m_ShortCallsToHalf},
    {188, &D::m_SupervisorAssistCallsToHalf},
    {192, &D::m_SupervisorAssistCallsTimeToHalf},
    {208, &D::m_TransferredInCallsTimeToHalf},
    {212, &D::m_TransferredInCallsToHalf},
    {216, &D::m_TransferredOutCallsToHalf},
    {228, &D::m_AutoOutCallsToHalf},
    {232, &D::m_AutoOutCallsTimeToHalf},
    {236, &D::m_AutoOutCallsTalkTimeToHalf},
    {240, &D::m_AutoOutCallsOnHoldToHalf},
    {244, &D::m_AutoOutCallsOnHoldTimeToHalf},
    {248, &D::m_PreviewCallsToHalf},
    {252, &D::m_PreviewCallsTimeToHalf},
    {256, &D::m_PreviewCallsTalkTimeToHalf},
    {260, &D::m_PreviewCallsOnHoldToHalf},
    {264, &D::m_PreviewCallsOnHoldTimeToHalf},
    {268, &D::m_ReserveCallsToHalf},
    {272, &D::m_ReserveCallsTimeToHalf},
    {276, &D::m_ReserveCallsTalkTimeToHalf},
    {280, &D::m_ReserveCallsOnHoldToHalf},
    {284, &D::m_ReserveCallsOnHoldTimeToHalf},
    {300, &D::m_BargeInCallsToHalf},
    {304, &D::m_InterceptCallsToHalf},
    {308, &D::m_MonitorCallsToHalf},
    {312, &D::m_WhisperCallsToHalf},
    {316, &D::m_EmergencyAssistsToHalf},
    {324, &D::m_AbandonHoldOutCallsToHalf},
    {328, &D::m_NetConsultativeCallsToHalf},
    {332, &D::m_NetConsultativeCallsTimeToHalf},
    {336, &D::m_NetConferencedOutCallsToHalf},
    {340, &D::m_NetConferencedOutCallsTimeToHalf},
    {344, &D::m_NetTransferredOutCallsToHalf},
};

// One state of the interval state times: its record field, its AgentStateTimes slot, its millisecond day
// and session fields and its session field in seconds.
struct StateField {
    // Taken from the asg_record constants, so that code filling the field and code reading it back
    // agree on its place.
    int32_t offset;
    // A separate index from the row's own position, which follows IntervalStateTimes. Keep the two
    // apart even where they happen to agree, and move a row with all its columns if the order of
    // the states changes.
    int slot;
    // Kept in milliseconds so that rounding to whole seconds can wait until the end. Three
    // stretches of 400 ms make 1,200 ms and round to 1 second; rounded one by one they would give
    // 0.
    Counter msToday;
    // The session's share in the same unit. The day counter and this one are separate members, so
    // a change of day can clear one object's session fields while the base keeps its logged-on
    // carry.
    Counter msSession;
    // The same session time in whole seconds: after half an hour it holds 1800 where the
    // millisecond field holds 1,800,000. Both have to be updated together.
    Counter secondsSession;
};
// Logged-on time stands apart because it is the total the states are fitted to, not a state of its
// own; IntervalStateTimes likewise holds loggedOn beside its states array. As a row of
// kStateFields it would be counted among its own parts.
inline constexpr StateField kLoggedOnField = {asg_record::kLoggedOnTime, AgentStateTimes::kLoggedOn,
                                              &D::m_LoggedOnMSTimeToday, &D::m_LoggedOnMSTimeSession,
                                              &D::m_LoggedOnTimeSession};
// By IntervalStateTimes index.
inline constexpr StateField kStateFields[IntervalStateTimes::kCount] = {
    {asg_record::kNotReadyTime, AgentStateTimes::kNotReady, &D::m_NotReadyMSTimeToday,
     &D::m_NotReadyMSTimeSession, &D::m_NotReadyTimeSession},
    {asg_record::kWorkReadyTime, AgentStateTimes::kWorkReady, &D::m_WorkReadyMSTimeToday,
     &D::m_WorkReadyMSTimeSession, &D::m_WorkReadyTimeSession},
    {asg_record::kWorkNotReadyTime, AgentStateTimes::kWorkNotReady, &D::m_WorkNotReadyMSTimeToday,
     &D::m_WorkNotReadyMSTimeSession, &D::m_WorkNotReadyTimeSession},
    {asg_record::kAvailTime, AgentStateTimes::kAvailable, &D::m_AvailMSTimeToday, &D::m_AvailMSTimeSession,
     &D::m_AvailTimeSession},
    {asg_record::kTalkInTime, AgentStateTimes::kTalkIn, &D::m_TalkInMSTimeToday, &D::m_TalkInMSTimeSession,
     &D::m_TalkInTimeSession},
    {asg_record::kTalkOutTime, AgentStateTimes::kTalkOut, &D::m_TalkOutMSTimeToday,
     &D::m_TalkOutMSTimeSession, &D::m_TalkOutTimeSession},
    {asg_record::kTalkOtherTime, AgentStateTimes::kTalkOther, &D::m_TalkOtherMSTimeToday,
     &D::m_TalkOtherMSTimeSession, &D::m_TalkOtherTimeSession},
    {asg_record::kBusyOtherTime, AgentStateTimes::kBusyOther, &D::m_BusyOtherMSTimeToday,
     &D::m_BusyOtherMSTimeSession, &D::m_BusyOtherTimeSession},
    {asg_record::kReservedStateTime, AgentStateTimes::kReserved, &D::m_ReservedStateMSTimeToday,
     &D::m_ReservedStateMSTimeSession, &D::m_ReservedStateTimeSession},
    {asg_record::kHoldTime, AgentStateTimes::kHold, &D::m_HoldMSTimeToday, &D::m_HoldMSTimeSession,
     &D::m_HoldTimeSession},
    {asg_record::kTalkAutoOutTime, AgentStateTimes::kTalkAutoOut, &D::m_TalkAutoOutMSTimeToday,
     &D::m_TalkAutoOutMSTimeSession, &D::m_TalkAutoOutTimeSession},
    {asg_record::kTalkPreviewTime, AgentStateTimes::kTalkPreview, &D::m_TalkPreviewMSTimeToday,
     &D::m_TalkPreviewMSTimeSession, &D::m_TalkPreviewTimeSession},
    {asg_record::kTalkReserveTime, AgentStateTimes::kTalkReserve, &D::m_TalkReserveMSTimeToday,
     &D::m_TalkReserveMSTimeSession, &D::m_TalkReserveTimeSession},
    {asg_record::kInterruptedTime, AgentStateTimes::kInterrupted, &D::m_InterruptedMSTimeToday,
     &D::m_InterruptedMSTimeSession, &D::m_InterruptedTimeSession},
};

// The closed state times handed over at logout: element, day counter and its session counterpart.
struct LogoutTime {
    // Row number in kElements. That row's counter is the same member as today in each line of both
    // logout tables, for example 33 with m_LoggedOnTimeToday, so the two have to be changed
    // together.
    int32_t element;
    // The day's total for the state, which gains the time of the session being closed.
    Counter today;
    // Needed here because the kElements rows of these states have a null session, so the element
    // number alone does not lead to the session field.
    Counter session;
};
// Row order is the order of the 14 values given to AddStateTimesOnLogout: value 0 is logged-on
// time, 1 available, 6 talk-in and 10 work-ready, as the scripted hour passes them. It differs
// from the order of kStateFields, and interrupted time has no row. Because the size is written
// out, a forgotten row would still compile and leave a last entry with element 0 and null members.
inline constexpr LogoutTime kLogoutSeconds[14] = {
    {33, &D::m_LoggedOnTimeToday, &D::m_LoggedOnTimeSession},
    {10, &D::m_AvailTimeToday, &D::m_AvailTimeSession},
    {11, &D::m_BusyOtherTimeToday, &D::m_BusyOtherTimeSession},
    {24, &D::m_HoldTimeToday, &D::m_HoldTimeSession},
    {34, &D::m_NotReadyTimeToday, &D::m_NotReadyTimeSession},
    {37, &D::m_ReservedStateTimeToday, &D::m_ReservedStateTimeSession},
    {41, &D::m_TalkInTimeToday, &D::m_TalkInTimeSession},
    {42, &D::m_TalkOtherTimeToday, &D::m_TalkOtherTimeSession},
    {43, &D::m_TalkOutTimeToday, &D::m_TalkOutTimeSession},
    {47, &D::m_WorkNotReadyTimeToday, &D::m_WorkNotReadyTimeSession},
    {48, &D::m_WorkReadyTimeToday, &D::m_WorkReadyTimeSession},
    {64, &D::m_TalkAutoOutTimeToday, &D::m_TalkAutoOutTimeSession},
    {65, &D::m_TalkPreviewTimeToday, &D::m_TalkPreviewTimeSession},
    {66, &D::m_TalkReserveTimeToday, &D::m_TalkReserveTimeSession},
};
// The same 14 states in the same order as kLogoutSeconds, so one index means the same state in
// both. The element numbers do not run in step with the index: busy-other is 91 at index 2, right
// after 79, and work-not-ready (82) comes before work-ready (81). Take the number from the row.
inline constexpr LogoutTime kLogoutMilliseconds[14] = {
    {78, &D::m_LoggedOnMSTimeToday, &D::m_LoggedOnMSTimeSession},
    {79, &D::m_AvailMSTimeToday, &D::m_AvailMSTimeSession},
    {91, &D::m_BusyOtherMSTimeToday, &D::m_BusyOtherMSTimeSession},
    {83, &D::m_HoldMSTimeToday, &D::m_HoldMSTimeSession},
    {80, &D::m_NotReadyMSTimeToday, &D::m_NotReadyMSTimeSession},
    {84, &D::m_ReservedStateMSTimeToday, &D::m_ReservedStateMSTimeSession},
    {85, &D::m_TalkInMSTimeToday, &D::m_TalkInMSTimeSession},
    {86, &D::m_TalkOtherMSTimeToday, &D::m_TalkOtherMSTimeSession},
    {87, &D::m_TalkOutMSTimeToday, &D::m_TalkOutMSTimeSession},
    {82, &D::m_WorkNotReadyMSTimeToday, &D::m_WorkNotReadyMSTimeSession},
    {81, &D::m_WorkReadyMSTimeToday, &D::m_WorkReadyMSTimeSession},
    {88, &D::m_TalkAutoOutMSTimeToday, &D::m_TalkAutoOutMSTimeSession},
    {89, &D::m_TalkPreviewMSTimeToday, &D::m_TalkPreviewMSTimeSession},
    {90, &D::m_TalkReserveMSTimeToday, &D::m_TalkReserveMSTimeSession},
};

// The CTI statistics: fields 6 to 43 of the agent statistics record (field 13 is computed: null here).
inline constexpr Counter kSessionStatistics[38] = {
    &D::m_AgentOutCallsSession,          &D::m_AgentOutCallsTalkTimeSession,
    &D::m_AgentOutCallsTimeSession,      &D::m_AgentOutCallsHeldSession,
    &D::m_AgentOutCallsHeldTimeSession,  &D::m_HandledCallsSession,
    &D::m_HandledCallsTalkTimeSession,   nullptr,
    &D::m_HandledCallsTimeSession,       &D::m_IncomingCallsHeldSession,
    &D::m_IncomingCallsHeldTimeSession,  &D::m_InternalCallsSession,
    &D::m_InternalCallsTimeSession,      &D::m_InternalCallsRcvdSession,
    &D::m_InternalCallsRcvdTimeSession,  &D::m_InternalCallsHeldSession,
    &D::m_InternalCallsHeldTimeSession,  &D::m_AutoOutCallsSession,
    &D::m_AutoOutCallsTalkTimeSession,   &D::m_AutoOutCallsTimeSession,
    &D::m_AutoOutCallsOnHoldSession,     &D::m_AutoOutCallsOnHoldTimeSession,
    &D::m_PreviewCallsSession,           &D::m_PreviewCallsTalkTimeSession,
    &D::m_PreviewCallsTimeSession,       &D::m_PreviewCallsOnHoldSession,
    &D::m_PreviewCallsOnHoldTimeSession, &D::m_ReserveCallsSession,
    &D::m_ReserveCallsTalkTimeSession,   &D::m_ReserveCallsTimeSession,
    &D::m_ReserveCallsOnHoldSession,     &D::m_ReserveCallsOnHoldTimeSession,
    &D::m_BargeInCallsSession,           &D::m_InterceptCallsSession,
    &D::m_MonitorCallsSession,           &D::m_WhisperCallsSession,
    &D::m_EmergencyCallsSession,         &D::m_SupervisorCallsSession,
};
// Index for index the same statistics as kSessionStatistics, so a change to one table needs the
// same change in the other. The null at index 7 stands for field 13 and keeps the later rows in
// place; a loop has to skip it before using the member pointer. Names differ between the pair:
// index 5 is m_CallsHandledToHalf here and m_HandledCallsSession there.
inline constexpr Counter kTodayStatistics[38] = {
    &D::m_AgentOutCallsToHalf,
    &D::m_AgentOutCallsTalkTimeToHalf,
    &D::m_AgentOutCallsTimeToHalf,
    &D::m_AgentOutCallsOnHoldToHalf,
    &D::m_AgentOutCallsOnHoldTimeToHalf,
    &D::m_CallsHandledToHalf,
    &D::m_HandledCallsTalkTimeToHalf,
    nullptr,
    &D::m_HandledCallsTimeToHalf,
    &D::m_IncomingCallsOnHoldToHalf,
    &D::m_IncomingCallsOnHoldTimeToHalf,
    &D::m_InternalCallsToHalf,
    &D::m_InternalCallsTimeToHalf,
    &D::m_InternalCallsRcvdToHalf,
    &D::m_InternalCallsRcvdTimeToHalf,
    &D::m_InternalCallsOnHoldToHalf,
    &D::m_InternalCallsOnHoldTimeToHalf,
    &D::m_AutoOutCallsToHalf,
    &D::m_AutoOutCallsTalkTimeToHalf,
    &D::m_AutoOutCallsTimeToHalf,
    &D::m_AutoOutCallsOnHoldToHalf,
    &D::m_AutoOutCallsOnHoldTimeToHalf,
    &D::m_PreviewCallsToHalf,
    &D::m_PreviewCallsTalkTimeToHalf,
    &D::m_PreviewCallsTimeToHalf,
    &D::m_PreviewCallsOnHoldToHalf,
    &D::m_PreviewCallsOnHoldTimeToHalf,
    &D::m_ReserveCallsToHalf,
    &D::m_ReserveCallsTalkTimeToHalf,
    &D::m_ReserveCallsTimeToHalf,
    &D::m_ReserveCallsOnHoldToHalf,
    &D::m_ReserveCallsOnHoldTimeToHalf,
    &D::m_BargeInCallsToHalf,
    &D::m_InterceptCallsToHalf,
    &D::m_MonitorCallsToHalf,
    &D::m_WhisperCallsToHalf,
    &D::m_EmergencyAssistsToHalf,
    &D::m_SupervisorAssistCallsToHalf,
};
// Turns a table index into a field number: index 0 is field 6 and index 37 is field 43. Field
// numbers start at 1 but the statistics array starts at 0, so handled calls, at index 5, are field
// 11 and stand in record[10].
inline constexpr int kFirstStatisticsField = 6;

// Adds modulo 2^32, so a counter that passes INT32_MAX goes on from INT32_MIN. Differences stay
// right across that point: INT32_MIN + 1 less a base of INT32_MAX - 3 is 5.
inline int32_t WrappingAdd(int32_t a, int32_t b) {
    // Signed overflow is undefined in C++ while unsigned addition is defined to wrap, so the sum
    // is formed unsigned and cast back.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Gives the growth since the base, unless the base is -1, which is taken as "does not apply" and
// passed through whatever current holds. Difference(12, 9) is 3; Difference(0, -1) is -1.
inline int32_t Difference(int32_t current, int32_t base) {
    // The marker has to be tested before subtracting: otherwise a base of -1 would come out as
    // current + 1 and look like a real count.
    return base == -1 ? -1 : WrappingAdd(current, -base);
}

// The offset counts bytes, because record is a byte pointer. Nothing checks it here, so the caller
// must leave four bytes before the end of the record.
inline int32_t ReadField(const uint8_t* record, int32_t offset) {
    // The load yields an unsigned value; the cast brings the sign back, so a stored 0xFFFFFFFF
    // reads as the marker -1.
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

// Counterpart of ReadField under the same offset rule; a negative value written here is read back
// unchanged.
inline void WriteField(uint8_t* record, int32_t offset, int32_t value) {
    // The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF.
    platform::StoreU32(record + offset, static_cast<uint32_t>(value));
}

// Gives the caller a copy that no longer depends on its buffer, which can then be used for the
// next record. The source must hold a full asg_record::kSize bytes. Nothing here keeps the block,
// so the caller has to hold on to it and release it in the way that suits AllocateFieldBlock.
inline void* CopyRecordBlock(const uint8_t* record) {
    void* block = AllocateFieldBlock(asg_record::kSize);
    // The bytes are copied as stored, so ReadField and WriteField work on the block with the same
    // offsets.
    std::memcpy(block, record, asg_record::kSize);
    return block;
}

}  // namespace agent_skill_group_tables
