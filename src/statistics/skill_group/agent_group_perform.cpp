/*
 * Keeps the statistics of one skill group as a ring of AgentGroup buckets, a pair of half-hour
 * objects and the WZU data sets. Slots whose counters did not change share one reference-counted
 * bucket. The first write in a slot swaps in a private copy, and SelectNextBucket carries the
 * current bucket into the next slot while the oldest bucket is dropped or pooled. The code relies
 * on two things throughout: a bucket's reference count equals the number of slots holding it, and
 * a bucket marked kChanged sits in the current slot alone. A group received by state transfer is
 * checked against both before its peripheral hashes it in.
 */
#include "statistics/skill_group/agent_group_perform.h"

#include <unordered_map>

#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "model/peripheral/peripheral.h"
#include "statistics/skill_group/logged_out_agent.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"
#include "statistics/skill_group/skill_group_call_queue.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_peripheral.h"

IMPLEMENT_STD_CLASS(AgentGroupPerform, StdObject)

AgentGroupPerform::AgentGroupPerform() {
    InitMembers();
}

// The order matters: InitializeWZUData reads the client type through m_Peripheral and also
// m_MRDomainID, and the buckets made by CreatePerfBuckets take number, priority, client type and
// domain from the members. All of these are therefore set before either call.
AgentGroupPerform::AgentGroupPerform(int32_t buckets, int32_t peripheralNumber, int16_t priority,
                                     int32_t skillTargetID, int32_t currentHalfHour,
                                     PeripheralBase* peripheral, int32_t mediaRoutingDomainID) {
    InitMembers();
    m_PeripheralNumber = peripheralNumber;
    m_Priority = priority;
    m_SkillTargetID = skillTargetID;
    m_Peripheral = peripheral;
    m_MRDomainID = mediaRoutingDomainID;
    InitializeWZUData();
    m_NumPerfBuckets = buckets;
    // A peripheral with a QTF source of agent state times gets one slot more than asked for, so
    // 100 becomes 101. SelectNextBucket tests the same setting and then gives every slot a bucket
    // of its own.
    if (peripheral != nullptr && GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*peripheral) != 0)
        ++m_NumPerfBuckets;
    m_CurrentPerfBucket = 0;
    m_LastTableUpdatePerfBucket = 0;
    m_CurrentHHBucket = currentHalfHour;
    SetHashKeys();
    CreatePerfBuckets();
    m_BaseHHTime = GetGlobalInformation()->GetCurrentTime();
}

AgentGroupPerform::~AgentGroupPerform() {
    ClearActiveSkillGroupList(1);
    ClearLoggedOutTo5AgentList();
    DestroyPerfBuckets();
    DestroyWZUData();
    FreeFieldBlock(m_EnterpriseName);
    FreeFieldBlock(m_PeripheralName);
    FreeFieldBlock(m_Description);
}

// Sets plain values and empty lists and releases nothing, so it belongs at the start of
// construction. The value -1 stands for not set yet in the identifiers, the half-hour index and
// the date-times.
void AgentGroupPerform::InitMembers() {
    m_DepartmentID = -1;
    m_PeripheralNumber = -1;
    m_SkillTargetID = -1;
    m_AvailableHoldoffDelay = -1;
    m_Priority = 0;
    m_UserDeletable = 1;
    m_HashKeyByNumber = -1;
    m_HashKeyBySkillTargetID = -1;
    m_FirstBucket = 1;
    m_CurrentPerfBucket = 0;
    m_NumPerfBuckets = 0;
    m_CurrentHHBucket = -1;
    m_LastTableUpdatePerfBucket = 0;
    m_DailyStartTime = m_DailyCurrentTime = m_DailyReportInterval = -1;
    m_RestoreDateTime = m_SaveHHDateTime = -1;
    m_MRDomainID = -1;
    // The memberships and logged-out agents link themselves at their first link member (set by their
    // owners when they land); the lists start empty.
    m_ActiveAgentList = ObjectList();
    m_LoggedOutTo5AgentList = ObjectList();
    // Logged-out agents are chained through a link member inside LoggedOutAgent, so the list must
    // know that member's offset before the first agent is added.
    m_LoggedOutTo5AgentList.linkOffset = MemberOffsetOf(&LoggedOutAgent::m_LoggedOutTo5AgentList);
}

