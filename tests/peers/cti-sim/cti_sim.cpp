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
//   route-register CTI INVOKE PID VALUE DN
//                          HBFO_ROUTE_REGISTER_EVENT (106) {CTI, INVOKE, 0, PID, u16 VALUE, u16 0, DN}: an
//                          application takes control of the dialed number DN (VALUE 0 gives it back)
//   route-select CTI INVOKE XREF [label=TEXT] [requery=N] [eqt=N] [pv1=TEXT ... pv10=TEXT] [ecc=HEX]
//                          HBFO_ROUTE_SELECT_EVENT (109) {CTI, INVOKE, XREF, requery (0), enterprise queue
//                          time (0), the label, the ten peripheral variables, ECC block {length, bytes}}
//   route-end CTI INVOKE XREF STATUS
//                          HBFO_ROUTE_END_EVENT (110) {CTI, INVOKE, XREF, u16 STATUS, u16 0}
//   exit
// Texts of these messages are floating strings {u16 length, characters, NUL, zeros to (length + 6) & ~3}.
// The controller's route messages are also reported, read within their bytes (a field past the end reads
// empty or 0):
//   HBFO route request (108)  "@ route-request cti=N invoke=0xX pid=N xref=N call=N dn="T" ani="T"
//                             source="T" routed-call=N routed="T" transfer=N ced="T" pv1="T" ecc=N"
//   route register reply (107) "@ route-register-reply invoke=0xX cause=N"
//   HBFO route end (110)      "@ route-end invoke=0xX xref=N status=N"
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

using platform::HexText;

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
    Say("sent %d %d %d %s", type, peer, sent, HexText(bytes.data(), bytes.size()).c_str());
}

constexpr uint8_t kRouteRegister = 106;
constexpr uint8_t kRouteRegisterReply = 107;
constexpr uint8_t kRouteRequest = 108;
constexpr uint8_t kRouteSelect = 109;
constexpr uint8_t kRouteEnd = 110;

void AppendU16(std::vector<uint8_t>* bytes, uint16_t value) {
    bytes->push_back(static_cast<uint8_t>(value));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}

void AppendFloating(std::vector<uint8_t>* bytes, const std::string& text) {
    const size_t at = bytes->size();
    AppendU16(bytes, static_cast<uint16_t>(text.size()));
    bytes->insert(bytes->end(), text.begin(), text.end());
    bytes->resize(at + ((text.size() + 6) & ~size_t{3}), 0);
}

// Reads a body within its bytes: what lies past the end reads 0 or empty.
class BodyReader {
  public:
    BodyReader(const uint8_t* body, uint32_t length) : m_Body(body), m_Length(length) {}
    int32_t Word(uint32_t offset) const { return static_cast<int32_t>(WordAt(m_Body, m_Length, offset)); }
    int16_t Half(uint32_t offset) const {
        return offset + 2 <= m_Length ? static_cast<int16_t>(platform::LoadU16(m_Body + offset)) : 0;
    }
    void Seek(uint32_t offset) { m_At = offset; }
    std::string Floating() {
        if (m_At + 2 > m_Length) return "";
        const uint32_t length = platform::LoadU16(m_Body + m_At);
        const uint32_t size = (length + 6) & ~3u;
        if (m_At + 2 + length > m_Length) {
            m_At = m_Length;
            return "";
        }
        std::string text(reinterpret_cast<const char*>(m_Body + m_At + 2), length);
        m_At += size;
        return text;
    }
    uint32_t At() const { return m_At; }

  private:
    const uint8_t* m_Body;
    uint32_t m_Length;
    uint32_t m_At = 0;
};

// Reports the controller's route messages.
void ReportRouteMessage(uint8_t type, const uint8_t* body, uint32_t length) {
    BodyReader r(body, length);
    if (type == kRouteRequest) {
        r.Seek(32);
        const std::string dn = r.Floating(), ani = r.Floating(), source = r.Floating(), routed = r.Floating(),
                          ced = r.Floating(), pv1 = r.Floating();
        for (int i = 1; i < 10; ++i) r.Floating();
        Say("route-request cti=%d invoke=0x%x pid=%d xref=%d call=%d dn=\"%s\" ani=\"%s\" source=\"%s\" "
            "routed-call=%d routed=\"%s\" transfer=%d ced=\"%s\" pv1=\"%s\" ecc=%d",
            r.Word(0), static_cast<unsigned>(r.Word(4)), r.Word(8), r.Word(12), r.Word(16), dn.c_str(),
            ani.c_str(), source.c_str(), r.Word(24), routed.c_str(), r.Half(30), ced.c_str(), pv1.c_str(),
            r.Word(r.At()));
    } else if (type == kRouteRegisterReply) {
        Say("route-register-reply invoke=0x%x cause=%d", static_cast<unsigned>(r.Word(4)), r.Half(12));
    } else if (type == kRouteEnd) {
        Say("route-end invoke=0x%x xref=%d status=%d", static_cast<unsigned>(r.Word(4)), r.Word(8),
            r.Half(12));
    }
}

