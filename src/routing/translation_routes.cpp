/*
 * Keeps the configured translation routes in the control block's bucket table and tells the
 * central controller when a translation route is free again. Configuration rows arrive through the
 * installed table provider and end in an add, remove or update of one route, found by its skill
 * target id. Each route remembers the table it is filed in, so destroying it also takes it out of
 * its bucket. Releases start from a routed call that ended, from an answered request or from the
 * pre-routed call monitor, and all go out through the one function that sends the 16-byte record.
 * InstallTranslationRoutes must run before the table provider and the monitor callbacks are in
 * place.
 */
#include "routing/translation_routes.h"

#include <cstdio>
#include <mutex>

#include "config/objects/translation_route_table.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_state.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/routing_client.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "routing/peripheral_routing.h"
#include "routing/routing_support.h"
#include "routing/translation_routes_request.h"
#include "statistics/kq_statistics/pre_routed_calls.h"
#include "transport/qvo_output.h"

IMPLEMENT_STD_CLASS(TranslationRoute, StdObject)

namespace {

using routing_support::Block;

constexpr uint32_t kCategoryConfiguration = 8;
constexpr uint8_t kClassIC = 129;
constexpr uint8_t kSubHeaderHeaderOnly = 2;
constexpr uint8_t kCentralSystemID = 0;

// The number of the event fills %1 and its string fills %2, so a refused add of id 5001 reads "Add
// of TranslationRoute ID 5001 refused: it is configured already."
const platform::MessageText kTranslationRouteEventTexts[] = {
    {kEventTranslationRouteExists, "Add of %2 %1 refused: it is configured already."},
    {kEventTranslationRouteNotFoundForRemove, "Remove of %2 %1 refused: it is not configured."},
    {kEventTranslationRouteNotFoundForUpdate, "Update of %2 %1 refused: it is not configured."},
    {kEventTranslationRouteBadAction, "Unknown configuration action %1 for a %2 row."},
    {kEventTranslationRouteRequestReplaced,
     "A second route request at translation route target %1 replaces the one of call %2 that waited for the "
     "router's pre-route."},
};

// Every access to the table in this code goes through here, because the table needs to know where
// a route keeps its bucket link. A negative offset means it was not set yet, so whichever function
// comes first sets it.
BucketTable& TableOf(QVOCtrlBlock& block) {
    BucketTable& table = block.GetTranslationRouteTable();
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&TranslationRoute::m_Link));
    return table;
}

// Bit 0x80 of the trace mask switches the lines about accepted rows; the events for refused rows
// are logged whatever the mask says.
bool TraceConfiguration() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// Without a flags object nothing is traced.
bool TraceTranslationRouteMessages() {
    GlobalObject* flags = routing_support::Flags();
    return flags != nullptr && flags->GetDisplayRouteMsg() != 0;
}

}  // namespace

// ---- TranslationRoute ----

TranslationRoute::TranslationRoute(int32_t skillTargetID, int32_t type)
    : m_SkillTargetID(skillTargetID),
      m_Type(type),
      m_HashIndex(BucketTable::BucketOf(skillTargetID, QVOCtrlBlock::kDefaultTableSize)) {}

// m_FiledIn names the table the route is in, so the destructor needs no control block to leave its
// bucket. The id must still be the one the route was filed under.
TranslationRoute::~TranslationRoute() {
    BucketTable::Unfile(m_SkillTargetID, this, m_Link, &m_FiledIn);
}

// Only the id and the type travel. The bucket index, the link and the table pointer hold for one
// process only and are made anew in TransferComplete. With a version of 0 or less no field of the
// route is defined.
void TranslationRoute::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_Type, FT_LONG);
    (void)withStatics;
}

void TranslationRoute::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The id has just been received, so the index is derived again. With 37 buckets, id 5001
    // belongs in bucket 6 (5001 = 135 * 37 + 6).
    m_HashIndex = BucketTable::BucketOf(m_SkillTargetID, QVOCtrlBlock::kDefaultTableSize);
    // Link and table pointer must be empty before the route is filed, as nothing they held would
    // refer to a bucket of this process.
    m_Link.Reset();
    m_FiledIn = nullptr;
    QVOCtrlBlock* block = Block();
    // Without a control block there is no table, and the route stays unfiled.
    if (block == nullptr) return;
    TableOf(*block).File(m_SkillTargetID, this, &m_FiledIn);
}

void TranslationRoute::SetConfiguration(int32_t skillTargetID, int32_t type) {
    // The id decides the bucket, so it must not change while the route is filed; only the type
    // may. ConfigureTranslationRoute looks the route up by the same id it passes, so its updates
    // get past this check.
    if (skillTargetID != m_SkillTargetID) {
        QVOTraceMessage(kCategoryConfiguration,
                        "TranslationRoute::SetConfiguration - TranslationRoute %d mismatch %d!",
                        m_SkillTargetID, skillTargetID);
        return;
    }
    m_Type = type;
}

void TranslationRoute::Dump(std::string& text) const {
    char line[64];
    std::snprintf(line, sizeof line, "  %8d      %2d\n", m_SkillTargetID, m_Type);
    text += line;
}

