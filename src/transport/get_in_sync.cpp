/*
 * Decides from clock ticks and GIS, GISR and GISU messages whether a process starts with a fresh
 * model or takes its partner's state, and later sends its own state to a partner that asks. Setup
 * must come before Handle, which routes messages to the tick and GIS handlers. Ticks set
 * m_ClockTime, count the hold-off, try the serialization lock and repeat requests whose deadline
 * has passed. Messages move m_State towards initialized, with tokens matching answers to requests.
 * A state is built on the calling thread but sent by a worker, and the atomic m_Refusing tells
 * both sides that a send is running.
 */
#include "transport/get_in_sync.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "foundation/sync/thread_start.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/host.h"
#include "transport/xrb/xrb_message.h"

namespace gis {

const char* StateName(int state, char* scratch, size_t size) {
    static const char* const kNames[] = {"UNINITIALIZED", "DELAYING",          "GIS_SENT",   "COLLISION_1",
                                         "COLLISION_2",   "AWAITING_RESPONSE", "INITIALIZED"};
    if (state >= 0 && state <= kInitialized) return kNames[state];
    std::snprintf(scratch, size, "%d??", state);
    return scratch;
}

}  // namespace gis

namespace {
constexpr uint8_t kXrbMsgDeviceStatus = 17;
constexpr uint8_t kXrbMsgMpLpAck = 18;
constexpr uint32_t kEventInService = 0x610E0001;
constexpr uint32_t kEventOutOfService = 0xE10E8002;
constexpr uint32_t kEventReceiveFailed = 0xE10E8003;
constexpr uint32_t kEventReceiveVersion = 0xA10E8004;
constexpr uint32_t kEventSendVersion = 0xA10E8005;
constexpr uint32_t kEventNotDuplexed = 0xA10E8006;
constexpr uint32_t kEventThreadFailed = 0xE10E0002;
constexpr uint32_t kEventSendFailed = 0xE10E0003;

// The send thread's argument.
struct SendJob {
    // The job owns the builder, while owner and port are borrowed and must outlive the send
    // thread. Whoever deletes the job deletes the builder first.
    GetInSync* owner;
    GetInSyncPort* port;
    TransferBuilder* builder;
};
}  // namespace

bool GetInSyncPort::StartWorker(void (*fn)(void*), void* arg) {
    return StartWorkerThread(fn, arg);
}

void GetInSyncPort::SystemErrorEvent(uint32_t id, uint32_t systemError) {
    // The event's text shows the code as its insert ("(error %1)"); its status line shows it with its text.
    LNQEventI1(id, 1, systemError, static_cast<int32_t>(systemError));
}

// A running send thread still uses this object and its port, so destruction waits for it, up to 60
// seconds. The serialization lock is given back here when the handshake ended before Initialized
// could release it.
GetInSync::~GetInSync() {
    WaitForSend(60000);
    if (m_LockHeld) m_Port->UnlockSerialization();
}

void GetInSync::Trace(const char* format, ...) {
    // The mask is tested before formatting, so a disabled trace costs no formatting. Text longer
    // than 511 characters is cut, and the result is passed through "%s" so that a percent sign in
    // it is not read as a format again.
    if ((LNQGetTraceMask() & gis::kTraceBit) == 0) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LNQTraceMessage("%s", text);
}

// Not subject to the trace mask. Handlers return right after calling this, so no further step of
// the message runs if the port's Fatal comes back.
void GetInSync::Fatal(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_Port->Fatal(text);
}

// An unknown side is written to a scratch buffer of the object, for example 3 as "3?", and the
// next unknown side overwrites it. Use the result before calling again.
const char* GetInSync::Side(uint8_t side) {
    if (side == 1) return "A";
    if (side == 2) return "B";
    char* s = m_Scratch[0];
    std::snprintf(s, sizeof m_Scratch[0], "%d?", side);
    return s;
}

