/*
 * Turns two request words into calls of the trace switch functions and into the matching state
 * bits of two stored words. ApplyDebugControlFlags reads the current words from the control block,
 * Apply runs the switches and works out the new words, and these go back to the block and, when
 * saving, to the registry. A switch that is selected neither directly nor through the group keeps
 * its state.
 */
#include "operations/admin/debug_flags.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/operations_services.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/registry/qvo_registry.h"

namespace debug_flags {

namespace {

// The switches the group covers: word-1 bits and word-2 bits.
constexpr int kGroupWord1[] = {4, 2, 7, 8, 5};
// Both lists must agree with kGroupWord1Bits and kGroupWord2Bits: switches 0, 1, 6 and 8 moved up
// by 16 give 0x1430000.
constexpr int kGroupWord2[] = {0, 1, 6, 8};
// Word 2 in the order applied: the individual switches the group covers come first, the group after them.
constexpr int kWord2Order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 9, 10, 11, 12, 14, 15};
constexpr int kGroupBit = 9;

// Changes one state bit and passes the rest through, lower half included: bit 3 switched on sets
// 0x80000.
uint32_t SetState(uint32_t word, int bit, bool on) {
    const uint32_t value = 1u << (16 + bit);
    return on ? (word | value) : (word & ~value);
}

void Switch(GlobalObject& global, int word, int bit, bool on) {
    // A slot without a function is skipped here, but Apply still records the requested state in
    // the word.
    if (DebugFlagSwitch set = DebugFlagSwitches(word)[bit]) set(global, on ? 1 : 0);
}

bool Selected(uint32_t request, int bit) {
    return (request & (1u << bit)) != 0;
}

bool State(uint32_t request, int bit) {
    return (request & (1u << (16 + bit))) != 0;
}

}  // namespace

Words Apply(GlobalObject& global, Words current, uint32_t request1, uint32_t request2) {
    Words words = current;
    for (int bit = 0; bit < 16; ++bit) {
        if (!Selected(request1, bit)) continue;
        Switch(global, 1, bit, State(request1, bit));
        words.word1 = SetState(words.word1, bit, State(request1, bit));
    }
    for (int bit : kWord2Order) {
        if (!Selected(request2, bit)) continue;
        const bool on = State(request2, bit);
        if (bit != kGroupBit) {
            Switch(global, 2, bit, on);
            words.word2 = SetState(words.word2, bit, on);
            continue;
        }
        for (int groupBit : kGroupWord1) Switch(global, 1, groupBit, on);
        for (int groupBit : kGroupWord2) Switch(global, 2, groupBit, on);
        // The masks cover the member switches only, so the group's own state bit, 0x2000000, is
        // not recorded.
        words.word1 = on ? (words.word1 | kGroupWord1Bits) : (words.word1 & ~kGroupWord1Bits);
        words.word2 = on ? (words.word2 | kGroupWord2Bits) : (words.word2 & ~kGroupWord2Bits);
    }
    return words;
}

void ApplyDebugControlFlags(uint32_t request1, uint32_t request2, bool save) {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info->PeekGlobalObject();
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    if (global == nullptr || block == nullptr) return;
    Words current;
    current.word1 = static_cast<uint32_t>(block->GetDebugControlFlags1());
    current.word2 = static_cast<uint32_t>(block->GetDebugControlFlags2());
    const Words words = Apply(*global, current, request1, request2);
    block->SetDebugControlFlag(static_cast<int32_t>(words.word1), 1);
    block->SetDebugControlFlag(static_cast<int32_t>(words.word2), 2);
    if (!save) return;
    if ((request2 & (kGroupSelect | kTraceDefaultSelect)) != 0) {
        // The on bit counts only together with the select bit. Switching the group off still
        // leaves call tracing on when 0x10000000 remains set in the resulting word 2.
        const bool groupOn = (request2 & kGroupSelect) != 0 && (request2 & kGroupOn) != 0;
        const bool callTrace = groupOn || (words.word2 & kTraceDefaultOn) != 0;
        QVORegistry::SetLNQTraceMaskBits(callTrace ? kCallTraceBit : 0);
    }
    QVORegistry::SetQVOValue(words.word1, "DebugControlFlags1");
    QVORegistry::SetQVOValue(words.word2, "DebugControlFlags2");
}

}  // namespace debug_flags