// Lists the members that take part in a state transfer. The two hash keys and m_HHBucketReached
// are not among them, which is why TransferComplete sets them again; a new member that is left out
// here needs the same treatment. Version 0 or below carries the base class fields alone.
void AgentGroupPerform::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_PeripheralNumber, FT_LONG);
    STD_FIELD(m_Priority, FT_SHORT);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_DepartmentID, FT_LONG);
    STD_FIELD(m_BaseSkillTargetID, FT_LONG);
    STD_FIELD(m_AvailableHoldoffDelay, FT_LONG);
    STD_FIELD(m_Extension, FT_STD_STRING);
    STD_FIELD(m_ConfigParam, FT_STD_STRING);
    STD_FIELD(m_FirstBucket, FT_LONG);
    STD_FIELD(m_CurrentPerfBucket, FT_LONG);
    STD_FIELD(m_NumPerfBuckets, FT_LONG);
    STD_FIELD(m_CurrentHHBucket, FT_LONG);
    STD_FIELD(m_LastTableUpdatePerfBucket, FT_LONG);
    AddField(&m_AGPerfBucket, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_AGPerfBucket)), "m_AGPerfBucket");
    AddField(&m_UnusedPerfObjects, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_UnusedPerfObjects)),
             "m_UnusedPerfObjects");
    STD_FIELD(m_CurrentHHObject, FT_OBJECT_REF);
    STD_FIELD(m_PreviousHHObject, FT_OBJECT_REF);
    STD_FIELD(m_LastHHUpdateTime, FT_TIME);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_BaseHHTime, FT_TIME);
    STD_FIELD(m_CurrentHHLogginTime, FT_LONG);
    STD_FIELD(m_PendingAgentStateTimeUpdate, FT_LONG);
    STD_FIELD(m_NumActiveAgents, FT_LONG);
    STD_FIELD(m_ActiveAgentList, FT_OBJECT_LIST);
    STD_FIELD(m_NumLoggedOutTo5Agents, FT_LONG);
    STD_FIELD(m_LoggedOutTo5AgentList, FT_OBJECT_LIST);
    STD_FIELD(m_SkillGroupWZUData, FT_OBJECT_REF);
    STD_FIELD(m_DailySkillGroupWZUData, FT_OBJECT_REF);
    STD_FIELD(m_DailyStartTime, FT_LONG);
    STD_FIELD(m_DailyCurrentTime, FT_LONG);
    STD_FIELD(m_DailyReportInterval, FT_LONG);
    STD_FIELD(m_RestoreSkillGroupWZUData, FT_OBJECT_REF);
    STD_FIELD(m_SaveHHSkillGroupWZUData, FT_OBJECT_REF);
    STD_FIELD(m_RestoreDateTime, FT_LONG);
    STD_FIELD(m_SaveHHDateTime, FT_LONG);
    STD_FIELD(m_CallQueue, FT_OBJECT_REF);
    STD_FIELD(m_Tracing, FT_LONG);
    STD_FIELD(m_AgentTracing, FT_LONG);
    STD_FIELD(m_BaseLoggedOnTimeSession, FT_LONG);
    STD_FIELD(m_BaseAvailTimeSession, FT_LONG);
    STD_FIELD(m_BaseNotReadyTimeSession, FT_LONG);
    STD_FIELD(m_RouterCallsInQueue, FT_LONG);
    STD_FIELD(m_LongestRouterCallInQueue, FT_TIME);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_IsIPTA, FT_BOOL);
    STD_FIELD(m_IsDefaultEntry, FT_BOOL);
    STD_FIELD(m_EnterpriseName, FT_C_STRING);
    STD_FIELD(m_Description, FT_C_STRING);
    STD_FIELD(m_UserDeletable, FT_BOOL);
    STD_FIELD(m_PeripheralName, FT_C_STRING);
    STD_FIELD(m_PQID, FT_LONG);
    // This field exists in the list only when the peripheral has its TDM members, so the set of
    // fields depends on that setting as well as on the version.
    if (Peripheral::HasTDMMembers()) STD_FIELD(m_currentSnapshotRequestID, FT_STD_STRING);
    (void)withStatics;
}

// Finishes a received group. Without a peripheral it stops early, and the group is neither
// repaired nor hashed in. Otherwise the ring is repaired before HashInAgentGroupPerform, so that
// the peripheral's tables get a group whose slots can already be used.
void AgentGroupPerform::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_HHBucketReached = true;
    if (m_Peripheral == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "AgentGroupPerform::TransferComplete - State Transfer Failed!");
        return;
    }
    SetHashKeys();
    RepairReceivedRing();
    GetSkillGroupPeripheral().HashInAgentGroupPerform(*m_Peripheral, *this);
}

