// Fuzz target for qvo-tdm's congestion-control rows (table 40) among the peripherals they decide over
// (table 10), and its forms of the precision queue, attribute, agent attribute and agent target rule tables
// (37, 38, 39, 41, 42): sections applied to one fresh control block through DispatchTableRows with the TDM
// handlers registered, so rows of any length, label and deployment type meet any set of peripherals. Input:
// sections back to back, each {table u8, operation u8, row count u16, byte length u16, rows}; a section whose
// length runs past the input takes what is left. Nothing may crash or read outside its section, and the KQ
// service request type stays 0, 1 or 2.
#include <cstddef>
#include <cstdint>

#include "config/config_tables.h"
#include "config/table_catalogue.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/controller/tdm_config_tables.h"
#include "flavour/tdm/controller/tdm_controller_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "platform/byte_order.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    config_tables::InstallListeners();
    static SilentOutputs outputs;
    static bool initialised = false;
    if (!initialised) {
        LNQSetOutputs(&outputs);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        config_tables::ReplaceTableHandler(40, &ConfigureTdmCongestionControl);
        tdm_config_tables::InstallTdmConfigTables();
        initialised = true;
    }
    GlobalInformation* info = GetGlobalInformation();
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock& block = *info->GetQVOCB();
    block.Flags().m_QEXEnabled = static_cast<uint8_t>(size & 1);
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
        if (table == 10 || table == 40 || table == 37 || table == 38 || table == 39 || table == 41 ||
            table == 42)
            config_tables::DispatchTableRows(block, table, operation, rowCount, rows, rows + length);
        delete[] rows;
        cursor += length;
        const int32_t type = block.Flags().m_KQServiceRequestType;
        if (type < 0 || type > 2) __builtin_trap();
    }
    block.DeleteAllObjects();
    info->DestroyQVOCtrlBlock();
    LNQ::DeleteTable(1);
    return 0;
}
