/*
 * Translates numeric agent, line, task, skill and CTI hint codes to display texts, and agent state
 * texts back to codes. Codes that run without gaps from 0 use plain arrays searched through runs,
 * where the position is the code; sparse ones use explicit code and name pairs. Each lookup has a
 * fallback text, so an unlisted code still yields something printable.
 */
#include "messages/peripheral/texts/agent_names.h"

#include <strings.h>

#include "messages/peripheral/texts/code_name_table.h"

namespace {

using texts_detail::CodeName;
using texts_detail::TextRun;

// The position is the code, from AS_LOG_IN at 0 to AS_NOT_ACTIVE at 14. Inserting a name in the
// middle would renumber all those after it.
constexpr const char* kAgentState0[] = {"AS_LOG_IN",   "AS_LOG_OUT",        "AS_NOT_READY",  "AS_AVAILABLE",
                                        "AS_TALKING",  "AS_WORK_NOT_READY", "AS_WORK_READY", "AS_BUSY_OTHER",
                                        "AS_RESERVED", "AS_UNKNOWN",        "AS_HOLD",       "AS_ACTIVE",
                                        "AS_PAUSED",   "AS_INTERRUPTED",    "AS_NOT_ACTIVE"};
constexpr TextRun kAgentStateRuns[] = {QVO_TEXT_RUN(0, kAgentState0)};

// Must keep the order of the full names above, since both are looked up with the same code: 5 is
// AS_WORK_NOT_READY and WNR.
constexpr const char* kAgentStateAbbreviations0[] = {"LI", "LO",  "NR", "AV", "TK", "WNR", "WR", "BO",
                                                     "RV", "UNK", "HO", "AC", "PA", "IN",  "NA"};
constexpr TextRun kAgentStateAbbreviationsRuns[] = {QVO_TEXT_RUN(0, kAgentStateAbbreviations0)};

constexpr const char* kLineState0[] = {"LS_RINGING", "LS_TALKING", "LS_HOLD",
                                       "LS_IDLE",    "LS_WRAP",    "LS_UNKNOWN"};
constexpr TextRun kLineStateRuns[] = {QVO_TEXT_RUN(0, kLineState0)};

constexpr const char* kLineStateAbbreviations0[] = {"RNG", "TLK", "HLD", "IDL", "WRP", "UNK"};
constexpr TextRun kLineStateAbbreviationsRuns[] = {QVO_TEXT_RUN(0, kLineStateAbbreviations0)};

constexpr const char* kLineType0[] = {
    "LT_INBOUND_ACD", "LT_OUTBOUND_ACD", "LT_INSIDE", "LT_UNKNOWN",        "LT_SUPERVISOR", "LT_MESSAGE",
    "LT_HELP",        "LT_OUTBOUND",     "LT_DID",    "LT_SILENT_MONITOR", "LT_NON_ACD_IN", "LT_NON_ACD_OUT"};
constexpr TextRun kLineTypeRuns[] = {QVO_TEXT_RUN(0, kLineType0)};

constexpr const char* kLineTypeAbbreviations0[] = {"ACDIN", "ACDOUT", "INS", "UNK",    "SUP",    "MSG",
                                                   "HLP",   "OUT",    "DID", "SILMON", "NACDIN", "NACDOUT"};
constexpr TextRun kLineTypeAbbreviationsRuns[] = {QVO_TEXT_RUN(0, kLineTypeAbbreviations0)};

constexpr const char* kTaskState0[] = {"TS_PRE_CALL", "TS_ACTIVE",      "TS_WRAPUP",    "TS_PAUSED",
                                       "TS_OFFERED",  "TS_INTERRUPTED", "TS_NOT_READY", "TS_LOGGED_OUT"};
constexpr TextRun kTaskStateRuns[] = {QVO_TEXT_RUN(0, kTaskState0)};

constexpr CodeName kSkillKind[] = {{1, "PRI_SKILL"}, {2, "SEC_SKILL"}, {128, "UNK_SKILL"}};

// There is no entry for 5, so that code gets the fallback text of CTIHintName.
constexpr CodeName kCTIHint[] = {
    {0, "NO_HINT"},         {1, "CONF_PARTY_HINT"}, {2, "TRANSFER_PRIMARY_HINT"}, {3, "TRANSFER_RESULT_HINT"},
    {4, "PARTY_LIST_HINT"}, {6, "DONT_NOTIFY_HINT"}};

// The same order as kAgentState0 but without the AS_ prefix. AgentStateFromName returns the index
// as the code, so the two lists have to change together.
constexpr const char* kAgentStateTexts[] = {
    "LOG_IN",   "LOG_OUT", "NOT_READY", "AVAILABLE", "TALKING", "WORK_NOT_READY", "WORK_READY", "BUSY_OTHER",
    "RESERVED", "UNKNOWN", "HOLD",      "ACTIVE",    "PAUSED",  "INTERRUPTED",    "NOT_ACTIVE"};
// The index of "UNKNOWN" in the list above; it must move if that entry does.
constexpr int32_t kAgentStateUnknown = 9;

}  // namespace

