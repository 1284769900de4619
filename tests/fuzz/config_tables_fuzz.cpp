// Fuzz target for the section intake of the configuration tables: a sequence of table sections applied to
// one fresh control block through DispatchTableRows, so adds, deletes and updates of different tables meet
// (a route whose peripheral was deleted, a target re-filed twice ...). Input: sections back to back, each
// {table u8, operation u8, row count u16, byte length u16, rows}; a section whose length runs past the
// input takes what is left. Nothing may crash, read outside its section or leave a table out of step.
#include <cstddef>
#include <cstdint>

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "platform/byte_order.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

// Every count member matches what its table holds.
void CheckTables(QVOCtrlBlock& block) {
    if (block.GetNumPeripheralTargets() != block.GetPeripheralTargetTable().GetCount() ||
        block.GetNumPeripheralTargets() != block.GetPeripheralTargetDNISTable().GetCount() ||
        block.GetNumPrecisionQueues() != block.GetPrecisionQueueTable().GetCount() ||
        block.GetNumSkillTargetIDs() != block.GetSkillTargetTable().GetCount() ||
        block.GetNumPeripherals() > QVOCtrlBlock::kMaxPeripherals) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    config_tables::InstallListeners();
    static SilentOutputs outputs;
    static bool initialised = false;
    if (!initialised) {
        LNQSetOutputs(&outputs);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        initialised = true;
    }
    GlobalInformation* info = GetGlobalInformation();
    config_tables::SetAgentAttributeTablesEnabled((size & 1) != 0);
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock& block = *info->GetQVOCB();
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    while (end - cursor >= 6) {
        const uint16_t table = cursor[0];
        const uint8_t operation = cursor[1];
        const uint16_t rowCount = platform::LoadU16(cursor + 2);
        size_t length = platform::LoadU16(cursor + 4);
        cursor += 6;
        if (length > static_cast<size_t>(end - cursor)) length = static_cast<size_t>(end - cursor);
        // The rows are copied so that a read past the section is a read past the allocation.
        auto* rows = new uint8_t[length];
        for (size_t i = 0; i < length; ++i) rows[i] = cursor[i];
        config_tables::DispatchTableRows(block, table, operation, rowCount, rows, rows + length);
        delete[] rows;
        cursor += length;
        CheckTables(block);
    }
    block.DeleteAllObjects();  // a wipe, which also forgets the peripherals' dialed number tables
    info->DestroyQVOCtrlBlock();
    LNQ::DeleteTable(1);
    return 0;
}
