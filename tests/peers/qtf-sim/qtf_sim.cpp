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
//   exit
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

enum class Answer { kNone, kOk, kError };

std::mutex g_lock;
std::ofstream g_record;
std::atomic<int> g_peer{-1};
int g_sideA = 1;
std::mutex g_answersLock;
std::map<int, Answer> g_answers;  // by request type
std::atomic<bool> g_silent{false};
std::atomic<int> g_configEndAnswer{0};  // an Answer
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

std::string Hex(const uint8_t* bytes, size_t size) {
    std::string hex;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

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
    Say("sent %d %d %d %s", type, peer, sent, Hex(bytes.data(), bytes.size()).c_str());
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

void Handler(const uint8_t* rawHeader, uint8_t* body) {
    const XrbHeader header = DecodeXrbHeader(rawHeader);
    Say("recv %d %d %d %d %d %s", header.messageClass, header.messageType, header.source, header.flags,
        header.bodyLength, Hex(body, header.bodyLength).c_str());
    ReportStorageAnswer(header, body);
    if (header.messageClass != kClassQTF) return;
    g_peer.store(header.source);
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
    } else {
        SendQTF(kErrorAck, ack);
    }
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
        } else if (verb == "service-event") {
            std::vector<uint8_t> bytes;
            if (!qtf_sim::ServiceEventBody(in, &bytes)) {
                Say("refused %s", line.c_str());
            } else {
                SendQTF(7, bytes);
            }
        } else if (StorageCommand(verb, in, line)) {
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
