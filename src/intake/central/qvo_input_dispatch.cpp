/*
 * Holds the constant tables of message classes and types and answers questions about them.
 * TypeName and Classify both find the class row first and then the type within it, by linear scans
 * that compare the stored numbers. No handler is called and no state changes here: the caller gets
 * a name or a Verdict and acts on it. Which types are accepted is therefore changed by editing a
 * table row, not the lookup code.
 */
#include "intake/central/qvo_input_dispatch.h"

#include <cstdio>

#include "config/ic_messages/ic_messages.h"

namespace qvo_input {
namespace {

// A row marked false still gives the type a name for traces, although Classify refuses it. Type 3
// of class 0 is named XRB_MSG_SYNCH_STATUS_REQ and yet is not handled.
constexpr TypeEntry kXRBTypes[] = {
    {0, "XRB_MSG_IN_SERVICE", true},
    {1, "XRB_MSG_OUT_OF_SERVICE", true},
    {2, "XRB_MSG_CLOCK_TICK", true},
    {3, "XRB_MSG_SYNCH_STATUS_REQ", false},
    {4, "XRB_MSG_SYNCH_STATUS", false},
    {5, "XRB_MSG_FAIL_CLIENT", false},
    {6, "XRB_MSG_UNFAIL_CLIENT", false},
    {7, "XRB_MSG_FAIL_OTHER_SYNCH", false},
    {8, "XRB_MSG_UNFAIL_OTHER_SYNCH", false},
    {9, "XRB_MSG_CLIENT_STATUS_REQ", false},
    {10, "XRB_MSG_CLIENT_STATUS", true},
    {11, "XRB_MSG_SET_SYSTEM_TIME", false},
    {12, "XRB_MSG_OTHER_SIDE_STATUS_REQ", false},
    {13, "XRB_MSG_OTHER_SIDE_STATUS", true},
};

constexpr TypeEntry kVKTTypes[] = {
    {128, "VKT_MSG_OBSOLETE_128", false}, {129, "VKT_MSG_OBSOLETE_129", false},
    {130, "VKT_MSG_INITIALIZE", true},    {131, "VKT_MSG_OBSOLETE_131", false},
    {132, "VKT_MSG_STATUS", true},
};

// Type 18 is handled but has no name, so Classify accepts it while TypeName returns an empty text
// for it.
constexpr TypeEntry kQVOTypes[] = {
    {1, "msgGetInSync", true},
    {2, "msgCheckSumComp", true},
    {3, "msgTest", false},
    {4, "msgSyncTimer", false},
    {5, "msgMissingHHRecords", true},
    {6, "msgXRBClientStatus", true},
    {7, "msgRegistryUpdate", true},
    {8, "msgMissingPassThruRecords", true},
    {9, "msgMissingHHThreadCompleted", true},
    {10, "msgMissingAgentLogoutRecords", true},
    {11, "msgMissingAgentSkillGroupLogoutRecords", true},
    {12, "msgMissingAgentStateTraceRecords", true},
    {13, "msgMissingAgentEventDetailRecords", true},
    {14, "msgMissingTerminationCallDetailRecords", true},
    {15, "msgMissingAnsweredCallRecords", false},
    {16, "msgSendHHBuffer", true},
    {17, "msgSetDiskQueueSnapshotTime", true},
    {18, nullptr, true},
    {19, "msgTVXMaintenanceModeInit", true},
};

constexpr TypeEntry kQEXTypes[] = {
    {0, "msgQexSnapshot", true},
    {1, "msgQexSync", false},
};

// The numbers have gaps, such as 20, 21, 23 and 25, so a row's position is not its type and the
// table must be searched, not indexed.
constexpr TypeEntry kICTypes[] = {
    {1, "CONFIGURE_KQ_REQ", false},
    {2, "CONFIGURE_KQ_RESP", true},
    {3, "CONFIGURE_KQ_UPDATE_IND", false},
    {4, "CONFIGURE_JVN_REQ", false},
    {5, "CONFIGURE_JVN_RESP", false},
    {6, "CONFIGURE_JVN_UPDATE_IND", false},
    {7, "TIMER_NOTIFICATION_IND", true},
    {8, "IC_MESSAGE_ERROR_IND", true},
    {9, "IC_RESTART_IND", true},
    {10, "GET_SYSTEM_TIME_REQ", true},
    {11, "GET_SYSTEM_TIME_RESP", false},
    {12, "CONFIGURATION_UPDATE_COMPLETE_IND", true},
    {13, "HEART_BEAT_IND", false},
    {14, "ADJUST_SYSTEM_TIME_IND", true},
    {15, "GET_CONFIG_IND", false},
    {16, "GET_CONFIG_RESP", true},
    {17, "IC_CALL_PREROUTE_IND", true},
    {18, "IC_RELEASE_TRANSLATION_ROUTE_IND", false},
    {19, "IC_RELEASE_ABORTED_TRANSLATION_ROUTE_IND", true},
    {22, "GET_MISSING_DATA_IND", true},
    {24, "GET_ROUTER_MIDNIGHT_RESP", true},
    {26, "CAPABILITY_RESP", true},
    {27, "GET_ROUTER_CALL_KEY_REQ", false},
    {28, "GET_ROUTER_CALL_KEY_RESP", true},
    {29, "CANCEL_ROUTER_CALL_KEY_IND", true},
    {30, "GET_CONFIG_PERMISSION_IND", false},
    {31, "GET_CONFIG_PERMISSION_RESP", true},
    {32, "UPDATE_CONFIG_IND", false},
    {33, "UPDATE_CONFIG_COMPLETE", true},
    {34, "UPDATE_CONFIG_ABORT", true},
    {36, nullptr, true},  // router time change
    {38, nullptr, true},  // congestion trigger
    {41, "XRB_TIME_REQ", false},
    {42, "XRB_TIME_RESP", true},
    {45, nullptr, true},  // KWV globals
};

// The row order is what ClassTable hands out. The spans point at the arrays above, which last as
// long as the program. Rows that are not core carry event 0 and no types, because Classify returns
// for them before it reads either. Classes 6 and 78 share one refusal event.
constexpr ClassEntry kClasses[] = {
    {ic::kClassXRB, "ProcessXRBMsgs", true, kEventXRBTypeUnhandled, kXRBTypes},
    {ic::kClassVKT, "ProcessVKTMsgs", true, kEventVKTTypeUnhandled, kVKTTypes},
    {ic::kClassQVO, "ProcessQVOMsgs", true, kEventQVOTypeUnhandled, kQVOTypes},
    {ic::kClassQTF, "ProcessQTFMsgs", false, 0, {}},
    {ic::kClassQVOAdmin, "ProcessQVOAdminMsgs", false, 0, {}},
    {ic::kClassIC, "ProcessICMsgs", true, kICTypeRefusedByTrace, kICTypes},
    {ic::kClassPD, "ProcessPDMsgs", false, 0, {}},
    {ic::kClassCTI, "ProcessCTIMsgs", false, 0, {}},
    {ic::kClassVXRT, "ProcessVXRTMsgs", false, 0, {}},
    {ic::kClassQEX, "ProcessQEXMsgs", true, kEventQVOTypeUnhandled, kQEXTypes},
};

// The result points into the constant tables, so it stays valid; null means the type is not
// listed, which differs from listed but not handled.
const TypeEntry* FindType(const ClassEntry& c, uint8_t type) {
    for (const TypeEntry& t : c.types) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

}  // namespace

std::span<const ClassEntry> ClassTable() {
    return kClasses;
}

const ClassEntry* FindClass(uint8_t messageClass) {
    for (const ClassEntry& c : kClasses) {
        if (c.messageClass == messageClass) return &c;
    }
    return nullptr;
}

std::string TypeName(uint8_t messageClass, uint8_t messageType) {
    const ClassEntry* c = FindClass(messageClass);
    const TypeEntry* t = c != nullptr ? FindType(*c, messageType) : nullptr;
    if (t != nullptr && t->name != nullptr) return t->name;
    // Listed without a name gives an empty text, so it can be told from a type that is not listed
    // at all.
    if (t != nullptr) return "";
    // The longest text, for type 255, takes 21 characters and the terminator, so 32 bytes suffice.
    char text[32];
    std::snprintf(text, sizeof text, "<Unknown Message %d>", messageType);
    return text;
}

Verdict Classify(uint8_t messageClass, uint8_t messageType) {
    const ClassEntry* c = FindClass(messageClass);
    if (c == nullptr) return {nullptr, false, kEventNoClassHandler};
    // Has to come before the type lookup: these classes list no types, so the lookup would refuse
    // every message. Class 130 with type 99 is accepted here.
    if (!c->core) return {c->handler, true, 0};
    const TypeEntry* t = FindType(*c, messageType);
    if (t != nullptr && t->handled) return {c->handler, true, 0};
    // Listed but unhandled types and unlisted ones end here alike: for class 0, types 3 and 200
    // both give kEventXRBTypeUnhandled. For class 129 the event is 0, as it is for accepted
    // messages, so a caller has to test `handled` and not the event.
    return {c->handler, false, c->unhandledTypeEvent};
}

}  // namespace qvo_input