// Decides between keeping the received ring and starting a new one. A ring with the right size, a
// current slot in range and a bucket in every slot is kept, and just its last update slot and its
// sharing are corrected. Anything else is replaced by a fresh ring, which loses the received
// counters.
void AgentGroupPerform::RepairReceivedRing() {
    // The ring is used without bounds checks on every write: a received ring must be whole. It has two slots
    // at least: in a ring of one the current slot is the oldest, and the advance would pool the bucket it
    // keeps in that slot.
    bool whole = m_NumPerfBuckets > 1 && m_AGPerfBucket.GetSize() == m_NumPerfBuckets &&
                 m_CurrentPerfBucket >= 0 && m_CurrentPerfBucket < m_NumPerfBuckets;
    // Stops at the first empty slot. RepairReceivedSharing dereferences every slot's bucket
    // without a null test, so it may run only after this check has passed.
    for (int32_t slot = 0; whole && slot < m_AGPerfBucket.GetSize(); ++slot)
        whole = m_AGPerfBucket.GetAt(slot) != nullptr;
    // One missing set is enough to rebuild both: InitializeWZUData destroys the one that did
    // arrive and sets the daily times back to -1.
    if (m_SkillGroupWZUData == nullptr || m_DailySkillGroupWZUData == nullptr) {
        QVOTraceMessage(FAIL_STATISTICS, "AgentGroupPerform::TransferComplete - WZU data missing!");
        InitializeWZUData();
    }
    if (whole) {
        // The state times spread over the slots since this one walk the ring from it: a slot outside the
        // ring would walk it up to 2^31 times, writing slot 0's bucket over and over.
        if (m_LastTableUpdatePerfBucket < 0 || m_LastTableUpdatePerfBucket >= m_NumPerfBuckets) {
            QVOTraceMessage(
                FAIL_STATISTICS,
                "AgentGroupPerform::TransferComplete - ring violation (last update slot %d of %d)!",
                m_LastTableUpdatePerfBucket, m_NumPerfBuckets);
            // The current slot has just been checked to be in range, so it is a valid replacement
            // for the bad index.
            m_LastTableUpdatePerfBucket = m_CurrentPerfBucket;
        }
        RepairReceivedSharing();
        return;
    }
    QVOTraceMessage(FAIL_STATISTICS, "AgentGroupPerform::TransferComplete - ring violation (%d slots of %d)!",
                    m_AGPerfBucket.GetSize(), m_NumPerfBuckets);
    // The received buckets stay where they are (their counts cannot be trusted to destroy them); the skill
    // group starts a ring of its own.
    m_AGPerfBucket.RemoveAll();
    m_UnusedPerfObjects.RemoveAll();
    // A plausible slot count is kept even though the ring itself is rebuilt. One slot or fewer, or
    // more than ten times the default, falls back to the default, which also bounds what
    // CreatePerfBuckets allocates for a corrupt count.
    if (m_NumPerfBuckets <= 1 || m_NumPerfBuckets > 10 * kDefaultBuckets) m_NumPerfBuckets = kDefaultBuckets;
    m_CurrentPerfBucket = 0;
    m_LastTableUpdatePerfBucket = 0;
    // The pointers are cleared first because CreatePerfBuckets ends in CreateHHObjects, which
    // destroys whatever these two still point to.
    m_CurrentHHObject = m_PreviousHHObject = nullptr;
    CreatePerfBuckets();
}

