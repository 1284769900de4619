// qtf-sim: the simulated QTF of a peripheral. It registers with the node's XRB process as a QTF client (by
// default "qtf1"), sends the class-10 messages a test scripts, records every message it receives and answers
// the peripheral controller's requests by script:
//   QTF_CONFIGURE_REQ (8), QTF_SET_ACTIVE_REQ (9), QTF_SET_IDLE_REQ (10), QTF_SET_MM_REQ (34)
//       -> as set by "ack": QTF_OK_ACK (11) {peripheral ID, side, request type, transaction ID} (the
//          transaction ID is the request's word at byte 8 for QTF_SET_IDLE_REQ, else 0), QTF_ERROR_ACK (12)
//          {peripheral ID, side, request type}, or nothing (the default)
// Every received message is recorded ("@ recv <class> <type> <source> <flags> <length> <hex body>" on
// standard output and, with --record, the same line in the file); every sent one is reported as
// "@ sent <type> <destination> <result> <hex body>".
//
// Options: --runtime-dir DIR --base REGISTRYBASE [--name CLIENT] [--side A|B] [--peer HANDLE] [--record FILE]
// Control lines (standard input):
//   send TYPE [WORD...]    a class-10 message whose body is the words (32-bit little-endian, decimal, or hex
//                          with 0x; negative values allowed), the first of them the peripheral ID
//   raw TYPE [HEX]         a class-10 message whose body is the bytes as they stand
//   ack TYPE ok|error|none how to answer requests of that type from now on
//   peer HANDLE            where sent messages go (by default the last client heard from)
//   config-ack ok|error|none
//                          how to answer the end of a configuration series (a QTF_CONFIGURE_REQ of entry kind
//                          0, the word at byte 8) from now on, as "ack" answers; the other configuration
//                          messages are only recorded
//   silent on|off          while on, the QTF answers nothing and sends nothing (a QTF gone quiet); what it
//                          receives is still recorded
//   store-add PID HANDLE SIZE SEED [BYTES]
//                          QTF_ADD_PERSISTENT_DATA_IND (15) {PID, HANDLE, SIZE} and BYTES (default SIZE)
//                          bytes of the block of SEED: byte i is (SEED + 7 * i) mod 256 (BYTES apart from
//                          SIZE makes a request whose size does not match its data)
//   store-remove PID HANDLE, store-get PID HANDLE
//                          QTF_REMOVE_PERSISTENT_DATA_IND (16), QTF_GET_PERSISTENT_DATA_REQ (17) {PID,
//                          HANDLE}
// Each QTF_GET_PERSISTENT_DATA_RESP (18) received is also reported as
// "@ storage <peripheral ID> <handle> <length> <FNV-1a 32-bit hash of the data, 8 hex digits>" (the data
// length as the body holds it; "@ storage-short <length>" for a body under 12 bytes).
//   service-event out|back PID CAUSE [DEVICE]
//                          a CSTA_EVENT (type 7) with the CSTA_OUT_OF_SERVICE or CSTA_BACK_IN_SERVICE event
//                          of the device (empty: the peripheral link) and cause (service_events.h)
//   csta PID EVENT [KEY=VALUE...]
//                          one CSTA event of peripheral PID as a CSTA_EVENT (7) message (see CSTA events
//                          below)
//   csta-script FILE       every line of FILE ("PID EVENT [KEY=VALUE...]"; empty lines and lines starting
//                          with # skipped) as such a message, in order; "@ csta-script N" when all are sent
//   agent-state PID AGENT SG STATE [dur=N] [reason=N] [ext=TEXT] [line=N] [ntid=N] [lines=H:T:S:D:G,...]
//                          UPDATE_AGENT_STATE_TABLE (4) with one agent state record: skill-group number SG
//                          (-1 the agent as a whole), state code STATE, the agent's peripheral number AGENT,
//                          extension TEXT (default "-1": no change), current line (default -1), network
//                          target (default -1) and line records (handle, type, state, duration, skill group)
//   agent-device PID AGENT EXT INSTRUMENT [TERMINAL]
//                          UPDATE_AGENT_DEVICE_DATA_TABLE (31) with one agent device record
//   confirm on|off [newcall=ID]
//                          while on, each third-party request the QTF receives (a CSTA_EVENT of eventClass 8)
//                          is confirmed at once: a CSTA_EVENT of eventClass 5 whose eventType is the
//                          request's + 1, under the request's invoke id (client invoke id 0), its body the
//                          new call's connection {ID (default 9999), "confirm-dev", dynamic}; reported as "@
//                          confirmed <type> <invoke id>"
//   services [NUMBER...]   from now on each OK answer to a QTF_SET_IDLE_REQ (10)
//                          is preceded by QTF_REPORTING_CONFIG_IND (22) {PID, 2, count, the service numbers}:
//                          the third-party services the QTF offers, told while the link is not yet active
//   answer PID TYPE INVOKE [WORD]
//                          a confirmation of eventType TYPE (53: a universal failure) of peripheral PID under
//                          invoke id INVOKE (numbers as strtol reads them, 0x for hex), its body beginning
//                          with WORD (default 9999: the new call's id; a universal failure's error) and the
//                          connection's rest as "confirm on" sends it; reported as "@ answered TYPE INVOKE"
//   exit
//
// CSTA events: the body of QTF message 7 is int32 peripheral id, then the CSTA record: int32 L, int32 A1,
// int32 A2, uint16 peripheral id, uint16 eventClass, uint16 eventType, then L bytes (int32 monitor
// cross-reference id 0, int32 client invoke id 0, the event body), then A1 and A2 bytes. EVENT is a name
// of the table in CstaEventLayout (delivered, established, ...) with its class 4 body: its connection and
// devices (72 bytes each: connection {int32 call id; text[64] device; int32 type}, device {text[64]; int32
// type; int32 status}), an int16 count and two pad bytes for queued, then int32 localConnectionInfo and
// int32 cause. Keys: call=ID dev=DEVICE devtype=N (the primary connection), state=N, cause=N, d1= to
// d4=ID[:TYPE[:STATUS]] for the devices in order (unset devices: empty, type 0, status 1) and pd=HEX (the
// event's private data, area 2), ipid=N (the image's peripheral id, when it differs from the message's); or
// the event "raw" with class=N type=N, hex=BODY (the bytes after the two
// words) and pd=HEX; or "conferenced" with the primary old call (call= dev= devtype=), the secondary old
// call (call2= dev2= devtype2=), the controller (d1=) and
// the added party (d2=), list=ID:DEVICE,... (the conference connections), sg= line= linetype= (its private
// data), state= and cause=; "transferred" likewise with the transferring (d1=) and transferred (d2=)
// devices and src= (its private data's Src#).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../peer_client.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "platform/failed_call.h"
#include "platform/hex_text.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/thread.h"
#include "service_events.h"
#include "transport/xrb/xrb_client.h"