const char* AgentStateName(int32_t code) {
    return texts_detail::FindInRuns(kAgentStateRuns, code, "UNRECOGNIZED-STATE");
}
const char* AgentStateAbbreviation(int32_t code) {
    return texts_detail::FindInRuns(kAgentStateAbbreviationsRuns, code, "???");
}
const char* AgentStateText(int32_t code) {
    return AgentStateName(code);
}
const char* AgentStateAbbreviationText(int32_t code) {
    return AgentStateAbbreviation(code);
}
// Matches the whole text regardless of case: "talking" gives 4, but "AS_TALKING" matches nothing
// and gives 9. Null gives 9 too, so a caller can't tell bad input from a real "UNKNOWN".
int32_t AgentStateFromName(const char* text) {
    if (text == nullptr) return kAgentStateUnknown;
    for (size_t i = 0; i < sizeof(kAgentStateTexts) / sizeof(kAgentStateTexts[0]); ++i) {
        if (strcasecmp(text, kAgentStateTexts[i]) == 0) return static_cast<int32_t>(i);
    }
    return kAgentStateUnknown;
}
const char* SkillKindName(int32_t code) {
    // One buffer per thread, so threads don't overwrite each other's text. The next unlisted kind
    // on the same thread reuses it, so copy the result if it must last.
    thread_local char unlisted[10];
    // Only the low 16 bits count: 65537 becomes 1 and is named PRI_SKILL.
    const int32_t kind = static_cast<uint16_t>(code);
    // Null as the fallback marks an unlisted kind, which is then formatted with its number: 5
    // becomes "5_SKILL".
    const char* text = texts_detail::Find(kSkillKind, kind, nullptr);
    return text != nullptr ? text : texts_detail::FormatCode(unlisted, "%d_SKILL", kind);
}
const char* LineStateName(int32_t code) {
    return texts_detail::FindInRuns(kLineStateRuns, code, "<UNRECOGNIZED LINE STATE>");
}
// Listed codes give three letters, but an unlisted one gives the same long text as LineStateName,
// so callers can't count on a fixed width.
const char* LineStateAbbreviation(int32_t code) {
    return texts_detail::FindInRuns(kLineStateAbbreviationsRuns, code, "<UNRECOGNIZED LINE STATE>");
}
const char* LineTypeName(int32_t code) {
    return texts_detail::FindInRuns(kLineTypeRuns, code, "<UNRECOGNIZED LINE TYPE>");
}
const char* LineTypeAbbreviation(int32_t code) {
    return texts_detail::FindInRuns(kLineTypeAbbreviationsRuns, code, "<UNRECOGNIZED LINE TYPE>");
}
const char* TaskStateName(int32_t code) {
    return texts_detail::FindInRuns(kTaskStateRuns, code, "<UNKNOWN STATE>");
}
const char* CTIHintName(int32_t code) {
    return texts_detail::Find(kCTIHint, code, "<UNKNOWN QVOCTIHint>");
}