// The next word of a control line as a number (decimal, hex with 0x, or negative).
bool Number(std::istringstream& in, long long* value) {
    std::string word;
    if (!(in >> word)) return false;
    char* stop = nullptr;
    *value = std::strtoll(word.c_str(), &stop, 0);
    return *stop == '\0' && *value >= INT32_MIN && *value <= UINT32_MAX;
}

// The route messages of an application (route-register, route-select, route-end control lines); false for
// a line that does not read.
bool RouteMessage(const std::string& verb, std::istringstream& in, uint8_t* type,
                  std::vector<uint8_t>* bytes) {
    long long cti = 0, invoke = 0;
    if (!Number(in, &cti) || !Number(in, &invoke)) return false;
    AppendWord(bytes, static_cast<uint32_t>(cti));
    AppendWord(bytes, static_cast<uint32_t>(invoke));
    if (verb == "route-register") {
        long long pid = 0, value = 0;
        std::string dn;
        if (!Number(in, &pid) || !Number(in, &value) || !(in >> dn) || value < 0 || value > 0xFFFF)
            return false;
        *type = kRouteRegister;
        AppendWord(bytes, 0);
        AppendWord(bytes, static_cast<uint32_t>(pid));
        AppendU16(bytes, static_cast<uint16_t>(value));
        AppendU16(bytes, 0);
        AppendFloating(bytes, dn);
        return true;
    }
    long long xref = 0;
    if (!Number(in, &xref)) return false;
    AppendWord(bytes, static_cast<uint32_t>(xref));
    if (verb == "route-end") {
        long long status = 0;
        if (!Number(in, &status) || status < 0 || status > 0xFFFF) return false;
        *type = kRouteEnd;
        AppendU16(bytes, static_cast<uint16_t>(status));
        AppendU16(bytes, 0);
        return true;
    }
    *type = kRouteSelect;
    std::string label;
    std::vector<std::string> variables(10);
    std::vector<uint8_t> ecc;
    long long requery = 0, eqt = 0;
    for (std::string item; in >> item;) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos) return false;
        const std::string key = item.substr(0, equals), value = item.substr(equals + 1);
        if (key == "label") {
            label = value;
        } else if (key == "requery") {
            requery = std::atoll(value.c_str());
        } else if (key == "eqt") {
            eqt = std::atoll(value.c_str());
        } else if (key == "ecc") {
            std::istringstream hex(value);
            if (!peers::ParseHex(hex, &ecc)) return false;
        } else if (key.rfind("pv", 0) == 0 && std::atoi(key.c_str() + 2) >= 1 &&
                   std::atoi(key.c_str() + 2) <= 10) {
            variables[static_cast<size_t>(std::atoi(key.c_str() + 2) - 1)] = value;
        } else {
            return false;
        }
    }
    AppendWord(bytes, static_cast<uint32_t>(requery));
    AppendWord(bytes, static_cast<uint32_t>(eqt));
    AppendFloating(bytes, label);
    for (const std::string& v : variables) AppendFloating(bytes, v);
    AppendWord(bytes, static_cast<uint32_t>(ecc.size()));
    bytes->insert(bytes->end(), ecc.begin(), ecc.end());
    bytes->resize(bytes->size() + ((ecc.size() + 7) & ~size_t{3}) - 4 - ecc.size(), 0);
    return bytes->size() <= kMaxBody;
}

void Handler(const uint8_t* rawHeader, uint8_t* body) {
    const XrbHeader header = DecodeXrbHeader(rawHeader);
    Say("recv %d %d %d %d %d %s", header.messageClass, header.messageType, header.source, header.flags,
        header.bodyLength, HexText(body, header.bodyLength).c_str());
    if (header.messageClass != kClassCTI) return;
    g_peer.store(header.source);
    ReportRouteMessage(header.messageType, body, header.bodyLength);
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
        } else if (verb == "route-register" || verb == "route-select" || verb == "route-end") {
            uint8_t type = 0;
            std::vector<uint8_t> bytes;
            if (!RouteMessage(verb, in, &type, &bytes)) {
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
