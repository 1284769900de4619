// Fuzz target for the readers of the controller's infrastructure messages: the first byte picks the
// message (class 0, class 3, the configuration answer, a table section (asked for or not), an LNQ relay
// message, a snapshot request, an interface-controller message of any type), the second the type and flags,
// the rest is the body as received.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_exchange.h"
#include "config/ic_messages/ic_messages.h"
#include "intake/central/ic_handler.h"
#include "intake/central/lnq_relay.h"
#include "intake/central/xrb_service.h"
#include "platform/byte_order.h"
#include "transport/xrb/xrb_send_sink.h"

namespace {

// Every action is dropped, so only the reader's own handling of the bytes is exercised; the two
// questions get fixed answers, side A and handle 20.
struct NullService : xrb_service::XRBServiceActions {
    void SetXRBInService(bool) override {}
    void ExitOutOfService(uint32_t) override {}
    void ClockTick(uint64_t, int32_t) override {}
    void SetSynchronized(bool) override {}
    void SendToOwnInput(uint8_t, uint8_t, const uint8_t*, uint32_t) override {}
    void ProcessXRBClientStatus(bool, uint8_t, uint32_t) override {}
    void VKTServiceState(bool, uint32_t, uint32_t, uint32_t) override {}
    bool OwnSideA() override { return true; }
    uint8_t OwnXRBHandle() override { return 20; }
    void Event(uint32_t, const std::vector<std::string>&) override {}
};

// Drops what the exchange asks for, except that ApplyRows walks the rows it is handed, so a wrong
// range shows up here.
struct NullExchange : config_exchange::ConfigExchangeActions {
    void SendConfigureKQReq(const ic::ConfigureKQReq&) override {}
    void SendGetConfigInd(const ic::GetConfigInd&) override {}
    void RequestRouterMidnight(int32_t) override {}
    void WipeConfiguration() override {}
    void ApplyRows(uint16_t, uint16_t, uint8_t, const uint8_t* rows, const uint8_t* end) override {
        // Volatile keeps the otherwise unused reads from being optimised away; without it a range
        // running past the body could go unnoticed.
        volatile uint8_t sum = 0;
        for (const uint8_t* p = rows; p < end; ++p) sum = static_cast<uint8_t>(sum + *p);
    }
    bool CurrentDosDateTime(uint32_t* packed) override {
        *packed = 0;
        // Reports success with a packed time of 0, so callers take their success path.
        return true;
    }
    void StartConfigureTimer(int32_t) override {}
    void CancelConfigureTimer() override {}
    void StartProtocolErrorTimer(int32_t) override {}
    void CancelProtocolErrorTimer() override {}
    void Event(uint32_t, const std::string&) override {}
    void Trace(const std::string&) override {}
};

struct NullIC : ic_handler::ICHandlerActions {
    void SendIC(uint8_t, uint8_t, const uint8_t*, uint32_t) override {}
    void SetSystemTime(const uint8_t*, uint32_t) override {}
    // A constant clock, so the same input replays the same way.
    uint64_t CurrentTime() override { return 133000000000000000ull; }
    void SetCentralControllerOffset(int64_t) override {}
    void TimerNotification(uint32_t) override {}
    void RemoveAllPeripherals() override {}
    void StoreRouterMidnight(uint32_t, uint8_t) override {}
    // Touches every byte from row up to end, for the same reason as ApplyRows above.
    void ConfigureKwvGlobals(const uint8_t* row, const uint8_t* end) override {
        volatile uint8_t sum = 0;
        for (const uint8_t* q = row; q < end; ++q) sum = static_cast<uint8_t>(sum + *q);
    }
    void Event(uint32_t, const std::string&) override {}
    void Trace(const std::string&) override {}
};

// Each send takes ownership of the body and frees it at once, so a buffer from AllocBuffer must
// end in exactly one send or one FreeBuffer; a second release is a double delete the address
// sanitizer reports.
struct FreeingSink : XRBSendSink {
    uint8_t* AllocBuffer(uint32_t length) override { return new uint8_t[length]; }
    void FreeBuffer(uint8_t* body) override { delete[] body; }
    int SendCheckpoint(uint8_t, uint8_t, int, uint8_t* body, uint32_t) override { return Free(body); }
    int SendInput(uint8_t, uint8_t, int, uint8_t* body, uint32_t) override { return Free(body); }
    int SendOutput(uint8_t, uint8_t, uint8_t, uint8_t* body, uint32_t) override { return Free(body); }
    int Free(uint8_t* body) {
        delete[] body;
        return 1;
    }
};

}  // namespace

