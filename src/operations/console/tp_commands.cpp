// The console's call-control commands: each builds one TPCSTA request from its arguments and injects it as
// a request of the CTI server client numbered 1, so it takes the road of a CTI client's request (the CTI
// dispatcher, the third-party dispatcher, the invocation map, the QTF). Their invoke ids are below
// 0x1000000: the confirmations come back to the console and are only traced.
#include <cctype>
#include <cstring>
#include <string>

#include "foundation/command/command.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "operations/console/console_commands.h"
#include "operations/console/console_injection.h"
#include "operations/monitor/monitor_server.h"

namespace {

// The longest texts the commands copy into a request, in characters. Anything longer is shortened
// by Cut without an error, so a 70-character device id goes out as its first 63.
constexpr size_t kDeviceMax = 63;
constexpr size_t kAgentMax = 31;
constexpr size_t kCCTMax = 16;
// Where the connection ids stand in a request image: the first directly after the fixed part, the
// second one kConnectionIDSize further on. Execute passes one of these offsets to Inject as the
// principal, so they must follow the layout of the message classes.
constexpr int kFirstConnectionAt = static_cast<int>(kCSTAImageFixedPart);
constexpr int kSecondConnectionAt = static_cast<int>(kCSTAImageFixedPart + kConnectionIDSize);

// A text no longer than the limit comes back whole. Starting at position 0, substr cannot throw,
// even for an empty text.
std::string Cut(const std::string& text, size_t length) {
    return text.substr(0, length);
}

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may hold.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The index of the upper-cased value among the names, or -1.
int32_t IndexOf(const std::string& value, const char* const* names, int count) {
    // Only the typed value is upper-cased, so the names in the tables must be written in capitals
    // or they can never match. An empty value matches none of them and gives -1.
    const std::string upper = Upper(value);
    // The count is passed by hand and must equal the table's length: too large reads past the end,
    // too small hides the last names.
    for (int i = 0; i < count; ++i)
        if (upper == names[i]) return i;
    return -1;
}

// The position in each of these tables is the number sent in the request, so the order is part of
// the message format: new names may not be inserted in the middle. "directagent" is upper-cased,
// found at index 5 and sent as 5. GENERIC must stay at 0, because 0 is also what an option that
// was not given sends.
constexpr const char* kPlacements[] = {
    "GENERIC",        "LINECALL",    "OUTBOUND",        "OUTBOUNDNOACCESSCODE",
    "DIRECTPOSITION", "DIRECTAGENT", "SUPERVISORASSIST"};
constexpr const char* kManners[] = {"GENERIC", "POLITE", "BELLIGERENT", "SEMIPOLITE", "RESERVED"};
constexpr const char* kConsultTypes[] = {"GENERIC", "TRANSFER", "CONFERENCE"};
// Same rule as the tables above, but without a neutral entry: index 0 is a real mode, AM_LOG_IN,
// which is why the mode is a required argument.
constexpr const char* kAgentModes[] = {"AM_LOG_IN", "AM_LOG_OUT",        "AM_NOT_READY",
                                       "AM_READY",  "AM_WORK_NOT_READY", "AM_WORK_READY"};

// The base of the thirteen commands: PeripheralID and InvokeID come first.
class TPCommand : public Command {
  public:
    // Derived constructors add their own required arguments; these two are required for each
    // command built on this class.
    TPCommand() {
        m_PeripheralID.SetRequired();
        m_InvokeID.SetRequired();
    }
    // Positional arguments are matched by the order in which they are added, so the two common
    // ones go in before the derived command's own. A derived command overrides DefineRequestArgs
    // and not this method; otherwise it would lose the common arguments and those of Command.
    void DefineArgs() override {
        AddPositional("PeripheralID", &m_PeripheralID);
        AddPositional("InvokeID", &m_InvokeID);
        DefineRequestArgs();
        Command::DefineArgs();
    }
    virtual void DefineRequestArgs() = 0;

