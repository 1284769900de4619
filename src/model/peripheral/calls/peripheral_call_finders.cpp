// The finders of a peripheral's call tables: the first match in bucket order (buckets 0 to 256, each from
// head to tail); a finder keyed by call ID looks only at the bucket of that ID.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "messages/peripheral/csta/csta_event_template.h"
#include "model/peripheral/calls/call_list_form.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"

namespace {

// A null on either side is no match, not even null against null, so a side without an agent cannot
// satisfy a search that names one.
bool AgentEquals(const char* have, const char* want) {
    return have != nullptr && want != nullptr && std::strcmp(have, want) == 0;
}

}  // namespace

// For keys that say nothing about the bucket, so a miss costs a walk over the whole table. The
// link to the next call is read after `match` has run; a predicate must therefore not unfile the
// call it is given.
template <class Match>
PeripheralCall* PeripheralCallLists::FindAll(const Table& table, Match match) const {
    for (const auto& bucket : table) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            if (match(*at)) return at;
        }
    }
    return nullptr;
}

// The counterpart of FindAll for a single unhashed list; the same rule holds that `match` leaves
// the links alone.
template <class Match>
PeripheralCall* PeripheralCallLists::FindInList(const CallChain<PeripheralCall>& list, Match match) const {
    for (PeripheralCall* at = list.Head(); at != nullptr; at = at->PeripheralLink().next) {
        if (match(*at)) return at;
    }
    return nullptr;
}

PeripheralCall* PeripheralCallLists::FindClearedCall(int32_t callID) const {
    return FindIn(m_ClearedCalls, callID);
}

PeripheralCall* PeripheralCallLists::FindWrapupDataCall(int32_t callID) const {
    return FindIn(m_WrapupDataCalls, callID);
}

// Goes on past a call that has the ID but is no conference controller, so a plain call ahead of
// the controller in the bucket does not hide it.
PeripheralCall* PeripheralCallLists::FindConferenceControllerCall(int32_t callID) const {
    const int32_t index = CallHashIndex(callID);
    // The index is negative for call ID -1 alone. Other negative IDs are hashed unsigned: -2
    // becomes 4294967294 and lands in bucket 256.
    if (index < 0) return nullptr;
    for (PeripheralCall* at = m_ActiveCalls[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetCallID() == callID && at->IsConferenceController()) return at;
    }
    return nullptr;
}

// On a conference controller the answer is the party call the controller gives for the connection,
// not the controller that is filed in the bucket.
PeripheralCall* PeripheralCallLists::FindCallByConnectionID(const ConnectionKey& connection) const {
    return FindByConnection(connection, [&connection](const PeripheralCall& controller) {
        return controller.FindConferenceParty(connection);
    });
}

PeripheralCall* PeripheralCallLists::FindCallByConnectionIDAndKind(const ConnectionKey& connection,
                                                                   int32_t kind) const {
    return FindByConnection(connection, [&connection, kind](const PeripheralCall& controller) {
        return controller.FindConferencePartyOfKind(connection, kind);
    });
}

// Builds a connection key from the raw bytes of a CSTA connection record and searches with it; a
// null, reversed or too short range finds nothing.
PeripheralCall* PeripheralCallLists::FindCallByConnectionRecord(const uint8_t* record,
                                                                const uint8_t* end) const {
    // The order of the pointers is tested before the subtraction is cast: a negative length would
    // turn into a huge size_t and pass the size test.
    if (record == nullptr || end == nullptr || end < record ||
        static_cast<size_t>(end - record) < kCSTAConnectionSize)
        return nullptr;
    ConnectionKey connection;
    connection.callID = static_cast<int32_t>(platform::LoadU32(record + kCSTAConnectionCallID));
    const char* device = reinterpret_cast<const char*>(record + kCSTAConnectionDeviceID);
    // Text that fills the whole field has no terminating zero, so the scan stops at the field's
    // size at the latest.
    connection.deviceID.assign(device, strnlen(device, kCSTADeviceIDSize));
    connection.deviceIDType = static_cast<int32_t>(platform::LoadU32(record + kCSTAConnectionDeviceIDType));
    return FindCallByConnectionID(connection);
}

