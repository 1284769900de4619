/*
 * Builds, on first use, a table of KVQ message classes: for each its type number and names, the
 * layout and defaults of its fixed part, its strings or list, and the items that print it. Add
 * starts a row and sets its labels aside; once all rows are finished, Resolve turns the labels
 * into print items by looking up each named field in its own row, and the rows are indexed by
 * ascending type. Labels that name a field the class does not hold go to a shared fault list. The
 * lookups at the end only read these tables.
 */
#include "messages/peripheral/kvq/kvq_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using F = KVQField;
constexpr int32_t kByName = INT32_MIN;

// Ids that mean "none" start at -1 in a new message; counts, invoke ids and the rest at 0.
int32_t DefaultOf(F field) {
    switch (field) {
        case F::MRDID:
        case F::HZXAgentID:
        case F::AgentID:
        case F::AgentSkillTargetID:
        case F::PeripheralID:
        case F::InterruptingMRDID:
        case F::ApplicationPathID:
        case F::SkillGroupID:
        case F::ServiceID:
        case F::TaskID:
        case F::PreviousHZXTaskID:
            return -1;
        // A newly added field lands here and starts at 0 unless it gets a case above.
        default:
            return 0;
    }
}

// Describes a four-byte field at a byte offset in the fixed part. I(F::MRDID, 4) gets -1 through
// DefaultOf, I(F::Status, 4) gets 0, and I(F::TaskState, 36, 7) keeps its own 7.
KVQFixedField I(F f, int32_t offset, int32_t dflt = kByName) {
    return {f, offset, KVQWidth::I32, dflt == kByName ? DefaultOf(f) : dflt};
}
// A two-byte field takes no override, so its default is what DefaultOf says. In the rows below two
// of them may share a four-byte slot, as at 20 and 22 in MEDIA_LOGOUT_IND; after a lone one the
// next field still starts at the following multiple of four.
KVQFixedField H(F f, int32_t offset) {
    return {f, offset, KVQWidth::U16, DefaultOf(f)};
}
// The rows that use a one-byte field put it last, at 8, 12 or 16, and still count four bytes for
// it in the fixed length.
KVQFixedField B(F f, int32_t offset) {
    return {f, offset, KVQWidth::U8, DefaultOf(f)};
}
// A task id takes twelve bytes in the rows: TaskID at 12 is followed by a field at 24. The default
// is -1 for TaskID and PreviousHZXTaskID unless the row gives another.
KVQFixedField T(F f, int32_t offset, int32_t dflt = kByName) {
    return {f, offset, KVQWidth::TaskID, dflt == kByName ? DefaultOf(f) : dflt};
}

using Labels = std::initializer_list<const char*>;
using Fields = std::initializer_list<KVQFixedField>;
using Strings = std::initializer_list<F>;

// The order here fixes what StringIndex returns: ScriptSelector is 0, CallVariable1 is 3,
// CallVariable10 is 12, and UniqueInstanceID follows as 13 in the classes that have it. Reordering
// or inserting shifts the indexes of every class that uses this list.
const Strings kTaskStrings = {
    F::ScriptSelector, F::ApplicationString1, F::ApplicationString2, F::CallVariable1, F::CallVariable2,
    F::CallVariable3,  F::CallVariable4,      F::CallVariable5,      F::CallVariable6, F::CallVariable7,
    F::CallVariable8,  F::CallVariable9,      F::CallVariable10};

// A function-local static exists from the first call on, so Resolve can append to it whenever the
// catalogue happens to be built. It is written only during that build.
std::vector<std::string>& Faults() {
    static std::vector<std::string> faults;
    return faults;
}

// Label tokens: "?cv" and "?end" bracket the call variables, "@ecc:<text>" is the ECC table (text when it
// is not shown), "@uid" is UniqueInstanceID; a label ending in " = " prints the field it names; any other
// token is printed as it stands.
void Resolve(KVQClassSpec& spec, const std::vector<const char*>& labels) {
    // The row must be complete before this loop runs: the held test below reads its fields,
    // strings and list, and the constructor sets some of these only after Add has returned.
    for (const char* label : labels) {
        // Starts as plain text, so a separator such as "\n" and a label whose field is not held
        // both keep this form.
        KVQPrintItem item{KVQPrintItem::kLiteral, label};
        const size_t length = std::strlen(label);
        if (std::strcmp(label, "?cv") == 0) {
            item = {KVQPrintItem::kCallVarsBegin, ""};
        } else if (std::strcmp(label, "?end") == 0) {
            item = {KVQPrintItem::kCallVarsEnd, ""};
        } else if (std::strncmp(label, "@ecc:", 5) == 0) {
            // Skips the five characters of the prefix: "@ecc:No ExpandedCallContext\n" leaves "No
            // ExpandedCallContext\n" as the text.
            item = {KVQPrintItem::kECC, label + 5};
        } else if (std::strcmp(label, "@uid") == 0) {
            // The separator belongs to this item and is not a literal of its own, so it can be
            // left out together with an empty value.
            item = {KVQPrintItem::kUniqueInstance, ", UniqueInstanceID = ", F::UniqueInstanceID};
        } else if (length > 3 && std::strcmp(label + length - 3, " = ") == 0) {
            // Skips leading separators to find the name. "\nCallVariable2 = " has 17 characters:
            // begin stops at 1 and nameLength is 17 - 3 - 1 = 13. The test against length is
            // needed because strchr also matches the terminating zero.
            size_t begin = 0;
            while (begin < length && std::strchr(", \n", label[begin]) != nullptr) ++begin;
            F field;
            const size_t nameLength = length - 3 - begin;
            // FindKVQField leaves field unset when it fails, so known has to come first in the
            // test that follows.
            const bool known = FindKVQField(label + begin, nameLength, &field);
            // A known name counts only when this class carries it as a fixed field, as a string or
            // as its list. The three list fields are matched through spec.list because they stand
            // in neither fields nor strings.
            const bool held = known && (spec.FindFixed(field) != nullptr || spec.StringIndex(field) >= 0 ||
                                        (field == F::TaskIDs && spec.list == KVQList::TaskIDs) ||
                                        (field == F::MRDIDs && spec.list == KVQList::MRDIDs) ||
                                        (field == F::AppPathMemberList && spec.list == KVQList::Members));
            if (!held) {
                // A mismatch does not stop the build. It is noted as "className: label", and the
                // item stays a literal, so the label prints without a value.
                Faults().push_back(std::string(spec.className) + ": " + label);
            } else {
                item = {KVQPrintItem::kValue, label, field};
            }
        }
        // Each label yields one item, in label order, which keeps the call variables between their
        // two bracket items.
        spec.print.push_back(std::move(item));
    }
}

