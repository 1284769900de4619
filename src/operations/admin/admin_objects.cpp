// The admin requests that print model objects by their member descriptions (members marked secret print
// masked), and the listings of the routing model kept by the control block: the inter-peripheral port maps,
// the VRU components and the dialogue ids. Main thread; nothing is changed.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/third_party/tp_services.h"
#include "foundation/object/object_array.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_dump.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/call/call.h"
#include "model/multichannel/mrd_performance.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/port_map.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "model/tasks/task_pool.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"
#include "operations/admin/admin_handlers.h"
#include "operations/admin/admin_listing.h"
#include "operations/admin/admin_model.h"
#include "routing/call_source/vru_component.h"
#include "routing/ivr_link/call_matrix.h"
#include "routing/ivr_link/linked_node.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/service_statistics.h"
#include "statistics/peripheral/peripheral_perform.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/route/route_perform.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/views/admin_dump.h"
#include "statistics/trunk_group/trunk_group_providers.h"
#include "statistics/trunk_group/trunk_group_statistics.h"

namespace admin {

namespace {

constexpr uint16_t kDumpVersion = 1;

// Collects what the object model's dump prints while it lives (the dump output goes back to its default
// after).
class DumpCapture {
  public:
    // The dump output is a single setting shared by the process, and the installed function refers
    // to `text`. The string must outlive the capture, and captures must not be nested: the inner
    // one would switch the output back to the default while the outer one is still collecting.
    explicit DumpCapture(std::string& text) {
        SetStdObjectDumpOutput([&text](const char* line) { text += line; });
    }
    // Runs on leaving the scope by whatever way, so the output is not left pointing at a string
    // that no longer exists.
    ~DumpCapture() { SetStdObjectDumpOutput(nullptr); }
    // A copy would reset the output in its own destructor and cut off the original's capture, so
    // copying is ruled out.
    DumpCapture(const DumpCapture&) = delete;
    DumpCapture& operator=(const DumpCapture&) = delete;
};

// What a member dump prints: a main object (or a class and instance), an optional second object and
// further objects; or a not-found text alone.
struct DumpChoice {
    // The pointers refer to objects the model owns; nothing here frees them, and they are meant
    // for the one request only. A filled `notFound` overrules the rest, even when `main` is
    // already set, because HandleDumpStruct tests it first.
    StdObjectBase* main = nullptr;
    StdObjectBase* second = nullptr;
    std::vector<StdObjectBase*> further;
    int32_t classNumber = 0;
    uint32_t instance = 0;
    bool byClass = false;
    std::string notFound;
};

// The kinds that need the request's peripheral.
bool NeedsPeripheral(int32_t kind) {
    // Has to agree with Choose, which uses the peripheral without a null test in the cases for
    // these kinds. Kind 18 gives true and its case reads the peripheral's tables; kind 22 gives
    // false because its case works from the control block. A new case in Choose that touches the
    // peripheral must be added here as well.
    return (kind >= 2 && kind <= 10 && kind != 4) || kind == 13 || (kind >= 16 && kind <= 21);
}

// Ends with either the not-found text or the group as main object. The casts give the daily and
// the current data one common pointer type, which the conditional needs. A group without the
// chosen data is still dumped, just by itself.
void AddSkillGroup(DumpChoice& choice, AgentGroupPerform* group, bool daily, const std::string& notFound) {
    if (group == nullptr) {
        choice.notFound = notFound;
        return;
    }
    choice.main = group;
    StdObjectBase* data = daily ? static_cast<StdObjectBase*>(group->GetDailySkillGroupWZUData())
                                : static_cast<StdObjectBase*>(group->GetSkillGroupWZUData());
    if (data != nullptr) choice.further.push_back(data);
}

// A separate interval data object of the main object (current or daily), when it exists.
void AddData(DumpChoice& choice, StdObjectBase* data) {
    // Dropping null here keeps `further` free of null pointers, and HandleDumpStruct relies on
    // that when it passes the entries to the builder without a test.
    if (data != nullptr) choice.further.push_back(data);
}

// The skill groups' current state times are brought up to date before a skill group is dumped.
void UpdateSkillGroupTimes(PeripheralAgents* agents) {
    // Without an agent part there is nothing to update, and the lookup that follows reports the
    // group as not found. Otherwise the times of the peripheral's whole set of groups are
    // adjusted, not just those of the group asked for.
    if (agents == nullptr) return;
    for (AgentGroupPerform* group : agents->ListAgentGroupPerforms())
        if (group != nullptr) group->AdjustStateTimesNow();
}

// Turns the kind at offset 12 into the objects to dump. The meaning of the value at 16 changes
// with the kind: a peripheral number, a SkillTargetID, an instance or a class number, and for kind
// 8 the start of an agent id text. Nothing is printed here; the caller does that from the returned
// choice.
DumpChoice Choose(const AdminRequest& request, Peripheral* peripheral) {
    const int32_t kind = request.Int(12);
    const int32_t key = request.Int(16);
    DumpChoice choice;
    // Stays null for kinds that need no peripheral and for a peripheral without an agent part. The
    // cases below treat the second as "not found".
    PeripheralAgents* agents =
        peripheral != nullptr ? PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral)) : nullptr;
    switch (kind) {
        case 1:
            choice.byClass = true;
            // Only the instance is taken from the request; the class number keeps its default of
            // 0. Kind 15 is the form that gives both.
            choice.instance = static_cast<uint32_t>(key);
            break;
        case 2:
        case 18: {
            ServicePerform* service = peripheral->GetTables().FindServiceByPeripheralNumber(key);
            if (service == nullptr) {
                choice.notFound = Format("Can't find service %d.\n", key);
                break;
            }
            choice.main = service;
            // When the service has no statistics, or statistics of another type, the cast gives
            // null and the service is dumped without interval data. Kind 18 takes the daily data
            // and kind 2 the current data.
            if (auto* statistics = dynamic_cast<ServiceStatistics*>(service->GetStatistics()))
                AddData(choice,
                        kind == 18 ? statistics->interval.GetDailyData() : statistics->interval.GetData());
            break;
        }
        case 3:
        case 16:
            // Only the kind with the current data has its times adjusted, and this comes before
            // the data is picked up. The daily kind 16 goes straight to the lookup.
            if (kind == 3) UpdateSkillGroupTimes(agents);
            AddSkillGroup(choice,
                          agents != nullptr ? agents->FindAgentGroupPerformByPeripheralNumber(key) : nullptr,
                          kind == 16, Format("Can't find skill group %d.\n", key));
            break;
        case 5:
        case 17:
            // The same pair as kinds 3 and 16, except that the key is matched against the
            // SkillTargetID instead of the peripheral number.
            if (kind == 5) UpdateSkillGroupTimes(agents);
            AddSkillGroup(choice,
                          agents != nullptr ? agents->FindAgentGroupPerformBySkillTargetID(key) : nullptr,
                          kind == 17, Format("Can't find skill group SkillTargetID %d.\n", key));
            break;
        case 6:
        case 19: {
            RoutePeriph* route = peripheral->GetTables().FindRoute(key);
            RoutePerform* perform =
                route != nullptr ? dynamic_cast<RoutePerform*>(route->GetRoutePerform()) : nullptr;
            // A route that has no RoutePerform object is reported with the same text as an unknown
            // route.
            if (route == nullptr || perform == nullptr) {
                choice.notFound = Format("Can't find route %d.\n", key);
                break;
            }
            // The performance object is the main one and the route itself the second, so the reply
            // shows them in that order, followed by the interval data if it exists.
            choice.main = perform;
            choice.second = route;
            StdObjectBase* data = kind == 19 ? static_cast<StdObjectBase*>(perform->GetDailyRouteWZUData())
                                             : static_cast<StdObjectBase*>(perform->GetRouteWZUData());
            if (data != nullptr) choice.further.push_back(data);
            break;
        }
        case 7:
        case 20: {
            // The MRD stands at 32, behind the 16 bytes from offset 16 that kind 8 reads as an
            // agent id.
            const int32_t mrd = request.Int(32);
            choice.main = peripheral;
            // Records that a row passed the MRD filter, not that data was added: a matching row
            // without interval data still counts as found. If no row matches, the not-found text
            // wins although `main` is set to the peripheral.
            bool any = false;
            for (const auto& row : peripheral_statistics::ManagerOf(*peripheral).GetPerformTable())
                for (PeripheralPerform* perform : row) {
                    if (perform == nullptr || (mrd != -1 && perform->GetMRDomainID() != mrd)) continue;
                    AddData(choice,
                            kind == 20 ? perform->interval.GetDailyData() : perform->interval.GetData());
                    any = true;
                }
            if (!any)
                choice.notFound =
                    Format("Can't find a peripheral(%d) - mrd(%d) pair.\n", request.Int(0), mrd);
            break;
        }
        case 8: {
            const std::string agentID = request.Text(16, kAgentIDSize);
            Agent* agent = agents != nullptr ? agents->FindAgentByPeripheralNumber(agentID.c_str()) : nullptr;
            if (agent == nullptr) {
                choice.notFound = Format("Can't find agent %s.\n", agentID.c_str());
                break;
            }
            choice.main = agent;
            // The skill groups are added entry by entry, so in the reply they follow the agent in
            // the order of its MRD entries. Missing entries and missing groups are skipped, which
            // keeps `further` free of null.
            for (int32_t i = 0; i < agent->GetNumMRDListEntries(); ++i) {
                const MRDListEntry* entry = agent->GetMRDListEntryByIndex(i);
                if (entry == nullptr) continue;
                for (int32_t g = 0; g < entry->GetNumSkillGroups(); ++g)
                    if (StdObjectBase* group = entry->GetSkillGroup(g)) choice.further.push_back(group);
            }
            break;
        }
        case 9:
        case 21: {
            TrunkGroupPerform* group = peripheral->FindTrunkGroupByPeripheralNumber(key);
            if (group == nullptr) {
                choice.notFound = Format("Can't find trunk group %d.\n", key);
                break;
            }
            choice.main = group;
            // The interval data of the group, its all-trunks-busy times brought up to date first.
            if (TrunkGroupStatistics* statistics = StatisticsOf(*group)) {
                // This order matters: the data read next would otherwise lack the time since the
                // last update.
                statistics->UpdateTrunkStateTimes();
                AddData(choice, kind == 21 ? statistics->Interval().GetDailyData()
                                           : statistics->Interval().GetData());
            }
            break;
        }
        case 10:
            choice.main = peripheral->FindTrunkByPeripheralNumber(key);
            if (choice.main == nullptr) choice.notFound = Format("Can't find trunk %d.\n", key);
            break;
        case 11:
        case 22: {
            QVOCtrlBlock* block = Block();
            // Network trunk groups belong to the control block and not to a peripheral. Without a
            // control block the group is reported as not found.
            NetworkTrunkGroupPerform* group =
                block != nullptr ? NetworkTrunkGroups::Find(*block, key) : nullptr;
            if (group == nullptr) {
                choice.notFound = Format("Can't find Network Trunk Group %d.\n", key);
                break;
            }
            // The clock value is divided by 10000 in whole numbers, so 123456 becomes 12 and the
            // remainder is dropped. As with the trunk groups, the update comes before the interval
            // data is taken.
            group->UpdateTrunkStateTimes(
                static_cast<int64_t>(GetGlobalInformation()->GetCurrentTime() / 10000));
            choice.main = group;
            AddData(choice, kind == 22 ? group->Interval().GetDailyData() : group->Interval().GetData());
            break;
        }
        case 12:
            // Leaves the choice empty on purpose: HandleDumpStruct handles kind 12 itself and does
            // not look at the choice beyond the not-found text.
            break;
        case 13:
            // May be null, and no not-found text is set for that. HandleDumpStruct skips a null
            // main object, so a peripheral without a routing client gives an empty reply.
            choice.main = peripheral->GetRoutingClient();
            break;
        case 14:
            choice.main = CTICtrlBlock::FindByCTINumber(key);
            if (choice.main == nullptr) choice.notFound = Format("Can't find CTIServer %d.\n", key);
            break;
        case 15:
            choice.byClass = true;
            // Only the low 16 bits name the class: a key of 65543 (0x10007) selects class 7. The
            // instance comes from its own field at 36.
            choice.classNumber = key & 0xFFFF;
            choice.instance = static_cast<uint32_t>(request.Int(36));
            break;
        default:
            // Kinds without a case of their own, such as 4, end here with class number 0 and
            // instance 0.
            choice.byClass = true;
            break;
    }
    return choice;
}

}  // namespace

