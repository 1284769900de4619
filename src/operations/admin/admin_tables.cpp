// The admin listings of the configuration tables that the control block and the peripherals keep: each
// walks its table in place (bucket by bucket, each bucket's chain from its head), prints the rows its filter
// selects by the header rule and ends with "\n". Main thread; nothing is changed.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/dialed_number.h"
#include "config/model_objects/expanded_call_variable.h"
#include "config/objects/agent_desk_settings.h"
#include "config/objects/call_type.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/multichannel/media_domains.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/agent_team.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/admin/admin_handlers.h"
#include "operations/admin/admin_listing.h"
#include "operations/admin/admin_model.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "routing/translation_routes.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/kq_statistics/router_call_keys.h"
#include "statistics/route/route_perform.h"

namespace admin {

namespace {

// Every element filed in the table, in bucket order.
template <class T, class Visit>
void ForEachFiled(BucketTable& table, Visit&& visit) {
    for (int32_t b = 0; b < table.GetBucketCount(); ++b) {
        ObjectList& bucket = table.GetBucket(b);
        // Next is taken from the element after `visit` has returned, so a visitor must not unlink
        // or delete the element it is given. The cast to T is not checked at run time: the caller
        // has to name a type that all elements of the table really have.
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element))
            visit(*static_cast<T*>(element));
    }
}

// A listing of a control-block table: `rows` prints through the listing; then "\n", replied through the
// ReplyHandle and ReplyTag at 0 and 4.
template <class Rows>
void ReplyBlockListing(const AdminRequest& request, void (*header)(std::string& text), Rows&& rows) {
    std::string text;
    text.reserve(kTableReserve);
    // Without a control block `rows` is not called and the answer is the line break alone, the
    // same as for an empty table, because the Listing writes its header only when a first row is
    // asked for. The tool gets an answer in either case.
    if (QVOCtrlBlock* block = Block()) {
        Listing listing(text, header);
        rows(*block, listing);
    }
    text += "\n";
    request.Reply(0, 4, text);
}

// As ReplyBlockListing for a table of the peripheral named at 8 ("Can't find peripheral %d.\n" alone
// when it is missing).
template <class Rows>
void ReplyPeripheralTable(const AdminRequest& request, void (*header)(std::string& text), Rows&& rows) {
    // The peripheral takes the word at 8, so handlers that use this function and have a filter
    // read it at 12, while those of ReplyBlockListing are free to use 8.
    const int32_t peripheralID = request.Int(8);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n", peripheralID));
    std::string text;
    text.reserve(kTableReserve);
    Listing listing(text, header);
    rows(*peripheral, listing);
    text += "\n";
    request.Reply(0, 4, text);
}

// The shared filter rule: kAll, which the tool sends as -1, selects every row, and any other value
// selects the rows with exactly that id. An id that does not exist therefore gives an empty
// listing and not an error.
bool Selected(int32_t filter, int32_t value) {
    return filter == kAll || filter == value;
}

void TranslationRouteHeader(std::string& text) {
    text += "SkillTargetID  Type\n";
}

// The name and two spaces take 21 characters, the same as the "%-20d " of the rows, which keeps
// the tracing value under its title.
void NetworkTrunkGroupHeader(std::string& text) {
    text += "NetworkTrunkGroupID  Tracing\n";
}

}  // namespace

// Unlike the listings around it, this request changes the model: it stores the value at 12 as the
// tracing setting of the group named at 8. A control block that does not exist is answered like an
// unknown group. Success is answered with an empty text, so the tool does not wait in vain.
void HandleSetNetworkTrunkGroupTracing(const AdminRequest& request) {
    const int32_t id = request.Int(8);
    QVOCtrlBlock* block = Block();
    NetworkTrunkGroupPerform* group = block != nullptr ? NetworkTrunkGroups::Find(*block, id) : nullptr;
    if (group == nullptr) return request.Reply(0, 4, Format("Can't find NetworkTrunkGroup %d.\n", id));
    group->SetTracing(request.Int(12));
    request.Reply(0, 4, std::string());
}

void HandleListNetworkTrunkGroups(const AdminRequest& request) {
    const int32_t id = request.Int(8);
    ReplyBlockListing(request, &NetworkTrunkGroupHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<NetworkTrunkGroupPerform>(
            block.GetNetworkTrunkGroupTable(), [&](NetworkTrunkGroupPerform& group) {
                // The filter is tested before Row() is called. Asking for a row already counts it
                // and may write the header, so a group that is not selected must not reach that
                // call.
                if (Selected(id, group.GetNetworkTrunkGroupID()))
                    listing.Row() += Format("%-20d %d\n", group.GetNetworkTrunkGroupID(), group.IsTracing());
            });
    });
}