  protected:
    // The request carries the peripheral id in 16 bits, and the cast keeps just the low ones:
    // 65537 would become 1.
    uint16_t Peripheral() const { return static_cast<uint16_t>(m_PeripheralID.Value()); }
    int32_t Invoke() const { return ConsoleInvokeID(m_InvokeID.Value()); }
    // A connection given from the console: device id type 0; a device id not given is empty.
    static void Connect(TPCSTARequestMsg& request, int field, const ArgNumber& callID,
                        const ArgString& device) {
        // The pointer from c_str belongs to a temporary string that lives until the end of this
        // statement, so it may not be kept in a variable for later use.
        request.SetConnectionID(field, callID.Value(), Cut(device.Value(), kDeviceMax).c_str(), 0);
    }
    // Last step of each Execute: the request must be complete here, as its image is what gets
    // injected. The principal is the image offset of the connection the request acts for, or
    // kNoPrincipal when the request names no connection.
    void Inject(TPCSTARequestMsg& request, int principal, bool withPrivateData = true) {
        const std::string text = InjectConsoleCTICSTAMessage(request.Image(), principal, withPrivateData);
        // An empty result means there is nothing to tell the user; any other text is shown in the
        // console session that ran the command.
        if (!text.empty()) GetMonitorServer().Output(GetSessionContext(), text, true);
    }

    ArgNumber m_PeripheralID;
    ArgNumber m_InvokeID;
};

// The call options (/cpt, /cmt, /ct) and the call variables (/pv1 to /pv10).
class TPCallDataCommand : public TPCommand {
  public:
    // Derived commands call this from DefineRequestArgs, after their positional arguments. Without
    // the consult type the switch is never registered, so m_ConsultType stays unset and its value
    // remains 0.
    void DefineCallData(bool withConsultType) {
        AddSwitch("CallPlacement", "cpt", &m_Placement);
        AddSwitch("CallManner", "cmt", &m_Manner);
        if (withConsultType) AddSwitch("ConsultType", "ct", &m_ConsultType);
        static const char* const kNames[] = {"PV1", "PV2", "PV3", "PV4", "PV5",
                                             "PV6", "PV7", "PV8", "PV9", "PV10"};
        static const char* const kSwitches[] = {"pv1", "pv2", "pv3", "pv4", "pv5",
                                                "pv6", "pv7", "pv8", "pv9", "pv10"};
        // Switch i fills m_Variables[i], and FillCallVariables copies that element to slot i, so
        // names, switches and array must keep the same order and length.
        for (int i = 0; i < 10; ++i) AddSwitch(kNames[i], kSwitches[i], &m_Variables[i]);
    }
    // Turns the option names into the numbers that Execute sends, and returns 1 to accept or 0
    // with errorText filled. The lookup and its assignment sit behind IsSet, so an option that was
    // not given keeps its initial 0, GENERIC. With /cmt semipolite, m_MannerValue becomes 3; with
    // /cmt rude the lookup gives -1 and the command is refused.
    int Validate(std::string& errorText) override {
        if (m_Placement.IsSet() && (m_PlacementValue = IndexOf(m_Placement.Value(), kPlacements, 7)) < 0) {
            errorText =
                "Invalid Call Placement specified (GENERIC, LINECALL, OUTBOUND, OUTBOUNDNOACCESSCODE, "
                "DIRECTPOSITION, DIRECTAGENT, SUPERVISORASSIST)";
            return 0;
        }
        if (m_Manner.IsSet() && (m_MannerValue = IndexOf(m_Manner.Value(), kManners, 5)) < 0) {
            errorText = "Invalid Call Manner specified (GENERIC, POLITE, BELLIGERENT, SEMIPOLITE, RESERVED)";
            return 0;
        }
        if (m_ConsultType.IsSet() &&
            (m_ConsultTypeValue = IndexOf(m_ConsultType.Value(), kConsultTypes, 3)) < 0) {
            errorText = "Invalid Consult Type specified (GENERIC, TRANSFER, CONFERENCE)";
            return 0;
        }
        return 1;
    }