// Works in three steps: find the peripheral if the kind needs one, let Choose pick the objects,
// then dump them while their output is captured. An error from either of the first two steps is
// answered at once, before any capture starts.
void HandleDumpStruct(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    const int32_t kind = request.Int(12);
    Peripheral* peripheral = nullptr;
    if (NeedsPeripheral(kind)) {
        peripheral = FindPeripheral(peripheralID);
        if (peripheral == nullptr)
            return request.Reply(4, 8, Format("Can't find peripheral %d.\n", peripheralID));
    }
    const DumpChoice choice = Choose(request, peripheral);
    if (!choice.notFound.empty()) return request.Reply(4, 8, choice.notFound);
    std::string text;
    text.reserve(kTableReserve);
    {
        // The inner block ends the capture before the reply is sent. The builder is declared after
        // the capture and so is destroyed before it, which means the output still goes to `text`
        // for the builder's whole life.
        DumpCapture capture(text);
        TransferBuilder builder;
        if (kind == 12) {
            // Kind 12 dumps the control block and then the global object, if there is one. Without
            // a control block the dump by class with class 0 and instance 0 takes its place.
            if (QVOCtrlBlock* block = Block())
                builder.DumpObject(block, kDumpVersion, 1, 0, 0);
            else
                builder.DumpObjects(0, 0, kDumpVersion, 1);
            if (GlobalObject* global = GetGlobalInformation()->PeekGlobalObject())
                builder.DumpObject(global, kDumpVersion, 1, 0, 0);
        } else {
            // A choice by class ignores `main`. After it come the second object and then the
            // further ones, which sets the order of the sections in the reply.
            if (choice.byClass)
                builder.DumpObjects(choice.classNumber, choice.instance, kDumpVersion, 1);
            else if (choice.main != nullptr)
                builder.DumpObject(choice.main, kDumpVersion, 1, 0, 0);
            if (choice.second != nullptr) builder.DumpObject(choice.second, kDumpVersion, 1, 0, 0);
            for (StdObjectBase* object : choice.further) builder.DumpObject(object, kDumpVersion, 1, 0, 0);
        }
    }
    request.Reply(4, 8, text);
}

