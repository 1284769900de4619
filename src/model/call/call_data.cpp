// The Call's call-data string setters and its connection operations.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/texts/agent_names.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/peripheral.h"

namespace {

// Exactly five client types qualify: 30, 50, 51, 52 and 54. The list has a gap at 53, so it can't
// be turned into a range test.
bool UsesDeviceForm(int32_t clientType) {
    return clientType == 30 || clientType == 50 || clientType == 51 || clientType == 52 || clientType == 54;
}

// Two nulls count as the same text, but null and "" do not. Storing "" over an unset field is
// therefore a change for SetCallString, and it raises the context flag.
bool SameText(const char* stored, const char* text) {
    if (stored == nullptr || text == nullptr) return stored == text;
    return std::strcmp(stored, text) == 0;
}

}  // namespace

// Common path of nearly all the string setters here. It goes in a fixed order: trace, reduce a
// device id to its number, stop if nothing changed, store, cut to the limit, raise the context
// flag. The member is passed as a reference to the pointer so that the field itself can be
// repointed. A limit of 0 means no limit, a null warning means a silent cut, and a contextFlag of
// 0 raises nothing.
void Call::SetCallString(char*& member, const char* setterName, const char* text, int32_t limit,
                         const char* warning, int32_t contextFlag, bool deviceForm) {
    // qvo-tdm's setters write no per-call trace and store numbers as given.
    const bool tvl = IsTVLForm();
    // The trace comes before the comparison, so a call that ends up changing nothing still shows
    // in the log, with the text as the caller gave it.
    if (tvl && call_env::TraceCallStatus()) {
        LNQTraceMessage("Call(%d)::%s(%s)", m_CallID, setterName, text != nullptr ? text : "NULL");
    }
    // IP peripherals give numbers in the device id form: the extension part is the number.
    char device[64];
    // The text's length when the device form's scan has measured it (a text without parts).
    size_t measured = SIZE_MAX;
    // From here text may point into the local device buffer, so it is valid only until this method
    // returns. The field has to receive its own copy.
    if (tvl && deviceForm && text != nullptr && UsesDeviceForm(ClientType())) {
        // A device id without parts (no "." within the longest id) is its own number: only an id with
        // parts, or one too long to be taken apart (traced), goes through the full split. One scan looks
        // for the end and a "." within the longest id.
        size_t idLength = 0;
        while (idLength < 64 && text[idLength] != '\0' && text[idLength] != '.') ++idLength;
        // The length test must stay first: at 64 the scan has not looked at text[64], and the
        // short circuit avoids reading it. For "4001.7" the scan stops at 4 on the "." and the id
        // is split.
        if (idLength == 64 || text[idLength] == '.') {
            device[0] = '\0';
            // A result of 0 means the split worked and the extension replaces the text. On any
            // other result the caller's full text is stored. The buffer was emptied beforehand, so
            // it holds a terminated string even if the split writes nothing.
            if (DisassembleDeviceID(text, nullptr, nullptr, nullptr, device) == 0) text = device;
        } else {
            // For "4001" the scan ends at 4, which is the whole length, and a second pass with
            // strlen is saved. After a split measured stays SIZE_MAX, because the text may now be
            // a different one.
            measured = idLength;
        }
    }
    // An unchanged text leaves the context flags alone, so they mark real changes only. The
    // comparison uses the uncut text: in the TVL form, a 45-character ANI given twice differs from
    // its stored 40 characters and is stored and flagged again. It also makes passing the field's
    // own pointer harmless when no device split took place.
    if (SameText(member, text)) return;
    // Null counts as length 0, so clearing a field can't enter the truncation step below.
    const size_t length = measured != SIZE_MAX ? measured : text != nullptr ? std::strlen(text) : 0;
    // In qvo-tdm a text over the limit whose first `limit` characters are the stored text is the same
    // text: it changes nothing and sets no context flag.
    if (!tvl && limit > 0 && member != nullptr && text != nullptr && length > static_cast<size_t>(limit) &&
        std::strlen(member) == static_cast<size_t>(limit) && std::strncmp(member, text, limit) == 0)
        return;
    // Null releases the field, while "" is stored as an empty text. Both count as changes and go
    // on to the flag at the end.
    if (text != nullptr) {
        ReplaceFieldText(member, text, length);
    } else {
        ReleaseFieldString(member);
    }
    // The length tested is that of the incoming text. With a limit of 40, a text of 40 characters
    // is kept whole and one of 41 is cut.
    if (member != nullptr && limit > 0 && length > static_cast<size_t>(limit)) {
        // The warning is written before the cut so that it shows the whole text that was too long.
        // Mask bit 0x80 silences the message only; the cut happens regardless.
        if (warning != nullptr && call_env::TraceMaskBit(0x80)) {
            // The arguments must match the conversions in the format. A warning containing "for
            // Call=" has a third one, %ld, for the call ID, while the one from SetDigitsDialed has
            // only two. A new warning that prints the call ID must contain this exact phrase.
            if (std::strstr(warning, "for Call=") != nullptr) {
                LNQTraceMessage(warning, member, limit, static_cast<long>(m_CallID));
            } else {
                LNQTraceMessage(warning, member, limit);
            }
        }
        // The cut is made in place by moving the terminator. The index lies inside the stored text
        // because its length is greater than the limit.
        member[limit] = '\0';
    }
    // Reached only when the stored text was replaced or released. Flags are added and not cleared
    // here, so they gather over several setter calls.
    m_CallContextFlags |= contextFlag;
}

