// Fuzz target for the configuration row decoders, the handlers of the device target, dialed number,
// dialed number plan and expanded call variable tables, and the section intake of every table (the
// central tables of services, trunks, skill groups, trunk groups, service arrays, routing clients,
// translation routes, service level thresholds and call types, the media classes and MRDs included).
// Input: byte 0 picks the reader
// (bits 0-1: 0 decode only, 2 decode only with the decoders of the central tables, 1 apply through one of
// those handlers, 3 the section intake, each on a fresh control block; bits 2-7 the table), byte 1 is the
// section's operation, bytes 2-3 the row count (little-endian), the rest the rows as received.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/device_target.h"
#include "config/model_objects/dialed_number.h"
#include "config/model_objects/expanded_call_variable.h"
#include "config/objects/central_table_handlers.h"
#include "config/rows/central_rows_test_support.h"
#include "config/rows/pending_routing_clients.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/multichannel/media_configuration.h"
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

constexpr uint16_t kHandledTables[] = {config_rows::kTableDeviceTargets,
                                       config_rows::kTableExpandedCallVariables,
                                       config_rows::kTableDialedNumbers, config_rows::kTableDialNumberPlans};

void DecodeSection(uint16_t table, int32_t operation, uint16_t rowCount, const uint8_t* cursor,
                   const uint8_t* end, bool central = false) {
    CountingReporter reporter;
    for (uint16_t i = 0; i < rowCount; ++i) {
        const uint8_t* before = cursor;
        std::string rendered;
        const bool read =
            central ? central_rows_test::DecodeRow(table, operation, cursor, end, reporter, &rendered)
                    : config_rows_test::DecodeRow(table, operation, cursor, end, reporter, &rendered);
        if (!read) {
            // Refused: the cursor stays, one refusal (the route row's reader reports none).
            if (cursor != before || reporter.refused != (central && table == 3 ? 0 : 1)) __builtin_trap();
            return;
        }
        // Every accepted row advances by a positive multiple of 4 and stays inside the section.
        if (cursor <= before || cursor > end || (cursor - before) % 4 != 0) __builtin_trap();
    }
}

// table 0xFFFF: the section goes through the section intake as a section of `intakeTable`.
void ApplySection(uint16_t table, int32_t operation, uint16_t rowCount, const uint8_t* rows,
                  const uint8_t* end, uint16_t intakeTable = 0) {
    GlobalInformation* info = GetGlobalInformation();
    info->SetQTFHeartBeat(-1);
    info->SetProfileTimeout(0);
    info->SetZEPT(0);
    InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock& block = *info->GetQVOCB();
    PeripheralBase* routingClient = block.AddPeripheral(7, "rc", 47);
    // The routing client's own dialed number tables, gone with the input.
    DialedNumberTables tables;
    SetDialedNumberTablesLookup([&tables, routingClient](PeripheralBase& peripheral) {
        return &peripheral == routingClient ? &tables : nullptr;
    });
    auto& reporter = config_rows::DefaultRowReporter();
    switch (table) {
        case 0xFFFF:
            config_tables::DispatchTableRows(block, intakeTable, static_cast<uint8_t>(operation), rowCount,
                                             rows, end);
            break;
        case config_rows::kTableDeviceTargets:
            ConfigureDeviceTargets(block, operation, rowCount, rows, end);
            if (CountDeviceTargets(block) > rowCount) __builtin_trap();
            RemoveAllDeviceTargets(block);
            break;
        case config_rows::kTableExpandedCallVariables:
            ConfigureExpandedCallVariables(block, operation, rowCount, rows, end);
            if (CountExpandedCallVariables(block) > rowCount) __builtin_trap();
            RemoveAllExpandedCallVariables(block);
            break;
        case config_rows::kTableDialedNumbers:
            config_rows::ReadSection<config_rows::DialedNumberConfigRecord>(
                operation, rowCount, rows, end, reporter,
                [&](const config_rows::DialedNumberConfigRecord& r) {
                    ConfigureDialedNumber(*routingClient, r);
                });
            break;
        default:
            config_rows::ReadSection<config_rows::DialedNumberPlanConfigRecord>(
                operation, rowCount, rows, end, reporter,
                [&](const config_rows::DialedNumberPlanConfigRecord& r) {
                    ConfigureDialedNumberPlan(*routingClient, r);
                });
            break;
    }
    tables.RemoveAll();
    SetDialedNumberTablesLookup(nullptr);
    config_rows::ClearPendingRoutingClientConfigs();
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    DeleteTimers();
    LNQ::DeleteTable(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    config_tables::InstallListeners();
    config_objects::InstallCentralTableHandlers();
    media_configuration::InstallMediaConfiguration(true);  // the media class and MRD tables
    static SilentOutputs outputs;
    static bool initialised = (LNQSetOutputs(&outputs), RegisterPeripheralMaker(&MakeModelPeripheral), true);
    (void)initialised;
    if (size < 4) return 0;
    const uint8_t pick = data[0];
    const int32_t operation = data[1];
    const uint16_t rowCount = static_cast<uint16_t>(data[2] | (data[3] << 8));
    // The rows are copied so that reading past their end is seen by the sanitizer.
    const std::vector<uint8_t> rows(data + 4, data + size);
    const uint8_t* begin = rows.data();
    const uint8_t* end = begin + rows.size();
    const size_t tables =
        sizeof(config_rows_test::kDecodedTables) / sizeof(config_rows_test::kDecodedTables[0]);
    switch (pick & 3) {
        case 1:
            ApplySection(kHandledTables[(pick >> 2) % 4], operation, rowCount, begin, end);
            break;
        case 3:
            ApplySection(0xFFFF, operation, rowCount, begin, end, static_cast<uint16_t>(pick >> 2));
            break;
        case 2: {
            const size_t central =
                sizeof(central_rows_test::kDecodedTables) / sizeof(central_rows_test::kDecodedTables[0]);
            DecodeSection(central_rows_test::kDecodedTables[(pick >> 2) % central], operation, rowCount,
                          begin, end, true);
            break;
        }
        default:
            DecodeSection(config_rows_test::kDecodedTables[(pick >> 2) % tables], operation, rowCount, begin,
                          end);
            break;
    }
    return 0;
}