int GetInSync::Setup(const GetInSyncSettings& settings) {
    // Checked before anything is stored, so rejected settings leave the earlier ones and m_SetUp
    // as they were. The limit also bounds the body that SendGis allocates.
    if (settings.data.size() > gis::kMaxData) {
        Fatal("KWVGetInSynchSetup:  DataSize (%d) exceeds maximum allowed value (%d).",
              static_cast<int>(settings.data.size()), static_cast<int>(gis::kMaxData));
        return 0;
    }
    m_Settings = settings;
    LNQTraceMessage("GetInSync: Serialization %s.", m_Settings.serialization ? "Enabled" : "Disabled");
    if (m_Settings.holdOffSeconds != 0)
        LNQTraceMessage("GetInSync: Synchronization holdoff set to %d seconds.",
                        static_cast<int>(m_Settings.holdOffSeconds));
    else
        LNQTraceMessage("GetInSync: Synchronization holdoff disabled.");
    m_State = gis::kUninitialized;
    m_SetUp = true;
    return 1;
}

// Clock and service messages go first, then the GIS class. Any other class is dropped while the
// handshake runs, because there is no model yet to take it, but is fatal once initialized, when
// such messages should no longer be routed here.
void GetInSync::Handle(uint8_t flags, int32_t vtime, uint8_t messageClass, uint8_t type, const uint8_t* body,
                       uint32_t length) {
    if (!m_SetUp) return Fatal("GIS: KWVGetInSynchSetup not called.");
    if (messageClass == kXrbClassService) return ClockMessage(type, vtime, body, length);
    if (messageClass == gis::kClass) return GisMessage(flags, vtime, type, body, length);
    if (m_State == gis::kInitialized)
        return Fatal("GIS: received message (class %d, type %d) after initialization.", messageClass, type);
    Trace("GIS: discarding message (class %d, type %d).", messageClass, type);
}

// ---- clock and service messages ----

void GetInSync::ClockMessage(uint8_t type, int32_t vtime, const uint8_t* body, uint32_t length) {
    // Device status is the one service message tolerated after initialization; it falls through to
    // the switch, which ignores it.
    if (m_State == gis::kInitialized && type != kXrbMsgDeviceStatus)
        return Fatal("GIS: received XRB message after initialization complete.");
    switch (type) {
        case XRB_MSG_IN_SERVICE:
            m_Port->Event(kEventInService, 0, 0);
            return;
        case XRB_MSG_OUT_OF_SERVICE:
            m_Port->Event(kEventOutOfService, 0, 0);
            m_Port->Exit(gis::kExitCode);
            return;
        case kXrbMsgDeviceStatus:
            Trace("GIS: Ignoring XRB_MSG_DEVICE_STATUS message.");
            return;
        case kXrbMsgMpLpAck:
            Trace("GIS: Ignoring XRB_MSG_MP_LP_ACK message.");
            return;
        case XRB_MSG_CLOCK_TICK:
            break;
        default:
            return Fatal("GIS: Unexpected message (class %d, type %d).", kXrbClassService, type);
    }
    if (length < kXrbClockTickSize) {
        // A tick without its time cannot move the handshake's clock: the XRB process's fault, not this
        // process's, so it is dropped and the next tick goes on.
        LNQTraceMessage("GIS: clock tick of %u bytes ignored (at least %u).", length,
                        static_cast<unsigned>(kXrbClockTickSize));
        return;
    }
    // Stored before the switch because the steps below depend on it: SendGis adds to this time for
    // its deadline, and InitializeFresh hands both values to the port.
    m_ClockTime = platform::LoadU64(body);
    m_ZoneDelta = static_cast<int32_t>(platform::LoadU32(body + 8));

    switch (m_State) {
        case gis::kUninitialized:
            // A simplexed process has no partner to ask, so its first tick is enough to start
            // fresh. It needs that tick for the clock time, and it never takes the serialization
            // lock.
            if (!m_Settings.duplexed) {
                Trace("Simplexed config - initializing simplexed.");
                InitializeFresh();
                Initialized(false);
                return;
            }
            m_State = gis::kDelaying;
            [[fallthrough]];
        case gis::kDelaying:
            if (m_Settings.holdOffSeconds != 0 && m_HoldOffTicks == 0)
                LNQTraceMessage("GetInSync: Starting %d second holdoff.",
                                static_cast<int>(m_Settings.holdOffSeconds));
            // The hold-off is counted in ticks, two for each configured second. With 5 seconds,
            // ten ticks are counted and return here, and the eleventh goes on; with 0 the first
            // tick goes on at once.
            if (m_HoldOffTicks < 2 * m_Settings.holdOffSeconds) {
                ++m_HoldOffTicks;
                return;
            }
            // The lock is tried once per tick, and a failed try leaves the state at delaying so
            // that the next tick tries again. m_WaitingTraced keeps the log to one waiting line
            // however many ticks pass. Once taken, the lock is held through the whole handshake,
            // including repeated requests.
            if (m_Settings.serialization && !m_LockHeld) {
                if (!m_Port->TryLockSerialization()) {
                    if (!m_WaitingTraced) {
                        LNQTraceMessage("GetInSync: Waiting for my turn.");
                        m_WaitingTraced = true;
                    }
                    return;
                }
                m_LockHeld = true;
                if (m_WaitingTraced) LNQTraceMessage("GetInSync: Starting my turn.");
            }
            SendGis();
            m_State = gis::kGisSent;
            return;
        case gis::kGisSent:
        case gis::kCollision2:
        case gis::kAwaitingResponse:
            // No outcome came in time, so the round starts over. SendGis picks a new token, which
            // makes late answers to the old request fail the token tests, and the state goes back
            // to waiting for the first GIS.
            if (Expired(m_MyDeadline)) {
                Trace("GIS deadline expired:  vt=%08x  ts=%08x", static_cast<unsigned>(vtime), m_MyToken);
                SendGis();
                m_State = gis::kGisSent;
            }
            return;
        case gis::kCollision1:
            // Both deadlines are checked on the same tick. A repeat of our own request keeps the
            // collision state, because the partner's GIS still came first. Once the partner's
            // deadline passes, its request no longer counts and the state returns to kGisSent; 0
            // marks that no partner deadline is pending.
            if (Expired(m_MyDeadline)) {
                Trace("GIS deadline expired:  vt=%08x  ts=%08x", static_cast<unsigned>(vtime), m_MyToken);
                SendGis();
            }
            if (m_PartnerDeadline != 0 && Expired(m_PartnerDeadline)) {
                Trace("Partner GIS deadline expired:  vt=%08x  ts=%08x", static_cast<unsigned>(vtime),
                      m_MyToken);
                m_PartnerDeadline = 0;
                m_State = gis::kGisSent;
            }
            return;
        case gis::kInitialized: {
            char scratch[16];
            return Fatal("GIS: XRB Clock Tick received in state %s.",
                         gis::StateName(m_State, scratch, sizeof scratch));
        }
        default:
            return Fatal("GIS: XRB Clock Tick received in unknown state %d.", m_State);
    }
}

