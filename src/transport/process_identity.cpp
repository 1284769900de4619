#include "transport/process_identity.h"

#include <atomic>

#include "platform/host.h"
#include "transport/xrb_send_sink.h"

namespace {

std::atomic<ProcessIdentity*> g_identity{nullptr};
std::atomic<XRBSendSink*> g_sink{nullptr};

constexpr uint32_t kNotRegistered = 0xE1043F00;

// The sink of a process without a registered XRB client.
class UnregisteredSink : public XRBSendSink {
  public:
    uint8_t* AllocBuffer(uint32_t) override { return Refuse<uint8_t*>(nullptr); }
    void FreeBuffer(uint8_t*) override {}
    int SendCheckpoint(uint8_t, uint8_t, int, uint8_t*, uint32_t) override { return Refuse(0); }
    int SendInput(uint8_t, uint8_t, int, uint8_t*, uint32_t) override { return Refuse(0); }
    int SendOutput(uint8_t, uint8_t, uint8_t, uint8_t*, uint32_t) override { return Refuse(0); }

  private:
    template <typename T>
    static T Refuse(T value) {
        platform::SetThreadLastError(kNotRegistered);
        return value;
    }
};

}  // namespace

void SetProcessIdentity(ProcessIdentity* identity) {
    g_identity.store(identity);
}

ProcessIdentity& GetProcessIdentity() {
    static ProcessIdentityRecord defaultIdentity;
    ProcessIdentity* identity = g_identity.load();
    return identity != nullptr ? *identity : defaultIdentity;
}

void SetXRBSendSink(XRBSendSink* sink) {
    g_sink.store(sink);
}

XRBSendSink& GetXRBSendSink() {
    static UnregisteredSink unregistered;
    XRBSendSink* sink = g_sink.load();
    return sink != nullptr ? *sink : unregistered;
}
