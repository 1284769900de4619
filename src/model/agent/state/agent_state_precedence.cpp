/*
 * Reduces the states of an agent's memberships in one MRD to a single state.
 * ComputeFromMemberships folds them one by one through Combine, which ranks each pair by the
 * shared constant table. ApplyVoiceBusyOtherRule is a separate step that reads the entry's stored
 * state, so it must run before that state is overwritten.
 */
#include "model/agent/state/agent_state_precedence.h"

#include <map>
#include <set>

#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"

namespace agent_precedence {
namespace {

namespace as = agent_state;

const std::map<int32_t, std::set<int32_t>>& Table() {
    static const std::map<int32_t, std::set<int32_t>> table = [] {
        std::map<int32_t, std::set<int32_t>> t;
        // Holds the states that beat the row being written, growing from strongest to weakest, so
        // the order of inserts and assignments is the ranking.
        std::set<int32_t> beaten{as::WORK_READY};
        t[as::PAUSED] = beaten;
        t[as::HOLD] = beaten;
        // Inserted only after both rows are stored, so PAUSED and HOLD do not beat each other.
        beaten.insert({as::PAUSED, as::HOLD});
        t[as::RESERVED] = beaten;
        beaten.insert(as::RESERVED);
        t[as::INTERRUPTED] = beaten;
        beaten.insert(as::INTERRUPTED);
        t[as::WORK_NOT_READY] = beaten;
        beaten.insert(as::WORK_NOT_READY);
        t[as::READY] = beaten;
        t[as::NOT_ACTIVE] = beaten;
        beaten.insert({as::READY, as::NOT_ACTIVE});
        t[as::NOT_READY] = beaten;
        beaten.insert(as::NOT_READY);
        t[as::BUSY_OTHER] = beaten;
        return t;
    }();
    return table;
}

}  // namespace

bool HasRow(int32_t state) {
    return Table().count(state) != 0;
}

bool Beats(int32_t winner, int32_t state) {
    auto row = Table().find(state);
    return row != Table().end() && row->second.count(winner) != 0;
}

int32_t Combine(int32_t result, int32_t state) {
    if (state == as::LOGIN || state == as::LOGOUT) return result;
    // WORK_READY has no row, so the HasRow test below would drop it.
    if (state == as::WORK_READY) return as::WORK_READY;
    if (!HasRow(state)) return result;
    // HOLD then RESERVED keeps HOLD, which is in RESERVED's row; the starting LOGOUT is in no row,
    // so it gives way.
    return Beats(result, state) ? result : state;
}

int32_t ComputeFromMemberships(const MRDListEntry& entry) {
    int32_t result = as::LOGOUT;
    for (int32_t i = 0; i < entry.GetNumSkillGroups(); ++i) {
        const AgentSkillGroup* membership = entry.GetSkillGroup(i);
        if (membership == nullptr || !membership->IsActive() || membership->IsBaseGroupThatHasSubgroups())
            continue;
        const int32_t state = membership->GetState();
        // Combine would ignore these two, as they have no row.
        if (state == as::TALKING || state == as::ACTIVE) return state;
        result = Combine(result, state);
    }
    return result;
}

int32_t ApplyVoiceBusyOtherRule(const MRDListEntry& entry, int32_t computed, int32_t oldState,
                                int32_t newState) {
    if (computed == as::READY && (oldState == as::BUSY_OTHER || newState == as::BUSY_OTHER))
        return entry.GetState();
    return computed;
}

}  // namespace agent_precedence
