/*
 * Reads and writes message fields inside one flat byte buffer, a header followed by a fixed body,
 * using the offsets, kinds and counts in the type's description. GetInt, SetInt, GetText and
 * SetText get their address from FieldAddress, which does the bounds checks, so the typed
 * accessors touch nothing when it answers null. Agent services are the exception: they live in a
 * vector apart from the buffer, and CopyBody joins the two again. Trace text is built from the
 * same accessors. Messages with call context keep a second, parsed form of part of the body, and
 * SetECC changes both together.
 */
#include "messages/central/vxrt/vxrt_msg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "platform/byte_order.h"

namespace vxrt {

VXRTBaseMSG::VXRTBaseMSG(const VXRTClassInfo& info)
    : m_Owned(1),
      m_Body(nullptr),
      m_Buffer(new uint8_t[kHeaderSize + info.fixedLength]()),
      m_FixedLength(info.fixedLength),
      m_Info(info) {
    // m_Body is declared before m_Buffer and so is initialised first; it can only be pointed into
    // the allocation here. SetInt below depends on it.
    m_Body = m_Buffer + kHeaderSize;
    // The type is given as a 16-bit value and stored sign-extended.
    platform::StoreU32(m_Buffer + kHeaderType,
                       static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(info.type))));
    platform::StoreU16(m_Buffer + kHeaderRevision, kVXRTRevision);
    for (const VXRTDefault& d : info.defaults) SetInt(*d.field, d.value);
}

VXRTBaseMSG::VXRTBaseMSG(const VXRTClassInfo& info, uint8_t* buffer)
    : m_Owned(0),
      m_Body(buffer + kHeaderSize),
      m_Buffer(buffer),
      m_FixedLength(info.fixedLength),
      m_Info(info) {
    if (!info.serviceCount) return;
    // The count comes from the buffer and may be negative or too large, so it is limited before it
    // drives the loop. The capacity is computed from m_FixedLength and m_Info, which are already
    // set at this point.
    int32_t count = std::clamp(GetInt(*info.serviceCount), 0, AgentServiceCapacity());
    const uint8_t* tail = m_Body + m_FixedLength;
    // The services are copied out as signed 16-bit values, so the bytes 0xFFFF of an entry become
    // -1. Later changes to the buffer's tail do not reach the list.
    for (int32_t i = 0; i < count; ++i)
        m_AgentServices.push_back(static_cast<int16_t>(platform::LoadU16(tail + 2 * i)));
}

// The copy owns its buffer even when the source is a wrapper, so it may outlive the caller's
// buffer. The allocation has no room for a tail; the services travel in the vector.
VXRTBaseMSG::VXRTBaseMSG(const VXRTBaseMSG& other)
    : m_Owned(1),
      m_Body(nullptr),
      m_Buffer(new uint8_t[kHeaderSize + other.m_FixedLength]()),
      m_FixedLength(other.m_FixedLength),
      m_Info(other.m_Info),
      m_AgentServices(other.m_AgentServices) {
    m_Body = m_Buffer + kHeaderSize;
    std::memcpy(m_Buffer, other.m_Buffer, kHeaderSize);
    std::memcpy(m_Body, other.m_Body, static_cast<size_t>(m_FixedLength));
}

VXRTBaseMSG::~VXRTBaseMSG() {
    if (m_Owned) delete[] m_Buffer;
}

int32_t VXRTBaseMSG::GetRoutingClientID() const {
    return GetInt(common::RCID);
}
int32_t VXRTBaseMSG::GetPeripheralID() const {
    return GetInt(common::PID);
}

std::string VXRTBaseMSG::GetMsgName() const {
    std::string name = m_Info.name;
    if (m_Info.trailingBlank) name += ' ';
    return name;
}

int32_t VXRTBaseMSG::GetVariableLength() const {
    return 2 * static_cast<int32_t>(m_AgentServices.size());
}
int32_t VXRTBaseMSG::GetFixedLength() const {
    return m_FixedLength;
}

void VXRTBaseMSG::CopyBody(uint8_t* destination) const {
    std::memcpy(destination, m_Body, static_cast<size_t>(m_FixedLength));
    // The tail is written from the vector, directly behind the fixed body: with three services,
    // GetVariableLength gives 6 and the entries go to offsets 0, 2 and 4 after it.
    for (size_t i = 0; i < m_AgentServices.size(); ++i)
        platform::StoreU16(destination + m_FixedLength + 2 * i, static_cast<uint16_t>(m_AgentServices[i]));
}

void VXRTBaseMSG::PrintDetail(std::string& text, int withVariables, int withContext) const {
    if (!m_Info.ecc) {
        // Print is virtual, so a class that overrides it also changes its detail text here.
        Print(text);
        return;
    }
    // Only the exact value 1 switches a part on; 2 or -1 counts as off.
    AppendTrace(text, withVariables == 1, withContext == 1);
}

