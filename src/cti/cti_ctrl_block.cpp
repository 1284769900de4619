/*
 * Keeps the list of CTI blocks and runs each through CTI_NULL, CTI_IDLE and CTI_ACTIVE. Presence
 * changes, timeouts and acknowledgements end in SetState, which also keeps the server counts of
 * the QVO control block. Entering CTI_NULL starts the next attempt: IdleCTI picks a side and
 * EnterNull asks it to go idle or, in one state form, goes straight on to CTI_IDLE. Lost answers
 * and silence are noticed only in CheckIdleTimeout, so it has to be called regularly. Init,
 * AddBlock or a transfer from the partner fills the list, and trace, events and messages pass
 * through replaceable sinks.
 */
#include "cti/cti_ctrl_block.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_configuration_download.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_peripheral_services.h"
#include "cti/cti_state_form.h"
#include "cti/cti_statistics_services.h"
#include "cti/cti_support.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/object/timer_master.h"
#include "foundation/registry/registry_key.h"
#include "foundation/sync/lock_object.h"
#include "platform/registry_store/registry_store.h"
#include "transport/qvo_output.h"
#include "transport/xrb/xrb_client.h"

QVO_SEAM_DEFINE(CtiControllerServices)
QVO_SEAM_DEFINE(CtiPeripheralServices)
QVO_SEAM_DEFINE(CtiStatisticsServices)
QVO_SEAM_DEFINE(CtiConfigurationDownload)
QVO_SEAM_DEFINE(CtiStateForm)

namespace {

using cti_support::Info;
using cti_support::TraceBit;

// Times are counted in units of 100 ns, so one second is ten million of them.
constexpr uint64_t kSecond = 10000000ull;

QVOCtrlBlock* Block() {
    return Info().PeekQVOCtrlBlock();
}
// Gives 0 while there is no global object, which lets a block be created and change state without
// one.
uint64_t Now() {
    return Info().PeekGlobalObject() != nullptr ? Info().GetCurrentTime() : 0;
}
const char* SideText(int32_t side) {
    return side == kCtiSideA ? "SideA" : "SideB";
}
bool TraceTaskEvents() {
    GlobalObject* global = Info().PeekGlobalObject();
    return global != nullptr && global->GetTraceTaskEvents() != 0;
}
// Without a control block the change is simply not counted.
void AdjustNumCTIServers(int32_t delta) {
    if (QVOCtrlBlock* block = Block()) block->SetNumCTIServers(block->GetNumCTIServers() + delta);
}
void AdjustNumActiveCTIServers(int32_t delta) {
    if (QVOCtrlBlock* block = Block()) block->SetNumActiveCTIServers(block->GetNumActiveCTIServers() + delta);
}

}  // namespace

// Returns a reference, so assigning to the result replaces the sink for later calls. The finished
// text is passed as an argument of "%s", so a percent sign in it is not read as a format again.
CtiTraceSinkFn& CtiTraceSink() {
    static CtiTraceSinkFn sink = [](uint32_t level, const std::string& text) {
        if (level == 0) {
            LNQTraceMessage("%s", text.c_str());
        } else {
            QVOTraceMessage(level, "%s", text.c_str());
        }
    };
    return sink;
}

void CtiTrace(uint32_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    CtiTraceSink()(level, text);
}

CtiEventSinkFn& CtiEventSink() {
    static CtiEventSinkFn sink = [](uint32_t id, const std::vector<int32_t>& n, const char* text) {
        // Reads a missing number as 0, so no call below can index past the end of the list.
        auto at = [&n](size_t i) { return i < n.size() ? n[i] : 0; };
        // An event with a text carries at most the first number with it; further numbers are not
        // logged.
        if (text != nullptr) {
            if (n.empty()) {
                LNQEventDataS1(id, 0, 0, 0, nullptr, text);
            } else {
                LNQEventDataI1S1(id, 0, 0, 0, nullptr, at(0), text);
            }
            return;
        }
        switch (n.size()) {
            case 0:
                LNQEvent(id, 0, 0);
                return;
            case 1:
                LNQEventDataI1(id, 0, 0, 0, nullptr, at(0));
                return;
            case 2:
                LNQEventDataI2(id, 0, 0, 0, nullptr, at(0), at(1));
                return;
            // With four or more numbers the first three are logged.
            default:
                LNQEventDataI3(id, 0, 0, 0, nullptr, at(0), at(1), at(2));
                return;
        }
    };
    return sink;
}

