// The admin requests that answer with a text picture of part of the model. Each walks the model on the main
// thread and changes nothing.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "config/model_objects/dialed_number.h"
#include "controller/global_information.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/qvo_ctrl_block.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/call/call_pool.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/routed_call.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral/tables/peripheral_monitor.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/trunk/trunk.h"
#include "operations/admin/admin_handlers.h"
#include "operations/admin/admin_listing.h"
#include "operations/admin/admin_model.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/views/admin_dump.h"
#include "statistics/trunk_group/trunk_group_providers.h"
#include "statistics/trunk_group/trunk_group_statistics.h"

namespace admin {

namespace {

// The wildcard for the call state is -2, not the -1 of kAll, so a requested state of -1 is
// compared like an ordinary state. Callers must send -2 to leave the state open.
constexpr int32_t kAllCallStates = -2;

std::string NoPeripheral(int32_t peripheralID) {
    return Format("Can't find peripheral %d.\n", peripheralID);
}

// Lists a table of the request's peripheral (its id at 8): `rows` prints the rows through the listing, which
// puts the column header before the first row and every 20th; an unknown peripheral gets its text.
template <class Rows>
void ReplyPeripheralListing(const AdminRequest& request, void (*header)(std::string& text), Rows&& rows) {
    // FindPeripheral gives null for an unknown id, for an id whose object is not a Peripheral and
    // when there is no control block yet, so the not-found text covers all three cases.
    const int32_t peripheralID = request.Int(8);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) return request.Reply(0, 4, NoPeripheral(peripheralID));
    std::string text;
    text.reserve(kTableReserve);
    // The listing keeps a reference to `text` and writes the headers into it, so the rows and the
    // headers end up in one string in the order of the calls. `text` has to be declared before the
    // listing and must not be replaced while rows are added.
    Listing listing(text, header);
    rows(*peripheral, listing);
    // Added after the rows whether there were some or not. A listing in which no row passed the
    // filter is therefore a lone line break, without a column header.
    text += "\n";
    request.Reply(0, 4, text);
}

// A template because the active, pre-routed and routed call pools are passed as they are; a pool
// type only needs the four getters used here. A missing pool prints the same line with zeros, so
// the layout of the reply does not depend on which pools exist.
template <class Pool>
std::string PoolLine(const Pool* pool) {
    if (pool == nullptr) return "     NumAvailable=0 NumAllocated=0 MaxPoolSize=0 NumToGrowBy=0\n";
    return Format("     NumAvailable=%d NumAllocated=%d MaxPoolSize=%d NumToGrowBy=%d\n",
                  pool->GetNumAvailable(), pool->GetNumAllocated(), pool->GetMaxNumPoolObjects(),
                  pool->GetNumToGrowBy());
}

// The column starts follow the field widths in CallRow plus one blank: "CallID" is padded to 13
// characters for "%-12d ", "Service" to 12 for "%-11d ". A width changed in one place must be
// changed in the other.
constexpr const char* kCallColumns =
    "CallID       Service     Route     AgentID     State          Duration     Instrument     InTrunk     "
    "TR-GRP     DNIS         OutTrunk    SrcAgent  Status   OBJAddr\n";

// Keeps a null pointer away from %s and keeps a column from being blank. The result is the
// caller's own pointer, not a copy, so it must be used while the source string still lives.
const char* Text(const char* text) {
    return text != nullptr && text[0] != 0 ? text : "-";
}

// The one-line form of a call (the columns of kCallColumns; what the call does not hold shows "-").
void CallRow(std::string& text, const PeripheralCall& call) {
    // The AgentID column is the destination agent, and the source agent comes later under
    // SrcAgent. The five fixed "-" values hold the places of Instrument, InTrunk, TR-GRP, DNIS and
    // OutTrunk, so they must stay in step with the header. The widths are minimums: a longer value
    // pushes the rest of its row to the right.
    text += Format("%-12d %-11d %-9d %-11s %-14d %-12d %-14s %-11s %-10s %-12s %-11s %-9s %-8s %p\n",
                   call.GetCallID(), call.PeekServicePeripheralNumber(), call.GetRouteID(),
                   Text(call.GetDestinationAgentID()), call.GetState(), call.GetTimeInCurrentState(), "-",
                   "-", "-", "-", "-", Text(call.GetSourceAgentID()),
                   call.IsPeripheralActiveCall() ? "A" : "-", static_cast<const void*>(&call));
}

// The full form of a call: one name and value per line.
void CallDetail(std::string& text, const PeripheralCall& call) {
    text += Format("  CallID:             %d\n", call.GetCallID());
    text += Format("  State:              %d\n", call.GetState());
    text += Format("  TimeInState:        %d\n", call.GetTimeInCurrentState());
    text += Format("  Service:            %d\n", call.PeekServicePeripheralNumber());
    text += Format("  ServiceSkillTarget: %d\n", call.GetServiceSkillTargetID());
    text += Format("  RouteID:            %d\n", call.GetRouteID());
    text += Format("  NetworkTargetID:    %d\n", call.GetNetworkTargetID());
    text += Format("  MRDomainID:         %d\n", call.GetMediaRoutingDomainID());
    text += Format("  CallType:           %d\n", call.GetPeripheralCallType());
    text += Format("  ANI:                %s\n", Text(call.GetANI()));
    text += Format("  SourceAgentID:      %s\n", Text(call.GetSourceAgentID()));
    text += Format("  DestinationAgentID: %s\n", Text(call.GetDestinationAgentID()));
    text += Format("  AlertingAgentID:    %s\n", Text(call.GetAlertingAgentID()));
}

template <class Visit>
void ForEachCall(const PeripheralCallLists::Table& table, Visit visit) {
    // Goes chain by chain, so calls appear in table order and not by id or age. The link to the
    // next call is read after `visit` returns, so `visit` must not unlink or free the call it is
    // given.
    for (const auto& chain : table)
        for (PeripheralCall* call = chain.Head(); call != nullptr; call = call->PeripheralLink().next)
            visit(*call);
}

}  // namespace

