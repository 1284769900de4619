// Fuzz target for the class-17 dispatcher with the TDM forms of the CTI clients (the acknowledgements, the
// KVQ types the TDM flavour does not know, the application path up request and down indication, the CSTA
// requests without the client's identity, and the agent-state, client-status and application-data
// requests in their TDM layouts): the first byte is the CTI message type, the second picks the
// block's state before the message (bits 0-1: CTI_NULL with no side present, CTI_NULL with side B present,
// CTI_IDLE on side B, CTI_ACTIVE on side B), the header's side flag (bit 2), the sender (bits 3-4: the
// block's CTI server, the process itself, a foreign client), playback (bit 5) and whether the body's first
// word is replaced by the block's CTI number (bit 6); the rest is the body as received.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "events/third_party/cti_csta_request.h"
#include "flavour/tdm/cti/tdm_app_paths.h"
#include "flavour/tdm/cti/tdm_csta_requests.h"
#include "flavour/tdm/cti/tdm_cti_channel.h"
#include "flavour/tdm/cti/tdm_cti_requests.h"
#include "foundation/object/timer_master.h"
#include "operations/app_paths/app_paths.h"
#include "platform/byte_order.h"
#include "routing/cti_route_events.h"

namespace {

constexpr uint8_t kCtiHandle = 40;
constexpr uint8_t kOwnHandle = 20;

struct Fixture {
    Fixture() {
        cti_route_events::Register(dispatcher);
        InstallAppPaths();
        tdm_cti::InstallTdmCtiChannel(dispatcher);
        tdm_cti::InstallTdmCstaRequests(dispatcher);
        tdm_cti::InstallTdmAppPaths(dispatcher);
        tdm_cti::InstallTdmCtiRequests(dispatcher);
        CtiTraceSink() = [](uint32_t, const std::string& text) {
            volatile size_t n = text.size();
            (void)n;
        };
        CtiEventSink() = [](uint32_t, const std::vector<int32_t>&, const char*) {};
        CtiSendSink() = [](uint8_t, uint8_t, const uint8_t* body, size_t length) {
            volatile uint32_t sum = 0;
            for (size_t i = 0; i < length; ++i) sum = sum + body[i];
        };
        info = GetGlobalInformation();
        info->SetVKTSystemID(-1);
        info->SetLogicalControllerID(-1);
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        info->SetXRBHandle(kOwnHandle);
        InitTimers(0, 0, kStart, kStart);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        info->SetCurrentTime(kStart, 0);
    }
    // A new block in the state `pick` names.
    void Prepare(uint8_t pick) {
        delete block;
        block = new CTICtrlBlock(1, kCtiHandle, "tlqsrv");
        block->Register();
        CTICtrlBlock::AddBlock(block);
        switch (pick & 0x3) {
            case 1:
                block->SetCTIPresentState(false, 1);
                break;
            case 2:
            case 3:
                block->SetActiveSide(kCtiSideB);
                block->SetState(CTI_IDLE);
                if ((pick & 0x3) == 3) block->SetState(CTI_ACTIVE);
                break;
            default:
                break;
        }
    }
    static constexpr uint64_t kStart = 133000000000000000ull;
    GlobalInformation* info = nullptr;
    CTICtrlBlock* block = nullptr;
    CTIDispatcher dispatcher;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size < 2 || size - 2 > 4012) return 0;
    const uint8_t type = data[0];
    const uint8_t pick = data[1];
    fixture.Prepare(pick);
    std::vector<uint8_t> body(data + 2, data + size);
    if ((pick & 0x40) != 0 && body.size() >= 4) platform::StoreU32(body.data(), 1);
    fixture.info->SetPlaybackMode((pick & 0x20) != 0);
    XrbHeader header;
    header.messageClass = 17;
    header.messageType = type;
    header.bodyLength = static_cast<uint16_t>(body.size());
    header.flags = (pick & 0x4) != 0 ? 0x2 : 0;
    const uint8_t sender = (pick >> 3) & 0x3;
    header.source = sender == 0 ? kCtiHandle : sender == 1 ? kOwnHandle : 41;
    fixture.dispatcher.ProcessCTIMsgs(header, body.empty() ? nullptr : body.data());
    return 0;
}