  protected:
    // Packs the variables into fixed-size slots, with variable i starting at i *
    // kCallVariableSize: PV3 has index 2 and begins at 2 * kCallVariableSize.
    void FillCallVariables(TPCSTARequestMsg& request) const {
        // Zeroed first, so that unused slots and the rest of a short value are zero bytes and not
        // stack contents.
        uint8_t block[kCallVariablesSize] = {};
        for (size_t i = 0; i < kCallVariableCount; ++i) {
            // One byte less than the slot is copied, which leaves a closing zero byte even for the
            // longest value.
            const std::string value = Cut(m_Variables[i].Value(), kCallVariableSize - 1);
            std::memcpy(block + i * kCallVariableSize, value.data(), value.size());
        }
        request.SetCallVariables(block);
    }

    ArgString m_Placement;
    ArgString m_Manner;
    ArgString m_ConsultType;
    ArgString m_Variables[10];
    // Results of Validate, read by Execute. The initial 0 stands for GENERIC in all three tables.
    int32_t m_PlacementValue = 0;
    int32_t m_MannerValue = 0;
    int32_t m_ConsultTypeValue = 0;
};

// Two calls: an active one and another (alternate, conference, reconnect, transfer).
template <class Msg, int ActiveField, int OtherField>
class TPTwoCallCommand : public TPCommand {
  public:
    // Only the pointers are kept, and DefineRequestArgs uses them later, so the names must outlive
    // the command; the derived classes pass string literals.
    TPTwoCallCommand(const char* otherCall, const char* otherDevice)
        : m_OtherCallName(otherCall), m_OtherDeviceName(otherDevice) {
        m_Active.SetRequired();
        m_Other.SetRequired();
    }
    // Both required call ids come before the optional device ids, so a user can leave out the
    // devices at the end of the line.
    void DefineRequestArgs() override {
        AddPositional("ActiveCallID", &m_Active);
        AddPositional(m_OtherCallName, &m_Other);
        AddPositional("ActveDeviceID", &m_ActiveDevice);
        AddPositional(m_OtherDeviceName, &m_OtherDevice);
    }
    // Builds the request in a fixed order: both connections, then whatever the derived class adds
    // in Complete, then the injection. Anything set after Inject would not be in the injected
    // image.
    void Execute() override {
        Msg request(Peripheral(), Invoke(), 0);
        Connect(request, ActiveField, m_Active, m_ActiveDevice);
        Connect(request, OtherField, m_Other, m_OtherDevice);
        Complete(request);
        // The active call is the principal. Its field number tells where it stands in the image:
        // field 0 is the first connection, any other value is taken as the second.
        Inject(request, ActiveField == 0 ? kFirstConnectionAt : kSecondConnectionAt);
    }
    // Hook for fields beyond the two connections; it runs before the injection, and the default
    // adds nothing.
    virtual void Complete(Msg&) {}

