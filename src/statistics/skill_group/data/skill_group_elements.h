// The skill-group element codes 0 to 92: the one numbering through which calls, agents, tasks and queues
// change a skill group's statistics (AgentGroupPerform::AddToElement, SetElement, GetElement). Each code
// names one statistic and where it lives: a today counter of the skill group's current bucket (kind
// bucket) or an element of its SkillGroupWZUData (kind element, the values of the moment). The same codes
// index the peripheral's skill-group performance-element mask: a code the peripheral supplies itself is
// left alone by local updates.
#pragma once

#include <cstdint>

#include "statistics/skill_group/data/agent_group.h"
#include "statistics/skill_group/data/skill_group_wzu_data.h"

// Numbers a skill group's statistics and ties each number to its storage, its add rule and its
// place in the VRU mask. An enumerator is used directly as an index into one constant table, whose
// rows are built at compile time: Element or Bucket fills in the storage side, then WithMask adds
// the mask flag. SkillGroupElement hands out a row, and SkillGroupPerformanceElement combines that
// row's flag with the client type and the media routing domain. Nothing here changes at run time.
// The enumerator value, the row's position and the number given to WithMask must agree, so a new
// code has to be entered in all three places.
enum SkillGroupElementCode : int32_t {
    SKILL_GROUP_AGENTS_LOGGED_ON = 0,
    SKILL_GROUP_AGENTS_AVAIL = 1,
    SKILL_GROUP_AGENTS_NOT_READY = 2,
    SKILL_GROUP_AGENTS_READY = 3,
    SKILL_GROUP_AGENTS_TALKING_IN = 4,
    SKILL_GROUP_AGENTS_TALKING_OUT = 5,
    SKILL_GROUP_AGENTS_TALKING_OTHER = 6,
    SKILL_GROUP_AGENTS_WORK_NOT_READY = 7,
    SKILL_GROUP_AGENTS_WORK_READY = 8,
    SKILL_GROUP_HANDLED_CALLS_TIME_TODAY = 9,
    SKILL_GROUP_CALLS_HANDLED_TODAY = 10,
    SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY = 11,
    SKILL_GROUP_AGENT_OUT_CALLS_TODAY = 12,
    // An element in the middle of bucket counters: 9 to 12 and 14 are counters, while 13, 15 and
    // 16 are elements. The kind of a code therefore has to be read from inBucket in its row and
    // cannot be worked out from its range.
    SKILL_GROUP_AGENTS_BUSY_OTHER = 13,
    SKILL_GROUP_CALLS_ANSWERED_TODAY = 14,
    SKILL_GROUP_AGENTS_RESERVED = 15,
    SKILL_GROUP_AGENTS_HOLD = 16,
    SKILL_GROUP_TRANSFER_IN_CALLS_TODAY = 17,
    SKILL_GROUP_TRANSFER_IN_CALLS_TIME_TODAY = 18,
    SKILL_GROUP_TRANSFER_OUT_CALLS_TODAY = 19,
    SKILL_GROUP_ANSWER_WAIT_TIME_TODAY = 20,
    SKILL_GROUP_CALLS_OFFERED_TODAY = 21,
    SKILL_GROUP_CALLBACK_MESSAGES_TODAY = 22,
    SKILL_GROUP_CALLBACK_MESSAGES_TIME_TODAY = 23,
    SKILL_GROUP_INTERNAL_CALLS_TODAY = 24,
    SKILL_GROUP_INTERNAL_CALLS_TIME_TODAY = 25,
    SKILL_GROUP_SUPERVISOR_ASSIST_CALLS_TODAY = 26,
    SKILL_GROUP_SUPERVISOR_ASSIST_CALLS_TIME_TODAY = 27,
    // The one code between 0 and 54 that is outside the VRU mask. Its count, code 12, is inside
    // it, so for a VRU peripheral the number of agent out calls is masked while their time is not.
    SKILL_GROUP_AGENT_OUT_CALLS_TIME_TODAY = 28,
    // Easily confused with code 54, whose name differs only by the TODAY ending. This one is an
    // element of the moment and 54 is a bucket counter, but both carry the kInvalid rule.
    SKILL_GROUP_LONGEST_CALL_Q = 29,
    SKILL_GROUP_ABANDON_RING_CALLS_TODAY = 30,
    SKILL_GROUP_ABANDON_RING_TIME_TODAY = 31,
    SKILL_GROUP_ABANDON_HOLD_CALLS_TODAY = 32,
    SKILL_GROUP_AGENT_OUT_CALLS_TALK_TIME_TODAY = 33,
    SKILL_GROUP_AGENT_OUT_CALLS_ON_HOLD_TODAY = 34,
    SKILL_GROUP_AGENT_OUT_CALLS_ON_HOLD_TIME_TODAY = 35,
    SKILL_GROUP_AGENT_TERMINATED_CALLS_TODAY = 36,
    SKILL_GROUP_CONSULTATIVE_CALLS_TODAY = 37,
    SKILL_GROUP_CONSULTATIVE_CALLS_TIME_TODAY = 38,
    SKILL_GROUP_CONFERENCED_IN_CALLS_TODAY = 39,
    SKILL_GROUP_CONFERENCED_IN_CALLS_TIME_TODAY = 40,
    SKILL_GROUP_CONFERENCED_OUT_CALLS_TODAY = 41,
    SKILL_GROUP_CONFERENCED_OUT_CALLS_TIME_TODAY = 42,
    // From here to code 48 the time comes before its count (43 and 44, 45 and 46, 47 and 48), the
    // reverse of pairs such as 41 and 42. Adding one to a count code is therefore no way to find
    // its time code.
    SKILL_GROUP_INCOMING_CALLS_ON_HOLD_TIME_TODAY = 43,
    SKILL_GROUP_INCOMING_CALLS_ON_HOLD_TODAY = 44,
    SKILL_GROUP_INTERNAL_CALLS_ON_HOLD_TIME_TODAY = 45,
    SKILL_GROUP_INTERNAL_CALLS_ON_HOLD_TODAY = 46,
    SKILL_GROUP_INTERNAL_CALLS_RCVD_TIME_TODAY = 47,
    SKILL_GROUP_INTERNAL_CALLS_RCVD_TODAY = 48,
    SKILL_GROUP_REDIRECT_NO_ANS_CALLS_TODAY = 49,
    SKILL_GROUP_REDIRECT_NO_ANS_CALLS_TIME_TODAY = 50,
    SKILL_GROUP_SHORT_CALLS_TODAY = 51,
    SKILL_GROUP_CALLS_Q_TODAY = 52,
    SKILL_GROUP_DELAY_Q_TIME_TODAY = 53,
    SKILL_GROUP_LONGEST_CALL_Q_TODAY = 54,
    // First code of the long unmasked run, 55 to 87, which holds both counters and elements.
    SKILL_GROUP_AUTO_OUT_CALLS_TODAY = 55,
    SKILL_GROUP_AUTO_OUT_CALLS_TIME_TODAY = 56,
    SKILL_GROUP_AUTO_OUT_CALLS_TALK_TIME_TODAY = 57,
    SKILL_GROUP_AUTO_OUT_CALLS_ON_HOLD_TODAY = 58,
    SKILL_GROUP_AUTO_OUT_CALLS_ON_HOLD_TIME_TODAY = 59,
    SKILL_GROUP_PREVIEW_CALLS_TODAY = 60,
    SKILL_GROUP_PREVIEW_CALLS_TIME_TODAY = 61,
    SKILL_GROUP_PREVIEW_CALLS_TALK_TIME_TODAY = 62,
    SKILL_GROUP_PREVIEW_CALLS_ON_HOLD_TODAY = 63,
    SKILL_GROUP_PREVIEW_CALLS_ON_HOLD_TIME_TODAY = 64,
    SKILL_GROUP_RESERVE_CALLS_TODAY = 65,
    SKILL_GROUP_RESERVE_CALLS_TIME_TODAY = 66,
    SKILL_GROUP_RESERVE_CALLS_TALK_TIME_TODAY = 67,
    SKILL_GROUP_RESERVE_CALLS_ON_HOLD_TODAY = 68,
    SKILL_GROUP_RESERVE_CALLS_ON_HOLD_TIME_TODAY = 69,
    SKILL_GROUP_TALK_AUTO_OUT_TIME_TODAY = 70,
    SKILL_GROUP_TALK_PREVIEW_TIME_TODAY = 71,
    SKILL_GROUP_TALK_RESERVE_TIME_TODAY = 72,
    SKILL_GROUP_BARGE_IN_CALLS_TODAY = 73,
    SKILL_GROUP_INTERCEPT_CALLS_TODAY = 74,
    SKILL_GROUP_MONITOR_CALLS_TODAY = 75,
    SKILL_GROUP_WHISPER_CALLS_TODAY = 76,
    SKILL_GROUP_EMERGENCY_ASSISTS_TODAY = 77,
    SKILL_GROUP_CALLS_QUEUED_NOW = 78,
    SKILL_GROUP_TALKING_AUTO_OUT = 79,
    SKILL_GROUP_TALKING_PREVIEW = 80,
    SKILL_GROUP_TALKING_RESERVE = 81,
    SKILL_GROUP_CALLS_IN_PROGRESS = 82,
    SKILL_GROUP_NUM_AGENTS_INTERRUPTED_NOW = 83,
    // The only bucket counter between codes 78 and 86; its neighbours on both sides are elements.
    SKILL_GROUP_INTERRUPTED_TIME_TODAY = 84,
    SKILL_GROUP_NUM_HZX_AVAILABLE = 85,
    SKILL_GROUP_NUM_APPLICATION_AVAILABLE = 86,
    SKILL_GROUP_ABANDON_HOLD_OUT_CALLS_TODAY = 87,
    // The mask resumes here and runs to the last code. Codes 88 to 92 are all bucket counters with
    // the plain kCounter rule.
    SKILL_GROUP_NET_TRANSFER_OUT_CALLS_TODAY = 88,
    SKILL_GROUP_NET_CONSULTATIVE_CALLS_TODAY = 89,
    SKILL_GROUP_NET_CONSULTATIVE_CALLS_TIME_TODAY = 90,
    SKILL_GROUP_NET_CONFERENCED_OUT_CALLS_TODAY = 91,
    SKILL_GROUP_NET_CONFERENCED_OUT_CALLS_TIME_TODAY = 92,
};
// One more than the highest code, 92. It sizes the table and bounds the check in
// SkillGroupPerformanceElement, so it has to grow with the enum. If it grew without a new row, the
// table would still compile: the last entry would be zero-filled, with a null name, inBucket false
// and the kElement rule.
inline constexpr int32_t kSkillGroupElementCodes = 93;