void CtiEvent(uint32_t id, const std::vector<int32_t>& numbers, const char* text) {
    CtiEventSink()(id, numbers, text);
}

CtiSendFn& CtiSendSink() {
    static CtiSendFn sink = [](uint8_t handle, uint8_t type, const uint8_t* body, size_t length) {
        QVOOutput output(kDestinationCTI, handle, QVOOutput::kNoHandle, ic::kClassCTI, type, 2);
        uint8_t* area = output.ReserveHeader(static_cast<int32_t>(length));
        // Without room for the body the message is dropped, and the sender is not told.
        if (area == nullptr) return;
        std::copy_n(body, length, area);
        output.Flush();
    };
    return sink;
}

// Rounds to the nearest second and gives 0 when `now` is not later than `then`. 14,999,999 units
// give 1 and 15,000,000 give 2, so a check for more than 10 seconds first succeeds at 10.5.
int64_t CtiElapsedSeconds(uint64_t then, uint64_t now) {
    const int64_t difference = static_cast<int64_t>(now - then);
    if (difference <= 0) return 0;
    return (difference + static_cast<int64_t>(kSecond / 2)) / static_cast<int64_t>(kSecond);
}

// ---- the timer ----

IMPLEMENT_STD_CLASS(CTICtrlBlockTimer, Timer)

void CTICtrlBlockTimer::DefineFields(int16_t version, int32_t withStatics) {
    Timer::DefineFields(version, withStatics);
    if (version <= 0) return;
    STD_FIELD(m_CTICtrlBlock, FT_OBJECT_REF);
    STD_FIELD(m_Type, FT_LONG);
    STD_FIELD(m_Pending, FT_LONG);
}

// m_Pending is kept beside the base timer's own state: the starting calls set it, Cancel and
// Execute clear it.
void CTICtrlBlockTimer::Reschedule() {
    m_Pending = 1;
    Timer::Reschedule();
}

void CTICtrlBlockTimer::Cancel() {
    m_Pending = 0;
    Timer::Cancel();
}

void CTICtrlBlockTimer::WriteName(char* buffer, size_t bufferSize) {
    std::snprintf(buffer, bufferSize, "%s",
                  m_Type == 1 ? "CTICtrlBlockTimer - FlushAgentEvents" : "CTICtrlBlockTimer - Unknown");
}

void CTICtrlBlockTimer::Execute() {
    // Cleared before the work, so that a restart of the timer from within FlushAgentEvents leaves
    // it marked as pending.
    m_Pending = 0;
    if (m_Type == 1) {
        if (m_CTICtrlBlock != nullptr) m_CTICtrlBlock->FlushAgentEvents();
        return;
    }
    CtiTrace(0, "CTICtrlBlockTimer::Execute () - Unknown TimerType:%d is specified from CTICtrlBlock#:%d.",
             m_Type, m_CTICtrlBlock != nullptr ? m_CTICtrlBlock->GetCTINumber() : -1);
}

void CTICtrlBlockTimer::StartSeconds(uint32_t seconds) {
    m_Pending = 1;
    SetSeconds(seconds);
}

// Differs from StartSeconds only in the base call that arms the timer.
void CTICtrlBlockTimer::StartSecondsOnBoundary(uint32_t seconds) {
    m_Pending = 1;
    SetSecondsOnBoundary(seconds);
}

void CTICtrlBlockTimer::StartMilliseconds(uint32_t milliseconds) {
    m_Pending = 1;
    SetMilliseconds(milliseconds);
}

// ---- the block ----

IMPLEMENT_STD_CLASS(CTICtrlBlock, StdObject)

// A block received from the partner gets its lock here too: the agent model takes it on either side.
CTICtrlBlock::CTICtrlBlock() : m_AgentEventLock(new LockObject("QVOOutput")) {}

// Creates and registers the flush timer but neither registers the block nor adds it to the list;
// Init does both after construction.
CTICtrlBlock::CTICtrlBlock(int32_t ctiNumber, uint8_t xrbHandle, std::string xrbClientName)
    : m_CTINumber(ctiNumber),
      m_XRBHandle(xrbHandle),
      m_XRBClientName(std::move(xrbClientName)),
      m_AgentEventLock(new LockObject("QVOOutput")) {
    QVOCtrlBlock* block = Block();
    const int32_t nullTimeout = block != nullptr ? block->GetQTFNullTimeout() : 10;
    // The start time lies in the future, and CtiElapsedSeconds yields 0 until it is reached. With
    // a null timeout of 10 both here and in CheckIdleTimeout, an untouched block is first
    // restarted there about 20 seconds after its creation. A negative setting counts as 0, since
    // the cast would make it a huge value.
    m_StateInitTime = Now() + static_cast<uint64_t>(std::max(nullTimeout, 0)) * kSecond;
    m_FlushAgentEventTimer = new CTICtrlBlockTimer(this, 1);
    m_FlushAgentEventTimer->Register();
}

