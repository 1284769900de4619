/*
 * Announces that a device target has been aborted and settles what becomes of the pre-routed call
 * that was waiting for it. DeviceTargetAbort finds the call through DeviceTargetPreCalls, which
 * forwards to the lists of the media routing domain, sends the messages, and only then takes the
 * call off its list. Whether the call has requery enabled decides both the messages sent and its
 * end: back to the pool, or onto the pending RNA abort list. SendNotifyDeviceTargetAbort sends a
 * similar notice from values its caller supplies and touches no call.
 */
#include "model/peripheral/device_target/device_target_abort.h"

#include <iterator>

#include "config/model_objects/device_target.h"
#include "config/qtf_config/qtf_config_message.h"
#include "controller/global_information.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/qtf_notify/qtf_notification.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/device_target/dummy_termination_records.h"
#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/services/peripheral_cti_services.h"
#include "platform/byte_order.h"

QVO_SEAM_DEFINE(DeviceTargetPreCalls)
QVO_SEAM_DEFINE(PreCallDomainLists)

PeripheralPreRoutedCall* PreCallDomainLists::FindByNetworkTarget(Peripheral& peripheral, int32_t mrDomainID,
                                                                 int32_t networkTargetID) {
    // Domain 1 is served from the peripheral's own call tables. Another domain yields null here,
    // the same answer as when no call is pending.
    return mrDomainID == 1 ? peripheral.Calls().FindPendingPreRoutedCall(networkTargetID) : nullptr;
}

PeripheralPreRoutedCall* PreCallDomainLists::FindByRouterCallKey(Peripheral& peripheral, int32_t mrDomainID,
                                                                 const RouterCallKey& key) {
    return mrDomainID == 1 ? peripheral.Calls().FindPendingPreRoutedCallByRouterCallKey(key) : nullptr;
}

void PreCallDomainLists::Remove(Peripheral& peripheral, int32_t mrDomainID, PeripheralPreRoutedCall& call) {
    // Uses the same domain test as the lookups; for another domain this does nothing.
    if (mrDomainID == 1) peripheral.Calls().RemovePendingPreRoutedCall(call);
}

PeripheralPreRoutedCall* DeviceTargetPreCalls::FindByNetworkTarget(Peripheral& peripheral, int32_t mrDomainID,
                                                                   int32_t networkTargetID) {
    return GetPreCallDomainLists().FindByNetworkTarget(peripheral, mrDomainID, networkTargetID);
}

PeripheralPreRoutedCall* DeviceTargetPreCalls::FindByRouterCallKey(Peripheral& peripheral, int32_t mrDomainID,
                                                                   const RouterCallKey& key) {
    return GetPreCallDomainLists().FindByRouterCallKey(peripheral, mrDomainID, key);
}

PeripheralPreRoutedCall* DeviceTargetPreCalls::FindByAgent(Peripheral& peripheral, int32_t mrDomainID,
                                                           int32_t agentSkillTargetID,
                                                           const RouterCallKey& key) {
    return GetPreCallDomainLists().FindByAgent(peripheral, mrDomainID, agentSkillTargetID, key);
}

// Two flags let the caller tell an unknown target from a known one without an agent. If there is
// no control block, both come out false.
DeviceTargetAgent DeviceTargetPreCalls::DeviceTargetOf(Peripheral& /*peripheral*/, int32_t networkTargetID) {
    DeviceTargetAgent answer;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    const DeviceTarget* target = block != nullptr ? FindDeviceTarget(*block, networkTargetID) : nullptr;
    answer.found = target != nullptr;
    answer.hasAgent = target != nullptr && target->GetAgent() != nullptr;
    return answer;
}

// A pre-routed call of another type makes the cast return null, and then no record is sent.
void DeviceTargetPreCalls::SendDummyTerminationCallDetail(Peripheral& peripheral,
                                                          PeripheralPreRoutedCall& call,
                                                          int32_t networkTargetID, int32_t value) {
    // Only a controller's pre-routed call carries what the record takes.
    if (auto* adapter = dynamic_cast<PreCallAdapter*>(&call))
        GetDummyTerminationRecords().SendDummyTerminationCallDetail(peripheral, adapter->Underlying(),
                                                                    networkTargetID, value);
}

void DeviceTargetPreCalls::Remove(Peripheral& peripheral, int32_t mrDomainID, PeripheralPreRoutedCall& call) {
    GetPreCallDomainLists().Remove(peripheral, mrDomainID, call);
}