// rows owns the specs and sorted only points into it, so a copied Catalogue would still point at
// the rows of the first one, and growing rows after sorted is filled could leave the pointers
// dangling. pendingLabels runs parallel to rows: entry i belongs to row i.
struct Catalogue {
    std::vector<KVQClassSpec> rows;
    std::vector<const KVQClassSpec*> sorted;

    // Returns the new row so that the caller can set what has no parameter here, such as ecc, list
    // and countField. The reference points into rows; finish with it before the next Add, which
    // may move the rows if it exceeds the reserved capacity.
    KVQClassSpec& Add(int32_t type, const char* className, const char* typeName, int32_t fixedLength,
                      Fields fields, Strings strings, Labels labels, bool uniqueInstance = true) {
        KVQClassSpec& spec = rows.emplace_back();
        spec.type = type;
        spec.className = className;
        spec.typeName = typeName;
        spec.fixedLength = fixedLength;
        spec.fields = fields;
        spec.strings = strings;
        spec.uniqueInstance = uniqueInstance;
        // The array behind a braced label list ends with the Add statement, so the pointers are
        // copied for later use. The texts themselves are string literals and last for the whole
        // program.
        pendingLabels.push_back(std::vector<const char*>(labels));
        return spec;
    }
    std::vector<std::vector<const char*>> pendingLabels;

    Catalogue();
};

// The labels that close most classes: UniqueInstanceID when not empty, then the line end.
#define UID_END "@uid", "\n"
// The call variables and the ECC table of the task classes that print them one way.
#define CALL_VARS                                                                                  \
    "?cv", ", CallVariable1 = ", "\nCallVariable2 = ", ", CallVariable3 = ", ", CallVariable4 = ", \
        ", CallVariable5 = ", "\nCallVariable6 = ", ", CallVariable7 = ", ", CallVariable8 = ",    \
        ", CallVariable9 = ", "\nCallVariable10 = ", "\n", "?end", "@ecc:No ExpandedCallContext\n"

