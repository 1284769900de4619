// The process's get-in-sync handshake over its XRB client: settings from the registry, the serialisation
// lock as a named mutex (a flock'ed 0600 lock file in the runtime directory, released by the kernel when its
// holder dies), checkpoints and output through the client, the state through the XRB state channel.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/lnq/lnq.h"
#include "foundation/registry/registry_key.h"
#include "platform/clock.h"
#include "platform/machine/named_mutex.h"
#include "transport/get_in_sync.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_state_channel.h"

namespace {

// One fixed name, so processes that run with serialisation contend for the same lock, whichever
// registry key each of them reads.
constexpr const char* kMutexName = "Global\\GISSerializeMutex";

// Adapts the handshake's port to the XRB client calls and the caller's callbacks.
// KWVGetInSynchSetup fills the fields before the handshake gets the port. It refuses a null
// initComplete, while prepare and built may be null and are then skipped; mutex stays empty when
// serialisation is off.
class XrbGetInSyncPort : public GetInSyncPort {
  public:
    GisInitComplete initComplete = nullptr;
    GisPrepareToSend prepare = nullptr;
    GisStateBuilt built = nullptr;
    std::unique_ptr<platform::NamedMutex> mutex;

    int SendCheckpoint(uint8_t type, const uint8_t* body, uint32_t length) override {
        // The client is given a duplicate, so the handshake's own body buffer is not tied to the
        // send. When no duplicate can be made, 0 goes back, which the port's contract reads as not
        // taken.
        uint8_t* buffer = XRBDuplicateBuffer(body, length);
        if (buffer == nullptr) return 0;
        return XRBSendCheckpointPriority(gis::kClass, type, buffer, length, 1);
    }
    int Forward(uint8_t client, uint8_t messageClass, uint8_t type, const uint8_t* body,
                uint32_t length) override {
        uint8_t* buffer = XRBDuplicateBuffer(body, length);
        if (buffer == nullptr) return 0;
        return XRBSendOutput(client, messageClass, type, buffer, length);
    }
    uint32_t TickCount() override { return platform::TickCount(); }
    int32_t CurrentVtime() override { return XRBGetPeerState(); }
    bool LastClockTick(uint64_t* time, int32_t* zoneDelta) override {
        return XRBGetClockTick(time, zoneDelta) != 0;
    }
    bool TryLockSerialization() override {
        // Without a mutex the lock counts as taken, so a side with serialisation off is not held
        // back here.
        if (!mutex) return true;
        // A zero timeout only tries, because this runs within message handling; a busy lock is
        // tried again on a later tick. An abandoned lock, whose holder died, counts as acquired,
        // otherwise one crash could block later starts.
        const auto result = mutex->Lock(0);
        return result == platform::NamedMutexResult::kAcquired ||
               result == platform::NamedMutexResult::kAbandoned;
    }
    void UnlockSerialization() override {
        if (mutex) mutex->Unlock();
    }
    int ReceiveState(TransferBuilder* builder) override { return XRBReceiveSynchronousState(builder); }
    int SendState(TransferBuilder* builder) override { return XRBSendSynchronousState(builder); }
    void AbandonStateSend() override { XRBAbandonStateTransfer(); }
    void InitComplete(int result, uint64_t time, int32_t zoneDelta) override {
        // Runs before the handler is set, so a class 11 handler that the callback may install is
        // replaced afterwards. The pointer needs no check, as setup rejects null.
        initComplete(result, time, zoneDelta);
        // class 11 stays with the handshake: it answers a restarting partner
        XRBSetMessageHandler(gis::kClass, &GetInSyncMessageHandler);
    }
    void PrepareToSendState(const uint8_t* data, uint32_t size) override {
        if (prepare) prepare(data, size);
    }
    void StateBuilt() override {
        if (built) built();
    }
    // Passed through "%s" so that a percent sign in the finished text is not taken as a format.
    void Fatal(const char* text) override { LNQFailMessage("%s", text); }
    void Exit(uint32_t code) override { LNQExitProcess(code); }
    // The arguments are in the event's text (an error code among them); no status line of its own, which
    // would read "Last C Runtime Error [0]: Success" for every get-in-sync event.
    void Event(uint32_t id, int32_t i1, int32_t i2) override { LNQEventI2(id, 0, 0, i1, i2); }
};

// Held for the whole of setup, so two concurrent calls cannot both find g_gis null.
std::mutex g_lock;
XrbGetInSyncPort* g_port = nullptr;
// Doubles as the mark that setup succeeded: it stays null after a failed setup, which can
// therefore be tried again.
GetInSync* g_gis = nullptr;

void ReadSettings(const char* keyPath, GetInSyncSettings* s) {
    // No key path switches serialisation off, although the struct's default is 1.
    if (keyPath == nullptr || *keyPath == 0) {
        s->serialization = 0;
        s->holdOffSeconds = 0;
        return;
    }
    RegistryKey key;
    // Unlike an empty path, a key that cannot be opened leaves the defaults in place, so
    // serialisation stays on.
    if (!key.Open(keyPath, platform::kKeyRead)) {
        if (LNQGetTraceMask() & gis::kTraceBit)
            LNQTraceMessage("Optional Debug Registry key \"%s\" is not there .\n", keyPath);
        return;
    }
    uint32_t value = 0;
    // The registry value is the inverse of the setting: 0 gives serialization 1, and 1 or 5 gives
    // 0.
    if (key.GetDWORD("NoSerialization", &value))
        s->serialization = value == 0;
    else
        LNQTraceMessage("Registry DWORD value \"%s/NoSerialization\" is not there.\n", keyPath);
    if (key.GetDWORD("HoldOffDelay", &value))
        s->holdOffSeconds = value;
    else
        LNQTraceMessage("Registry DWORD value \"%s/HoldOffDelay\" is not there.\n", keyPath);
    // These four are optional without a trace: an absent value keeps the struct's default, and a
    // nonzero one is stored as 1.
    if (key.GetDWORD("ExitOnCheckSumFail", &value)) s->exitOnChecksumFail = value != 0;
    if (key.GetDWORD("CheckSumVerify", &value)) s->checksumVerify = value != 0;
    if (key.GetDWORD("ObtainStateFiles", &value)) s->keepStateFiles = value != 0;
    if (key.GetDWORD("DebugTransferCompleteViolations", &value)) s->verifyTransferComplete = value != 0;
    std::vector<uint8_t> text;
    uint32_t type = 0;
    auto readText = [&](const char* name, std::string* out) {
        text.clear();
        // Cuts at the first NUL but stays within the bytes read: "x.dat" with its terminator is 6
        // bytes and gives 5 characters, and an unterminated value is not overrun. A missing or
        // empty value leaves the string as it was.
        if (key.QueryValue(name, &type, &text) && !text.empty())
            out->assign(reinterpret_cast<const char*>(text.data()),
                        strnlen(reinterpret_cast<const char*>(text.data()), text.size()));
    };
    readText("SrcStateXferFile", &s->sourceStateFile);
    readText("OutStateXferFile", &s->dumpFile);
}

}  // namespace

