// Fuzz target for the KQ agent link, the application paths and maintenance mode as outside input drives
// them: a sequence of operations on one fresh control block, each a one-byte code and its bytes: VKT
// statuses of either side, the KQ agent process of a side coming and going, CTRLR_SYNC_TABLE_REQ bodies,
// application path rows and client sessions, the pending-down monitor on a moving clock, maintenance-mode
// requests, answers and errors. Nothing may crash, end the process or leave the active path list out of
// step with its count.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/decoders/config_rows.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/peripheral_model.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/link_messages.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/process_exit.h"
#include "platform/byte_order.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};
// SendWeights is the one call here with a result. It always reports success, so a failed send of
// weights is not exercised.
struct SilentMessages : LinkMessages {
    void SendIC(uint8_t, uint8_t, const std::vector<uint8_t>&) override {}
    void SendPD(uint8_t, uint8_t, const std::vector<uint8_t>&) override {}
    void SendKQAgentActivation(const std::vector<uint8_t>&) override {}
    bool SendWeights(int32_t, int32_t) override { return true; }
    void SendKQStatus(uint8_t, int32_t, const std::vector<uint8_t>&) override {}
};
struct SilentRecords : AppPathRecordSender {
    void Send(const uint8_t*, uint32_t) override {}
};
// A refused row leaves no trace here; the operations that read rows go by the result of Read
// alone.
struct NullReporter : config_rows::RowReporter {
    void RowRefused(uint16_t, const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static SilentMessages messages;
    static SilentRecords records;
    static bool initialised = false;
    // These settings are process-wide and hold pointers to the statics above, so they are made
    // once and outlive every input. What must be fresh for each input is created after this block.
    if (!initialised) {
        LNQSetOutputs(&outputs);
        InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
        SetLinkMessages(&messages);
        // Both hooks are empty, so that what goes through them lets the input sequence carry on.
        process_exit::SetTestHooks({[] {}, [](uint32_t, uint32_t) {}});
        SetAppPathRecordSender(&records);
        InstallAppPaths();
        RegisterPeripheralMaker(&MakeModelPeripheral);
        initialised = true;
    }
    GlobalInformation* info = GetGlobalInformation();
    // The global object is made before the control block and destroyed after it. Both references
    // below are valid only until the destroy calls at the end.
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock& block = *info->GetQVOCB();
    GlobalObject& global = *info->PeekGlobalObject();
    // The clock counts in units of 100 ns and restarts at the timers' start value for each input,
    // so a result does not depend on earlier inputs.
    uint64_t now = 133000000000000000ull;
    global.SetCurrentTime(now, 0);
    NullReporter reporter;
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    // An operation takes five bytes, used or not; a tail of fewer than five is ignored.
    while (end - cursor >= 5) {
        const uint8_t op = cursor[0];
        // The operands are sign-extended, so one byte can also give a negative number: 0xFF
        // becomes -1, 0x80 becomes -128.
        const int32_t a = static_cast<int8_t>(cursor[1]);
        const int32_t b = static_cast<int8_t>(cursor[2]);
        const int32_t c = static_cast<int8_t>(cursor[3]);
        const int32_t d = static_cast<int8_t>(cursor[4]);
        cursor += 5;
        // These three are built anew for each operation, so only what they keep outside
        // themselves, as in the control block, carries over to the next one.
        KQLink link(block, *info);
        MaintenanceMode mm(block, *info);
        AppPaths paths(block);
        // Every code maps to an operation: 27, for example, gives 27 % 12 = 3, an application path
        // row.
        switch (op % 12) {
            case 0:
                link.SetVKTServiceState(a & 1, b & 1, c & 1, d & 1);
                break;
            case 1:
                if (b & 1)
                    link.KQAgentSideInService(a & 1);
                else
                    link.KQAgentSideOutOfService(a & 1, c & 1);
                break;
            case 2: {
                // A CTRLR_SYNC_TABLE_REQ of up to `a` bytes from what follows.
                size_t length = static_cast<size_t>(a & 0x7F);
                // The mask allows 0 to 127 bytes, and this cuts the length to what is left, so the
                // cursor never passes the end. With a = 100 and 40 bytes left, the body is 40
                // bytes.
                if (length > static_cast<size_t>(end - cursor)) length = static_cast<size_t>(end - cursor);
                // The copy has exactly the body's size, so that a sanitizer can see a read past
                // its end, which would otherwise land in the rest of the input.
                const std::vector<uint8_t> body(cursor, cursor + length);
                link.ProcessCtrlrSyncTableReq(body.data(), body.data() + body.size());
                cursor += length;
                break;
            }
            case 3: {
                uint8_t row[8];
                // A negative operand fills the whole field: -1 is stored as 0xFFFFFFFF.
                platform::StoreU32(row, static_cast<uint32_t>(b));
                platform::StoreU32(row + 4, static_cast<uint32_t>(c));
                const uint8_t* at = row;
                config_rows::ApplicationPathConfigRecord record;
                if (config_rows::ApplicationPathConfigRecord::Read(a & 3, at, row + 8, record, reporter))
                    paths.ConfigureApplicationPath(record);
                break;
            }
            case 4: {
                uint8_t row[12];
                platform::StoreU32(row, static_cast<uint32_t>(b));
                platform::StoreU32(row + 4, static_cast<uint32_t>(c));
                platform::StoreU32(row + 8, static_cast<uint32_t>(d));
                const uint8_t* at = row;
                config_rows::ApplicationPathMemberConfigRecord record;
                // The low two bits of a give Read a first argument of 0 to 3. A row that does not
                // read never reaches the paths.
                if (config_rows::ApplicationPathMemberConfigRecord::Read(a & 3, at, row + 12, record,
                                                                         reporter))
                    paths.ConfigureApplicationPathMember(record);
                break;
            }
            case 5: {
                bool already = false;
                // Only a path this call has newly added is brought online; one that was already
                // there, or was not added, is left as it is.
                if (paths.AddActiveApplicationPath(b, a, c, &already) == kAppPathAdded && !already)
                    paths.BringPathOnline(b);
                break;
            }
            case 6:
                paths.SetAppPathOutOfService(b, now, a, c);
                break;
            case 7:
                // Time moves forward by 0 to 127 seconds, never back: a = 30 adds 300000000 units.
                // The global object gets the new time before the monitor runs, and later
                // operations of type 6 pass it too.
                now += static_cast<uint64_t>(a & 0x7F) * 10000000ull;
                global.SetCurrentTime(now, 0);
                paths.MonitorPendingDownAppPathMembers();
                break;
            case 8:
                // At most four peripherals are added per input, which bounds the model's size. The
                // number b may be negative or repeat an earlier one.
                if (block.GetNumPeripherals() < 4) block.AddPeripheral(b, "p", c & 0x3F);
                break;
            case 9:
                mm.Request(a & 1);
                break;
            case 10:
                mm.ProcessMaintenanceMode(a & 1);
                break;
            case 11:
                mm.HandleErrorsDuringMM("fuzz", a & 1, b & 7);
                break;
        }
        // Checked after every operation, so a trap points at the one that broke the list. A
        // negative count needs its own test, because the loop below would simply not run.
        if (paths.GetNumActiveApplicationPaths() < 0) __builtin_trap();
        for (int32_t i = 0; i < paths.GetNumActiveApplicationPaths(); ++i)
            if (paths.GetActiveApplicationPath(i) == nullptr) __builtin_trap();
    }
    // This must come before the destroy calls, as it writes through a reference to the global
    // object.
    global.SetMaintenanceModeState(0);
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    return 0;
}
