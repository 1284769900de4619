// The admin requests that change the running process or report on its tracing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "controller/autocheck/auto_checksum.h"
#include "controller/controller_settings.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/registry/registry_key.h"
#include "foundation/transfer/transfer_builder.h"
#include "kqwide/registry/qvo_registry.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/agent/agent.h"
#include "model/call/call.h"
#include "model/multichannel/mrd_performance.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/admin/admin_handlers.h"
#include "operations/admin/admin_model.h"
#include "operations/admin/debug_flags.h"
#include "operations/admin/state_file_name.h"
#include "operations/admin/status_text.h"
#include "operations/capture/capture_service.h"
#include "operations/kq_link/process_exit.h"
#include "platform/machine/runtime_dir.h"
#include "statistics/peripheral/peripheral_perform.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/trunk_group/trunk_group_providers.h"
#include "statistics/trunk_group/trunk_group_statistics.h"

namespace admin {

namespace {

// The checksum and the state file are both built with this version, so they describe the same form
// of the state.
constexpr uint16_t kStateVersion = 1;
constexpr uint32_t kExitCode = 9999;
constexpr mode_t kStateFilesDirectoryMode = 0700;

constexpr const char* kTracingLevelsHeading = "\nQVO Current Tracing Levels\n\n";

// The texts of the two debug-control words, each followed by a newline, and a blank line.
std::string TracingWords() {
    // Without a control block the text is just the two closing newlines, so callers can append it
    // unconditionally.
    std::string text;
    if (QVOCtrlBlock* block = Block()) {
        char word[1024];
        block->FormatDebugControlFlags1(word, sizeof word);
        text += word;
        text += "\n";
        block->FormatDebugControlFlags2(word, sizeof word);
        text += word;
    }
    return text + "\n\n";
}

// The directory of the state files that the admin tool names: the registry's, else a directory of their own
// below the runtime directory (never the runtime directory itself, whose files, the registry store among
// them, a name of the tool's would replace).
std::string StateFileDirectory() {
    // The registry value is used only if it is a REG_SZ and not empty; a missing key, another type
    // or an empty text falls through to the default directory.
    const std::string path = ControllerSettingsRoot(GetGlobalInformation()->GetRegBase()) + "\\QVO";
    RegistryKey key;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (key.Open(path.c_str(), platform::kKeyRead, HKEY_LOCAL_MACHINE) &&
        key.QueryValue(kStateFileDirectoryValue, &type, &data) && type == platform::REG_SZ) {
        std::string directory(data.begin(), data.end());
        // The stored data may carry its terminating NUL. Left in, it would end the path at the
        // directory once "/" and the file name are appended and c_str() is taken, so the text is
        // cut at the first NUL.
        directory.resize(directory.find('\0') == std::string::npos ? directory.size() : directory.find('\0'));
        if (!directory.empty()) return directory;
    }
    // The result of mkdir is not looked at: it fails normally when the directory is already there,
    // and a directory that could not be made shows up when the state file is opened. A directory
    // named by the registry is not created here.
    const std::string own = platform::RuntimePath("state_files");
    ::mkdir(own.c_str(), kStateFilesDirectoryMode);
    return own;
}

}  // namespace

// Builds the whole state just to take its checksum. The result goes to the trace and no reply is
// sent.
void HandleChecksum(const AdminRequest& /*request*/) {
    TransferBuilder builder;
    builder.BuildState(kStateVersion);
    LNQTraceMessage("CheckSum: %08X", builder.GetChecksum());
}

// The services are stopped before the process ends, so this order must stay.
void HandleExit(const AdminRequest& /*request*/) {
    LNQTraceMessage("ProcessQVOAdminMsgs: Request to exit process from exit_qvo command.");
    process_exit::StopServices();
    process_exit::Exit(kExitCode, 0);
}

// Takes the name from the record, creates the file with its permissions set, and only then builds
// and writes the state. Failures go to the trace; this request sends no reply.
void HandleWriteStateFile(const AdminRequest& request) {
    std::string name;
    // Read gives null for an acceptable name and otherwise the reason, which completes the trace
    // line. Names with a slash, "." and ".." are refused, so the path below stays directly in the
    // state directory.
    const char* refusal = state_file_name::Read(request.record, request.length, &name);
    if (refusal != nullptr) {
        LNQTraceMessage("ProcessQVOAdminMsgs - ADMIN_WRITE_STATE_FILE: the file name %s: refused.", refusal);
        return;
    }
    const std::string path = StateFileDirectory() + "/" + name;
    // The state holds the model: the file is made readable by its owner only, before anything is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The mode given to open counts only when the file is created; an existing file keeps its old
    // one, which is why fchmod follows. O_NOFOLLOW makes the open fail if the name is a symbolic
    // link. The descriptor is closed on the fchmod failure too.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0) ::close(fd);
        LNQTraceMessage("ProcessQVOAdminMsgs - ADMIN_WRITE_STATE_FILE: unable to create %s.", path.c_str());
        return;
    }
    ::close(fd);
    // The file already exists, empty, when the builder gets its path; the descriptor closed above
    // served only to prepare it.
    TransferBuilder builder;
    builder.BuildState(kStateVersion);
    builder.WriteStateFile(path.c_str());
}