  protected:
    const char* m_OtherCallName;
    const char* m_OtherDeviceName;
    ArgNumber m_Active;
    ArgNumber m_Other;
    ArgString m_ActiveDevice;
    ArgString m_OtherDevice;
};

// The field constants given as template arguments decide which connection each call id fills, and
// through the comparison in Execute also which one is the principal.
class TPAlternateCall : public TPTwoCallCommand<TPCSTAAlternateCallMsg, TPCSTAAlternateCallMsg::kActiveCall,
                                                TPCSTAAlternateCallMsg::kOtherCall> {
  public:
    TPAlternateCall() : TPTwoCallCommand("OtherCallID", "OtherDeviceID") {}
};
class TPConferenceCall
    : public TPTwoCallCommand<TPCSTAConferenceCallMsg, TPCSTAConferenceCallMsg::kActiveCall,
                              TPCSTAConferenceCallMsg::kHeldCall> {
  public:
    TPConferenceCall() : TPTwoCallCommand("HeldCallID", "HeldDeviceID") {}
};
class TPReconnectCall : public TPTwoCallCommand<TPCSTAReconnectCallMsg, TPCSTAReconnectCallMsg::kActiveCall,
                                                TPCSTAReconnectCallMsg::kHeldCall> {
  public:
    TPReconnectCall() : TPTwoCallCommand("HeldCallID", "HeldDeviceID") {}
};
class TPTransferCall : public TPTwoCallCommand<TPCSTATransferCallMsg, TPCSTATransferCallMsg::kActiveCall,
                                               TPCSTATransferCallMsg::kHeldCall> {
  public:
    TPTransferCall() : TPTwoCallCommand("HeldCallID", "HeldDeviceID") {}
    // The base version runs first to register the four positional arguments; replacing it without
    // that call would leave the required call ids undefined.
    void DefineRequestArgs() override {
        TPTwoCallCommand::DefineRequestArgs();
        AddSwitch("DialedNumber", "dn", &m_DialedNumber);
        static const char* const kNames[] = {"PV1", "PV2", "PV3", "PV4", "PV5",
                                             "PV6", "PV7", "PV8", "PV9", "PV10"};
        static const char* const kSwitches[] = {"pv1", "pv2", "pv3", "pv4", "pv5",
                                                "pv6", "pv7", "pv8", "pv9", "pv10"};
        for (int i = 0; i < 10; ++i) AddSwitch(kNames[i], kSwitches[i], &m_Variables[i]);
    }
    // Fills the variable block in the same way as TPCallDataCommand::FillCallVariables, which is
    // out of reach here because this class descends from the two-call base. A change to the slot
    // layout has to be made in both places.
    void Complete(TPCSTATransferCallMsg& request) override {
        uint8_t block[kCallVariablesSize] = {};
        for (size_t i = 0; i < kCallVariableCount; ++i) {
            const std::string value = Cut(m_Variables[i].Value(), kCallVariableSize - 1);
            std::memcpy(block + i * kCallVariableSize, value.data(), value.size());
        }
        request.SetCallVariables(block);
        // Without /dn the field is not touched and keeps what the message's constructor gave it.
        if (m_DialedNumber.IsSet())
            request.SetText(TPCSTATransferCallMsg::kDialedNumber,
                            Cut(m_DialedNumber.Value(), kDeviceMax).c_str());
    }

  private:
    ArgString m_DialedNumber;
    ArgString m_Variables[10];
};

// One call and its device (clear call, clear connection, hold, retrieve).
template <class Msg, int Field>
class TPOneCallCommand : public TPCommand {
  public:
    // As in the two-call base, the names are kept as pointers and must be literals or live as
    // long.
    TPOneCallCommand(const char* callName, const char* deviceName)
        : m_CallName(callName), m_DeviceName(deviceName) {
        m_Call.SetRequired();
    }
    void DefineRequestArgs() override {
        AddPositional(m_CallName, &m_Call);
        AddPositional(m_DeviceName, &m_Device);
    }
    // Same sequence as the two-call version, but with a single connection, so the principal is
    // always the first one.
    void Execute() override {
        Msg request(Peripheral(), Invoke(), 0);
        Connect(request, Field, m_Call, m_Device);
        Complete(request);
        Inject(request, kFirstConnectionAt);
    }
    virtual void Complete(Msg&) {}

  protected:
    const char* m_CallName;
    const char* m_DeviceName;
    ArgNumber m_Call;
    ArgString m_Device;
};

class TPClearCall : public TPOneCallCommand<TPCSTAClearCallMsg, TPCSTAClearCallMsg::kCall> {
  public:
    TPClearCall() : TPOneCallCommand("CallID", "DeviceID") {}
};
class TPClearConnection : public TPOneCallCommand<TPCSTAClearConnectionMsg, TPCSTAClearConnectionMsg::kCall> {
  public:
    TPClearConnection() : TPOneCallCommand("CallID", "DeviceID") {}
};
class TPRetrieveCall : public TPOneCallCommand<TPCSTARetrieveCallMsg, TPCSTARetrieveCallMsg::kHeldCall> {
  public:
    TPRetrieveCall() : TPOneCallCommand("HeldCallID", "HeldDeviceID") {}
};
class TPHoldCall : public TPOneCallCommand<TPCSTAHoldCallMsg, TPCSTAHoldCallMsg::kActiveCall> {
  public:
    TPHoldCall() : TPOneCallCommand("ActiveCallID", "ActveDeviceID") {}
    // The base registers the call and the device; the reservation is a switch, so it does not
    // shift the positional arguments.
    void DefineRequestArgs() override {
        TPOneCallCommand::DefineRequestArgs();
        AddSwitch(nullptr, "res", &m_Reservation);
    }
    void Complete(TPCSTAHoldCallMsg& request) override {
        // The field is written in either case, with 0 when /res is absent.
        request.SetInt(TPCSTAHoldCallMsg::kReservation, m_Reservation.IsSet() ? m_Reservation.Value() : 0);
    }

