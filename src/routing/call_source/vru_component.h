// VRUComponent: one transfer of a WLK call to an IVR peripheral, waiting for the IVR call that arrives
// for it; DialogID: one IVR dialogue ID handed out by the KQ. The routing client creates and owns the
// components; the control block files them in its eight VRU component tables and its component list,
// so that an arriving IVR call or a call offered back to an agent finds its source. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class Call;
class PeripheralBase;
class QVOCtrlBlock;

// The sum over the characters of (character AND 0x1F), modulo 37; 0 for an absent text.
int32_t HashText37(const char* text);

class VRUComponent : public StdObject {
    DECLARE_STD_CLASS(VRUComponent)
  public:
    // The tables in filing order.
    enum Table : int32_t {
        kCalledParty = 0,
        kCallingParty,
        kOrigCallingParty,
        kLabel,
        kAgent,
        kRouterCall,
        kTranslationRoute,
        kWLKCall,
        kTableCount
    };
    static constexpr uint32_t kWaiting = 0x4;
    static constexpr uint32_t kFiled = 0x8;
    static constexpr uint32_t kAtIVR = 0x10;
    static constexpr uint32_t kAtWLK = 0x20;
    static constexpr int32_t kBuckets = 37;

    VRUComponent() = default;
    // A new waiting component of `peripheral` created at `creationTime`; every key unset.
    VRUComponent(PeripheralBase* peripheral, uint64_t creationTime);
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Puts the link offsets of the eight tables and of the list into the block (a block's table set-up).
    static void SetUpTables(QVOCtrlBlock& block);

    // Key setters: a filed component is taken out of the tables and filed again under the new key.
    void SetDN(QVOCtrlBlock* block, const std::string& dn);
    void SetANI(QVOCtrlBlock* block, const std::string& ani);
    void SetOrigANI(QVOCtrlBlock* block, const std::string& origANI);
    void SetLabel(QVOCtrlBlock* block, const std::string& label);
    void SetAgentSkillTargetID(QVOCtrlBlock* block, int32_t id);
    void SetRouterCallID(QVOCtrlBlock* block, int32_t id);
    void SetTRTargetID(QVOCtrlBlock* block, int32_t id);
    void SetWLKCallID(QVOCtrlBlock* block, int32_t id);

    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    const std::string& GetDN() const { return m_DN; }
    const std::string& GetANI() const { return m_ANI; }
    const std::string& GetOrigANI() const { return m_OrigANI; }
    const std::string& GetLabel() const { return m_Label; }
    int32_t GetAgentSkillTargetID() const { return m_AgentSkillTargetID; }
    int32_t GetRouterCallID() const { return m_RouterCallID; }
    int32_t GetTRTargetID() const { return m_TRTargetID; }
    int32_t GetWLKCallID() const { return m_WLKCallID; }
    uint64_t GetCreationTime() const { return m_CreationTime; }
    uint32_t GetStatus() const { return m_Status; }
    void SetStatusBits(uint32_t bits) { m_Status |= bits; }
    void ClearStatusBits(uint32_t bits) { m_Status &= ~bits; }
    // The bucket of a table (-1: the key is unset and the component is not filed there).
    int32_t GetBucket(int32_t table) const { return m_Bucket[table]; }

    // The dialogue's part: the router call key's date and sequence number, the routing cross-reference
    // (dialog) id and the correlation id that the router gave with the CONNECT.
    int32_t m_DateOfCall = -1;
    int32_t m_SequenceNumber = -1;
    int32_t m_RoutingXrefID = -1;
    std::string m_CorrelationID;

    // The two calls; not transferred (the call model re-links them).
    Call* m_WLKCall = nullptr;
    Call* m_IVRCall = nullptr;

    ObjectLink m_Links[kTableCount];
    ObjectLink m_ListLink;

  private:
    void Rekey(QVOCtrlBlock* block, int32_t table, int32_t bucket);
    void ComputeBuckets();

    PeripheralBase* m_Peripheral = nullptr;
    std::string m_DN;
    std::string m_ANI;
    std::string m_OrigANI;
    std::string m_Label;
    int32_t m_AgentSkillTargetID = -1;
    int32_t m_RouterCallID = -1;
    int32_t m_TRTargetID = -1;
    int32_t m_WLKCallID = -1;
    uint64_t m_CreationTime = 0;
    uint32_t m_Status = kWaiting;
    int32_t m_Bucket[kTableCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

class DialogID : public StdObject {
    DECLARE_STD_CLASS(DialogID)
  public:
    DialogID() = default;
    DialogID(PeripheralBase* peripheral, int32_t dialogID, int32_t replacedDialogID, uint64_t creationTime)
        : m_Peripheral(peripheral),
          m_DialogID(dialogID),
          m_ReplacedDialogID(replacedDialogID),
          m_CreationTime(creationTime) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_DialogID = -1;
    int32_t m_ReplacedDialogID = -1;
    uint64_t m_CreationTime = 0;
};