// ---- class 11 ----

void GetInSync::GisMessage(uint8_t flags, int32_t vtime, uint8_t type, const uint8_t* body, uint32_t length) {
    // Before the first tick there is no clock time to judge a deadline by, so GIS messages are
    // dropped without a trace.
    if (m_State == gis::kUninitialized) return;
    if (type < gis::kTypeGis || type > gis::kTypeGisu)
        return Fatal("GIS: received invalid message (class %d, type %d).", gis::kClass, type);
    // GISR and GISU share one size, while a GIS has the longer header. The test comes before any
    // field is read, so the handlers below can load their fixed fields without checking again.
    const uint32_t needed = type == gis::kTypeGis ? gis::kGisHeaderSize : gis::kGisrSize;
    if (length < needed) {
        LNQTraceMessage("GIS: message of type %d with %u bytes refused (at least %u).", type, length, needed);
        return;
    }
    const uint8_t client = body[gis::kClientOffset];
    // A message for another client is passed on whole and changes nothing here. The type test
    // above keeps the index into kNames within the table.
    if (client != m_Settings.client) {
        static const char* const kNames[] = {"", "GIS", "GISR", "GISU"};
        Trace("(%s): Forwarding to client %d.", kNames[type], client);
        m_Port->Forward(client, gis::kClass, type, body, length);
        return;
    }
    if (type == gis::kTypeGis) return OnGis(flags, vtime, body, length);
    if (type == gis::kTypeGisr) return OnGisr(vtime, body, length);
    return OnGisu(vtime, body, length);
}

