/*
 * Keeps the process's QTF control blocks, follows which sides of a QTF are present and ties a
 * block to the peripheral it drives. Blocks come from one of the Init methods or from a state
 * transfer; GenericDataChanged then fills in client type and peripheral ID, and Allocate claims a
 * free block by that ID. Side reports arrive through ClientStatus or ResetAllClientStatus and end
 * in SetQTFPresentState, which can restart the peripheral's link. Blocks reach their container
 * through ProcessBlocks(), so SetAsProcessBlocks must come before a transfer.
 */
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"

QVO_SEAM_DEFINE(QtfLinkStates)

int32_t QtfLinkStates::GetState(PeripheralBase& peripheral) {
    return peripheral.GetState();
}

void QtfLinkStates::SetState(PeripheralBase& peripheral, int32_t state) {
    peripheral.SetState(state);
}

int32_t QtfLinkStates::GetIdleTransactionID(PeripheralBase& peripheral) {
    return peripheral.GetIdleTransactionID();
}

void QtfLinkStates::SetLastQTFNotification(PeripheralBase& peripheral) {
    peripheral.SetLastQTFNotification(GetQtfLinkEnvironment().Now());
}

void QtfLinkStates::DisablePeripheral(PeripheralBase& peripheral) {
    peripheral.DisablePeripheral();
}

// Returns a reference to the one stored sink, so assigning to the result replaces it for all later
// traces. The text is already formatted and goes on through "%s"; passed as the format itself, a
// percent sign in it would be read as a conversion.
QtfTraceSinkFn& QtfTraceSink() {
    static QtfTraceSinkFn sink = [](uint32_t level, const std::string& text) {
        if (level == 0) {
            LNQTraceMessage("%s", text.c_str());
        } else {
            QVOTraceMessage(level, "%s", text.c_str());
        }
    };
    return sink;
}

// Formats into a fixed buffer: text beyond 1023 characters is cut off, and the result is still
// terminated.
void QtfTrace(uint32_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QtfTraceSink()(level, text);
}

IMPLEMENT_STD_CLASS(QTFCtrlBlock, StdObject)

QTFCtrlBlock::QTFCtrlBlock() = default;

// Sets the identity only. Peripheral ID and client type stay at -1 until GenericDataChanged or a
// setter supplies them, so a new block matches no real peripheral ID in Allocate.
QTFCtrlBlock::QTFCtrlBlock(int32_t qtfNumber, uint8_t xrbHandle, std::string xrbClientName)
    : m_QTFNumber(qtfNumber), m_XRBHandle(xrbHandle), m_XRBClientName(std::move(xrbClientName)) {}

// Takes the block out of the process's lists so that no dangling pointer stays there. While the
// container itself is being destroyed ProcessBlocks() is already null and this step is skipped.
QTFCtrlBlock::~QTFCtrlBlock() {
    if (QTFCtrlBlocks* blocks = QTFCtrlBlocks::ProcessBlocks()) blocks->Forget(this);
}

void QTFCtrlBlock::TransferSetup(int16_t version) {
    StdObject::TransferSetup(version);
    QTFCtrlBlocks* blocks = QTFCtrlBlocks::ProcessBlocks();
    // An existing link is kept. The finder may return null, and the block then travels with its
    // peripheral ID but no link.
    if (m_Peripheral == nullptr && m_QTFIdentifierAllocated != 0 && blocks != nullptr)
        m_Peripheral = blocks->FindPeripheral(m_PeripheralID);
}

void QTFCtrlBlock::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    if (QTFCtrlBlocks* blocks = QTFCtrlBlocks::ProcessBlocks()) blocks->AdoptReceived(this);
    // The peripheral can refuse the block. The pointer is then dropped, so the block does not
    // claim a peripheral that does not point back to it.
    if (m_Peripheral != nullptr && !m_Peripheral->SetQTFCtrlBlock(this)) m_Peripheral = nullptr;
}