// Shared walk of the two connection finders; `party` is the question put to a conference
// controller. Only the bucket of the connection's call ID is read, so a call filed in another
// bucket is not found even if one of its connections equals the key.
template <class PartySearch>
PeripheralCall* PeripheralCallLists::FindByConnection(const ConnectionKey& connection,
                                                      PartySearch party) const {
    const int32_t index = CallHashIndex(connection.callID);
    if (index < 0) return nullptr;
    for (PeripheralCall* at = m_ActiveCalls[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        // A controller of this call ID answers through its parties alone: when none fits, its own
        // connections are not compared and the walk goes on. A controller of another ID in the
        // same bucket is treated like a plain call below.
        if (at->IsConferenceController() && at->GetCallID() == connection.callID) {
            if (PeripheralCall* found = party(*at)) return found;
            continue;
        }
        // The call's own ID needs no test here, since the connection key includes a call ID.
        // Either side of the call may match.
        if (at->GetSourceConnectionKey() == connection || at->GetDestinationConnectionKey() == connection)
            return at;
    }
    return nullptr;
}

// Shared by the cleared and the wrap-up-data finders. The agent is compared on the same side whose
// connection matched, destination first, so a matching source connection with the destination's
// agent is no hit.
PeripheralCall* PeripheralCallLists::FindByConnectionAndAgent(const Table& table,
                                                              const ConnectionKey& connection,
                                                              const char* agentID, bool agentRequired) const {
    const int32_t index = CallHashIndex(connection.callID);
    if (index < 0) return nullptr;
    // With agentRequired a null agentID matches nothing. Without it a null agentID accepts every
    // side, also one that has no agent, while a given agentID must still be equal.
    auto agentMatches = [&](const char* have) {
        if (agentRequired) return AgentEquals(have, agentID);
        return agentID == nullptr || AgentEquals(have, agentID);
    };
    for (PeripheralCall* at = table[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetDestinationConnectionKey() == connection && agentMatches(at->GetDestinationAgentID()))
            return at;
        if (at->GetSourceConnectionKey() == connection && agentMatches(at->GetSourceAgentID())) return at;
    }
    return nullptr;
}

// The strict variant: a null agentID finds nothing, whatever the connection.
PeripheralCall* PeripheralCallLists::FindClearedCallByConnectionIDObj(const ConnectionKey& connection,
                                                                      const char* agentID) const {
    return FindByConnectionAndAgent(m_ClearedCalls, connection, agentID, true);
}

// The lenient variant: with a null agentID the connection alone decides, which FindSnapshotCall
// relies on.
PeripheralCall* PeripheralCallLists::FindClearedCallByConnectionID(const ConnectionKey& connection,
                                                                   const char* agentID) const {
    return FindByConnectionAndAgent(m_ClearedCalls, connection, agentID, false);
}

// Strict about the agent in the same way as FindClearedCallByConnectionIDObj, but over the
// wrap-up-data table.
PeripheralCall* PeripheralCallLists::FindWrapupDataCallByConnectionIDObj(const ConnectionKey& connection,
                                                                         const char* agentID) const {
    return FindByConnectionAndAgent(m_WrapupDataCalls, connection, agentID, true);
}

PeripheralCall* PeripheralCallLists::FindWrapupDataCallByConnectionID(const ConnectionKey& connection,
                                                                      const char* agentID) const {
    return FindByConnectionAndAgent(m_WrapupDataCalls, connection, agentID, false);
}

namespace {

// The key is captured by value because the returned predicate outlives this function's parameters.
// The whole key must be equal; sequence -1 accepts any sequence number.
auto ByRouterCallKey(const RouterCallKey& key, int32_t sequence) {
    return [key, sequence](const PeripheralCall& call) {
        return call.GetRouterCallKey() == key &&
               (sequence == -1 || call.GetPreRouteSequenceNumber() == sequence);
    };
}

// Weaker than ByRouterCallKey: only the callID member of the key is compared, so keys that differ
// elsewhere still match. A networkTargetID of -1 accepts any target.
auto ByRouterCallID(const RouterCallKey& key, int32_t networkTargetID) {
    return [key, networkTargetID](const PeripheralCall& call) {
        return call.GetRouterCallKey().callID == key.callID &&
               (networkTargetID == -1 || call.GetNetworkTargetID() == networkTargetID);
    };
}

}  // namespace

PeripheralCall* PeripheralCallLists::FindCallByRouterCallKey(const RouterCallKey& key,
                                                             int32_t sequence) const {
    return FindAll(m_ActiveCalls, ByRouterCallKey(key, sequence));
}

PeripheralCall* PeripheralCallLists::FindClearedCallByRouterCallKey(const RouterCallKey& key,
                                                                    int32_t sequence) const {
    return FindAll(m_ClearedCalls, ByRouterCallKey(key, sequence));
}

PeripheralCall* PeripheralCallLists::FindPendingCallByRouterCallKey(const RouterCallKey& key,
                                                                    int32_t sequence) const {
    return FindInList(m_PendingRNAAbortCalls, ByRouterCallKey(key, sequence));
}

PeripheralCall* PeripheralCallLists::FindCallByRouterCallID(const RouterCallKey& key,
                                                            int32_t networkTargetID) const {
    return FindAll(m_ActiveCalls, ByRouterCallID(key, networkTargetID));
}

PeripheralCall* PeripheralCallLists::FindPendingRNAAbortCallByRouterCallID(const RouterCallKey& key,
                                                                           int32_t networkTargetID) const {
    return FindInList(m_PendingRNAAbortCalls, ByRouterCallID(key, networkTargetID));
}

// The list is not hashed by call ID, so it is walked from its head. The call must also carry the
// pending abort indication; the ID alone is not enough.
PeripheralCall* PeripheralCallLists::FindPendingRNAAbortCallByCallID(int32_t callID) const {
    return FindInList(m_PendingRNAAbortCalls, [callID](const PeripheralCall& call) {
        return call.IsTCDPendingRNAAbortInd() && call.GetCallID() == callID;
    });
}

namespace {

// Pre-routed calls are threaded on a link of their own type, so FindInList, which takes
// PeripheralCall chains, cannot serve them.
template <class Match>
PeripheralPreRoutedCall* FindPreRouted(const CallChain<PeripheralPreRoutedCall>& list, Match match) {
    for (PeripheralPreRoutedCall* at = list.Head(); at != nullptr; at = at->PeripheralLink().next) {
        if (match(*at)) return at;
    }
    return nullptr;
}

}  // namespace

// Compares the callID member of the key only; targetID -1 accepts any peripheral target.
PeripheralPreRoutedCall* PeripheralCallLists::FindPendingRNAAbortPreRoutedCall(const RouterCallKey& key,
                                                                               int32_t targetID) const {
    return FindPreRouted(m_PendingRNAAbortPreRoutedCalls, [&](const PeripheralPreRoutedCall& call) {
        return call.GetRouterCallKey().callID == key.callID &&
               (targetID == -1 || call.GetPeripheralTargetID() == targetID);
    });
}

// Unlike the target ID above, -1 is no wildcard here: it matches only a pre-routed call whose own
// agent skill target ID is -1.
PeripheralPreRoutedCall* PeripheralCallLists::FindPendingRNAAbortPreRoutedCallByAgent(
    const RouterCallKey& key, int32_t agentSkillTargetID) const {
    return FindPreRouted(m_PendingRNAAbortPreRoutedCalls, [&](const PeripheralPreRoutedCall& call) {
        return call.GetRouterCallKey().callID == key.callID &&
               call.GetAgentSkillTargetID() == agentSkillTargetID;
    });
}

// The strict lookup: the whole key must be equal, and the sequence number too unless -1 is passed.
PeripheralPreRoutedCall* PeripheralCallLists::FindPendingRNAAbortPreRoutedCallByRouterCallKey(
    const RouterCallKey& key, int32_t sequence) const {
    return FindPreRouted(m_PendingRNAAbortPreRoutedCalls, [&](const PeripheralPreRoutedCall& call) {
        return call.GetRouterCallKey() == key &&
               (sequence == -1 || call.GetRouterCallKeySequenceNumber() == sequence);
    });
}

// Picks the agent's peripheral number from the side of the call that its state points to, has the
// call list services turn it into a skill target ID and compares that with the wanted one.
bool PeripheralCallLists::MatchCallByAGSTID(const PeripheralCall* call, const RouterCallKey& key,
                                            int32_t agentSkillTargetID) const {
    if (call == nullptr) {
        QtfTrace(0, "Warning-  Peripheral::MatchCallByAGSTID - Call Object NULL\n");
        return false;
    }
    const char* agent = nullptr;
    if (call->GetRouterCallKey().callID == key.callID) {
        // While the call alerts, the agent is the alerting one, unless the line has type 9: that
        // line belongs to the source agent's own device, so the source agent is taken.
        if (call->GetState() == CS_ALERTING) {
            agent = call->GetAlertingLineType() == 9 ? call->GetSourceAgentID() : call->GetAlertingAgentID();
        } else {
            agent = call->GetDestinationLineType() == 9 ? call->GetSourceAgentID()
                                                        : call->GetDestinationAgentID();
            // For these client types a call past alerting may still name its agent on the alerting
            // side only, so that side is tried when the choice above gave none.
            const int32_t type = ClientType();
            if (agent == nullptr && (type == 30 || type == 51 || type == 52 || type == 54)) {
                agent = call->GetAlertingAgentID();
            }
        }
    }
    // Without an agent number there is nothing to look up, and the wanted ID alone decides: -1
    // matches, any other value does not.
    if (agent == nullptr || agent[0] == '\0') {
        QtfTrace(0,
                 " Warning :Peripheral::MatchCallByAGSTID : Could NOT find Agent associated for this call ");
        return agentSkillTargetID == -1;
    }
    int32_t skillTargetID = -1;
    // The default services return false for every agent, so until a provider is installed only a
    // wanted ID of -1 can match here.
    if (!GetCallListServices().FindAgentSkillTargetID(m_Owner, agent, &skillTargetID)) {
        QtfTrace(0, " Warning :Peripheral::MatchCallByAGSTID : FindAgent returned NULL for Agent ID %s",
                 agent);
        return agentSkillTargetID == -1;
    }
    return skillTargetID == agentSkillTargetID;
}

PeripheralCall* PeripheralCallLists::FindCallByAGSTID(const RouterCallKey& key,
                                                      int32_t agentSkillTargetID) const {
    return FindAll(m_ActiveCalls, [&](const PeripheralCall& call) {
        return MatchCallByAGSTID(&call, key, agentSkillTargetID);
    });
}

PeripheralCall* PeripheralCallLists::FindPendingRNAAbortCallByAGSTID(const RouterCallKey& key,
                                                                     int32_t agentSkillTargetID) const {
    return FindInList(m_PendingRNAAbortCalls, [&](const PeripheralCall& call) {
        return MatchCallByAGSTID(&call, key, agentSkillTargetID);
    });
}

namespace {

// Compares byte by byte. The casts to unsigned char are needed because std::tolower is undefined
// for negative values other than EOF, which a plain char may hold.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // The loop ends as soon as one text ends, so the texts are equal only if both end here: "12"
    // against "123" compares the terminating zero with '3' and fails.
    return *a == *b;
}

}  // namespace

