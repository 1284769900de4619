/*
 * Keeps two process-wide pointers, the identity and the XRB send sink, and backs each with a
 * static fallback, so a getter has an object to return before anything is installed. With no sink
 * installed, buffers and sends pass straight to the XRB client functions.
 */
#include "transport/process_identity.h"

#include <atomic>

#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_send_sink.h"

namespace {

// The atomics cover only the swap of the pointer. A getter hands out a plain reference, so an
// installed object must outlive its last user, also after it was replaced.
std::atomic<ProcessIdentity*> g_identity{nullptr};
std::atomic<XRBSendSink*> g_sink{nullptr};

static_assert(kXrbMessageHeaderRoom >= kXRBBufferHeaderRoom, "frame headers fit in front of an XRB body");
static_assert(kXrbMaxBody == kXRBMaxBodyLength);

// The process's XRB client.
class XRBClientSink : public XRBSendSink {
  public:
    uint8_t* AllocBuffer(uint32_t bodyLength) override { return XRBAllocBuffer(bodyLength); }
    void FreeBuffer(uint8_t* body) override { XRBFreeBuffer(body); }
    int SendCheckpoint(uint8_t c, uint8_t t, int priorityFlag, uint8_t* body, uint32_t length) override {
        return XRBSendCheckpoint(c, t, priorityFlag, body, length);
    }
    int SendInput(uint8_t c, uint8_t t, int priorityFlag, uint8_t* body, uint32_t length) override {
        return XRBSendInput(c, t, priorityFlag, body, length);
    }
    int SendOutput(uint8_t d, uint8_t c, uint8_t t, uint8_t* body, uint32_t length) override {
        return XRBSendOutput(d, c, t, body, length);
    }
};

}  // namespace

void SetProcessIdentity(ProcessIdentity* identity) {
    g_identity.store(identity);
}

ProcessIdentity& GetProcessIdentity() {
    // One record serves all callers, so its sequence counters carry on when null restores it
    // later.
    static ProcessIdentityRecord defaultIdentity;
    ProcessIdentity* identity = g_identity.load();
    return identity != nullptr ? *identity : defaultIdentity;
}

void SetXRBSendSink(XRBSendSink* sink) {
    g_sink.store(sink);
}

XRBSendSink& GetXRBSendSink() {
    static XRBClientSink client;
    XRBSendSink* sink = g_sink.load();
    return sink != nullptr ? *sink : client;
}