// Describes the members to the state transfer, the peripheral as an object reference. A setting
// added to QVO_QTF_CALL_CONTROL_FIELDS gets its member and accessors from that macro, but it needs
// its own line here to be transferred.
void QTFCtrlBlock::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ExtendedAgentPeripheral, FT_LONG);
    STD_FIELD(m_ZRDPeripheral, FT_LONG);
    STD_FIELD(m_PeripheralEnabled, FT_LONG);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_PeripheralID, FT_LONG);
    STD_FIELD(m_QTFNumber, FT_LONG);
    STD_FIELD(m_ClientType, FT_LONG);
    STD_FIELD(m_XRBHandle, FT_BYTE);
    STD_FIELD(m_XRBClientName, FT_STD_STRING);
    STD_FIELD(m_QTFSideAPresent, FT_BOOL);
    STD_FIELD(m_QTFSideBPresent, FT_BOOL);
    STD_FIELD(m_QTFIdentifierAllocated, FT_BOOL);
    STD_FIELD(m_ActiveSide, FT_LONG);
    STD_FIELD(m_MapPeripheralTargetsWithoutTrunkGroup, FT_BOOL);
    STD_FIELD(m_MaxQueueTimeAllowedForCall, FT_LONG);
    STD_FIELD(m_MaxNullTimeAllowedForCall, FT_LONG);
    STD_FIELD(m_MaxAlertingTimeAllowedForCall, FT_LONG);
    STD_FIELD(m_MaxConnectedTimeAllowedForCall, FT_LONG);
    STD_FIELD(m_MaxClearedCallTimeAllowedForCall, FT_LONG);
    STD_FIELD(m_TakeBacknXferDigitDelayMs, FT_LONG);
    STD_FIELD(m_DeliveredEventsRestartsServiceLevel, FT_LONG);
    STD_FIELD(m_TransferEventsAssignNewCallTarget, FT_LONG);
    STD_FIELD(m_ConferenceEventsAssignNewTarget, FT_LONG);
    STD_FIELD(m_EstablishedEventsAssignNewTarget, FT_LONG);
    STD_FIELD(m_QueuedEventsAssignNewTarget, FT_LONG);
    STD_FIELD(m_CallsOfferedSumOfCompleted, FT_LONG);
    STD_FIELD(m_CountOutboundAgentCallsHandled, FT_LONG);
    STD_FIELD(m_DeliveredEventsRemoveQueuedSkillGroups, FT_LONG);
    STD_FIELD(m_AlertingEventsRemoveQueuedSkillGroups, FT_LONG);
    STD_FIELD(m_DeliveredEventsResetASACalculation, FT_LONG);
    STD_FIELD(m_DontTranslationRouteConfiguredDNs, FT_LONG);
    STD_FIELD(m_TerminateCallsOnQTFRestarts, FT_LONG);
    STD_FIELD(m_TransferEventsUsesExistingNewCalls, FT_LONG);
    STD_FIELD(m_MaxRouterCallKeyObjDuration, FT_LONG);
    STD_FIELD(m_DisableTrunkReuseCheck, FT_LONG);
    STD_FIELD(m_NewCallOffersUpdateDNIS, FT_LONG);
    STD_FIELD(m_AgentDataSyncTime, FT_LONG);
    STD_FIELD(m_ParentPeripheralID, FT_LONG);
    STD_FIELD(m_RNATCDHoldOffTimeout, FT_LONG);
    STD_FIELD(m_IgnoreNotConfigSG, FT_LONG);
    STD_FIELD(m_OptimizeAgentStatesToRouter, FT_LONG);
    STD_FIELD(m_EnableACDTimeInterval, FT_LONG);
    STD_FIELD(m_DumpStateXfer, FT_LONG);
    STD_FIELD(m_HandleRNATime, FT_LONG);
    (void)withStatics;
}

const char* QTFCtrlBlock::SideName(int32_t side) {
    switch (side) {
        case kQtfSideA:
            return "SideA";
        case kQtfSideB:
            return "SideB";
        default:
            return "Side-Unknown";
    }
}