// The RouteID filter is at 12 here although this is a control-block table; the word at 8 is not
// used.
void HandleListRoutes(const AdminRequest& request) {
    const int32_t id = request.Int(12);
    ReplyBlockListing(request, &RoutePerform::DumpHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<RoutePerformBase>(block.GetRouteTable(), [&](RoutePerformBase& route) {
            // The table is typed by the base class, so each element is checked for being a
            // RoutePerform. Other kinds of route are left out without a word, even when their id
            // matches the filter.
            auto* perform = dynamic_cast<RoutePerform*>(&route);
            if (perform != nullptr && Selected(id, route.m_RouteID)) perform->Dump(listing.Row());
        });
    });
}

void HandleListDialedNumberPlans(const AdminRequest& request) {
    const int32_t id = request.Int(12);
    ReplyPeripheralTable(request, &DialedNumberPlan::DumpHeader,
                         [&](Peripheral& peripheral, Listing& listing) {
                             peripheral.GetTables().ForEachDialedNumberPlan([&](DialedNumberPlan& plan) {
                                 if (Selected(id, plan.GetDialedNumberPlanID())) plan.Dump(listing.Row());
                                 // The visitor answers true for plans that the filter skips as
                                 // well, so the walk does not depend on what is selected.
                                 return true;
                             });
                         });
}

void HandleListAgentDeskSettings(const AdminRequest& request) {
    const int32_t id = request.Int(8);
    ReplyBlockListing(request, &AgentDeskSettings::DumpAgentDeskSettingsHeader,
                      [&](QVOCtrlBlock& block, Listing& listing) {
                          ForEachFiled<AgentDeskSettings>(
                              block.GetAgentDeskSettingsTable(), [&](AgentDeskSettings& settings) {
                                  if (Selected(id, settings.GetAgentDeskSettingsID()))
                                      settings.DumpRow(listing.Row());
                              });
                      });
}

void HandleListAgentTeams(const AdminRequest& request) {
    const int32_t id = request.Int(12);
    ReplyPeripheralTable(
        request, &AgentTeam::DumpAgentTeamHeader, [&](Peripheral& peripheral, Listing& listing) {
            PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(peripheral));
            // A peripheral without agent data is not an error: nothing is listed and the reply is
            // the line break alone. Teams come from a list and not from a bucket table, and its
            // entries may be null.
            if (agents == nullptr) return;
            for (AgentTeam* team : agents->ListAgentTeams())
                if (team != nullptr && Selected(id, team->GetAgentTeamID())) team->DumpTeam(listing.Row());
        });
}

void HandleListDeviceTargets(const AdminRequest& request) {
    const int32_t id = request.Int(8);
    ReplyBlockListing(request, &DeviceTarget::DumpHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<DeviceTarget>(block.GetDeviceTargetTable(), [&](DeviceTarget& target) {
            // The filter is compared with the NetworkTargetID of the device target, so the tool
            // has to send that id.
            if (Selected(id, target.GetNetworkTargetID())) target.Dump(listing.Row());
        });
    });
}

void HandleListExpandedCallVariables(const AdminRequest& request) {
    const int32_t id = request.Int(8);
    ReplyBlockListing(request, &ExpandedCallVariable::DumpHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<ExpandedCallVariable>(block.GetExpandedCallVariableTable(),
                                           [&](ExpandedCallVariable& v) {
                                               if (Selected(id, v.GetExpandedCallVariableID()))
                                                   v.Dump(listing.Row());
                                           });
    });
}

void HandleListTranslationRoutes(const AdminRequest& request) {
    const int32_t id = request.Int(8);
    ReplyBlockListing(request, &TranslationRouteHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<TranslationRoute>(block.GetTranslationRouteTable(), [&](TranslationRoute& route) {
            // Translation routes are chosen by their SkillTargetID, which is also the first title
            // of TranslationRouteHeader.
            if (Selected(id, route.GetSkillTargetID())) route.Dump(listing.Row());
        });
    });
}

// No filter is read: the request carries just the handle and the tag, and all keys are listed.
void HandleListRouterCallKeys(const AdminRequest& request) {
    ReplyBlockListing(request, &RouterCallKeyObj::DumpHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<RouterCallKeyObj>(block.GetRouterCallKeyTable(),
                                       [&](RouterCallKeyObj& key) { key.Dump(listing.Row()); });
    });
}