void HandleEndTestCase(const AdminRequest& /*request*/) {
    capture::HandleEndTestCase();
}

void HandleNewCap(const AdminRequest& request) {
    capture::HandleNewCapRequest(static_cast<uint32_t>(request.Int(0)),
                                 static_cast<uint32_t>(request.Int(4)));
}

void HandleAutoChecksum(const AdminRequest& request) {
    autocheck::StartAutoChecksum(static_cast<uint32_t>(request.Int(0)),
                                 static_cast<uint32_t>(request.Int(4)));
}

// In both words the low 16 bits select switches and the high 16 bits give their values. A second
// word of 0x00010001 turns the CTI trace on, and 0x00000001 turns it off.
void HandleSetDebugFlags(const AdminRequest& request) {
    debug_flags::ApplyDebugControlFlags(static_cast<uint32_t>(request.Int(0)),
                                        static_cast<uint32_t>(request.Int(4)), true);
}

// Switches tracing for an agent, a skill group or both, on one peripheral. An empty agent ID, or a
// skill group number of 0 or less, leaves that part out. The reply is sent in every case and its
// text is empty when nothing failed.
void HandleTraceControl(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(8);
    const std::string agentID = request.Text(12, kAgentIDSize);
    const int32_t skillGroupNumber = request.Int(28);
    const bool on = request.Int(36) != 0;
    std::string text;
    Peripheral* peripheral = FindPeripheral(peripheralID);
    // This can be null even though the peripheral was found; both lookups below then report their
    // object as not found.
    PeripheralAgents* agents =
        peripheral != nullptr ? PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral)) : nullptr;
    if (peripheral == nullptr) {
        text = Format("Can't find peripheral %d.\n", peripheralID);
    } else {
        if (!agentID.empty()) {
            Agent* agent = agents != nullptr ? agents->FindAgentByPeripheralNumber(agentID.c_str()) : nullptr;
            if (agent != nullptr)
                agent->SetTracing(on);
            else
                text = Format("Can't find agent %s on Peripheral %d to control tracing.\n", agentID.c_str(),
                              peripheralID);
        }
        if (skillGroupNumber > 0) {
            AgentGroupPerform* group = agents != nullptr
                                           ? agents->FindAgentGroupPerformByPeripheralNumber(skillGroupNumber)
                                           : nullptr;
            if (group != nullptr)
                group->SetAgentTracing(on ? 1 : 0);
            else
                text = Format("Can't find skill group %d on Peripheral %d to control tracing.\n",
                              skillGroupNumber, peripheralID);
        }
    }
    request.Reply(0, 4, text);
}

void HandleMemoryLeakage(const AdminRequest& /*request*/) {
    LNQTraceMessage("HandleMemoryLeakageRequest - This feature is enabled only in debug mode");
}

void HandleShowTracing(const AdminRequest& request) {
    std::string text;
    status_text::ProcessStatusText(text, TVLForm());
    text += kTracingLevelsHeading;
    text += Format("QVO Trace Mask: 0x%x\n\n", LNQGetTraceMask());
    text += TracingWords();
    request.Reply(0, 4, text);
}

