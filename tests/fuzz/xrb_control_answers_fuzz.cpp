// Fuzz target: the XRB process's answers to the client's control packets, as they reach the client on its
// connection. The first input byte picks the exchange (0: register, 1: reconnect, 2: the reads after a stop
// request; bit 2 turns on the packet trace); the rest is a stream of raw packets, each with its own 4-byte
// packet header (16-bit body length, class, subtype), handed over by a stand-in for the FWZ receive as FWZ
// does (a buffer too small gets the header and "buffer too small", the end of the stream is a lost
// connection). An answer the client refuses ends the process through its failure exit, as designed: an exit
// handler ends the input there instead. A register status of "no response" makes the client connect again,
// which needs a live XRB process (the node tests run it): the stand-in turns that status into "already
// registered", which retries on the same connection.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "designed_exit.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/xrb_errors.h"
#include "platform/byte_order.h"
#include "transport/fwz/fwz.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_client_private.h"
#include "transport/xrb/xrb_message.h"

namespace {

const uint8_t* g_at = nullptr;
const uint8_t* g_end = nullptr;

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
    if (whole >= kXrbPacketHeaderSize + 4 &&
        platform::LoadU32(out + kXrbPacketHeaderSize) == kXrbErrorNoResponse)
        platform::StoreU32(out + kXrbPacketHeaderSize, kXrbErrorAlreadyRegistered);
    g_at += whole;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LNQSetDisplayToScreen(0);
    XrbSetReceiveFunction(&FuzzReceive);
    XrbClientTiming timing;
    timing.registerRetryMs = 0;
    timing.reconnectMs = 0;
    timing.stopAckMs = 0;
    XrbSetClientTiming(timing);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    g_at = data + 1;
    g_end = data + size;
    LnqSetTraceMask((data[0] & 4) != 0 ? kXrbTracePackets : 0);
    LnqResetExitForTest();
    LNQAddExitHandler(&fuzz_support::EndInputOnDesignedExit, &fuzz_support::kFailureExitDesigned, 0, 0);
    XrbClientBlock block;
    block.clientName = "fuzz";
    block.handle = 20;
    block.pool = std::make_unique<BufferPool>(BufferPool::kUnlimitedPages);
    block.wakeMarker = block.pool->Allocate(16, 1);
    block.connected.store(1);
    block.connection.store(7);
    try {
        switch (data[0] % 3) {
            case 0:
                XrbRegisterExchange(&block);
                break;
            case 1:
                XrbReconnectExchange(&block);
                break;
            default:
                block.stopping.store(1);
                XrbReadUntilStopAck(&block);
                break;
        }
    } catch (const fuzz_support::ProcessEnded&) {
    }
    // The control packets queued for the output thread, which does not run here.
    while (PoolBuffer* queued = block.output.GetHead()) XrbFree(&block, queued);
    // The block's destructor frees its wake marker.
    return 0;
}