// ---- the routing model's listings ----

void PortMapHeader(std::string& text, bool detail) {
    // Takes the `detail` flag besides the text, so it does not fit the function pointer of
    // Listing. That is why HandleListPortMaps counts its rows itself.
    text += "VRUTrunk  ACDTrunk  ACDPeriph  ACDPort          VRUCallID  ACDCallID  Pending\n";
    if (detail) text += "          ACDDevice        DevType  RouteSelect(VRU->ACD)  ECCBytes\n";
}

void PortMapRow(std::string& text, const InterPeripheralPortMap& map, bool detail) {
    // Three fixed places, one per pending flag, with "-" for a flag that is not set: a map with
    // both call data updates pending and no route request shows "D-V", one with nothing pending
    // "---". The first operand is made a std::string so that the parts are joined as text.
    const std::string pending = std::string(map.m_PendingCallDataUpdate ? "D" : "-") +
                                (map.m_PendingVRURouteRequest ? "R" : "-") +
                                (map.m_PendingCallDataUpdateForVRU ? "V" : "-");
    text += Format("%-9d %-9d %-10d %-16s %-10d %-10d %s\n", map.m_vruTrunkID, map.m_acdTrunkID,
                   map.m_acdPeripheralID, map.m_acdPortNumber.empty() ? "-" : map.m_acdPortNumber.c_str(),
                   map.m_vruCallID, map.m_acdConnectionID.callID, pending.c_str());
    if (!detail) return;
    text += Format("          %-16s %-8d %d->%-18d %zu\n",
                   map.m_acdConnectionID.deviceID.empty() ? "-" : map.m_acdConnectionID.deviceID.c_str(),
                   map.m_acdConnectionID.deviceIDType, map.m_routeSelectReceipient, map.m_routeSelectSender,
                   map.m_ExpandedCallContextData.size());
}