// Recounts the holders of each bucket and corrects what disagrees. In a new ring of 5 slots the
// first bucket sits in slots 0 and 4 and the middle one in slots 1 to 3, so the counts must be 2
// and 3; a middle bucket that arrives with 2 is set to 3. Needs a ring without empty slots.
void AgentGroupPerform::RepairReceivedSharing() {
    // Each bucket counts the slots that hold it: a count below them releases (or destroys) a bucket that
    // other slots still hold when the ring advances. Only the current slot's bucket may be written in place,
    // and a pooled bucket is held by no slot and pooled once (else it is handed out twice).
    std::unordered_map<AgentGroup*, int32_t> held;
    for (int32_t slot = 0; slot < m_AGPerfBucket.GetSize(); ++slot) ++held[m_AGPerfBucket.GetAt(slot)];
    AgentGroup* current = m_AGPerfBucket.GetAt(m_CurrentPerfBucket);
    bool traced = false;
    auto violation = [&](const char* what, int32_t a, int32_t b) {
        // One trace line per transfer is enough: later violations are still corrected, but without
        // a message.
        if (!traced)
            QVOTraceMessage(FAIL_STATISTICS,
                            "AgentGroupPerform::TransferComplete - ring violation (%s %d %d)!", what, a, b);
        traced = true;
    };
    for (const auto& [bucket, count] : held) {
        if (bucket->GetNumReferenced() != count) {
            violation("reference count", bucket->GetNumReferenced(), count);
            bucket->SetNumReferenced(count);
        }
        // Clearing kChanged makes the next write to this bucket's slot go through the copy in
        // CurrentBucketSlow. Left set, the write would go straight into a bucket that other slots
        // show as their own history.
        if ((bucket->GetStatus() & AgentGroup::kChanged) != 0 && (bucket != current || count != 1)) {
            violation("changed bucket shared", count, bucket == current ? 1 : 0);
            bucket->ClearStatusBits(AgentGroup::kChanged);
        }
    }
    // Runs from the end so that RemoveAt shifts entries already visited. When a bucket is pooled
    // twice, the entry with the higher index stays and the lower one goes. Rejected entries are
    // removed from the pool but not destroyed, since a slot or the other entry still refers to
    // them.
    for (int32_t i = m_UnusedPerfObjects.GetSize() - 1; i >= 0; --i) {
        AgentGroup* pooled = m_UnusedPerfObjects.GetAt(i);
        // Held by no slot and pooled once (the pool's entries go into the map as held by none).
        if (pooled != nullptr && held.emplace(pooled, 0).second) continue;
        violation("pooled bucket in slot use", i, pooled != nullptr ? 1 : 0);
        m_UnusedPerfObjects.RemoveAt(i);
    }
}

// Takes the low five bits, giving a key from 0 to 31: number 301 gives 13 and skill target 7001
// gives 25. A number still at -1 gives 31. Must run again whenever either number changes.
void AgentGroupPerform::SetHashKeys() {
    m_HashKeyByNumber = m_PeripheralNumber & 0x1f;
    m_HashKeyBySkillTargetID = m_SkillTargetID & 0x1f;
}

// Gives -1 for a group without a peripheral, so callers can ask before one is set.
int32_t AgentGroupPerform::ClientType() const {
    return m_Peripheral != nullptr ? m_Peripheral->GetClientType() : -1;
}

// The new bucket is returned without a reference being added here. Whoever puts it in a slot calls
// AddReference once for that slot; the half-hour objects are owned through their pointers instead.
AgentGroup* AgentGroupPerform::MakeBucket() {
    auto* bucket = new AgentGroup(m_PeripheralNumber, m_Priority);
    bucket->Register();
    bucket->Initialize(ClientType(), m_MRDomainID);
    return bucket;
}

// Replaces both objects together, so a pointer taken earlier from either half-hour getter is no
// longer valid afterwards.
void AgentGroupPerform::CreateHHObjects() {
    m_HHBucketReached = true;
    DestroyObject(m_CurrentHHObject);
    DestroyObject(m_PreviousHHObject);
    m_CurrentHHObject = MakeBucket();
    m_PreviousHHObject = MakeBucket();
}

// Builds the ring with at most two buckets, whatever its length. With 4 slots the result is first,
// middle, middle, first, each bucket counted twice; with 2 slots both hold the first one. The last
// slot shares with slot 0 because it is the one before it in the ring, so the first write finds
// the bucket shared, as it would after an advance. The callers empty the ring and the pool
// beforehand.
int32_t AgentGroupPerform::CreatePerfBuckets() {
    m_AGPerfBucket.SetSize(m_NumPerfBuckets);
    if (m_NumPerfBuckets > 0) {
        AgentGroup* first = MakeBucket();
        m_AGPerfBucket.SetAt(0, first);
        first->AddReference();
        if (m_NumPerfBuckets > 1) {
            m_AGPerfBucket.SetAt(m_NumPerfBuckets - 1, first);
            first->AddReference();
        }
        if (m_NumPerfBuckets > 2) {
            AgentGroup* middle = MakeBucket();
            for (int32_t slot = 1; slot <= m_NumPerfBuckets - 2; ++slot) {
                m_AGPerfBucket.SetAt(slot, middle);
                middle->AddReference();
            }
        }
    }
    if (m_UnusedPerfObjects.GetSize() != 0)
        QVOTraceMessage(FAIL_MESSAGE,
                        "AgentGroupPerform::CreatePerfBuckets - UnusedPerfObjects array is not empty!");
    m_UnusedPerfObjects.RemoveAll();
    CreateHHObjects();
    if (m_NumPerfBuckets > 0) {
        // Stamping the current and the oldest slot reaches both buckets: with the current slot at
        // 0 the oldest is slot 1, which holds the middle bucket when there are more than two
        // slots.
        GetBucket(m_CurrentPerfBucket)->SetAbsoluteHalfHour(m_CurrentHHBucket);
        GetOldestBucket()->SetAbsoluteHalfHour(m_CurrentHHBucket);
    }
    // The call queue and its pool come with the call model.
    return 1;
}

