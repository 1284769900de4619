// central-sim: the simulated central controller of a node. It registers with the node's XRB process as
// the central side's client (by default "kqag", the handle the controller sends its class-129 messages
// to) and answers the controller's interface-controller messages from a script:
//   CONFIGURE_KQ_REQ      -> CONFIGURE_KQ_RESP with the request's logical controller and transaction ids,
//                            the scripted status and current configuration sequence number
//   GET_ROUTER_MIDNIGHT_REQ -> GET_ROUTER_MIDNIGHT_RESP
//   GET_CONFIG_IND        -> the sections scripted for its table (each a GET_CONFIG_RESP with rows), then
//                            one empty GET_CONFIG_RESP section (the end of the table), all with the request's
//                            table and transaction id
//   KQ agent activation (class 3, type 130, {value, side A present, side B present}) with a value other
//                         than 0 -> this KQ agent's VKT status (class 3, type 132, {in service, link A, link
//                         B}
//                            as set by "vkt", by default 1 1 1), from this process's side
// Every received message is recorded ("@ recv <class> <type> <source> <length> <hex body>" on standard
// output and, with --record, the same line in the file) so a test can compare it with golden bodies.
//
// Options: --runtime-dir DIR --base REGISTRYBASE [--name CLIENT] [--side A|B] [--pcid N] [--record FILE]
// Control lines (standard input):
//   status N        status of the next CONFIGURE_KQ_RESP answers (0 accepted; 2, 12, 13, 14, ...)
//   seq X           current configuration sequence number of the answers (-1 asks for a download)
//   timer DOS       TIMER_NOTIFICATION_IND with the packed DOS date-time
//   midnight DOS    GET_ROUTER_MIDNIGHT_RESP without a request
//   time-change DOS ACK TCD
//                   the router's time change (IC type 36, 11 bytes): the router's UTC time as a packed DOS
//                   date-time (hex), the value the acknowledgement returns (decimal; -1 asks for none), the
//                   physical controller id and the TCD flag (decimal)
//   restart         IC_RESTART_IND for the physical controller id
//   adjust SECONDS  ADJUST_SYSTEM_TIME_IND
//   section TABLE OPERATION COUNT HEXROWS
//                   queues a section of COUNT rows (HEXROWS: the rows' bytes in hex, back to back) to be sent
//                   before the end of TABLE when the controller next asks for that table
//   unsolicited TABLE OPERATION COUNT HEXROWS
//                   sends such a section now, with transaction id 0 (a configuration change)
//   vkt IN LINKA LINKB  the VKT status that answers the next activations
//   pd-start PID STATUS START_PD_RESP (peripheral-data class 130, type 5) for the peripheral with the status
//                       (1 grants the peripheral's PD service)
//   pd TYPE HEX         a peripheral-data message (class 130) of the type with the record (hex) after its
//                       sub-header (a pre-call of the router, say)
//   ic TYPE HEX         an interface-controller message (class 129) of the type with the record (hex)
//   pd-stop PID         STOP_PD_REQ (class 130, type 6) for the peripheral (its PD service goes away; the
//                       controller answers STOP_PD_RESP, type 7, and asks for the service again)
//   sync-table TYPE     CTRLR_SYNC_TABLE_REQ (class 130, type 22) for one table type of the controller
//   temp-ids PID FIRST LAST  GET_PERIPHERAL_TEMP_ID_RESP (class 130, type 21): the peripheral's temporary
//                       agent id range
// Agent records (class 130, types 24 and 25, AGENT_TABLE) are decoded, one line per record:
//   "@ agent-record TYPE PID STID id=value id='text' ..."; the end of a synchronisation (type 26) reads
//   "@ agent-sync-complete PCID FLAG"; a body that cannot be read "@ agent-refused TYPE reason"; an update
//   of another table "@ table-update TYPE TABLE", then one "@ table-record TYPE PID TABLE ID id=value ..."
//   per record.
//   missing FLAGS DOS MASK [PID]
//                       GET_MISSING_DATA_IND for the controller (16-byte request: count 1, the flags
//                       (decimal: 2 router, 4 logger, 8 daily data, 0 restore), the physical controller id,
//                       the packed DOS date-time the records are wanted after and the table mask, both hex);
//                       with PID (decimal) the request of that peripheral (flag 1 added)
//   closed-ack on|off   whether each MAINT_MODE_PERIPHERAL_CLOSED_REQ (class 130, type 54) is answered with
//                       MAINT_MODE_PERIPHERAL_CLOSED_RESP (type 55) carrying the request's peripheral, closed
//                       flag and MRD (default off)
//   router on|off       whether each BEGIN_RC_REQ of the VXRT class 136 is answered with BEGIN_RC_RESP, state
//   1
//                       (routing enabled), for the request's routing client (default off)
//   label TEXT [TYPE [ERROR [DATE CID [PV1 [TRTARGET [AGSTID]]]]]]
//                       the scripted router's answer to each NEW_CALL from now on: a CONNECT for the
//                       request's dialogue with the label, its type (default 0), the router's error code
//                       (default 0), the router call key, PV1 ("-" none), the peripheral target of the
//                       translation route chosen (default -1, none) and the agent chosen (its skill target
//                       id; default -1, none); "label -" answers nothing (the default)
//   vru-label TEXT [TYPE [ERROR [DATE CID [PV1 [TRTARGET [AGSTID]]]]]]
//                       the same, answered with a VRU_CONNECT (route id -1)
//   congestion LEVEL PERCENT
//                       the central controller's congestion trigger (IC type 38 {u16 level, u16 call
//                       rejection percentage})
//   halt RCID           the router's HALT_RC_REQ for the routing client (routing disabled)
//   vxrt HEX            a router message in its wire form (class 136, the wire's type), answered
//                       "@ sent vxrt TYPE PEER RESULT"
// A NEW_CALL received is also reported as "@ new-call RCID PID DID CALLED CALLING" (texts quoted).
//   exit
// Half-hour records of the controller are read back too: each CTRLR_TABLE_UPDATE_HH_IND (class 130, type 27)
// as "@ hh FLAGS TABLE DOSHEX COUNT HEX,HEX,..." (each record unpacked, in hex) and each
// CTRLR_HH_TABLE_UPDATE_COMPLETE_IND (type 28) as "@ hh-complete PCID DOSHEX" and a peripheral's
// HH_TABLE_UPDATE_COMPLETE_IND (type 19) as "@ hh-done PID DOSHEX"; a body that does not read as such is
// "@ hh-refused TYPE".
// Pass-through messages (class 130, type 18) are read back as "@ passthru PID COUNT TYPE:HEX,TYPE:HEX,..." (a
// body that does not read as one is "@ passthru-refused").
// Unsolicited messages go to the last client that sent a message (or --peer HANDLE).
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../peer_client.h"
#include "config/ic_messages/ic_messages.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/pd_control_messages.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_records.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"
#include "platform/failed_call.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/thread.h"
#include "scripted_router.h"
#include "transport/xrb/xrb_client.h"