// The offsets and lengths are written by hand, and nothing here checks one against the other. In
// each row the last slot ends exactly at the fixed length, as 40 + 4 = 44 in MEDIA_LOGIN_REQ; keep
// that true when adding or moving a field.
Catalogue::Catalogue() {
    // Keeps the rows in place while they are added, provided the constant is at least the number
    // of Add calls below, which is 55.
    rows.reserve(kKVQClassCount);
    // Agent media state.
    Add(49, "KVQMediaLoginReqMsg", "MEDIA_LOGIN_REQ", 44,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::AgentMode, 12), I(F::IsAvailable, 16),
         I(F::MaxTaskLimit, 20), I(F::MaxBeyondTaskLimit, 24), I(F::ApplicationPathID, 28),
         I(F::Reserved, 32), I(F::PeripheralID, 36), I(F::ClientInvokeID, 40)},
        {F::AgentInfo, F::AgentID},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", AgentMode = ",
         "\nIsAvailable = ", ", MaxTaskLimit = ", ", MaxBeyondTaskLimit = ", ", AgentInfo = ",
         ", ApplicationPathID = ", ", PeripheralID = ", ", AgentID = ", UID_END});
    // Labels follow the order of printing and not of the bytes: ClientInvokeID lies at 12 yet
    // prints second. Resolve finds fields by name, so either order can change without the other.
    Add(50, "KVQMediaLoginRespMsg", "MEDIA_LOGIN_RESP", 16,
        {I(F::InvokeID, 0), I(F::Status, 4), I(F::AgentSkillTargetID, 8), I(F::ClientInvokeID, 12)}, {},
        {"InvokeID = ", ", ClientInvokeID = ", ", Status = ", ", AgentSkillTargetID = ", UID_END});
    // EventReasonCode takes two bytes at 12 and SessionID starts at 16, so bytes 14 and 15 belong
    // to no field. The two dispositions have no label, so they are part of the layout but not of
    // the printed text.
    Add(51, "KVQMediaLogoutIndMsg", "MEDIA_LOGOUT_IND", 28,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), H(F::EventReasonCode, 12),
         I(F::SessionID, 16), H(F::HZXDisposition, 20), H(F::ApplicationDisposition, 22),
         I(F::ClientInvokeID, 24)},
        {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", EventReasonCode = ",
         ", SessionID = ", UID_END});
    Add(52, "KVQMakeAgentRoutableIndMsg", "MAKE_AGENT_ROUTABLE_IND", 24,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::MaxTasks, 12), I(F::SessionID, 16),
         I(F::ClientInvokeID, 20)},
        {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", MaxTasks = ",
         ", SessionID = ", UID_END});
    Add(53, "KVQMakeAgentNotRoutableReqMsg", "MAKE_AGENT_NOT_ROUTABLE_REQ", 16,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::ClientInvokeID, 12)}, {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", UID_END});
    Add(54, "KVQMakeAgentNotRoutableRespMsg", "MAKE_AGENT_NOT_ROUTABLE_RESP", 12,
        {I(F::InvokeID, 0), I(F::Status, 4), I(F::ClientInvokeID, 8)}, {},
        {"InvokeID = ", ", ClientInvokeID = ", ", Status = ", UID_END});
    Add(55, "KVQMakeAgentReadyIndMsg", "MAKE_AGENT_READY_IND", 24,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::MakeRoutable, 12), I(F::SessionID, 16),
         I(F::ClientInvokeID, 20)},
        {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", MakeRoutable = ",
         ", SessionID = ", UID_END});
    Add(56, "KVQMakeAgentNotReadyReqMsg", "MAKE_AGENT_NOT_READY_REQ", 20,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::Reason, 12), I(F::ClientInvokeID, 16)},
        {}, {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", Reason = ", UID_END});
    Add(57, "KVQMakeAgentNotReadyRespMsg", "MAKE_AGENT_NOT_READY_RESP", 12,
        {I(F::InvokeID, 0), I(F::Status, 4), I(F::ClientInvokeID, 8)}, {},
        {"InvokeID = ", ", ClientInvokeID = ", ", Status = ", UID_END});
    // The closing false says that this class has no UniqueInstanceID string. StringIndex then
    // returns -1 for it, and the labels end in "\n" without "@uid".
    Add(68, "KVQAgentMadeNotRoutableEventMsg", "AGENT_MADE_NOT_ROUTABLE_EVENT", 8,
        {I(F::MRDID, 0), I(F::HZXAgentID, 4)}, {}, {"MRDID = ", ", HZXAgentID = ", "\n"}, false);
    Add(74, "KVQChangeMaxTaskLimitReqMsg", "CHANGE_MAX_TASK_LIMIT_REQ", 20,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::MaxTasks, 12),
         I(F::ClientInvokeID, 16)},
        {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", MaxTasks = ", UID_END});
    Add(75, "KVQChangeMaxTaskLimitRespMsg", "CHANGE_MAX_TASK_LIMIT_RESP", 24,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::Status, 12), I(F::ClientInvokeID, 16),
         I(F::DoThisWithTaskOnTheWay, 20)},
        {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", DoThisWithTaskOnTheWay = ",
         ", Status = ", UID_END});
    Add(76, "KVQOverrideLimitReqMsg", "OVERRIDE_LIMIT_REQ", 16,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::ClientInvokeID, 12)}, {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", UID_END});
    Add(77, "KVQOverrideLimitRespMsg", "OVERRIDE_LIMIT_RESP", 20,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::Status, 12), I(F::ClientInvokeID, 16)},
        {}, {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", Status = ", UID_END});
    Add(85, "KVQFailureRespMsg", "FAILURE_RESP", 20,
        {I(F::InvokeID, 0), I(F::Status, 4), I(F::Type, 8), I(F::SessionID, 12), I(F::ClientInvokeID, 16)},
        {}, {"InvokeID = ", ", ClientInvokeID = ", ", Status = ", ", Type = ", ", SessionID = ", UID_END});

    // Agent interrupts, agent initialisation, desktop connection.
    Add(69, "KVQAgentInterruptAdvisoryEventMsg", "AGENT_INTERRUPT_ADVISORY_EVENT", 16,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::InterruptingMRDID, 8), I(F::HZXAgentID, 12)}, {},
        {"InvokeID = ", ", MRDID = ", ", InterruptingMRDID = ", ", HZXAgentID = ", "\n"}, false);
    // A named initializer_list keeps its array alive as long as the variable itself, so one layout
    // can serve several Add calls until the constructor ends. The three classes that use this one
    // differ only in type and names.
    const Fields interruptInd = {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::SessionID, 12),
                                 I(F::ClientInvokeID, 16)};
    const Labels interruptLabels = {
        "InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", SessionID = ", UID_END};
    Add(70, "KVQAgentInterruptAcceptedIndMsg", "AGENT_INTERRUPT_ACCEPTED_IND", 20, interruptInd, {},
        interruptLabels);
    Add(71, "KVQAgentInterruptUnacceptedIndMsg", "AGENT_INTERRUPT_UNACCEPTED_IND", 20, interruptInd, {},
        interruptLabels);
    Add(72, "KVQAgentInterruptDoneAdvisoryEventMsg", "AGENT_INTERRUPT_DONE_ADVISORY_EVENT", 12,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8)}, {},
        {"InvokeID = ", ", MRDID = ", ", HZXAgentID = ", "\n"}, false);
    Add(73, "KVQAgentInterruptDoneAcceptedIndMsg", "AGENT_INTERRUPT_DONE_ACCEPTED_IND", 20, interruptInd, {},
        interruptLabels);
    Add(79, "KVQBeginAgentInitIndMsg", "BEGIN_AGENT_INIT_IND", 8,
        {I(F::SessionID, 0), I(F::ApplicationPathID, 4)}, {},
        {"SessionID = ", ", ApplicationPathID = ", "\n"}, false);
    // AgentID is a four-byte number at offset 8 here, whereas MEDIA_LOGIN_REQ carries it among its
    // strings. Its label resolves in both, because the held test tries the fixed fields and then
    // the strings.
    Add(80, "KVQAgentInitReqMsg", "AGENT_INIT_REQ", 68,
        {I(F::MRDID, 0), I(F::InvokeID, 4), I(F::AgentID, 8), I(F::AgentMode, 12), I(F::IsInterrupted, 16),
         I(F::InterruptingMRDID, 20), I(F::InterruptingInvokeID, 24), I(F::IsNotReady, 28),
         I(F::MaxTaskLimit, 32), I(F::MaxBeyondTaskLimit, 36), I(F::AvailableDuration, 40),
         I(F::LogonDuration, 44), I(F::NotReadyDuration, 48), I(F::RoutableDuration, 52), I(F::NumTasks, 56),
         I(F::SessionID, 60), I(F::ClientInvokeID, 64)},
        {F::AgentInfo},
        {"MRDID = ", ", InvokeID = ", ", ClientInvokeID = ", ", AgentID = ", ", AgentMode = ",
         "\nIsInterrupted = ", ", InterruptingMRDID = ", ", InterruptingInvokeID = ", ", IsNotReady = ",
         ", MaxTaskLimit = ", ", MaxBeyondTaskLimit = ", "\nAgentInfo = ", ", AvailableDuration = ",
         "\nLogonDuration = ", "\nNotReadyDuration = ", "\nRoutableDuration = ", ", NumTasks = ",
         "SessionID = ", UID_END});
    Add(81, "KVQAgentInitRespMsg", "AGENT_INIT_RESP", 12,
        {I(F::InvokeID, 0), I(F::Status, 4), I(F::ClientInvokeID, 8)}, {},
        {"InvokeID = ", ", ClientInvokeID = ", ", Status = ", UID_END});
    Add(82, "KVQEndAgentInitIndMsg", "END_AGENT_INIT_IND", 4, {I(F::SessionID, 0)}, {},
        {"SessionID = ", "\n"}, false);
    Add(84, "KVQAgentInitReadyEventMsg", "AGENT_INIT_READY_EVENT", 8,
        {H(F::ReadyCount, 0), I(F::SessionID, 4)}, {}, {"ReadyCount = ", " SessionID = ", "\n"}, false);
    {
        KVQClassSpec& spec =
            Add(121, "KVQDesktopConnectedIndMSG", "DESKTOP_CONNECTED_IND", 24,
                {I(F::InvokeID, 0), I(F::HZXAgentID, 4), H(F::NumMRDs, 8), H(F::EventReasonCode, 10),
                 I(F::ApplicationPathID, 12), I(F::SessionID, 16), I(F::ClientInvokeID, 20)},
                {},
                {"InvokeID = ", ", ClientInvokeID = ", ", HZXAgentID = ", ", NumMRDs = ",
                 ", EventReasonCode = ", ", SessionID = ", ", MRDIDs = ", "@uid"});
        // This comes after Add but still in time, as labels are resolved at the end of the
        // constructor; ", MRDIDs = " counts as held only through this list. The count field named
        // next is two bytes wide, unlike the four-byte NumTasks of the task lists.
        spec.list = KVQList::MRDIDs;
        spec.countField = F::NumMRDs;
    }

    // Task control.
    const Fields offerTask = {I(F::InvokeID, 0),   I(F::MRDID, 4),          I(F::HZXAgentID, 8),
                              T(F::TaskID, 12),    I(F::SkillGroupID, 24),  I(F::ServiceID, 28),
                              I(F::SessionID, 32), I(F::ClientInvokeID, 36)};
    const Labels offerTaskLabels = {"InvokeID = ",     ", ClientInvokeID = ", ", MRDID = ",
                                    ", HZXAgentID = ", ", TaskID = ",         "\nSkillGroupID = ",
                                    ", ServiceID = ",  ", SessionID = ",      UID_END};
    Add(58, "KVQOfferTaskIndMsg", "OFFER_TASK_IND", 40, offerTask, {}, offerTaskLabels);
    Add(61, "KVQStartTaskIndMsg", "START_TASK_IND", 40, offerTask, {}, offerTaskLabels);
    const Fields appTask = {I(F::InvokeID, 0),        I(F::MRDID, 4),
                            I(F::HZXAgentID, 8),      T(F::PreviousHZXTaskID, 12),
                            I(F::SkillGroupID, 24),   I(F::ServiceID, 28),
                            I(F::ClientInvokeID, 32), I(F::XferInWhileLoggedOut, 36)};
    // ClientInvokeID is part of appTask but has no label here, so the two request classes that
    // share these labels do not print it.
    const Labels appTaskLabels = {"InvokeID = ",
                                  ", MRDID = ",
                                  ", HZXAgentID = ",
                                  ", PreviousHZXTaskID = ",
                                  "\nSkillGroupID = ",
                                  ", ServiceID = ",
                                  ", XferInWhileLoggedOut = ",
                                  ", ScriptSelector = ",
                                  "\nApplicationString1 = ",
                                  ", ApplicationString2 = ",
                                  CALL_VARS,
                                  UID_END};
    // The flag is set on the row that Add returns. It goes with the "@ecc:" token, which CALL_VARS
    // brings in: each row with that token also sets ecc. Resolve does not compare the two, so keep
    // them together by hand.
    Add(59, "KVQOfferApplicationTaskReqMsg", "OFFER_APPLICATION_TASK_REQ", 40, appTask, kTaskStrings,
        appTaskLabels)
        .ecc = true;
    Add(62, "KVQStartApplicationTaskReqMsg", "START_APPLICATION_TASK_REQ", 40, appTask, kTaskStrings,
        appTaskLabels)
        .ecc = true;
    // TaskID comes last and ends at 12 + 12 = 24, the fixed length of the three response classes
    // that use this layout.
    const Fields appTaskResp = {I(F::InvokeID, 0), I(F::Status, 4), I(F::ClientInvokeID, 8),
                                T(F::TaskID, 12)};
    const Labels appTaskRespLabels = {
        "InvokeID = ", ", ClientInvokeID = ", ", Status = ", ", TaskID = ", UID_END};
    Add(60, "KVQOfferApplicationTaskRespMsg", "OFFER_APPLICATION_TASK_RESP", 24, appTaskResp, {},
        appTaskRespLabels);
    Add(63, "KVQStartApplicationTaskRespMsg", "START_APPLICATION_TASK_RESP", 24, appTaskResp, {},
        appTaskRespLabels);
    // Five classes share this layout. Three of them print it with pauseTaskLabels,
    // UPDATE_TASK_CONTEXT_IND adds the task strings, and SNAPSHOT_TASK_REQ has labels that also
    // print MRDID and HZXAgentID. A change of offset here reaches all five.
    const Fields pauseTask = {I(F::InvokeID, 0), I(F::MRDID, 4),      I(F::HZXAgentID, 8),
                              T(F::TaskID, 12),  I(F::SessionID, 24), I(F::ClientInvokeID, 28)};
    const Labels pauseTaskLabels = {
        "InvokeID = ", ", ClientInvokeID = ", ", TaskID = ", ", SessionID = ", UID_END};
    Add(64, "KVQPauseTaskIndMsg", "PAUSE_TASK_IND", 32, pauseTask, {}, pauseTaskLabels);
    Add(65, "KVQResumeTaskIndMsg", "RESUME_TASK_IND", 32, pauseTask, {}, pauseTaskLabels);
    Add(66, "KVQWrapupTaskIndMsg", "WRAPUP_TASK_IND", 32, pauseTask, {}, pauseTaskLabels);
    // The two dispositions fill the slot at 24 with two bytes each. Among the strings WrapupData
    // has index 0, ApplicationData 1 and UniqueInstanceID 2.
    Add(67, "KVQEndTaskIndMsg", "END_TASK_IND", 40,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), T(F::TaskID, 12), H(F::HZXDisposition, 24),
         H(F::ApplicationDisposition, 26), I(F::SessionID, 28), I(F::ClientInvokeID, 32),
         I(F::AllowTaskEndWhenInterrupted, 36)},
        {F::WrapupData, F::ApplicationData},
        {"InvokeID = ", ", ClientInvokeID = ", ", TaskID = ", ", HZXDisposition = ",
         ", ApplicationDisposition = ", ", SessionID = ", "\nWrapupData = ", ", ApplicationData = ",
         UID_END});
    Add(78, "KVQUpdateTaskContextIndMsg", "UPDATE_TASK_CONTEXT_IND", 32, pauseTask, kTaskStrings,
        {"InvokeID = ", ", TaskID = ", ", SessionID = ", "\nScriptSelector = ", ", ApplicationString1 = ",
         ", ApplicationString2 = ", CALL_VARS, UID_END})
        .ecc = true;
    Add(101, "KVQMaxTaskLifetimeExceededEventMsg", "MAX_TASK_LIFETIME_EXCEEDED_EVENT", 20,
        {T(F::TaskID, 0), I(F::AgentID, 12), I(F::MRDID, 16)}, {},
        {"TaskID = ", ", AgentID = ", ", MRDID = ", "\n"}, false);

    // Task initialisation and task snapshots.
    const Fields taskInitTail = {I(F::MRDID, 12),
                                 I(F::InvokeID, 16),
                                 I(F::AgentID, 20),
                                 I(F::SkillGroupID, 24),
                                 I(F::ServiceID, 28),
                                 I(F::Paused, 32),
                                 I(F::TaskState, 36),
                                 I(F::OfferDuration, 40),
                                 I(F::BeginDuration, 44),
                                 I(F::InterruptDuration, 48),
                                 I(F::PauseDuration, 52),
                                 I(F::WrapupDuration, 56),
                                 I(F::ApplicationRouted, 60),
                                 I(F::SessionID, 64),
                                 I(F::ClientInvokeID, 68)};
    {
        // The fixed parts of TASK_INIT_IND and TASK_INIT_REQ differ only in the task id at offset
        // 0, TaskID here and PreviousHZXTaskID there. What follows from offset 12 is kept once, in
        // taskInitTail.
        KVQClassSpec& spec = Add(
            83, "KVQTaskInitIndMsg", "TASK_INIT_IND", 72, {T(F::TaskID, 0)}, kTaskStrings,
            {"TaskID = ", "MRDID = ", ", AgentID = ", ", SkillGroupID = ", ", ServiceID = ", ", Paused = ",
             "\nTaskState = ", ", OfferDuration = ", ", BeginDuration = ", ", InterruptDuration = ",
             ", PauseDuration = ", "\nWrapupDuration = ", "\nApplicationRouted = ", "SessionID = ",
             "\nScriptSelector = ", ", ApplicationString1 = ", ", ApplicationString2 = ", CALL_VARS,
             UID_END});
        // Has to be done before the labels are resolved: without these fields "MRDID = ", the
        // durations and the rest would be recorded as faults and print as bare text.
        spec.fields.insert(spec.fields.end(), taskInitTail.begin(), taskInitTail.end());
        spec.ecc = true;
    }
    {
        KVQClassSpec& spec =
            Add(103, "KVQTaskInitReqMsg", "TASK_INIT_REQ", 72, {T(F::PreviousHZXTaskID, 0)}, kTaskStrings,
                {"InvokeID = ",
                 "PreviousHZXTaskID = ",
                 "MRDID = ",
                 ", AgentID = ",
                 ", SkillGroupID = ",
                 ", ServiceID = ",
                 ", Paused = ",
                 "\nTaskState = ",
                 ", OfferDuration = ",
                 ", BeginDuration = ",
                 ", InterruptDuration = ",
                 ", PauseDuration = ",
                 "\nWrapupDuration = ",
                 "\nApplicationRouted = ",
                 "SessionID = ",
                 "\nScriptSelector = ",
                 ", ApplicationString1 = ",
                 ", ApplicationString2 = ",
                 CALL_VARS,
                 UID_END});
        spec.fields.insert(spec.fields.end(), taskInitTail.begin(), taskInitTail.end());
        spec.ecc = true;
    }
    Add(104, "KVQTaskInitRespMsg", "TASK_INIT_RESP", 24, appTaskResp, {}, appTaskRespLabels);
    Add(112, "KVQGetAgentTasksReqMsg", "GET_AGENT_TASKS_REQ", 20,
        {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::SessionID, 12),
         I(F::ClientInvokeID, 16)},
        {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", SessionID = ", UID_END});
    {
        KVQClassSpec& spec = Add(113, "KVQGetAgentTasksRespMsg", "GET_AGENT_TASKS_RESP", 24,
                                 {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::Status, 12),
                                  I(F::NumTasks, 16), I(F::ClientInvokeID, 20)},
                                 {},
                                 {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ",
                                  ", Status = ", ", NumTasks = ", ", TaskIDs = ", UID_END});
        // The ids form a list outside the fixed fields, so the label ", TaskIDs = " depends on
        // this line. NumTasks stays an ordinary field at 16, with its own label, and is also named
        // as the count.
        spec.list = KVQList::TaskIDs;
        spec.countField = F::NumTasks;
    }
    Add(114, "KVQSnapshotTaskReqMsg", "SNAPSHOT_TASK_REQ", 32, pauseTask, {},
        {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", TaskID = ",
         ", SessionID = ", UID_END});
    {
        // Gives its own defaults where DefaultOf would choose differently: 0 in place of -1 for
        // TaskID, and 7 in place of 0 for TaskState. SNAPSHOT_TASK_EVENT is the only other row
        // that does so.
        KVQClassSpec& spec = Add(
            115, "KVQSnapshotTaskRespMsg", "SNAPSHOT_TASK_RESP", 68,
            {I(F::InvokeID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), T(F::TaskID, 12, 0), I(F::Status, 24),
             I(F::SkillGroupID, 28), I(F::ServiceID, 32), I(F::TaskState, 36, 7), I(F::OfferDuration, 40),
             I(F::BeginDuration, 44), I(F::InterruptDuration, 48), I(F::PauseDuration, 52),
             I(F::WrapupDuration, 56), I(F::ClientInvokeID, 60), I(F::ApplicationRouted, 64)},
            kTaskStrings,
            {"InvokeID = ", ", ClientInvokeID = ", ", MRDID = ", ", HZXAgentID = ", ", TaskID = ",
             ", SkillGroupID = ", ", ServiceID = ", "\nTaskState = ", ", OfferDuration = ",
             ", BeginDuration = ", ", InterruptDuration = ", ", PauseDuration = ", "\nWrapupDuration = ",
             ", ApplicationRouted = ", ", ScriptSelector = ", ", ApplicationString1 = ",
             ", ApplicationString2 = ", CALL_VARS, UID_END});
        spec.ecc = true;
        spec.plainPrintsWithFlags = true;
    }
    // The text ends with the value of DesktopConnectedFlag, as no "\n" label follows. The begin,
    // task list and end events below also stop after their last value.
    Add(116, "KVQAgentTasksReqEventMSG", "AGENT_TASKS_REQUEST_EVENT", 20,
        {I(F::HZXAgentID, 0), I(F::SessionID, 4), I(F::ApplicationPathID, 8), I(F::SendTasksInAllMRDs, 12),
         I(F::DesktopConnectedFlag, 16)},
        {},
        {"HZXAgentID = ", ", SessionID = ", ", ApplicationPathID = ", ", SendTasksInAllMRDs = ",
         ", DesktopConnectedFlag = "},
        false);
    Add(117, "KVQAgentTasksBeginEventMSG", "AGENT_TASKS_BEGIN_EVENT", 8,
        {I(F::HZXAgentID, 0), I(F::SessionID, 4)}, {}, {"HZXAgentID = ", ", SessionID = "}, false);
    {
        KVQClassSpec& spec =
            Add(118, "KVQAgentTasksEventMSG", "AGENT_TASKS_EVENT", 16,
                {I(F::SessionID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), I(F::NumTasks, 12)}, {},
                {"SessionID = ", ", MRDID = ", ", HZXAgentID = ", ", NumTasks = ", ", TaskIDs = "}, false);
        spec.list = KVQList::TaskIDs;
        spec.countField = F::NumTasks;
    }
    {
        // Compared with SNAPSHOT_TASK_RESP, SessionID takes the place of InvokeID and there is no
        // Status, so SkillGroupID moves from 28 to 24 and the durations also lie four bytes
        // earlier. The call variables are spelled out because their separators and the ECC text
        // differ from CALL_VARS, as in ",\n CallVariable1 = ".
        KVQClassSpec& spec =
            Add(119, "KVQSnapshotTaskEventMSG", "SNAPSHOT_TASK_EVENT", 60,
                {I(F::SessionID, 0), I(F::MRDID, 4), I(F::HZXAgentID, 8), T(F::TaskID, 12, 0),
                 I(F::SkillGroupID, 24), I(F::ServiceID, 28), I(F::TaskState, 32, 7), I(F::OfferDuration, 36),
                 I(F::BeginDuration, 40), I(F::InterruptDuration, 44), I(F::PauseDuration, 48),
                 I(F::WrapupDuration, 52), I(F::ApplicationRouted, 56)},
                kTaskStrings,
                {"SessionID = ",
                 ", MRDID = ",
                 ", HZXAgentID = ",
                 ", TaskID = ",
                 ", SkillGroupID = ",
                 ", ServiceID = ",
                 "TaskState = ",
                 ", OfferDuration = ",
                 ", BeginDuration = ",
                 ", InterruptDuration = ",
                 ", PauseDuration = ",
                 "WrapupDuration = ",
                 ", ApplicationRouted = ",
                 ", ScriptSelector = ",
                 ", ApplicationString1 = ",
                 ", ApplicationString2 = ",
                 "?cv",
                 ",\n CallVariable1 = ",
                 "CallVariable2 = ",
                 ", CallVariable3 = ",
                 ", CallVariable4 = ",
                 ", CallVariable5 = ",
                 "\nCallVariable6 = ",
                 ", CallVariable7 = ",
                 ", CallVariable8 = ",
                 ", CallVariable9 = ",
                 ", CallVariable10 = ",
                 "?end",
                 "@ecc:, No ExpandedCallContext"},
                false);
        spec.ecc = true;
        spec.plainPrintsWithFlags = true;
    }
    // Reserved has no label but still takes bytes 8 to 11, which is why the length is 12.
    Add(120, "KVQAgentTasksEndEventMSG", "AGENT_TASKS_END_EVENT", 12,
        {I(F::HZXAgentID, 0), I(F::SessionID, 4), I(F::Reserved, 8)}, {}, {"HZXAgentID = ", ", SessionID = "},
        false);

    // Application paths.
    Add(98, "KVQAppPathUpReqMsg", "APP_PATH_UP_REQ", 16,
        {I(F::InvokeID, 0), I(F::ApplicationPathID, 4), I(F::SessionID, 8), B(F::IsSideA, 12)}, {},
        {"InvokeID = ", ", ApplicationPathID = "}, false);
    {
        KVQClassSpec& spec = Add(
            99, "KVQAppPathUpRespMsg", "APP_PATH_UP_RESP", 20,
            {I(F::InvokeID, 0), I(F::Status, 4), I(F::ApplicationPathID, 8), I(F::SessionID, 12),
             B(F::IsSideA, 16)},
            {}, {"InvokeID = ", ", Status = ", ", ApplicationPathID = ", ", AppPathMemberList = "}, false);
        // Unlike the other rows with a list, this one names no countField: an AppPathMemberList
        // begins with its own count in its bytes.
        spec.list = KVQList::Members;
    }
    Add(100, "KVQAppPathDownIndMsg", "APP_PATH_DOWN_IND", 12,
        {I(F::ApplicationPathID, 0), I(F::SessionID, 4), B(F::IsSideA, 8)}, {},
        {"SessionID = ", ", ApplicationPathID = ", "\n"}, false);
    // The ten texts have the indexes 0 to 9. UniqueInstanceID takes index 10, since this row
    // leaves uniqueInstance at its default of true.
    Add(102, "KVQSetAppPathDataIndMsg", "SET_APP_PATH_DATA_IND", 16,
        {I(F::InvokeID, 0), I(F::SessionID, 4), I(F::ApplicationPathID, 8), I(F::ClientInvokeID, 12)},
        {F::ApplicationText1, F::ApplicationText2, F::ApplicationText3, F::ApplicationText4,
         F::ApplicationText5, F::ApplicationText6, F::ApplicationText7, F::ApplicationText8,
         F::ApplicationText9, F::ApplicationText10},
        {"InvokeID = ", ", ClientInvokeID = ", ", SessionID = ", ", ApplicationPathID = ",
         ", ApplicationText1 = ", "\nApplicationText2 = ", ", ApplicationText3 = ", ", ApplicationText4 = ",
         ", ApplicationText5 = ", ", ApplicationText6 = ", "\nApplicationText7 = ", ", ApplicationText8 = ",
         ", ApplicationText9 = ", "\nApplicationText10 = ", "\n"});
    Add(105, "KVQAppPathRemovedEventMsg", "APP_PATH_REMOVED_EVENT", 4, {I(F::ApplicationPathID, 0)}, {},
        {", ApplicationPathID = ", "\n"}, false);

    // Runs after the last Add, when each row has its list and its appended fields. rows no longer
    // grows from here on, so the addresses stored in sorted stay valid.
    for (size_t i = 0; i < rows.size(); ++i) {
        Resolve(rows[i], pendingLabels[i]);
        sorted.push_back(&rows[i]);
    }
    // The rows above are grouped by subject, so type 85 is added before 69 and has to be moved.
    // Types are taken to be distinct: with a duplicate, FindKVQClass would return whichever row
    // the sort happened to put first.
    std::sort(sorted.begin(), sorted.end(),
              [](const KVQClassSpec* a, const KVQClassSpec* b) { return a->type < b->type; });
}

