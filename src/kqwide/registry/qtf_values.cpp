// The per-QTF registry values: the generic values that tie QTF N to its peripheral (QTFS\qtfN\GenericData)
// and its call-control values (QVO\CallControl\qtfN), applied to the QTF control block of number N.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "kqwide/registry/qvo_registry.h"
#include "kqwide/registry/registry_values.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace registry_values {

namespace {

// Borrowed from the caller of SetQtfBlocks and not deleted here. It is null until then, so the
// callbacks test it before use.
QTFCtrlBlocks* g_blocks = nullptr;
std::function<void()> g_prepare;

// The order is fixed by the context word: OnGeneric takes index 1 to 4 and reads the entry one
// below it.
const char* const kGenericValues[] = {"PeripheralID", "PeripheralEnabled", "ClientType",
                                      "ParentPeripheralID"};

using Setter = void (QTFCtrlBlock::*)(int32_t);

// kAtLeastTen only raises the number and still goes through the row's setter; the last two are
// applied by calls of their own in OnCallControl.
enum class Special { kNone, kAtLeastTen, kMaxRouterCallKey, kAgentDataSync };

// The setter may be null only for kMaxRouterCallKey and kAgentDataSync, since OnCallControl calls
// through it for the other kinds.
struct CallControlValue {
    const char* name;
    Setter setter;
    Special special;
};

// The registry name and the setter's name are given apart because they can differ:
// "TransferEventsAssignNewTarget" is set by SetTransferEventsAssignNewCallTarget.
#define VALUE(name, field)                              \
    CallControlValue {                                  \
        name, &QTFCtrlBlock::Set##field, Special::kNone \
    }

// The position in this table is the low half of the context word. MaxConnectedTimeAllowedForCall
// stands before MaxRouterCallKeyObjDuration, whose setter checks against it, so keep that order.
const std::vector<CallControlValue> kCallControl = {
    VALUE("ZRDPeripheral", ZRDPeripheral),
    VALUE("MapPeripheralTargetsWithoutTrunkGroup", MapPeripheralTargetsWithoutTrunkGroup),
    VALUE("MaxQueueTimeAllowedForCall", MaxQueueTimeAllowedForCall),
    VALUE("MaxNullTimeAllowedForCall", MaxNullTimeAllowedForCall),
    VALUE("MaxAlertingTimeAllowedForCall", MaxAlertingTimeAllowedForCall),
    VALUE("MaxConnectedTimeAllowedForCall", MaxConnectedTimeAllowedForCall),
    VALUE("MaxClearedCallTimeAllowedForCall", MaxClearedCallTimeAllowedForCall),
    VALUE("DeliveredEventsRestartsServiceLevelTimer", DeliveredEventsRestartsServiceLevel),
    VALUE("TransferEventsAssignNewTarget", TransferEventsAssignNewCallTarget),
    VALUE("EstablishedEventsAssignNewTarget", EstablishedEventsAssignNewTarget),
    VALUE("QueuedEventsAssignNewTarget", QueuedEventsAssignNewTarget),
    VALUE("ConferenceEventsAssignNewTarget", ConferenceEventsAssignNewTarget),
    VALUE("CallsOfferedSumOfCompleted", CallsOfferedSumOfCompleted),
    VALUE("CountOutboundAgentCallsHandled", CountOutboundAgentCallsHandled),
    VALUE("DeliveredEventsRemoveQueuedSkillGroups", DeliveredEventsRemoveQueuedSkillGroups),
    VALUE("AlertingEventsRemoveQueuedSkillGroups", AlertingEventsRemoveQueuedSkillGroups),
    VALUE("DeliveredEventsResetASACalculation", DeliveredEventsResetASACalculation),
    VALUE("DontTranslationRouteConfiguredDNs", DontTranslationRouteConfiguredDNs),
    VALUE("TerminateCallsOnQTFRestarts", TerminateCallsOnQTFRestarts),
    VALUE("TransferEventsUsesExistingNewCalls", TransferEventsUsesExistingNewCalls),
    CallControlValue{"MaxRouterCallKeyObjDuration", nullptr, Special::kMaxRouterCallKey},
    VALUE("DisableTrunkReuseCheck", DisableTrunkReuseCheck),
    VALUE("NewCallOffersUpdateDNIS", NewCallOffersUpdateDNIS),
    VALUE("TakeBacknXferDigitDelayMs", TakeBacknXferDigitDelayMs),
    CallControlValue{"AgentDataSyncTime", nullptr, Special::kAgentDataSync},
    CallControlValue{"RNATCDHoldOffTimeoutInSeconds", &QTFCtrlBlock::SetRNATCDHoldOffTimeout,
                     Special::kAtLeastTen},
    VALUE("IgnoreNotConfigSG", IgnoreNotConfigSG),
    VALUE("OptimizeAgentStatesToRouter", OptimizeAgentStatesToRouter),
    VALUE("EnableACDTimeInterval", EnableACDTimeInterval),
    VALUE("DumpStateXfer", DumpStateXfer),
    CallControlValue{"HandleRNATimeInSeconds", &QTFCtrlBlock::SetHandleRNATime, Special::kAtLeastTen},
};

#undef VALUE

// Context words: the QTF number in the high 16 bits, the generic index (1 to 4) or the call-control row in
// the low 16 bits.
uintptr_t Word(int32_t qtfNumber, size_t low) {
    // QTF 3 with row 5 gives 0x30005. Both parts must fit in 16 bits: a larger row would run into
    // the QTF number, and the callbacks read back only 16 bits of the number.
    return (static_cast<uintptr_t>(qtfNumber) << 16) | low;
}

// The event is raised before the checks, so a value is reported even if its index is wrong or no
// control blocks are set.
void OnGeneric(const char*, const char* name, uint32_t value, uintptr_t context) {
    const auto index = static_cast<int32_t>(context & 0xFFFF);
    const auto qtfNumber = static_cast<int32_t>((context >> 16) & 0xFFFF);
    LNQEventDataI2S1(QVORegistry::kEventQtfGenericValue, 0, 0, 0, nullptr, qtfNumber,
                     static_cast<int32_t>(value), name);
    if (EventObserver())
        EventObserver()(QVORegistry::kEventQtfGenericValue, std::to_string(static_cast<int32_t>(value)),
                        name);
    // Guards the array access below, which subtracts 1; index 0 would read in front of the names.
    if (index < 1 || index > 4) {
        QVOTraceMessage(FAIL_CONTROLLER, "QVORegistry::QTFGenericDataCallback - Invalid index %d", index);
        return;
    }
    // With no blocks to take it, the value is dropped and a second event tells so.
    if (g_blocks == nullptr) {
        LNQEventDataI2S1(kEventQtfGenericDataNoBlock, 0, 0, 0, nullptr, qtfNumber,
                         static_cast<int32_t>(value), name);
        return;
    }
    g_blocks->GenericDataChanged(qtfNumber, kGenericValues[index - 1], static_cast<int32_t>(value));
}

void OnCallControl(const char* key, const char* name, uint32_t value, uintptr_t context) {
    const size_t row = context & 0xFFFF;
    const auto qtfNumber = static_cast<int32_t>((context >> 16) & 0xFFFF);
    if (row >= kCallControl.size()) return;
    const CallControlValue& entry = kCallControl[row];
    auto applied = static_cast<int32_t>(value);
    // Entries of 0 to 9 become 10. The number is raised here as well as in the registry, so the
    // block gets 10 even if there is no registry instance to write to.
    if (entry.special == Special::kAtLeastTen && value < 10u) {
        if (QVORegistry* registry = QVORegistry::Instance()) registry->WriteBack(key, name, 10);
        applied = 10;
    }
    // Missing blocks and an unknown QTF number end the same way: the value is reported as having
    // no block and is not kept for later.
    QTFCtrlBlock* block = g_blocks != nullptr ? g_blocks->FindByQTFNumber(qtfNumber) : nullptr;
    if (block == nullptr) {
        LNQEventDataI2S1(kEventQtfGenericDataNoBlock, 0, 0, 0, nullptr, qtfNumber, applied, name);
        if (EventObserver()) EventObserver()(kEventQtfGenericDataNoBlock, std::to_string(applied), name);
        return;
    }
    const std::string eventName = std::string(key) + "\\" + name;
    switch (entry.special) {
        case Special::kMaxRouterCallKey:
            // A result of 0 means the block refused the duration. It is traced with the connected
            // time it was checked against, and the early return keeps the applied event from being
            // raised.
            if (block->SetMaxRouterCallKeyObjDuration(applied) == 0) {
                LNQTraceMessage(
                    "QVO_CCMaxRouterCallKeyObjDuration:: Ignore setting %s with %d, value must be larger "
                    "then "
                    "MaxConnectedTimeAllowedForCall setting of %d",
                    eventName.c_str(), applied, block->GetMaxConnectedTimeAllowedForCall());
                return;
            }
            break;
        case Special::kAgentDataSync:
            block->SetAgentDataSyncTime(applied);
            break;
        // Covers kNone and kAtLeastTen, whose rows both carry a setter.
        default:
            (block->*entry.setter)(applied);
            break;
    }
    // Reached only once a setter has run, so the event reports the number in force, after any
    // raise to 10.
    RaiseValueEvent(QVORegistry::kEventValueApplied, applied, eventName);
}

}  // namespace