void HandleListPortMaps(const AdminRequest& request) {
    // Only the value 1 turns the second line per map on; other nonzero values give the short form.
    const bool detail = request.Int(8) == 1;
    std::string text;
    text.reserve(kTableReserve);
    if (QVOCtrlBlock* block = Block()) {
        StdObjectArray& table = block->GetInterPeripheralPortMapTable();
        // Takes the smaller of the map counter and the array size, so the index stays inside the
        // array if the two differ: a counter of 12 with an array of 10 reads entries 0 to 9.
        const int32_t count = std::min(block->NumInterPeripheralPortMaps(), table.GetSize());
        int32_t rows = 0;
        for (int32_t i = 0; i < count; ++i) {
            const auto* map = dynamic_cast<const InterPeripheralPortMap*>(table.GetAt(i));
            // Skipped before the row is counted, so empty slots do not move the header, which
            // comes before printed rows 0, 20, 40 and so on.
            if (map == nullptr) continue;
            if (rows++ % kRowsPerHeader == 0) PortMapHeader(text, detail);
            PortMapRow(text, *map, detail);
        }
    }
    text += "\n";
    request.Reply(0, 4, text);
}

void HandleListVRUComponents(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    // Only checks that the id is known; the components are kept in one list of the control block,
    // not in the peripheral.
    if (FindPeripheral(peripheralID) == nullptr)
        return request.Reply(4, 8, Format("Can't find peripheral %d.\n", peripheralID));
    std::string text;
    text.reserve(kTableReserve);
    if (QVOCtrlBlock* block = Block()) {
        ObjectList& list = block->GetVRUComponentList();
        // Every component of the list counts for the header, printed or not.
        int32_t counted = 0;
        for (StdObjectBase* object = list.first; object != nullptr; object = list.Next(object)) {
            // With 25 components of which just the last belongs to the peripheral, the header is
            // printed before the 1st and again before the 21st, and a single row follows. A list
            // with no match still shows the header, unlike a listing made with Listing.
            if (counted++ % kRowsPerHeader == 0) text += VRUComponent::DumpHeader();
            // The cast is not checked at run time, so the list must hold nothing but VRUComponent
            // objects.
            const auto* component = static_cast<const VRUComponent*>(object);
            if (component->GetPeripheralID() != peripheralID) continue;
            // The two calls are optional, and -1 stands for a call id when the component has none.
            text +=
                component->DumpLine(component->m_IVRCall != nullptr ? component->m_IVRCall->GetCallID() : -1,
                                    component->m_WLKCall != nullptr ? component->m_WLKCall->GetCallID() : -1);
        }
    }
    text += "\n";
    request.Reply(4, 8, text);
}

