// The memberships logged on to a skill group, the agents that left it in the last five minutes, and the
// state times that come of them: five-minute, half-hour and interval state times, scaled to add up to
// the logged-on time, and the interpolation of state times a peripheral supplies itself.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent_skill_group.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/logged_out_agent.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

using W = SkillGroupWZUData;
using G = AgentGroup;

// Times are counted in 100 ns units, so this is one second; every conversion to seconds here goes
// through SecondsBetween.
constexpr uint64_t kSecond = 10'000'000ull;
constexpr int32_t kWindowSeconds = 300;

// Seconds from `from` to `to` (100 ns units), rounded; negative when `to` is earlier.
int32_t SecondsBetween(uint64_t from, uint64_t to) {
    // The operands are unsigned, so the smaller is taken from the larger in both branches; a plain
    // difference would wrap when `to` is earlier. Half a second is added before the division: 1.4
    // s gives 1 and 1.5 s gives 2.
    if (to >= from) return static_cast<int32_t>((to - from + kSecond / 2) / kSecond);
    return -static_cast<int32_t>((from - to + kSecond / 2) / kSecond);
}

uint64_t Now() {
    return GetGlobalInformation()->GetCurrentTime();
}

// The skill-group data display switch of the process.
bool Display() {
    // The global object can be missing, in which case the display counts as off.
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetDisplaySkillGroupData() != 0;
}

// The elements of one family in state order (G::TimeState).
constexpr W::Element kTo5Elements[G::kTimeStateCount] = {
    W::kLoggedOnTimeTo5,    W::kAvailTimeTo5,        W::kNotReadyTimeTo5,    W::kTalkTimeTo5,
    W::kWorkReadyTimeTo5,   W::kWorkNotReadyTimeTo5, W::kBusyOtherTimeTo5,   W::kReservedStateTimeTo5,
    W::kHoldTimeTo5,        W::kTalkInTimeTo5,       W::kTalkOutTimeTo5,     W::kTalkOtherTimeTo5,
    W::kTalkAutoOutTimeTo5, W::kTalkPreviewTimeTo5,  W::kTalkReserveTimeTo5, W::kInterruptedTimeTo5};
// The position in each of these tables is the G::TimeState value, since they are indexed by state.
// A new or moved state has to change in all three tables at the same place, or times land under
// the wrong element.
constexpr W::Element kHalfElements[G::kTimeStateCount] = {
    W::kLoggedOnTimeHalf,    W::kAvailTimeHalf,        W::kNotReadyTimeHalf,    W::kTalkTimeHalf,
    W::kWorkReadyTimeHalf,   W::kWorkNotReadyTimeHalf, W::kBusyOtherTimeHalf,   W::kReservedStateTimeHalf,
    W::kHoldTimeHalf,        W::kTalkInTimeHalf,       W::kTalkOutTimeHalf,     W::kTalkOtherTimeHalf,
    W::kTalkAutoOutTimeHalf, W::kTalkPreviewTimeHalf,  W::kTalkReserveTimeHalf, W::kInterruptedTimeHalf};
constexpr W::Element kIntervalElements[G::kTimeStateCount] = {
    W::kIntervalLoggedOnTime,    W::kIntervalAvailTime,         W::kIntervalNotReadyTime,
    W::kIntervalTalkTime,        W::kIntervalWorkReadyTime,     W::kIntervalWorkNotReadyTime,
    W::kIntervalBusyOtherTime,   W::kIntervalReservedStateTime, W::kIntervalHoldTime,
    W::kIntervalTalkInTime,      W::kIntervalTalkOutTime,       W::kIntervalTalkOtherTime,
    W::kIntervalTalkAutoOutTime, W::kIntervalTalkPreviewTime,   W::kIntervalTalkReserveTime,
    W::kIntervalInterruptedTime};

// The states whose times are scaled to the logged-on time (all domains), and the talk kinds scaled only
// in the voice domain; the total is taken over the nine states that add up to the logged-on time.
constexpr G::TimeState kScaled[] = {G::kStateAvail,        G::kStateNotReady,  G::kStateTalk,
                                    G::kStateTalkIn,       G::kStateWorkReady, G::kStateInterrupted,
                                    G::kStateWorkNotReady, G::kStateBusyOther, G::kStateReservedState,
                                    G::kStateHold};