// The blocks must outlive the registry callbacks, or be replaced by null here before they go. An
// empty prepare function is allowed.
void SetQtfBlocks(QTFCtrlBlocks* blocks, std::function<void()> prepare) {
    g_blocks = blocks;
    g_prepare = std::move(prepare);
}

// The pointer is read after the prepare function has run, so the caller gets the blocks as that
// step left them; the result can still be null.
QTFCtrlBlocks* PrepareQtfBlocks() {
    if (g_prepare) g_prepare();
    return g_blocks;
}

// For QTF 3 the keys are QTFS\qtf3\GenericData and QVO\CallControl\qtf3.
void AddQtfValues(QVORegistry& registry, int32_t qtfNumber) {
    const std::string generic = "QTFS\\qtf" + std::to_string(qtfNumber) + "\\GenericData";
    const std::string callControl = "QVO\\CallControl\\qtf" + std::to_string(qtfNumber);
    // Generic indexes start at 1, so the context word carries i + 1; the call-control rows below
    // start at 0.
    for (size_t i = 0; i < 4; ++i)
        registry.GetDWORD(generic.c_str(), kGenericValues[i], &OnGeneric, Word(qtfNumber, i + 1));
    for (size_t i = 0; i < kCallControl.size(); ++i)
        registry.GetDWORD(callControl.c_str(), kCallControl[i].name, &OnCallControl, Word(qtfNumber, i));
}

}  // namespace registry_values