// What an AddToElement does with a code.
enum class SkillGroupAddRule : uint8_t {
    // The default rule of the Element helper. Of the element codes, only 29 departs from it.
    kElement,   // LongVariable add on the element
    // The default rule of the Bucket helper. The bucket codes that depart from it are 10, 14, 21,
    // 53 and 54.
    kCounter,   // the bucket counter + delta
    // All three are call counts (handled, answered, offered), and each has both a Half and a To5
    // row in the lists of skill_group_interval_fields.h.
    kFirstUse,  // codes 10, 14, 21: a counter at -1 seeds its half-hour and five-minute references first
    kDelayQ,    // code 53: the queue time of one call, also the longest call in queue when it is longer
    // One code of each kind has this rule, 29 being an element and 54 a bucket counter, so a
    // caller has to look at addRule and not only at inBucket before it adds.
    kInvalid,   // codes 29 and 54 cannot be added to
};

// One row of the table. It is an aggregate that Element and Bucket fill by position, so reordering
// or inserting a field means changing both helpers to match.
struct SkillGroupElementInfo {
    const char* name;
    // Decides which of the two storage fields below is meaningful. Test it before using either,
    // because the other one holds only a count enumerator as filler.
    bool inBucket;  // kind bucket (a today counter) or element (a SkillGroupWZUData element)
    SkillGroupAddRule addRule;
    // For an element row this is kTodayFieldCount, which names no counter and must not be used to
    // pick one.
    AgentGroup::TodayField bucketField;      // kind bucket
    // For a bucket row this is kElementCount, which names no element.
    SkillGroupWZUData::Element dataElement;  // kind element
    // Stays false until WithMask sets it from the code. It describes the VRU type alone; whether a
    // given peripheral masks the code also depends on its client type and domain.
    bool vruSupplied;                        // in the VRU type's mask
};