namespace device_target_abort_ind {

namespace {

constexpr size_t kRecord = 4;
// The CTI client number takes the first 4 bytes and the record's six words the next 24, so the
// string part starts at byte 28.
constexpr size_t kFixed = kRecord + 24;

// Does no bounds check: the body must already reach 4 bytes past the offset. A negative value is
// stored as its two's complement bits.
void Put(std::vector<uint8_t>& body, size_t offset, int32_t value) {
    platform::StoreU32(body.data() + offset, static_cast<uint32_t>(value));
}

}  // namespace

std::optional<std::vector<uint8_t>> Build(int32_t ctiClient, int32_t peripheralID, const RouterCallKey& key,
                                          int32_t value, int32_t networkTargetID,
                                          const std::string& extension) {
    // Too long a text yields no body at all rather than a shortened one, so callers must test the
    // result before sending.
    if (extension.size() > qtf_config::kMaxVStringLength) return std::nullopt;
    const size_t length = extension.size();
    // The tail holds a 2-byte length, the text and at least one zero byte, rounded up to a
    // multiple of 4. Length 4 gives 10 & ~3 = 8 and a body of 36 bytes; length 6 gives 12, because
    // 2 + 6 would leave no zero byte.
    std::vector<uint8_t> body(kFixed + ((length + 6) & ~static_cast<size_t>(3)), 0);
    Put(body, 0, ctiClient);
    Put(body, kRecord + 0, peripheralID);
    Put(body, kRecord + 4, key.dateOfCall);
    Put(body, kRecord + 8, key.callID);
    Put(body, kRecord + 12, value);
    // The word at record offset 16 is skipped and stays zero from the vector's fill.
    Put(body, kRecord + 20, networkTargetID);
    // The stored length counts the text alone, without the padding; the text itself starts at byte
    // 30.
    platform::StoreU16(body.data() + kFixed, static_cast<uint16_t>(length));
    std::copy(extension.begin(), extension.end(), body.begin() + static_cast<std::ptrdiff_t>(kFixed + 2));
    return body;
}

}  // namespace device_target_abort_ind

namespace {

void SendRequeryNotice(Peripheral& peripheral, const RouterCallKey& key, int32_t networkTargetID) {
    // One static image serves every notice, so its contents carry over. The header and block are
    // filled in again before each send, and calls must not overlap.
    static CSTAImage image{};
    PrepareCSTAEventTemplate(image, static_cast<uint16_t>(peripheral.GetPeripheralID()), CSTA_PRIVATE);
    uint8_t* block = qtf_notify::BeginBlock(image.Area2(), device_target_abort_ind::kRequeryNotificationCode);
    platform::StoreU32(block + 4, static_cast<uint32_t>(key.dateOfCall));
    platform::StoreU32(block + 8, static_cast<uint32_t>(key.callID));
    platform::StoreU32(block + 12, static_cast<uint32_t>(networkTargetID));
    peripheral.SendCSTAToQTF(image, image.Area2());
}

}  // namespace

namespace device_target_abort_notice {

std::optional<std::vector<uint8_t>> Build(int32_t ctiClient, int32_t peripheralID, const RouterCallKey& key,
                                          int32_t sequenceNumber, int32_t reason, int32_t peripheralTargetID,
                                          const std::string& device) {
    constexpr size_t kRecord = 4;
    constexpr size_t kFixed = kRecord + 24;
    if (device.size() > qtf_config::kMaxVStringLength) return std::nullopt;
    std::vector<uint8_t> body(kFixed + ((device.size() + 6) & ~static_cast<size_t>(3)), 0);
    // The order of this array is the message layout, one word every 4 bytes. Seven words end
    // exactly at byte 28, where the string begins, so adding a word means changing kFixed too.
    const int32_t words[] = {ctiClient,      peripheralID, key.dateOfCall,    key.callID,
                             sequenceNumber, reason,       peripheralTargetID};
    for (size_t i = 0; i < std::size(words); ++i)
        platform::StoreU32(body.data() + 4 * i, static_cast<uint32_t>(words[i]));
    platform::StoreU16(body.data() + kFixed, static_cast<uint16_t>(device.size()));
    std::copy(device.begin(), device.end(), body.begin() + static_cast<std::ptrdiff_t>(kFixed + 2));
    return body;
}

}  // namespace device_target_abort_notice