// Gives the current slot's bucket for reading or writing. A write to a bucket not marked kChanged
// first replaces it in this slot by a copy, so the slots behind keep their values; further writes
// in the same slot find kChanged set and use that copy. An unknown access type is traced and then
// served like a read, without a copy.
AgentGroup* AgentGroupPerform::CurrentBucketSlow(int32_t accessType) {
    AgentGroup* bucket = GetBucket(m_CurrentPerfBucket);
    if (accessType == kWrite) {
        if ((bucket->GetStatus() & AgentGroup::kChanged) == 0) {
            // After an advance the bucket is held by the previous slot too, so at least one
            // reference should remain here. Zero or less means that the counts no longer match the
            // slots.
            const int32_t left = bucket->ReleaseReference();
            if (left <= 0)
                QVOTraceMessage(FAIL_STATISTICS,
                                "AgentGroupPerform::GetCurrentBucket - numRef violation (%d)!", left);
            AgentGroup* fresh = GetFreeBucket();
            // A bucket from the pool still has the counters of its last use. Copying over them
            // lets the new slot continue from the running totals.
            fresh->CopyCounters(*bucket);
            m_AGPerfBucket.SetAt(m_CurrentPerfBucket, fresh);
            const int32_t count = fresh->AddReference();
            if (count != 1)
                QVOTraceMessage(FAIL_STATISTICS,
                                "AgentGroupPerform::GetCurrentBucket - numRef violation (%d)!", count);
            fresh->SetAbsoluteHalfHour(m_CurrentHHBucket);
            // kChanged lets the next write use this bucket directly, while kDeltaPending makes
            // SelectNextBucket refuse to advance until the bit has been cleared.
            fresh->SetStatusBits(AgentGroup::kChanged | AgentGroup::kDeltaPending);
            bucket = fresh;
        }
    } else if (accessType != kRead) {
        QVOTraceMessage(FAIL_AGENT, "AgentGroupPerform::GetCurrentBucket - Invalid access type specified.");
    }
    if (bucket->GetPeripheralNumber() != m_PeripheralNumber)
        QVOTraceMessage(FAIL_STATISTICS,
                        "AgentGroupPerform::GetCurrentBucket - PeripheralNumber:%d does not match %d!",
                        m_PeripheralNumber, bucket->GetPeripheralNumber());
    return bucket;
}

// Fallback for an index outside the ring: slot 0's bucket, so the caller still gets an object, or
// null when the ring has no slots at all.
AgentGroup* AgentGroupPerform::BucketOutsideRing(int32_t index) {
    QVOTraceMessage(FAIL_STATISTICS, "AgentGroupPerform::GetBucket - bucket violation (%d)!", index);
    return m_AGPerfBucket.GetSize() > 0 ? m_AGPerfBucket.GetAt(0) : nullptr;
}

// Stores the moment the wait began instead of its length, so the age keeps growing without further
// updates. A wait of 90 s is stored as now minus 900,000,000 ticks. Zero seconds counts as a call
// that has just arrived if m_RouterCallsInQueue is above 0, so that count must be set first;
// otherwise 0 is stored, meaning no call.
void AgentGroupPerform::SetLongestRouterCallInQueue(int32_t seconds) {
    constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns units
    if (seconds > 0 || (seconds == 0 && m_RouterCallsInQueue > 0)) {
        // The product needs 64 bits: in 32 bits it would overflow from 215 seconds on.
        m_LongestRouterCallInQueue =
            GetGlobalInformation()->GetCurrentTime() - static_cast<uint64_t>(seconds) * kTicksPerSecond;
    } else {
        m_LongestRouterCallInQueue = 0;
    }
}

int32_t AgentGroupPerform::GetLongestRouterCallInQueueTime() const {
    constexpr uint64_t kTicksPerSecond = 10000000;
    if (m_LongestRouterCallInQueue == 0) return 0;
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    // The values are unsigned, so a clock set back behind the start would otherwise wrap to a huge
    // wait. Below, the division drops part seconds: 89.9 s is reported as 89.
    if (now <= m_LongestRouterCallInQueue) return 0;
    return static_cast<int32_t>((now - m_LongestRouterCallInQueue) / kTicksPerSecond);
}