// Stores the flag first, then decides on a restart from the active side. With side A active,
// losing B changes nothing, while losing A moves the peripheral to QTF_NULL. With no active side,
// a restart follows whenever either flag is set after the update, even if the report was about the
// other side going away. m_ActiveSide itself is not changed here.
void QTFCtrlBlock::SetQTFPresentState(int32_t sideIsA, int32_t present) {
    (sideIsA ? m_QTFSideAPresent : m_QTFSideBPresent) = present;
    bool restart = false;
    switch (m_ActiveSide) {
        case kQtfSideNone:
            restart = m_QTFSideAPresent != 0 || m_QTFSideBPresent != 0;
            break;
        case kQtfSideA:
            restart = sideIsA != 0 && present == 0;
            break;
        case kQtfSideB:
            restart = sideIsA == 0 && present == 0;
            break;
        default:
            QtfTrace(4, "QTFCtrlBlock::SetQTFPresentState unknown state %d.", m_ActiveSide);
            break;
    }
    // A block without a peripheral only records the flags.
    if (restart && m_Peripheral != nullptr) GetQtfLinkStates().SetState(*m_Peripheral, QTF_NULL);
    if (LNQGetTraceMask() & 0x4) {
        // The handle is printed as a signed byte, so kQtfNoHandle (255) shows as -1.
        QtfTrace(0, "SetQTFClientStatus hdl=%d actSide=%d presentA=%d presentB=%d",
                 static_cast<int>(static_cast<int8_t>(m_XRBHandle)), m_ActiveSide, m_QTFSideAPresent,
                 m_QTFSideBPresent);
    }
}

// The limit itself is accepted: with a longest connected time of 7200, a value of 7200 is stored
// and 7199 is refused.
int32_t QTFCtrlBlock::SetMaxRouterCallKeyObjDuration(int32_t seconds) {
    if (seconds < m_MaxConnectedTimeAllowedForCall) return 0;
    m_MaxRouterCallKeyObjDuration = seconds;
    return 1;
}

// One callable shared by all blocks, empty until someone assigns it; callers must test it before
// the call.
std::function<void(int32_t)>& QTFCtrlBlock::AgentDataSyncTimer() {
    static std::function<void(int32_t)> timer;
    return timer;
}

void QTFCtrlBlock::SetAgentDataSyncTime(int32_t value) {
    if (m_ClientType == 13 || m_ClientType == 15) return;
    // Negative periods become 0, and 0 is passed on to the timer as well, because that is what
    // cancels a running one.
    m_AgentDataSyncTime = value > 0 ? value : 0;
    if (AgentDataSyncTimer()) AgentDataSyncTimer()(m_AgentDataSyncTime);
}

// ---- the blocks of the process ----

namespace {
// Not owned. Null until SetAsProcessBlocks is called, and null again once that container is
// destroyed.
QTFCtrlBlocks* g_processBlocks = nullptr;
}

QTFCtrlBlocks* QTFCtrlBlocks::ProcessBlocks() {
    return g_processBlocks;
}

void QTFCtrlBlocks::SetAsProcessBlocks() {
    g_processBlocks = this;
}

QTFCtrlBlocks::QTFCtrlBlocks() = default;

// The process pointer is cleared first, so the destructors of the blocks do not call Forget on a
// container that is going away.
QTFCtrlBlocks::~QTFCtrlBlocks() {
    if (g_processBlocks == this) g_processBlocks = nullptr;
    std::vector<QTFCtrlBlock*> blocks;
    blocks.swap(m_Blocks);
    for (QTFCtrlBlock* block : blocks) DestroyObject(block);
}

// The process pointer stays set here, so each destroyed block calls back into Forget. Moving the
// pointers to a local vector first keeps that call from erasing elements of the vector being
// looped over. The hooks and the peripheral finder are kept.
void QTFCtrlBlocks::Clear() {
    std::vector<QTFCtrlBlock*> blocks;
    blocks.swap(m_Blocks);
    m_Retired.clear();
    m_Initialized = false;
    m_KQClientType = -1;
    for (QTFCtrlBlock* block : blocks) DestroyObject(block);
}

// The list holds raw owning pointers; they are released through DestroyObject, in Clear or in the
// destructor.
QTFCtrlBlock* QTFCtrlBlocks::Build(int32_t number, uint8_t handle, std::string name) {
    auto* block = new QTFCtrlBlock(number, handle, std::move(name));
    block->Register();
    m_Blocks.push_back(block);
    return block;
}

void QTFCtrlBlocks::Add(std::unique_ptr<QTFCtrlBlock> block) {
    block->Register();
    m_Blocks.push_back(block.release());
    m_Initialized = true;
}