// Handles one message per input. The model lives on the stack, so nothing in it carries over to
// the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two selector bytes are enough: a size of 2 gives an empty body, with p equal to end.
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    const uint8_t typeAndFlags = data[1];
    // The body is copied so that reading past its end is seen by the sanitizer.
    const std::vector<uint8_t> body(data + 2, data + size);
    const uint8_t* p = body.data();
    const uint8_t* end = p + body.size();
    XrbHeader header;
    // Capped before the narrowing, as 65536 would otherwise become 0. Readers given only p have
    // this length as their bound, so it must not exceed the body; those given end still see all of
    // a longer one.
    header.bodyLength = static_cast<uint16_t>(body.size() > 4012 ? 4012 : body.size());
    header.messageType = typeAndFlags;
    header.flags = typeAndFlags;
    NullService service;
    NullExchange actions;
    // The small model the exchange works on.
    ConfigDownloadState download;
    ConfigVersions versions;
    versions.m_ClientType = 42;
    CtrlBlockSettings settings;
    config_exchange::ConfigExchange exchange(actions);
    exchange.Bind({download, versions, settings});
    // Remainder 5 has no case of its own and lands in default, for example a first byte of 12.
    switch (pick % 7) {
        case 0:
            // Folds the type into 0 to 15 while the flags keep the whole byte: 42 gives type 10,
            // flags 42.
            header.messageType = typeAndFlags % 16;
            xrb_service::ProcessXRBMsgs(service, header, p);
            break;
        case 1:
            // Gives types 128 to 133; 255 becomes 131.
            header.messageType = static_cast<uint8_t>(128 + typeAndFlags % 6);
            xrb_service::ProcessVKTMsgs(service, header, p);
            break;
        case 2:
            exchange.ProcessConfigureKQResp(p, end);
            break;
        case 3:
            // Takes the controller ID from the body's first two bytes, low byte first, so 07 00
            // gives 7; a shorter body gives 0.
            download.m_PhysicalControllerID = body.size() >= 2 ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
            // Type byte bit 0: the download awaits this section (its table and transaction id), so the
            // solicited path runs on to the next table's request; else the section comes unasked.
            if ((typeAndFlags & 1) != 0 && body.size() >= ic::GetConfigResp::kSize) {
                // The size check above guards these loads; a body that is too short leaves the
                // download as constructed, even with bit 0 set.
                download.m_ConfigState = platform::LoadU16(p + ic::GetConfigResp::kTable);
                download.m_Configured = 0;
                download.m_ConfigTransactionID = platform::LoadU16(p + ic::GetConfigResp::kTransactionID);
            }
            exchange.ProcessGetConfigResp(p, end);
            break;
        case 4: {
            FreeingSink sink;
            SetXRBSendSink(&sink);
            // The header is fixed here, so the second input byte has no effect and only the body
            // varies.
            header.messageClass = 128;
            header.messageType = 1;
            header.source = 20;
            header.flags = 0x4;
            std::string error;
            lnq_relay::Relay(header, p, 20, 30, &error);
            // The sink is a local of this case, so it must be unset before the scope ends or a
            // dangling pointer would stay installed for later inputs.
            SetXRBSendSink(nullptr);
            break;
        }
        case 6: {
            NullIC ic;
            download.m_PhysicalControllerID = 7;
            ic_handler::ICHandler handler(ic, exchange);
            // The type stays the raw second byte, so all 256 values can reach the handler.
            header.messageClass = 129;
            handler.ProcessICMsgs(header, p);
            break;
        }
        default: {
            std::string id;
            ic::DecodeSnapshotRequestID(p, end, &id);
            break;
        }
    }
    return 0;
}