void HandleListCalls(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    const bool summaryOnly = request.Int(12) != 0;
    const int32_t serviceNumber = request.Int(16);
    const int32_t callID = request.Int(20);
    const int32_t callState = request.Int(24);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) return request.Reply(4, 8, NoPeripheral(peripheralID));
    std::string text;
    text.reserve(kTableReserve);
    text += "\n---ACTIVE_CALL_POOL_INFO---\n" + PoolLine(peripheral->GetCallPoolPart().Get());
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Both arms of the conditional have the pool's pointer type, which lets PoolLine deduce its
    // template argument. A bare nullptr passed on its own would not compile.
    text += "\n---PRE_ROUTED_CALL_POOL_INFO---\n" +
            PoolLine(block != nullptr ? GetPreRoutedCallPool(*block) : nullptr);
    RoutingClient* client = peripheral->GetRoutingClient();
    text += "\n---ROUTED_CALL_POOL_INFO---\n" + PoolLine(client != nullptr ? client->GetPool() : nullptr);
    const PeripheralCallLists& calls = peripheral->Calls();
    // The filters are joined by "or", so a call needs to match just one of them: state 5 with
    // service 70 lists the calls in state 5 and also the calls of service 70. `all` is the
    // separate case in which the three filters are at their wildcards.
    const bool all = callID == kAll && callState == kAllCallStates && serviceNumber == kAll;
    // The number is the count kept by the call lists, not the number of rows below it. It is
    // printed for a summary request too, and with a filter it can be larger than the rows shown.
    text += Format("\n---ACTIVE_CALLS---(%d)\n", calls.GetNumCalls());
    if (!summaryOnly) {
        text += kCallColumns;
        ForEachCall(calls.ActiveCalls(), [&](const PeripheralCall& call) {
            if (all || call.GetCallID() == callID || call.GetState() == callState ||
                call.PeekServicePeripheralNumber() == serviceNumber)
                CallRow(text, call);
        });
    }
    // The pending lists are not filtered by state; without an id and a state every call is listed.
    const bool allPending = callID == kAll && callState == kAllCallStates;
    // The pending lists are reached by call id: the ids of the active calls and the wanted id are looked up
    // in them (a pending call whose id no active call has is listed only when asked for by its id).
    using Collect = void (PeripheralCallLists::*)(int32_t, std::vector<PeripheralCall*>&) const;
    // One lambda serves both pending lists; `collect` is the member function that looks up an id
    // in the list concerned. `heading` is used as a format string at run time, so it must hold
    // exactly one %d for the count.
    auto pending = [&](const char* heading, int32_t count, Collect collect) {
        text += Format(heading, count);
        if (summaryOnly) return;
        text += kCallColumns;
        std::vector<int32_t> ids;
        // The wanted id goes in first, so a pending call with that id is found even when no active
        // call carries it, and its rows come before the others.
        if (callID != kAll) ids.push_back(callID);
        ForEachCall(calls.ActiveCalls(),
                    [&](const PeripheralCall& call) { ids.push_back(call.GetCallID()); });
        // The same id can be in `ids` twice, for example when the wanted id 7 is also the id of an
        // active call. The second lookup then returns the same objects, and the comparison by
        // address drops them, so a call is printed once per section. Two different calls that
        // share an id are both kept.
        std::vector<PeripheralCall*> found;
        for (int32_t id : ids) {
            std::vector<PeripheralCall*> some;
            (calls.*collect)(id, some);
            for (PeripheralCall* call : some)
                if (std::find(found.begin(), found.end(), call) == found.end()) found.push_back(call);
        }
        for (const PeripheralCall* call : found)
            if (allPending || call->GetCallID() == callID ||
                call->PeekServicePeripheralNumber() == serviceNumber)
                CallRow(text, *call);
    };
    pending("\n---PENDING_CLEARED_CALLS---(%d)\n", calls.GetNumClearedCalls(),
            &PeripheralCallLists::CollectClearedCalls);
    pending("\n---PENDING_WRAPUPDATA_CALLS---(%d)\n", calls.GetNumWrapupDataCalls(),
            &PeripheralCallLists::CollectWrapupDataCalls);
    text += "\n";
    request.Reply(4, 8, text);
}