#undef UID_END
#undef CALL_VARS

// The static is built by the first call, once even when several threads arrive together, and is
// const afterwards. Nothing the constructor runs may call this function, because re-entering the
// initialisation is undefined; FindFixed, StringIndex and FindKVQField keep to that.
const Catalogue& GetCatalogue() {
    static const Catalogue catalogue;
    return catalogue;
}

}  // namespace

// The result points into fields, so it holds only until fields is changed. Null means that the
// class has no such fixed field; Resolve then goes on to the strings and the list.
const KVQFixedField* KVQClassSpec::FindFixed(KVQField field) const {
    for (const KVQFixedField& fixed : fields) {
        if (fixed.field == field) return &fixed;
    }
    return nullptr;
}

// UniqueInstanceID is not listed in strings but sits one past them. MEDIA_LOGIN_REQ has two
// strings and gives 2, MEDIA_LOGIN_RESP has none and gives 0, and a class without it gives -1.
// Since 0 is a valid index, callers have to test for >= 0.
int32_t KVQClassSpec::StringIndex(KVQField field) const {
    for (size_t i = 0; i < strings.size(); ++i) {
        if (strings[i] == field) return static_cast<int32_t>(i);
    }
    if (field == KVQField::UniqueInstanceID && uniqueInstance) return static_cast<int32_t>(strings.size());
    return -1;
}

