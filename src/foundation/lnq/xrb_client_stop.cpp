/*
 * Keeps the XRB client that the LNQ library calls in one atomic pointer, with an unregistered
 * client as its default. The pointer is never null, so callers of GetXrbClientForLnq need no
 * check.
 */
#include "foundation/lnq/xrb_client_stop.h"

#include <atomic>

#include "platform/host.h"

namespace {
XrbClientForLnq g_unregisteredClient;
std::atomic<XrbClientForLnq*> g_client{&g_unregisteredClient};
}  // namespace

int32_t XrbClientForLnq::GetPeerState() {
    return -1;
}

int XrbClientForLnq::IsSynchronized() {
    return 0;
}

uint8_t* XrbClientForLnq::AllocBuffer(uint32_t) {
    platform::SetThreadLastError(kXrbErrorNotRegistered);
    return nullptr;
}

int XrbClientForLnq::SendCheckpoint(uint8_t, uint8_t, int, uint8_t*, uint32_t) {
    platform::SetThreadLastError(kXrbErrorNotRegistered);
    return 0;
}

// Nothing to release: AllocBuffer of this class returns only null.
void XrbClientForLnq::FreeBuffer(uint8_t*) {}

int XrbClientForLnq::StopClient(int32_t) {
    return 1;
}

void SetXrbClientForLnq(XrbClientForLnq* client) {
    g_client.store(client != nullptr ? client : &g_unregisteredClient);
}

XrbClientForLnq& GetXrbClientForLnq() {
    return *g_client.load();
}
