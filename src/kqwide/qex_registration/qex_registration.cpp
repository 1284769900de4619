/*
 * Decides whether a side's exchanged end point needs registering, and sends that request. An
 * exchange body is decoded, stored as the side's temporary details and checked against the control
 * block's configured queue. A missing or differing entry sends a request at once and starts the
 * side's timer, while a match deletes the temporary details again. The timer's repeats come back
 * through the installed provider and read the same temporary details, so these must stay in their
 * slot as long as requests are wanted. The sender and the request form are process-wide settings,
 * looked up at every request.
 */
#include "kqwide/qex_registration/qex_registration.h"

#include <cstring>

#include "config/config_table_objects.h"
#include "config/decoders/config_rows.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "kqwide/timers/qex_service_registration.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

namespace qex_registration {

namespace {

constexpr size_t kSideOffset = 0;
constexpr size_t kQexPortOffset = 10;
constexpr size_t kWujPortOffset = 12;
constexpr size_t kAddressTypeOffset = 14;
// Also the size of the fixed part: the two floating strings start here, so EncodeExchange
// allocates exactly this many zero bytes before appending them.
constexpr size_t kAddressOffset = 20;
constexpr size_t kPairingMax = 9;
constexpr uint8_t kClassQVO = 6;
constexpr uint8_t kTypeExchange = 18;

// Reserves room for the whole record, copies it in and flushes. When no room is given the request
// is dropped with a trace and the caller is not told; the exchange handler starts the side's timer
// either way, so a later expiry can send it again.
void DefaultSend(uint8_t type, const std::vector<uint8_t>& record) {
    GlobalInformation* info = GetGlobalInformation();
    QVOOutput output(kDestinationCentralController, info->GetKQAgentXRBHandle(), 0, kClassIC, type,
                     kSubHeaderType);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(record.size()));
    if (area == nullptr) {
        LNQTraceMessage("QVOCtrlBlock::IssueQEXServiceRegistrationReq - no room for the request: not sent");
        return;
    }
    std::memcpy(area, record.data(), record.size());
    output.Flush();
}

// Holds the one current sender. It is returned by reference so that both setters assign through
// it, and it starts as DefaultSend, so it is callable before any setter has run.
TypedRequestSender& Sender() {
    static TypedRequestSender sender = &DefaultSend;
    return sender;
}

// An empty function here means the default form; IssueQEXServiceRegistrationReq tests for that
// before calling it.
RequestForm& Form() {
    static RequestForm form;
    return form;
}

// Appends a 16-bit length, the text and zero padding. The position is kept as an offset because
// the resize may move the buffer. As the new bytes are zeroed first, only the length and the text
// need writing: "kqa" takes 8 bytes, 2 for the length, 3 for the text and 3 left at zero.
void AppendFloating(std::vector<uint8_t>& out, const std::string& text) {
    // The length field is 16 bits wide, so longer text is cut to 65535 bytes to keep the stored
    // length and the copied bytes in step.
    const size_t length = std::min<size_t>(text.size(), 0xFFFF);
    const size_t start = out.size();
    out.resize(start + config_rows::FloatingStringSize(static_cast<uint32_t>(length)), 0);
    platform::StoreU16(out.data() + start, static_cast<uint16_t>(length));
    std::memcpy(out.data() + start + 2, text.data(), length);
}

const char* SideLetter(bool sideA) {
    return sideA ? "A" : "B";
}

}  // namespace

// Shares its slot with SetTypedRequestSender, so whichever setter ran last decides where requests
// go.
void SetRequestSender(RequestSender sender) {
    if (!sender) {
        Sender() = &DefaultSend;
        return;
    }
    // The wrapper owns the caller's function and drops the message type, which a plain sender does
    // not take.
    Sender() = [sender = std::move(sender)](uint8_t, const std::vector<uint8_t>& record) { sender(record); };
}

void SetTypedRequestSender(TypedRequestSender sender) {
    Sender() = sender ? std::move(sender) : TypedRequestSender(&DefaultSend);
}

void SetRequestForm(RequestForm form) {
    Form() = std::move(form);
}