// Subtypes 24 to 28: a tracing value stored in one object (or every MRD object) of a peripheral.
void HandleSetObjectTracing(const AdminRequest& request) {
    // For subtypes 24 to 27 the field at offset 12 identifies the object; for 28 the same field is
    // the tracing value and number is not used as an identifier.
    const int32_t peripheralID = request.Int(8);
    const int32_t number = request.Int(12);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(0, 4, Format("Can't find peripheral %d.\n", peripheralID));
    std::string text;
    switch (request.subtype) {
        // The value stands at offset 20 here, while subtypes 25 to 27 have it at 16.
        case 24: {
            PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(*peripheral));
            AgentGroupPerform* group =
                agents != nullptr ? agents->FindAgentGroupPerformByPeripheralNumber(number) : nullptr;
            if (group != nullptr)
                group->SetTracing(request.Int(20));
            else
                text = Format("Can't find SkillGroup %d on Peripheral %d.\n", number, peripheralID);
            break;
        }
        case 25: {
            ServicePerform* service = peripheral->GetTables().FindServiceByPeripheralNumber(number);
            if (service != nullptr)
                service->SetTracing(request.Int(16));
            else
                text = Format("Can't find Service %d on Peripheral %d.\n", number, peripheralID);
            break;
        }
        case 26: {
            TrunkGroupPerform* group = peripheral->FindTrunkGroupByPeripheralNumber(number);
            // The tracing value is held by the statistics object, not by the trunk group itself,
            // so a missing group and missing statistics give the same answer.
            TrunkGroupStatistics* statistics = group != nullptr ? StatisticsOf(*group) : nullptr;
            if (statistics != nullptr)
                statistics->SetTracing(request.Int(16));
            else
                text = Format("Can't find TrunkGroup %d on Peripheral %d.\n", number, peripheralID);
            break;
        }
        case 27: {
            RoutePeriph* route = peripheral->GetTables().FindRoute(number);
            if (route != nullptr)
                route->SetTracing(request.Int(16));
            else
                text = Format("Can't find Route %d on Peripheral %d.\n", number, peripheralID);
            break;
        }
        // Nothing is looked up by number, so there is no "can't find" text and the reply is empty.
        // Empty places in the table are skipped, and any value but 0 means on.
        case 28: {
            // The value (offset 12) goes to every MRD performance object of the peripheral.
            for (const auto& row : peripheral_statistics::ManagerOf(*peripheral).GetPerformTable())
                for (PeripheralPerform* perform : row)
                    if (perform != nullptr) perform->SetTracing(request.Int(12) != 0);
            break;
        }
        default:
            break;
    }
    request.Reply(0, 4, text);
}

// The reply fields follow 1024 bytes that are not read, so the record needs 1032 bytes.
void HandleReserved(const AdminRequest& request) {
    request.Reply(1024, 1028, request.subtype == 69 ? "Command not supported\n" : "Command not supported");
}

// Changes the two debug-control words and answers with the levels that result. Without a control
// block it returns before any reply is sent.
void HandleSetTracingLevels(const AdminRequest& request) {
    int32_t flags1 = request.Int(0);
    int32_t flags2 = request.Int(4);
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    if (request.Int(16) == 1) {
        // Every switch off but the default tracing: the old words select everything they held.
        flags1 = static_cast<int32_t>(static_cast<uint32_t>(block->GetDebugControlFlags1()) & 0xFFFFu);
        flags2 = static_cast<int32_t>(static_cast<uint32_t>(block->GetDebugControlFlags2()) & 0x1200FFFFu);
        QVORegistry::SetQVOValue(static_cast<uint32_t>(flags1), "DebugControlFlags1");
        QVORegistry::SetQVOValue(static_cast<uint32_t>(flags2), "DebugControlFlags2");
        // Select bit 12 and value bit 28 of the second word switch the default tracing on. They
        // are added after the registry write, so the values saved just above do not include this
        // addition.
        flags2 = static_cast<int32_t>(static_cast<uint32_t>(flags2) | 0x10001000u);
    }
    // A request with two zero words selects nothing and serves only to report the current levels.
    // The words are applied before the reply text is made, so the answer shows the new state.
    if (flags1 > 0 || flags2 > 0)
        debug_flags::ApplyDebugControlFlags(static_cast<uint32_t>(flags1), static_cast<uint32_t>(flags2),
                                            true);
    LNQTraceMessage("QVO Trace Mask: 0x%x", LNQGetTraceMask());
    request.Reply(8, 12, kTracingLevelsHeading + TracingWords());
}

