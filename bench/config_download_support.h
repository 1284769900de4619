// The configuration download of the benchmarks: N rows of N/16 peripheral targets, 10N/16 dialed numbers
// (one routing client) and 5N/16 device targets, and a model (global object, control block and the
// peripheral model, whose peripherals keep their own dialed numbers) to apply them to through the table row
// handlers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "config/model_objects/dialed_number.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/peripheral_model.h"

namespace config_download {

using config_rows_test::Row;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kStart = 133'000'000'000'000'000ULL;
constexpr uint16_t kRoutingClient = 12;

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct Section {
    uint16_t table;
    uint16_t rows;
    std::vector<uint8_t> bytes;
};

// The sections of an N-row download.
inline std::vector<Section> Download(int64_t rows) {
    const auto targets = static_cast<uint16_t>(rows / 16);
    const auto numbers = static_cast<uint16_t>(rows * 10 / 16);
    const auto devices = static_cast<uint16_t>(rows * 5 / 16);
    Row peripheralTargets;
    for (int32_t i = 0; i < targets; ++i)
        peripheralTargets.Then(Row().I32(1000 + i).I32(-1).I32(5).I32(-1).Str(std::to_string(70000 + i)));
    Row dialedNumbers;
    for (int32_t i = 0; i < numbers; ++i) {
        dialedNumbers.Then(Row()
                               .I32(100000 + i)
                               .U16(kRoutingClient)
                               .U8(0)
                               .U8(0)
                               .I32(1)
                               .I32(0)
                               .Str("555" + std::to_string(1000000 + i))
                               .Str("label"));
    }
    Row deviceTargets;
    for (int32_t i = 0; i < devices; ++i)
        deviceTargets.Then(Row().I32(500000 + i).I32(1).I32(1).Str(std::to_string(8000000 + i)).Str("cfg"));
    return {{7, targets, std::move(peripheralTargets.bytes)},
            {12, numbers, std::move(dialedNumbers.bytes)},
            {20, devices, std::move(deviceTargets.bytes)}};
}

inline Row RoutingClientPeripheral() {
    Row row;
    row.U16(5).U16(kRoutingClient).U16(30).U16(1).U16(5).U16(47);
    row.I32(7).U16(10).U16(1).I32(3).U16(1).U8(1).U8(0).U8(0).U8(0).U8(2).U8(0);
    row.I32(4).I32(50).I32(0);
    return row.Str("PR5").Str("").Str("vars");
}

class Model {
  public:
    Model() {
        LNQSetOutputs(&m_Outputs);
        LNQSetDisplayToScreen(0);
        InitTimers(0, 0, kStart, kStart);
        RegisterTimers();  // as the program does: the timers are part of the state a partner receives
        config_tables::InstallListeners();
        InstallPeripheralModel();
        m_Info = GetGlobalInformation();
        m_Info->CreateGlobalObject();
        m_Info->CreateQVOCtrlBlock();
    }
    ~Model() {
        m_Info->DestroyQVOCtrlBlock();
        m_Info->DestroyGlobalObject();
        DeleteTimers();
        LNQSetOutputs(nullptr);
    }
    QVOCtrlBlock& Block() { return *m_Info->GetQVOCB(); }

    // Wipes the block and adds the routing client the dialed numbers belong to (not timed).
    void Fresh() {
        config_tables::WipeTables(Block());
        const Row peripheral = RoutingClientPeripheral();
        Apply({10, 1, peripheral.bytes});
    }
    void Apply(const Section& section) {
        config_tables::DispatchTableRows(Block(), section.table, 1, section.rows, section.bytes.data(),
                                         section.bytes.data() + section.bytes.size());
    }
    // Seconds to apply the download to a fresh block.
    double Time(const std::vector<Section>& download) {
        Fresh();
        const Clock::time_point start = Clock::now();
        for (const Section& section : download) Apply(section);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

  private:
    SilentOutputs m_Outputs;
    GlobalInformation* m_Info = nullptr;
};

}  // namespace config_download