void VXRTBaseMSG::Print(std::string& text) const {
    AppendTrace(text, false, false);
}

void VXRTBaseMSG::SetRoutingClientAndPeripheralID(int32_t rcid, int32_t pid) {
    SetInt(common::RCID, rcid);
    SetInt(common::PID, pid);
}

int32_t VXRTBaseMSG::GetType() const {
    // The constructor stored the type sign-extended, so one given as 0xFFFF reads back as -1.
    return static_cast<int32_t>(platform::LoadU32(m_Buffer + kHeaderType));
}
uint16_t VXRTBaseMSG::GetRevision() const {
    return platform::LoadU16(m_Buffer + kHeaderRevision);
}

const uint8_t* VXRTBaseMSG::FieldAddress(const VXRTField& field, int32_t element) const {
    // The whole field is tested, not just the requested element, so a description used with the
    // wrong type is reported even for element 0.
    if (field.End() > static_cast<uint32_t>(m_FixedLength)) {
        LNQFailMessage("VXRT field %s (offset %d) lies outside the %d-byte body of %s", field.name,
                       field.offset, m_FixedLength, m_Info.name);
        return nullptr;
    }
    if (element < 0 || element >= field.count) return nullptr;
    // With offset 16 and a stride of 4, element 2 lies at body offset 24.
    return m_Body + field.offset + static_cast<size_t>(element) * field.Stride();
}

uint8_t* VXRTBaseMSG::FieldAddress(const VXRTField& field, int32_t element) {
    // The checks stay in the const version alone. Casting const away is legal because m_Body
    // points to non-const bytes.
    return const_cast<uint8_t*>(static_cast<const VXRTBaseMSG*>(this)->FieldAddress(field, element));
}

int32_t VXRTBaseMSG::GetInt(const VXRTField& field, int32_t element) const {
    const uint8_t* p = FieldAddress(field, element);
    if (!p) return 0;
    switch (field.kind) {
        case FieldKind::Int32:
            return static_cast<int32_t>(platform::LoadU32(p));
        case FieldKind::Int16:
            // The cast restores the sign: stored 0xFFFF is -1 here but 65535 for UInt16.
            return static_cast<int16_t>(platform::LoadU16(p));
        case FieldKind::UInt16:
            return platform::LoadU16(p);
        case FieldKind::UInt8:
            return p[0];
        default:
            LNQFailMessage("VXRT field %s of %s is not an integer", field.name, m_Info.name);
            return 0;
    }
}

void VXRTBaseMSG::SetInt(const VXRTField& field, int32_t value, int32_t element) {
    uint8_t* p = FieldAddress(field, element);
    if (!p) return;
    switch (field.kind) {
        case FieldKind::Int32:
            platform::StoreU32(p, static_cast<uint32_t>(value));
            return;
        case FieldKind::Int16:
        case FieldKind::UInt16:
            // Only the low 16 bits are kept, with no range check: 65537 is stored as 1. Signed and
            // unsigned fields differ only when read.
            platform::StoreU16(p, static_cast<uint16_t>(value));
            return;
        case FieldKind::UInt8:
            p[0] = static_cast<uint8_t>(value);
            return;
        default:
            LNQFailMessage("VXRT field %s of %s is not an integer", field.name, m_Info.name);
    }
}

std::string VXRTBaseMSG::GetText(const VXRTField& field, int32_t element) const {
    const uint8_t* p = FieldAddress(field, element);
    return p ? VXRTFieldToString(p, field.width) : std::string();
}

void VXRTBaseMSG::SetText(const VXRTField& field, const std::string& text, int32_t element) {
    uint8_t* p = FieldAddress(field, element);
    if (p) VXRTSetStringField(p, field.width, text);
}

int32_t VXRTBaseMSG::CountedEntries(const VXRTField& count, int32_t capacity) const {
    // With a capacity of 10, a stored 12 gives 10 and a stored -1 gives 0, so the result can bound
    // a loop over the list.
    return std::clamp(GetInt(count), 0, capacity);
}

void VXRTBaseMSG::SetCount(const VXRTField& count, int32_t value, int32_t capacity) {
    SetInt(count, std::clamp(value, 0, capacity));
}

int32_t VXRTBaseMSG::AgentServiceCapacity() const {
    // Fixed body and tail share kMaxBodySize, and each service takes two bytes: 100 bytes left
    // over allow 50 services.
    return m_Info.serviceCount ? static_cast<int32_t>((kMaxBodySize - m_FixedLength) / 2) : 0;
}

void VXRTBaseMSG::SetAgentServices(const std::vector<int16_t>& services) {
    if (!m_Info.serviceCount) return;
    size_t count = std::min(services.size(), static_cast<size_t>(AgentServiceCapacity()));
    // Only the vector and the count field change; the buffer's own tail is not rewritten, so use
    // CopyBody to get the complete body.
    m_AgentServices.assign(services.begin(), services.begin() + static_cast<std::ptrdiff_t>(count));
    SetInt(*m_Info.serviceCount, static_cast<int32_t>(count));
}