void HandleListDialogIDs(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    std::string text;
    text.reserve(1024);
    QVOCtrlBlock* block = Block();
    // An unknown peripheral is not an error here: no row matches, and the reply is the header
    // alone or empty. The id -1 lists the dialogues of all peripherals.
    const bool known = peripheralID == -1 || FindPeripheral(peripheralID) != nullptr;
    if (block != nullptr) {
        StdObjectArray& list = block->GetDialogList();
        // Read once before the loop, so that the rows are all computed against the same moment.
        const uint64_t now = GetGlobalInformation()->GetCurrentTime();
        for (int32_t i = 0; i < list.GetSize(); ++i) {
            const auto* dialog = dynamic_cast<const DialogID*>(list.GetAt(i));
            if (dialog == nullptr) continue;
            // The header is tied to the first dialogue seen, not to the first one printed, because
            // this test comes before the filter. It appears once at most and is not repeated after
            // 20 rows.
            if (text.empty()) text += DialogID::DumpHeader();
            if (peripheralID == -1 || (known && dialog->GetPeripheralID() == peripheralID))
                text += dialog->DumpLine(now);
        }
    }
    request.Reply(4, 8, text);
}

}  // namespace admin

namespace admin {

// The text comes whole from the services object. Without a control block or without that object
// the reply is sent with an empty text, so the requester still gets an answer.
void HandleShowInvocations(const AdminRequest& request) {
    QVOCtrlBlock* block = Block();
    TPServices* services = block != nullptr ? block->GetTPServices() : nullptr;
    request.Reply(0, 4, services != nullptr ? services->Dump() : std::string());
}

void HandleShowSkillGroup(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const int32_t number = request.Int(12);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n", peripheralID));
    PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral));
    AgentGroupPerform* group =
        agents != nullptr ? agents->FindAgentGroupPerformByPeripheralNumber(number) : nullptr;
    std::string text;
    if (group != nullptr) {
        // Both calls append to the same text, so the counters come first and the agent counts
        // after them. The closing line break is added for the found and the not-found case alike.
        AgentGroupDump dump(*group);
        dump.DumpCounters(text);
        dump.DumpAgentCounts(text);
    } else {
        text = Format("AgentGroup %d not found on peripheral %d.\n", number, peripheralID);
    }
    request.Reply(0, 4, text + "\n");
}

namespace {

// The tasks of a peripheral's task table, bucket by bucket.
template <class Visit>
void ForEachTask(Peripheral& peripheral, Visit&& visit) {
    // A peripheral without an agent part has no task table, so `visit` is simply not called. The
    // visit cannot stop the walk; a caller that wants only one task has to ignore the rest itself,
    // as HandleShowTask does.
    PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(peripheral));
    if (agents == nullptr) return;
    for (const TaskBucket& bucket : agents->TaskBuckets())
        for (TaskRecord* task : bucket)
            if (task != nullptr) visit(*TaskObj::Of(task));
}

}  // namespace