void HandleListDialerPorts(const AdminRequest& request) {
    ReplyPeripheralTable(request, &DialerPortMap::DumpHeader, [&](Peripheral& peripheral, Listing& listing) {
        // Ports are walked in the table that files them by id. There is no filter, so the
        // peripheral at 8 is the only choice the tool has.
        ForEachFiled<DialerPortMap>(peripheral.GetTables().DialerPortMapsByID(),
                                    [&](DialerPortMap& map) { map.Dump(listing.Row()); });
    });
}

// A dump of a header line and its rows, with the header again before every 20th row.
static std::string WithHeaderEveryTwentyRows(const std::string& dump) {
    const size_t end = dump.find('\n');
    // A dump without any line break, such as the empty one left when there is no control block,
    // has no header to repeat and is returned unchanged.
    if (end == std::string::npos) return dump;
    const std::string header = dump.substr(0, end + 1);
    std::string text = header;
    int32_t rows = 0;
    for (size_t at = end + 1; at < dump.size();) {
        size_t next = dump.find('\n', at);
        // `next` is the start of the following row. If the last row has no line break, it reaches
        // to the end of the dump, so the loop still ends and no character is lost.
        next = next == std::string::npos ? dump.size() : next + 1;
        // The first header is already in `text`, hence the test for rows > 0. With 25 rows the
        // header is added once more, when `rows` is 20, that is before row 21. With exactly 20
        // rows it is not added again, because no row follows.
        if (rows > 0 && rows % kRowsPerHeader == 0) text += header;
        text.append(dump, at, next - at);
        ++rows;
        at = next;
    }
    return text;
}

// The domain module writes the header and the rows in one go and knows nothing of Listing, so the
// header is put between the rows afterwards.
void HandleListMediaClasses(const AdminRequest& request) {
    std::string text;
    if (QVOCtrlBlock* block = Block()) media_domains::DumpMediaClasses(*block, text);
    request.Reply(0, 4, WithHeaderEveryTwentyRows(text) + "\n");
}

void HandleListMediaRoutingDomains(const AdminRequest& request) {
    const int32_t id = request.Int(8);
    QVOCtrlBlock* block = Block();
    std::string all;
    if (block != nullptr) media_domains::DumpMediaRoutingDomains(*block, all);
    if (id == kAll) return request.Reply(0, 4, WithHeaderEveryTwentyRows(all) + "\n");
    // The lookup comes before the search through the text. Without it an unknown domain would be
    // answered with a header and no row instead of the message that names it.
    if (block == nullptr || media_domains::FindMediaRoutingDomain(*block, id) == nullptr)
        return request.Reply(0, 4, Format("HandleListMediaRoutingDomains - Unconfigured MRDomain %d\n", id));
    // The header line and the row of the domain (its id is the row's first number).
    std::istringstream lines(all);
    std::string line, text;
    std::getline(lines, line);
    text = line + "\n";
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int32_t first = 0;
        // The whole number is read and compared, so a search for 107 does not match a row that
        // starts with 1070. Lines that do not begin with a number are passed over.
        if (fields >> first && first == id) text += line + "\n";
    }
    request.Reply(0, 4, text + "\n");
}

void HandleListApplicationInstances(const AdminRequest& request) {
    ReplyBlockListing(request, &ApplicationInstance::DumpHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<ApplicationInstance>(
            ApplicationInstanceTableOf(block),
            [&](ApplicationInstance& instance) { instance.Dump(listing.Row()); });
    });
}

void HandleListApplicationPaths(const AdminRequest& request) {
    std::string text;
    text.reserve(kTableReserve);
    text += "\nConfigured Application Paths\n----------------------------\n";
    QVOCtrlBlock* block = Block();
    // The listing is created outside the test for the control block, so Rows() can also be asked
    // when there is none; the section then says "None".
    Listing configured(text, &ApplicationPath::DumpHeader);
    if (block != nullptr)
        ForEachFiled<ApplicationPath>(ApplicationPathTableOf(*block),
                                      [&](ApplicationPath& path) { path.Dump(configured.Row()); });
    if (configured.Rows() == 0) text += "     None\n";
    text += "\nActive Application Paths\n------------------------\n";
    int32_t active = 0;
    if (block != nullptr) {
        AppPaths paths(*block);
        // The active paths are reached by index and not through the table. A null entry is skipped
        // and not counted, so "None" is printed when no path was really dumped. No header is
        // written in this section.
        for (int32_t i = 0; i < paths.GetNumActiveApplicationPaths(); ++i) {
            if (ApplicationPath* path = paths.GetActiveApplicationPath(i)) {
                path->Dump(text);
                ++active;
            }
        }
    }
    if (active == 0) text += "     None\n";
    text += "\n";
    request.Reply(0, 4, text);
}