void SendNotifyDeviceTargetAbort(Peripheral& peripheral, int32_t reason, int32_t dayOfCall,
                                 int32_t routerCallID, int32_t sequenceNumber, int32_t peripheralTargetID,
                                 const char* device) {
    const RouterCallKey key{dayOfCall, routerCallID};
    // A std::string must not be built from a null pointer, so a missing device becomes empty text,
    // sent with length 0.
    const std::string text = device != nullptr ? device : "";
    for (const PresentCTIServer& server : GetPeripheralCtiServices().PresentCTIServers()) {
        auto body = device_target_abort_notice::Build(server.number, peripheral.GetPeripheralID(), key,
                                                      sequenceNumber, reason, peripheralTargetID, text);
        if (!body) {
            QVOTraceMessage(FAIL_MESSAGE,
                            "Peripheral::SendNotifyDeviceTargetAbort - DeviceTargetAbortInd VString encoding "
                            "failed!");
            // The text is the same for each server, so a failure here would repeat for the rest.
            // Returning also skips the QTF notice below.
            return;
        }
        GetPeripheralOutput().SendToCTIServer(server.xrbHandle, device_target_abort_ind::kType,
                                              device_target_abort_ind::kSubHeader, *body);
    }
    // Does not depend on the servers: with none present, the loop does nothing and this notice can
    // still go out.
    if (peripheral.IsQTFActive() && peripheral.GetNotifyDeviceTargetPreCall() != 0)
        SendRequeryNotice(peripheral, key, peripheralTargetID);
}

void DeviceTargetAbort(Peripheral& peripheral, int32_t mrDomainID, int32_t day, int32_t sequence,
                       int32_t value, int32_t networkTargetID, int32_t /*ignored*/,
                       int32_t agentSkillTargetID) {
    DeviceTargetPreCalls& preCalls = GetDeviceTargetPreCalls();
    // Built from the arguments, not read from the call found; the agent search, the messages and
    // the trace all use this key.
    const RouterCallKey key{day, sequence};
    PeripheralPreRoutedCall* call = preCalls.FindByNetworkTarget(peripheral, mrDomainID, networkTargetID);
    // The agent search is only a fallback, and an ID of 0 or below means there is no agent to
    // search for.
    if (call == nullptr && agentSkillTargetID >= 1)
        call = preCalls.FindByAgent(peripheral, mrDomainID, agentSkillTargetID, key);
    // Without a pending call nothing is sent, so repeating an abort after the call has left its
    // list has no effect unless another call matches.
    if (call == nullptr) return;
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const bool requery = call->IsRequeryEnabled();

    // Must come before the removal and release below, because the termination record is made from
    // the call while it is still held.
    if (!requery) {
        GetDeviceTargetAbortSender().Send(
            device_target_abort::Build(peripheralID, key, networkTargetID, mrDomainID));
        preCalls.SendDummyTerminationCallDetail(peripheral, *call, networkTargetID, -1);
    }

    const std::vector<PresentCTIServer> servers = GetPeripheralCtiServices().PresentCTIServers();
    // The extension is the same for each server, so it is looked up once, and not at all when no
    // server is present.
    if (!servers.empty()) {
        const std::string extension = preCalls.AgentExtensionOfTarget(peripheral, networkTargetID);
        for (const PresentCTIServer& server : servers) {
            auto body = device_target_abort_ind::Build(server.number, peripheralID, key, value,
                                                       networkTargetID, extension);
            if (!body) {
                QVOTraceMessage(
                    FAIL_MESSAGE,
                    "Peripheral::DeviceTargetAbort - DeviceTargetAbortInd VString encoding failed!");
                // Goes on rather than returning, so a text that cannot be encoded costs the
                // servers their message but the call is still taken off its list below.
                continue;
            }
            GetPeripheralOutput().SendToCTIServer(server.xrbHandle, device_target_abort_ind::kType,
                                                  device_target_abort_ind::kSubHeader, *body);
        }
    }

    // Here the notice is limited to requery calls, whereas SendNotifyDeviceTargetAbort sends it
    // without that condition.
    if (requery && peripheral.IsQTFActive() && peripheral.GetNotifyDeviceTargetPreCall() != 0)
        SendRequeryNotice(peripheral, key, networkTargetID);

    // Comes before both endings, so that a later lookup cannot find a call already handed back to
    // the pool or waiting on the other list.
    preCalls.Remove(peripheral, mrDomainID, *call);
    if (!requery) {
        // The pool has the call from here on, so it must not be used again; the return keeps it
        // off the list below.
        call->ReleaseToPool();
        return;
    }
    // A requery call is kept instead of released and stays reachable through this list.
    peripheral.Calls().AddPendingRNAAbortPreRoutedCall(*call);
    if ((LNQGetTraceMask() & 0x40) != 0)
        LNQTraceMessage(
            "Peripheral::DeviceTargetAbort - AddPendingRNAAbortPreCall - PID=%d NTID=%d RtrCallKey=(%d-%d).",
            peripheralID, networkTargetID, day, sequence);
}