void HandleShowCall(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    const int32_t callID = request.Int(12);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) return request.Reply(4, 8, NoPeripheral(peripheralID));
    // The same id is looked up in three separate lists, and a lookup fills a vector because it can
    // yield more than one call. The reply may thus show several sections for one id.
    std::vector<PeripheralCall*> active, cleared, wrapup;
    peripheral->Calls().CollectCalls(callID, active);
    peripheral->Calls().CollectClearedCalls(callID, cleared);
    peripheral->Calls().CollectWrapupDataCalls(callID, wrapup);
    std::string text;
    auto section = [&](const char* heading, const std::vector<PeripheralCall*>& found) {
        // An empty result leaves out its heading as well. The test for "not found" after the
        // sections depends on this, since it takes an empty text to mean that no list had the
        // call.
        if (found.empty()) return;
        text += Format(heading, callID);
        for (const PeripheralCall* call : found) CallDetail(text, *call);
    };
    section("\n---ACTIVE_CALL---(ID=%d)\n", active);
    section("\n---PENDING_CLEARED_CALL---(ID=%d)\n", cleared);
    section("\n---PENDING_WRAPUP_DATA_CALL---(ID=%d)\n", wrapup);
    // Must run before the closing line break is added, otherwise the text would never be empty
    // here.
    if (text.empty()) text = Format("Can't find call %d on peripheral %d.\n", callID, peripheralID);
    text += "\n";
    request.Reply(4, 8, text);
}

void HandleShowAgent(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const std::string agentID = request.Text(12, kAgentIDSize);
    const std::string extension = request.Text(28, kAgentIDSize);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) return request.Reply(0, 4, NoPeripheral(peripheralID));
    PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral));
    std::string text;
    Agent* agent = nullptr;
    // The agent id has precedence: when it is given, the extension is not tried, even if no agent
    // has that id. With both fields empty the reply asks for one of them. In the failing branches
    // `agent` stays null, so the reply holds either an error line or the details, not both.
    if (!agentID.empty()) {
        agent = agents != nullptr ? agents->FindAgentByPeripheralNumber(agentID.c_str()) : nullptr;
        if (agent == nullptr)
            text = Format("Agent %s not found on peripheral %d.\n", agentID.c_str(), peripheralID);
    } else if (!extension.empty()) {
        agent = agents != nullptr ? agents->FindAgentByExtension(extension.c_str()) : nullptr;
        if (agent == nullptr)
            text = Format("Agent with extension %s not found on peripheral %d.\n", extension.c_str(),
                          peripheralID);
    } else {
        text = "AgentID or AgentExtension required.\n";
    }
    if (agent != nullptr) {
        text += Format("Agent %s (SkillTargetID %d)\n", agent->GetPeripheralNumber().c_str(),
                       agent->GetSkillTargetID());
        text += Format("  Extension:          %s\n", Text(agent->GetExtension().c_str()));
        text += Format("  AgentTeamID:        %d\n", agent->GetAgentTeamID());
        text += Format("  AgentDeskSettingsID: %d\n", agent->GetAgentDeskSettingsID());
        text += Format("  CurrentLine:        %d\n", agent->GetCurrentLine());
        text += Format("  SkillGroups:        %d\n", agent->GetNumSkillGroups());
        // The agent's MRD entries are read by index and an index without an entry is passed over.
        // The entries append their own text, so their order here is the order in the reply.
        for (int32_t i = 0; i < agent->GetNumMRDListEntries(); ++i) {
            if (const MRDListEntry* entry = agent->GetMRDListEntryByIndex(i)) entry->Dump(text, 0);
        }
    }
    text += "\n";
    request.Reply(0, 4, text);
}