// The limit of 40 applies after the device form has been reduced, so a long device id with a short
// extension is stored without a cut or a warning.
void Call::SetANI(const char* text) {
    SetCallString(m_ANI, "SetANI", text, 40,
                  "Call::SetANI - !WARNING! Truncating ANI [%s] that exceeds allowed limit(%d) for Call=%ld",
                  kContextANI, true);
}

// Has a limit but no warning: text beyond 49 characters is dropped without a trace, and no context
// flag reports the change.
void Call::SetSCT_CallReferenceID(const char* text) {
    SetCallString(m_SCT_CallReferenceID, "SetSCT_CallReferenceID", text, 49, nullptr, 0, false);
}

void Call::SetDNIS(const char* text) {
    SetCallString(
        m_DNIS, "SetDNIS", text, 32,
        "Call::SetDNIS - !WARNING! Truncating DNIS [%s] that exceeds allowed limit(%d) for Call=%ld",
        kContextDNIS, true);
}

void Call::SetCallerEnteredDigits(const char* text) {
    SetCallString(
        m_CallerEnteredDigits, "SetCallerEnteredDigits", text, 40,
        "Call::SetCallerEnteredDigits - !WARNING! Truncating CED [%s] that exceeds allowed limit(%d) "
        "for Call=%ld",
        kContextCallerEnteredDigits, false);
}

// Dialed digits are harder to erase than the other fields. An empty text is ignored whatever
// freeOnNull is, and null clears the field only when freeOnNull is exactly 1; a value of 2 is
// treated like 0. These calls return before SetCallString, so they are not traced either.
void Call::SetDigitsDialed(const char* text, int32_t freeOnNull) {
    if (text != nullptr && text[0] == '\0') return;
    if (text == nullptr && freeOnNull != 1) return;
    SetCallString(m_DigitsDialed, "SetDigitsDialed", text, 40,
                  "Call::SetDigitsDialed - !WARNING! Truncating Dialed digits [%s] that exceeds allowed "
                  "limit(%d)",
                  0, true);
}

void Call::SetUserToUser(const char* text) {
    SetCallString(m_UserToUser, "SetUserToUser", text, 131,
                  "Call::SetUserToUser - !WARNING! Truncating UserToUser [%s] that exceeds allowed limit(%d) "
                  "for Call=%ld",
                  kContextUserToUser, false);
}

// The two forms log different wording, but both texts contain "for Call=", which SetCallString
// needs in order to pass the call ID as third argument.
void Call::SetWrapupData(const char* text) {
    SetCallString(m_WrapupData, "SetWrapupData", text, 40,
                  IsTVLForm()
                      ? "Call::SetUserToUser - !WARNING! Truncating WrapupData [%s] that exceeds allowed "
                        "limit(%d) for Call=%ld"
                      : "Call::SetWrapupData - !WARNING! Truncating WrapupData [%s] that exceeds allowed "
                        "limit(%d) for Call=%ld",
                  kContextWrapupData, false);
}

// With a limit of 0 and no flag, the text is kept at full length and a change is not reported in
// the context flags. The other setters passing 0, nullptr and 0 behave the same way.
void Call::SetACDDevice(const char* text) {
    SetCallString(m_ACDDevice, "SetACDDevice", text, 0, nullptr, 0, false);
}

void Call::SetCurrentRoute(const char* text) {
    SetCallString(m_currentRoute, "SetCurrentRoute", text, 0, nullptr, 0, false);
}

void Call::SetCorrelationID(const char* text) {
    SetCallString(m_CorrelationID, "SetCorrelationID", text, 0, nullptr, 0, false);
}

// Kept at full length like the unlimited fields, but a change does raise a context flag.
// CopyAgentRTData relies on this setter for that.
void Call::SetAgentRTCustomerPhoneNumber(const char* text) {
    SetCallString(m_AgentRTCustomerPhoneNumber, "SetAgentRTCustomerPhoneNumber", text, 0, nullptr,
                  kContextCustomerPhone, false);
}

void Call::SetAgentRTCustomerAccountNumber(const char* text) {
    SetCallString(m_AgentRTCustomerAccountNumber, "SetAgentRTCustomerAccountNumber", text, 0, nullptr,
                  kContextCustomerAccount, false);
}

void Call::SetOriginalANI(const char* text) {
    SetCallString(m_OriginalANI, "SetOriginalANI", text, 0, nullptr, 0, false);
    // qvo-tdm: on a call manager's node (KQ client type 51 or 52) the call's VRU component takes the
    // original ANI too, so that the IVR call can be matched by it.
    if (IsTVLForm() || m_VRUComponent == nullptr || m_OriginalANI == nullptr) return;
    // This part runs even when SetCallString found the ANI unchanged, because its early return
    // leaves only the helper. A component attached after the first call can thus still receive the
    // number when the same ANI is set again.
    const int32_t kq = call_env::KQClientType();
    if (kq != 51 && kq != 52) return;
    VRUComponents& components = GetVRUComponents();
    // Stops before the trace and the write when the component's number already compares equal, so
    // repeated calls don't fill the log.
    if (components.GetOriginalCallingNumber(*m_VRUComponent) == m_OriginalANI) return;
    LNQTraceMessage(
        "Call::SetOriginalANI - !INFORM! - Setting OrigANI:%s in VRUComponent:0x%x \n               PID:%d "
        "CID:%d(0x%x) ANI:%s OrigANI:%s DN:%s.",
        m_OriginalANI, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_VRUComponent)), GetPeripheralID(),
        m_CallID, static_cast<uint32_t>(m_CallID), m_ANI != nullptr ? m_ANI : "", m_OriginalANI,
        m_DNIS != nullptr ? m_DNIS : "");
    // Null was ruled out above, so clearing the call's original ANI does not clear the number held
    // by the component.
    components.SetOriginalCallingNumber(*m_VRUComponent, m_OriginalANI);
}