void HandleKQHeartbeatTimer(const AdminRequest& request) {
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    // A first field of 1 means off, whatever the second says: 1 and 30 cancel the timer, 0 and 30
    // set it to 30 seconds, 0 and 0 cancel it.
    const int32_t seconds = request.Int(0) == 1 ? -1 : request.Int(4);
    if (seconds <= 0) {
        // GetTimer is used for cancelling and EnsureTimer for setting, so a timer is asked to
        // exist only when it gets a period.
        if (QVOTimer* timer = block->GetTimer(kTimerKQHeartBeatInd)) timer->Cancel();
        return;
    }
    if (QVOTimer* timer = block->EnsureTimer(kTimerKQHeartBeatInd))
        timer->SetSeconds(static_cast<uint32_t>(seconds));
}

void HandleSetPreCallDelay(const AdminRequest& request) {
    if (QVOCtrlBlock* block = Block()) block->SetPreCallDelay(request.Int(0));
}

// Only ever sets the flag; this request has no form that clears it again. The reply fields stand
// at 4 and 8, and the field at 0 is not read.
void HandleMaintModeGeneric(const AdminRequest& request) {
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    block->Flags().m_MaintModeAllowGenericKQ = 1;
    request.Reply(4, 8, "Maint Mode now allows Generic KQs");
}

}  // namespace admin

namespace admin {

namespace {

// The opening parenthesis is left unclosed; the caller adds the closing one.
std::string ConnectionText(const CallConnection& connection) {
    return Format("(CallID=%d Device=%s DevType=%s", connection.GetCallID(), connection.GetDeviceID(),
                  DeviceIDTypeName(connection.GetDeviceIDType()));
}

}  // namespace

// The peripheral comes first in this record, so the reply fields are at 4 and 8, unlike the 0 and
// 4 of the tracing requests. The call ID and the action follow at 12 and 16.
void HandleClearCall(const AdminRequest& request) {
    const int32_t peripheralID = request.Int(0);
    const int32_t callID = request.Int(12);
    const int32_t action = request.Int(16);
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr)
        return request.Reply(4, 8, Format("Can't find peripheral %d.\n", peripheralID));
    // The matches are gathered into local lists first, so the clearing loop does not walk the
    // peripheral's own lists while calls are being ended.
    std::vector<PeripheralCall*> calls;
    peripheral->Calls().CollectCalls(callID, calls);
    std::vector<PeripheralCall*> cleared;
    peripheral->Calls().CollectClearedCalls(callID, cleared);
    // A call is cleared once, whichever lists hold it.
    for (PeripheralCall* call : cleared)
        if (std::find(calls.begin(), calls.end(), call) == calls.end()) calls.push_back(call);
    std::string text;
    for (PeripheralCall* found : calls) {
        // Entries that are not a Call have no connections to show here and are passed over.
        auto* call = dynamic_cast<Call*>(found);
        if (call == nullptr) continue;
        // The connections are written to the text before EndCall, so the answer describes the call
        // as it was found.
        text += "Clearing Call - ";
        text += "SrcCon=" + ConnectionText(call->GetSourceConnection()) + ")\n";
        text += "                DestCon=" + ConnectionText(call->GetDestinationConnection()) + "\n)";
        // Only action 1 ends the call. Any other value leaves it as it is and adds an "Invalid"
        // line for each call found.
        if (action == 1)
            call->EndCall(1, 1);
        else
            text += Format("Invalid CallControlMsg Action %d.\n", action);
    }
    // The test is on the list and not on the text, so a match that was passed over above still
    // counts as found.
    if (calls.empty()) text = Format("Can't find call %d on Peripheral %d.\n", callID, peripheralID);
    request.Reply(4, 8, text);
}

}  // namespace admin
