// Fuzz target for the agent table's row decoder (AgentConfig::BuildConfigData) and the agent attribute
// row decoder (AgentAttributeConfig, the same bytes read again): the fixed part, the nine
// floating strings, the skill-group and service lists with their padding, and the "/ID" options of the
// configuration parameter, on a control block with peripheral 5 (client type 51, so the default skill
// group is looked up too). Input: byte 0 the section's operation, bytes 1-2 the row count (little-endian),
// the rest the rows as received. Every accepted row advances the cursor by a positive multiple of 2 and
// stays inside the section; a refused one leaves the cursor where it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/decoders/config_rows.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/agent/agent_config.h"
#include "model/peripheral/peripheral_model.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct CountingReporter : config_rows::RowReporter {
    void RowRefused(uint16_t, const char*) override { ++refused; }
    int refused = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static bool initialised = (LNQSetOutputs(&outputs), RegisterPeripheralMaker(&MakeModelPeripheral), true);
    (void)initialised;
    if (size < 3) return 0;
    const int32_t operation = data[0];
    const uint16_t rowCount = static_cast<uint16_t>(data[1] | (data[2] << 8));
    // The rows are copied so that reading past their end is seen by the sanitizer.
    const std::vector<uint8_t> rows(data + 3, data + size);
    const uint8_t* cursor = rows.data();
    const uint8_t* end = cursor + rows.size();

    GlobalInformation* info = GetGlobalInformation();
    info->SetQTFHeartBeat(-1);
    info->SetProfileTimeout(0);
    info->SetZEPT(0);
    InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    info->GetQVOCB()->AddPeripheral(5, "PR5", 51);
    for (uint16_t i = 0; i < rowCount && cursor < end; ++i) {
        CountingReporter reporter;
        const uint8_t* before = cursor;
        auto record = AgentConfig::BuildConfigData(operation, cursor, end, reporter);
        if (record == nullptr) {
            if (cursor != before || reporter.refused != 1) __builtin_trap();
            break;
        }
        if (cursor <= before || cursor > end || (cursor - before) % 2 != 0) __builtin_trap();
        if (record->ConfigParam.size() > static_cast<size_t>(end - before)) __builtin_trap();
    }
    // The same bytes as agent attribute rows (12 bytes each).
    cursor = rows.data();
    for (uint16_t i = 0; i < rowCount && cursor < end; ++i) {
        CountingReporter reporter;
        const uint8_t* before = cursor;
        auto record = AgentAttributeConfig::BuildAgentAttributeConfig(operation, cursor, end, reporter);
        if (record == nullptr) {
            if (cursor != before || reporter.refused != 1) __builtin_trap();
            break;
        }
        if (cursor != before + AgentAttributeConfig::kRowSize || record->HasAttributes > 1) __builtin_trap();
    }
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    DeleteTimers();
    LNQ::DeleteTable(1);
    return 0;
}