// The selector is held twice, as m_ScriptSelector and as m_ScriptSelectorText, and both must be
// changed together. Only the first is compared, so changing it elsewhere would leave the second
// stale. An empty text given after null equals the cleared selector and changes neither.
void Call::SetScriptSelector(const char* text) {
    if (text == nullptr) {
        m_ScriptSelector.clear();
        AssignFieldString(m_ScriptSelectorText, nullptr);
    } else if (m_ScriptSelector != text) {
        m_ScriptSelector = text;
        AssignFieldString(m_ScriptSelectorText, text);
    }
}

// The flag is set in both forms. The trace belongs to the qvo-tdm form alone and needs mask bit
// 0x40.
void Call::SetVoiceCallHandled() {
    m_VoiceCallHandledForZelvo = 1;
    if (!IsTVLForm() && call_env::TraceMaskBit(0x40))
        LNQTraceMessage("Call::SetVoiceCallHandled for CallID = %d", m_CallID);
}

void Call::ClearVoiceCallHandled() {
    m_VoiceCallHandledForZelvo = 0;
    if (!IsTVLForm() && call_env::TraceMaskBit(0x40))
        LNQTraceMessage("Call::ClearVoiceCallHandled for CallID = %d", m_CallID);
}

// Reading the flag writes a trace line too in the qvo-tdm form, so polling it with mask bit 0x40
// on adds a line per call.
int32_t Call::VoiceCallHandledForZelvo() const {
    if (!IsTVLForm() && call_env::TraceMaskBit(0x40))
        LNQTraceMessage("Call::VoiceCallHandledForZelvo is [%d] for CallID = %d", m_VoiceCallHandledForZelvo,
                        m_CallID);
    return m_VoiceCallHandledForZelvo;
}

// The traced setter name is SetSCT_CallGUID, with an underscore the method name lacks. Search logs
// for that spelling.
void Call::SetSCTCallGUID(const char* text) {
    SetCallString(m_SCT_CallGUID, "SetSCT_CallGUID", text, 0, nullptr, 0, false);
}

void Call::SetSCT_LocationParamPKID(const char* text) {
    SetCallString(m_SCT_LocationParamPKID, "SetSCT_LocationParamPKID", text, 0, nullptr, 0, false);
}

void Call::SetSCT_LocationParamName(const char* text) {
    SetCallString(m_SCT_LocationParamName, "SetSCT_LocationParamName", text, 0, nullptr, 0, false);
}

void Call::SetSCT_SIPHeader(const char* text) {
    SetCallString(m_SCT_SIPHeader, "SetSCT_SIPHeader", text, 0, nullptr, 0, false);
}

void Call::SetSCT_PstnTrunkGroupID(const char* text) {
    SetCallString(m_SCT_PstnTrunkGroupID, "SetSCT_PstnTrunkGroupID", text, 0, nullptr, 0, false);
}

// ---- connections ----

const char* Call::GetAgentIDForConnection(const CSTAConnectionRecord* connection) const {
    // Compare gives 0 for a match. The destination is asked first, so it wins if both sides match.
    // A null result can mean that neither side matched or that the matching side has no agent.
    if (m_DestConnection.Compare(connection) == 0) return m_DestConnection.GetAgentID();
    if (m_SourceConnection.Compare(connection) == 0) return m_SourceConnection.GetAgentID();
    return nullptr;
}

// Checks the record, then leaves the work to TakeSourceConnection. The result says whether an
// agent was found, not whether the connection was accepted: false is returned for a refused record
// and also for one taken without an agent. On refusal neither the source connection nor agentOut
// is touched.
bool Call::SetSourceConnection(const CSTAConnectionRecord* record, const char* extension, int32_t skillGroup,
                               int32_t lineHandle, int32_t lineType, int32_t datum, int32_t state,
                               int32_t traceInvalid, CallAgentRef* agentOut) {
    const char* ext = extension != nullptr ? extension : "";
    if (record == nullptr) {
        QVOTraceMessage(0x40,
                        "Call::SetSourceConnection Connection object does not exist for CallID=%d "
                        "CallObj=(0x%x) AgtExt=%s",
                        m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), ext);
        return false;
    }
    // Three conditions must hold: the record carries this call's ID, the call is active on the
    // peripheral or has a conference controller call, and it is not terminated. The trace says
    // "mis-match" whichever of them failed.
    if (record->callID != m_CallID || !(IsPeripheralActiveCall() || m_ConferenceControllerCall != nullptr) ||
        IsCallTerminated()) {
        QVOTraceMessage(
            0x40,
            "Call::SetSourceConnection - CallID mis-match Connection=(CallID=%d Dev=%s DevType=%s) "
            "AgtExt=%s SkGrp=%d State=%s.",
            record->callID, record->deviceID, DeviceIDTypeName(record->deviceIDType), ext, skillGroup,
            ConnectionStateName(state));
        return false;
    }
    // The original extension is passed on, not ext, because ext turns null into "" and serves only
    // for the traces.
    return TakeSourceConnection(*record, extension, skillGroup, lineHandle, lineType, datum, state,
                                traceInvalid, agentOut);
}