namespace {

std::mutex g_lock;
std::ofstream g_record;
std::atomic<int> g_status{0};
std::atomic<double> g_seq{-1.0};
std::atomic<int> g_peer{-1};
uint16_t g_pcid = 1;
constexpr uint8_t kClassVKT = 3;
constexpr uint8_t kKQAgentActivation = 130;
constexpr uint8_t kVKTStatus = 132;
std::atomic<uint32_t> g_vktInService{1};
std::atomic<uint32_t> g_vktLinkA{1};
std::atomic<uint32_t> g_vktLinkB{1};
std::atomic<bool> g_closedAck{false};
constexpr uint8_t kClassVXRT = 136;
std::atomic<bool> g_routerOn{false};
std::mutex g_routerLock;
bool g_answerNewCalls = false;
scripted_router::ConnectScript g_connect;

// A scripted table section: its table, operation, row count and rows.
struct Section {
    uint16_t table = 0;
    uint8_t operation = 1;
    uint16_t rowCount = 0;
    std::vector<uint8_t> rows;
};
std::mutex g_sectionsLock;
std::vector<Section> g_sections;  // queued for the next GET_CONFIG_IND of their table, in order

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    char text[9000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_lock);
    std::printf("@ %s\n", text);
    std::fflush(stdout);
    if (g_record.is_open() && std::string_view(text).starts_with("recv ")) {
        g_record << text << '\n';
        g_record.flush();
    }
}

// Sends an interface-controller message: the 8-byte sub-header, then `size` record bytes from `record`.
void SendIC(uint8_t type, uint8_t subHeaderType, const uint8_t* record, size_t size) {
    const int peer = g_peer.load();
    if (peer < 0) {
        Say("no-peer %d", type);
        return;
    }
    const auto length = static_cast<uint32_t>(ic::sub_header::kSize + size);
    uint8_t* body = XRBAllocBuffer(length);
    if (body == nullptr) {
        Say("no-buffer %d", type);
        return;
    }
    std::fill(body, body + ic::sub_header::kSize, 0);
    body[ic::sub_header::kType] = subHeaderType;
    std::copy(record, record + size, body + ic::sub_header::kSize);
    const int sent = XRBSendOutput(static_cast<uint8_t>(peer), ic::kClassIC, type, body, length);
    Say("sent %d %d %d", type, peer, sent);
}