int32_t AgentGroupPerform::GetNumCallsQueued() {
    return GetSkillGroupCallQueue().GetNumCallsQueued(*this);
}

AgentGroup* AgentGroupPerform::GetPreviousBucket() {
    int32_t index = m_CurrentPerfBucket - 1;
    if (index < 0) index = m_NumPerfBuckets - 1;
    return GetBucket(index);
}

// Moves the caller's index one slot back and wraps from 0 to the last slot. It does not notice
// when it has gone round the ring, so the caller must count its steps.
AgentGroup* AgentGroupPerform::StepBackBucket(int32_t& index) {
    --index;
    if (index < 0) index = m_NumPerfBuckets - 1;
    return GetBucket(index);
}

// Advances the ring by one slot. An idle group keeps one bucket in all slots: with 4 slots its
// count goes from 4 to 3 when the oldest slot lets go and back to 4 when the new current slot
// takes it. This is why a ring needs two slots, as the count must not reach 0 in between.
void AgentGroupPerform::SelectNextBucket() {
    AgentGroup* oldest = GetOldestBucket();
    AgentGroup* current = GetCurrentBucket(kRead);
    // Changes not yet picked up would be lost from view, so the ring stays where it is and the
    // caller gets no result telling it so, just the trace.
    if ((current->GetStatus() & AgentGroup::kDeltaPending) != 0) {
        QVOTraceMessage(FAIL_STATISTICS, "AgentGroupPerform::SelectNextBucket - DeltaDataPending!");
        return;
    }
    if (m_Peripheral != nullptr &&
        GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0) {
        // Every slot keeps its own bucket, so that state times applied later can be spread over the slots
        // they skipped.
        current = GetCurrentBucket(kWrite);
        // The write access may have made a copy and marked it as pending although no counter
        // changed, so the mark is taken off again.
        current->ClearStatusBits(AgentGroup::kDeltaPending);
    }
    // From here on the bucket belongs to two slots, so the next write must make a copy.
    current->ClearStatusBits(AgentGroup::kChanged);
    // The slot after the current one is about to be overwritten, so its reference has to be given
    // back first. The bucket is let go when no other slot holds it.
    if (oldest->ReleaseReference() <= 0) ReleaseBucket(oldest);
    ++m_CurrentPerfBucket;
    if (m_CurrentPerfBucket >= m_NumPerfBuckets) m_CurrentPerfBucket = 0;
    m_AGPerfBucket.SetAt(m_CurrentPerfBucket, current);
    current->AddReference();
}

AgentGroup* AgentGroupPerform::GetCurrentHHBucket() {
    m_HHBucketReached = true;
    if (m_CurrentHHObject == nullptr) {
        QVOTraceMessage(FAIL_STATISTICS,
                        "AgentGroupPerform::GetCurrentHHBucket - CurrentHHObject violation!");
        CreateHHObjects();
    }
    return m_CurrentHHObject;
}

// When the previous object is missing, the current one is renewed with it, so its counters start
// again too.
AgentGroup* AgentGroupPerform::GetPreviousHHBucket() {
    if (m_PreviousHHObject == nullptr) {
        QVOTraceMessage(FAIL_STATISTICS,
                        "AgentGroupPerform::GetPreviousHHBucket - PreviousHHObject violation!");
        CreateHHObjects();
    }
    return m_PreviousHHObject;
}

// Takes from the end of the pool, where removal moves no other entry. Nothing is reset here: the
// caller must overwrite the counters and the half hour, as CurrentBucketSlow does.
AgentGroup* AgentGroupPerform::GetFreeBucket() {
    const int32_t size = m_UnusedPerfObjects.GetSize();
    if (size > 0) {
        AgentGroup* bucket = m_UnusedPerfObjects.GetAt(size - 1);
        m_UnusedPerfObjects.RemoveAt(size - 1);
        return bucket;
    }
    return MakeBucket();
}

// Takes over a bucket that no slot holds any more. Depending on the peripheral's setting it is
// kept for GetFreeBucket or destroyed; a group without a peripheral destroys it.
void AgentGroupPerform::ReleaseBucket(AgentGroup* bucket) {
    if (bucket == nullptr) return;
    if (m_Peripheral != nullptr &&
        GetSkillGroupPeripheral().GetSaveUnusedPerfObjects(*m_Peripheral, 0) != 0) {
        m_UnusedPerfObjects.Add(bucket);
        return;
    }
    DestroyObject(bucket);
}