// Does not test the call ID or the call's state, so a caller coming here directly must already
// know that the connection belongs to this call.
bool Call::TakeSourceConnection(const CSTAConnectionRecord& connection, const char* extension,
                                int32_t skillGroup, int32_t lineHandle, int32_t lineType, int32_t datum,
                                int32_t state, int32_t traceInvalid, CallAgentRef* agentOut) {
    const CSTAConnectionRecord* record = &connection;
    const char* ext = extension != nullptr ? extension : "";
    if (m_Peripheral == nullptr || extension == nullptr || extension[0] == '\0') {
        // No agent to look for (a new call's source, mostly): the connection alone is taken.
        m_SourceConnection.SetConnectionID(record);
        m_SourceConnection.SetState(state);
        // Without an extension, only the skill group and line data are kept. With an extension but
        // no peripheral to search, the extension is recorded too, with a null agent ID.
        if (extension == nullptr || extension[0] == '\0') {
            m_SourceConnection.SetNoAgentData(skillGroup, lineHandle, lineType);
        } else {
            m_SourceConnection.SetAgentData(nullptr, extension, skillGroup, lineHandle, lineType,
                                            ClientType());
        }
        // The caller's agent is reset to a blank one, so a value left from an earlier call can't
        // be taken for a result.
        if (agentOut != nullptr) *agentOut = CallAgentRef{};
        return false;
    }
    CallAgentRef agent;
    const bool found = GetCallAgents().FindAgentByExtension(*m_Peripheral, extension, &agent);
    // A skill group of -1 makes the data unfit for binding, as does a line handle and type that
    // IsValidLineBinding refuses.
    const bool valid = skillGroup != -1 && IsValidLineBinding(lineHandle, lineType);
    if (found) {
        // The client goes into the history as soon as the agent is found, even if the line data
        // turns out invalid and no binding follows.
        AddCTIClientToHistory(agent.ctiSignature.c_str(), 0);
        if (valid) {
            CallAgents::Binding binding;
            binding.lineHandle = lineHandle;
            binding.lineType = lineType;
            binding.skillGroup = skillGroup;
            binding.datum = datum;
            binding.cti = IsCTICall();
            // Side 0 marks the source; TakeDestinationConnection passes 1.
            binding.side = 0;
            // Runs while m_SourceConnection still holds its earlier values, which is why the new
            // connection is passed as an argument. The destination side does it the other way
            // round and updates its connection first.
            GetCallAgents().AssignAgentCall(*m_Peripheral, *this, *record, agent, binding);
        } else if (traceInvalid != 0) {
            // Written only if the caller asked for it, unlike the destination's trace. The source
            // values printed are those from before this call.
            LNQTraceMessage(
                "Call::SetSourceConnection (PID=%d) - Invalid agent data (Extension=%s SkillGroup=%d "
                "Line=%d Linetype=%d) Src (CallIDD=%d DeviceID=%s DevType=%s) Dest (CallIDD=%d "
                "DeviceID=%s DevType=%s)",
                GetPeripheralID(), ext, skillGroup, lineHandle, lineType, m_SourceConnection.GetCallID(),
                m_SourceConnection.GetDeviceID(), DeviceIDTypeName(m_SourceConnection.GetDeviceIDType()),
                m_DestConnection.GetCallID(), m_DestConnection.GetDeviceID(),
                DeviceIDTypeName(m_DestConnection.GetDeviceIDType()));
        }
    }
    m_SourceConnection.SetConnectionID(record);
    m_SourceConnection.SetState(state);
    // The agent ID is recorded even when the binding was skipped for invalid line data. If no
    // agent was found, the extension is kept with a null ID.
    m_SourceConnection.SetAgentData(found ? agent.agentID.c_str() : nullptr, extension, skillGroup,
                                    lineHandle, lineType, ClientType());
    if (agentOut != nullptr) *agentOut = agent;
    return found;
}

// Same checks and same meaning of the result as SetSourceConnection: false covers both a refused
// record and a connection taken without a known agent. There is no switch for the invalid data
// trace here.
bool Call::SetDestinationConnection(const CSTAConnectionRecord* record, const char* extension,
                                    int32_t skillGroup, int32_t lineHandle, int32_t lineType, int32_t datum,
                                    int32_t state, CallAgentRef* agentOut) {
    const char* ext = extension != nullptr ? extension : "";
    if (record == nullptr) {
        QVOTraceMessage(0x40,
                        "Call::SetDestinationConnection Connection object does not exist for CallID=%d "
                        "CallObj=(0x%x) AgentExt=%s",
                        m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), ext);
        return false;
    }
    if (record->callID != m_CallID || !(IsPeripheralActiveCall() || m_ConferenceControllerCall != nullptr) ||
        IsCallTerminated()) {
        QVOTraceMessage(
            0x40,
            "Call::SetDestinationConnection - CallID mis-match Connection=(CallID=%d Dev=%s DevType=%s) "
            "CallOBJID=%d AgtExt=%s State=%s.",
            record->callID, record->deviceID, DeviceIDTypeName(record->deviceIDType), m_CallID, ext,
            ConnectionStateName(state));
        return false;
    }
    return TakeDestinationConnection(*record, extension, skillGroup, lineHandle, lineType, datum, state,
                                     agentOut);
}