// A peripheral-data message (class 130) with the 8-byte sub-header of `subHeaderType`.
void SendPD(uint8_t type, uint8_t subHeaderType, const uint8_t* record, size_t size) {
    const int peer = g_peer.load();
    if (peer < 0) {
        Say("no-peer %d", type);
        return;
    }
    const auto length = static_cast<uint32_t>(ic::sub_header::kSize + size);
    uint8_t* body = XRBAllocBuffer(length);
    if (body == nullptr) {
        Say("no-buffer %d", type);
        return;
    }
    std::fill(body, body + ic::sub_header::kSize, 0);
    body[ic::sub_header::kType] = subHeaderType;
    std::copy(record, record + size, body + ic::sub_header::kSize);
    const int sent = XRBSendOutput(static_cast<uint8_t>(peer), ic::kClassPD, type, body, length);
    Say("sent pd %d %d %d", type, peer, sent);
}

template <typename Record>
void Send(uint8_t type, const Record& record) {
    uint8_t bytes[Record::kSize] = {};
    ic::Encode(record, bytes);
    SendIC(type, 1, bytes, sizeof bytes);
}

// Sends one GET_CONFIG_RESP: the 12-byte section header, then the rows.
void SendSection(const Section& section, uint32_t transactionID) {
    ic::GetConfigResp header;
    header.physicalControllerID = g_pcid;
    header.table = section.table;
    header.transactionID = transactionID;
    header.operation = section.operation;
    header.rowCount = section.rowCount;
    std::vector<uint8_t> record(ic::GetConfigResp::kSize + section.rows.size(), 0);
    ic::Encode(header, record.data());
    std::copy(section.rows.begin(), section.rows.end(), record.begin() + ic::GetConfigResp::kSize);
    SendIC(ic::kGetConfigResp, 1, record.data(), record.size());
}

// "TABLE OPERATION COUNT HEXROWS" of a control line; false when it does not parse or would not fit one
// message body.
bool ParseSection(std::istringstream& in, Section* section) {
    unsigned table = 0, operation = 0, count = 0;
    std::string hex;
    if (!(in >> table >> operation >> count)) return false;
    in >> hex;
    if (table > 0xFFFF || operation > 0xFF || count > 0xFFFF || hex.size() % 2 != 0) return false;
    section->table = static_cast<uint16_t>(table);
    section->operation = static_cast<uint8_t>(operation);
    section->rowCount = static_cast<uint16_t>(count);
    section->rows.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* stop = nullptr;
        const std::string two = hex.substr(i, 2);
        const unsigned long value = std::strtoul(two.c_str(), &stop, 16);
        if (stop != two.c_str() + 2) return false;
        section->rows.push_back(static_cast<uint8_t>(value));
    }
    constexpr size_t kMaxBody = 4012;
    return ic::sub_header::kSize + ic::GetConfigResp::kSize + section->rows.size() <= kMaxBody;
}

// A record given in hex → false when the text is not hex pairs.
bool ParseHexRecord(const std::string& hex, std::vector<uint8_t>* bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        char* stop = nullptr;
        const std::string two = hex.substr(i, 2);
        const unsigned long value = std::strtoul(two.c_str(), &stop, 16);
        if (stop != two.c_str() + 2) return false;
        bytes->push_back(static_cast<uint8_t>(value));
    }
    return true;
}

// The VKT status of this KQ agent to the controller that asked it to become active.
void AnswerActivation(int source) {
    uint8_t* body = XRBAllocBuffer(12);
    if (body == nullptr) {
        Say("no-buffer %d", kVKTStatus);
        return;
    }
    platform::StoreU32(body, g_vktInService.load());
    platform::StoreU32(body + 4, g_vktLinkA.load());
    platform::StoreU32(body + 8, g_vktLinkB.load());
    const int sent = XRBSendOutput(static_cast<uint8_t>(source), kClassVKT, kVKTStatus, body, 12);
    Say("sent vkt %d %d", source, sent);
}

constexpr uint8_t kCtrlrTableUpdateHH = 27;
constexpr uint8_t kCtrlrHHTableUpdateComplete = 28;
constexpr uint8_t kHHTableUpdateComplete = 19;