// To be called after m_PeripheralNumber changes. Pooled buckets are included because they return
// to the ring later, and CurrentBucketSlow traces a bucket whose number differs. A shared bucket
// is simply set once per slot.
void AgentGroupPerform::SetBucketPeripheralNumbers() {
    for (int32_t i = 0; i < m_UnusedPerfObjects.GetSize(); ++i)
        m_UnusedPerfObjects.GetAt(i)->SetPeripheralNumber(m_PeripheralNumber);
    for (int32_t i = 0; i < m_AGPerfBucket.GetSize(); ++i)
        m_AGPerfBucket.GetAt(i)->SetPeripheralNumber(m_PeripheralNumber);
    if (m_CurrentHHObject != nullptr) m_CurrentHHObject->SetPeripheralNumber(m_PeripheralNumber);
    if (m_PreviousHHObject != nullptr) m_PreviousHHObject->SetPeripheralNumber(m_PeripheralNumber);
}

void AgentGroupPerform::DestroyPerfBuckets() {
    // No slot holds a pooled bucket, so it is destroyed without looking at its count.
    for (int32_t i = 0; i < m_UnusedPerfObjects.GetSize(); ++i) DestroyObject(m_UnusedPerfObjects.GetAt(i));
    m_UnusedPerfObjects.RemoveAll();
    for (int32_t i = 0; i < m_AGPerfBucket.GetSize(); ++i) {
        AgentGroup* bucket = m_AGPerfBucket.GetAt(i);
        // A shared bucket is met once for every slot that holds it and is destroyed at the last:
        // with a count of 2 the first visit leaves 1 and the second destroys it. A count that is
        // too low would destroy it while a later slot still points to it.
        if (bucket != nullptr && bucket->ReleaseReference() <= 0) DestroyObject(bucket);
    }
    m_AGPerfBucket.RemoveAll();
    DestroyObject(m_CurrentHHObject);
    DestroyObject(m_PreviousHHObject);
    m_CurrentHHObject = m_PreviousHHObject = nullptr;
    DestroyObject(m_CallQueue);
    m_CallQueue = nullptr;
}

// Starts the statistics again with the same number of slots. The indexes go back before
// CreatePerfBuckets because it stamps the bucket at m_CurrentPerfBucket with m_CurrentHHBucket,
// here -1. The call queue went with the old buckets, while the restored and saved half-hour data
// stay.
void AgentGroupPerform::ResetPerfBuckets() {
    DestroyPerfBuckets();
    m_FirstBucket = 1;
    m_CurrentPerfBucket = 0;
    m_CurrentHHBucket = -1;
    m_LastTableUpdatePerfBucket = 0;
    m_CurrentHHLogginTime = 0;
    InitializeWZUData();
    CreatePerfBuckets();
    // The memberships leave the list without being told (the agent model's clearing of its memberships
    // comes with it); the logged-out agents are destroyed.
    ClearActiveSkillGroupList(0);
    ClearLoggedOutTo5AgentList();
}

void AgentGroupPerform::DestroyWZUData() {
    for (SkillGroupWZUData** data : {&m_SkillGroupWZUData, &m_DailySkillGroupWZUData,
                                     &m_RestoreSkillGroupWZUData, &m_SaveHHSkillGroupWZUData}) {
        DestroyObject(*data);
        *data = nullptr;
    }
}