namespace skill_group_elements {

using Rule = SkillGroupAddRule;
using W = SkillGroupWZUData;
using G = AgentGroup;

// The VRU type's mask: codes 0 to 27, 29 to 54 and 88 to 92.
constexpr bool VruSupplies(int32_t code) {
    // Both ends of each range are included. That gives 28 + 26 + 5 = 59 masked codes and leaves 34
    // unmasked: 28 by itself and the 33 from 55 to 87. For example, 54 gives true, 55 and 87 give
    // false, and 88 gives true again. A negative code or one above 92 matches no range and gives
    // false.
    return (code >= 0 && code <= 27) || (code >= 29 && code <= 54) || (code >= 88 && code <= 92);
}
// Builds a row for a value of the moment. The rule is passed only where it differs from a plain
// add, as code 29 does with kInvalid.
constexpr SkillGroupElementInfo Element(const char* name, W::Element element, Rule rule = Rule::kElement) {
    // The final false is a placeholder, since the helper is not told the code; WithMask replaces
    // it.
    return {name, false, rule, G::kTodayFieldCount, element, false};
}
// Builds a row for a today counter. Codes 10, 14 and 21 pass kFirstUse, 53 passes kDelayQ and 54
// passes kInvalid; the other counters take the default.
constexpr SkillGroupElementInfo Bucket(const char* name, G::TodayField field, Rule rule = Rule::kCounter) {
    return {name, true, rule, field, W::kElementCount, false};
}
// Works on its own copy of the row and returns it, which lets it wrap Element or Bucket inside the
// constant initializer. The code given here affects the mask flag only. The row is found by its
// position in the table, so a row moved without its number, or numbered wrongly, would pair one
// statistic with the mask of another.
constexpr SkillGroupElementInfo WithMask(SkillGroupElementInfo info, int32_t code) {
    info.vruSupplied = VruSupplies(code);
    return info;
}

// The table of the 93 codes, by code.
inline constexpr SkillGroupElementInfo kTable[kSkillGroupElementCodes] = {
    WithMask(Element("SKILL_GROUP_AGENTS_LOGGED_ON", W::kAgentsLoggedOn), 0),
    WithMask(Element("SKILL_GROUP_AGENTS_AVAIL", W::kAgentsAvail), 1),
    WithMask(Element("SKILL_GROUP_AGENTS_NOT_READY", W::kAgentsNotReady), 2),
    WithMask(Element("SKILL_GROUP_AGENTS_READY", W::kAgentsReady), 3),
    WithMask(Element("SKILL_GROUP_AGENTS_TALKING_IN", W::kAgentsTalkingIn), 4),
    WithMask(Element("SKILL_GROUP_AGENTS_TALKING_OUT", W::kAgentsTalkingOut), 5),
    WithMask(Element("SKILL_GROUP_AGENTS_TALKING_OTHER", W::kAgentsTalkingOther), 6),
    WithMask(Element("SKILL_GROUP_AGENTS_WORK_NOT_READY", W::kAgentsWorkNotReady), 7),
    WithMask(Element("SKILL_GROUP_AGENTS_WORK_READY", W::kAgentsWorkReady), 8),
    WithMask(Bucket("SKILL_GROUP_HANDLED_CALLS_TIME_TODAY", G::kHandledCallsTimeToday), 9),
    WithMask(Bucket("SKILL_GROUP_CALLS_HANDLED_TODAY", G::kCallsHandledToday, Rule::kFirstUse), 10),
    WithMask(Bucket("SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY", G::kHandledCallsTalkTimeToday), 11),
    WithMask(Bucket("SKILL_GROUP_AGENT_OUT_CALLS_TODAY", G::kAgentOutCallsToday), 12),
    WithMask(Element("SKILL_GROUP_AGENTS_BUSY_OTHER", W::kAgentsBusyOther), 13),
    WithMask(Bucket("SKILL_GROUP_CALLS_ANSWERED_TODAY", G::kCallsAnsweredToday, Rule::kFirstUse), 14),
    WithMask(Element("SKILL_GROUP_AGENTS_RESERVED", W::kAgentsReserved), 15),
    WithMask(Element("SKILL_GROUP_AGENTS_HOLD", W::kAgentsHold), 16),
    WithMask(Bucket("SKILL_GROUP_TRANSFER_IN_CALLS_TODAY", G::kTransferInCallsToday), 17),
    WithMask(Bucket("SKILL_GROUP_TRANSFER_IN_CALLS_TIME_TODAY", G::kTransferInCallsTimeToday), 18),
    WithMask(Bucket("SKILL_GROUP_TRANSFER_OUT_CALLS_TODAY", G::kTransferOutCallsToday), 19),
    WithMask(Bucket("SKILL_GROUP_ANSWER_WAIT_TIME_TODAY", G::kAnswerWaitTimeToday), 20),
    WithMask(Bucket("SKILL_GROUP_CALLS_OFFERED_TODAY", G::kCallsOfferedToday, Rule::kFirstUse), 21),
    WithMask(Bucket("SKILL_GROUP_CALLBACK_MESSAGES_TODAY", G::kCallbackMessagesToday), 22),
    WithMask(Bucket("SKILL_GROUP_CALLBACK_MESSAGES_TIME_TODAY", G::kCallbackMessagesTimeToday), 23),
    WithMask(Bucket("SKILL_GROUP_INTERNAL_CALLS_TODAY", G::kInternalCallsToday), 24),
    WithMask(Bucket("SKILL_GROUP_INTERNAL_CALLS_TIME_TODAY", G::kInternalCallsTimeToday), 25),
    WithMask(Bucket("SKILL_GROUP_SUPERVISOR_ASSIST_CALLS_TODAY", G::kSupervisorAssistCallsToday), 26),
    WithMask(Bucket("SKILL_GROUP_SUPERVISOR_ASSIST_CALLS_TIME_TODAY", G::kSupervisorAssistCallsTimeToday),
             27),
    WithMask(Bucket("SKILL_GROUP_AGENT_OUT_CALLS_TIME_TODAY", G::kAgentOutCallsTimeToday), 28),
    WithMask(Element("SKILL_GROUP_LONGEST_CALL_Q", W::kLongestCallQ, Rule::kInvalid), 29),
    WithMask(Bucket("SKILL_GROUP_ABANDON_RING_CALLS_TODAY", G::kAbandonRingCallsToday), 30),
    WithMask(Bucket("SKILL_GROUP_ABANDON_RING_TIME_TODAY", G::kAbandonRingTimeToday), 31),
    WithMask(Bucket("SKILL_GROUP_ABANDON_HOLD_CALLS_TODAY", G::kAbandonHoldCallsToday), 32),
    WithMask(Bucket("SKILL_GROUP_AGENT_OUT_CALLS_TALK_TIME_TODAY", G::kAgentOutCallsTalkTimeToday), 33),
    WithMask(Bucket("SKILL_GROUP_AGENT_OUT_CALLS_ON_HOLD_TODAY", G::kAgentOutCallsOnHoldToday), 34),
    WithMask(Bucket("SKILL_GROUP_AGENT_OUT_CALLS_ON_HOLD_TIME_TODAY", G::kAgentOutCallsOnHoldTimeToday), 35),
    WithMask(Bucket("SKILL_GROUP_AGENT_TERMINATED_CALLS_TODAY", G::kAgentTerminatedCallsToday), 36),
    WithMask(Bucket("SKILL_GROUP_CONSULTATIVE_CALLS_TODAY", G::kConsultativeCallsToday), 37),
    WithMask(Bucket("SKILL_GROUP_CONSULTATIVE_CALLS_TIME_TODAY", G::kConsultativeCallsTimeToday), 38),
    WithMask(Bucket("SKILL_GROUP_CONFERENCED_IN_CALLS_TODAY", G::kConferencedInCallsToday), 39),
    WithMask(Bucket("SKILL_GROUP_CONFERENCED_IN_CALLS_TIME_TODAY", G::kConferencedInCallsTimeToday), 40),
    WithMask(Bucket("SKILL_GROUP_CONFERENCED_OUT_CALLS_TODAY", G::kConferencedOutCallsToday), 41),
    WithMask(Bucket("SKILL_GROUP_CONFERENCED_OUT_CALLS_TIME_TODAY", G::kConferencedOutCallsTimeToday), 42),
    WithMask(Bucket("SKILL_GROUP_INCOMING_CALLS_ON_HOLD_TIME_TODAY", G::kIncomingCallsOnHoldTimeToday), 43),
    WithMask(Bucket("SKILL_GROUP_INCOMING_CALLS_ON_HOLD_TODAY", G::kIncomingCallsOnHoldToday), 44),
    WithMask(Bucket("SKILL_GROUP_INTERNAL_CALLS_ON_HOLD_TIME_TODAY", G::kInternalCallsOnHoldTimeToday), 45),
    WithMask(Bucket("SKILL_GROUP_INTERNAL_CALLS_ON_HOLD_TODAY", G::kInternalCallsOnHoldToday), 46),
    WithMask(Bucket("SKILL_GROUP_INTERNAL_CALLS_RCVD_TIME_TODAY", G::kInternalCallsRcvdTimeToday), 47),
    WithMask(Bucket("SKILL_GROUP_INTERNAL_CALLS_RCVD_TODAY", G::kInternalCallsRcvdToday), 48),
    WithMask(Bucket("SKILL_GROUP_REDIRECT_NO_ANS_CALLS_TODAY", G::kRedirectNoAnsCallsToday), 49),
    WithMask(Bucket("SKILL_GROUP_REDIRECT_NO_ANS_CALLS_TIME_TODAY", G::kRedirectNoAnsCallsTimeToday), 50),
    WithMask(Bucket("SKILL_GROUP_SHORT_CALLS_TODAY", G::kShortCallsToday), 51),
    WithMask(Bucket("SKILL_GROUP_CALLS_Q_TODAY", G::kCallsQToday), 52),
    WithMask(Bucket("SKILL_GROUP_DELAY_Q_TIME_TODAY", G::kDelayQTimeToday, Rule::kDelayQ), 53),
    WithMask(Bucket("SKILL_GROUP_LONGEST_CALL_Q_TODAY", G::kLongestCallQToday, Rule::kInvalid), 54),
    WithMask(Bucket("SKILL_GROUP_AUTO_OUT_CALLS_TODAY", G::kAutoOutCallsToday), 55),
    WithMask(Bucket("SKILL_GROUP_AUTO_OUT_CALLS_TIME_TODAY", G::kAutoOutCallsTimeToday), 56),
    WithMask(Bucket("SKILL_GROUP_AUTO_OUT_CALLS_TALK_TIME_TODAY", G::kAutoOutCallsTalkTimeToday), 57),
    WithMask(Bucket("SKILL_GROUP_AUTO_OUT_CALLS_ON_HOLD_TODAY", G::kAutoOutCallsOnHoldToday), 58),
    WithMask(Bucket("SKILL_GROUP_AUTO_OUT_CALLS_ON_HOLD_TIME_TODAY", G::kAutoOutCallsOnHoldTimeToday), 59),
    WithMask(Bucket("SKILL_GROUP_PREVIEW_CALLS_TODAY", G::kPreviewCallsToday), 60),
    WithMask(Bucket("SKILL_GROUP_PREVIEW_CALLS_TIME_TODAY", G::kPreviewCallsTimeToday), 61),
    WithMask(Bucket("SKILL_GROUP_PREVIEW_CALLS_TALK_TIME_TODAY", G::kPreviewCallsTalkTimeToday), 62),
    WithMask(Bucket("SKILL_GROUP_PREVIEW_CALLS_ON_HOLD_TODAY", G::kPreviewCallsOnHoldToday), 63),
    WithMask(Bucket("SKILL_GROUP_PREVIEW_CALLS_ON_HOLD_TIME_TODAY", G::kPreviewCallsOnHoldTimeToday), 64),
    WithMask(Bucket("SKILL_GROUP_RESERVE_CALLS_TODAY", G::kReserveCallsToday), 65),
    WithMask(Bucket("SKILL_GROUP_RESERVE_CALLS_TIME_TODAY", G::kReserveCallsTimeToday), 66),
    WithMask(Bucket("SKILL_GROUP_RESERVE_CALLS_TALK_TIME_TODAY", G::kReserveCallsTalkTimeToday), 67),
    WithMask(Bucket("SKILL_GROUP_RESERVE_CALLS_ON_HOLD_TODAY", G::kReserveCallsOnHoldToday), 68),
    WithMask(Bucket("SKILL_GROUP_RESERVE_CALLS_ON_HOLD_TIME_TODAY", G::kReserveCallsOnHoldTimeToday), 69),
    WithMask(Bucket("SKILL_GROUP_TALK_AUTO_OUT_TIME_TODAY", G::kTalkAutoOutTimeToday), 70),
    WithMask(Bucket("SKILL_GROUP_TALK_PREVIEW_TIME_TODAY", G::kTalkPreviewTimeToday), 71),
    WithMask(Bucket("SKILL_GROUP_TALK_RESERVE_TIME_TODAY", G::kTalkReserveTimeToday), 72),
    WithMask(Bucket("SKILL_GROUP_BARGE_IN_CALLS_TODAY", G::kBargeInCallsToday), 73),
    WithMask(Bucket("SKILL_GROUP_INTERCEPT_CALLS_TODAY", G::kInterceptCallsToday), 74),
    WithMask(Bucket("SKILL_GROUP_MONITOR_CALLS_TODAY", G::kMonitorCallsToday), 75),
    WithMask(Bucket("SKILL_GROUP_WHISPER_CALLS_TODAY", G::kWhisperCallsToday), 76),
    WithMask(Bucket("SKILL_GROUP_EMERGENCY_ASSISTS_TODAY", G::kEmergencyAssistsToday), 77),
    WithMask(Element("SKILL_GROUP_CALLS_QUEUED_NOW", W::kCallsQueuedNow), 78),
    WithMask(Element("SKILL_GROUP_TALKING_AUTO_OUT", W::kTalkingAutoOut), 79),
    WithMask(Element("SKILL_GROUP_TALKING_PREVIEW", W::kTalkingPreview), 80),
    WithMask(Element("SKILL_GROUP_TALKING_RESERVE", W::kTalkingReserve), 81),
    WithMask(Element("SKILL_GROUP_CALLS_IN_PROGRESS", W::kCallsInProgress), 82),
    WithMask(Element("SKILL_GROUP_NUM_AGENTS_INTERRUPTED_NOW", W::kNumAgentsInterruptedNow), 83),
    WithMask(Bucket("SKILL_GROUP_INTERRUPTED_TIME_TODAY", G::kInterruptedTimeToday), 84),
    WithMask(Element("SKILL_GROUP_NUM_HZX_AVAILABLE", W::kNumHZXAvailable), 85),
    WithMask(Element("SKILL_GROUP_NUM_APPLICATION_AVAILABLE", W::kNumApplicationAvailable), 86),
    WithMask(Bucket("SKILL_GROUP_ABANDON_HOLD_OUT_CALLS_TODAY", G::kAbandonHoldOutCallsToday), 87),
    WithMask(Bucket("SKILL_GROUP_NET_TRANSFER_OUT_CALLS_TODAY", G::kNetTransferOutCallsToday), 88),
    WithMask(Bucket("SKILL_GROUP_NET_CONSULTATIVE_CALLS_TODAY", G::kNetConsultativeCallsToday), 89),
    WithMask(Bucket("SKILL_GROUP_NET_CONSULTATIVE_CALLS_TIME_TODAY", G::kNetConsultativeCallsTimeToday), 90),
    WithMask(Bucket("SKILL_GROUP_NET_CONFERENCED_OUT_CALLS_TODAY", G::kNetConferencedOutCallsToday), 91),
    WithMask(Bucket("SKILL_GROUP_NET_CONFERENCED_OUT_CALLS_TIME_TODAY", G::kNetConferencedOutCallsTimeToday),
             92),
};

}  // namespace skill_group_elements