CTICtrlBlock::~CTICtrlBlock() {
    // Leaves the list first, so that no lookup can return a block being destroyed.
    s_Blocks.erase(std::remove(s_Blocks.begin(), s_Blocks.end(), this), s_Blocks.end());
    if (m_FlushAgentEventTimer != nullptr && GetTimerMaster() != nullptr) {
        // Cancelled before it is deleted, because a timer still armed would call back into freed
        // memory.
        m_FlushAgentEventTimer->Cancel();
        delete m_FlushAgentEventTimer;
    }
    m_FlushAgentEventTimer = nullptr;
    // Records still buffered are dropped with the block (the output frees its message unsent).
    delete m_AgentEventBuffer;
    m_AgentEventBuffer = nullptr;
    delete m_AgentEventLock;
    m_AgentEventLock = nullptr;
}

// The agent event buffer and its lock are not among the fields: they belong to one process, and
// the default constructor makes a received block a lock of its own.
void CTICtrlBlock::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    (void)withStatics;
    STD_FIELD(m_CTINumber, FT_LONG);
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_StateInitTime, FT_TIME);
    STD_FIELD(m_LastCTINotification, FT_TIME);
    STD_FIELD(m_CTIIdleDelayRestartTime, FT_TIME);
    STD_FIELD(m_StartupRetries, FT_LONG);
    // With the id among the fields, a received block can match the answer to an idle request
    // numbered before the transfer.
    STD_FIELD(m_IdleTransactionID, FT_LONG);
    STD_FIELD(m_XRBHandle, FT_BYTE);
    STD_FIELD(m_XRBClientName, FT_STD_STRING);
    STD_FIELD(m_CTISideAPresent, FT_BOOL);
    STD_FIELD(m_CTISideBPresent, FT_BOOL);
    STD_FIELD(m_ActiveSide, FT_LONG);
    STD_FIELD(m_ActiveCTIServerTimeHalf, FT_LONG);
    STD_FIELD(m_FlushAgentEventTimer, FT_OBJECT_REF);
    STD_FIELD(m_CTIStateUpdateHoldOff, FT_BOOL);
}

namespace {

// A refused receive gives a retired block its place in the list back (before the received one goes).
void RestoreRetiredBlock(StdObjectBase* older) {
    auto* block = static_cast<CTICtrlBlock*>(older);
    CTICtrlBlock::AddBlock(block);
}

}  // namespace

void CTICtrlBlock::TransferComplete(int16_t /*version*/) {
    // Lets the lookups work on a side that received its blocks and never ran Init.
    s_Initialized = true;
    for (CTICtrlBlock*& slot : s_Blocks) {
        if (slot == this) return;
        if (slot->m_CTINumber != m_CTINumber) continue;
        // A side that ran blocks of its own takes the received one in its place; the older block (and its
        // timer, which it owns) is retired, and restored should the receive be refused.
        CTICtrlBlock* older = slot;
        // Replacing the entry in place keeps the list order and leaves one block per CTI number.
        slot = this;
        if (older->m_FlushAgentEventTimer != nullptr) SetAsideOnTransfer(older->m_FlushAgentEventTimer);
        RetireOnTransfer(older, &RestoreRetiredBlock);
        return;
    }
    s_Blocks.push_back(this);
}

namespace {

// The handle of the CTI server client in the node's registry (playback: there is no XRB to ask); 255 when
// the value is missing or unreadable.
uint8_t PlaybackHandle() {
    const std::string path = std::string("SOFTWARE\\Velmora Systems, Inc.\\") + Info().GetRegBase() +
                             "\\XRB\\CurrentVersion\\Clients";
    RegistryKey clients;
    RegistryKey client;
    uint8_t handle = kCtiNoHandle;
    // If either key fails to open or the value cannot be read, the handle is set back to
    // kCtiNoHandle.
    if (!clients.Open(path.c_str(), platform::kKeyRead) ||
        !client.Open(kCtiClientName, platform::kKeyRead, clients) ||
        !RegReadByte(client.GetHandle(), "Handle", &handle))
        handle = kCtiNoHandle;
    return handle;
}

}  // namespace