void GetInSync::OnGis(uint8_t flags, int32_t vtime, const uint8_t* body, uint32_t length) {
    const uint8_t side = body[gis::kSideOffset];
    const uint16_t version = platform::LoadU16(body + gis::kVersionOffset);
    const uint32_t token = platform::LoadU32(body + gis::kTokenOffset);
    const uint64_t deadline = platform::LoadU64(body + gis::kDeadlineOffset);
    const uint32_t dataSize = platform::LoadU32(body + gis::kDataSizeOffset);
    Trace("Received Get-In-Synch: vt=%08x  s=%s  ts=%08x  dl=%08x %08x  ds=%d  sv=%d",
          static_cast<unsigned>(vtime), Side(side), token, static_cast<unsigned>(deadline >> 32),
          static_cast<unsigned>(deadline), static_cast<int>(dataSize), version);
    if (m_State == gis::kInitialized) {
        // the deadline is judged against the last XRB clock tick: ticks now go to the process's handler
        uint64_t time = 0;
        int32_t delta = 0;
        if (m_Port->LastClockTick(&time, &delta)) {
            m_ClockTime = time;
            m_ZoneDelta = delta;
        }
    }
    if (Expired(deadline)) return Trace("(GIS): Deadline expired - ignored.");
    const bool mine = side == MySide();
    // Our own GIS also comes back through Handle, and its place relative to the partner's decides
    // the outcome. After a repeat, the copy of the earlier request carries an old token and must
    // not move the state.
    if (mine && token != m_MyToken) return Trace("(GIS): Not most recent - ignored.");
    if (!mine) {
        // GisMessage has already ensured a full header, so the subtraction cannot wrap. Comparing
        // the announced size with what remains, instead of adding it to the header size, keeps a
        // huge value from overflowing into a small one.
        if (dataSize > length - gis::kGisHeaderSize || dataSize > gis::kMaxData) {
            LNQTraceMessage("GIS: partner GIS announces %u data bytes, holds %u; refused.", dataSize,
                            length - static_cast<uint32_t>(gis::kGisHeaderSize));
            return;
        }
        m_PartnerDeadline = deadline;
        m_PartnerVersion = version;
        if (dataSize != 0)
            m_PartnerData.assign(body + gis::kGisHeaderSize, body + gis::kGisHeaderSize + dataSize);
    }
    char scratch[16];
    auto wrongSide = [&] {
        Fatal("GIS: Get-In-Synch received from side %s in state %s", Side(side),
              gis::StateName(m_State, scratch, sizeof scratch));
    };
    switch (m_State) {
        // The partner asked before this side sent anything, so this side starts fresh and does not
        // compete. No GISR is sent here; a later GIS from the partner is answered in the
        // initialized state.
        case gis::kDelaying:
            if (mine) return wrongSide();
            if (!m_Settings.duplexed) return m_Port->Event(kEventNotDuplexed, 0, 0);
            InitializeFresh();
            Initialized(false);
            return;
        // The first GIS seen decides who leads. Say X's GIS arrives before Y's: X sees its own and
        // goes to kAwaitingResponse, then sees Y's, starts fresh and answers. Y sees X's first and
        // goes to kCollision1, then its own and goes to kCollision2, and takes X's state when the
        // GISR arrives.
        case gis::kGisSent:
            if (!mine) {
                Trace("(1st GIS): Collision - waiting for my GIS.");
                m_State = gis::kCollision1;
                return;
            }
            // Without this flag on our own GIS there is no paired partner to answer, so waiting
            // for a response would be pointless and the process starts alone.
            if (flags & kXrbFlagSynchronised) {
                Trace("(1st GIS): Waiting for response from partner.");
                m_State = gis::kAwaitingResponse;
                return;
            }
            Trace("(1st GIS): Not paired - initializing simplexed.");
            InitializeFresh();
            Initialized(true);
            return;
        case gis::kCollision1:
            if (!mine) return wrongSide();
            Trace("(2nd GIS): Awaiting response from partner.");
            m_State = gis::kCollision2;
            return;
        case gis::kAwaitingResponse:
            if (mine) return wrongSide();
            Trace("(2nd GIS): Collision - initializing simplexed.");
            // The model must exist before the answer goes out, since the returning copy of our
            // GISR starts the state send. The lock is released last, when this side's handshake is
            // over.
            InitializeFresh();
            SendGisr(token, deadline);
            Initialized(true);
            return;
        case gis::kInitialized:
            if (mine) return wrongSide();
            if (!m_Settings.duplexed) return m_Port->Event(kEventNotDuplexed, 0, 0);
            if (m_Refusing.load() && token != m_AnsweredToken) {
                // A new request of the partner: the one the state is being sent for is gone with it. The
                // send is given up; this request is answered when it comes again (the partner asks again
                // when its deadline passes), once the send has ended.
                LNQTraceMessage(
                    "GIS: a new Get-In-Synch of the partner abandons the state send in progress.");
                m_Port->AbandonStateSend();
                // Not answered now, even when the abandoned send has already ended, so that the answer
                // never depends on how fast the sending thread gives up.
                return Trace("Refusing synch attempts -- not sending GISR.");
            }
            Trace("(GIS): Sending response.");
            // A repeat of the request already being served also arrives here, and SendGisr
            // declines it while the send runs.
            SendGisr(token, deadline);
            return;
        default:
            return wrongSide();
    }
}