// ---- the control block's table ----

TranslationRoute* FindTranslationRoute(QVOCtrlBlock& block, int32_t skillTargetID) {
    // The bucket only narrows the search. Ids 5001 and 5038 share bucket 6, so the full id is
    // compared as well.
    return static_cast<TranslationRoute*>(
        TableOf(block).Find(skillTargetID, [skillTargetID](StdObjectBase* e) {
            return static_cast<TranslationRoute*>(e)->GetSkillTargetID() == skillTargetID;
        }));
}

void AddTranslationRoute(QVOCtrlBlock& block, int32_t skillTargetID, int32_t type) {
    // The check is repeated here for callers that do not come through ConfigureTranslationRoute. A
    // second route with the same id would hide one of the two from the lookup and count twice.
    if (FindTranslationRoute(block, skillTargetID) != nullptr) {
        QVOTraceMessage(kCategoryConfiguration,
                        "QVOCtrlBlock::AddTranslationRoute - TranslationRoute %d already added!",
                        skillTargetID);
        return;
    }
    auto* route = new TranslationRoute(skillTargetID, type);
    route->Register();
    // The address of m_FiledIn goes along so that the route knows its table, which its destructor
    // relies on.
    TableOf(block).File(skillTargetID, route, &route->m_FiledIn);
    ++block.NumTranslationRoutes();
}

void RemoveTranslationRoute(QVOCtrlBlock& block, int32_t skillTargetID) {
    TranslationRoute* route = FindTranslationRoute(block, skillTargetID);
    // An unknown id is ignored, so the count goes down only for a route that was really in the
    // table.
    if (route == nullptr) return;
    DestroyObject(route);  // unfiles itself
    --block.NumTranslationRoutes();
}

void RemoveAllTranslationRoutes(QVOCtrlBlock& block) {
    TableOf(block).RemoveAll([](StdObjectBase* route) {
        // The table is emptying its own buckets at this point. Clearing the pointer first keeps
        // the route's destructor from unfiling it from that table a second time.
        static_cast<TranslationRoute*>(route)->m_FiledIn = nullptr;
        DestroyObject(route);
    });
    // The routes were destroyed without going through RemoveTranslationRoute, so the count is set
    // here in one step.
    block.NumTranslationRoutes() = 0;
}

void InitTranslationRouteTable(QVOCtrlBlock& block) {
    RemoveAllTranslationRoutes(block);
}

int32_t NumTranslationRoutes(QVOCtrlBlock& block) {
    return block.NumTranslationRoutes();
}

// The route is looked up once and the action decides what its presence means: an add needs it
// absent, a remove or an update needs it present. A refused row changes nothing. An add for a
// known id keeps the old type, and an update for an unknown id does not create the route.
void ConfigureTranslationRoute(QVOCtrlBlock& block, int32_t action, int32_t skillTargetID, int32_t type) {
    TranslationRoute* route = FindTranslationRoute(block, skillTargetID);
    switch (action) {
        case 1:
            if (route != nullptr)
                LNQEventI1S1(kEventTranslationRouteExists, 0, 0, skillTargetID, "TranslationRoute ID");
            else
                AddTranslationRoute(block, skillTargetID, type);
            if (TraceConfiguration())
                LNQTraceMessage("TranslationRoute ID %d ADDED to KQ configuration.", skillTargetID);
            return;
        case 2:
            if (route == nullptr) {
                LNQEventI1S1(kEventTranslationRouteNotFoundForRemove, 0, 0, skillTargetID,
                             "TranslationRoute ID");
                return;
            }
            RemoveTranslationRoute(block, skillTargetID);
            if (TraceConfiguration())
                LNQTraceMessage("TranslationRoute ID %d REMOVED from KQ configuration.", skillTargetID);
            return;
        case 3:
            if (route == nullptr) {
                LNQEventI1S1(kEventTranslationRouteNotFoundForUpdate, 0, 0, skillTargetID,
                             "TranslationRoute ID");
                return;
            }
            route->SetConfiguration(skillTargetID, type);
            if (TraceConfiguration())
                LNQTraceMessage("TranslationRoute ID %d Updated in KQ configuration.", skillTargetID);
            return;
        // The unknown action itself is logged as the event's number, not the id of the row.
        default:
            LNQEventI1S1(kEventTranslationRouteBadAction, 0, 0, action, "TranslationRoute");
            return;
    }
}

std::string DumpTranslationRoutes(QVOCtrlBlock& block) {
    std::string text = "SkillTargetID  Type\n";
    BucketTable& table = TableOf(block);
    // Lines come in bucket order, not in id order: id 37 (bucket 0) is listed before id 36 (bucket
    // 36).
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        ObjectList& bucket = table.GetBucket(i);
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            static_cast<TranslationRoute*>(e)->Dump(text);
    }
    return text;
}

// ---- the release ----