// Creates at most one block, numbered 1, and nothing when the list is already filled, for instance
// by a transfer. The source of the handle depends on the mode: the lookup with XRB, the registry
// in playback, and a fixed 1 for pipe input.
void CTICtrlBlock::Init(const HandleLookup& lookup) {
    if (!s_Blocks.empty()) {
        CtiTrace(0, "CTICtrlBlock::Init - Existing CTICtrlBlocks %d!", static_cast<int>(s_Blocks.size()));
        return;
    }
    const std::string name = kCtiClientName;
    if (Info().IsXRBOut()) {
        // With no lookup or no handle no block is created. The list still counts as initialized,
        // so later searches return null without the "uninitialized" trace.
        const uint8_t handle = lookup ? lookup(name) : kCtiNoHandle;
        if (handle != kCtiNoHandle) {
            auto* block = new CTICtrlBlock(1, handle, name);
            block->Register();
            s_Blocks.push_back(block);
        }
    } else if (Info().IsPlaybackMode()) {
        // Unlike the XRB case, playback creates the block even when no handle was found.
        const uint8_t handle = PlaybackHandle();
        CtiTrace(0, " Print The XRB Handle Now: %d", handle);
        auto* block = new CTICtrlBlock(1, handle, name);
        block->Register();
        s_Blocks.push_back(block);
    } else {
        // Pipe input without XRB: the CTI server side of this process's own side counts as present.
        auto* block = new CTICtrlBlock(1, 1, name);
        block->Register();
        s_Blocks.push_back(block);
        // For a block without an active side this goes through SetState(CTI_NULL) and so begins
        // the first attempt at once.
        block->SetCTIPresentState(Info().IsSideA() != 0, 1);
    }
    s_Initialized = true;
}

CTICtrlBlock* CTICtrlBlock::FindByCTINumber(int32_t number) {
    if (!s_Initialized) {
        CtiTrace(0, "CTICtrlBlock::FindByCTINumber - CTICtrlBlock is uninitialized!");
        return nullptr;
    }
    for (CTICtrlBlock* block : s_Blocks)
        if (block != nullptr && block->m_CTINumber == number) return block;
    return nullptr;
}

// Compares the low 8 bits only: 0x105 finds the block with handle 0x05.
CTICtrlBlock* CTICtrlBlock::FindByXRBHandle(uint32_t handle) {
    if (!s_Initialized) {
        CtiTrace(0, "CTICtrlBlock::FindByXRBHandle - CTICtrlBlock is uninitialized!");
        return nullptr;
    }
    for (CTICtrlBlock* block : s_Blocks)
        if (block != nullptr && block->m_XRBHandle == static_cast<uint8_t>(handle & 0xFF)) return block;
    return nullptr;
}

void CTICtrlBlock::AddBlock(CTICtrlBlock* block) {
    s_Initialized = true;
    // Null and a block already in the list change nothing, so adding twice is harmless.
    if (block == nullptr || std::find(s_Blocks.begin(), s_Blocks.end(), block) != s_Blocks.end()) return;
    // A block of the same number gives its place up (a retired block taking its role back).
    for (CTICtrlBlock*& slot : s_Blocks) {
        if (slot->m_CTINumber == block->m_CTINumber) {
            slot = block;
            return;
        }
    }
    s_Blocks.push_back(block);
}

// Empties the list without deleting the blocks; they stay with whoever holds them.
void CTICtrlBlock::ForgetAll() {
    s_Blocks.clear();
    s_Initialized = false;
}

void CTICtrlBlock::RegisterXRBClientStatus() {
    if (!Info().IsXRBOut()) return;
    for (CTICtrlBlock* block : s_Blocks) {
        uint8_t* body = XRBTryAllocBuffer(4);
        // Ends the walk at the first failed allocation; the blocks before it have already been
        // sent.
        if (body == nullptr) {
            CtiTrace(0, "CTICtrlBlock::RegisterXRBClientStatus - Failed allocating XRB buffer!");
            return;
        }
        body[0] = block->m_XRBHandle;
        body[1] = body[2] = body[3] = 0;
        XRBSendCheckpoint(0, 9, 0, body, 4);
    }
}