void GetInSync::OnGisr(int32_t vtime, const uint8_t* body, uint32_t) {
    const uint8_t side = body[gis::kSideOffset];
    const uint16_t version = platform::LoadU16(body + gis::kVersionOffset);
    const uint32_t token = platform::LoadU32(body + gis::kTokenOffset);
    Trace("Received Get-In-Synch-Response:  vt=%08x  s=%s  ts=%08x  sv=%d", static_cast<unsigned>(vtime),
          Side(side), token, version);
    const bool mine = side == MySide();
    if (mine) {
        // Our own GISR is matched against the request we answered, the partner's against the
        // request we sent. Mixing up the two tokens would accept an answer to the wrong request.
        if (token != m_AnsweredToken) return Trace("(GISR): Not most recent - ignored.");
        if (m_State == gis::kInitialized) {
            uint64_t time = 0;
            int32_t delta = 0;
            if (m_Port->LastClockTick(&time, &delta)) m_ClockTime = time;
        }
        if (Expired(m_AnsweredDeadline)) return Trace("(GISR): Deadline expired - ignored.");
    } else {
        if (token != m_MyToken) return Trace("(GISR): Not most recent - ignored.");
        m_PartnerVersion = version;
    }
    // Only a side that has seen its own GIS come back can accept the partner's state; in kGisSent
    // or kCollision1 the same message ends in the fatal call below.
    if ((m_State == gis::kCollision2 || m_State == gis::kAwaitingResponse) && !mine) {
        Trace("(GISR): Accepting state from partner.");
        ReceiveState();
        return;
    }
    if (m_State == gis::kInitialized) {
        if (mine) {
            Trace("(GISR): Sending state to partner.");
            // The send starts when our own GISR comes back, not when it was sent, and the vtime of
            // that message becomes the tag of the built state.
            SendState(vtime);
        } else {
            LNQTraceMessage("GIS: GISR received from other side while initialized.");
        }
        return;
    }
    char scratch[16];
    Fatal("GIS: Get-In-Synch-Response received from side %s in state %s.", Side(side),
          gis::StateName(m_State, scratch, sizeof scratch));
}

void GetInSync::OnGisu(int32_t vtime, const uint8_t* body, uint32_t) {
    const uint8_t side = body[gis::kSideOffset];
    const uint32_t token = platform::LoadU32(body + gis::kTokenOffset);
    Trace("Received Get-In-Synch-Undeliverable:  vt=%08x  s=%s  ts=%08x", static_cast<unsigned>(vtime),
          Side(side), token);
    // The side in a GISU names the requester whose GIS could not be delivered, so a notice for the
    // partner's request is skipped.
    if (side != MySide()) return Trace("(GISU): Intended for other side - ignored.");
    if (token != m_MyToken) return Trace("(GISU): Not most recent - ignored.");
    switch (m_State) {
        case gis::kGisSent:
        case gis::kAwaitingResponse:
            Trace("(GISU): Initializing simplexed.");
            InitializeFresh();
            Initialized(true);
            return;
        // A collision means the partner's GIS was seen, so this notice is no proof that it is
        // absent. The handshake goes on until a response or a deadline settles it.
        case gis::kCollision1:
        case gis::kCollision2:
            Trace("(GISU): Collision in progress - ignored.");
            return;
        default: {
            char scratch[16];
            Fatal("GIS: Get-In-Synch-Undeliverable received from side %s in state %s.", Side(side),
                  gis::StateName(m_State, scratch, sizeof scratch));
        }
    }
}