// Reads into a local and moves it to the result at the end, so a refused body leaves *out as it
// was. *reason is written only on refusal.
bool DecodeExchange(const uint8_t* body, size_t length, ExchangedDetails* out, std::string* reason) {
    // At least 22 bytes are needed: the 20 fixed ones and the address's 2-byte length. The strings
    // themselves are checked against the end of the body as they are read.
    if (body == nullptr || length < kAddressOffset + 2) {
        *reason = "shorter than its record";
        return false;
    }
    const uint8_t* end = body + length;
    ExchangedDetails details;
    details.sideA = platform::LoadU16(body + kSideOffset) != 0;
    details.qexPort = platform::LoadU16(body + kQexPortOffset);
    details.wujPort = platform::LoadU16(body + kWujPortOffset);
    details.addressType = platform::LoadU16(body + kAddressTypeOffset);
    uint32_t size = 0;
    const uint8_t* at = body + kAddressOffset;
    if (const char* refused = config_rows::ReadFloatingString(at, end, &details.address, &size)) {
        *reason = std::string("address: ") + refused;
        return false;
    }
    // The host name has no fixed offset. It follows the space the address took: an 8-character
    // address takes 12 bytes from offset 20, so the host name starts at 32.
    at += size;
    if (const char* refused = config_rows::ReadFloatingString(at, end, &details.hostname, &size)) {
        *reason = std::string("host name: ") + refused;
        return false;
    }
    *out = std::move(details);
    return true;
}

// Mirror of DecodeExchange. The address must be appended before the host name, because the reader
// finds the second string by stepping over the first. The ports and the address type keep only
// their low 16 bits.
std::vector<uint8_t> EncodeExchange(const ExchangedDetails& details) {
    std::vector<uint8_t> record(kAddressOffset, 0);
    platform::StoreU16(record.data() + kSideOffset, details.sideA ? 1 : 0);
    platform::StoreU16(record.data() + kQexPortOffset, static_cast<uint16_t>(details.qexPort));
    platform::StoreU16(record.data() + kWujPortOffset, static_cast<uint16_t>(details.wujPort));
    platform::StoreU16(record.data() + kAddressTypeOffset, static_cast<uint16_t>(details.addressType));
    AppendFloating(record, details.address);
    AppendFloating(record, details.hostname);
    return record;
}

void SendExchange(const ExchangedDetails& details) {
    const std::vector<uint8_t> record = EncodeExchange(details);
    QVOOutput output(kDestinationOwnInput, kClassQVO, kTypeExchange);
    uint8_t* area = output.ReserveHeader(static_cast<int32_t>(record.size()));
    if (area == nullptr) return;
    std::memcpy(area, record.data(), record.size());
    output.Flush();
}

std::vector<uint8_t> BuildRegisterQEXServiceRequest(int32_t logicalControllerID,
                                                    const MachineDetails& details) {
    // The 8 zero bytes cover the fixed part including byte 7, which no store below touches. The
    // ports sit at odd offsets, directly after the one-byte side.
    std::vector<uint8_t> record(8, 0);
    platform::StoreU16(record.data(), static_cast<uint16_t>(logicalControllerID));
    record[2] = static_cast<uint8_t>(details.m_Side);
    platform::StoreU16(record.data() + 3, static_cast<uint16_t>(details.m_QexPort));
    platform::StoreU16(record.data() + 5, static_cast<uint16_t>(details.m_WujPort));
    AppendFloating(record, details.m_Address);
    AppendFloating(record, details.m_Hostname);
    LNQTraceMessage(
        "QVOCtrlBlock::BuildRegisterQEXServiceRequest - Built QEX service register request message");
    return record;
}

// Storing comes before validating because the check writes its verdict into the stored object.
// After a request the details stay in the side's slot for the timer to repeat; after a match they
// are removed.
bool HandleQVOExchangedQEXMachineDetails(QVOCtrlBlock& block, const uint8_t* body, size_t length) {
    ExchangedDetails message;
    std::string reason;
    if (!DecodeExchange(body, length, &message, &reason)) {
        LNQTraceMessage("HandleQVOExchangedQEXMachineDetails - exchange message of %u bytes dropped: %s",
                        static_cast<unsigned>(length), reason.c_str());
        return false;
    }
    MachineDetails* details = StoreQVOExchangedQEXMachineDetails(block, message);
    ValidateQVOExchangedQEXMachineDetails(block, *details);
    const bool sideA = details->m_Side == 1;
    // Add (1) and update (3) are positive and lead to a request; none is -1 and falls through to
    // the clean-up.
    if (details->m_ConfigOp > 0) {
        IssueQEXServiceRegistrationReq(block, details);
        QVOTimer* timer = CreateQEXServiceRegistrationTimer(block, sideA);
        // Without a timer the request just sent stands alone with no repeats, and the exchange
        // still counts as handled.
        if (timer != nullptr) timer->Start(kRetrySeconds);
        return true;
    }
    LNQTraceMessage(
        "QVOCtrlBlock::HandleQVOExchangedQEXMachineDetails - MachineDetails are intact, No Config Operation "
        "is "
        "require to Router");
    // The slot is emptied before the object is destroyed, so it does not keep a pointer to deleted
    // details.
    block.GetTmpMachineDetails(sideA).Clear();
    block.DestroyOwnedObject(details);
    return true;
}