void VXRTBaseMSG::AppendBaseText(std::string& text) const {
    char piece[64];
    // Two 11-character integers and the labels make at most 33 characters, which fits the buffer.
    std::snprintf(piece, sizeof(piece), " RCID=%d PID=%d", GetRoutingClientID(), GetPeripheralID());
    text += GetMsgName();
    text += piece;
}

void VXRTBaseMSG::AppendDialogueText(std::string& text) const {
    AppendBaseText(text);
    char piece[64];
    std::snprintf(piece, sizeof(piece), " DID=%d DIDRelSeq#=%d", GetInt(common::DID),
                  GetInt(common::DIDRelSeqNo));
    text += piece;
}

void VXRTBaseMSG::AppendTrace(std::string& text, bool withVariables, bool withContext) const {
    if (m_Info.head == TraceHead::Dialogue) {
        AppendDialogueText(text);
    } else {
        AppendBaseText(text);
    }
    // Pieces are appended in table order, which therefore fixes the order of the trace text.
    for (const VXRTPiece& piece : m_Info.pieces) AppendPiece(text, piece, withVariables, withContext);
}

int32_t VXRTBaseDialogMSG::GetDialogID() const {
    return GetInt(common::DID);
}
int32_t VXRTBaseDialogMSG::GetDIDRelSeqNo() const {
    return GetInt(common::DIDRelSeqNo);
}
void VXRTBaseDialogMSG::GetDialogIDs(int32_t& did, int32_t& relSeqNo) const {
    did = GetDialogID();
    relSeqNo = GetDIDRelSeqNo();
}
void VXRTBaseDialogMSG::SetDialogID(int32_t did, int32_t relSeqNo) {
    SetInt(common::DID, did);
    SetInt(common::DIDRelSeqNo, relSeqNo);
}

namespace {

void ReportAssertion(const char* condition) {
    LNQErrorMessage("Assertion failed: %s.  File: %s.  Line %d\n", condition, "VXRTMSG", __LINE__);
}

}  // namespace

template <class Base>
VXRTContextMSG<Base>::VXRTContextMSG(const VXRTClassInfo& info) : Base(info) {
    if (SetECCBindata(0, nullptr) != ecc::ECC_ERROR_SUCCESS)
        ReportAssertion("SetECCBindata(0, NULL) == ECC_ERROR_SUCCESS");
}

template <class Base>
VXRTContextMSG<Base>::VXRTContextMSG(const VXRTClassInfo& info, uint8_t* buffer) : Base(info, buffer) {
    if (SetECCBindata(0, nullptr) != ecc::ECC_ERROR_SUCCESS)
        ReportAssertion("SetECCBindata(0, NULL) == ECC_ERROR_SUCCESS");
    const VXRTField& length = *info.eccLength;
    // The data starts right behind the four-byte length field: a length at offset 40 puts it at
    // 44.
    const uint8_t* data = this->GetBody() + length.offset + 4;
    if (SetECCBindata(this->GetInt(length), data) != ecc::ECC_ERROR_SUCCESS)
        ReportAssertion("ExpandedCallContext::SetECCBindata(ECCDataLen, ECCData) == ECC_ERROR_SUCCESS");
}

template <class Base>
int32_t VXRTContextMSG<Base>::SetECC(int32_t length, const uint8_t* image) {
    // Tested before anything is modified, so a refused length leaves body and context as they
    // were.
    if (length < 0 || length > ecc::kMaxBindataSize) return ecc::ECC_ERROR_BINDATA_SIZE;
    if (SetECCBindata(0, nullptr) != ecc::ECC_ERROR_SUCCESS) ReportAssertion("ret == ECC_ERROR_SUCCESS");
    const VXRTField& lengthField = *this->GetInfo().eccLength;
    this->SetInt(lengthField, length);
    uint8_t* data = this->FieldAddress(lengthField) + 4;
    // memmove allows the image to overlap the message's own data area, and the test permits a null
    // image with length 0. Bytes beyond the length keep their old content; the length field alone
    // marks what counts.
    if (length > 0) std::memmove(data, image, static_cast<size_t>(length));
    // Loads from the body's copy, since an overlapping move may have altered the bytes at image.
    int32_t ret = SetECCBindata(length, data);
    if (ret != ecc::ECC_ERROR_SUCCESS) {
        // A refused image leaves body and context agreeing on an empty context.
        ReportAssertion("ret == ECC_ERROR_SUCCESS");
        this->SetInt(lengthField, 0);
    }
    return ret;
}

// The member templates are defined in this source file, so another base class needs its own
// instantiation here and a matching extern declaration in the header.
template class VXRTContextMSG<VXRTBaseMSG>;
template class VXRTContextMSG<VXRTBaseDialogMSG>;

}  // namespace vxrt