// The completion number tells one receive from the next. If this side has three blocks and a
// receive brings four, the first received block moves the three to m_Retired and the other three
// are simply appended. The cached KQ client type is set aside too, since it was computed from the
// old blocks.
void QTFCtrlBlocks::AdoptReceived(QTFCtrlBlock* block) {
    const uint32_t receive = TransferCompletionNumber();
    if (receive != m_ReceiveNumber) {
        m_ReceiveNumber = receive;
        m_Retired = m_Blocks;
        m_Blocks.clear();
        m_RetiredKQClientType = m_KQClientType;
        m_KQClientType = -1;
        // The loop runs over a copy, so it does not depend on m_Retired staying unchanged while
        // blocks are handed over; Forget erases from that list.
        const std::vector<QTFCtrlBlock*> retired = m_Retired;
        for (QTFCtrlBlock* older : retired) RetireOnTransfer(older, &QTFCtrlBlocks::RestoreRetired);
    }
    m_Blocks.push_back(block);
    m_Initialized = true;
}

// A refused receive: the retired blocks come back in their order (the received ones are destroyed after).
void QTFCtrlBlocks::RestoreRetired(StdObjectBase* older) {
    QTFCtrlBlocks* blocks = g_processBlocks;
    if (blocks == nullptr) return;
    // This is called for one retired block at a time, but the first call puts the whole list back.
    // Later calls find their block already in place and stop here.
    if (std::find(blocks->m_Blocks.begin(), blocks->m_Blocks.end(), older) != blocks->m_Blocks.end()) return;
    blocks->m_Blocks = blocks->m_Retired;
    blocks->m_KQClientType = blocks->m_RetiredKQClientType;
}

// Compares pointers without reading the block, and an unknown pointer changes nothing. The
// remaining blocks keep their order, which the searches and GetKQClientType depend on.
void QTFCtrlBlocks::Forget(QTFCtrlBlock* block) {
    m_Blocks.erase(std::remove(m_Blocks.begin(), m_Blocks.end(), block), m_Blocks.end());
    m_Retired.erase(std::remove(m_Retired.begin(), m_Retired.end(), block), m_Retired.end());
}

void QTFCtrlBlocks::Init(const HandleLookup& lookup) {
    if (!m_Blocks.empty()) {
        QtfTrace(0, "QTFCtrlBlock::Init - QTFCtrlBlocks size %d violation!",
                 static_cast<int>(m_Blocks.size()));
        return;
    }
    for (int32_t number = 1; number <= 32; ++number) {
        const std::string name = "qtf" + std::to_string(number);
        const uint8_t handle = lookup(name);
        // Numbers without a client are skipped, so position and number can differ: with handles
        // for "qtf1" and "qtf3" alone, At(1) is QTF number 3. FindByQTFNumber is the way to look
        // up by number.
        if (handle == kQtfNoHandle) continue;
        Build(number, handle, name);
    }
    // Set even when no client was found, so an empty list counts as built and lookups return null
    // without the "not initialized" trace.
    m_Initialized = true;
}

void QTFCtrlBlocks::InitPlayback(const std::function<int32_t(const std::string& clientName)>& recorded) {
    if (!m_Blocks.empty()) {
        QtfTrace(0, "QTFCtrlBlock::Init - QTFCtrlBlocks size %d violation!",
                 static_cast<int>(m_Blocks.size()));
        return;
    }
    for (int32_t number = 1; number <= 33; ++number) {
        const std::string name = "qtf" + std::to_string(number);
        const int32_t handle = recorded ? recorded(name) : -1;
        // The range is checked before narrowing: -1 and 256 both become kQtfNoHandle, where a
        // plain cast of 256 would give handle 0.
        const uint8_t own = handle >= 0 && handle <= 0xFF ? static_cast<uint8_t>(handle) : kQtfNoHandle;
        Build(number, own, name);
    }
    m_Initialized = true;
}

void QTFCtrlBlocks::InitTestBlocks(int32_t ownSideIsA) {
    if (!m_Blocks.empty()) {
        QtfTrace(0, "QTFCtrlBlock::Init - QTFCtrlBlocks size %d violation!",
                 static_cast<int>(m_Blocks.size()));
        return;
    }
    for (int32_t number = 1; number <= 5; ++number) {
        Build(number, static_cast<uint8_t>(number), "qtf" + std::to_string(number));
    }
    // The list was empty before the loop, so the last block is number 5. It has no peripheral yet,
    // so this sets the present flag and restarts nothing.
    m_Blocks.back()->SetQTFPresentState(ownSideIsA, 1);
    m_Initialized = true;
}

bool QTFCtrlBlocks::Uninitialized(const char* operation) {
    if (m_Initialized) return false;
    QtfTrace(8, "QTFCtrlBlock::%s - QTFCtrlBlocks not initialized!", operation);
    return true;
}