// Renews the current and daily data sets, then decides which elements of the current one begin at
// 0. Elements not named keep the value they were created with, and so does the whole daily set.
// Client types 13 and 15 and those that do not count from zero stop before any element is set.
void AgentGroupPerform::InitializeWZUData() {
    DestroyObject(m_SkillGroupWZUData);
    DestroyObject(m_DailySkillGroupWZUData);
    m_SkillGroupWZUData = new SkillGroupWZUData();
    m_SkillGroupWZUData->Register();
    m_DailySkillGroupWZUData = new SkillGroupWZUData();
    m_DailySkillGroupWZUData->Register();
    m_DailyStartTime = m_DailyCurrentTime = m_DailyReportInterval = -1;
    const int32_t clientType = ClientType();
    if (clientType == 13 || clientType == 15) return;
    if (!AgentGroup::CountsFromZero(clientType)) {
        QVOTraceMessage(FAIL_CONFIG,
                        "AgentGroupPerform::InitializeWZUData - Invalid client type specified %d",
                        clientType);
        return;
    }
    using W = SkillGroupWZUData;
    SkillGroupWZUData& data = *m_SkillGroupWZUData;
    for (W::Element element : {W::kAgentsLoggedOn,         W::kAgentsAvail,
                               W::kAgentsNotReady,         W::kAgentsReady,
                               W::kAgentsTalkingIn,        W::kAgentsWorkReady,
                               W::kAgentsWorkNotReady,     W::kAgentsBusyOther,
                               W::kAgentsReserved,         W::kAgentsHold,
                               W::kLoggedOnTimeTo5,        W::kAvailTimeTo5,
                               W::kNotReadyTimeTo5,        W::kTalkTimeTo5,
                               W::kTalkInTimeTo5,          W::kWorkReadyTimeTo5,
                               W::kWorkNotReadyTimeTo5,    W::kBusyOtherTimeTo5,
                               W::kReservedStateTimeTo5,   W::kHoldTimeTo5,
                               W::kCallsInProgress,        W::kNumAgentsInterruptedNow,
                               W::kInterruptedTimeTo5,     W::kNumHZXAvailable,
                               W::kNumApplicationAvailable})
        data[element].SetValue(0);
    for (W::Element element :
         {W::kPercentUtilizationTo5, W::kAvgHandledCallsTimeTo5, W::kAvgHandledCallsTalkTimeTo5})
        data[element].SetValue(-2);
    // Groups of other media routing domains leave the outbound, preview, reserve and queued-call
    // elements below as created, so m_MRDomainID must be known before this method runs.
    if (m_MRDomainID != 1) return;
    for (W::Element element : {W::kAgentsTalkingOut,        W::kTalkOutTimeTo5,     W::kAgentsTalkingOther,
                               W::kTalkOtherTimeTo5,        W::kAutoOutCallsTo5,    W::kAutoOutCallsTimeTo5,
                               W::kAutoOutCallsTalkTimeTo5, W::kPreviewCallsTo5,    W::kPreviewCallsTimeTo5,
                               W::kPreviewCallsTalkTimeTo5, W::kReserveCallsTo5,    W::kReserveCallsTimeTo5,
                               W::kReserveCallsTalkTimeTo5, W::kTalkingAutoOut,     W::kTalkAutoOutTimeTo5,
                               W::kTalkingPreview,          W::kTalkPreviewTimeTo5, W::kTalkingReserve,
                               W::kTalkReserveTimeTo5,      W::kCallsQueuedNow})
        data[element].SetValue(0);
}

// Adds this group's share to a record that may already hold other groups' shares. The bucket's
// counters go in first, by read access so that no copy is made, then the agent counts from the WZU
// data.
void AgentGroupPerform::AddToRTAgentGroup(RTAgentGroup& record) {
    GetCurrentBucket(kRead)->AddToRTAgentGroup(record);
    if (m_SkillGroupWZUData == nullptr) return;
    using W = SkillGroupWZUData;
    using R = RTAgentGroup;
    static constexpr struct {
        W::Element count;
        R::Field field;
    } kCounts[] = {{W::kAgentsLoggedOn, R::kAgentsLoggedOn},
                   {W::kAgentsAvail, R::kAgentsAvail},
                   {W::kAgentsReady, R::kAgentsReady},
                   {W::kAgentsNotReady, R::kAgentNotReady},
                   {W::kAgentsTalkingIn, R::kAgentsTalkingIn},
                   {W::kAgentsTalkingOut, R::kAgentsTalkingOut},
                   {W::kAgentsTalkingOther, R::kAgentsTalkingOther},
                   {W::kAgentsWorkNotReady, R::kAgentWorkNotReady},
                   {W::kAgentsWorkReady, R::kAgentsWorkReady},
                   {W::kAgentsBusyOther, R::kAgentsBusyOther},
                   {W::kAgentsReserved, R::kAgentsReserved},
                   {W::kAgentsHold, R::kAgentsHold}};
    for (const auto& row : kCounts) {
        const int32_t count = m_SkillGroupWZUData->Value(row.count);
        // A negative count means the element has no value for this group, and adding it would
        // lower the total.
        if (count < 0) continue;
        // A negative field has no value yet and is replaced, not added to: with -1 in the record a
        // count of 3 gives 3, not 2, and a second group with 2 then makes it 5.
        if (record.Get(row.field) < 0) {
            record.SetCount(row.field, count);
        } else {
            record.Add(row.field, count);
        }
    }
}