// The inbound talk time is not in this list because kScaled already holds it for all domains.
constexpr G::TimeState kScaledVoice[] = {G::kStateTalkOut, G::kStateTalkOther, G::kStateTalkAutoOut,
                                         G::kStateTalkPreview, G::kStateTalkReserve};
// The talk kinds are left out because kStateTalk already contains them; adding them here would
// count talk twice and make the scaling factor too small. The logged-on time is left out because
// it is the target the total is compared with.
constexpr G::TimeState kTotalled[] = {G::kStateHold,      G::kStateInterrupted,  G::kStateReservedState,
                                      G::kStateBusyOther, G::kStateWorkNotReady, G::kStateWorkReady,
                                      G::kStateTalk,      G::kStateNotReady,     G::kStateAvail};

// The interval trace's header goes once in the process, before its first line.
bool g_IntervalHeaderTraced = false;

// "<label>GRP=... TalkReserve=..." with the sixteen state times in the trace's order.
void TraceStateTimes(const char* label, int32_t group, int32_t priority, const int32_t (&v)[16]) {
    // The arguments are positional: v[3] to v[6] fill the talk parentheses with the total, in, out
    // and other times. The order has to stay that of kTracedStates, which the caller uses to fill
    // the array.
    LNQTraceMessage(
        "%sGRP=%4d Pri=%2d logged=%6d avail=%6d notRDY=%6d talk=(%6d %6d %6d %6d) workRDY=%6d "
        "interrupted=%6d workNRDY=%6d busyOther=%6d Resv=%6d Hold=%6d TalkAutoOut=%6d "
        "TalkPreview=%6d TalkReserve=%6d",
        label, group, priority, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
        v[12], v[13], v[14], v[15]);
}

// The states of the StateTimes traces, in their order.
constexpr G::TimeState kTracedStates[16] = {
    G::kStateLoggedOn,    G::kStateAvail,        G::kStateNotReady,    G::kStateTalk,
    G::kStateTalkIn,      G::kStateTalkOut,      G::kStateTalkOther,   G::kStateWorkReady,
    G::kStateInterrupted, G::kStateWorkNotReady, G::kStateBusyOther,   G::kStateReservedState,
    G::kStateHold,        G::kStateTalkAutoOut,  G::kStateTalkPreview, G::kStateTalkReserve};

}  // namespace

// Traces three lines in one layout: the running totals of the current bucket, those of the oldest
// bucket, and the five-minute elements as they stand at the call. Nothing is traced while the
// five-minute logged-on time is 0.
void AgentGroupPerform::TraceTo5StateTimes(const AgentGroup* current, const AgentGroup* oldest) const {
    if (!Display() || m_SkillGroupWZUData->Value(W::kLoggedOnTimeTo5) == 0) return;
    int32_t values[16];
    const int32_t priority = m_Priority;
    for (int32_t i = 0; i < 16; ++i) values[i] = current->GetToday(G::TodayFieldOf(kTracedStates[i]));
    TraceStateTimes("CURRENT StateTimes: ", m_PeripheralNumber, priority, values);
    for (int32_t i = 0; i < 16; ++i) values[i] = oldest->GetToday(G::TodayFieldOf(kTracedStates[i]));
    TraceStateTimes("TO5 StateTimes:     ", m_PeripheralNumber, priority, values);
    // The elements are picked by state, not by trace position, because the table is in state order
    // and the trace has an order of its own.
    for (int32_t i = 0; i < 16; ++i) values[i] = m_SkillGroupWZUData->Value(kTo5Elements[kTracedStates[i]]);
    TraceStateTimes("StateTimes:         ", m_PeripheralNumber, priority, values);
}

bool AgentGroupPerform::AddActiveAgent(AgentSkillGroup* membership) {
    if (membership == nullptr) return false;
    // The offset of the link inside a membership is set on the first add. A negative offset
    // therefore means that nothing was ever linked, and the other methods test it before they walk
    // the list or ask for a membership's link.
    if (m_ActiveAgentList.linkOffset < 0)
        m_ActiveAgentList.linkOffset = MemberOffsetOf(&AgentSkillGroup::m_ActiveSkillGroupList);
    m_ActiveAgentList.AddTail(membership);
    ++m_NumActiveAgents;
    return true;
}