// Status 2 means the client is gone, and other values count as present. The result tells whether a
// block with this handle was found.
bool CTICtrlBlock::ClientStatus(bool sideA, uint8_t handle, uint32_t status) {
    // A playback block may itself carry kCtiNoHandle, so this value must not be matched against
    // the list.
    if (handle == kCtiNoHandle) return false;
    bool taken = false;
    for (CTICtrlBlock* block : s_Blocks) {
        if (block->m_XRBHandle != handle) continue;
        block->SetCTIPresentState(sideA, status == 2 ? 0 : 1);
        taken = true;
    }
    return taken;
}

// Blocks in CTI_NULL and CTI_IDLE get no heartbeat. A state outside the three known ones raises an
// event.
void CTICtrlBlock::SendHeartBeats() {
    for (CTICtrlBlock* block : s_Blocks) {
        if (block->m_State == CTI_ACTIVE) {
            block->SendHeartBeatEvent();
        } else if (block->m_State > CTI_ACTIVE || block->m_State < CTI_NULL) {
            CtiEvent(kEventCtiBadHeartBeat, {block->m_State});
        }
    }
}

// The timeouts are in seconds and differ at 0: a null timeout of 0 retries at each check, while an
// idle timeout of 0 never gives up and repeats the active request instead.
void CTICtrlBlock::CheckIdleTimeout(int32_t nullTimeout, int32_t idleTimeout, int32_t activeTimeout) {
    // A block may restart (and change the list's blocks' states) while the list is walked: a copy.
    const std::vector<CTICtrlBlock*> blocks = s_Blocks;
    for (CTICtrlBlock* block : blocks) {
        const uint64_t now = Now();
        // After a used-up round of retries the block is left alone until its restart time. With an
        // idle timeout of 0 this pause does not apply.
        if (idleTimeout != 0 && now < block->m_CTIIdleDelayRestartTime) continue;
        switch (block->m_State) {
            case CTI_NULL:
                // Without a present side there is nobody to ask, so the block waits for
                // SetCTIPresentState.
                if ((block->m_CTISideAPresent || block->m_CTISideBPresent) &&
                    (nullTimeout == 0 || CtiElapsedSeconds(block->m_StateInitTime, now) > nullTimeout))
                    block->SetState(CTI_NULL);
                break;
            case CTI_IDLE: {
                QVOCtrlBlock* qvo = Block();
                if (qvo == nullptr || !qvo->GetConfigured()) {
                    // The clock moves along while the KQ is not configured, so the idle timeout
                    // starts to count only from the configuration on.
                    block->m_StateInitTime = now;
                } else if (idleTimeout == 0) {
                    block->SendSetActiveReq();
                } else if (CtiElapsedSeconds(block->m_StateInitTime, now) > idleTimeout) {
                    if (TraceBit(0x80))
                        CtiTrace(0, "CTIServer Idle State timeout [%d] has occured for CTI Server %d.",
                                 idleTimeout, block->m_CTINumber);
                    block->SetState(CTI_NULL);
                }
                break;
            }
            case CTI_ACTIVE:
                // A message stamped while the clock was ahead: the silence counts from now.
                if (block->m_LastCTINotification > now) block->m_LastCTINotification = now;
                // Rounding applies here too: with a timeout of 15 the block is given up after 15.5
                // seconds of silence.
                if (CtiElapsedSeconds(block->m_LastCTINotification, now) > activeTimeout) {
                    CtiEvent(kEventCtiActiveTimeout, {block->m_CTINumber});
                    block->SetState(CTI_NULL);
                }
                break;
            default:
                CtiEvent(kEventCtiBadIdleCheck, {block->m_State});
                break;
        }
    }
}

// Goes through SetCTIPresentState, so a block active on this side moves to the other side if it
// can, and for a block active on the other side the path sessions of this one are dropped.
void CTICtrlBlock::ResetAllClientStatus(bool sideA) {
    for (CTICtrlBlock* block : std::vector<CTICtrlBlock*>(s_Blocks)) block->SetCTIPresentState(sideA, 0);
}

// Clears the flag directly rather than through SetCTIPresentState: a block active on the other
// side drops no path sessions, and one without an active side does not restart.
void CTICtrlBlock::SetPartnerSideOutOfService(bool sideA) {
    for (CTICtrlBlock* block : std::vector<CTICtrlBlock*>(s_Blocks)) {
        (sideA ? block->m_CTISideAPresent : block->m_CTISideBPresent) = 0;
        // The flag has to be cleared by now, since IdleCTI reads it to choose the next side.
        if (block->m_ActiveSide == (sideA ? kCtiSideA : kCtiSideB)) block->SetState(CTI_NULL);
    }
}