void HandleShowRoutingClient(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) return request.Reply(4, 8, NoPeripheral(peripheralID));
    std::string text;
    // A peripheral without a routing client is answered with an empty text. No closing line break
    // is added here, unlike in the table listings.
    if (RoutingClient* client = peripheral->GetRoutingClient()) client->Dump(text);
    request.Reply(4, 8, text);
}

void HandleListDialedNumbers(const AdminRequest& request) {
    // The dialed number fills the record from offset 12 to its end, so a record of 30 bytes gives
    // a field of 18. The test keeps the size from being computed below zero for a short record. An
    // empty result lists all numbers; otherwise the whole string must be equal, a prefix does not
    // match.
    const std::string wanted = request.Text(12, request.length > 12 ? request.length - 12 : 0);
    ReplyPeripheralListing(request, &DialedNumber::DumpHeader, [&](Peripheral& peripheral, Listing& listing) {
        peripheral.GetTables().ForEachDialedNumber([&](DialedNumber& number) {
            // Row() counts the rows and may write the header, so it is called once per printed row
            // and only after the filter has accepted the number.
            if (wanted.empty() || number.GetDialedNumberString() == wanted) number.Dump(listing.Row());
            return true;
        });
    });
}

void HandleListSkillGroups(const AdminRequest& request) {
    const int32_t number = request.Int(12);
    // The lambda captures nothing, which lets it convert to the plain function pointer the listing
    // takes. Header and rows both ask TVLForm() for the form, so their columns agree.
    auto header = [](std::string& t) { AgentGroupDump::WriteTableHeader(t, TVLForm()); };
    ReplyPeripheralListing(request, header, [&](Peripheral& peripheral, Listing& listing) {
        PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(peripheral));
        // Returning before a row is written leaves the reply with its line break alone.
        if (agents == nullptr) return;
        for (AgentGroupPerform* group : agents->ListAgentGroupPerforms()) {
            if (number != kAll && group->GetPeripheralNumber() != number) continue;
            AgentGroupDump(*group).WriteTableLine(listing.Row(), TVLForm());
        }
    });
}

void HandleListServices(const AdminRequest& request) {
    const int32_t number = request.Int(12);
    ReplyPeripheralListing(request, &ServicePerform::DumpHeader,
                           [&](Peripheral& peripheral, Listing& listing) {
                               peripheral.GetTables().ForEachService([&](ServicePerform& service) {
                                   if (number == kAll || service.GetPeripheralNumber() == number)
                                       service.DumpRow(listing.Row());
                                   return true;
                               });
                           });
}

void HandleListTrunkGroups(const AdminRequest& request) {
    const int32_t number = request.Int(12);
    auto header = [](std::string& t) { t += TrunkGroupStatistics::DumpHeader(); };
    ReplyPeripheralListing(request, header, [&](Peripheral& peripheral, Listing& listing) {
        peripheral.GetTables().ForEachTrunkGroup([&](TrunkGroupPerform& group) {
            // The number to filter by is read from the statistics, so a trunk group without them
            // is left out whatever number was asked for.
            TrunkGroupStatistics* statistics = StatisticsOf(group);
            if (statistics == nullptr) return true;
            if (number == kAll || statistics->GetPeripheralNumber() == number)
                listing.Row() += statistics->Dump();
            return true;
        });
    });
}

void HandleListTrunks(const AdminRequest& request) {
    // This is the peripheral number of a trunk group, not of a trunk: a value other than -1 lists
    // the trunks that belong to that group.
    const int32_t number = request.Int(12);
    ReplyPeripheralListing(request, &Trunk::DumpHeader, [&](Peripheral& peripheral, Listing& listing) {
        peripheral.GetTables().ForEachTrunk([&](Trunk& trunk) {
            if (number == kAll || trunk.GetTrunkGroupPeripheralNumber() == number)
                trunk.DumpLine(listing.Row());
            return true;
        });
    });
}

void HandleListPeripheralMonitors(const AdminRequest& request) {
    ReplyPeripheralListing(request, &PeripheralMonitor::DumpHeader,
                           [](Peripheral& peripheral, Listing& listing) {
                               peripheral.GetTables().ForEachMonitor([&](PeripheralMonitor& monitor) {
                                   monitor.Dump(listing.Row());
                                   return true;
                               });
                           });
}

void HandleShowTerminals(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) return request.Reply(4, 8, NoPeripheral(peripheralID));
    std::string text;
    // The peripheral appends its own text, so there is neither a column header nor a filter at
    // this level.
    peripheral->DumpTerminalAddresses(text);
    text += "\n";
    request.Reply(4, 8, text);
}

}  // namespace admin