void AgentGroupPerform::ClearActiveSkillGroupList(int32_t notify) {
    if (m_ActiveAgentList.linkOffset < 0) return;  // no membership was ever linked
    // The memberships as they stand: leaving the skill group may unlink one from the list.
    std::vector<AgentSkillGroup*> listed;
    for (StdObjectBase* membership = m_ActiveAgentList.first; membership != nullptr;
         membership = m_ActiveAgentList.Next(membership))
        listed.push_back(static_cast<AgentSkillGroup*>(membership));
    // Needed for the trace alone; it stays -1 when no listed membership still has an agent.
    int32_t skillTargetID = -1;
    for (AgentSkillGroup* membership : listed) {
        // The link is looked at again for each membership because leaving the skill group for an
        // earlier one may have unlinked it since the copy was made.
        if (!m_ActiveAgentList.LinkOf(membership).IsLinked() || membership->GetAgent() == nullptr) continue;
        skillTargetID = membership->GetSkillTargetID();
        if (notify != 0) LeaveClearedSkillGroup(*membership, *this);
    }
    // When leaving has already emptied the list there is nothing to trace or remove. Otherwise the
    // rest is unlinked below, with the count lowered once per membership so that it keeps in step
    // with the list.
    if (m_ActiveAgentList.first == nullptr) return;
    LNQTraceMessage(
        "AgentGroupPerform::ClearActiveSkillGroupList - %dAgentSkillGroup objects removed from Active "
        "Agent List of SkillGroupPerfObject for skill group %d",
        m_NumActiveAgents, skillTargetID);
    while (m_ActiveAgentList.RemoveHead() != nullptr) --m_NumActiveAgents;
}

// Books a membership's last times into the current bucket, unlinks it, and leaves a LoggedOutAgent
// behind so that the five-minute logged-on time does not drop at once when an agent leaves. A null
// membership skips the unlinking, and the times are still booked.
void AgentGroupPerform::RemoveActiveAgent(AgentSkillGroup* membership, uint64_t loginTime,
                                          const MemberStateTimes& seconds) {
    AgentGroup* bucket = GetCurrentBucket(kWrite);
    const uint64_t now = Now();
    int32_t loggedOn = 0;
    // The part of the session before m_BaseHHTime is not counted. With a login 40 minutes ago and
    // the base 10 minutes ago, 600 seconds are added to m_CurrentHHLogginTime, which
    // SumMemberships later adds to the time of the members still logged on. A login time of 0
    // counts as no session.
    if (loginTime != 0) loggedOn = SecondsBetween(std::max(loginTime, m_BaseHHTime), now);
    m_CurrentHHLogginTime += loggedOn;
    for (int32_t s = 0; s < G::kTimeStateCount; ++s) {
        const auto state = static_cast<G::TimeState>(s);
        // The total talk time is not added from the argument; it is derived from the talk kinds
        // below, so that the two cannot drift apart.
        if (state == G::kStateTalk) continue;
        bucket->AddToday(G::TodayFieldOf(state), static_cast<int32_t>(seconds[state]));
    }
    int32_t talk = 0;
    // The sum is taken over the bucket's totals after the additions, not over this membership's
    // seconds, because it replaces the bucket's talk time. A kind below 0 counts as 0.
    for (G::TimeState kind : G::kTalkKinds) talk += std::max(bucket->GetToday(G::TodayFieldOf(kind)), 0);
    bucket->SetTalkTimeToday(talk);
    // The offset is tested first, since the link cannot be located before the first add. A
    // membership that is no longer linked leaves the list and the count untouched.
    if (membership != nullptr && m_ActiveAgentList.linkOffset >= 0 &&
        m_ActiveAgentList.LinkOf(membership).IsLinked()) {
        m_ActiveAgentList.Unlink(membership);
        --m_NumActiveAgents;
    }
    // No agent can add more than the window's 300 seconds to the five-minute time, so a longer
    // session is cut to that. This comes after the half-hour total was raised, which needs the
    // uncut value.
    loggedOn = std::min(loggedOn, kWindowSeconds);
    if (loggedOn <= 0) return;
    auto* gone = new LoggedOutAgent(loggedOn, now);
    gone->Register();
    m_LoggedOutTo5AgentList.AddTail(gone);
    ++m_NumLoggedOutTo5Agents;
}