// ---- sending ----

void GetInSync::SendGis() {
    // Tokens are compared for equality only, so a wrapping tick count does no harm. The state is
    // left to the caller, which lets kCollision1 repeat a request without leaving that state.
    m_MyToken = m_Port->TickCount();
    m_MyDeadline = m_ClockTime + gis::kDeadlineUnits;
    const uint32_t dataSize = static_cast<uint32_t>(m_Settings.data.size());
    // The body is the fixed header followed by the configured data, and it starts zeroed so that
    // header bytes without a store below go out as zero.
    std::vector<uint8_t> body(gis::kGisHeaderSize + dataSize, 0);
    body[gis::kSideOffset] = MySide();
    body[gis::kClientOffset] = m_Settings.client;
    platform::StoreU16(body.data() + gis::kVersionOffset, m_Settings.stateVersion);
    platform::StoreU32(body.data() + gis::kTokenOffset, m_MyToken);
    platform::StoreU64(body.data() + gis::kDeadlineOffset, m_MyDeadline);
    platform::StoreU32(body.data() + gis::kDataSizeOffset, dataSize);
    if (dataSize != 0) std::memcpy(body.data() + gis::kGisHeaderSize, m_Settings.data.data(), dataSize);
    Trace("Sending Get-In-Synch:  vt=%08x  s=%s  ts=%08x  dl=%08x %08x  ds=%d  sv=%d",
          static_cast<unsigned>(m_Port->CurrentVtime()), Side(MySide()), m_MyToken,
          static_cast<unsigned>(m_MyDeadline >> 32), static_cast<unsigned>(m_MyDeadline),
          static_cast<int>(dataSize), m_Settings.stateVersion);
    m_Port->SendCheckpoint(gis::kTypeGis, body.data(), static_cast<uint32_t>(body.size()));
}

void GetInSync::SendGisr(uint32_t token, uint64_t deadline) {
    // Tested before the answered token and deadline are replaced, so that during a send they keep
    // describing the request being served. OnGis relies on this to tell a repeat from a new
    // request.
    if (m_Refusing.load()) return Trace("Refusing synch attempts -- not sending GISR.");
    m_AnsweredToken = token;
    m_AnsweredDeadline = deadline;
    uint8_t body[gis::kGisrSize] = {};
    body[gis::kSideOffset] = MySide();
    body[gis::kClientOffset] = m_Settings.client;
    platform::StoreU16(body + gis::kVersionOffset, m_Settings.stateVersion);
    platform::StoreU32(body + gis::kTokenOffset, token);
    Trace("Sending Get-In-Synch-Response:  vt=%08x  s=%s  ts=%08x  sv=%d",
          static_cast<unsigned>(m_Port->CurrentVtime()), Side(MySide()), token, m_Settings.stateVersion);
    m_Port->SendCheckpoint(gis::kTypeGisr, body, sizeof body);
}

void GetInSync::InitializeFresh() {
    m_Port->InitComplete(gis::kFreshModel, m_ClockTime, m_ZoneDelta);
}

// Callers pass false on the paths that end before a tick has taken the lock, from the
// uninitialized and delaying states. The other paths pass true, which lets the next waiting
// process have its turn.
void GetInSync::Initialized(bool releaseLock) {
    m_State = gis::kInitialized;
    if (releaseLock && m_LockHeld) {
        m_Port->UnlockSerialization();
        m_LockHeld = false;
    }
}

