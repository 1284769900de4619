// cti-sim: the simulated CTI server ("tlqsrv"), both sides of it behind one XRB client. It registers with the
// node's XRB process (by default as "tlqsrv"), sends the class-17 messages a test scripts, records every
// message it receives and answers the peripheral controller's channel requests by script:
//   CTI_SET_IDLE_REQ (0), CTI_SET_ACTIVE_REQ (1), CTI_MAINTENANCE_MODE_REQUEST (122)
//       -> as set by "ack": CTI_OK_ACK (2) {CTI number, side A flag, request type, transaction ID} (the
//          transaction ID is the request's word at byte 8 for CTI_SET_IDLE_REQ, else 0), CTI_ERROR_ACK (3)
//          {CTI number, side A flag, request type, error code (set by "error-code", 1 by default)}, or
//          nothing (the default)
//       The side A flag of an answer is the request's own (byte 4: the side the request was addressed to),
//       or the side given with --side.
// Every received message is recorded ("@ recv <class> <type> <source> <flags> <length> <hex body>" on
// standard output and, with --record, the same line in the file); every sent one is reported as
// "@ sent <type> <destination> <result> <hex body>".
//
// Options: --runtime-dir DIR --base REGISTRYBASE [--name CLIENT] [--side A|B] [--peer HANDLE] [--record FILE]
// Control lines (standard input):
//   send TYPE [WORD...]    a class-17 message whose body is the words (32-bit little-endian, decimal, or hex
//                          with 0x; negative values allowed), the first of them the CTI number
//   raw TYPE [HEX]         a class-17 message whose body is the bytes as they stand
//   ack TYPE ok|error|none how to answer requests of that type from now on
//   error-code CODE        the error code of later error answers
//   peer HANDLE            where sent messages go (by default the last client heard from)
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
#include "transport/xrb/xrb_client.h"

namespace {

using peers::AppendWord;
using peers::kMaxBody;
using peers::ParseHex;
using peers::ParseType;
using peers::ParseWords;
using peers::WordAt;

constexpr uint8_t kClassCTI = 17;
constexpr uint8_t kOkAck = 2;
constexpr uint8_t kErrorAck = 3;
constexpr uint8_t kSetIdleReq = 0;

enum class Answer { kNone, kOk, kError };

std::mutex g_lock;
std::ofstream g_record;
std::atomic<int> g_peer{-1};
int g_sideA = -1;  // -1: the side the request was addressed to
std::atomic<int32_t> g_errorCode{1};
std::mutex g_answersLock;
std::map<int, Answer> g_answers;  // by request type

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

std::string Hex(const uint8_t* bytes, size_t size) {
    std::string hex;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

void SendCTI(uint8_t type, const std::vector<uint8_t>& bytes) {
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
        XRBSendOutput(static_cast<uint8_t>(peer), kClassCTI, type, body, static_cast<uint32_t>(bytes.size()));
    Say("sent %d %d %d %s", type, peer, sent, Hex(bytes.data(), bytes.size()).c_str());
}

void Handler(const uint8_t* rawHeader, uint8_t* body) {
    const XrbHeader header = DecodeXrbHeader(rawHeader);
    Say("recv %d %d %d %d %d %s", header.messageClass, header.messageType, header.source, header.flags,
        header.bodyLength, Hex(body, header.bodyLength).c_str());
    if (header.messageClass != kClassCTI) return;
    g_peer.store(header.source);
    Answer answer = Answer::kNone;
    {
        std::lock_guard<std::mutex> guard(g_answersLock);
        auto found = g_answers.find(header.messageType);
        if (found != g_answers.end()) answer = found->second;
    }
    if (answer == Answer::kNone) return;
    std::vector<uint8_t> ack;
    AppendWord(&ack, WordAt(body, header.bodyLength, 0));
    const uint32_t side = g_sideA >= 0 ? static_cast<uint32_t>(g_sideA) : WordAt(body, header.bodyLength, 4);
    AppendWord(&ack, side);
    AppendWord(&ack, header.messageType);
    if (answer == Answer::kOk) {
        AppendWord(&ack, header.messageType == kSetIdleReq ? WordAt(body, header.bodyLength, 8) : 0);
        SendCTI(kOkAck, ack);
    } else {
        AppendWord(&ack, static_cast<uint32_t>(g_errorCode.load()));
        SendCTI(kErrorAck, ack);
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
                SendCTI(type, bytes);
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
        } else if (verb == "error-code") {
            long long code = 0;
            if (!(in >> code) || code < INT32_MIN || code > UINT32_MAX) {
                Say("refused %s", line.c_str());
                continue;
            }
            g_errorCode.store(static_cast<int32_t>(static_cast<uint32_t>(code)));
            Say("ok error-code %lld", code);
        } else if (verb == "peer") {
            int peer = -1;
            if (!(in >> peer) || peer < 0 || peer > 255) {
                Say("refused %s", line.c_str());
                continue;
            }
            g_peer.store(peer);
            Say("ok peer %d", peer);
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
    std::string name = "tlqsrv", base;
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
            std::fprintf(stderr, "cti-sim: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    uint8_t handle = kXrbNoHandle;
    const uint32_t status = peers::RegisterClient("cti-sim", name, base, g_sideA != 0, Handler, &handle);
    Say("registered 0x%08X %d", status, handle);

    std::thread control;
    if (!platform::LaunchThread(&control, Control)) return 3;
    control.detach();
    XRBStartClient();
    return 0;
}
