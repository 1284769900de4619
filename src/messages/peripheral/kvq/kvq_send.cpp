/*
 * Fans one KVQ message out to the CTI server connections. SendKVQMsg strips the client ids from a
 * TDM answer, refuses a message that is invalid or too long, takes a snapshot of the control
 * blocks and builds one output per eligible block, then traces once. The installed list and the
 * flavour are process-wide state that each send reads afresh, so both should be set before sending
 * starts.
 */
#include "messages/peripheral/kvq/kvq_send.h"

#include <atomic>
#include <string>
#include <string_view>

#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

namespace {

// Built on first use, so a lookup during another file's static initialisation still gets a
// constructed record.
CTICtrlBlockListRecord& DefaultList() {
    static CTICtrlBlockListRecord list;
    return list;
}
CTICtrlBlockList* g_List = nullptr;
std::atomic<KVQSendFlavour> g_Flavour{KVQSendFlavour::TVL};

}  // namespace

void SetCTICtrlBlockList(CTICtrlBlockList* list) {
    g_List = list;
}
CTICtrlBlockList& GetCTICtrlBlockList() {
    return g_List != nullptr ? *g_List : DefaultList();
}

void SetKVQSendFlavour(KVQSendFlavour flavour) {
    g_Flavour.store(flavour);
}
KVQSendFlavour GetKVQSendFlavour() {
    return g_Flavour.load();
}

bool IsKVQResponse(const KVQMsg& message) {
    if (!message.Valid()) return false;
    const std::string_view name = message.Spec().typeName;
    // The length test must come first: on a shorter name size() - 5 would wrap and substr would
    // throw. KVQ_FAILURE_RESP has 16 characters, so the suffix is read from 11.
    return name.size() >= 5 && name.substr(name.size() - 5) == "_RESP";
}

namespace {

bool CarriesClientIDs(const KVQMsg& message) {
    // Either id alone is enough. An answer with neither is sent without being copied.
    return GetKVQSendFlavour() == KVQSendFlavour::TDM && IsKVQResponse(message) &&
           (message.GetInt(KVQField::ClientInvokeID) != 0 || !message.GetUniqueInstanceID().empty());
}

}  // namespace

bool ReduceKVQAnswer(KVQMsg& message) {
    if (!CarriesClientIDs(message)) return false;
    message.SetInt(KVQField::ClientInvokeID, 0);
    message.SetUniqueInstanceID(std::string());
    return true;
}

int32_t SendKVQMsg(const KVQMsg& given) {
    // A copy only for an answer that must lose its client ids (the TDM flavour).
    thread_local KVQMsg reduced(KVQ_FAILURE_RESP);
    const bool reduce = CarriesClientIDs(given);
    if (reduce) {
        reduced = given;
        ReduceKVQAnswer(reduced);
    }
    const KVQMsg& message = reduce ? reduced : given;
    CTICtrlBlockList& list = GetCTICtrlBlockList();
    const int32_t type = message.GetMsgType();
    const int32_t length = message.GetLength();
    if (!message.Valid()) {
        LNQTraceMessage("SendKVQMsg: %s is no KVQ message; not sent.", KVQMsgTypeName(type).c_str());
        return 0;
    }
    // The limit itself still fits: 4008 bytes pass, 4016 are refused.
    if (length > kKVQMaxImageLength) {
        LNQTraceMessage("SendKVQMsg: %s image of %d bytes does not fit one message; not sent.",
                        KVQMsgTypeName(type).c_str(), length);
        return 0;
    }
    // one list per thread, reused: the sender allocates nothing per message once it has grown
    thread_local std::vector<CTICtrlBlockEntry> blocks;
    list.GetCTICtrlBlockList(blocks);
    int32_t sent = 0;
    const bool activeOnly = GetKVQSendFlavour() == KVQSendFlavour::TDM;
    for (const CTICtrlBlockEntry& block : blocks) {
        if (!block.present || (activeOnly && !block.active)) continue;
        QVOOutput output(kDestinationCTI, block.xrbHandle, QVOOutput::kNoHandle, kKVQMessageClass,
                         static_cast<uint8_t>(type), kKVQSubHeaderType);
        uint8_t* header = output.ReserveHeader(4);
        // A failed reservation skips this block only; later blocks still get the message.
        if (header == nullptr) continue;
        platform::StoreU32(header, static_cast<uint32_t>(block.ctiNumber));
        uint8_t* record = output.ReserveRecord(length);
        if (record == nullptr) continue;
        message.Serialize(record);
        if (block.xrbHandle != QVOOutput::kNoHandle) {
            output.Flush();
            ++sent;
        }
    }
    blocks.clear();
    // Reached even when nothing was sent, but not after a refusal. The text comes from the reduced
    // copy when there is one.
    if (list.TraceKVQMessages()) {
        if (GetKVQSendFlavour() == KVQSendFlavour::TDM) {
            LNQTraceMessage("SendKVQMsg -- %s", message.ToString().c_str());
        } else {
            LNQTraceMessage("SendKVQMsg: %s-- %s", KVQMsgTypeName(type).c_str(), message.ToString().c_str());
        }
    }
    return sent;
}