// The controller's half-hour records behind the 8-byte sub-header of a PD message.
void ReadHalfHourRecords(uint8_t type, const uint8_t* body, uint32_t length) {
    if (length < ic::sub_header::kSize) {
        Say("hh-refused %d", type);
        return;
    }
    const uint8_t* record = body + ic::sub_header::kSize;
    const uint32_t size = length - static_cast<uint32_t>(ic::sub_header::kSize);
    if (type == kCtrlrHHTableUpdateComplete || type == kHHTableUpdateComplete) {
        if (size < 8) {
            Say("hh-refused %d", type);
            return;
        }
        Say("%s %u %08X", type == kHHTableUpdateComplete ? "hh-done" : "hh-complete",
            platform::LoadU16(record), platform::LoadU32(record + 4));
        return;
    }
    WZUMsg reader;
    if (reader.Open(kWZUPDRevision, record, size, kCtrlrTableUpdateHH) != kCtrlrTableUpdateHH) {
        Say("hh-refused %d", type);
        return;
    }
    // Header of the controller's half-hour message: u8 at 0, u8 flags at 1, u16 physical controller id at
    // 2, u16 peripheral id at 4, u8 1 at 6, u8 table at 7, then lengths, count and date-time.
    const int flags = record[1];
    const int table = record[7];
    uint8_t hh[kMaxWZUHHRecordSize] = {};
    int bufferSize = sizeof hh;
    int readTable = table;
    int count = 0;
    std::string records;
    char two[3];
    while (reader.ReadNextHHRecord(&readTable, hh, &bufferSize) == 1) {
        if (count++ > 0) records += ",";
        for (int i = 0; i < bufferSize; ++i) {
            std::snprintf(two, sizeof two, "%02x", hh[i]);
            records += two;
        }
        bufferSize = sizeof hh;
    }
    Say("hh %d %d %08X %d %s", flags, table, reader.GetDateTime(), count, records.c_str());
}

// A VXRT message of the router to `peer`: the 8-byte sub-header (type 1), then the wire form.
void SendVXRT(int peer, const std::vector<uint8_t>& wire) {
    const int32_t type = scripted_router::WireType(wire.data(), wire.size());
    if (wire.empty() || type < 0) {
        Say("refused vxrt");
        return;
    }
    const auto length = static_cast<uint32_t>(ic::sub_header::kSize + wire.size());
    uint8_t* body = XRBAllocBuffer(length);
    if (body == nullptr) {
        Say("no-buffer vxrt %d", type);
        return;
    }
    std::fill(body, body + ic::sub_header::kSize, 0);
    body[ic::sub_header::kType] = 1;
    std::copy(wire.begin(), wire.end(), body + ic::sub_header::kSize);
    const int sent =
        XRBSendOutput(static_cast<uint8_t>(peer), kClassVXRT, static_cast<uint8_t>(type), body, length);
    Say("sent vxrt %d %d %d", type, peer, sent);
}

// The scripted router: routing enabled for start requests, a CONNECT for each NEW_CALL.
void Router(int source, const uint8_t* body, uint32_t length) {
    if (length <= ic::sub_header::kSize) return;
    const uint8_t* wire = body + ic::sub_header::kSize;
    const size_t wireLength = length - ic::sub_header::kSize;
    const int32_t type = scripted_router::WireType(wire, wireLength);
    if (type == 1 && g_routerOn.load() && wireLength >= 6) {
        SendVXRT(source, scripted_router::BeginRCRespWire(platform::LoadU16(wire + 2),
                                                          platform::LoadU16(wire + 4), 1));
        return;
    }
    scripted_router::NewCallSeen call;
    if (!scripted_router::ReadNewCall(wire, wireLength, &call)) return;
    Say("new-call %d %d %d \"%s\" \"%s\"", call.rcid, call.pid, call.did, call.calledParty.c_str(),
        call.callingParty.c_str());
    scripted_router::ConnectScript script;
    {
        std::lock_guard<std::mutex> guard(g_routerLock);
        if (!g_answerNewCalls) return;
        script = g_connect;
    }
    SendVXRT(source, scripted_router::ConnectWire(call, script));
}

// Refusals of the PD reader, named in the record line.
struct AgentRecordReporter : WZUReporter {
    std::string reason;
    void Refused(const char* text) override {
        if (reason.empty()) reason = text;
    }
};