// Scans the rows one by one and returns null for a type that has none, such as 86, so the result
// needs a check before use, as in KVQMsgTypeName.
const KVQClassSpec* FindKVQClass(int32_t type) {
    for (const KVQClassSpec* spec : GetCatalogue().sorted) {
        if (spec->type == type) return spec;
    }
    return nullptr;
}

// The order is ascending by type. The specs belong to the static catalogue, so callers must not
// delete them and may keep the pointers while the program runs.
const std::vector<const KVQClassSpec*>& AllKVQClasses() {
    return GetCatalogue().sorted;
}

const std::vector<std::string>& KVQCatalogueFaults() {
    // Forces the build, which is what fills the list; without this call an early caller would get
    // an empty list before any label had been checked. After it, empty means that no label was
    // recorded as a mismatch.
    GetCatalogue();
    return Faults();
}

// Type 60 gives "KVQ_OFFER_APPLICATION_TASK_RESP", and 86, which has no row, gives "<KVQ Msg
// Type(86)>". An int32 prints in at most 11 characters, so the second form needs no more than 28
// bytes with its terminating zero.
std::string KVQMsgTypeName(int32_t type) {
    if (const KVQClassSpec* spec = FindKVQClass(type)) return std::string("KVQ_") + spec->typeName;
    char text[100];
    std::snprintf(text, sizeof text, "<KVQ Msg Type(%d)>", type);
    return text;
}