// Appends to `out` without emptying it and returns how many calls this search added, which differs
// from out.size() when the caller passes a filled vector.
int32_t PeripheralCallLists::CollectCallsByANI(const char* ani, std::vector<PeripheralCall*>& out) const {
    if (ani == nullptr) return 0;
    int32_t count = 0;
    auto consider = [&](PeripheralCall* call) {
        const char* have = call->GetANI();
        if (have != nullptr && EqualsIgnoringCase(have, ani)) {
            out.push_back(call);
            ++count;
        }
    };
    for (const auto& bucket : m_ActiveCalls) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            if (!at->IsConferenceController()) {
                consider(at);
                continue;
            }
            // A conference controller is replaced by its party calls; its own calling number is
            // not compared.
            std::vector<PeripheralCall*> parties;
            at->AppendConferencePartyCalls(parties);
            for (PeripheralCall* party : parties) consider(party);
        }
    }
    return count;
}

// The call ID only selects the bucket and is not compared; the CCID decides. Thus a search with ID
// 5 also looks at call 262, as 262 - 257 = 5. Mode 1 wants the call whose consultation call is a
// network consult; any other mode prefers a call with a destination agent extension.
PeripheralCall* PeripheralCallLists::FindCallByJVN_CCID(int32_t callID, const std::array<uint8_t, 8>& ccid,
                                                        int32_t mode) const {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return nullptr;
    PeripheralCall* remembered = nullptr;
    PeripheralCall* found = nullptr;
    // Returns true to end the walk, with `found` set; false means go on, possibly with a weaker
    // candidate kept in `remembered`.
    auto consider = [&](PeripheralCall* candidate) {
        if (candidate->GetJVNCCID() != ccid) return false;
        if (mode == 1) {
            const PeripheralCall* consult = candidate->GetConsultationCall();
            if (consult != nullptr && consult->IsNetworkConsult()) {
                found = candidate;
                return true;
            }
            return false;
        }
        if (candidate->HasDestinationAgentExtension()) {
            found = candidate;
            return true;
        }
        // No agent extension on this one: keep it as a fallback and look on for a better match. A
        // later fallback replaces an earlier one.
        remembered = candidate;
        return false;
    };
    for (PeripheralCall* at = m_ActiveCalls[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (!at->IsConferenceController()) {
            if (consider(at)) return found;
            continue;
        }
        std::vector<PeripheralCall*> parties;
        at->AppendConferencePartyCalls(parties);
        // A party counts only while it is an active call of the peripheral itself.
        for (PeripheralCall* party : parties) {
            if (party->IsPeripheralActiveCall() && consider(party)) return found;
        }
    }
    // Bounded: a chain of consultation originals longer than the active calls is a loop.
    for (int32_t steps = 0; remembered != nullptr && steps <= m_NumCalls; ++steps) {
        // Steps back from a consultation call to the call it came from and stops at the last one
        // still active. With 3 active calls the loop takes at most 4 steps, 0 to 3.
        PeripheralCall* original = remembered->GetConsultationOriginalCall();
        if (original == nullptr || !original->IsPeripheralActiveCall()) break;
        remembered = original;
    }
    // Null when nothing matched; in mode 1 no fallback is kept, so a miss ends here with null as
    // well.
    return remembered;
}

// Tries each active call of the ID first, then the consultation side of that call, so the result
// may be filed under another call ID.
PeripheralCall* PeripheralCallLists::FindCallByJVN_OtherCCID(int32_t callID, uint32_t value) const {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return nullptr;
    // The call itself, or each party call of a conference controller.
    auto matching = [value](PeripheralCall* call) -> PeripheralCall* {
        if (!call->IsConferenceController()) return call->GetJVNOtherCCID() == value ? call : nullptr;
        std::vector<PeripheralCall*> parties;
        call->AppendConferencePartyCalls(parties);
        for (PeripheralCall* party : parties) {
            if (party->GetJVNOtherCCID() == value) return party;
        }
        return nullptr;
    };
    for (PeripheralCall* at = m_ActiveCalls[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        // Needed because calls of different IDs share a bucket.
        if (at->GetCallID() != callID) continue;
        if (PeripheralCall* call = matching(at)) return call;
        PeripheralCall* consult = at->GetConsultationCall();
        if (consult == nullptr) continue;
        // If the consultation call is in a conference, its controller is asked instead, so that
        // all parties of that conference are compared.
        PeripheralCall* controller = consult->GetConferenceControllerCall();
        if (PeripheralCall* call = matching(controller != nullptr ? controller : consult)) return call;
    }
    return nullptr;
}

// The installed form chooses the search. The common form comes back to
// FindFirstCallByVRURouterDID; a form that called this method instead would recurse without end.
PeripheralCall* PeripheralCallLists::FindCallByVRURouterDID(int32_t did) const {
    return GetPeripheralCallListForm().FindCallByDialogID(*this, did);
}

PeripheralCall* PeripheralCallLists::FindFirstCallByVRURouterDID(int32_t did) const {
    // -1 stands for no dialog id; searching for it would return a call that merely has none.
    if (did == -1) return nullptr;
    return FindAll(m_ActiveCalls,
                   [did](const PeripheralCall& call) { return call.GetVRURouterDID() == did; });
}

// A dialog id match anywhere in the table beats a call ID match, so the walk cannot stop at the
// latter. For id 300, call 300 sits in bucket 43, yet a call in bucket 200 with dialog id 300 is
// returned.
PeripheralCall* PeripheralCallLists::FindCallByVRURouterDIDOrCallID(int32_t id) const {
    if (id == -1) return nullptr;
    PeripheralCall* byCallID = nullptr;
    for (const auto& bucket : m_ActiveCalls) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            if (at->GetVRURouterDID() == id) return at;
            if (at->GetCallID() == id) byCallID = at;
        }
    }
    return byCallID;
}