// The agent records of a PD table update (types 24 and 25): one line per record, the elements in order.
void DecodeAgentRecords(int type, const uint8_t* record, const uint8_t* end) {
    AgentRecordReporter reporter;
    WZUMsg reader(&reporter);
    if (reader.Open(kWZUPDRevision, record, static_cast<uint32_t>(end - record), type) != type) {
        Say("agent-refused %d %s", type, reporter.reason.empty() ? "open" : reporter.reason.c_str());
        return;
    }
    const int peripheral = reader.GetPeripheralID();
    int table = 0;
    int32_t id = 0;
    WZUElement element;
    std::string line;
    bool open = false;
    bool agents = true;
    while (reader.ReadNextUpdateElement(&table, &id, &element) == 1) {
        if (table != wzu::AGENT_TABLE && agents) {
            // Another table's update (a peripheral's or the KQ-wide ones): named, then its records.
            Say("table-update %d %d", type, table);
            agents = false;
        }
        if (element.id == kWZUEndOfTable) break;
        if (element.id == kWZUEndOfRecord && !agents) {
            Say("table-record %d %d %d %d%s", type, peripheral, table, id, line.c_str());
            line.clear();
            open = false;
            continue;
        }
        if (element.id == kWZUEndOfRecord) {
            Say("agent-record %d %d %d%s", type, peripheral, id, line.c_str());
            line.clear();
            open = false;
            continue;
        }
        open = true;
        line += " " + std::to_string(element.id) + "=" +
                (element.valueType == wzu::WZU_STRING ? "'" + std::string(element.text) + "'"
                                                      : std::to_string(element.value));
    }
    if ((open || !reporter.reason.empty()) && !agents)
        Say("table-refused %d %d %s", type, table,
            reporter.reason.empty() ? "open record" : reporter.reason.c_str());
    else if (open || !reporter.reason.empty())
        Say("agent-refused %d %s", type, reporter.reason.empty() ? "open record" : reporter.reason.c_str());
}

// The records of a pass-through message behind its 8-byte sub-header.
void ReadPassThruRecords(const uint8_t* body, uint32_t length) {
    WZUMsg reader;
    if (length < ic::sub_header::kSize ||
        reader.Open(kWZUPDRevision, body + ic::sub_header::kSize, length - ic::sub_header::kSize,
                    wzu::TABLE_UPDATE_PASSTHRU_IND) != wzu::TABLE_UPDATE_PASSTHRU_IND) {
        Say("passthru-refused");
        return;
    }
    const int peripheral = reader.GetPeripheralID();
    std::string records;
    int count = 0;
    std::vector<uint8_t> data(4096);
    int type = 0;
    int size = static_cast<int>(data.size());
    char two[3];
    while (reader.ReadNextPassThruRecord(&type, &size, data.data()) == 1) {
        records += (count++ > 0 ? "," : "") + std::to_string(type) + ":";
        for (int i = 0; i < size; ++i) {
            std::snprintf(two, sizeof two, "%02x", data[static_cast<size_t>(i)]);
            records += two;
        }
        size = static_cast<int>(data.size());
    }
    Say("passthru %d %d %s", peripheral, count, records.c_str());
}