// The returned object stays with the control block. The next exchange for the same side deletes
// it, so callers must not keep the pointer. The operation is not decided here; that is left to the
// validation.
MachineDetails* StoreQVOExchangedQEXMachineDetails(QVOCtrlBlock& block, const ExchangedDetails& message) {
    Part<MachineDetails>& slot = block.GetTmpMachineDetails(message.sideA);
    // The previous details of the side go before their pointer is replaced.
    if (MachineDetails* previous = slot.Get()) {
        slot.Clear();
        block.DestroyOwnedObject(previous);
    }
    auto* details = new MachineDetails();
    details->Register();
    *slot.Slot() = details;
    details->m_Address = message.address;
    details->m_Hostname = message.hostname;
    // The pairing comes from this process's own controller id, not from the message, and is cut to
    // 9 characters: 5 gives "5", 1234567890 gives "123456789".
    details->m_Pairing =
        std::to_string(GetGlobalInformation()->GetLogicalControllerID()).substr(0, kPairingMax);
    details->m_Side = message.sideA ? 1 : 0;
    details->m_QexPort = message.qexPort;
    details->m_WujPort = message.wujPort;
    details->m_AddressType = message.addressType;
    LNQTraceMessage(
        "StoreQVOExchangedQEXMachineDetails : Received QVOExchange Message is Address %s HostName %s QEXPort "
        "%d "
        "WUJPort %d Side %d",
        details->m_Address.c_str(), details->m_Hostname.c_str(), details->m_QexPort, details->m_WujPort,
        details->m_Side);
    return details;
}

// The first configured entry of the side settles the result; later ones are not looked at. True
// means an entry was found, even when nothing differs. The pairing and the address type are not
// compared.
bool CompareWithConfiguredMachineDetails(QVOCtrlBlock& block, MachineDetails& details) {
    ObjectList& queue = block.GetMachineDetailsQueue();
    for (StdObjectBase* entry = queue.first; entry != nullptr; entry = queue.Next(entry)) {
        const auto* configured = static_cast<const MachineDetails*>(entry);
        if (configured->m_Side != details.m_Side) continue;
        // Each difference has its own bit, so they add up: a different address and host name give
        // 1 | 2 = 3, a different QEX port alone gives 4.
        int32_t flag = 0;
        if (configured->m_Address != details.m_Address) flag |= kDifferAddress;
        if (configured->m_Hostname != details.m_Hostname) flag |= kDifferHostname;
        if (configured->m_QexPort != details.m_QexPort) flag |= kDifferQexPort;
        if (configured->m_WujPort != details.m_WujPort) flag |= kDifferWujPort;
        details.m_UpdateFlag = flag;
        return true;
    }
    return false;
}

// Sets m_ConfigOp, which the exchange handler acts on: add when the side has no configured entry,
// update when its entry differs, none when they agree.
void ValidateQVOExchangedQEXMachineDetails(QVOCtrlBlock& block, MachineDetails& details) {
    if (block.GetMachineDetailsQueue().count == 0) {
        LNQTraceMessage(
            "ValidateQVOExchangedQEXMachineDetails: QexAutoConfigMessage - CONFIG_OP_ADD where KQ Memory "
            "Queue is "
            "Empty");
        details.m_ConfigOp = kConfigOpAdd;
        return;
    }
    if (!CompareWithConfiguredMachineDetails(block, details)) {
        // The comparison leaves the flag alone when it finds no entry, so it is zeroed here: an
        // add carries no difference bits.
        details.m_UpdateFlag = 0;
        LNQTraceMessage(
            "ValidateQVOExchangedQEXMachineDetails: QexAutoConfigMessage - CONFIG_OP_ADD where KQ Memory has "
            "no "
            "details for Side (1 for SideA 0 for SideB) %d",
            details.m_Side);
        details.m_ConfigOp = kConfigOpAdd;
        return;
    }
    if (details.m_UpdateFlag > 0) {
        LNQTraceMessage("ValidateQVOExchangedQEXMachineDetails: QexAutoConfigMessage - CONFIG_OP_UPDATE");
        details.m_ConfigOp = kConfigOpUpdate;
        return;
    }
    details.m_ConfigOp = kConfigOpNone;
}