void HandleListTasks(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const int32_t mrd = request.Int(12);
    const int32_t service = request.Int(16);
    const int32_t skillGroup = request.Int(20);
    // The task id has its own flag rather than a reserved "any" value, so an id made of any three
    // numbers can be searched for.
    const bool matchTaskID = request.Int(24) != 0;
    const TaskID wanted{request.Int(28), request.Int(32), request.Int(36)};
    const int32_t state = request.Int(40);
    const bool summaryOnly = request.Int(44) != 0;
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n", peripheralID));
    // The filters are joined by "or": MRD 5 with state 3 lists the tasks of MRD 5 and also the
    // tasks in state 3. `all` covers the request without a filter, which would otherwise match
    // nothing, since an unused filter is tested against its wildcard first and then gives false.
    const bool all = mrd == -1 && state == -2 && skillGroup == -1 && service == -1 && !matchTaskID;
    auto matches = [&](const TaskObj& task) {
        return all || (mrd != -1 && task.GetMRDomainID() == mrd) ||
               (state != -2 && task.GetState() == state) ||
               (skillGroup != -1 && task.GetSkillGroupSkillTargetID() == skillGroup) ||
               (service != -1 && task.GetServiceSkillTargetID() == service) ||
               (matchTaskID && task.GetTaskID() == wanted);
    };
    std::string text;
    text.reserve(kTableReserve);
    const TaskPool& pool = TaskPool::Of(*peripheral);
    text += "\n---TASK_POOL_INFO---\n";
    text +=
        Format("     NumAvailable=%d NumAllocated=%d MaxPoolSize=%d NumToGrowBy=%d\n", pool.GetNumAvailable(),
               pool.GetNumAllocated(), pool.GetMaxNumPoolObjects(), pool.GetNumToGrowBy());
    PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral));
    // The number is the table's own count and not the number of rows printed, so it stays the same
    // whatever filters are set.
    text += Format("\n---ACTIVE_TASKS---(%d)\n", agents != nullptr ? agents->m_NumTasks : 0);
    if (!summaryOnly) {
        TaskObj::DumpHeader(text);
        ForEachTask(*peripheral, [&](const TaskObj& task) {
            if (matches(task)) task.Dump(text, false);
        });
    }
    // The controller's list of tasks waiting for a task id (of every peripheral), with the same filters.
    const QVOCtrlBlock* block = Block();
    // Holds the address of the block's own list, so nothing is copied. Without a control block it
    // is null, which gives a count of 0 and a loop that does not start.
    const ObjectList* waiting = block != nullptr ? &block->GetTasksWithNoIDList() : nullptr;
    text += Format("\n---TASKS_WAITING_FOR_TASK_ID---(%d)\n", waiting != nullptr ? waiting->count : 0);
    if (!summaryOnly) {
        TaskObj::DumpHeader(text);
        for (const StdObjectBase* object = waiting != nullptr ? waiting->first : nullptr; object != nullptr;
             object = waiting->Next(object)) {
            // The check at run time passes over list objects that are not tasks.
            const auto* task = dynamic_cast<const TaskObj*>(object);
            if (task != nullptr && matches(*task)) task->Dump(text, false);
        }
    }
    request.Reply(0, 4, text + "\n");
}

void HandleShowTask(const AdminRequest& request) {
    const TaskID wanted{request.Int(8), request.Int(12), request.Int(16)};
    std::string text;
    if (QVOCtrlBlock* block = Block()) {
        // The returned array is handed over to the caller, and the unique_ptr frees it at the end
        // of this scope. Do not keep a pointer to the array itself beyond that.
        std::unique_ptr<StdObjectArray> peripherals(block->GetPeripheralList());
        // An empty text means "not found yet", so the search ends with the peripheral that has the
        // task.
        for (int32_t i = 0; peripherals != nullptr && i < peripherals->GetSize() && text.empty(); ++i) {
            auto* peripheral = dynamic_cast<Peripheral*>(peripherals->GetAt(i));
            if (peripheral == nullptr) continue;
            ForEachTask(*peripheral, [&](const TaskObj& task) {
                // ForEachTask goes on after a match, so the text is tested again here; a second
                // task with the same id is not added to the reply.
                if (text.empty() && task.GetTaskID() == wanted) task.Dump(text, true);
            });
        }
    }
    // The id is shown as three numbers joined by dots, for example '151234.77.3', in the order
    // day, router call key, sequence number.
    if (text.empty())
        text = Format("Can't find Task with ID '%d.%d.%d'\n", wanted.day, wanted.routerCallKey,
                      wanted.sequenceNumber);
    request.Reply(0, 4, text);
}

}  // namespace admin