int KWVGetInSynchSetup(int sideA, int duplexed, uint8_t client, uint16_t stateVersion,
                       GisInitComplete initComplete, GisPrepareToSend prepare, GisStateBuilt built,
                       const uint8_t* data, uint32_t dataSize, const char* keyPath) {
    if (initComplete == nullptr) {
        LNQFailMessage("KWVGetInSynchSetup: Must pass non-null InitComplete function.");
        return 0;
    }
    // Tested before the data is copied: 3988 bytes pass, 3989 are refused.
    if (dataSize > gis::kMaxData) {
        LNQFailMessage("KWVGetInSynchSetup:  DataSize (%d) exceeds maximum allowed value (%d).",
                       static_cast<int>(dataSize), static_cast<int>(gis::kMaxData));
        return 0;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_gis != nullptr) {
        LNQFailMessage("GIS: KWVGetInSynchSetup called twice.");
        return 0;
    }
    GetInSyncSettings settings;
    settings.sideA = sideA;
    settings.duplexed = duplexed;
    settings.client = client;
    settings.stateVersion = stateVersion;
    if (data != nullptr && dataSize != 0) settings.data.assign(data, data + dataSize);
    ReadSettings(keyPath, &settings);
    auto* port = new XrbGetInSyncPort;
    port->initComplete = initComplete;
    port->prepare = prepare;
    port->built = built;
    // The mutex must be open before the handshake gets the port, since a port without one reports
    // the lock as taken.
    if (settings.serialization) {
        LNQTraceMessage("GIS - Creating Mutex %s", kMutexName);
        port->mutex = std::make_unique<platform::NamedMutex>(kMutexName);
        if (!port->mutex->Open()) {
            LNQFailMessage("GIS: Unable to open the serialisation lock %s.", port->mutex->Path().c_str());
            delete port;
            return 0;
        }
    }
    auto* handshake = new GetInSync(port);  // lives for the process, as its send thread may
    if (!handshake->Setup(settings)) {
        // The handshake goes first because it holds a plain pointer to the port.
        delete handshake;
        delete port;
        return 0;
    }
    // Set only once Setup has succeeded, so the message handler does not find a handshake that was
    // refused.
    g_port = port;
    g_gis = handshake;
    return 1;
}

void GetInSyncMessageHandler(const uint8_t* header, uint8_t* body) {
    GetInSync* handshake = g_gis;
    if (handshake == nullptr) {
        LNQFailMessage("GIS: KWVGetInSynchSetup not called.");
        return;
    }
    // The body's length comes from the decoded header, and Handle relies on it to reject bodies
    // that are too short.
    const XrbHeader h = DecodeXrbHeader(header);
    handshake->Handle(h.flags, h.vtime, h.messageClass, h.messageType, body, h.bodyLength);
}