void IssueQEXServiceRegistrationReq(QVOCtrlBlock& /*block*/, const MachineDetails* details) {
    // A repeat can find the slot empty, for example when a later exchange matched the
    // configuration and its details were deleted while the side's timer remained.
    if (details == nullptr) {
        LNQTraceMessage(
            "QVOCtrlBlock::IssueQEXServiceRegistrationReq - Unable to send MachineDetails to Router as "
            "information is NULL");
        return;
    }
    const int32_t logicalControllerID = GetGlobalInformation()->GetLogicalControllerID();
    RegistrationRequest request;
    // An installed form chooses both the type and the record. Otherwise the request keeps its
    // default type and only the record is filled in.
    if (Form()) {
        request = Form()(logicalControllerID, *details);
    } else {
        request.record = BuildRegisterQEXServiceRequest(logicalControllerID, *details);
    }
    LNQTraceMessage("QVOCtrlBlock::IssueQEXServiceRegistrationReq - send MachineDetails to Router");
    Sender()(request.type, request.record);
}

// Returns the side's timer with a full count but does not start it; the caller does. Null means
// that no timer could be created.
QVOTimer* CreateQEXServiceRegistrationTimer(QVOCtrlBlock& block, bool sideA) {
    // A reference to the control block's own slot, so the assignment below is what later exchanges
    // and the cancel function see.
    QVOTimer*& slot = block.QEXRegistrationTimerSlot(sideA);
    if (slot != nullptr) {
        LNQTraceMessage(
            "QVOCtrlBlock::CreateQEXServiceRegistrationTimer - Using existing timer for KQ side%s",
            SideLetter(sideA));
    } else {
        slot = block.CreateKindTimer(sideA ? kTimerQEXServiceRegistrationSideA
                                           : kTimerQEXServiceRegistrationSideB);
        if (slot == nullptr) return nullptr;
        LNQTraceMessage(
            "QVOCtrlBlock::CreateQEXServiceRegistrationTimer - Created timer for register request KQ side%s",
            SideLetter(sideA));
    }
    // Set for new and reused timers alike, so each exchange that needs a request gets the full
    // allowance: one request sent at once plus 9 repeats makes 10.
    slot->m_ExecutionCount = kExecutionCount;
    return slot;
}

void CancelQexServiceRegistrationTimer(QVOCtrlBlock& block, int32_t side) {
    if (side != 0 && side != 1) return;
    const bool sideA = side == 1;
    QVOTimer*& slot = block.QEXRegistrationTimerSlot(sideA);
    if (slot == nullptr) return;
    QVOTimer* timer = slot;
    // Emptied before the timer is destroyed, so the next exchange creates a new timer instead of
    // reusing a deleted one. The side's temporary details are not touched here.
    slot = nullptr;
    timer->Cancel();
    block.DestroyOwnedObject(timer);
    LNQTraceMessage(
        "QVOCtrlBlock::CancelQexServiceRegistrationTimer - Cancelled KQ side%s QEX registration "
        "request timer",
        SideLetter(sideA));
}

// The provider is static because its address is handed over and must outlive this call. Calling
// again hands over the same object.
void InstallServiceRegistration() {
    // The registration timers (kinds 28 and 29) repeat the request with the side's temporary details.
    class Provider : public QexServiceRegistration {
      public:
        // Looks up the control block and the details at each call, so a repeat carries the side's
        // latest exchange. With no control block it does nothing.
        void IssueRegistrationRequest(bool sideA) override {
            QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
            if (block != nullptr)
                IssueQEXServiceRegistrationReq(*block, block->GetTmpMachineDetails(sideA).Get());
        }
    };
    static Provider provider;
    SetQexServiceRegistration(&provider);
}

}  // namespace qex_registration