void HandleListApplicationPathMembers(const AdminRequest& request) {
    const int32_t pathID = request.Int(8);
    const int32_t mrd = request.Int(12);
    std::string text;
    text.reserve(kTableReserve);
    QVOCtrlBlock* block = Block();
    StdObjectArray* members = nullptr;
    // The two sources differ in ownership. For kAll the pointer leads to the control block's own
    // list, while GetApplicationPathMembers gives an array that this handler deletes at the end of
    // the other branch.
    if (block != nullptr)
        members = pathID == kAll ? &block->GetApplicationPathMemberList()
                                 : AppPaths(*block).GetApplicationPathMembers(pathID);
    // Shared by the walks below: without an array it does nothing, and entries that are not
    // ApplicationPathMember objects are skipped.
    auto each = [&](auto&& visit) {
        if (members == nullptr) return;
        for (int32_t i = 0; i < members->GetSize(); ++i)
            if (auto* member = dynamic_cast<ApplicationPathMember*>(members->GetAt(i))) visit(*member);
    };
    if (pathID == kAll) {
        text += "\nConfigured Application Path Members\n-----------------------------------\n";
        Listing configured(text, &ApplicationPathMember::DumpHeader);
        each([&](ApplicationPathMember& member) { member.Dump(configured.Row()); });
        if (configured.Rows() == 0) text += "     None\n";
        text += "\nPending Down Application Path Members\n-------------------------------------\n";
        int32_t pending = 0;
        // A second walk over the same list. Members that are pending down were already printed
        // above and appear again here, without a header. The MRD filter at 12 has no effect when
        // all paths are asked for.
        each([&](ApplicationPathMember& member) {
            if (!member.m_IsPendingDown) return;
            member.Dump(text);
            ++pending;
        });
        if (pending == 0) text += "     None\n";
    } else {
        Listing listing(text, &ApplicationPathMember::DumpHeader);
        each([&](ApplicationPathMember& member) {
            if (Selected(mrd, member.m_MRDomainID)) member.Dump(listing.Row());
        });
        // The message has no line break of its own; the one added at the end closes it. After rows
        // that same line break gives an empty line. The MRD is named in the message only if the
        // request filtered by one.
        if (listing.Rows() == 0)
            text += mrd == kAll ? Format("No application path members found for AppPathID: %d", pathID)
                                : Format("No application path members found for AppPathID: %d MRDomainID: %d",
                                         pathID, mrd);
        // Frees the array obtained for this one path; deleting null is allowed. This must stay
        // inside the branch, because for kAll it would delete the list that the control block
        // still uses.
        delete members;
    }
    text += "\n";
    request.Reply(0, 4, text);
}

void HandleListCallTypes(const AdminRequest& request) {
    // The client type of the process decides, not that of a peripheral. Types 51 and 52 get the
    // listing, others the refusal. The check is kept apart from ListCallTypes, which lists without
    // asking.
    const int32_t clientType = GetGlobalInformation()->GetClientType();
    if (clientType != 51 && clientType != 52)
        return request.Reply(0, 4, "Only NTVL System KQ supports this command.\n");
    ListCallTypes(request);
}

void ListCallTypes(const AdminRequest& request) {
    ReplyBlockListing(request, &CallType::DumpHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<CallType>(block.GetCallTypeTable(),
                               [&](CallType& type) { type.DumpLine(listing.Row()); });
    });
}

}  // namespace admin