void Handler(const uint8_t* rawHeader, uint8_t* body) {
    const XrbHeader header = DecodeXrbHeader(rawHeader);
    std::string hex;
    char two[3];
    for (uint32_t i = 0; i < header.bodyLength; ++i) {
        std::snprintf(two, sizeof two, "%02x", body[i]);
        hex += two;
    }
    Say("recv %d %d %d %d %s", header.messageClass, header.messageType, header.source, header.bodyLength,
        hex.c_str());
    if (header.messageClass == kClassVXRT) {
        Router(header.source, body, header.bodyLength);
        return;
    }
    if (header.messageClass == kClassVKT && header.messageType == kKQAgentActivation &&
        header.bodyLength >= 12 && platform::LoadU32(body) != 0) {
        AnswerActivation(header.source);
        return;
    }
    if (header.messageClass == ic::kClassPD &&
        (header.messageType == wzu::CTRLR_TABLE_UPDATE_IND ||
         header.messageType == wzu::CTRLR_TABLE_UPDATE_SYNC_IND ||
         header.messageType == wzu::CTRLR_TABLE_UPDATE_SYNC_COMPLETE_IND)) {
        g_peer.store(header.source);
        const uint8_t* end = body + header.bodyLength;
        const uint8_t* record = ic::SkipSubHeader(body, end);
        if (record == nullptr) {
            Say("agent-refused %d short", header.messageType);
        } else if (header.messageType != wzu::CTRLR_TABLE_UPDATE_SYNC_COMPLETE_IND) {
            DecodeAgentRecords(header.messageType, record, end);
        } else if (end - record >= 4) {
            Say("agent-sync-complete %d %d", platform::LoadU16(record),
                static_cast<int16_t>(platform::LoadU16(record + 2)));
        } else {
            Say("agent-refused %d short", header.messageType);
        }
        return;
    }
    if (header.messageClass == ic::kClassPD &&
        (header.messageType == kCtrlrTableUpdateHH || header.messageType == kCtrlrHHTableUpdateComplete ||
         header.messageType == kHHTableUpdateComplete)) {
        g_peer.store(header.source);
        ReadHalfHourRecords(header.messageType, body, header.bodyLength);
        return;
    }
    if (header.messageClass == ic::kClassPD && header.messageType == wzu::TABLE_UPDATE_PASSTHRU_IND) {
        g_peer.store(header.source);
        ReadPassThruRecords(body, header.bodyLength);
        return;
    }
    if (header.messageClass == ic::kClassPD && header.messageType == wzu::START_PD_REQ) {
        g_peer.store(header.source);
        return;
    }
    if (header.messageClass == ic::kClassPD &&
        header.messageType == pd_control::MAINT_MODE_PERIPHERAL_CLOSED_REQ) {
        g_peer.store(header.source);
        const uint8_t* record = ic::SkipSubHeader(body, body + header.bodyLength);
        pd_control::MaintModePeripheralClosedReq request;
        if (!g_closedAck.load() || record == nullptr ||
            !pd_control::Decode(record, body + header.bodyLength, &request))
            return;
        uint8_t answer[pd_control::MaintModePeripheralClosedResp::kSize];
        pd_control::Encode(
            pd_control::MaintModePeripheralClosedResp{request.peripheralID, request.closed, request.mrdID},
            answer);
        SendPD(pd_control::MAINT_MODE_PERIPHERAL_CLOSED_RESP, 1, answer, sizeof answer);
        return;
    }
    if (header.messageClass != ic::kClassIC) return;
    g_peer.store(header.source);
    const uint8_t* end = body + header.bodyLength;
    const uint8_t* record = ic::SkipSubHeader(body, end);
    if (record == nullptr) {
        Say("refused %d short", header.messageType);
        return;
    }
    switch (header.messageType) {
        case ic::kConfigureKQReq: {
            // The short form (qvo-tdm) ends after the offline peripherals: the rest reads as zeros.
            uint8_t full[ic::ConfigureKQReq::kSize] = {};
            const size_t length = static_cast<size_t>(end - record);
            if (length < ic::ConfigureKQReq::kMaintList) break;
            std::memcpy(full, record, std::min(length, sizeof full));
            ic::ConfigureKQReq request;
            if (!ic::Decode(full, full + sizeof full, &request)) break;
            ic::ConfigureKQResp answer;
            answer.logicalControllerID = request.logicalControllerID;
            answer.physicalControllerID = g_pcid;
            answer.transactionID = request.transactionID;
            answer.status = static_cast<int16_t>(g_status.load());
            answer.currentSeq = g_seq.load();
            Send(ic::kConfigureKQResp, answer);
            return;
        }
        case ic::kGetRouterMidnightReq: {
            ic::RouterMidnightResp answer;
            answer.physicalControllerID = g_pcid;
            answer.midnight = 0x5A8C0000;
            Send(ic::kGetRouterMidnightResp, answer);
            return;
        }
        case ic::kGetConfigInd: {
            ic::GetConfigInd request;
            if (!ic::Decode(record, end, &request)) break;
            std::vector<Section> due;
            {
                std::lock_guard<std::mutex> guard(g_sectionsLock);
                for (auto it = g_sections.begin(); it != g_sections.end();) {
                    if (it->table == request.table) {
                        due.push_back(std::move(*it));
                        it = g_sections.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            for (const Section& section : due) SendSection(section, request.transactionID);
            ic::GetConfigResp section;
            section.physicalControllerID = request.physicalControllerID;
            section.table = request.table;
            section.transactionID = request.transactionID;
            section.operation = 1;
            section.rowCount = 0;
            Send(ic::kGetConfigResp, section);
            return;
        }
        default:
            return;
    }
    Say("refused %d short", header.messageType);
}

void Control() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "status") {
            int status = 0;
            in >> status;
            g_status.store(status);
            Say("ok status %d", status);
        } else if (verb == "seq") {
            double seq = -1.0;
            in >> seq;
            g_seq.store(seq);
            Say("ok seq %f", seq);
        } else if (verb == "timer") {
            uint32_t dos = 0;
            in >> std::hex >> dos;
            Send(ic::kTimerNotificationInd, ic::TimerNotification{dos});
        } else if (verb == "midnight") {
            ic::RouterMidnightResp answer;
            answer.physicalControllerID = g_pcid;
            in >> std::hex >> answer.midnight;
            Send(ic::kGetRouterMidnightResp, answer);
        } else if (verb == "time-change") {
            uint32_t dos = 0;
            int32_t ack = -1;
            unsigned tcd = 0;
            if (!(in >> std::hex >> dos >> std::dec >> ack >> tcd) || tcd > 0xFF) {
                Say("refused %s", line.c_str());
                continue;
            }
            // u32 router time at 0, i32 acknowledgement value at 4, u16 controller id at 8, u8 TCD flag
            // at 10.
            uint8_t record[11] = {};
            for (int i = 0; i < 4; ++i) {
                record[i] = static_cast<uint8_t>(dos >> (8 * i));
                record[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(ack) >> (8 * i));
            }
            record[8] = static_cast<uint8_t>(g_pcid);
            record[9] = static_cast<uint8_t>(g_pcid >> 8);
            record[10] = static_cast<uint8_t>(tcd);
            SendIC(ic::kRouterTimeChangeInd, 2, record, sizeof record);
        } else if (verb == "restart") {
            Send(ic::kICRestartInd, ic::ICRestart{g_pcid});
        } else if (verb == "adjust") {
            int32_t seconds = 0;
            in >> seconds;
            Send(ic::kAdjustSystemTimeInd, ic::AdjustSystemTime{g_pcid, seconds});
        } else if (verb == "section" || verb == "unsolicited") {
            Section section;
            if (!ParseSection(in, &section)) {
                Say("refused %s", line.c_str());
            } else if (verb == "section") {
                std::lock_guard<std::mutex> guard(g_sectionsLock);
                g_sections.push_back(std::move(section));
                Say("ok section %d", g_sections.back().table);
            } else {
                SendSection(section, 0);
            }
        } else if (verb == "vkt") {
            uint32_t inService = 1, linkA = 1, linkB = 1;
            in >> inService >> linkA >> linkB;
            g_vktInService.store(inService);
            g_vktLinkA.store(linkA);
            g_vktLinkB.store(linkB);
            Say("ok vkt %u %u %u", inService, linkA, linkB);
        } else if (verb == "pd-start") {
            unsigned peripheral = 0, status = 0;
            if (!(in >> peripheral >> status) || peripheral > 0xFFFF || status > 0xFF) {
                Say("refused %s", line.c_str());
                continue;
            }
            uint8_t record[pd_control::StartPDResp::kSize];
            pd_control::Encode(
                pd_control::StartPDResp{static_cast<uint16_t>(peripheral), static_cast<uint8_t>(status)},
                record);
            SendPD(pd_control::START_PD_RESP, 1, record, sizeof record);
        } else if (verb == "pd" || verb == "ic") {
            unsigned type = 0;
            std::string hex;
            std::vector<uint8_t> record;
            if (!(in >> type >> hex) || type > 0xFF || !ParseHexRecord(hex, &record) ||
                record.size() > 3900) {
                Say("refused %s", line.c_str());
                continue;
            }
            if (verb == "pd")
                SendPD(static_cast<uint8_t>(type), 1, record.data(), record.size());
            else
                SendIC(static_cast<uint8_t>(type), 1, record.data(), record.size());
            Say("ok %s %u", verb.c_str(), type);
        } else if (verb == "pd-stop") {
            unsigned peripheral = 0;
            if (!(in >> peripheral) || peripheral > 0xFFFF) {
                Say("refused %s", line.c_str());
                continue;
            }
            uint8_t record[2];
            platform::StoreU16(record, static_cast<uint16_t>(peripheral));
            SendPD(wzu::STOP_PD_REQ, 1, record, sizeof record);
        } else if (verb == "sync-table") {
            unsigned type = 0;
            if (!(in >> type) || type > 0xFF) {
                Say("refused %s", line.c_str());
                continue;
            }
            const uint8_t record[4] = {static_cast<uint8_t>(g_pcid), static_cast<uint8_t>(g_pcid >> 8), 1,
                                       static_cast<uint8_t>(type)};
            SendPD(wzu::CTRLR_SYNC_TABLE_REQ, 1, record, sizeof record);
        } else if (verb == "temp-ids") {
            unsigned peripheral = 0;
            int32_t first = 0, last = 0;
            if (!(in >> peripheral >> first >> last) || peripheral > 0xFFFF) {
                Say("refused %s", line.c_str());
                continue;
            }
            uint8_t record[16] = {};
            platform::StoreU16(record, static_cast<uint16_t>(peripheral));
            platform::StoreU32(record + 8, static_cast<uint32_t>(first));
            platform::StoreU32(record + 12, static_cast<uint32_t>(last));
            SendPD(wzu::GET_PERIPHERAL_TEMP_ID_RESP, 1, record, sizeof record);
        } else if (verb == "missing") {
            unsigned flags = 0;
            uint32_t dos = 0, mask = 0;
            if (!(in >> flags >> std::hex >> dos >> mask) || flags > 0xFF) {
                Say("refused %s", line.c_str());
                continue;
            }
            // A peripheral's request names the peripheral (flag 1 is added).
            int peripheral = -1;
            if (in >> std::dec >> peripheral) flags |= 1;
            // u16 count, u8 flags, u8 0, u16 physical controller id, i16 peripheral id (0 for the
            // controller), u32 date-time, u32 table mask.
            uint8_t record[16] = {};
            platform::StoreU16(record, 1);
            record[2] = static_cast<uint8_t>(flags);
            platform::StoreU16(record + 4, g_pcid);
            if (peripheral >= 0) platform::StoreU16(record + 6, static_cast<uint16_t>(peripheral));
            platform::StoreU32(record + 8, dos);
            platform::StoreU32(record + 12, mask);
            SendIC(ic::kGetMissingDataInd, 1, record, sizeof record);
        } else if (verb == "closed-ack") {
            std::string how;
            if (!(in >> how) || (how != "on" && how != "off")) {
                Say("refused %s", line.c_str());
                continue;
            }
            g_closedAck.store(how == "on");
            Say("ok closed-ack %s", how.c_str());
        } else if (verb == "router") {
            std::string how;
            if (!(in >> how) || (how != "on" && how != "off")) {
                Say("refused %s", line.c_str());
                continue;
            }
            g_routerOn.store(how == "on");
            Say("ok router %s", how.c_str());
        } else if (verb == "congestion") {
            int32_t level = 0, percent = 0;
            if (!(in >> level >> percent)) {
                Say("refused %s", line.c_str());
                continue;
            }
            const uint8_t record[4] = {static_cast<uint8_t>(level), static_cast<uint8_t>(level >> 8),
                                       static_cast<uint8_t>(percent), static_cast<uint8_t>(percent >> 8)};
            SendIC(ic::kCongestionTrigger, 2, record, sizeof record);
            Say("ok congestion %d %d", level, percent);
        } else if (verb == "halt") {
            int32_t rcid = 0;
            if (!(in >> rcid) || g_peer.load() < 0) {
                Say("refused %s", line.c_str());
                continue;
            }
            SendVXRT(g_peer.load(), scripted_router::HaltRCReqWire(rcid, g_pcid));
        } else if (verb == "vxrt") {
            // A router message in its wire form, as the scripted router would send it.
            std::string hex;
            std::vector<uint8_t> wire;
            if (!(in >> hex) || g_peer.load() < 0 || !ParseHexRecord(hex, &wire) || wire.size() > 3900) {
                Say("refused %s", line.c_str());
                continue;
            }
            SendVXRT(g_peer.load(), wire);
        } else if (verb == "label" || verb == "vru-label") {
            scripted_router::ConnectScript script;
            script.vru = verb == "vru-label";
            if (!(in >> script.label)) {
                Say("refused %s", line.c_str());
                continue;
            }
            in >> script.labelType >> script.errorCode >> script.rtrDate >> script.rtrCID >> script.pv1 >>
                script.trTargetID >> script.agentSkillTargetID;
            if (script.pv1 == "-") script.pv1.clear();
            std::lock_guard<std::mutex> guard(g_routerLock);
            g_answerNewCalls = script.label != "-";
            g_connect = script;
            Say("ok %s %s", verb.c_str(), script.label.c_str());
        } else if (verb == "exit") {
            break;
        } else if (!verb.empty()) {
            Say("unknown %s", verb.c_str());
        }
    }
    peers::RemoveQuotaTable();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "kqag", base;
    int sideA = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--runtime-dir") {
            platform::SetRuntimeDir(value());
        } else if (arg == "--name") {
            name = value();
        } else if (arg == "--base") {
            base = value();
        } else if (arg == "--side") {
            sideA = value() == "A";
        } else if (arg == "--pcid") {
            g_pcid = static_cast<uint16_t>(std::stoul(value()));
        } else if (arg == "--peer") {
            g_peer.store(std::stoi(value()));
        } else if (arg == "--record") {
            g_record.open(value(), std::ios::app);
        } else {
            std::fprintf(stderr, "central-sim: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    uint8_t handle = kXrbNoHandle;
    const uint32_t status = peers::RegisterClient("central-sim", name, base, sideA, Handler, &handle);
    Say("registered 0x%08X %d", status, handle);

    std::thread control;
    if (!platform::LaunchThread(&control, Control)) return 3;
    control.detach();
    XRBStartClient();
    return 0;
}
