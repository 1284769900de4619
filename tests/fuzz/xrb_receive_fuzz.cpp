// Fuzz target: the XRB client's receive loop as the XRB process's bytes reach it. The input's first byte
// chooses whether the client is stopping; the rest is a stream of raw packets, each with its own 4-byte
// packet header (16-bit body length, class, subtype) whose length says where the next one starts. A stand-in
// for the FWZ receive hands them over as FWZ does: a buffer too small for a packet gets its header and the
// "buffer too small" answer, the end of the stream is a lost connection. The loop reads, checks, traces,
// updates the client state (vtime, service, clock tick) and dispatches to a handler that reads every body
// byte it is given. Outside the stopping case every packet is made a data packet: any other subtype in the
// main loop ends the process by design.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "transport/fwz/fwz.h"
#include "transport/xrb/xrb_client_private.h"
#include "transport/xrb/xrb_message.h"

namespace {

const uint8_t* g_at = nullptr;
const uint8_t* g_end = nullptr;
bool g_stopping = false;
volatile uint32_t g_sink = 0;

uint32_t FuzzReceive(uint32_t, void* buffer, uint32_t size) {
    if (g_end - g_at < static_cast<std::ptrdiff_t>(kXrbPacketHeaderSize)) return FWZ_E_DISCONNECTED;
    const size_t whole = kXrbPacketHeaderSize + platform::LoadU16(g_at);
    auto* out = static_cast<uint8_t*>(buffer);
    if (whole > size) {
        std::memcpy(out, g_at, kXrbPacketHeaderSize);
        return FWZ_E_BUFFER_TOO_SMALL;
    }
    if (whole > static_cast<size_t>(g_end - g_at)) return FWZ_E_DISCONNECTED;
    std::memcpy(out, g_at, whole);
    if (!g_stopping) out[3] = kXrbData;
    g_at += whole;
    return 0;
}

void Handler(const uint8_t* header, uint8_t* body) {
    const uint16_t length = platform::LoadU16(header + 2);
    uint32_t sum = header[14] + header[15];
    for (uint16_t i = 0; i < length; ++i) sum += body[i];
    g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    XrbSetReceiveFunction(&FuzzReceive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    g_stopping = (data[0] & 1) != 0;
    g_at = data + 1;
    g_end = data + size;
    XrbClientBlock block;
    block.clientName = "fuzz";
    block.handle = 20;
    block.pool = std::make_unique<BufferPool>(BufferPool::kUnlimitedPages);
    block.wakeMarker = block.pool->Allocate(16, 1);
    block.connected.store(1);
    block.connection.store(7);
    block.stopping.store(g_stopping ? 1 : 0);
    block.defaultHandler.store(&Handler);
    XrbReceivePackets(&block);
    // The loss of the connection queued the wake marker for the output thread, which does not run here.
    while (PoolBuffer* queued = block.output.GetHead()) XrbFree(&block, queued);
    // The block's destructor frees its wake marker.
    return 0;
}