namespace {
// Turns each field identifier into text at the index where KVQFieldName expects it. Labels are
// matched against this spelling, so renaming a field means changing its labels as well, or Resolve
// records them as faults.
const char* const kFieldNames[] = {
#define QVO_KVQ_FIELD_NAME(name) #name,
    QVO_KVQ_FIELDS(QVO_KVQ_FIELD_NAME)
#undef QVO_KVQ_FIELD_NAME
};
// Compares the counts only. Indexing by enum value also relies on KVQField having its members in
// the order of QVO_KVQ_FIELDS.
static_assert(sizeof kFieldNames / sizeof kFieldNames[0] == static_cast<size_t>(KVQField::kCount));
}  // namespace

// The cast to an unsigned type makes a negative value very large, so one comparison rejects both
// ends. kCount and anything beyond it give null, which must not be passed on as a string.
const char* KVQFieldName(KVQField field) {
    const auto index = static_cast<size_t>(field);
    return index < static_cast<size_t>(KVQField::kCount) ? kFieldNames[index] : nullptr;
}

// Takes an explicit length because Resolve passes a name from the middle of a label, followed by "
// = " and not by a zero. On failure *field is left as it was.
bool FindKVQField(const char* name, size_t length, KVQField* field) {
    for (size_t i = 0; i < static_cast<size_t>(KVQField::kCount); ++i) {
        // Equal length is required first, so that a name does not match a longer one it begins:
        // "CallVariable1" has 13 characters and "CallVariable10" has 14. Case matters, as strncmp
        // compares the characters exactly.
        if (std::strlen(kFieldNames[i]) == length && std::strncmp(kFieldNames[i], name, length) == 0) {
            *field = static_cast<KVQField>(i);
            return true;
        }
    }
    return false;
}
