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
    // m_Status: queued at the VRU (a VRU queue event 5; cleared by event 6 once the WLK call has no queue
    // entries left, and by event 3); dequeued at the VRU (event 3: the end of the IVR call then does not end
    // the WLK call); unmatched (made by a connect towards the IVR and not yet matched to its IVR call: only
    // such a component times out); filed in the control block's tables; at the IVR side; at the WLK side.
    static constexpr uint32_t kQueuedAtVRU = 0x1;
    static constexpr uint32_t kDequeuedAtVRU = 0x2;
    static constexpr uint32_t kWaiting = 0x4;
    static constexpr uint32_t kFiled = 0x8;
    static constexpr uint32_t kAtIVR = 0x10;
    static constexpr uint32_t kAtWLK = 0x20;
    static constexpr int32_t kBuckets = 37;

    VRUComponent() = default;
    // A new waiting component of `peripheral` created at `creationTime`; every key unset.
    VRUComponent(PeripheralBase* peripheral, uint64_t creationTime);
    // A component still filed leaves every table and the list of the block that filed it, so no search
    // nor the monitor finds it after it is gone (nor after a refused received state, whose components go
    // before their block). A table or list its block emptied first is not touched again. A WLK or IVR call
    // the component still holds, and that still holds it, forgets it and ends as failed (Call::EndCall with
    // 1, 1): a caller that keeps its calls drops them first (DropCalls). A block that goes ends nothing: its
    // calls went before it.
    ~VRUComponent() override;
    // The component lets its WLK and IVR calls go (each forgets the component when it held this one), so
    // that deleting it afterwards ends no call.
    void DropCalls();
    void DefineFields(int16_t version, int32_t withStatics) override;
    // A component of a received control block's list: its bucket numbers (not transferred) are computed
    // again from the keys and it is filed in the block's tables, whatever its filed bit said on the side
    // that sent it (the list itself comes with the state, in the sender's order).
    void RefileReceived(QVOCtrlBlock& block);
    // Puts the link offsets of the eight tables and of the list into the block (a block's table set-up).
    static void SetUpTables(QVOCtrlBlock& block);

    // Keyed setters: the same value again changes nothing; otherwise a filed component leaves the key's
    // table under the old value and, unless the new value is unset (-1, an empty text), is filed there
    // again under the new one. The other tables and the component list are not touched.
    void SetDN(QVOCtrlBlock* block, const std::string& dn);
    void SetANI(QVOCtrlBlock* block, const std::string& ani);
    void SetOrigANI(QVOCtrlBlock* block, const std::string& origANI);
    void SetLabel(QVOCtrlBlock* block, const std::string& label);
    void SetAgentSkillTargetID(QVOCtrlBlock* block, int32_t id);
    void SetRouterCallID(QVOCtrlBlock* block, int32_t id);
    void SetTRTargetID(QVOCtrlBlock* block, int32_t id);
    void SetWLKCallID(QVOCtrlBlock* block, int32_t id);

    // The component's WLK (IVR) call becomes `call` (none: no call). The same call again changes nothing. A
    // call held before forgets its component (one that held another component is traced as an error) and,
    // for the WLK call, the component leaves the WLK-call table. With a dialogue id record of the new call's
    // routing cross-reference id, that id becomes m_WLKRoutingCrossRefID (m_IVRRoutingCrossRefID). A new WLK
    // call keys the WLK-call table with its call id. The new call is not told of the component: the creator
    // does that (Call::SetVRUComponent).
    void SetWLKCall(QVOCtrlBlock* block, Call* call);
    void SetIVRCall(QVOCtrlBlock* block, Call* call);

    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    // -1 without a peripheral.
    int32_t GetPeripheralID() const;
    const std::string& GetDN() const { return m_CalledPartyNumber; }
    const std::string& GetANI() const { return m_CallingPartyNumber; }
    const std::string& GetOrigANI() const { return m_OrigCallingPartyNumber; }
    const std::string& GetLabel() const { return m_Label; }
    int32_t GetAgentSkillTargetID() const { return m_AgentSkillTargetID; }
    int32_t GetRouterCallID() const { return m_RouterCallID; }
    int32_t GetTRTargetID() const { return m_TRPeripheralTargetID; }
    int32_t GetWLKCallID() const { return m_WLKCallID; }
    uint64_t GetCreationTime() const { return m_BirthTime; }
    // Whole seconds from the birth time to `now` (0 when `now` is earlier).
    int32_t GetAge(uint64_t now) const;
    void SetBirthTime(uint64_t now) { m_BirthTime = now; }
    // True when the key's call id is not 0 and both parts equal the component's router call key.
    bool HasRouterCallKey(int32_t dateOfCall, int32_t routerCallID) const {
        return routerCallID != 0 && dateOfCall == m_DateOfCall && routerCallID == m_RouterCallID;
    }

    uint32_t GetStatus() const { return m_Status; }
    uint32_t TestStatus(uint16_t mask) const { return m_Status & mask; }
    void SetStatusBits(uint32_t bits) { m_Status |= bits; }
    void ClearStatusBits(uint32_t bits) { m_Status &= ~bits; }
    bool IsQueuedAtVRU() const { return (m_Status & kQueuedAtVRU) != 0; }
    bool IsDequeuedAtVRU() const { return (m_Status & kDequeuedAtVRU) != 0; }
    bool IsUnmatched() const { return (m_Status & kWaiting) != 0; }
    bool IsHashed() const { return (m_Status & kFiled) != 0; }
    bool IsAtIVR() const { return (m_Status & kAtIVR) != 0; }
    bool IsAtWLK() const { return (m_Status & kAtWLK) != 0; }
    void SetAtIVR() { m_Status = (m_Status | kAtIVR) & ~kAtWLK; }
    void SetAtWLK() { m_Status = (m_Status | kAtWLK) & ~kAtIVR; }
    // The bucket of a table (-1: the key is unset and the component is not filed there).
    int32_t GetBucket(int32_t table) const { return m_Bucket[table]; }

    // The admin dump of the control block's components: the two header lines, and one line per component
    // with the peripheral id, the IVR and WLK call ids (`ivrCallID`, `wlkCallID`: -1 without the call), the
    // numbers, the agent, correlation id, label, router call key, sequence number and translation route.
    static std::string DumpHeader();
    std::string DumpLine(int32_t ivrCallID, int32_t wlkCallID) const;

    // The dialogue's part: the router call key's date and sequence number, the routing cross-reference
    // (dialog) id and the correlation id that the router gave with the CONNECT.
    int32_t m_DateOfCall = -1;
    int32_t m_SequenceNumber = -1;
    int32_t m_RoutingXrefID = -1;
    std::string m_CorrelationID;
    // The routing cross-reference ids of the WLK and the IVR call when a dialogue id record carries them.
    int32_t m_WLKRoutingCrossRefID = -1;
    int32_t m_IVRRoutingCrossRefID = -1;

    // The two calls (object references: the standby side's component keeps its calls).
    Call* m_WLKCall = nullptr;
    Call* m_IVRCall = nullptr;

    ObjectLink m_Links[kTableCount];
    ObjectLink m_ListLink;
    // The block whose tables and list hold the component (not transferred: a received component is filed
    // again in the block that received it); none while it is not filed.
    QVOCtrlBlock* m_FiledIn = nullptr;

  private:
    void Rekey(QVOCtrlBlock* block, int32_t table, int32_t bucket);
    // The destructor's end of a call still held in `slot` (traced with `format` when `traced`).
    void EndHeldCall(Call*& slot, bool traced, const char* format);
    void ComputeBuckets();

    PeripheralBase* m_Peripheral = nullptr;
    std::string m_CalledPartyNumber;
    std::string m_CallingPartyNumber;
    std::string m_OrigCallingPartyNumber;
    std::string m_Label;
    int32_t m_AgentSkillTargetID = -1;
    int32_t m_RouterCallID = -1;
    int32_t m_TRPeripheralTargetID = -1;
    // The WLK call's call id, the key of the WLK-call table.
    int32_t m_WLKCallID = -1;
    uint64_t m_BirthTime = 0;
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
          m_DialogIDReplaced(replacedDialogID),
          m_BirthTime(creationTime) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetDialogID() const { return m_DialogID; }
    int32_t GetDialogIDReplaced() const { return m_DialogIDReplaced; }

    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    // -1 without a peripheral.
    int32_t GetPeripheralID() const;
    // Whole seconds from the birth time to `now` (0 when `now` is earlier).
    int32_t GetAge(uint64_t now) const;
    void SetDialogIDReplaced(int32_t replaced) { m_DialogIDReplaced = replaced; }
    void SetPeripheral(PeripheralBase* peripheral) { m_Peripheral = peripheral; }

    // The admin dump of the dialogue ids: the two header lines, and one line per record with the
    // peripheral id (0 without peripheral) and address, the id and the record's address, the replaced id
    // and the age at `now` as hours:minutes:seconds.
    static std::string DumpHeader();
    std::string DumpLine(uint64_t now) const;

    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_DialogID = -1;
    int32_t m_DialogIDReplaced = -1;
    uint64_t m_BirthTime = 0;
};