  private:
    ArgBOOL m_Reservation;
};

// Not built on the one-call base, because AnsweringDevice stands between the call id and its
// device in the argument order.
class TPAnswerCall : public TPCommand {
  public:
    TPAnswerCall() { m_Call.SetRequired(); }
    void DefineRequestArgs() override {
        AddPositional("CallID", &m_Call);
        AddPositional("AnsweringDevice", &m_AnsweringDevice);
        AddPositional("DeviceID", &m_Device);
    }
    void Execute() override {
        TPCSTAAnswerCallMsg request(Peripheral(), Invoke(), 0);
        // The alerting connection is made from CallID and DeviceID, the third and fourth typed
        // values after PeripheralID being AnsweringDevice and DeviceID in that order; the
        // answering device travels only in its own text field.
        Connect(request, TPCSTAAnswerCallMsg::kAlertingCall, m_Call, m_Device);
        if (m_AnsweringDevice.IsSet())
            request.SetText(TPCSTAAnswerCallMsg::kAnsweringDevice,
                            Cut(m_AnsweringDevice.Value(), kDeviceMax).c_str());
        Inject(request, kFirstConnectionAt);
    }

  private:
    ArgNumber m_Call;
    ArgString m_AnsweringDevice;
    ArgString m_Device;
};

class TPConsultationCall : public TPCallDataCommand {
  public:
    TPConsultationCall() {
        m_Active.SetRequired();
        m_Called.SetRequired();
    }
    // The required CalledDevice is placed before the optional ActveDeviceID, so the latter can be
    // omitted. DefineCallData then adds the switches that the base's Validate checks.
    void DefineRequestArgs() override {
        AddPositional("ActiveCallID", &m_Active);
        AddPositional("CalledDevice", &m_Called);
        AddPositional("ActveDeviceID", &m_ActiveDevice);
        DefineCallData(true);
    }
    void Execute() override {
        TPCSTAConsultationCallMsg request(Peripheral(), Invoke(), 0);
        Connect(request, TPCSTAConsultationCallMsg::kActiveCall, m_Active, m_ActiveDevice);
        request.SetText(TPCSTAConsultationCallMsg::kCalledDevice, Cut(m_Called.Value(), kDeviceMax).c_str());
        // These are the table indices stored by Validate, not the typed names; 0 goes out for each
        // option left off.
        request.SetInt(TPCSTAConsultationCallMsg::kCallPlacement, m_PlacementValue);
        request.SetInt(TPCSTAConsultationCallMsg::kCallManner, m_MannerValue);
        request.SetInt(TPCSTAConsultationCallMsg::kConsultType, m_ConsultTypeValue);
        FillCallVariables(request);
        Inject(request, kFirstConnectionAt);
    }