// Updates the connection first and binds the agent afterwards, so an agent not found still leaves
// the new ID and state in place. Like its source counterpart, it relies on the caller for the call
// ID and state checks.
bool Call::TakeDestinationConnection(const CSTAConnectionRecord& connection, const char* extension,
                                     int32_t skillGroup, int32_t lineHandle, int32_t lineType, int32_t datum,
                                     int32_t state, CallAgentRef* agentOut) {
    const CSTAConnectionRecord* record = &connection;
    const char* ext = extension != nullptr ? extension : "";
    m_DestConnection.SetConnectionID(record);
    m_DestConnection.SetState(state);
    CallAgentRef agent;
    // The order of the tests matters: the peripheral is dereferenced for the search only after it
    // is known not to be null.
    const bool found = m_Peripheral != nullptr && extension != nullptr && extension[0] != '\0' &&
                       GetCallAgents().FindAgentByExtension(*m_Peripheral, extension, &agent);
    if (found) {
        AddCTIClientToHistory(agent.ctiSignature.c_str(), 0);
        // The previous agent must be read before SetAgentData overwrites it at the end. The
        // comparison is made at once, because the pointer comes from the connection, which may be
        // cleared below; after that it is only tested for null.
        const char* oldAgent = m_DestConnection.GetAgentID();
        const bool replaced = oldAgent != nullptr && agent.agentID != oldAgent;
        if (replaced) {
            // The old agent is released while the connection still names it; clearing first would
            // lose that name. A blind connection is released but not cleared.
            GetCallAgents().ReleaseDestinationAgent(*m_Peripheral, *this);
            if (!IsBlindConnection(m_DestConnection)) m_DestConnection.Clear();
            // The ID and state are set a second time because Clear may have run since they were
            // first set.
            m_DestConnection.SetConnectionID(record);
            m_DestConnection.SetState(state);
        }
        // The invoke ID goes only to an agent new to this destination, so repeating the call for
        // the same agent doesn't send it again. An m_InvokeID of -1 means there is none to pass
        // on, and a silent monitor is left out.
        if ((replaced || oldAgent == nullptr) && m_InvokeID != -1 && lineType != LT_SILENT_MONITOR) {
            GetCallAgents().SetAgentActiveCallInvokeID(*m_Peripheral, agent, m_InvokeID);
        }
        if (skillGroup != -1 && IsValidLineBinding(lineHandle, lineType)) {
            CallAgents::Binding binding;
            binding.lineHandle = lineHandle;
            binding.lineType = lineType;
            binding.skillGroup = skillGroup;
            binding.datum = datum;
            // Only types 7, 17, 18 and 27 to 37 are passed on, and all others become -1. Type 30
            // stays 30, while type 26 is given as -1.
            const int32_t type = m_PeripheralCallType;
            binding.callType =
                (type == 7 || type == 17 || type == 18 || (type >= 27 && type <= 37)) ? type : -1;
            binding.shadow = lineType == LT_SILENT_MONITOR;
            // A silent monitor is bound as a shadow and counts as CTI even when the call itself
            // does not.
            binding.cti = lineType == LT_SILENT_MONITOR || IsCTICall();
            binding.side = 1;
            GetCallAgents().AssignAgentCall(*m_Peripheral, *this, *record, agent, binding);
        } else {
            // Written whenever a found agent has invalid line data. The destination values printed
            // are already the new ones, since the connection was updated at the start.
            LNQTraceMessage(
                "Call::SetDestinationConnection (PID=%d) - Invalid agent data (Extension=%s "
                "SkillGroup=%d Line=%d Linetype=%d) Src (CallIDD=%d DeviceID=%s DevType=%s) Dest "
                "(CallIDD=%d DeviceID=%s DevType=%s)",
                GetPeripheralID(), ext, skillGroup, lineHandle, lineType, m_SourceConnection.GetCallID(),
                m_SourceConnection.GetDeviceID(), DeviceIDTypeName(m_SourceConnection.GetDeviceIDType()),
                m_DestConnection.GetCallID(), m_DestConnection.GetDeviceID(),
                DeviceIDTypeName(m_DestConnection.GetDeviceIDType()));
        }
    }
    // A silent monitor's agent is bound above and returned to the caller, but is not recorded as
    // the destination's agent. GetAgentIDForConnection therefore won't report it through this
    // connection.
    const char* agentID = found && lineType != LT_SILENT_MONITOR ? agent.agentID.c_str() : nullptr;
    m_DestConnection.SetAgentData(agentID, extension, skillGroup, lineHandle, lineType, ClientType());
    if (agentOut != nullptr) *agentOut = agent;
    return found;
}