// Adds up the active seconds of all blocks, each made of the stretches stored by LeaveActive and,
// for an active block, the one still running, counted from the later of interval start and
// activation.
int32_t CTICtrlBlock::ActiveTimeOf(uint64_t intervalStart, int32_t minutes, bool reset) {
    const int64_t cap = static_cast<int64_t>(minutes) * 60;
    const uint64_t now = Now();
    int64_t total = 0;
    for (CTICtrlBlock* block : s_Blocks) {
        int64_t seconds = block->m_ActiveCTIServerTimeHalf;
        if (block->m_State == CTI_ACTIVE)
            seconds += CtiElapsedSeconds(std::max(intervalStart, block->m_StateInitTime), now);
        // The cap applies to each block before adding. For 30 minutes, 600 stored and 1300 running
        // seconds count as 1800, and two such blocks give 3600.
        total += std::min(seconds, cap);
        // Only the stored part is cleared. A stretch still running is limited by the interval
        // start of the next call.
        if (reset) block->m_ActiveCTIServerTimeHalf = 0;
    }
    return static_cast<int32_t>(total);
}

int32_t CTICtrlBlock::GetActiveTimeInHalfHour(uint64_t intervalStart, bool reset, int32_t minutes) {
    return ActiveTimeOf(intervalStart, minutes == 0 ? 30 : minutes, reset);
}

// Passes the minutes on unchanged, so 0 means a cap of 0 and not 30 minutes as in
// GetActiveTimeInHalfHour.
int32_t CTICtrlBlock::GetActiveTimeInInterval(uint64_t intervalStart, int32_t minutes, bool reset) {
    return ActiveTimeOf(intervalStart, minutes, reset);
}

const char* CTICtrlBlock::StateName(int32_t state) {
    switch (state) {
        case CTI_NULL:
            return "CTI_NULL";
        case CTI_IDLE:
            return "CTI_IDLE";
        case CTI_ACTIVE:
            return "CTI_ACTIVE";
        default:
            return "Unknown CTIState";
    }
}

// Makes the active timeout count from `now`. Other states are skipped because CheckIdleTimeout
// reads this time only for CTI_ACTIVE.
void CTICtrlBlock::RestartSilenceClocks(uint64_t now) {
    for (CTICtrlBlock* block : s_Blocks) {
        if (block->m_State == CTI_ACTIVE) block->m_LastCTINotification = now;
    }
}

void CTICtrlBlock::SetLastCTINotification() {
    m_LastCTINotification = Now();
}

// Chooses the side for the next attempt, stores it as the active side and returns the one used
// before, so that EnterNull can compare the two.
int32_t CTICtrlBlock::IdleCTI() {
    const int32_t previous = m_ActiveSide;
    const bool a = m_CTISideAPresent != 0, b = m_CTISideBPresent != 0;
    QVOCtrlBlock* qvo = Block();
    int32_t side = kCtiSideNone;
    // When synchronized, the sides take turns: after A comes B if present, otherwise A again;
    // after B or none, A is preferred. Without synchronization only this process's own side is
    // considered.
    if (qvo != nullptr && qvo->GetSynchronized()) {
        if (previous == kCtiSideNone || previous == kCtiSideB) {
            side = a ? kCtiSideA : b ? kCtiSideB : kCtiSideNone;
        } else if (previous == kCtiSideA) {
            side = b ? kCtiSideB : a ? kCtiSideA : kCtiSideNone;
        } else {
            CtiTrace(0, "CTICtrlBlock::IdleCTI - Invalid activeSide specified %d.", previous);
        }
    } else if (Info().IsSideA()) {
        side = a ? kCtiSideA : kCtiSideNone;
    } else {
        side = b ? kCtiSideB : kCtiSideNone;
    }
    m_ActiveSide = side;
    return previous;
}

void CTICtrlBlock::ReportOutOfService() {
    GetCtiStatisticsServices().SendControllerRTDeltas();
    CtiEvent(kEventCtiOutOfService);
}