  private:
    ArgNumber m_Active;
    ArgString m_Called;
    ArgString m_ActiveDevice;
};

class TPMakeCall : public TPCallDataCommand {
  public:
    TPMakeCall() {
        m_Calling.SetRequired();
        m_Called.SetRequired();
    }
    void DefineRequestArgs() override {
        AddPositional("CallingDevice", &m_Calling);
        AddPositional("CalledDevice", &m_Called);
        DefineCallData(true);
        AddSwitch("CCT", "cct", &m_CCT);
    }
    void Execute() override {
        TPCSTAMakeCallMsg request(Peripheral(), Invoke(), 0);
        request.SetText(TPCSTAMakeCallMsg::kCallingDevice, Cut(m_Calling.Value(), kDeviceMax).c_str());
        request.SetText(TPCSTAMakeCallMsg::kCalledDevice, Cut(m_Called.Value(), kDeviceMax).c_str());
        request.SetInt(TPCSTAMakeCallMsg::kCallPlacement, m_PlacementValue);
        request.SetInt(TPCSTAMakeCallMsg::kCallManner, m_MannerValue);
        request.SetInt(TPCSTAMakeCallMsg::kConsultType, m_ConsultTypeValue);
        if (m_CCT.IsSet()) request.SetText(TPCSTAMakeCallMsg::kCCT, Cut(m_CCT.Value(), kCCTMax).c_str());
        FillCallVariables(request);
        // There is no existing call yet, so the request holds no connection that could be the
        // principal.
        Inject(request, kNoPrincipal);
    }

  private:
    ArgString m_Calling;
    ArgString m_Called;
    ArgString m_CCT;
};

// Both parties are connections of the same call: m_Call is used twice, once with the transferring
// and once with the receiving device.
class TPSendDTMF : public TPCommand {
  public:
    TPSendDTMF() {
        m_Call.SetRequired();
        m_Transfer.SetRequired();
        m_Receive.SetRequired();
        m_Sequence.SetRequired();
    }
    void DefineRequestArgs() override {
        AddPositional("CallID", &m_Call);
        AddPositional("TransferDevice", &m_Transfer);
        AddPositional("ReceiveDevice", &m_Receive);
        AddPositional("Sequence", &m_Sequence);
        AddPositional("ToneDuration", &m_Tone);
        AddPositional("PauseDuration", &m_Pause);
    }
    void Execute() override {
        TPCSTASendDTMFMsg request(Peripheral(), Invoke(), 0);
        Connect(request, TPCSTASendDTMFMsg::kTransferParty, m_Call, m_Transfer);
        Connect(request, TPCSTASendDTMFMsg::kReceiveParty, m_Call, m_Receive);
        // A sequence longer than 63 characters loses its tail, since it shares the device limit.
        request.SetText(TPCSTASendDTMFMsg::kDTMFSeq, Cut(m_Sequence.Value(), kDeviceMax).c_str());
        // A duration that was not given is left as the constructor set it, which is different from
        // sending an explicit 0 from here.
        if (m_Tone.IsSet()) request.SetInt(TPCSTASendDTMFMsg::kToneDuration, m_Tone.Value());
        if (m_Pause.IsSet()) request.SetInt(TPCSTASendDTMFMsg::kPauseDuration, m_Pause.Value());
        // The one command that asks for injection without private data; its principal is the
        // transferring party, which is the first connection.
        Inject(request, kFirstConnectionAt, false);
    }

