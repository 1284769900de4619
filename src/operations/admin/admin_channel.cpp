/*
 * Takes one admin request, decides whether it may run and hands it to the handler for its subtype.
 * ProcessQVOAdminMsgs goes through Kind, then Check, then drops the ignored subtypes, and only
 * then builds an AdminRequest over the body and calls the handler. One table drives this: Kind,
 * Check, the dispatch and HandleNotAvailable look rows up through FindRow, and SetSubtypeForm
 * changes rows in place, so a new form holds from the next request on. AdminRequest gives handlers
 * bounds-checked reads with Int and Text, and an answer path with Reply.
 */
#include "operations/admin/admin_channel.h"

#include <cctype>
#include <cstring>

#include "controller/controller_settings.h"
#include "controller/global_information.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/registry/registry_key.h"
#include "operations/admin/admin_handlers.h"
#include "operations/admin/admin_reply.h"
#include "platform/byte_order.h"

namespace admin {

namespace {

// True until SetTVLForm changes it; one value for the whole process.
bool g_TVLForm = true;

// Cannot be 0, since many requests carry ReplyHandle at the start of their record.
constexpr int kNoReply = -1;

// One row per subtype: name, record bytes read, offset of ReplyHandle (ReplyTag follows it; -1: the
// request has no reply), handler.
struct Row {
    Subtype subtype;
    int replyAt;
};

// clang-format off
Row kSubtypes[] = {
    {{1, "ADMIN_CHECKSUM", 0, &HandleChecksum}, kNoReply},
    {{3, "ADMIN_EXIT", 0, &HandleExit}, kNoReply},
    {{5, "ADMIN_WRITE_STATE_FILE", 1, &HandleWriteStateFile}, kNoReply},
    {{6, "ADMIN_AUTO_CHECKSUM", 8, &HandleAutoChecksum}, 0},
    {{9, "ADMIN_DUMP_STRUCT", 40, &HandleDumpStruct}, 4},
    {{10, "ADMIN_SET_DEBUG_FLAGS", 8, &HandleSetDebugFlags}, kNoReply},
    {{15, "ADMIN_TRACE_CONTROL", 40, &HandleTraceControl}, 0},
    {{17, "ADMIN_CLEAR_CALL", 20, &HandleClearCall}, 4},
    {{18, "ADMIN_MEMORY_LEAKAGE", 0, &HandleMemoryLeakage}, kNoReply},
    {{19, "ADMIN_HASH_STATISTICS", 12, &HandleHashStatistics}, 4},
    {{20, "ADMIN_AGENT_SUMMARY", 64, &HandleAgentSummary}, 12},
    {{21, "ADMIN_LIST_CALLS", 28, &HandleListCalls}, 4},
    {{22, "ADMIN_SHOW_TRACING", 12, &HandleShowTracing}, 0},
    {{23, "ADMIN_SHOW_CALL", 16, &HandleShowCall}, 4},
    {{24, "ADMIN_SET_SKILL_GROUP_TRACING", 24, &HandleSetObjectTracing}, 0},
    {{25, "ADMIN_SET_SERVICE_TRACING", 20, &HandleSetObjectTracing}, 0},
    {{26, "ADMIN_SET_TRUNK_GROUP_TRACING", 20, &HandleSetObjectTracing}, 0},
    {{27, "ADMIN_SET_ROUTE_TRACING", 20, &HandleSetObjectTracing}, 0},
    {{28, "ADMIN_SET_PERIPHERAL_TRACING", 16, &HandleSetObjectTracing}, 0},
    {{29, "ADMIN_SET_NETWORK_TRUNK_GROUP_TRACING", 16, &HandleSetNetworkTrunkGroupTracing}, 0},
    {{30, "ADMIN_SHOW_AGENT", 44, &HandleShowAgent}, 0},
    {{31, "ADMIN_SHOW_ROUTING_CLIENT", 12, &HandleShowRoutingClient}, 4},
    {{32, "ADMIN_SHOW_INVOCATIONS", 8, &HandleShowInvocations}, 0},
    {{33, "ADMIN_SHOW_AGENT_SKILL_GROUPS", 32, &HandleShowAgentSkillGroups}, 0},
    {{34, "ADMIN_LIST_DIALED_NUMBERS", 12, &HandleListDialedNumbers}, 0},
    {{35, "ADMIN_LIST_NETWORK_TRUNK_GROUPS", 12, &HandleListNetworkTrunkGroups}, 0},
    {{36, "ADMIN_LIST_SKILL_GROUPS", 16, &HandleListSkillGroups}, 0},
    {{37, "ADMIN_LIST_SERVICES", 16, &HandleListServices}, 0},
    {{38, "ADMIN_LIST_TRUNK_GROUPS", 16, &HandleListTrunkGroups}, 0},
    {{39, "ADMIN_LIST_TRUNKS", 16, &HandleListTrunks}, 0},
    {{40, "ADMIN_LIST_ROUTES", 16, &HandleListRoutes}, 0},
    {{41, "ADMIN_LIST_PERIPHERAL_TARGETS", 16, &HandleListPeripheralTargets}, 0},
    {{42, "ADMIN_LIST_PERIPHERAL_MONITORS", 12, &HandleListPeripheralMonitors}, 0},
    {{43, "ADMIN_LIST_DIALED_NUMBER_PLANS", 16, &HandleListDialedNumberPlans}, 0},
    {{44, "ADMIN_LIST_AGENT_DESK_SETTINGS", 12, &HandleListAgentDeskSettings}, 0},
    {{45, "ADMIN_LIST_AGENT_TEAMS", 16, &HandleListAgentTeams}, 0},
    {{46, "ADMIN_LIST_DEVICE_TARGETS", 12, &HandleListDeviceTargets}, 0},
    {{47, "ADMIN_LIST_EXPANDED_CALL_VARIABLES", 12, &HandleListExpandedCallVariables}, 0},
    {{48, "ADMIN_LIST_TRANSLATION_ROUTES", 12, &HandleListTranslationRoutes}, 0},
    {{49, "ADMIN_LIST_ROUTER_CALL_KEYS", 8, &HandleListRouterCallKeys}, 0},
    {{50, "ADMIN_SHOW_SKILL_GROUP", 16, &HandleShowSkillGroup}, 0},
    {{51, "ADMIN_LIST_PORT_MAPS", 12, &HandleListPortMaps}, 0},
    {{52, "ADMIN_LIST_DIALER_PORTS", 12, &HandleListDialerPorts}, 0},
    {{53, "ADMIN_LIST_MEDIA_CLASSES", 8, &HandleListMediaClasses}, 0},
    {{54, "ADMIN_LIST_MEDIA_ROUTING_DOMAINS", 12, &HandleListMediaRoutingDomains}, 0},
    {{55, "ADMIN_LIST_APPLICATION_INSTANCES", 8, &HandleListApplicationInstances}, 0},
    {{56, "ADMIN_LIST_APPLICATION_PATHS", 8, &HandleListApplicationPaths}, 0},
    {{57, "ADMIN_LIST_APPLICATION_PATH_MEMBERS", 16, &HandleListApplicationPathMembers}, 0},
    {{58, "ADMIN_LIST_MRD_SERVICE_LEVELS", 16, &HandleListMRDServiceLevels}, 0},
    {{59, "ADMIN_LIST_TASKS", 48, &HandleListTasks}, 0},
    {{60, "ADMIN_SHOW_TASK", 20, &HandleShowTask}, 0},
    {{61, "ADMIN_SHOW_AGENT_MRD_STATE", 24, &HandleShowAgentMRDState}, 0},
    {{62, "ADMIN_SHOW_AGENT_TASKS", 20, &HandleShowAgentTasks}, 0},
    {{63, "ADMIN_LIST_DIALOG_IDS", 12, &HandleListDialogIDs}, 4},
    {{64, "ADMIN_LIST_CALL_MATRIX", 12, &HandleListCallMatrix}, 4},
    {{65, "ADMIN_LIST_VRU_COMPONENTS", 12, &HandleListVRUComponents}, 4},
    {{66, "ADMIN_LIST_CALL_TYPES", 8, &HandleListCallTypes}, 0},
    {{67, "ADMIN_END_TEST_CASE", 0, &HandleEndTestCase}, kNoReply},
    {{68, "ADMIN_RESERVED_68", 1032, &HandleReserved}, 1024},
    {{69, "ADMIN_RESERVED_69", 1032, &HandleReserved}, 1024},
    {{70, "ADMIN_RESERVED_70", 1032, &HandleReserved}, 1024},
    {{71, "ADMIN_SET_TRACING_LEVELS", 20, &HandleSetTracingLevels}, 8},
    {{72, "ADMIN_NEWCAP", 8, &HandleNewCap}, 0},
    {{73, "ADMIN_KQ_HEARTBEAT_TIMER", 8, &HandleKQHeartbeatTimer}, kNoReply},
    {{74, "ADMIN_SHOW_TERMINALS", 12, &HandleShowTerminals}, 4},
    {{75, "ADMIN_SET_PRE_CALL_DELAY", 4, &HandleSetPreCallDelay}, kNoReply},
    {{76, "ADMIN_MAINT_MODE_GENERIC", 12, &HandleMaintModeGeneric}, 4},
};
// clang-format on

// A row whose handler was taken out (SetSubtypeForm) is no row.
Row* FindRow(uint8_t subtype) {
    for (Row& row : kSubtypes)
        if (row.subtype.subtype == subtype) return row.subtype.handle != nullptr ? &row : nullptr;
    return nullptr;
}

}  // namespace

int32_t AdminRequest::Int(size_t offset) const {
    // The offset is compared first because length - offset is unsigned and would wrap. With a
    // length of 10, offset 6 leaves 4 bytes and is read, while offset 7 leaves 3 and gives 0.
    if (record == nullptr || offset > length || length - offset < 4) return 0;
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

std::string AdminRequest::Text(size_t offset, size_t size) const {
    if (record == nullptr || offset >= length) return std::string();
    // The record may end inside the field, so the search for the terminator stops at the nearer
    // end. A field of 8 with no zero byte gives 7 characters; with only 5 bytes left it gives
    // those 5.
    const size_t available = length - offset < size ? length - offset : size;
    const char* start = reinterpret_cast<const char*>(record + offset);
    const void* nul = std::memchr(start, 0, available);
    const size_t n = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : available;
    // A text that fills its whole field keeps the room of its terminator.
    return std::string(start, n < size ? n : size - 1);
}

void AdminRequest::Reply(size_t handleOffset, size_t tagOffset, const std::string& text) const {
    GetAdminReply().DumpStructReply(static_cast<uint32_t>(Int(handleOffset)),
                                    static_cast<uint32_t>(Int(tagOffset)), text);
}

const Subtype* FindSubtype(uint8_t subtype) {
    const Row* row = FindRow(subtype);
    // Points into the table itself, so a later SetSubtypeForm shows through a pointer kept from
    // here.
    return row != nullptr ? &row->subtype : nullptr;
}

SubtypeKind Kind(uint8_t subtype) {
    // These four have no table row; without this test they would be reported as unknown.
    if (subtype == 2 || subtype == 8 || subtype == 12 || subtype == 16) return SubtypeKind::kIgnored;
    return FindRow(subtype) != nullptr ? SubtypeKind::kHandled : SubtypeKind::kUnknown;
}

Refusal Check(const XrbHeader& header, const std::vector<uint8_t>& adminHandles, bool anySender) {
    // The sender is tested first and starts as not allowed, so an empty list refuses every sender
    // unless anySender is set.
    if (!anySender) {
        bool allowed = false;
        for (uint8_t handle : adminHandles) allowed = allowed || handle == header.source;
        if (!allowed) return Refusal::kNotAdminTool;
    }
    // Comes before the subtraction below, which has no meaning for a body shorter than the
    // sub-header.
    if (header.bodyLength < kSubHeaderSize) return Refusal::kNoSubHeader;
    const Row* row = FindRow(header.messageType);
    // Only a record that is too short is refused; extra bytes are let through and counted in the
    // request's length. An unknown subtype has no size to compare with.
    if (row != nullptr && header.bodyLength - kSubHeaderSize < row->subtype.recordSize)
        return Refusal::kShortRecord;
    return Refusal::kNone;
}

std::vector<uint8_t> ParseAdminHandles(const std::string& text) {
    std::vector<uint8_t> handles;
    size_t i = 0;
    while (i < text.size()) {
        // Whatever is not a digit separates numbers, so "12, 255;7" gives 12 and 7, and an empty
        // text gives no handles. Repeats are kept.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // At most three digits: a longer number is no handle.
        if (end - i <= 3) {
            // One to three digits make at most 999, so stoi cannot overflow or fail.
            const int value = std::stoi(text.substr(i, end - i));
            // 255 and above are dropped before the cast, which would turn 256 into 0.
            if (value < 255) handles.push_back(static_cast<uint8_t>(value));
        }
        i = end;
    }
    return handles;
}

// Runs for each request that needs a sender check, so the setting is looked up each time. A
// missing key, a missing value or an empty one gives an empty list, and Check then refuses every
// sender.
std::vector<uint8_t> ConfiguredAdminHandles() {
    const std::string path = ControllerSettingsRoot(GetGlobalInformation()->GetRegBase()) + "\\QVO";
    RegistryKey key;
    if (!key.Open(path.c_str(), platform::kKeyRead, HKEY_LOCAL_MACHINE)) return {};
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (!key.QueryValue(kAdminToolHandlesValue, &type, &data) || data.empty()) return {};
    if (type == platform::REG_DWORD && data.size() >= 4) {
        const uint32_t handle = platform::LoadU32(data.data());
        // The value is unsigned, so 0xFFFFFFFF is dropped too and not taken as -1.
        if (handle < 255) return {static_cast<uint8_t>(handle)};
        return {};
    }
    // Data not taken as a number above is read as text; zero bytes in it only separate numbers.
    return ParseAdminHandles(std::string(data.begin(), data.end()));
}

void ProcessQVOAdminMsgs(const XrbHeader& header, const uint8_t* body) {
    GlobalInformation* info = GetGlobalInformation();
    // Input that does not come from XRB (the local pipe, playback of a capture) has no sender handles.
    const bool anySender = info->IsXRBIn() == 0 || info->IsPlaybackMode() != 0;
    const SubtypeKind kind = Kind(header.messageType);
    if (kind == SubtypeKind::kUnknown) {
        // Reported before the sender is looked at, so this event is written for an unknown subtype
        // from any client.
        LNQ::ReportEventI2(kEventUnknownSubtype, 0, 0, header.messageClass, header.messageType);
        return;
    }
    // The registry is read only if the sender counts. Ignored subtypes go through the same test,
    // so one from an unlisted client is still traced as refused.
    switch (Check(header, anySender ? std::vector<uint8_t>{} : ConfiguredAdminHandles(), anySender)) {
        case Refusal::kNone:
            break;
        case Refusal::kNotAdminTool:
            LNQTraceMessage(
                "ProcessQVOAdminMsgs - request of subtype %d from XRB client %d, which is not a "
                "configured admin tool: refused.",
                header.messageType, header.source);
            return;
        case Refusal::kNoSubHeader:
        case Refusal::kShortRecord:
            LNQTraceMessage(
                "ProcessQVOAdminMsgs - request of subtype %d of %d bytes is shorter than its "
                "record: refused.",
                header.messageType, header.bodyLength);
            return;
    }
    // Must come before the lookup below, which finds no row for these subtypes and would leave a
    // null pointer to call through.
    if (kind == SubtypeKind::kIgnored) return;
    const Row* row = FindRow(header.messageType);
    AdminRequest request;
    request.subtype = header.messageType;
    request.source = header.source;
    // The request points into the caller's buffer and copies nothing, so body must stay in place
    // until the handler returns.
    request.record = body + kSubHeaderSize;
    request.length = header.bodyLength - kSubHeaderSize;
    row->subtype.handle(request);
}

// Takes the place of the reply fields from the table, so this one function can serve as the
// handler of any row. The tag lies 4 bytes after the handle: offsets 4 and 8 for
// ADMIN_DUMP_STRUCT.
void HandleNotAvailable(const AdminRequest& request) {
    const Row* row = FindRow(request.subtype);
    if (row == nullptr) return;
    if (row->replyAt == kNoReply) {
        LNQTraceMessage("ProcessQVOAdminMsgs - %s is not available in this build: dropped.",
                        row->subtype.name);
        return;
    }
    request.Reply(static_cast<size_t>(row->replyAt), static_cast<size_t>(row->replyAt) + 4,
                  std::string(row->subtype.name) + " is not available in this build.\n");
}

bool SetSubtypeForm(uint8_t subtype, size_t recordSize, void (*handle)(const AdminRequest& request)) {
    // Searches the table directly, not through FindRow, so that a row whose handler was set to
    // null can get one again. replyAt is not changed: a new form must keep ReplyHandle where it
    // was for HandleNotAvailable to answer.
    for (Row& row : kSubtypes) {
        if (row.subtype.subtype != subtype) continue;
        row.subtype.recordSize = recordSize;
        row.subtype.handle = handle;
        return true;
    }
    return false;
}

void SetTVLForm(bool tvlForm) {
    g_TVLForm = tvlForm;
}

bool TVLForm() {
    return g_TVLForm;
}

}  // namespace admin