// Adds a membership's millisecond times to the current bucket's totals and then derives the total
// talk time from the six talk kinds. The caller's own talk total is not used.
void AgentGroupPerform::AddMSTimesToday(const MemberStateTimes& milliseconds) {
    AgentGroup* bucket = GetCurrentBucket(kWrite);
    auto add = [&](int64_t (AgentGroup::*get)() const, void (AgentGroup::*set)(int32_t), int64_t ms) {
        // A total below 0 is taken as 0 before the addition; starting from -1 would leave the sum
        // one millisecond short.
        const int64_t current = std::max<int64_t>((bucket->*get)(), 0);
        (bucket->*set)(static_cast<int32_t>(current + ms));
    };
// The state's name is pasted into the getter, the setter and the G::kState constant, so the three
// have to share the same spelling for a state to be added here.
#define QVO_SG_ADD_MS(state)                                                        \
    add(&AgentGroup::Get##state##MSTimeToday, &AgentGroup::Set##state##MSTimeToday, \
        milliseconds[G::kState##state]);
    QVO_SG_ADD_MS(LoggedOn)
    QVO_SG_ADD_MS(Avail)
    QVO_SG_ADD_MS(NotReady)
    QVO_SG_ADD_MS(WorkReady)
    QVO_SG_ADD_MS(WorkNotReady)
    QVO_SG_ADD_MS(ReservedState)
    QVO_SG_ADD_MS(Hold)
    QVO_SG_ADD_MS(TalkIn)
    QVO_SG_ADD_MS(TalkOut)
    QVO_SG_ADD_MS(TalkOther)
    QVO_SG_ADD_MS(TalkAutoOut)
    QVO_SG_ADD_MS(TalkPreview)
    QVO_SG_ADD_MS(TalkReserve)
    QVO_SG_ADD_MS(Interrupted)
    QVO_SG_ADD_MS(BusyOther)
#undef QVO_SG_ADD_MS
    const int64_t talk = std::max<int64_t>(bucket->GetTalkInMSTimeToday(), 0) +
                         std::max<int64_t>(bucket->GetTalkOutMSTimeToday(), 0) +
                         std::max<int64_t>(bucket->GetTalkOtherMSTimeToday(), 0) +
                         std::max<int64_t>(bucket->GetTalkAutoOutMSTimeToday(), 0) +
                         std::max<int64_t>(bucket->GetTalkPreviewMSTimeToday(), 0) +
                         std::max<int64_t>(bucket->GetTalkReserveMSTimeToday(), 0);
    // This has to follow the additions above, because it sums the talk kinds as they now stand in
    // the bucket.
    bucket->SetTalkMSTimeToday(static_cast<int32_t>(talk));
}

// Sums what the agents that left still contribute to the five-minute logged-on time. It also
// changes the list: records that have nothing left to contribute are unlinked and destroyed on the
// way, so calling it is what keeps the list short.
int32_t AgentGroupPerform::GetLoggedOutTo5Time() {
    const uint64_t now = Now();
    int32_t sum = 0;
    for (StdObjectBase* object = m_LoggedOutTo5AgentList.first; object != nullptr;) {
        // The successor is fetched before the record is handled, because the record may be
        // destroyed below and could not be asked for it afterwards.
        StdObjectBase* next = m_LoggedOutTo5AgentList.Next(object);
        auto* gone = static_cast<LoggedOutAgent*>(object);
        if (now <= gone->m_AgedTime) {
            sum += gone->m_LogonTimeTo5;
        } else {
            // Up to m_AgedTime a record counts in full; from then on it loses one second for each
            // second passed. A record of 120 seconds counts 70 when 50 seconds have passed, and is
            // dropped once 120 have.
            const int32_t aged = SecondsBetween(gone->m_AgedTime, now);
            if (aged < gone->m_LogonTimeTo5) {
                sum += gone->m_LogonTimeTo5 - aged;
            } else {
                // Unlinked before it is destroyed, so that the list never points to a dead record;
                // the count goes down with it.
                m_LoggedOutTo5AgentList.Unlink(gone);
                --m_NumLoggedOutTo5Agents;
                DestroyObject(gone);
            }
        }
        object = next;
    }
    return std::max(sum, 0);
}

void AgentGroupPerform::ClearLoggedOutTo5AgentList() {
    while (StdObjectBase* gone = m_LoggedOutTo5AgentList.RemoveHead()) DestroyObject(gone);
    m_NumLoggedOutTo5Agents = 0;
}

// Stores the five-minute logged-on time in the WZU data and the summed session times in the
// current bucket. The half-hour logged-on time is not stored but handed back through halfLoggedOn,
// which is written only with withHalf and may be null without it.
void AgentGroupPerform::SumMemberships(AgentGroup* current, int32_t loginFlag, bool withHalf,
                                       int32_t* halfLoggedOn) {
    // Without memberships and agents that left, every sum is 0: a logged-on time at 0 already is left
    // unmarked, and only the sessions not at 0 yet are stored.
    if (m_ActiveAgentList.first == nullptr && m_LoggedOutTo5AgentList.first == nullptr && !Display()) {
        m_SkillGroupWZUData->UpdateUnlessHeld(W::kLoggedOnTimeTo5, 0);
        for (int32_t s = 0; s < G::kTimeStateCount; ++s)
            current->SetStateSession(static_cast<G::TimeState>(s), 0);
        // Even with both lists empty, agents may have logged out earlier in the half hour, and
        // their time still counts.
        if (withHalf) *halfLoggedOn = m_CurrentHHLogginTime;
        return;
    }
    // Taken once, so that all memberships are measured up to the same moment.
    const uint64_t now = Now();
    // The peripheral's interval is in minutes and is turned into seconds; without a peripheral, 30
    // minutes give 1800.
    const int32_t interval =
        (m_Peripheral != nullptr ? GetSkillGroupPeripheral().GetCurHistIntervalTime(*m_Peripheral) : 30) * 60;
    int32_t to5 = 0;
    int32_t half = 0;
    int64_t sums[G::kTimeStateCount] = {};
    if (m_ActiveAgentList.linkOffset >= 0) {
        for (StdObjectBase* membership = m_ActiveAgentList.first; membership != nullptr;
             membership = m_ActiveAgentList.Next(membership)) {
            const auto& member = *static_cast<const AgentSkillGroup*>(membership);
            const uint64_t login = member.GetLoginTime();
            const int32_t since = SecondsBetween(login, now);
            // Each member adds at most the window: a login 200 seconds ago adds 200, one 900
            // seconds ago adds 300, and a login time ahead of the clock adds nothing.
            if (since > kWindowSeconds) {
                to5 += kWindowSeconds;
            } else if (since > 0) {
                to5 += since;
            }
            if (withHalf) {
                // A session that began before m_BaseHHTime counts from that time, unless loginFlag
                // asks for the whole session. With the base 10 minutes ago, a login 25 minutes ago
                // and a 30-minute interval, this gives 600 seconds without the flag and 1500 with
                // it. The result is then held between 0 and the interval.
                const int32_t inInterval =
                    login > m_BaseHHTime || loginFlag != 0 ? since : SecondsBetween(m_BaseHHTime, now);
                if (inInterval > interval) {
                    half += interval;
                } else if (inInterval > 0) {
                    half += inInterval;
                }
            }
            const MemberStateTimes times = MemberSessionStateTimes(member, now);
            for (int32_t s = 0; s < G::kTimeStateCount; ++s) {
                // The total talk time is summed from the talk kinds below instead, so that it
                // agrees with them.
                if (s != G::kStateTalk) sums[s] += times.times[s];
            }
            for (G::TimeState kind : G::kTalkKinds) sums[G::kStateTalk] += times[kind];
        }
    }
    if (Display()) LNQTraceMessage("1 - Group=%d TotalLoggedOnTo5 =%d", m_PeripheralNumber, to5);
    // Added after the members' own sum, so that the two traces around it show how much comes from
    // agents that left.
    to5 += GetLoggedOutTo5Time();
    if (Display()) LNQTraceMessage("2 - Group=%d TotalLoggedOnTo5 =%d", m_PeripheralNumber, to5);
    m_SkillGroupWZUData->Update(W::kLoggedOnTimeTo5, to5);
    for (int32_t s = 0; s < G::kTimeStateCount; ++s)
        current->SetStateSession(static_cast<G::TimeState>(s), static_cast<int32_t>(sums[s]));
    if (!withHalf) return;
    if (Display())
        LNQTraceMessage("1 - Group=%d TotalLoggedOnHalf =%d CurrentHHLogginTime=%d", m_PeripheralNumber, half,
                        m_CurrentHHLogginTime);
    *halfLoggedOn = half + m_CurrentHHLogginTime;
}

// Rounds half up by adding 0.5 and cutting off the fraction: 7 scaled by 0.5 is 3.5 and becomes 4.
// That holds for values not below 0, which is what ScaleFamily passes.
int32_t AgentGroupPerform::ScaleTime(int32_t value, float percent) {
    const float scaled = static_cast<float>(value) * percent;
    const double rounded = static_cast<double>(scaled) + 0.5;
    // A time scaled up past what its word holds stays at the word's top.
    if (rounded >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

// Scales one family of elements by maxTime over the sum of its totalled states. With maxTime 300
// and a sum of 400 the factor is 0.75, and a talk time of 200 becomes 150. Each time is rounded by
// itself, so the new sum can miss maxTime by a few seconds.
void AgentGroupPerform::ScaleFamily(const SkillGroupWZUData::Element* elements, int32_t maxTime,
                                    const char* label) {
    SkillGroupWZUData& data = *m_SkillGroupWZUData;
    // A state time not set (-1) is no time: it neither counts in the total nor is scaled (scaling would
    // turn it into 0 and report it).
    // Summed wide: the QTF's state times can each be near the top of their word.
    int64_t total = 0;
    for (G::TimeState state : kTotalled) total += std::max(data.Value(elements[state]), 0);
    if (total == maxTime) return;
    // A total of 0 would divide by zero, so the factor is 0 then. A maxTime of 0 or below gives no
    // factor above 0 either, and the times stay as they are.
    const float percent = total > 0 ? static_cast<float>(maxTime) / static_cast<float>(total) : 0.0f;
    // Without a factor above 0 nothing is scaled; the display still shows the times that do not add up.
    if (percent > 0) {
        auto scale = [&](G::TimeState state) {
            const int32_t value = data.Value(elements[state]);
            if (value >= 0) data[elements[state]].Set(ScaleTime(value, percent));
        };
        for (G::TimeState state : kScaled) scale(state);
        // In other domains these talk kinds keep their unscaled values, while the total talk and
        // inbound talk times are scaled.
        if (m_MRDomainID == 1) {
            for (G::TimeState state : kScaledVoice) scale(state);
        }
    }
    if (!Display()) return;
    int64_t scaledTotal = 0;
    for (G::TimeState state : kTotalled) scaledTotal += std::max(data.Value(elements[state]), 0);
    LNQTraceMessage("%s skillgroup=%3d priority=%2d maxTime=%6d origTime=%6lld newTime=%6lld percent=%f",
                    label, m_PeripheralNumber, static_cast<int32_t>(m_Priority), maxTime,
                    static_cast<long long>(total), static_cast<long long>(scaledTotal),
                    static_cast<double>(percent));
}

// Computes the five-minute and half-hour elements and scales each family to its logged-on time.
// The order matters: the memberships are summed first, and each family is scaled after its
// elements are computed, because the scaling reads both them and the logged-on time from the WZU
// data.
void AgentGroupPerform::AdjustStateTimes(AgentGroup* current, AgentGroup* oldest, AgentGroup* halfHour,
                                         int32_t loginFlag) {
    const bool fromQTF = m_Peripheral != nullptr &&
                         GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0;
    int32_t halfLoggedOn = 0;
    if (!fromQTF) SumMemberships(current, loginFlag, true, &halfLoggedOn);
    // The logged-on times come from the buckets when the QTF supplies the state times, else from the
    // memberships (with the five-minute cap and the agents that left).
    ComputeTo5StateTimeElements(current, oldest, fromQTF);
    ScaleFamily(kTo5Elements, m_SkillGroupWZUData->Value(W::kLoggedOnTimeTo5), "To5Adjust:");
    TraceTo5StateTimes(current, oldest);
    ComputeHalfStateTimeElements(current, halfHour, fromQTF);
    // Stored before the scaling, which takes this element as its target; a later store would scale
    // to an older value.
    if (!fromQTF) (*m_SkillGroupWZUData)[W::kLoggedOnTimeHalf].Set(halfLoggedOn);
    ScaleFamily(kHalfElements, m_SkillGroupWZUData->Value(W::kLoggedOnTimeHalf), "HHAdjust: ");
}

void AgentGroupPerform::AdjustStateTimesNow() {
    if (m_Peripheral != nullptr &&
        GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0)
        return;
    // With a login flag of 0, sessions older than m_BaseHHTime count from that time in the
    // half-hour total.
    AdjustStateTimes(GetCurrentBucket(kWrite), GetOldestBucket(), GetCurrentHHBucket(), 0);
}

// Unlike AdjustStateTimes, this leaves the half hour alone and does not scale, so the state times
// need not add up to the logged-on time afterwards.
void AgentGroupPerform::ComputeTo5StateTimes(AgentGroup* current, AgentGroup* oldest, int32_t loginFlag) {
    const bool fromQTF = m_Peripheral != nullptr &&
                         GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0;
    if (!fromQTF) SumMemberships(current, loginFlag, false, nullptr);
    ComputeTo5StateTimeElements(current, oldest, fromQTF);
    TraceTo5StateTimes(current, oldest);
}

// Sums the members' interval times in milliseconds and stores them as whole seconds in the
// interval elements. A traceFlag of 1 also keeps the early return from being taken and allows the
// line for the half-hour trace.
void AgentGroupPerform::ComputeIntervalStateTimes(int32_t dateTime, int32_t traceFlag) {
    GetCurrentBucket(kWrite);
    HHBucketForPass();  // made afresh when missing; only the WZU data are written here
    SkillGroupWZUData& data = *m_SkillGroupWZUData;
    // Without memberships every time is 0: when every element holds 0 already, nothing would be stored.
    if (m_ActiveAgentList.first == nullptr && traceFlag != 1 &&
        std::all_of(std::begin(kIntervalElements), std::end(kIntervalElements),
                    [&data](W::Element element) {
                        LongVariable& value = data.Untracked(element);
                        // An element not set yet fails this test, so the method goes on and stores
                        // its 0.
                        return value.IsValid() != 0 && value.GetLongNow() == 0;
                    }) &&
        !Display())
        return;
    int64_t sums[G::kTimeStateCount] = {};
    if (m_ActiveAgentList.linkOffset >= 0) {
        for (StdObjectBase* membership = m_ActiveAgentList.first; membership != nullptr;
             membership = m_ActiveAgentList.Next(membership)) {
            const MemberStateTimes times =
                MemberIntervalStateTimes(*static_cast<AgentSkillGroup*>(membership), dateTime, traceFlag);
            for (int32_t s = 0; s < G::kTimeStateCount; ++s) {
                if (s != G::kStateTalk) sums[s] += times.times[s];
            }
            for (G::TimeState kind : G::kTalkKinds) sums[G::kStateTalk] += times[kind];
        }
    }
    for (int32_t s = 0; s < G::kTimeStateCount; ++s) {
        // Dividing after the summing loses less than a second in total: three members with 600 ms
        // each give 1, where dividing per member would give 0. A sum below 0 is not stored and the
        // element keeps its value.
        if (sums[s] >= 0) data.UpdateUnlessHeld(kIntervalElements[s], static_cast<int32_t>(sums[s] / 1000));
    }
    if (Display())
        LNQTraceMessage("1 - Group=%d TotalLoggedOnHalf =%d CurrentHHLogginTime=%d", m_PeripheralNumber,
                        static_cast<int32_t>(sums[G::kStateLoggedOn]), m_CurrentHHLogginTime);
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (traceFlag != 1 || global == nullptr || global->GetDisplayHalfHourMsg() != 1 ||
        data.Value(W::kIntervalLoggedOnTime) < 1)
        return;
    if (!g_IntervalHeaderTraced) {
        g_IntervalHeaderTraced = true;
        LNQTraceMessage(
            ",HH sec/msec ,DateTime ,Perip # ,LoggedOn ,Available ,NotReady ,Talk ,WorkReady "
            ",WorkNotReady ,Reserved ,Hold ,Interrupted ,BusyOther");
    }
    LNQTraceMessage(",HH sec/msec ,%s ,%3d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d ,%6d",
                    FormatDOSDateTime(static_cast<uint32_t>(dateTime)).c_str(), m_PeripheralNumber,
                    data.Value(W::kIntervalLoggedOnTime), data.Value(W::kIntervalAvailTime),
                    data.Value(W::kIntervalNotReadyTime), data.Value(W::kIntervalTalkTime),
                    data.Value(W::kIntervalWorkReadyTime), data.Value(W::kIntervalWorkNotReadyTime),
                    data.Value(W::kIntervalReservedStateTime), data.Value(W::kIntervalHoldTime),
                    data.Value(W::kIntervalInterruptedTime), data.Value(W::kIntervalBusyOtherTime));
}

// Fills the buckets skipped since the last table update with evenly rising totals, so that readers
// of a bucket in between do not find a stale value there. It works only when the peripheral
// supplies the state times and the current bucket has changed.
void AgentGroupPerform::InterpolateAgentStateTimes(AgentGroup* current) {
    if ((current->GetStatus() & AgentGroup::kChanged) == 0 || m_Peripheral == nullptr ||
        GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) == 0 ||
        m_CurrentPerfBucket == m_LastTableUpdatePerfBucket)
        return;
    // The buckets form a ring, so the current index can be lower than the last one. With 60
    // buckets, going from 58 to 2 gives -56, and adding 60 gives 4 buckets passed.
    int32_t passed = m_CurrentPerfBucket - m_LastTableUpdatePerfBucket;
    if (passed < 0) passed += m_NumPerfBuckets;
    // With one bucket passed there is none in between, and only the marker at the end moves on.
    if (passed > 1) {
        static constexpr G::TodayField kInterpolated[] = {
            G::kLoggedOnTimeToday,  G::kAvailTimeToday,     G::kNotReadyTimeToday,
            G::kTalkTimeToday,      G::kTalkInTimeToday,    G::kTalkOutTimeToday,
            G::kTalkOtherTimeToday, G::kWorkReadyTimeToday, G::kWorkNotReadyTimeToday};
        constexpr int32_t kFields = sizeof(kInterpolated) / sizeof(kInterpolated[0]);
        AgentGroup* last = GetBucket(m_LastTableUpdatePerfBucket);
        int32_t step[kFields] = {};
        int32_t extra[kFields] = {};
        for (int32_t f = 0; f < kFields; ++f) {
            // The difference is spread in whole seconds, the remainder going one each to the first
            // buckets. From 100 to 110 over 4 buckets, the step is 2 and the extra 2, so the
            // buckets between get 103, 106 and 108. When a total has fallen, step and extra are 0
            // and the last value is repeated.
            const int32_t difference = current->GetToday(kInterpolated[f]) - last->GetToday(kInterpolated[f]);
            step[f] = difference >= 0 ? difference / passed : 0;
            extra[f] = difference >= 0 ? difference % passed : 0;
        }
        if (Display())
            LNQTraceMessage(
                "InterpolateAgentStateTimes:: GRP=%d cur=%d last=%d passed=%d log=%d avail=%d notready=%d "
                "talk(=%d %d %d %d) workR=%d workNR=%d.",
                m_PeripheralNumber, m_CurrentPerfBucket, m_LastTableUpdatePerfBucket, passed, step[0],
                step[1], step[2], step[3], step[4], step[5], step[6], step[7], step[8]);
        AgentGroup* before = last;
        // Stops short of `passed`, because that slot is the current bucket, which already holds
        // the supplied values.
        for (int32_t k = 1; k < passed; ++k) {
            int32_t slot = m_LastTableUpdatePerfBucket + k;
            if (slot >= m_NumPerfBuckets) slot -= m_NumPerfBuckets;
            AgentGroup* bucket = GetBucket(slot);
            for (int32_t f = 0; f < kFields; ++f)
                bucket->StoreToday(kInterpolated[f],
                                   before->GetToday(kInterpolated[f]) + step[f] + (k <= extra[f] ? 1 : 0));
            if (Display())
                LNQTraceMessage("InterpolateAgentStateTimes:: GRP=%d bucket=%d object=0x%x LOGGED-ON=%d.",
                                m_PeripheralNumber, slot,
                                static_cast<unsigned>(reinterpret_cast<uintptr_t>(bucket)),
                                bucket->GetLoggedOnTimeToday());
            // The next bucket builds on this one, so the slots have to be filled in ring order.
            before = bucket;
        }
    }
    // The early return leaves the marker where it was, so a gap grows until a changed current
    // bucket arrives and is then filled in one go.
    m_LastTableUpdatePerfBucket = m_CurrentPerfBucket;
}