// Peripherals with the same ID are served in list order, each call taking the next free block. The
// active side is reset so that no side from an earlier use is carried over. The peripheral pointer
// is not set here.
QTFCtrlBlock* QTFCtrlBlocks::Allocate(int32_t peripheralID) {
    if (Uninitialized("Allocate")) return nullptr;
    for (QTFCtrlBlock* block : m_Blocks) {
        if (block->GetQTFIdentifierAllocated() == 0 && block->GetPeripheralID() == peripheralID) {
            block->SetActiveSide(kQtfSideNone);
            block->SetQTFIdentifierAllocated(1);
            return block;
        }
    }
    QtfTrace(0, "QTFCtrlBlock::Allocate - Failed to find a QTF configured for Peripheral %d", peripheralID);
    return nullptr;
}

void QTFCtrlBlocks::Release(QTFCtrlBlock* block) {
    if (block == nullptr) return;
    // A block that is not among the blocks may be one a received state replaced and destroyed (its
    // peripherals go with the replaced control block): it is compared, never read.
    if (std::find(m_Blocks.begin(), m_Blocks.end(), block) == m_Blocks.end() ||
        FindByQTFNumber(block->GetQTFNumber()) != block) {
        QtfTrace(0, "QTFCtrlBlock::Release - mismatching controllers!");
    } else if (block->GetQTFIdentifierAllocated() != 0) {
        // The peripheral ID is kept, so a later Allocate with the same ID can claim this block
        // again.
        block->SetQTFIdentifierAllocated(0);
        block->SetPeripheral(nullptr);
    } else {
        QtfTrace(0, "QTFCtrlBlock::Release - QTFIdentifier not allocated!");
    }
}

std::vector<int32_t> QTFCtrlBlocks::SimplifiedVRUPeripheralIDs() {
    std::vector<int32_t> ids;
    for (QTFCtrlBlock* block : m_Blocks)
        if (block->GetClientType() == 13) ids.push_back(block->GetPeripheralID());
    return ids;
}

// Several playback blocks can share kQtfNoHandle, and a search for 255 would return the first of
// them; ClientStatus therefore turns that value away beforehand.
QTFCtrlBlock* QTFCtrlBlocks::FindByXRBHandle(uint8_t handle) {
    if (Uninitialized("FindByXRBHandle")) return nullptr;
    for (QTFCtrlBlock* block : m_Blocks)
        if (block->GetXRBHandle() == handle) return block;
    return nullptr;
}

QTFCtrlBlock* QTFCtrlBlocks::FindByQTFNumber(int32_t number) {
    if (Uninitialized("FindByQTFNumber")) return nullptr;
    for (QTFCtrlBlock* block : m_Blocks)
        if (block->GetQTFNumber() == number) return block;
    return nullptr;
}

QTFCtrlBlock* QTFCtrlBlocks::FindByPeripheralClientType(int32_t peripheralID, int32_t clientType) {
    if (Uninitialized("FindByPeripheralClientType")) return nullptr;
    for (QTFCtrlBlock* block : m_Blocks)
        if (block->GetPeripheralID() == peripheralID && block->GetClientType() == clientType) return block;
    return nullptr;
}

// With two or more blocks the result is cached until Clear or a state transfer, so the client
// types must be in place before the first call. Without blocks the answer is -1 and nothing is
// cached.
int32_t QTFCtrlBlocks::GetKQClientType() {
    if (m_KQClientType != -1) return m_KQClientType;
    auto setWBXR = [this] {
        if (m_SetWBXR) m_SetWBXR();
    };
    if (m_Blocks.empty()) return -1;
    const int32_t first = m_Blocks.front()->GetClientType();
    int32_t result = first;
    // A single block's type is returned uncached, so the WBXR hook runs again on every call for
    // types 30, 51 and 52.
    if (m_Blocks.size() == 1) {
        if (first == 30 || first == 51 || first == 52) setWBXR();
        return first;
    }
    if (first == 51 || first == 52) {
        setWBXR();
    } else {
        if (first == 30) setWBXR();
        // Blocks of the first block's type are skipped, and each differing block overwrites the
        // result, so the last one decides. Types 13, 30 give 42; types 13, 30, 51 give 51; types
        // 13, 51, 30 give 42 again. If the first block is 51 or 52, the loop is not entered and
        // that type wins.
        for (size_t i = 1; i < m_Blocks.size(); ++i) {
            const int32_t type = m_Blocks[i]->GetClientType();
            if (type == first) continue;
            if (type == 30) {
                setWBXR();
                result = 42;
            } else if (type == 51 || type == 52) {
                result = type;
                setWBXR();
            } else {
                result = 42;
            }
        }
    }
    m_KQClientType = result;
    return result;
}