namespace {

using peers::AppendWord;
using peers::kMaxBody;
using peers::ParseHex;
using peers::ParseType;
using peers::ParseWords;
using peers::WordAt;

constexpr uint8_t kClassQTF = 10;
constexpr uint8_t kOkAck = 11;
constexpr uint8_t kErrorAck = 12;
constexpr uint8_t kSetIdleReq = 10;
constexpr uint8_t kReportingConfigInd = 22;

enum class Answer { kNone, kOk, kError };

std::mutex g_lock;
std::ofstream g_record;
std::atomic<int> g_peer{-1};
int g_sideA = 1;
std::mutex g_answersLock;
std::map<int, Answer> g_answers;  // by request type
std::atomic<bool> g_silent{false};
std::atomic<int> g_configEndAnswer{0};  // an Answer
std::atomic<bool> g_confirm{false};
// The third-party services reported after an idle acknowledgement (guarded by g_answersLock).
std::vector<uint32_t> g_services;
std::atomic<int32_t> g_confirmNewCall{9999};
constexpr uint8_t kConfigureReq = 8;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    char text[9000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(g_lock);
    // The record file first: whoever sees the line (or the answer that follows it) finds the record there.
    if (g_record.is_open() && std::string_view(text).starts_with("recv ")) {
        g_record << text << '\n';
        g_record.flush();
    }
    std::printf("@ %s\n", text);
    std::fflush(stdout);
}

using platform::HexText;

void SendQTF(uint8_t type, const std::vector<uint8_t>& bytes) {
    if (g_silent.load()) {
        Say("silent %d", type);
        return;
    }
    const int peer = g_peer.load();
    if (peer < 0) {
        Say("no-peer %d", type);
        return;
    }
    uint8_t* body = XRBAllocBuffer(static_cast<uint32_t>(bytes.size()));
    if (body == nullptr) {
        Say("no-buffer %d", type);
        return;
    }
    std::copy(bytes.begin(), bytes.end(), body);
    const int sent =
        XRBSendOutput(static_cast<uint8_t>(peer), kClassQTF, type, body, static_cast<uint32_t>(bytes.size()));
    Say("sent %d %d %d %s", type, peer, sent, HexText(bytes.data(), bytes.size()).c_str());
}

// ---- persistent storage requests and answers ----

constexpr uint8_t kStoreAdd = 15;
constexpr uint8_t kStoreRemove = 16;
constexpr uint8_t kStoreGet = 17;
constexpr uint8_t kStoreAnswer = 18;

uint32_t Fnv1a(const uint8_t* bytes, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

void ReportStorageAnswer(const XrbHeader& header, const uint8_t* body) {
    if (header.messageClass != kClassQTF || header.messageType != kStoreAnswer) return;
    if (header.bodyLength < 12) {
        Say("storage-short %d", header.bodyLength);
        return;
    }
    const uint32_t data = header.bodyLength - 12u;
    Say("storage %d %d %u %08x", static_cast<int32_t>(WordAt(body, header.bodyLength, 0)),
        static_cast<int32_t>(WordAt(body, header.bodyLength, 4)), data, Fnv1a(body + 12, data));
}

// A floating string: 16-bit length, the characters, a NUL, zeros to (length + 6) rounded down to 4.
void AppendFloating(std::vector<uint8_t>* bytes, const std::string& text) {
    const size_t size = (text.size() + 6) & ~size_t{3};
    bytes->push_back(static_cast<uint8_t>(text.size()));
    bytes->push_back(static_cast<uint8_t>(text.size() >> 8));
    bytes->insert(bytes->end(), text.begin(), text.end());
    bytes->resize(bytes->size() + size - 2 - text.size(), 0);
}

// The agent batch control lines → false when the verb is not one of them.
bool AgentCommand(const std::string& verb, std::istringstream& in, const std::string& line) {
    if (verb != "agent-state" && verb != "agent-device") return false;
    long long pid = 0;
    std::string agent;
    if (!(in >> pid >> agent)) {
        Say("refused %s", line.c_str());
        return true;
    }
    std::vector<uint8_t> bytes;
    AppendWord(&bytes, static_cast<uint32_t>(pid));
    AppendWord(&bytes, 1);
    if (verb == "agent-device") {
        std::string extension, instrument, terminal;
        if (!(in >> extension >> instrument)) {
            Say("refused %s", line.c_str());
            return true;
        }
        in >> terminal;
        bytes.push_back(0);
        for (const std::string* text : {&extension, &instrument, &agent, &terminal})
            AppendFloating(&bytes, *text);
        SendQTF(31, bytes);
        return true;
    }
    long long group = 0, state = 0;
    if (!(in >> group >> state)) {
        Say("refused %s", line.c_str());
        return true;
    }
    long long duration = 0, reason = 0, current = -1, target = -1;
    std::string extension = "-1";
    std::vector<long long> lines;
    std::string pair;
    while (in >> pair) {
        const size_t equals = pair.find('=');
        const std::string key = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        if (key == "ext") {
            extension = value;
        } else if (key == "lines") {
            std::string number;
            for (char c : value + ",") {
                if (c == ':' || c == ',') {
                    lines.push_back(std::atoll(number.c_str()));
                    number.clear();
                } else {
                    number += c;
                }
            }
        } else {
            const long long v = std::atoll(value.c_str());
            if (key == "dur") duration = v;
            if (key == "reason") reason = v;
            if (key == "line") current = v;
            if (key == "ntid") target = v;
        }
    }
    if (lines.size() % 5 != 0) {
        Say("refused %s", line.c_str());
        return true;
    }
    for (long long v :
         {group, state, duration, current, static_cast<long long>(lines.size() / 5), reason, target})
        AppendWord(&bytes, static_cast<uint32_t>(v));
    AppendFloating(&bytes, agent);
    AppendFloating(&bytes, extension);
    for (long long v : lines) AppendWord(&bytes, static_cast<uint32_t>(v));
    SendQTF(4, bytes);
    return true;
}

// A storage control line → false when the verb is not one of them.
bool StorageCommand(const std::string& verb, std::istringstream& in, const std::string& line) {
    if (verb != "store-add" && verb != "store-remove" && verb != "store-get") return false;
    long long pid = 0, handle = 0, size = 0, seed = 0, count = -1;
    std::vector<uint8_t> bytes;
    if (!(in >> pid >> handle)) {
        Say("refused %s", line.c_str());
        return true;
    }
    AppendWord(&bytes, static_cast<uint32_t>(pid));
    AppendWord(&bytes, static_cast<uint32_t>(handle));
    if (verb != "store-add") {
        SendQTF(verb == "store-remove" ? kStoreRemove : kStoreGet, bytes);
        return true;
    }
    if (!(in >> size >> seed)) {
        Say("refused %s", line.c_str());
        return true;
    }
    if (!(in >> count)) count = size;
    if (count < 0 || static_cast<size_t>(count) + 12 > kMaxBody) {
        Say("refused %s", line.c_str());
        return true;
    }
    AppendWord(&bytes, static_cast<uint32_t>(size));
    for (long long i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(seed + 7 * i));
    SendQTF(kStoreAdd, bytes);
    return true;
}

// A confirmation (CSTA_EVENT of eventClass 5) of peripheral `pid` of `type` under `invoke` (client invoke id
// 0), its body beginning with `word` (a new call's call id, a universal failure's error) followed by the
// rest of the connection {"confirm-dev", dynamic}.
void SendConfirmation(uint32_t pid, uint16_t type, uint32_t invoke, uint32_t word) {
    constexpr uint8_t kCstaEvent = 7;
    std::vector<uint8_t> out;
    AppendWord(&out, pid);
    AppendWord(&out, 8 + 72);  // L: the invoke ids and the new call's connection
    AppendWord(&out, 0);
    AppendWord(&out, 0);
    out.push_back(static_cast<uint8_t>(pid));
    out.push_back(static_cast<uint8_t>(pid >> 8));
    out.push_back(5);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(type >> 8));
    AppendWord(&out, invoke);
    AppendWord(&out, 0);
    AppendWord(&out, word);
    const std::string device = "confirm-dev";
    std::vector<uint8_t> text(64, 0);
    std::copy(device.begin(), device.end(), text.begin());
    out.insert(out.end(), text.begin(), text.end());
    AppendWord(&out, 1);
    SendQTF(kCstaEvent, out);
}

// A third-party request (class 8) in a CSTA_EVENT body {pid, L, A1, A2, u16 pid, u16 class, u16 type, invoke
// id, ...} is confirmed under its invoke id.
void ConfirmRequest(const XrbHeader& header, const uint8_t* body) {
    constexpr uint8_t kCstaEvent = 7;
    if (!g_confirm.load() || header.messageType != kCstaEvent || header.bodyLength < 26) return;
    const uint16_t eventClass = static_cast<uint16_t>(body[18] | body[19] << 8);
    const uint16_t eventType = static_cast<uint16_t>(body[20] | body[21] << 8);
    if (eventClass != 8) return;
    const uint32_t invoke = WordAt(body, header.bodyLength, 22);
    Say("confirmed %d 0x%08x", eventType, invoke);
    SendConfirmation(static_cast<uint32_t>(body[16] | body[17] << 8), static_cast<uint16_t>(eventType + 1),
                     invoke, static_cast<uint32_t>(g_confirmNewCall.load()));
}

void Handler(const uint8_t* rawHeader, uint8_t* body) {
    const XrbHeader header = DecodeXrbHeader(rawHeader);
    Say("recv %d %d %d %d %d %s", header.messageClass, header.messageType, header.source, header.flags,
        header.bodyLength, HexText(body, header.bodyLength).c_str());
    ReportStorageAnswer(header, body);
    if (header.messageClass != kClassQTF) return;
    g_peer.store(header.source);
    ConfirmRequest(header, body);
    Answer answer = Answer::kNone;
    {
        std::lock_guard<std::mutex> guard(g_answersLock);
        auto found = g_answers.find(header.messageType);
        if (found != g_answers.end()) answer = found->second;
    }
    if (header.messageType == kConfigureReq && answer == Answer::kNone && header.bodyLength >= 12 &&
        WordAt(body, header.bodyLength, 8) == 0) {
        answer = static_cast<Answer>(g_configEndAnswer.load());
    }
    if (answer == Answer::kNone) return;
    std::vector<uint8_t> ack;
    AppendWord(&ack, WordAt(body, header.bodyLength, 0));
    AppendWord(&ack, static_cast<uint32_t>(g_sideA));
    AppendWord(&ack, header.messageType);
    if (answer == Answer::kOk) {
        AppendWord(&ack, header.messageType == kSetIdleReq ? WordAt(body, header.bodyLength, 8) : 0);
        SendQTF(kOkAck, ack);
        std::vector<uint8_t> services;
        {
            std::lock_guard<std::mutex> guard(g_answersLock);
            if (header.messageType == kSetIdleReq && !g_services.empty()) {
                AppendWord(&services, WordAt(body, header.bodyLength, 0));
                AppendWord(&services, 2);
                AppendWord(&services, static_cast<uint32_t>(g_services.size()));
                for (uint32_t service : g_services) AppendWord(&services, service);
            }
        }
        if (!services.empty()) SendQTF(kReportingConfigInd, services);
    } else {
        SendQTF(kErrorAck, ack);
    }
}

// ---- scripted CSTA events ----

struct CstaEventLayout {
    const char* name;
    uint16_t type;
    int devices;        // extended devices after the primary connection
    bool numberQueued;  // int16 count and two pad bytes before localConnectionInfo
};

constexpr CstaEventLayout kCstaEvents[] = {
    {"call-cleared", 54, 0, false},
    {"connection-cleared", 56, 1, false},
    {"delivered", 57, 4, false},
    {"diverted", 58, 2, false},
    {"established", 59, 4, false},
    {"failed", 60, 2, false},
    {"held", 61, 1, false},
    {"network-reached", 62, 2, false},
    {"originated", 63, 2, false},
    {"queued", 64, 4, true},
    {"retrieved", 65, 1, false},
    {"service-initiated", 66, 0, false},
    {"call-information", 68, 1, false},
};

void AppendU16(std::vector<uint8_t>* out, uint16_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void AppendText64(std::vector<uint8_t>* out, const std::string& text) {
    for (size_t i = 0; i < 64; ++i) out->push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// "ID[:TYPE[:STATUS]]" → a 72-byte device (a device given without a status is provided).
void AppendDevice(std::vector<uint8_t>* out, const std::string& text) {
    std::string id = text;
    int32_t type = 0, status = text.empty() ? 1 : 0;
    const size_t colon = text.find(':');
    if (colon != std::string::npos) {
        id = text.substr(0, colon);
        std::sscanf(text.c_str() + colon + 1, "%d:%d", &type, &status);
    }
    AppendText64(out, id);
    AppendWord(out, static_cast<uint32_t>(type));
    AppendWord(out, static_cast<uint32_t>(status));
}

// One CSTA event line ("PID EVENT [KEY=VALUE...]") → the body of QTF message 7; false for a malformed line.
bool BuildCstaEvent(std::istream& in, std::vector<uint8_t>* body) {
    long pid = 0;
    std::string event;
    if (!(in >> pid >> event)) return false;
    std::map<std::string, std::string> keys;
    for (std::string pair; in >> pair;) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) return false;
        keys[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    auto number = [&keys](const char* key, long otherwise) {
        auto found = keys.find(key);
        return found == keys.end() ? otherwise : std::strtol(found->second.c_str(), nullptr, 0);
    };
    uint16_t eventClass = 4, eventType = 0;
    std::vector<uint8_t> fixed;
    std::vector<uint8_t> area2;  // area-2 data
    AppendWord(&fixed, 0);       // monitor cross-reference id
    AppendWord(&fixed, 0);       // client invoke id
    if (event == "raw") {
        eventClass = static_cast<uint16_t>(number("class", 4));
        eventType = static_cast<uint16_t>(number("type", 0));
        std::istringstream hex(keys["hex"]);
        std::vector<uint8_t> bytes;
        if (!keys["hex"].empty() && !ParseHex(hex, &bytes)) return false;
        fixed.insert(fixed.end(), bytes.begin(), bytes.end());
        std::istringstream pd(keys["pd"]);
        if (!keys["pd"].empty() && !ParseHex(pd, &area2)) return false;
    } else if (event == "conferenced" || event == "transferred") {
        // Primary and secondary old calls, controller or transferring device (d1) and added party or
        // transferred device (d2), the connection list in area 2 behind the private data {int32 SG#; int32
        // Line; int32 LineType; (transferred: int32 Src#;) empty CorrData string}.
        const bool transferred = event == "transferred";
        eventType = transferred ? 67 : 55;
        AppendWord(&fixed, static_cast<uint32_t>(number("call", -1)));
        AppendText64(&fixed, keys["dev"]);
        AppendWord(&fixed, static_cast<uint32_t>(number("devtype", 0)));
        AppendWord(&fixed, static_cast<uint32_t>(number("call2", -1)));
        AppendText64(&fixed, keys["dev2"]);
        AppendWord(&fixed, static_cast<uint32_t>(number("devtype2", 0)));
        AppendDevice(&fixed, keys["d1"]);
        AppendDevice(&fixed, keys["d2"]);
        AppendWord(&area2, static_cast<uint32_t>(number("sg", -1)));
        AppendWord(&area2, static_cast<uint32_t>(number("line", -1)));
        AppendWord(&area2, static_cast<uint32_t>(number("linetype", 3)));
        if (transferred) AppendWord(&area2, static_cast<uint32_t>(number("src", -1)));
        AppendWord(&area2, 0);  // CorrData: length 0, NUL, padding
        std::istringstream list(keys["list"]);
        uint32_t count = 0;
        for (std::string entry; std::getline(list, entry, ',');) {
            if (entry.empty()) continue;
            const size_t colon = entry.find(':');
            if (colon == std::string::npos) return false;
            AppendWord(&area2,
                       static_cast<uint32_t>(std::strtol(entry.substr(0, colon).c_str(), nullptr, 0)));
            AppendText64(&area2, entry.substr(colon + 1));
            AppendWord(&area2, 0);
            AppendDevice(&area2, "");
            ++count;
        }
        AppendWord(&fixed, count);
        AppendWord(&fixed, transferred ? 20 : 16);  // the list's offset in area 2's data
        AppendWord(&fixed, static_cast<uint32_t>(number("state", -1)));
        AppendWord(&fixed, static_cast<uint32_t>(number("cause", -1)));
    } else {
        const CstaEventLayout* layout = nullptr;
        for (const CstaEventLayout& l : kCstaEvents)
            if (event == l.name) layout = &l;
        if (layout == nullptr) return false;
        eventType = layout->type;
        AppendWord(&fixed, static_cast<uint32_t>(number("call", -1)));
        AppendText64(&fixed, keys["dev"]);
        AppendWord(&fixed, static_cast<uint32_t>(number("devtype", 0)));
        for (int i = 1; i <= layout->devices; ++i) AppendDevice(&fixed, keys["d" + std::to_string(i)]);
        if (layout->numberQueued) AppendWord(&fixed, static_cast<uint32_t>(number("queued", 1) & 0xFFFF));
        AppendWord(&fixed, static_cast<uint32_t>(number("state", -1)));
        AppendWord(&fixed, static_cast<uint32_t>(number("cause", -1)));
        // The event's private data as they stand (area 2).
        std::istringstream hex(keys["pd"]);
        if (!keys["pd"].empty() && !ParseHex(hex, &area2)) return false;
    }
    body->clear();
    AppendWord(body, static_cast<uint32_t>(pid));
    AppendWord(body, static_cast<uint32_t>(fixed.size()));
    AppendWord(body, 0);
    AppendWord(body, static_cast<uint32_t>(area2.size()));
    AppendU16(body, static_cast<uint16_t>(number("ipid", pid)));  // the image's own peripheral id
    AppendU16(body, eventClass);
    AppendU16(body, eventType);
    body->insert(body->end(), fixed.begin(), fixed.end());
    body->insert(body->end(), area2.begin(), area2.end());
    return true;
}

constexpr uint8_t kCstaEventMessage = 7;

void SendCstaLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<uint8_t> body;
    if (!BuildCstaEvent(in, &body)) {
        Say("refused csta %s", line.c_str());
        return;
    }
    SendQTF(kCstaEventMessage, body);
}

void SendCstaScript(const std::string& path) {
    std::ifstream script(path);
    if (!script) {
        Say("refused csta-script %s", path.c_str());
        return;
    }
    int sent = 0;
    for (std::string line; std::getline(script, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        SendCstaLine(line.substr(start));
        ++sent;
    }
    Say("csta-script %d", sent);
}

void Control() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "send" || verb == "raw") {
            uint8_t type = 0;
            std::vector<uint8_t> bytes;
            if (!ParseType(in, &type) || !(verb == "send" ? ParseWords(in, &bytes) : ParseHex(in, &bytes))) {
                Say("refused %s", line.c_str());
            } else {
                SendQTF(type, bytes);
            }
        } else if (verb == "ack") {
            uint8_t type = 0;
            std::string how;
            if (!ParseType(in, &type) || !(in >> how) || (how != "ok" && how != "error" && how != "none")) {
                Say("refused %s", line.c_str());
                continue;
            }
            std::lock_guard<std::mutex> guard(g_answersLock);
            g_answers[type] = how == "ok" ? Answer::kOk : how == "error" ? Answer::kError : Answer::kNone;
            Say("ok ack %d %s", type, how.c_str());
        } else if (verb == "peer") {
            int peer = -1;
            if (!(in >> peer) || peer < 0 || peer > 255) {
                Say("refused %s", line.c_str());
                continue;
            }
            g_peer.store(peer);
            Say("ok peer %d", peer);
        } else if (verb == "config-ack") {
            std::string how;
            if (!(in >> how) || (how != "ok" && how != "error" && how != "none")) {
                Say("refused %s", line.c_str());
                continue;
            }
            g_configEndAnswer.store(static_cast<int>(how == "ok"      ? Answer::kOk
                                                     : how == "error" ? Answer::kError
                                                                      : Answer::kNone));
            Say("ok config-ack %s", how.c_str());
        } else if (verb == "silent") {
            std::string how;
            if (!(in >> how) || (how != "on" && how != "off")) {
                Say("refused %s", line.c_str());
                continue;
            }
            g_silent.store(how == "on");
            Say("ok silent %s", how.c_str());
        } else if (verb == "services") {
            std::vector<uint32_t> services;
            for (uint32_t service = 0; in >> service;) services.push_back(service);
            {
                std::lock_guard<std::mutex> guard(g_answersLock);
                g_services = services;
            }
            Say("ok services %d", static_cast<int>(services.size()));
        } else if (verb == "confirm") {
            std::string how, option;
            if (!(in >> how) || (how != "on" && how != "off")) {
                Say("refused %s", line.c_str());
                continue;
            }
            if (in >> option && option.rfind("newcall=", 0) == 0)
                g_confirmNewCall.store(static_cast<int32_t>(std::strtol(option.c_str() + 8, nullptr, 0)));
            g_confirm.store(how == "on");
            Say("ok confirm %s", how.c_str());
        } else if (verb == "answer") {
            std::string pidText, typeText, invokeText, wordText = "9999";
            if (!(in >> pidText >> typeText >> invokeText)) {
                Say("refused %s", line.c_str());
                continue;
            }
            in >> wordText;
            const long long pid = std::strtoll(pidText.c_str(), nullptr, 0);
            const long long type = std::strtoll(typeText.c_str(), nullptr, 0);
            const long long invoke = std::strtoll(invokeText.c_str(), nullptr, 0);
            const long long word = std::strtoll(wordText.c_str(), nullptr, 0);
            SendConfirmation(static_cast<uint32_t>(pid), static_cast<uint16_t>(type),
                             static_cast<uint32_t>(invoke), static_cast<uint32_t>(word));
            Say("answered %lld 0x%08llx", type, invoke);
        } else if (verb == "service-event") {
            std::vector<uint8_t> bytes;
            if (!qtf_sim::ServiceEventBody(in, &bytes)) {
                Say("refused %s", line.c_str());
            } else {
                SendQTF(7, bytes);
            }
        } else if (StorageCommand(verb, in, line)) {
        } else if (AgentCommand(verb, in, line)) {
        } else if (verb == "csta") {
            std::string rest;
            std::getline(in, rest);
            SendCstaLine(rest);
        } else if (verb == "csta-script") {
            std::string path;
            in >> path;
            SendCstaScript(path);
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
    std::string name = "qtf1", base;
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
            g_sideA = value() == "A";
        } else if (arg == "--peer") {
            g_peer.store(std::atoi(value().c_str()));
        } else if (arg == "--record") {
            g_record.open(value(), std::ios::app);
        } else {
            std::fprintf(stderr, "qtf-sim: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    uint8_t handle = kXrbNoHandle;
    const uint32_t status = peers::RegisterClient("qtf-sim", name, base, g_sideA, Handler, &handle);
    Say("registered 0x%08X %d", status, handle);

    std::thread control;
    if (!platform::LaunchThread(&control, Control)) return 3;
    control.detach();
    XRBStartClient();
    return 0;
}
