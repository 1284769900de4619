/*
 * Finds the description of a message type by its number. The first lookup gathers the five group
 * tables into one array indexed by type, and later lookups read that array. The message class
 * constructors go through VXRTClass, which ends the process when a type has no description, while
 * FindVXRTClass answers null. Printable names come from a separate table that does not use the
 * index.
 */
#include "messages/central/vxrt/vxrt_catalogue.h"

#include <array>
#include <cstdlib>

#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_text.h"

namespace vxrt {
namespace {

using ClassIndex = std::array<const VXRTClassInfo*, kLastVXRTType + 1>;

ClassIndex BuildIndex() {
    ClassIndex index{};
    for (auto group : {VXRTControlClasses(), VXRTRoutingClasses(), VXRTScriptClasses(), VXRTOutcomeClasses(),
                       VXRTNetworkClasses()}) {
        // The index keeps pointers into the group tables, so those must live as long as it does. A
        // type listed twice keeps the description read last; a type listed nowhere stays null.
        for (const VXRTClassInfo& info : group) index[static_cast<size_t>(info.type)] = &info;
    }
    return index;
}

const ClassIndex& TheIndex() {
    // Built on the first call; the language guarantees one initialisation even when threads race
    // here.
    static const ClassIndex index = BuildIndex();
    return index;
}

// Names of types 0 to 54; 55 to 60 have no entry.
constexpr const char* kTypeNames[] = {
    "Unknown WZU VXRT Message!",
    "BEGIN_RC_REQ",
    "BEGIN_RC_RESP",
    "HALT_RC_REQ",
    "HALT_RC_RESP",
    "RC_DEVIANT_MSG_RCVD",
    "VXRT_METERS",
    "NEW_CALL",
    "CONNECT",
    "CALL_EVENT_REPORT",
    "REROUTE_REQ",
    "ACTIVITY_TEST_REQ",
    "ACTIVITY_TEST_RESP",
    "CALL_GAP",
    "REQUEST_INSTRUCTION",
    "RUN_SCRIPT",
    "SCRIPT_RESP",
    "DIALOG_FAIL",
    "DIALOG_ERROR_CONF",
    "ACTIVE_PATH_IND",
    "RELEASE_IND",
    "BLIND_TRANSFER_CONF",
    "TRANSFER_EVENT",
    "CALL_FAILED_EVENT_IND",
    "VRU_QUEUE_SERVICE",
    "VRU_QUEUE_EVENT",
    "TERMINATE_DIALOG_REQ",
    "TERMINATE_DIALOG_RESP",
    "ROUTING_ENABLED_EVENT",
    "ROUTING_DISABLED_EVENT",
    "MICROAPP_CONTEXT",
    "MICROAPP_PLAY",
    "MICROAPP_PLAY_CONTINUE",
    "MICROAPP_COLLECT_DATA",
    "MICROAPP_MENU",
    "MICROAPP_RESULT",
    "NET_EVENT_REPORT",
    "CONSULT_CONF",
    "CALL_HELD_EVENT_IND",
    "CALL_ORIGINATED_EVENT_IND",
    "CALL_ESTABLISHED_EVENT_IND",
    "ALTERNATE_CALL_REQ_IND",
    "ALTERNATE_CALL_CONF_IND",
    "RETRIEVED_EVENT",
    "RECONNECT_CALL_REQ_IND",
    "RECONNECT_CALL_CONF_IND",
    "CONNECTION_CLEARED_EVENT",
    "CONSULT_TRANSFER_REQ",
    "CONSULT_TRANSFER_CONF",
    "CONFERENCE_CALL_REQ_IND",
    "CONFERENCE_CALL_CONF_IND",
    "CONFERENCED_EVENT",
    "DROP_CONNECTION_REQ",
    "DROP_CONNECTION_CONF",
    "CALL_TYPE_CHANGE",
};
constexpr int32_t kNamedTypes = static_cast<int32_t>(sizeof(kTypeNames) / sizeof(kTypeNames[0]));
static_assert(kNamedTypes == 55);

}  // namespace

const VXRTClassInfo* FindVXRTClass(int32_t type) {
    // The check must precede the cast, because a negative type would become a huge index.
    if (type < kFirstVXRTType || type > kLastVXRTType) return nullptr;
    return TheIndex()[static_cast<size_t>(type)];
}

const VXRTClassInfo& VXRTClass(int32_t type) {
    const VXRTClassInfo* info = FindVXRTClass(type);
    if (!info) {
        LNQFailMessage("VXRT message type %d has no description", type);
        // The function returns a reference, so it has nothing to give back for a missing
        // description.
        std::abort();
    }
    return *info;
}

const char* VXRTTypeName(int32_t type) {
    // Types 55 to 60 also get the text of entry 0, even when they have a description.
    return type >= 0 && type < kNamedTypes ? kTypeNames[type] : kTypeNames[0];
}

}  // namespace vxrt