// A nonzero source selects the source connection and zero the destination. A refused handle or
// type leaves the line as it was, without telling the caller; the trace is written before the
// checks, so it shows refused requests as well.
void Call::ReclassifyLineInfo(int32_t lineHandle, int32_t lineType, int32_t source) {
    if (!IsTVLForm()) {
        ReclassifyLineInfoTDM(lineHandle, lineType, source);
        return;
    }
    char text[1024];
    std::snprintf(
        text, sizeof text,
        "ReclassifyLineInfo: (PID=%d) LineHandle=%d LineType=%s(%s) SrcConn(CID=%d,Dev=%s,DevType=%s) "
        "LineHandle=%d LineType=%s DestConn(CID=%d,Dev=%s,DevType=%s) LineHandle=%d LineType=%s "
        "CallObj=0x%p",
        GetPeripheralID(), lineHandle, LineTypeName(lineType), source ? "SRC" : "DST",
        m_SourceConnection.GetCallID(), m_SourceConnection.GetDeviceID(),
        DeviceIDTypeName(m_SourceConnection.GetDeviceIDType()), m_SourceConnection.GetLineHandle(),
        LineTypeName(m_SourceConnection.GetLineType()), m_DestConnection.GetCallID(),
        m_DestConnection.GetDeviceID(), DeviceIDTypeName(m_DestConnection.GetDeviceIDType()),
        m_DestConnection.GetLineHandle(), LineTypeName(m_DestConnection.GetLineType()),
        static_cast<const void*>(this));
    // The text is passed through "%s" because it contains device names, and a percent sign in one
    // of them must not be read as a conversion.
    if (call_env::DisplayCSTACallEventMsg() || call_env::TraceMaskBit(0x40)) LNQTraceMessage("%s", text);
    // The comparison is signed, so 10 and -1 both pass here and 11 is refused. The qvo-tdm form
    // differs on negative handles.
    if (lineHandle > 10) return;
    if (lineType < 0 || lineType > 9 || lineType == LT_UNKNOWN) return;
    (source ? m_SourceConnection : m_DestConnection).SetLine(lineHandle, lineType);
}

// qvo-tdm's form: its own trace (with the CSTA call-event display, the default trace or the calls bit) and
// only a line handle of 0 to 10 (-1 included among those refused) with a line type other than 3.
void Call::ReclassifyLineInfoTDM(int32_t lineHandle, int32_t lineType, int32_t source) {
    // The object can be null, so it is tested before its two trace settings are read. Mask bit
    // 0x40 alone is enough to trace without it.
    const GlobalObject* object = call_env::detail::Object();
    const bool traced =
        call_env::TraceMaskBit(0x40) ||
        (object != nullptr && (object->GetDisplayCSTACallEventMsg() != 0 || object->GetTraceDefault() != 0));
    if (traced) {
        // Only type 1 is shown as Dynamic. Every other value prints as Static, where the TVL form
        // uses DeviceIDTypeName.
        const auto typeText = [](int32_t type) { return type == 1 ? "Dynamic" : "Static"; };
        LNQTraceMessage(
            "Call::ReclassifyLineInfo (PID=%d) LineHandle=%d LineType=%s (%s)\n     SrcConnection (CallID=%d "
            "Device=%s DevType=%s) LineHandle=%d LineType=%s\n     DestConnection (CallID=%d Device=%s "
            "DevType=%s) LineHandle=%d LineType=%s",
            GetPeripheralID(), lineHandle, LineTypeName(lineType), source != 0 ? "SRC" : "DST",
            m_SourceConnection.GetCallID(), m_SourceConnection.GetDeviceID(),
            typeText(m_SourceConnection.GetDeviceIDType()), m_SourceConnection.GetLineHandle(),
            LineTypeName(m_SourceConnection.GetLineType()), m_DestConnection.GetCallID(),
            m_DestConnection.GetDeviceID(), typeText(m_DestConnection.GetDeviceIDType()),
            m_DestConnection.GetLineHandle(), LineTypeName(m_DestConnection.GetLineType()));
    }
    // The cast makes one test cover both ends: -1 becomes 4294967295 and is refused together with
    // 11 and above.
    if (static_cast<uint32_t>(lineHandle) > 10) return;
    if (lineType < 0 || lineType > 9 || lineType == LT_UNKNOWN) return;
    (source != 0 ? m_SourceConnection : m_DestConnection).SetLine(lineHandle, lineType);
}

// Fills target from the other call's destination and leaves this call unchanged. The state is set
// to CS_CONNECT instead of being copied, and the client type comes from this call, not from the
// other one. If either pointer is null, target stays as it was.
void Call::CopyDestinationConnectionOf(CallConnection* target, const Call* other) const {
    if (target == nullptr || other == nullptr) return;
    const CallConnection& from = other->m_DestConnection;
    target->CopyConnectionID(from);
    target->SetState(CS_CONNECT);
    target->SetAgentData(from.GetAgentID(), from.GetAgentExtension(), from.GetSkillGroupPeripheralNumber(),
                         from.GetLineHandle(), from.GetLineType(), ClientType());
}

// Source side counterpart, with the same fixed CS_CONNECT state and this call's own client type.
void Call::CopySourceConnectionOf(CallConnection* target, const Call* other) const {
    if (target == nullptr || other == nullptr) return;
    const CallConnection& from = other->m_SourceConnection;
    target->CopyConnectionID(from);
    target->SetState(CS_CONNECT);
    target->SetAgentData(from.GetAgentID(), from.GetAgentExtension(), from.GetSkillGroupPeripheralNumber(),
                         from.GetLineHandle(), from.GetLineType(), ClientType());
}

// ---- dump ----