// Runs before EnterNull picks another side, so m_ActiveSide still names the side that was lost.
// `activeSince` is passed in because SetState has already overwritten m_StateInitTime.
void CTICtrlBlock::LeaveActive(uint64_t now, uint64_t activeSince) {
    const bool tell = GetCtiStateForm().LeavingActiveTellsMaintenanceAndQTFs();
    if (tell) {
        char text[96];
        std::snprintf(text, sizeof text, "Active CTI Server on side %s is out of service",
                      m_ActiveSide == kCtiSideA ? "A" : "B");
        GetCtiControllerServices().HandleErrorsDuringMM(text, Info().IsSideA() != 0, 1);
    }
    m_ActiveCTIServerTimeHalf += static_cast<int32_t>(CtiElapsedSeconds(activeSince, now));
    AdjustNumActiveCTIServers(-1);
    // Under the hold-off the report waits. EnterNull makes it when the retries are used up, and a
    // return to CTI_ACTIVE before that cancels it.
    if (!m_CTIStateUpdateHoldOff) ReportOutOfService();
    if (tell) GetCtiPeripheralServices().NotifyQTFAboutAllAgentStatus();
    if (TraceTaskEvents())
        CtiTrace(0,
                 "CTICtrlBlock::SetState -- Lost Contact with CTI Server.  Setting all application paths out "
                 "of service");
    GetCtiControllerServices().SetApplicationPathsOutOfService(now);
}

// Makes one attempt to bring a CTI server to idle. With a retry count of 2 the first two entries
// each make an attempt, and the third finds the count reached, reports it and begins the pause.
void CTICtrlBlock::EnterNull(uint64_t now) {
    const int32_t previous = IdleCTI();
    const int32_t side = m_ActiveSide;
    QVOCtrlBlock* qvo = Block();
    const bool noServer =
        GetCtiStateForm().ReidleWhileNoServerCounted() && (qvo == nullptr || qvo->GetNumCTIServers() < 1);
    // The side given up is told to go idle without a transaction id, so its answer cannot pass for
    // that of the new side. After a change from A to B, A gets -1 and B a fresh id.
    if (previous != kCtiSideNone && (side != previous || noServer)) SendSetIdleReq(previous, false);
    // A round of attempts holds at least one: with a retry count of 0 (the registry's value when it was
    // missing) every round would end before its first attempt, and the block would report its retries
    // used up at every check without ever asking the CTI server.
    const int32_t retryCount = std::max(qvo != nullptr ? qvo->GetQTFIdleRetryCount() : 2, 1);
    if (m_StartupRetries >= retryCount) {
        if (m_CTIStateUpdateHoldOff) {
            ReportOutOfService();
            m_CTIStateUpdateHoldOff = 0;
        }
        const int32_t delay = qvo != nullptr ? qvo->GetQTFIdleRetryDelayTime() : 10;
        CtiEvent(kEventCtiRetriesUsedUp, {m_CTINumber, m_StartupRetries, delay});
        // A negative delay counts as 0; cast to unsigned it would put the restart far into the
        // future.
        m_CTIIdleDelayRestartTime = now + static_cast<uint64_t>(std::max(delay, 0)) * kSecond;
        m_StartupRetries = 0;
        SendSetIdleReq(previous, side == previous);
        // With no active side, an idle answer that comes during the pause only brings the
        // configuration download in ProcessCTIOkAck and no change of state.
        m_ActiveSide = kCtiSideNone;
        return;
    }
    // No side is present or the pause still runs: the block stays in CTI_NULL, and no attempt is
    // counted.
    if (side == kCtiSideNone || now < m_CTIIdleDelayRestartTime) return;
    ++m_StartupRetries;
    if (previous != kCtiSideNone && GetCtiStateForm().RestartThroughIdle()) {
        // A nested call that skips the wait for the idle answer. It is accepted because SetState
        // stored CTI_NULL before it called EnterNull.
        SetState(CTI_IDLE);
    } else {
        // The block stays in CTI_NULL until ProcessCTIOkAck sees this transaction id; if no answer
        // comes, the null timeout leads to the next attempt.
        SendSetIdleReq(side, true);
    }
}