std::array<uint8_t, kReleaseTranslationRouteSize> BuildReleaseTranslationRoute(int32_t physicalControllerID,
                                                                               int32_t releaseCode,
                                                                               int32_t peripheralTargetID,
                                                                               const RouterCallKey& key) {
    // The five fields fill the record without a gap (2 + 2 + 4 + 4 + 4 = 16 bytes). Controller id
    // and release code keep only their low 16 bits, so both must fit in them.
    std::array<uint8_t, kReleaseTranslationRouteSize> record{};
    platform::StoreU16(record.data() + 0, static_cast<uint16_t>(physicalControllerID));
    platform::StoreU16(record.data() + 2, static_cast<uint16_t>(releaseCode));
    platform::StoreU32(record.data() + 4, static_cast<uint32_t>(peripheralTargetID));
    platform::StoreU32(record.data() + 8, static_cast<uint32_t>(key.dateOfCall));
    platform::StoreU32(record.data() + 12, static_cast<uint32_t>(key.callID));
    return record;
}

void ReleaseTranslationRouteInd(int32_t peripheralTargetID, int32_t releaseCode, const RouterCallKey& key) {
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = Block();
    QVOOutput output(kDestinationCentralController, info->GetKQAgentXRBHandle(), kCentralSystemID, kClassIC,
                     kICReleaseTranslationRouteInd, kSubHeaderHeaderOnly);
    // The trace comes before the space is reserved, so its line shows that a release was asked
    // for, not that it went out.
    if (TraceTranslationRouteMessages())
        LNQTraceMessage(
            "IC_RELEASE_TRANSLATION_ROUTE_IND: PeripheralTargetID=%d ReleaseCode=%d RtrCallKey=(%d-%d)",
            peripheralTargetID, releaseCode, key.dateOfCall, key.callID);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(kReleaseTranslationRouteSize));
    // Without room for the record the release is dropped, and the caller is not told.
    if (area == nullptr) return;
    // The record carries controller id 0 when there is no control block.
    const auto record = BuildReleaseTranslationRoute(block != nullptr ? block->GetPhysicalControllerID() : 0,
                                                     releaseCode, peripheralTargetID, key);
    std::copy(record.begin(), record.end(), area);
    // The record must be complete in the reserved area before the output is flushed.
    output.Flush();
}

// The release code is fixed to 2 here, so this is only for a route whose call ended before it
// arrived. An arrived call and a timeout call ReleaseTranslationRouteInd with their own codes and
// do not count as aborted.
void ReleaseHeldTranslationRoute(Peripheral& peripheral, int32_t peripheralTargetID,
                                 const RouterCallKey& key) {
    ReleaseTranslationRouteInd(peripheralTargetID, kReleaseRoutedCallEnded, key);
    peripheral.RoutingClientOf().CountTranslationRouteAborted();
}

int32_t ReleaseTranslationRouteOfRoutedCall(Peripheral& peripheral, const RoutedCallObj* routedCall) {
    // The routed call is not changed and still names its target afterwards. A second call with the
    // same object would release and count again, so the caller has to come here once per routed
    // call.
    if (routedCall == nullptr || !routedCall->HasTranslationRouteTarget()) return 0;
    ReleaseHeldTranslationRoute(peripheral, routedCall->GetTRPeripheralTargetID(),
                                routedCall->GetRouterCallKey());
    return 1;
}

// ---- providers ----

namespace {

// Turns a configuration record into the plain action, id and type. The leading :: in the body is
// needed because the member function of the same name hides the free one.
class TranslationRouteRows : public TranslationRouteTable {
  public:
    void ConfigureTranslationRoute(QVOCtrlBlock& block,
                                   const config_rows::TranslationRouteConfigRecord& record) override {
        ::ConfigureTranslationRoute(block, record.GetOperation(), record.GetSkillTargetID(),
                                    record.GetType());
    }
};

// Gives the pre-routed call monitor its way back into routing: it finds the peripheral of a
// routing client, counts a timeout there and has the translation route released with the code it
// passes.
class TranslationRouteTimeouts : public PreRoutedCallTimeouts {
  public:
    PeripheralBase* PeripheralOfRoutingClient(int32_t routingClientID) override {
        return FindPeripheralByRoutingClientID(routingClientID);
    }
    void CountTranslationRouteTimeout(PeripheralBase& base) override {
        // A base object that is not a full Peripheral has no routing client to count in and is
        // skipped.
        if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
            peripheral->RoutingClientOf().CountTranslationRouteTimedOut();
    }
    void ReleaseTranslationRoute(int32_t peripheralTargetID, int32_t releaseCode,
                                 const RouterCallKey& key) override {
        ReleaseTranslationRouteInd(peripheralTargetID, releaseCode, key);
    }
};

}  // namespace

void InstallTranslationRoutes() {
    static std::once_flag texts;
    // Installing again sets the providers again but adds the event texts only once.
    std::call_once(texts, [] {
        platform::BuiltInMessageTable().Add(
            kTranslationRouteEventTexts,
            sizeof kTranslationRouteEventTexts / sizeof kTranslationRouteEventTexts[0]);
    });
    // The seams keep pointers to these two objects, so they are static and outlive this call.
    static TranslationRouteRows rows;
    static TranslationRouteTimeouts timeouts;
    SetTranslationRouteTable(&rows);
    SetPreRoutedCallTimeouts(&timeouts);
}