void Call::Dump() {
    // The dump is gathered in one string and printed once at the end, so its lines stay together
    // in the output.
    std::string text;
    // Reused for each formatted line. snprintf cuts a line at 511 characters, so long names
    // shorten the dump but can't overrun the buffer.
    char line[512];
    const bool tvl = IsTVLForm();
    if (tvl) {
        std::snprintf(line, sizeof line, "CallID=%d (ADDR=0x%p) Service=%d Route=%d State=%s Duration=%d\n",
                      m_CallID, static_cast<const void*>(this), PeekServicePeripheralNumber(), m_RouteID,
                      LocalConnectionStateName(m_State), m_DurationTime);
    } else {
        // This form prints the address as 32 bits, so in a 64-bit process only its lower half
        // appears.
        std::snprintf(line, sizeof line, "CallID=%d (ADDR=0x%x) Service=%d Route=%d State=%s Duration=%d\n",
                      m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
                      PeekServicePeripheralNumber(), m_RouteID, LocalConnectionStateName(m_State),
                      m_DurationTime);
    }
    text += line;
    // Pairs each connection with its label so that one format serves all three. The labels are
    // padded to equal width to keep the columns aligned.
    struct Named {
        const char* label;
        const CallConnection* connection;
    };
    for (const Named& named :
         {Named{"Destination", &m_DestConnection}, Named{"Source     ", &m_SourceConnection},
          Named{"Alerting   ", &m_AlertingConnection}}) {
        const CallConnection& c = *named.connection;
        std::snprintf(line, sizeof line,
                      "     %s - Agent=%s Extension=%s SkGrp=%d LineHdl=%d LineType=%d\n          "
                      "Connection(CallID=%d, Device=%s DevType=%s) State=%s\n",
                      named.label, c.GetAgentID() != nullptr ? c.GetAgentID() : "",
                      c.GetAgentExtension() != nullptr ? c.GetAgentExtension() : "",
                      c.GetSkillGroupPeripheralNumber(), c.GetLineHandle(), c.GetLineType(), c.GetCallID(),
                      c.GetDeviceID(), DeviceIDTypeName(c.GetDeviceIDType()),
                      ConnectionStateName(c.GetState()));
        text += line;
    }
    if (!tvl) {
        // qvo-tdm's call data lines (the payload id line runs on into the ECC line).
        auto text_or_empty = [](const char* value) { return value != nullptr ? value : ""; };
        std::snprintf(line, sizeof line, "     ECCPayloadID=%ld", static_cast<long>(m_ECCPayloadID));
        text += line;
        std::snprintf(line, sizeof line,
                      "     ExpandedCallContextDataSize=%d ExpandedCallContextDataPtr=0x%x\n",
                      m_ExpandedCallContextDataSize,
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_ExpandedCallContextData)));
        text += line;
        // Built by appending to a string instead of through the fixed line buffer, so these
        // caller-supplied values are not cut at 511 characters.
        std::string data = "     DigitsDialed=";
        data.append(text_or_empty(m_DigitsDialed))
            .append(" CED=")
            .append(text_or_empty(m_CallerEnteredDigits));
        data.append(" ANI=").append(text_or_empty(m_ANI)).append(" UserToUser=");
        data.append(text_or_empty(m_UserToUser)).append(" WrapupData=").append(text_or_empty(m_WrapupData));
        text += data + "\n";
    }
    DumpStatus(text);
    if (tvl) {
        std::snprintf(line, sizeof line,
                      "     ActiveCallRefCount=%d ClearedCallRefCount=%d WrapupCallRefCount=%d\n",
                      GetActiveCallRefCount(), GetClearedCallRefCount(), GetWrapupCallRefCount());
    } else {
        std::snprintf(line, sizeof line,
                      "     ActiveCallRefCount=%d ClearedCallRefCount=%d WrapupCallRefCount=%d "
                      "CTITerminationHint=%d\n",
                      GetActiveCallRefCount(), GetClearedCallRefCount(), GetWrapupCallRefCount(),
                      m_CTITerminationHint);
    }
    text += line;
    // The text holds call data such as digits and user-to-user text, so it goes through "%s" and
    // not as the format itself.
    StdObjectDumpPrintf("%s", text.c_str());
}

// The two IDs are copied directly, the two texts through their setters, so a changed text also
// raises its context flag. A null text in the other call clears the one here.
void Call::CopyAgentRTData(const Call* other) {
    if (other == nullptr || other == this) return;
    m_AgentRTCampaignID = other->m_AgentRTCampaignID;
    m_AgentRTQueryRuleID = other->m_AgentRTQueryRuleID;
    SetAgentRTCustomerPhoneNumber(other->m_AgentRTCustomerPhoneNumber);
    SetAgentRTCustomerAccountNumber(other->m_AgentRTCustomerAccountNumber);
}

// Entries are added to the existing history with their original time stamps. The test against this
// also protects the loop, which reads the count on each round while entries are being added.
void Call::CopyCTIClientHistory(const Call* other) {
    if (other == nullptr || other == this) return;
    for (int32_t i = 0; i < other->GetNumCTIClients(); ++i) {
        const CTIClientHistory* entry = other->GetCTIClient(i);
        if (entry != nullptr) AddCTIClientToHistory(entry->m_ClientSignature.c_str(), entry->m_TimeStamp);
    }
}