int32_t QTFCtrlBlocks::GetOtherClientType(int32_t clientType) {
    for (QTFCtrlBlock* block : m_Blocks)
        if (block->GetClientType() != clientType) return block->GetClientType();
    return clientType;
}

void QTFCtrlBlocks::ResetAllClientStatus(int32_t sideIsA) {
    for (QTFCtrlBlock* block : m_Blocks) {
        block->SetQTFPresentState(sideIsA, 0);
        // Reported for each block, linked or not, after its flag is updated.
        if (m_ProcessStatus) m_ProcessStatus(sideIsA, block->GetXRBHandle(), 2);
    }
}

// Narrower than ResetAllClientStatus: a peripheral restarts only if its active side is the one
// cleared, a block with no active side is left alone, and no process status is reported.
void QTFCtrlBlocks::ClearSidePresent(int32_t sideIsA) {
    const int32_t side = sideIsA ? kQtfSideA : kQtfSideB;
    for (QTFCtrlBlock* block : m_Blocks) {
        block->ClearSide(sideIsA);
        if (block->GetPeripheral() != nullptr && block->GetActiveSide() == side)
            GetQtfLinkStates().SetState(*block->GetPeripheral(), QTF_NULL);
    }
}

// Only status 2 counts as absent; any other value marks the side present. Checking m_Initialized
// here returns false quietly, where FindByXRBHandle would trace.
bool QTFCtrlBlocks::ClientStatus(bool sideA, uint8_t handle, uint32_t status) {
    if (handle == kQtfNoHandle || !m_Initialized) return false;
    QTFCtrlBlock* block = FindByXRBHandle(handle);
    if (block == nullptr) return false;
    block->SetQTFPresentState(sideA ? 1 : 0, status == 2 ? 0 : 1);
    return true;
}

// A value name that matches none of the branches is ignored without a trace.
void QTFCtrlBlocks::GenericDataChanged(int32_t qtfNumber, const std::string& valueName, int32_t value) {
    QTFCtrlBlock* block = m_Initialized ? FindByQTFNumber(qtfNumber) : nullptr;
    if (block == nullptr) {
        LNQEventDataI2S1(kEventQtfGenericDataNoBlock, 0, 0, 0, nullptr, qtfNumber, value, valueName.c_str());
        return;
    }
    if (valueName == "ParentPeripheralID") {
        block->SetParentPeripheralID(value);
    } else if (valueName == "ClientType") {
        block->SetClientType(value);
    } else if (valueName == "PeripheralEnabled") {
        if (block->GetPeripheral() == nullptr) {
            // The event is only a notice: the value is still stored below, ready for when a
            // peripheral is linked.
            LNQEventDataI3(kEventQtfEnabledWithoutPeripheral, 0, 0, 0, nullptr, qtfNumber,
                           block->GetPeripheralID(), value);
        } else if (block->GetPeripheralEnabled() != 0 && value == 0) {
            // Only a change from enabled to 0 disables the peripheral; a repeated 0 does nothing
            // more.
            GetQtfLinkStates().DisablePeripheral(*block->GetPeripheral());
        }
        block->SetPeripheralEnabledValue(value);
    } else if (valueName == "PeripheralID") {
        // On a change from 5000 to 5001 the old link is cut on both ends before the new ID is
        // stored, so peripheral 5000 keeps no pointer to a block that now belongs to 5001.
        if (value != block->GetPeripheralID() && block->GetPeripheral() != nullptr) {
            block->GetPeripheral()->SetQTFCtrlBlock(nullptr);
            block->SetPeripheral(nullptr);
        }
        block->SetPeripheralIDValue(value);
        // The lookup also runs when the ID is unchanged, which links a peripheral that was added
        // since. If none is found or it refuses the block, the ID stays stored and Allocate can
        // still match it.
        PeripheralBase* peripheral = m_FindPeripheral ? m_FindPeripheral(value) : nullptr;
        if (peripheral != nullptr && peripheral->SetQTFCtrlBlock(block)) block->SetPeripheral(peripheral);
    }
}