void CTICtrlBlock::SetState(int32_t state) {
    // A transition that is not allowed is refused before anything changes: the old state stays.
    if (state < CTI_NULL || state > CTI_ACTIVE) {
        CtiEvent(kEventCtiBadSetState, {state});
        return;
    }
    // The way up is one step at a time, from CTI_NULL to CTI_IDLE to CTI_ACTIVE. CTI_NULL is
    // accepted from every state, itself included, where it means a new attempt.
    if ((state == CTI_IDLE && m_State != CTI_NULL) || (state == CTI_ACTIVE && m_State != CTI_IDLE)) {
        CtiTrace(0, "CTICtrlBlock::SetState - Invalid state transition!");
        return;
    }
    const int32_t old = m_State;
    const uint64_t now = Now();
    const uint64_t since = m_StateInitTime;
    m_StateInitTime = now;
    // Stored before the side effects, since the nested call in EnterNull is checked against it.
    m_State = state;
    if (old == CTI_ACTIVE && state != CTI_ACTIVE) LeaveActive(now, since);
    // An idle or active block counts as one server, and an active one also in the active count.
    // From CTI_ACTIVE to CTI_NULL both go down by one, and this must precede EnterNull, which
    // reads the server count.
    if (old != CTI_NULL && state == CTI_NULL) AdjustNumCTIServers(-1);
    switch (state) {
        case CTI_NULL:
            EnterNull(now);
            break;
        case CTI_IDLE:
            AdjustNumCTIServers(1);
            // Without an active side there is no server to activate, so the count and the state
            // are put back and no new attempt is started here.
            if (m_ActiveSide == kCtiSideNone) {
                m_State = CTI_NULL;
                AdjustNumCTIServers(-1);
                break;
            }
            // Sent ahead of the active request. In the other state form SendSetActiveReq does it,
            // so the configuration does not go out twice.
            if (!GetCtiStateForm().DownloadWithSetActive())
                GetCtiConfigurationDownload().SendConfigurationData(*this);
            SendSetActiveReq();
            break;
        case CTI_ACTIVE: {
            AdjustNumActiveCTIServers(1);
            // A hold-off still set means that the loss was never reported, so the return is not
            // reported either.
            if (!m_CTIStateUpdateHoldOff) {
                GetCtiStatisticsServices().SendControllerRTDeltas();
                CtiEvent(kEventCtiActive, {}, SideText(m_ActiveSide));
            }
            m_CTIStateUpdateHoldOff = 0;
            // The next loss of contact starts with a full round of retries.
            m_StartupRetries = 0;
            if (QVOCtrlBlock* qvo = Block()) {
                for (int32_t id : qvo->GetPeripheralIDs()) {
                    const int32_t mode = GetCtiPeripheralServices().PeripheralMode(id);
                    // Peripherals with a mode other than 0 are reported with code 3, the rest with
                    // code 4.
                    GetCtiControllerServices().KQStatusEvent(mode != 0 ? 3 : 4, id);
                }
            }
            break;
        }
        default:
            break;
    }
    if (m_ActiveSide != kCtiSideNone && TraceBit(0x80))
        CtiTrace(0, "CTIServer %d state set to %s on side %s.", m_CTINumber, GetStateName(),
                 SideText(m_ActiveSide));
    GetCtiControllerServices().CalculateWeightOnBothSides();
}

// The flag is updated before the switch because SetState(CTI_NULL) lets IdleCTI choose among the
// sides by these flags.
void CTICtrlBlock::SetCTIPresentState(bool sideA, int32_t present) {
    (sideA ? m_CTISideAPresent : m_CTISideBPresent) = present != 0 ? 1 : 0;
    switch (m_ActiveSide) {
        case kCtiSideNone:
            if (m_CTISideAPresent || m_CTISideBPresent) SetState(CTI_NULL);
            break;
        case kCtiSideA:
        case kCtiSideB: {
            const bool activeIsA = m_ActiveSide == kCtiSideA;
            if (sideA == activeIsA) {
                // Losing the active side restarts the block, on the other side if that is allowed.
                // News that the active side is present changes nothing.
                if (!present) SetState(CTI_NULL);
            } else if (present) {
                // A second side that appears is asked to go idle without an id; its answer makes
                // ProcessCTIOkAck call MakeCTIStandby, unless maintenance mode holds that side
                // back.
                SendSetIdleReq(sideA ? kCtiSideA : kCtiSideB, false);
            } else {
                // Path sessions exist in the TVL flavour only; the TDM provider keeps none.
                GetCtiControllerServices().DropPathSessions(sideA);
            }
            break;
        }
        default:
            CtiTrace(0, "CTICtrlBlock::SetCTIPresentState unknown: %d.", m_ActiveSide);
            break;
    }
    if (TraceBit(0x4))
        CtiTrace(0, "SetCTIClientStatus hdl=%d actSide=%d presentA=%d presentB=%d", m_XRBHandle, m_ActiveSide,
                 m_CTISideAPresent, m_CTISideBPresent);
}