// For client types 51, 52 and 54 a trunk group already known is kept. With client type 51 and
// group 12 stored, a given 20 is ignored; if -1 is stored, 20 is taken. The DNIS and network
// target are replaced in either case, and a null DNIS clears the field.
void Call::SetPeripheralTarget(int32_t trunkGroupID, const char* dnis, int32_t networkTargetID) {
    const int32_t client = ClientType();
    const bool keepGroup = m_TrunkGroupID != -1 && (client == 51 || client == 52 || client == 54);
    if (!keepGroup) m_TrunkGroupID = trunkGroupID;
    SetDNIS(dnis);
    m_NetworkTargetID = networkTargetID;
}

// Goes through SetPeripheralTarget, so this call's client type decides whether its trunk group is
// kept, and the DNIS gets the usual limit and context flag.
void Call::CopyPeripheralTarget(const Call* other) {
    if (other == nullptr) return;
    SetPeripheralTarget(other->m_TrunkGroupID, other->m_DNIS, other->m_NetworkTargetID);
}

// A nonzero partial leaves out the key, digits, user-to-user, wrapup and client history. A nonzero
// payloadGuard protects a payload this call already has. The AgentRT data and the original ANI are
// copied in every case.
void Call::CopyCallData(const Call* other, int32_t partial, int32_t payloadGuard) {
    if (other == nullptr || other == this) return;
    if (partial == 0) {
        SetRouterCallKey(other->m_RouterCallKey, other->m_RouterCallKeySequenceNumber);
        // Entered digits and wrapup data are overwritten even by null, so an unset value in the
        // other call clears the one here. Dialed digits only fill an empty field, and an empty
        // user-to-user text is not copied.
        SetCallerEnteredDigits(other->m_CallerEnteredDigits);
        if (m_DigitsDialed == nullptr && other->m_DigitsDialed != nullptr)
            SetDigitsDialed(other->m_DigitsDialed, 0);
        if (other->m_UserToUser != nullptr && other->m_UserToUser[0] != '\0')
            SetUserToUser(other->m_UserToUser);
        SetWrapupData(other->m_WrapupData);
        CopyCTIClientHistory(other);
    }
    CopyAgentRTData(other);
    // The guard skips the peripheral variables together with the ECC data. CopyCallContext differs
    // here, as it merges the variables before its own guard.
    if (payloadGuard != 0 && m_ECCPayloadID != 0) {
        if (call_env::TraceCallStatus())
            LNQTraceMessage("Ignoring ECC merge as payload is already set on call %d", m_CallID);
    } else {
        MergePeripheralVariablesFromCall(*other);
        // A result of 0 means the data was accepted. The payload ID is taken only then, so it
        // isn't paired with data that was refused or absent.
        if (other->m_ExpandedCallContextDataSize > 0 &&
            SetECCBindata(other->m_ExpandedCallContextDataSize, other->m_ExpandedCallContextData) == 0)
            m_ECCPayloadID = other->m_ECCPayloadID;
    }
    // The other call's current ANI, not its original one, becomes the original ANI here. If it is
    // null, the field is cleared.
    SetOriginalANI(other->m_ANI);
}

// Close to CopyCallData, with three differences: the client history is not copied, the peripheral
// variables are merged even when the payload is kept, and the ECC data is merged as an image
// instead of being set.
void Call::CopyCallContext(const Call* from, int32_t skipBasic, int32_t keepPayload) {
    if (from == nullptr || from == this) return;
    if (skipBasic == 0) {
        SetRouterCallKey(from->m_RouterCallKey, from->m_RouterCallKeySequenceNumber);
        SetCallerEnteredDigits(from->m_CallerEnteredDigits);
        if (m_DigitsDialed == nullptr && from->m_DigitsDialed != nullptr)
            SetDigitsDialed(from->m_DigitsDialed, 0);
        if (from->m_UserToUser != nullptr && from->m_UserToUser[0] != '\0') SetUserToUser(from->m_UserToUser);
        SetWrapupData(from->m_WrapupData);
    }
    // The peripheral variables go whatever happens to the ECC.
    MergePeripheralVariablesFromCall(*from);
    CopyAgentRTData(from);
    // Both conditions are needed: with keepPayload set but a payload ID of 0, there is nothing to
    // protect and the merge goes ahead.
    if (keepPayload != 0 && m_ECCPayloadID != 0) {
        if (call_env::TraceCallStatus())
            LNQTraceMessage(
                "Call::CopyCallContext - Ignoring ECC merge as payload is already set on call %ld(0x%x)",
                static_cast<long>(m_CallID), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
    } else if (from->m_ExpandedCallContextDataSize > 0) {
        // The bytes are copied into a vector of their own for the merge. The size was tested as
        // positive just above, so the range is not empty, and the data pointer must cover that
        // many bytes.
        const std::vector<uint8_t> image(
            from->m_ExpandedCallContextData,
            from->m_ExpandedCallContextData + from->m_ExpandedCallContextDataSize);
        // The payload ID follows the data only if the merge succeeded; otherwise this call keeps
        // its own ID.
        if (MergeECCImage(image, "CopyCallContext")) m_ECCPayloadID = from->m_ECCPayloadID;
    }
    // As in CopyCallData, the source is the other call's m_ANI. Outside the TVL form this may also
    // update the VRU component.
    SetOriginalANI(from->m_ANI);
}