namespace admin {

namespace {

// The two literals are joined into a single header line; its columns belong to the text that
// PeripheralTarget::DumpLine makes, so both have to change together.
void PeripheralTargetHeader(std::string& text) {
    text +=
        "PerTgtID  DNIS            NetworkTGID     RouteID   ServiceP#  SkillTgtType  DelayBefQ "
        "Periph#\\TG#\n";
}

}  // namespace

void HandleListPeripheralTargets(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const int32_t trunkGroupNumber = request.Int(12);
    // The DNIS takes the rest of the record from 16 on. A record that ends at or before 16 gives
    // length 0 and so no DNIS filter, instead of a negative length.
    const std::string dnis = request.Text(16, request.length > 16 ? request.length - 16 : 0);
    // An unknown peripheral is refused before the table is walked, since it would otherwise look
    // like a peripheral without targets. This message ends with two line breaks, unlike the one in
    // ReplyPeripheralTable.
    if (peripheralID != kAll && FindPeripheral(peripheralID) == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n\n", peripheralID));
    ReplyBlockListing(request, &PeripheralTargetHeader, [&](QVOCtrlBlock& block, Listing& listing) {
        ForEachFiled<PeripheralTarget>(block.GetPeripheralTargetTable(), [&](PeripheralTarget& target) {
            // A target does not name its peripheral; the link is its network trunk group. The
            // group is looked up just when one of the two filters needs it. A target whose group
            // is not found then fails the filter, but with both at kAll it is listed.
            NetworkTrunkGroupPerform* group =
                peripheralID != kAll || trunkGroupNumber != kAll
                    ? NetworkTrunkGroups::Find(block, target.m_NetworkTrunkGroupID)
                    : nullptr;
            if (peripheralID != kAll &&
                (group == nullptr || !group->HasPeripheralTrunkGroupAssignment(peripheralID)))
                return;
            if (trunkGroupNumber != kAll &&
                (group == nullptr ||
                 !group->FindPeripheralTrunkGroup(trunkGroupNumber, peripheralID, nullptr)))
                return;
            // The three filters are combined: a target has to pass all that are set. An empty DNIS
            // sets none, and any other has to match completely, not just at the start.
            if (!dnis.empty() && target.m_DNIS != dnis) return;
            listing.Row() += target.DumpLine();
        });
    });
}

}  // namespace admin

namespace admin {

namespace {

void ServiceLevelHeader(std::string& text) {
    text += "PeripheralID MRDomainID ServiceLevelThreshold ServiceLevelType\n";
}

// Shared by the full listing and the answer for one object, so both have the same columns. Values
// are set to the right: peripheral 5000 with MRD 5 starts with six spaces and 5000, then eleven
// spaces and 5.
void ServiceLevelRow(std::string& text, int32_t peripheralID, const MRDServiceLevelObject& level) {
    text += Format("  %8d    %8d       %8d              %8d\n", peripheralID, level.GetMRDomainID(),
                   level.GetServiceLevelThreshold(), level.GetServiceLevelType());
}

}  // namespace

void HandleListMRDServiceLevels(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const int32_t mrd = request.Int(12);
    std::string text;
    text.reserve(kTableReserve);
    if (peripheralID == kAll) {
        QVOCtrlBlock* block = Block();
        // The array that GetPeripheralList returns is owned here and deleted on return. Without a
        // control block the pointer is null, the loop does not start and the reply is empty.
        std::unique_ptr<StdObjectArray> peripherals(block != nullptr ? block->GetPeripheralList() : nullptr);
        for (int32_t i = 0; peripherals != nullptr && i < peripherals->GetSize(); ++i) {
            auto* peripheral = dynamic_cast<Peripheral*>(peripherals->GetAt(i));
            if (peripheral == nullptr) continue;
            // Every peripheral gets a Listing of its own, so the count to the next header starts
            // again and its first row has the header above it. A peripheral without service levels
            // adds just the empty line. The MRD at 12 is not used in this branch.
            Listing listing(text, &ServiceLevelHeader);
            ForEachFiled<MRDServiceLevelObject>(
                peripheral->GetTables().ServiceLevels(), [&](MRDServiceLevelObject& level) {
                    ServiceLevelRow(listing.Row(), peripheral->GetPeripheralID(), level);
                });
            text += "\n";
        }
        return request.Reply(0, 4, text);
    }
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n", peripheralID));
    // For a single peripheral the MRD goes straight to the lookup. There is no test for kAll on
    // this path, so it answers for one object and not for the whole table.
    MRDServiceLevelObject* level = peripheral->GetTables().FindMRDServiceLevelObject(mrd);
    if (level == nullptr)
        return request.Reply(
            0, 4, Format("Can't find MRDServiceLevelObject %d at Peripheral %d.\n", mrd, peripheralID));
    ServiceLevelHeader(text);
    ServiceLevelRow(text, peripheralID, *level);
    request.Reply(0, 4, text);
}

}  // namespace admin

namespace admin {

namespace {

// Gives one number for each bucket, with the zeros of empty ones kept, because HashLine takes the
// number of buckets from the size of the vector. The count is the one the bucket keeps, so no
// chain is walked.
std::vector<int32_t> CountsOf(BucketTable& table) {
    std::vector<int32_t> counts;
    for (int32_t b = 0; b < table.GetBucketCount(); ++b) counts.push_back(table.GetBucket(b).count);
    return counts;
}

// The call tables are made of chains with a Count() of their own; this overload brings them into
// the same form for HashLine.
std::vector<int32_t> CountsOf(const PeripheralCallLists::Table& table) {
    std::vector<int32_t> counts;
    for (const auto& chain : table) counts.push_back(chain.Count());
    return counts;
}

// "%-28s %6d  %6d %6d %6d\n": the name, the elements of the non-empty buckets, the buckets, the non-empty
// buckets and the longest bucket.
void HashLine(std::string& text, const char* name, const std::vector<int32_t>& counts) {
    // For the counts {0, 3, 1, 0} the line shows 4 elements, 4 buckets, 2 used and 3 as the
    // longest. An empty vector gives zeros in all four columns.
    int32_t elements = 0, used = 0, longest = 0;
    for (int32_t count : counts) {
        if (count <= 0) continue;
        elements += count;
        ++used;
        longest = std::max(longest, count);
    }
    text += Format("%-28s %6d  %6d %6d %6d\n", name, elements, static_cast<int32_t>(counts.size()), used,
                   longest);
}

}  // namespace

// The record starts with the peripheral, so the handle and the tag are at 4 and 8 and not at 0 and
// 4 as in the listings above.
void HandleHashStatistics(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    std::string text;
    text.reserve(10000);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral != nullptr) {
        text += "Name                          Count Buckets  Used Long\n";
        PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral));
        // A peripheral without agent data still gets its two agent lines, with zeros, so the order
        // and number of lines stay the same for a reader that goes by position.
        HashLine(text, "Agent", agents != nullptr ? agents->AgentBucketCounts() : std::vector<int32_t>());
        HashLine(text, "AgentGroup",
                 agents != nullptr ? agents->AgentGroupBucketCounts() : std::vector<int32_t>());
        PeripheralTables& tables = peripheral->GetTables();
        HashLine(text, "Service", CountsOf(tables.ServicesByNumber()));
        HashLine(text, "Route(peripheral)", CountsOf(tables.Routes()));
        HashLine(text, "TrunkGroup", CountsOf(tables.TrunkGroupsByNumber()));
        HashLine(text, "Trunk", CountsOf(tables.TrunksByNumber()));
        HashLine(text, "ActiveCall", CountsOf(peripheral->Calls().ActiveCalls()));
        HashLine(text, "ClearedCall", CountsOf(peripheral->Calls().ClearedCalls()));
    } else {
        // There is no return here: the control block's tables do not depend on the peripheral, so
        // they follow after the message and a header. Its spacing differs from the header above
        // and is part of the text the tool receives.
        text += Format("Can't find peripheral %d.\n", peripheralID);
        text += "Name                          Count Buckets   Used   Long\n";
    }
    if (QVOCtrlBlock* block = Block()) {
        HashLine(text, "NetworkTrunkGroup", CountsOf(block->GetNetworkTrunkGroupTable()));
        HashLine(text, "Route", CountsOf(block->GetRouteTable()));
        HashLine(text, "ServiceArray", CountsOf(block->GetServiceArrayTable()));
        HashLine(text, "SkillTargetID", CountsOf(block->GetSkillTargetTable()));
        // Peripheral targets are filed in two tables, by DNIS and by PTID, and each has its own
        // line because the fill of one says nothing about the other.
        HashLine(text, "PeripheralTarget/DNIS", CountsOf(block->GetPeripheralTargetDNISTable()));
        HashLine(text, "PeripheralTarget/PTID", CountsOf(block->GetPeripheralTargetTable()));
        HashLine(text, "AgentDeskSettings", CountsOf(block->GetAgentDeskSettingsTable()));
        HashLine(text, "DeviceTarget", CountsOf(block->GetDeviceTargetTable()));
        HashLine(text, "ExpandedCallVariable", CountsOf(block->GetExpandedCallVariableTable()));
        HashLine(text, "TranslationRoute", CountsOf(block->GetTranslationRouteTable()));
    }
    request.Reply(4, 8, text + "\n");
}

}  // namespace admin