namespace admin {

namespace {

// The agent of a request's peripheral (at 8) by its SkillTargetID (at 16), or the reply's not-found text.
Agent* AgentBySkillTarget(const AdminRequest& request, std::string* text) {
    // Writes to `text` only when it returns null. Callers can therefore send the text in both
    // cases: it holds the reason for the failure or what they appended for the agent.
    const int32_t peripheralID = request.Int(8);
    const int32_t skillTargetID = request.Int(16);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        *text = Format("Can't find peripheral %d.\n", peripheralID);
        return nullptr;
    }
    PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral));
    Agent* agent = agents != nullptr ? agents->FindAgentBySkillTargetID(skillTargetID) : nullptr;
    if (agent == nullptr)
        *text = Format("Agent %s not found on peripheral %d.\n", std::to_string(skillTargetID).c_str(),
                       peripheralID);
    return agent;
}

// The agent's MRD entries of the MRD (every one when -1).
template <class Visit>
void ForEachEntry(const Agent& agent, int32_t mrd, Visit&& visit) {
    for (int32_t i = 0; i < agent.GetNumMRDListEntries(); ++i) {
        MRDListEntry* entry = agent.GetMRDListEntryByIndex(i);
        if (entry != nullptr && (mrd == -1 || entry->GetMRDomainID() == mrd)) visit(*entry);
    }
}

}  // namespace

void HandleShowAgentSkillGroups(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const std::string agentID = request.Text(12, kAgentIDSize);
    // The MRD follows the agent id field directly: 12 plus its 16 bytes is 28.
    const int32_t mrd = request.Int(28);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n", peripheralID));
    PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral));
    Agent* agent = agents != nullptr ? agents->FindAgentByPeripheralNumber(agentID.c_str()) : nullptr;
    std::string text;
    if (agent == nullptr) {
        text = Format("Agent %s not found on peripheral %d.\n", agentID.c_str(), peripheralID);
    } else {
        text += Format("Agent %s skill groups\n", agentID.c_str());
        text += "MRDomainID  SkillGroup#  SkillTargetID\n";
        // Prints one line per pair of MRD entry and skill group. An agent without an entry for the
        // MRD is not an error; the reply then has the two heading lines only.
        ForEachEntry(*agent, mrd, [&](const MRDListEntry& entry) {
            for (int32_t g = 0; g < entry.GetNumSkillGroups(); ++g)
                text += Format("%-11d %-12d %d\n", entry.GetMRDomainID(),
                               entry.GetSkillGroupPeripheralNumber(g), entry.GetSkillGroupSkillTargetID(g));
        });
    }
    request.Reply(0, 4, text + "\n");
}

// The agent's state in the MRD and skill group, as the key and value lines operator tools parse.
void HandleShowAgentMRDState(const AdminRequest& request) {
    std::string text;
    Agent* agent = AgentBySkillTarget(request, &text);
    // The MRD is read from 12 and the skill group from 20, around the SkillTargetID at 16 that
    // AgentBySkillTarget has already used. No line break is added at the end, so the lines reach
    // the parsing tools just as the dump wrote them.
    if (agent != nullptr)
        agent_dump::AppendStatisticsKeyValues(*agent, request.Int(12), request.Int(20), text);
    request.Reply(0, 4, text);
}

// The agent's tasks in the MRD, as the key and value lines operator tools parse.
void HandleShowAgentTasks(const AdminRequest& request) {
    std::string text;
    Agent* agent = AgentBySkillTarget(request, &text);
    // Uses the same record layout without the skill group field. A failed lookup has left its
    // reason in the text, which is sent as it is.
    if (agent != nullptr) agent_dump::AppendTaskKeyValues(*agent, request.Int(12), text);
    request.Reply(0, 4, text);
}

}  // namespace admin