void GetInSync::ReceiveState() {
    // A version difference is reported but does not stop the receive; the builder is given our own
    // version below.
    if (m_Settings.stateVersion != m_PartnerVersion)
        m_Port->Event(kEventReceiveVersion, m_Settings.stateVersion, m_PartnerVersion);
    auto builder = std::make_unique<TransferBuilder>();
    builder->SetVerifyChecksum(m_Settings.checksumVerify);
    builder->SetVerifyTransferComplete(m_Settings.verifyTransferComplete);
    builder->SetExitOnChecksumFail(m_Settings.exitOnChecksumFail);
    builder->SetPreserveStateFiles(m_Settings.keepStateFiles);
    if (!m_Settings.dumpFile.empty()) builder->SetDumpFile(m_Settings.dumpFile.c_str());
    builder->SetVersion(m_Settings.stateVersion);
    if (!m_Port->ReceiveState(builder.get())) {
        // nothing of a failed receive stays: the builder refused and rolled back what it had built
        m_Port->SystemErrorEvent(kEventReceiveFailed, platform::ThreadLastError());
        m_Port->Exit(gis::kExitCode);
        return;
    }
    // The state is in place before the port is told, and the lock is released after that, so
    // another process does not start its turn while this one is still receiving.
    m_Port->InitComplete(gis::kModelReceived, m_ClockTime, m_ZoneDelta);
    Initialized(true);
}

void GetInSync::SetRefusing(bool on) {
    // Set by the thread that handles messages and cleared by the send thread, hence atomic. While
    // it is on, SendGisr declines requests and WaitForSend keeps waiting.
    m_Refusing.store(on);
    Trace(on ? "Now REFUSING Get-In-Synch attempts." : "Now ACCEPTING Get-In-Synch attempts.");
}

void GetInSync::SendState(int32_t tag) {
    if (m_Settings.stateVersion != m_PartnerVersion)
        m_Port->Event(kEventSendVersion, m_Settings.stateVersion, m_PartnerVersion);
    // Every way out after this call goes through StateBuilt exactly once, failures included. Keep
    // that pairing when adding a return, and call it before the transfer starts so that the
    // process is not held up while the records travel.
    m_Port->PrepareToSendState(m_PartnerData.data(), static_cast<uint32_t>(m_PartnerData.size()));
    auto builder = std::make_unique<TransferBuilder>();
    if (!builder->SetStateFile("")) {
        LNQTraceMessage("Unable to setup to use file in sending state.");
        m_Port->StateBuilt();
        return;
    }
    builder->SetPreserveStateFiles(m_Settings.keepStateFiles);
    if (!m_Settings.sourceStateFile.empty()) builder->SetSourceFile(m_Settings.sourceStateFile.c_str());
    if (!builder->BuildStateTagged(m_Settings.stateVersion, tag)) {
        LNQTraceMessage("Unable to save state in file.");
        m_Port->StateBuilt();
        return;
    }
    LNQTraceMessage("GIS: TransferBuilder build records complete.");
    m_Port->StateBuilt();
    // Must come before the worker starts. A short send could otherwise finish and clear the flag
    // first, and setting it afterwards would refuse every later request.
    SetRefusing(true);
    // Ownership of the builder moves into the job here. If the thread does not start, this
    // function deletes both and clears the flag again; otherwise SendThread does so.
    auto* job = new SendJob{this, m_Port, builder.release()};
    if (!m_Port->StartWorker(&GetInSync::SendThread, job)) {
        m_Port->SystemErrorEvent(kEventThreadFailed, platform::ThreadLastError());
        delete job->builder;
        delete job;
        SetRefusing(false);
        return;
    }
    LNQTraceMessage("GIS: Transfer thread started");
}

void GetInSync::SendThread(void* arg) {
    auto* job = static_cast<SendJob*>(arg);
    LNQTraceMessage("Send state thread starting.");
    // A failed send is reported as an event and the cleanup below runs all the same, so the
    // process accepts the next request.
    if (!job->port->SendState(job->builder))
        job->port->SystemErrorEvent(kEventSendFailed, platform::ThreadLastError());
    delete job->builder;
    LNQTraceMessage("Send state thread exiting.");
    // The owner is copied out because the job is deleted first. The flag is cleared after the
    // builder and job are gone, since clearing it lets a waiting destructor go on.
    GetInSync* owner = job->owner;
    delete job;
    owner->SetRefusing(false);
}

bool GetInSync::WaitForSend(uint32_t timeoutMs) {
    // Nothing sets this local event, so each Wait is a 5 ms pause between looks at the flag. The
    // time is counted in steps, not measured: a limit of 12 gives three pauses before false. A
    // limit of 0 reports at once whether a send is running.
    platform::Event never(true, false);
    for (uint32_t waited = 0; m_Refusing.load(); waited += 5) {
        if (waited >= timeoutMs) return false;
        never.Wait(5);
    }
    return true;
}