// A reference to the array, not a pointer, so the size of 93 stays part of the type and no second
// table exists. It is usable in constant expressions, which the static_assert checks in
// skill_group_elements.cpp rely on when they read rows 28, 29, 86, 87, 88 and 92.
inline constexpr const SkillGroupElementInfo (&kSkillGroupElements)[kSkillGroupElementCodes] =
    skill_group_elements::kTable;
inline const SkillGroupElementInfo& SkillGroupElement(int32_t code) {
    // There is no range check, so the caller must pass a code from 0 to 92. The row returned is a
    // constant with static storage, so the reference stays valid while the program runs.
    return kSkillGroupElements[code];
}

// The skill-group performance-element mask of a peripheral of that client type: non-zero when the
// peripheral supplies the code itself. The VRU type (13) supplies codes 0 to 27, 29 to 54 and 88 to 92;
// the other types supply none. Only the voice domain (1) or an unset one (-1) is masked, and a negative
// code or one past the table never is.
inline constexpr int32_t kSkillGroupMaskTable = 0;
// Whether a peripheral of the client type masks the VRU type's codes for that media routing domain.
inline bool SkillGroupMasksVruCodes(int32_t clientType, int32_t mediaRoutingDomainID) {
    // Both conditions must hold. Type 13 with domain 1 or -1 gives true; type 13 with domain 2
    // gives false, and so does another client type with domain 1. The code plays no part here, so
    // the answer is the same for the whole set of VRU codes.
    return clientType == 13 && (mediaRoutingDomainID == 1 || mediaRoutingDomainID == -1);
}
// Returns 1 or 0 as an integer, and 1 means a local update should leave the code alone. Unlike
// SkillGroupElement, it accepts a code outside the table.
inline int32_t SkillGroupPerformanceElement(int32_t clientType, int32_t code, int32_t mediaRoutingDomainID) {
    // Has to come before the table is indexed below. A code of -1 or 93 returns 0 here, which
    // reads as not masked and does not mean that the code is valid.
    if (code < 0 || code >= kSkillGroupElementCodes) return 0;
    // The peripheral test and the row's flag must both be true. With type 13 and domain 1, code 29
    // gives 1 and code 28 gives 0; with domain 2, code 29 gives 0 as well.
    return SkillGroupMasksVruCodes(clientType, mediaRoutingDomainID) && kSkillGroupElements[code].vruSupplied
               ? 1
               : 0;
}