namespace admin {

namespace {

constexpr int32_t kAgentLoggedOut = 1;

void AgentSummaryHeader(std::string& text) {
    text += "AgentID          SkillTargetID  Extension        MRDomainID  State\n";
}

// The agent's summary: one line per MRD entry that passes the filters (-1 selects every skill group, state
// and MRD; logged-out entries only with includeLoggedOut positive).
void AgentSummaryRows(std::string& text, const Agent& agent, int32_t skillGroupNumber, int32_t state,
                      int32_t includeLoggedOut, int32_t mrd) {
    // Here the filters are joined by "and": an entry has to pass them all. An agent with three
    // matching MRD entries gets three lines, one with none gets no line.
    ForEachEntry(agent, mrd, [&](const MRDListEntry& entry) {
        if (state != kAll && entry.GetState() != state) return;
        // Applies even when the logged-out state itself is asked for: state 1 with
        // includeLoggedOut 0 prints nothing.
        if (includeLoggedOut <= 0 && entry.GetState() == kAgentLoggedOut) return;
        if (skillGroupNumber != kAll) {
            // The entry must contain the wanted skill group; the loop ends at the first hit. The
            // group is compared by peripheral number, not by SkillTargetID.
            bool member = false;
            for (int32_t g = 0; g < entry.GetNumSkillGroups() && !member; ++g)
                member = entry.GetSkillGroupPeripheralNumber(g) == skillGroupNumber;
            if (!member) return;
        }
        text += Format("%-16s %-14d %-16s %-11d %s\n", agent.GetPeripheralNumber().c_str(),
                       agent.GetSkillTargetID(),
                       agent.GetExtension().empty() ? "-" : agent.GetExtension().c_str(),
                       entry.GetMRDomainID(), AgentStateName(entry.GetState()));
    });
}

}  // namespace

// Has two forms. With an agent id or an extension it answers for that one agent; otherwise it
// prints the agent counts of the selected skill groups and then a table of agents. The offsets 12
// and 16, given to Reply, lie between the filters it reads.
void HandleAgentSummary(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    const int32_t skillGroupNumber = request.Int(4);
    const int32_t priority = request.Int(8);
    const std::string agentID = request.Text(20, kAgentIDSize);
    const std::string extension = request.Text(36, kAgentIDSize);
    const int32_t state = request.Int(52);
    const int32_t includeLoggedOut = request.Int(56);
    const int32_t mrd = request.Int(60);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(12, 16, Format("Can't find peripheral %d.\n", peripheralID));
    PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral));
    std::string text;
    text.reserve(kTableReserve);
    if (!agentID.empty() || !extension.empty()) {
        Agent* agent = nullptr;
        if (agents != nullptr)
            agent = !agentID.empty() ? agents->FindAgentByPeripheralNumber(agentID.c_str())
                                     : agents->FindAgentByExtension(extension.c_str());
        if (agent == nullptr) {
            text = !agentID.empty()
                       ? Format("Agent %s not found on peripheral %d.\n", agentID.c_str(), peripheralID)
                       : Format("Agent with extension %s not found on peripheral %d.\n", extension.c_str(),
                                peripheralID);
        } else {
            AgentSummaryHeader(text);
            // The request's own filters are left aside for a named agent: all its MRD entries are
            // shown, the logged-out ones too.
            AgentSummaryRows(text, *agent, kAll, kAll, 1, kAll);
        }
        return request.Reply(12, 16, text);
    }
    text += "\n - Skill Group Summary ...\n";
    int32_t loggedOn = 0;
    if (agents != nullptr) {
        for (AgentGroupPerform* group : agents->ListAgentGroupPerforms()) {
            // Without a skill group number the MRD decides and the priority is not looked at. With
            // a number, that number and the priority decide, a negative priority accepting any,
            // and the MRD is not looked at here; it still filters the agent lines below.
            const bool selected = skillGroupNumber == kAll
                                      ? (mrd == kAll || group->GetMRDomainID() == mrd)
                                      : group->GetPeripheralNumber() == skillGroupNumber &&
                                            (priority < 0 || group->GetPriority() == priority);
            if (!selected) continue;
            AgentGroupDump(*group).DumpAgentCounts(text);
            loggedOn += group->GetElement(0);
        }
    }
    // A long agent table repeats the summary after it.
    const std::string summary = loggedOn > 20 || includeLoggedOut > 0 ? text : std::string();
    text += "\n";
    // Written once and outside the agent test, so the table has its header even when no line
    // follows, and it is not repeated after 20 lines.
    AgentSummaryHeader(text);
    if (agents != nullptr)
        for (const Agent* agent : agents->ListAgents())
            if (agent != nullptr)
                AgentSummaryRows(text, *agent, skillGroupNumber, state, includeLoggedOut, mrd);
    text += "\n";
    if (!summary.empty()) text += summary + "\n";
    request.Reply(12, 16, text);
}

}  // namespace admin

namespace admin {

void HandleListCallMatrix(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(4, 8, Format("Can't find peripheral %d.\n", peripheralID));
    std::string text;
    text.reserve(kTableReserve);
    // Without call matrices for the peripheral the reply is only the line break that follows.
    if (const CallMatrices* matrices = NodeCallMatrices(*peripheral)) {
        const uint64_t now = GetGlobalInformation()->GetCurrentTime();
        // Uses the common listing, so the header appears only if at least one matrix is printed.
        // The time was read once before, so that the rows share the same reference time.
        Listing listing(text, &CallMatrix::DumpHeader);
        matrices->ForEachListed([&](const CallMatrix& matrix) { matrix.Dump(listing.Row(), now); });
    }
    text += "\n";
    request.Reply(4, 8, text);
}

}  // namespace admin
