// The VXRT message classes' common part. A message object holds one message in the internal layout
// (vxrt_layout.h): built new (owning a zeroed buffer with the header {type, 0x1261, 0} and its type's
// defaults) or wrapped around a caller's buffer (not owned; the caller keeps it alive for the object's
// life). Every behaviour (names, lengths, typed field access, trace text) is driven by the type's
// VXRTClassInfo; the classes of vxrt_messages.h add only what their type has beyond it. Objects live
// for one handling step on the main thread.
//
// Received bytes go through WrapVXRTMessage (vxrt_wrap.h), which checks the lengths before any class
// sees them; the wrap constructors themselves trust their buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "messages/central/ecc/expanded_call_context.h"
#include "messages/central/vxrt/vxrt_layout.h"

namespace vxrt {

class VXRTBaseMSG {
  public:
    VXRTBaseMSG& operator=(const VXRTBaseMSG&) = delete;
    virtual ~VXRTBaseMSG();

    virtual int32_t GetRoutingClientID() const;
    virtual int32_t GetPeripheralID() const;
    // The type's name, followed by one blank in most classes.
    virtual std::string GetMsgName() const;
    // Bytes of the agent-service tail: 2 x NumAgentServices for SERVICE_UPDATE and VRU_CONNECT, else 0.
    virtual int32_t GetVariableLength() const;
    virtual int32_t GetFixedLength() const;
    // Copies the fixed body, then the object's agent services, to destination (GetFixedLength() +
    // GetVariableLength() bytes).
    virtual void CopyBody(uint8_t* destination) const;
    // Trace text for sending: classes with context add the peripheral variables and the context's
    // variable table when asked; the others forward to Print.
    virtual void PrintDetail(std::string& text, int withVariables, int withContext) const;
    // Appends the message's trace text.
    virtual void Print(std::string& text) const;

    void SetRoutingClientAndPeripheralID(int32_t rcid, int32_t pid);

    int32_t GetType() const;
    uint16_t GetRevision() const;
    const VXRTClassInfo& GetInfo() const { return m_Info; }
    const uint8_t* GetBuffer() const { return m_Buffer; }
    const uint8_t* GetBody() const { return m_Body; }
    bool OwnsBuffer() const { return m_Owned != 0; }

    // Typed access through the type's field descriptions. An element outside the field's count answers
    // 0 (or the empty text) and changes nothing; a field that does not lie inside this type's body is a
    // misuse by the caller (reported through LNQFailMessage).
    int32_t GetInt(const VXRTField& field, int32_t element = 0) const;
    void SetInt(const VXRTField& field, int32_t value, int32_t element = 0);
    // The text of the field, read within its width.
    std::string GetText(const VXRTField& field, int32_t element = 0) const;
    // VXRTSetStringField: cut to width - 1 characters, the rest of the field zeroed.
    void SetText(const VXRTField& field, const std::string& text, int32_t element = 0);
    // Address of an element of a field inside the body; null for an element outside the count.
    const uint8_t* FieldAddress(const VXRTField& field, int32_t element = 0) const;
    uint8_t* FieldAddress(const VXRTField& field, int32_t element = 0);

    // Entries of a counted list: the count field's value clamped to 0 and the list's capacity.
    int32_t CountedEntries(const VXRTField& count, int32_t capacity) const;
    // Writes a count clamped to 0 and the list's capacity.
    void SetCount(const VXRTField& count, int32_t value, int32_t capacity);

    // The agent services of SERVICE_UPDATE and VRU_CONNECT (the object's own copy).
    const std::vector<int16_t>& GetAgentServices() const { return m_AgentServices; }
    // Replaces the list and writes NumAgentServices; more than the message holds are left out.
    void SetAgentServices(const std::vector<int16_t>& services);
    // Most agent services a message of this type can carry (0 for types without a tail).
    int32_t AgentServiceCapacity() const;

    // The context of the classes that carry one; null for the others.
    virtual ecc::ExpandedCallContext* Context() { return nullptr; }
    const ecc::ExpandedCallContext* Context() const { return const_cast<VXRTBaseMSG*>(this)->Context(); }

  protected:
    // New: an owned, zeroed buffer of 8 + fixed length with the header and the type's defaults.
    explicit VXRTBaseMSG(const VXRTClassInfo& info);
    // Wrap: the caller's internal buffer (header and body); nothing is copied or checked. The agent
    // services of a tail class are copied from the tail (NumAgentServices clamped to the capacity).
    VXRTBaseMSG(const VXRTClassInfo& info, uint8_t* buffer);
    // Copy: a new owned message with the other's body.
    VXRTBaseMSG(const VXRTBaseMSG& other);

    // The trace text: the base or dialogue text, then the type's pieces.
    void AppendTrace(std::string& text, bool withVariables, bool withContext) const;
    void AppendBaseText(std::string& text) const;
    void AppendDialogueText(std::string& text) const;

  private:
    void AppendPiece(std::string& text, const VXRTPiece& piece, bool withVariables, bool withContext) const;

    int32_t m_Owned;
    uint8_t* m_Body;
    uint8_t* m_Buffer;
    int32_t m_FixedLength;
    const VXRTClassInfo& m_Info;
    std::vector<int16_t> m_AgentServices;
};

// The dialogue messages: DID and DIDRelSeqNo at body offsets 8 and 12.
class VXRTBaseDialogMSG : public VXRTBaseMSG {
  public:
    int32_t GetDialogID() const;
    int32_t GetDIDRelSeqNo() const;
    void GetDialogIDs(int32_t& did, int32_t& relSeqNo) const;
    void SetDialogID(int32_t did, int32_t relSeqNo);

  protected:
    using VXRTBaseMSG::VXRTBaseMSG;
};

// A class that carries expanded call context: the context is a second base and holds the variables of
// the body's ECCData. A new message has an empty context; a wrapped one loads ECCDataLen bytes of
// ECCData (a refused image is reported as a failed assertion and leaves the context empty; the wrapper
// refuses such a message before it gets here).
template <class Base>
class VXRTContextMSG : public Base, public ecc::ExpandedCallContext {
  public:
    // Writes ECCDataLen and ECCData (length 0 to 2000, else refused: -1) and loads them into the
    // context, so that body and context agree. The context's result.
    int32_t SetECC(int32_t length, const uint8_t* image);
    ecc::ExpandedCallContext* Context() override { return this; }

  protected:
    explicit VXRTContextMSG(const VXRTClassInfo& info);
    VXRTContextMSG(const VXRTClassInfo& info, uint8_t* buffer);
    VXRTContextMSG(const VXRTContextMSG& other) = default;
};

extern template class VXRTContextMSG<VXRTBaseMSG>;
extern template class VXRTContextMSG<VXRTBaseDialogMSG>;

}  // namespace vxrt