  private:
    ArgNumber m_Call;
    ArgString m_Transfer;
    ArgString m_Receive;
    ArgString m_Sequence;
    ArgNumber m_Tone;
    ArgNumber m_Pause;
};

class TPSetAgentState : public TPCommand {
  public:
    TPSetAgentState() {
        m_Agent.SetRequired();
        m_Group.SetRequired();
        m_Password.SetRequired();
        m_Mode.SetRequired();
        m_Device.SetRequired();
    }
    void DefineRequestArgs() override {
        AddPositional("AgentID", &m_Agent);
        AddPositional("AgentGroup", &m_Group);
        AddPositional("AgentPassword", &m_Password);
        AddPositional("Mode", &m_Mode);
        AddPositional("DeviceID", &m_Device);
        AddSwitch("Reason", "reason", &m_Reason);
        AddSwitch("PositionID", "pos", &m_Position);
    }
    // Mode is required, so the lookup runs without an IsSet check. "am_ready" gives 3, and an
    // unknown or empty mode gives -1 and is refused before that value can be used.
    int Validate(std::string& errorText) override {
        m_ModeValue = IndexOf(m_Mode.Value(), kAgentModes, 6);
        if (m_ModeValue >= 0) return 1;
        errorText =
            "Invalid Agent Mode specified (AM_LOG_IN, AM_LOG_OUT, AM_NOT_READY, AM_READY, "
            "AM_WORK_NOT_READY, AM_WORK_READY.";
        return 0;
    }
    void Execute() override {
        TPCSTASetAgentStateMsg request(Peripheral(), Invoke(), 0);
        request.SetText(TPCSTASetAgentStateMsg::kDev, Cut(m_Device.Value(), kDeviceMax).c_str());
        request.SetInt(TPCSTASetAgentStateMsg::kAgentMode, m_ModeValue);
        // The agent id and the position id are held to 31 characters, while device, group and
        // password may have 63.
        request.SetText(TPCSTASetAgentStateMsg::kAGID, Cut(m_Agent.Value(), kAgentMax).c_str());
        request.SetText(TPCSTASetAgentStateMsg::kSG, Cut(m_Group.Value(), kDeviceMax).c_str());
        request.SetText(TPCSTASetAgentStateMsg::kPassword, Cut(m_Password.Value(), kDeviceMax).c_str());
        // The reason code is written in any case, 0 when /reason is absent, whereas the position
        // id below is set only when given.
        request.SetInt(TPCSTASetAgentStateMsg::kEventReasonCode, m_Reason.IsSet() ? m_Reason.Value() : 0);
        if (m_Position.IsSet())
            request.SetText(TPCSTASetAgentStateMsg::kPositionID, Cut(m_Position.Value(), kAgentMax).c_str());
        // The request identifies the agent by device and agent id and has no connection, hence no
        // principal.
        Inject(request, kNoPrincipal);
    }

  private:
    ArgString m_Agent;
    ArgString m_Group;
    ArgString m_Password;
    ArgString m_Mode;
    ArgString m_Device;
    ArgNumber m_Reason;
    ArgString m_Position;
    int32_t m_ModeValue = 0;
};

}  // namespace

// The command classes are in an unnamed namespace and cannot be named from another source file, so
// their registrations have to stay in this one.
QVO_REGISTER_COMMAND(TPAlternateCall, "[*]tp_alternate_call", "tp_alternate",
                     "Perform alternate call request for specified calls");
QVO_REGISTER_COMMAND(TPAnswerCall, "[*]tp_answer_call", "tp_answer",
                     "Perform answer call request for specified call");
QVO_REGISTER_COMMAND(TPClearCall, "[*]tp_clear_call", "tp_clear",
                     "Perform clear call request for specified call");
QVO_REGISTER_COMMAND(TPClearConnection, "[*]tp_clear_connection", "tp_clearconn",
                     "Perform clear connection request for specified call");
QVO_REGISTER_COMMAND(TPConferenceCall, "[*]tp_conference_call", "tp_conference",
                     "Perform conference call request for specified calls");
QVO_REGISTER_COMMAND(TPConsultationCall, "[*]tp_consultation_call", "tp_consultation",
                     "Perform consulation call request.");
QVO_REGISTER_COMMAND(TPHoldCall, "[*]tp_hold_call", "tp_hold", "Perform hold call request.");
QVO_REGISTER_COMMAND(TPMakeCall, "[*]tp_make_call", "tp_make", "Perform make call request.");
QVO_REGISTER_COMMAND(TPReconnectCall, "[*]tp_reconnect_call", "tp_reconnect",
                     "Perform reconnect call request.");
QVO_REGISTER_COMMAND(TPRetrieveCall, "[*]tp_retrieve_call", "tp_retrieve", "Perform retrieve call request.");
QVO_REGISTER_COMMAND(TPSendDTMF, "[*]tp_send_dtmf", "tp_dtmf", "Send DTMF Tones over a connection.");
QVO_REGISTER_COMMAND(TPSetAgentState, "[*]tp_set_agent_state", "tp_setagent", "Third Party Set Agent State.");
QVO_REGISTER_COMMAND(TPTransferCall, "[*]tp_transfer_call", "tp_transfer",
                     "Perform transfer call request for specified calls");

// Empty, yet useful to call: a reference to it from another file makes the linker take this object
// out of a static library, and the registrations above come with it.
void LinkCallControlCommands() {}