namespace {

// Appends every call of the ID, in bucket order, and leaves what `out` already holds. For -1
// nothing is added.
void Collect(const PeripheralCallLists::Table& table, int32_t callID, std::vector<PeripheralCall*>& out) {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return;
    for (PeripheralCall* at = table[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetCallID() == callID) out.push_back(at);
    }
}

}  // namespace

void PeripheralCallLists::CollectCalls(int32_t callID, std::vector<PeripheralCall*>& out) const {
    Collect(m_ActiveCalls, callID, out);
}

void PeripheralCallLists::CollectClearedCalls(int32_t callID, std::vector<PeripheralCall*>& out) const {
    Collect(m_ClearedCalls, callID, out);
}

void PeripheralCallLists::CollectWrapupDataCalls(int32_t callID, std::vector<PeripheralCall*>& out) const {
    Collect(m_WrapupDataCalls, callID, out);
}

// Goes from the most exact key to the loosest: the full connection in the active, cleared and
// wrap-up-data tables, then the call ID alone. A call found in the second round may therefore have
// another device than the one asked for.
PeripheralCall* PeripheralCallLists::FindSnapshotCall(const ConnectionKey& connection) const {
    // An empty or "0" device ID cannot tell the sides of a call apart, so the connection searches
    // are skipped.
    if (!connection.deviceID.empty() && connection.deviceID != "0") {
        if (PeripheralCall* call = FindCallByConnectionID(connection)) return call;
        if (PeripheralCall* call = FindClearedCallByConnectionID(connection, nullptr)) return call;
        if (PeripheralCall* call = FindWrapupDataCallByConnectionID(connection, nullptr)) return call;
    }
    if (PeripheralCall* call = FindCall(connection.callID)) return call;
    if (PeripheralCall* call = FindClearedCall(connection.callID)) return call;
    return FindWrapupDataCall(connection.callID);
}

// Reads the call ID written in the text between the mark \;c and the next \; or the end. In
// \;c1234\;x the mark is at 0, the digits run from 3 to 7 and the ID is 1234.
PeripheralCall* PeripheralCallLists::FindCallFromUUI(const std::string& text) const {
    const size_t marker = text.find("\\;c");
    if (marker == std::string::npos) return nullptr;
    const size_t start = marker + 3;
    const size_t end = text.find("\\;", start);
    const std::string digits = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (digits.empty()) return nullptr;
    char* stop = nullptr;
    const long value = std::strtol(digits.c_str(), &stop, 10);
    // strtol stops at the first character that is no digit, so "12ab" gives 12; when it consumed
    // nothing, the text holds no call ID.
    if (stop == digits.c_str()) return nullptr;
    PeripheralCall* call = FindCall(static_cast<int32_t>(value));
    // More than a lookup: a call found this way is also told to set its VRU router dialog id from
    // its UUI, although the method is const.
    if (call != nullptr) call->SetVRURouterDIDFromUUI();
    return call;
}
