// xrb-sim: a simulated XRB node for end-to-end tests. It listens on an XRB port and a state-transfer port
// over FWZ, answers register, start, stop and reconnect requests, routes data messages between registered
// clients, orders the input of each synchronised group (a lone client, or the two sides of a pair) into one
// sequence stamped with vtime and delivered identically to every member, sends clock ticks, and relays
// state streams from a sending to a receiving client.
//
// Options:  --runtime-dir DIR  --port N  --state-port N  --tick-ms N (0: no ticks)  --paired-flag
// --drop-sender-at F  --pair H1,H2 (repeatable)
//           --no-auto-in-service (otherwise a started or reconnected client is put in service at once)
//           --log-messages (the per-message lines "ordered", "routed" and "data"; left out otherwise, as
//           writing them costs more than routing the message)
//           --pair-output-once (a pair's messages to a client outside the pair go out once, as the node
//           of a duplexed process sends them: those of the first member of the pair, in --pair order,
//           that is in service; the other member's copies are dropped, with the line "pair-copy <src>
//           <dst> <class> <type>" under --log-messages; when the sending member, started after them, then
//           asks for the pair's state, those up to the vtime it asks at go out after all, with the line
//           "pair-copy-sent <src> <dst> <class> <type>")
// Standard output, one line per event: "ready <port> <state port>", "registered <h> <status>",
// "started <h>", "stop <h> <type>", "reconnected <h> <status>", "lost <h>", "ordered <vtime> <class> <type>
// <source>", "routed <src> <dst> <class> <type>", "dropped <dst>", "data <src> <dst> <class> <type> <vtime>
// <sequence> <flags> <priority> <length>" for each data message received, "state-request <h> <mode> <value>",
// "state-relayed <frames bytes>", "state-received", "state-abandoned", "malformed <h> <reason>",
// "service-request <h> <type>" for a class-0 checkpoint (answered by the node, see ServiceRequestLocked),
// "state-closed <h>" when the node closes the state connection of h because the other end of its stream
// is lost (the sender went before its end record, or the pair member a pending stream was for, or a sender
// of a pair asks when no other member of its pair is registered: none could receive it), "state-held"
// when hold-state keeps a stream's frames back.
// Control lines on standard input:
//   register-status <status> [count]   the next count register requests answer status (hex or decimal)
//   reconnect-status <status> [count]
//   stop-ack on|off                     whether a stop request is acknowledged
//   send <h> <class> <type> [hexbody]   a message into h's synchronised input (ordered, with vtime)
//   deliver <h> <class> <type> [hexbody] a message straight to h, vtime -1
//   send-from <src> <h> <class> <type> [hexbody]  as send, from the client src (an admin tool, say)
//   in-service <h> | out-of-service <h>
//   client-side <h> A|B                 the client-status answers about h carry side A's flag (A) or none (B,
//                                       as without the command)
//   tick                                one clock tick to every group now
//   drop <h>                            breaks h's connection
//   silent <h> on|off                   h's packets are read and ignored, nothing is sent to it
//   hold <h> [class type] | release <h> data messages to h (of that class and type only, when given) wait
//                                       until released (then go in their order)
//   raw <h> <hexpacket>                 sends bytes as they stand (a whole packet, header included)
//   hold-state on|end|off               streams that start now relay their first frame only (on) or every
//                                       frame but the end record (end); the rest is read and kept back, so a
//                                       test can end a side mid-stream
//   quit                                ends the program (as does the end of the input)
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/xrb_errors.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/failed_call.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/thread.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/runtime/fwz_thread_cache.h"
#include "transport/xrb/xrb_message.h"

namespace {

std::mutex g_printLock;
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    std::lock_guard<std::mutex> guard(g_printLock);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Connection {
    uint32_t id = FWZ_INVALID_ID;
    std::mutex sendLock;  // one sender at a time: what is queued goes out in its order
    // Data messages routed to the client and not sent yet, back to back (guarded by queueLock); `sending`
    // from `sendingAt` on is the rest of the batch on its way (only touched with sendLock).
    std::mutex queueLock;
    std::vector<uint8_t> queued;
    std::vector<uint8_t> sending;
    size_t sendingAt = 0;
    std::vector<const void*> sendingPackets;
    int handle = -1;
    bool started = false;
    bool stopped = false;
    bool silent = false;
    bool held = false;   // deliveries wait in `heldPackets` until released
    int heldClass = -1;  // with heldType: only data messages of this class and type are held
    int heldType = -1;
    std::vector<std::vector<uint8_t>> heldPackets;

    // A packet to the client now, after the data messages queued before it.
    bool Send(const uint8_t* packet) {
        std::lock_guard<std::mutex> guard(sendLock);
        FlushLocked(true);
        return FWZSend(id, packet) == 0;
    }
    void Queue(const std::vector<uint8_t>& packet) {
        std::lock_guard<std::mutex> guard(queueLock);
        queued.insert(queued.end(), packet.begin(), packet.end());
    }
    // Sends what is queued, in its order, as many packets at a time as the connection takes; without
    // `wait` only what goes at once → true when nothing is left.
    bool Flush(bool wait) {
        std::lock_guard<std::mutex> guard(sendLock);
        return FlushLocked(wait);
    }
    bool FlushLocked(bool wait) {
        for (;;) {
            if (sendingAt >= sending.size()) {
                sending.clear();
                sendingAt = 0;
                std::lock_guard<std::mutex> guard(queueLock);
                if (queued.empty()) return true;
                sending.swap(queued);
            }
            sendingPackets.clear();
            for (size_t at = sendingAt; at + kXrbPacketHeaderSize <= sending.size();
                 at += kXrbPacketHeaderSize + platform::LoadU16(sending.data() + at))
                sendingPackets.push_back(sending.data() + at);
            uint32_t sent = 0;
            const uint32_t result = FwzSendSeveral(id, sendingPackets.data(),
                                                   static_cast<uint32_t>(sendingPackets.size()), &sent, wait);
            if (result != 0 && result != FWZ_WSAEWOULDBLOCK) {
                sendingAt = sending.size();  // the connection is lost: nothing more goes
                continue;
            }
            for (uint32_t i = 0; i < sent; ++i)
                sendingAt += kXrbPacketHeaderSize + platform::LoadU16(sending.data() + sendingAt);
            if (result == FWZ_WSAEWOULDBLOCK) return false;
        }
    }
    // A data message queued as its packet, built in place.
    void Queue(const XrbHeader& header, const uint8_t* body) {
        uint8_t head[kXrbMessageHeaderRoom];
        EncodeXrbPacketHeader(static_cast<uint16_t>(kXrbHeaderSize + header.bodyLength), kXrbData, head);
        EncodeXrbHeader(header, head + kXrbPacketHeaderSize);
        std::lock_guard<std::mutex> guard(queueLock);
        queued.insert(queued.end(), head, head + sizeof head);
        if (header.bodyLength > 0) queued.insert(queued.end(), body, body + header.bodyLength);
    }
    bool Holds(const XrbHeader& header) const {
        if (!held) return false;
        if (heldClass < 0) return true;
        return header.messageClass == heldClass && header.messageType == heldType;
    }
};
using ConnectionPtr = std::shared_ptr<Connection>;

// While a client's thread routes the messages that have already arrived from its client, the messages it
// routes are queued and go out together: those that fit at once after every few, and the rest (waiting for
// room) before the thread waits for its client again. So the node takes its client's messages as fast as
// they come while a receiver is slow, as a node with buffers of its own does, and wakes a receiver once per
// batch. Every other delivery is sent at once.
thread_local bool t_batching = false;
thread_local std::vector<ConnectionPtr> t_toFlush;

void FlushBatch(bool wait) {
    size_t kept = 0;
    for (size_t i = 0; i < t_toFlush.size(); ++i)
        if (!t_toFlush[i]->Flush(wait)) t_toFlush[kept++] = t_toFlush[i];
    t_toFlush.resize(kept);
}

// The packet of a data message.
std::vector<uint8_t> DataPacket(XrbHeader header, const uint8_t* body, uint16_t length) {
    std::vector<uint8_t> packet(kXrbMessageHeaderRoom + length);
    header.bodyLength = length;
    EncodeXrbPacketHeader(static_cast<uint16_t>(kXrbHeaderSize + length), kXrbData, packet.data());
    EncodeXrbHeader(header, packet.data() + kXrbPacketHeaderSize);
    if (length > 0) std::memcpy(packet.data() + kXrbMessageHeaderRoom, body, length);
    return packet;
}

// A data message to the client: sent (or queued within a run), or a copy kept while the client is held.
// Called with g_lock held, so that the messages to each client are queued in the order they are routed.
// A routed message is copied once, into the client's queue (no allocation while the queue has room).
void Deliver(const ConnectionPtr& client, XrbHeader header, const uint8_t* body, uint16_t length) {
    header.bodyLength = length;
    if (client->Holds(header)) {
        client->heldPackets.push_back(DataPacket(header, body, length));
        return;
    }
    client->Queue(header, body);
    if (!t_batching) {
        client->Flush(true);
        return;
    }
    for (const ConnectionPtr& known : t_toFlush)
        if (known == client) return;
    t_toFlush.push_back(client);
}

// A message of a pair member whose copies do not go out (--pair-output-once), kept for its destination.
struct PairCopy {
    XrbHeader header;
    std::vector<uint8_t> body;
};

// A synchronised group: the clients that see one ordered input.
struct Group {
    std::vector<int> handles;
    int32_t vtime = 0;
    // With --pair-output-once: the copies dropped since the sending member last started, in their order. When
    // that member then asks for the pair's state, it has not produced the pair's output up to the vtime it
    // asks at: those copies go out then (the other member was the only one in sync), the later ones not.
    std::vector<PairCopy> keptCopies;
    // Copies are kept only from the sending member's start to its state request (not in the steady state).
    bool keepingCopies = false;
};

struct Options {
    uint16_t port = 0;
    uint16_t statePort = 0;
    uint32_t tickMs = 0;
    bool pairedFlag = false;
    // Drops a state sender (both state connections) when its frame number dropSenderAt arrives (0: the
    // first data frame; -1: the end message), instead of relaying it; -2: never.
    long dropSenderAt = -2;
    bool autoInService = true;
    bool logMessages = false;
    bool pairOutputOnce = false;
    std::vector<std::pair<int, int>> pairs;
};

Options g_options;
std::mutex g_lock;  // everything below; held while a group's sequence is delivered, so the order is one
std::map<int, ConnectionPtr> g_clients;
std::map<int, std::shared_ptr<Group>> g_groups;
std::deque<uint32_t> g_registerStatus;
std::map<int, bool> g_clientSideA;  // by handle: the side flag of client-status answers about it
std::deque<uint32_t> g_reconnectStatus;
bool g_stopAck = true;

void Detach(std::function<void()> body) {
    std::thread thread;
    if (!platform::LaunchThread(&thread, std::move(body))) {
        Say("error thread");
        std::_Exit(3);
    }
    thread.detach();
}

std::shared_ptr<Group> GroupOf(int handle) {
    auto found = g_groups.find(handle);
    if (found != g_groups.end()) return found->second;
    auto group = std::make_shared<Group>();
    group->handles.push_back(handle);
    g_groups[handle] = group;
    return group;
}

ConnectionPtr ClientOf(int handle) {
    auto found = g_clients.find(handle);
    return found != g_clients.end() ? found->second : nullptr;
}

bool Deliverable(const ConnectionPtr& client) {
    return client != nullptr && client->started && !client->stopped && !client->silent;
}

// With g_lock held: stamps the message with the group's next vtime and delivers it to every member.
void SequenceLocked(const std::shared_ptr<Group>& group, XrbHeader header, const uint8_t* body,
                    uint16_t length) {
    header.vtime = ++group->vtime;
    // synchronised; with --paired-flag only while every member of a pair is in service (a side alone then
    // sees its checkpoints unflagged)
    bool paired = !g_options.pairedFlag || group->handles.size() > 1;
    for (int handle : group->handles) paired = paired && Deliverable(ClientOf(handle));
    if (paired)
        header.flags |= kXrbFlagSynchronised;
    else
        header.flags &= static_cast<uint8_t>(~kXrbFlagSynchronised);
    for (int handle : group->handles) {
        ConnectionPtr client = ClientOf(handle);
        if (Deliverable(client)) Deliver(client, header, body, length);
    }
    if (g_options.logMessages)
        Say("ordered %d %d %d %d", header.vtime, header.messageClass, header.messageType, header.source);
}

void DeliverLocked(int handle, XrbHeader header, const uint8_t* body, uint16_t length) {
    ConnectionPtr client = ClientOf(handle);
    if (!Deliverable(client)) {
        Say("dropped %d", handle);
        return;
    }
    header.vtime = -1;
    header.flags &= static_cast<uint8_t>(~kXrbFlagSynchronised);
    header.destination = static_cast<uint8_t>(handle);
    Deliver(client, header, body, length);
}

void SendService(int handle, uint8_t type) {
    XrbHeader header;
    header.destination = static_cast<uint8_t>(handle);
    header.messageClass = kXrbClassService;
    header.messageType = type;
    DeliverLocked(handle, header, nullptr, 0);
}

void Reply(const ConnectionPtr& connection, uint8_t subtype, uint32_t status) {
    uint8_t packet[8];
    EncodeXrbStatusPacket(subtype, status, packet);
    connection->Send(packet);
}

uint32_t NextStatus(std::deque<uint32_t>* script) {
    if (script->empty()) return 0;
    uint32_t status = script->front();
    script->pop_front();
    return status;
}

// A class-0 checkpoint is a request to the node itself, never ordered into the group: the client-status
// request (type 9, the client's handle in byte 0) is answered with type 10 {handle, 0, u16 status: 1 when
// that client is in service}, the other-side status request (type 12) with type 13 {u32 up: 1 when every
// other member of the requester's pair is in service}; both go to the requester alone. Other types are
// taken and dropped. Called with g_lock held.
void ServiceRequestLocked(const ConnectionPtr& from, const XrbHeader& header, const uint8_t* body) {
    Say("service-request %d %d", from->handle, header.messageType);
    XrbHeader answer;
    answer.messageClass = kXrbClassService;
    uint8_t reply[4] = {};
    if (header.messageType == 9 && header.bodyLength >= 1) {
        answer.messageType = 10;
        if (g_clientSideA.count(body[0]) && g_clientSideA[body[0]]) answer.flags |= kXrbFlagSideA;
        reply[0] = body[0];
        platform::StoreU16(reply + 2, Deliverable(ClientOf(body[0])) ? 1 : 0);
    } else if (header.messageType == 12) {
        answer.messageType = 13;
        bool up = true;
        for (int handle : GroupOf(from->handle)->handles)
            if (handle != from->handle) up = up && Deliverable(ClientOf(handle));
        platform::StoreU32(reply, up ? 1 : 0);
    } else {
        return;
    }
    DeliverLocked(from->handle, answer, reply, sizeof reply);
}

// With --pair-output-once: whether `handle` is the member of its pair whose output goes out (the first one,
// in --pair order, in service). A client outside any pair always sends. Called with g_lock held.
bool SendsForItsPairLocked(int handle) {
    auto found = g_groups.find(handle);
    if (found == g_groups.end() || found->second->handles.size() < 2) return true;
    for (int member : found->second->handles)
        if (Deliverable(ClientOf(member))) return member == handle;
    return true;
}

void Route(const ConnectionPtr& from, const XrbHeader& header, const uint8_t* body) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (header.destination == kXrbSynchronisedInput && header.messageClass == kXrbClassService) {
        ServiceRequestLocked(from, header, body);
        return;
    }
    if (header.destination == kXrbSynchronisedInput) {
        SequenceLocked(GroupOf(from->handle), header, body, header.bodyLength);
        return;
    }
    if (g_groups.count(header.destination) && g_groups[header.destination]->handles.size() > 1) {
        SequenceLocked(g_groups[header.destination], header, body, header.bodyLength);
        return;
    }
    if (g_options.pairOutputOnce && !SendsForItsPairLocked(from->handle)) {
        if (g_options.logMessages)
            Say("pair-copy %d %d %d %d", header.source, header.destination, header.messageClass,
                header.messageType);
        const std::shared_ptr<Group> group = GroupOf(from->handle);
        if (group->keepingCopies)
            group->keptCopies.push_back({header, std::vector<uint8_t>(body, body + header.bodyLength)});
        return;
    }
    if (g_options.logMessages)
        Say("routed %d %d %d %d", header.source, header.destination, header.messageClass, header.messageType);
    DeliverLocked(header.destination, header, body, header.bodyLength);
}

// → true when the connection was its handle's registered one.
bool Unregister(const ConnectionPtr& connection) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (connection->handle < 0 || ClientOf(connection->handle) != connection) return false;
    g_clients.erase(connection->handle);
    return true;
}

class SayReporter : public XrbReporter {
  public:
    explicit SayReporter(int handle) : handle_(handle) {}
    void Refused(const char* reason) override { Say("malformed %d %s", handle_, reason); }

  private:
    int handle_;
};

void CloseStreamsFor(int lostHandle);

void ServeClient(ConnectionPtr connection) {
    std::vector<uint8_t> buffer(65540);
    constexpr int kBatch = 7;  // as many packets as a same-machine connection queues
    constexpr int kFlushLooks = 32;
    int routed = 0;
    for (;;) {
        t_batching = false;
        if (!FwzReceiveReady(connection->id)) {
            // Nothing to read now: what was routed goes out. While a receiver has no room, new input from
            // the client is taken first (its writer is not kept waiting for a slow receiver); only when
            // none comes for a while does the thread wait for the receiver.
            for (int look = 0; !t_toFlush.empty(); ++look) {
                FlushBatch(false);
                if (t_toFlush.empty() || FwzReceiveReady(connection->id)) break;
                if (look == kFlushLooks) {
                    FlushBatch(true);
                    break;
                }
                for (int i = 0; i < 32; ++i) platform::CpuRelax();
            }
            routed = 0;
        } else if (routed >= kBatch) {
            FlushBatch(false);
            routed = 0;
        }
        if (FWZReceive(connection->id, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) break;
        t_batching = true;
        ++routed;
        SayReporter reporter(connection->handle);
        XrbPacketView packet;
        const uint8_t* end = buffer.data() + kXrbPacketHeaderSize + platform::LoadU16(buffer.data());
        if (!ReadXrbPacket(buffer.data(), end, &packet, &reporter)) break;
        if (connection->silent) continue;
        switch (packet.subtype) {
            case kXrbRegister:
            case kXrbReconnect: {
                if (packet.bodyLength != 4) {
                    reporter.Refused("register body");
                    continue;
                }
                const int handle = packet.body[0];
                const bool reconnect = packet.subtype == kXrbReconnect;
                std::lock_guard<std::mutex> guard(g_lock);
                uint32_t status = NextStatus(reconnect ? &g_reconnectStatus : &g_registerStatus);
                ConnectionPtr holder = ClientOf(handle);
                if (status == 0 && !reconnect && holder != nullptr && holder != connection)
                    status = kXrbErrorAlreadyRegistered;
                if (status == 0 || status == kXrbStatusRegistered) {
                    connection->handle = handle;
                    g_clients[handle] = connection;
                    if (reconnect) connection->started = true;
                }
                Reply(connection, reconnect ? kXrbReconnectResponse : kXrbRegisterResponse, status);
                Say(reconnect ? "reconnected %d 0x%08X" : "registered %d 0x%08X", handle, status);
                if (reconnect && status == 0 && g_options.autoInService)
                    SendService(handle, XRB_MSG_IN_SERVICE);
                break;
            }
            case kXrbStart: {
                std::lock_guard<std::mutex> guard(g_lock);
                connection->started = true;
                Say("started %d", connection->handle);
                if (g_options.pairOutputOnce && SendsForItsPairLocked(connection->handle)) {
                    const std::shared_ptr<Group> group = GroupOf(connection->handle);
                    group->keptCopies.clear();
                    group->keepingCopies = true;
                }
                if (g_options.autoInService) SendService(connection->handle, XRB_MSG_IN_SERVICE);
                break;
            }
            case kXrbStop: {
                const uint32_t type = packet.bodyLength >= 4 ? platform::LoadU32(packet.body) : 0xFFFFFFFF;
                std::lock_guard<std::mutex> guard(g_lock);
                connection->stopped = true;
                Say("stop %d %u", connection->handle, type);
                if (g_stopAck) {
                    uint8_t ack[4];
                    EncodeXrbPacketHeader(0, kXrbStopAck, ack);
                    connection->Send(ack);
                }
                break;
            }
            case kXrbData: {
                XrbHeader header;
                if (!ReadXrbDataMessage(packet, &header, &reporter)) continue;
                if (g_options.logMessages)
                    Say("data %d %d %d %d %d %d %d %d %d", header.source, header.destination,
                        header.messageClass, header.messageType, header.vtime, header.sequence, header.flags,
                        header.priority, header.bodyLength);
                Route(connection, header, packet.body + kXrbHeaderSize);
                break;
            }
            default:
                reporter.Refused("unknown subtype");
        }
    }
    t_batching = false;
    FlushBatch(true);
    const bool registered = Unregister(connection);
    Say("lost %d", connection->handle);
    FWZDisconnect(connection->id);
    if (registered) CloseStreamsFor(connection->handle);
}

// ---- state transfer ----

enum HoldState { kHoldNothing, kHoldAfterFirstFrame, kHoldEnd };

struct StateSession {
    std::mutex lock;
    ConnectionPtr sender;
    ConnectionPtr receiver;
    std::vector<std::vector<uint8_t>> pending;  // packets of the sender before a receiver came
    uint64_t frames = 0;
    uint64_t bytes = 0;
    bool dropped =
        false;           // --drop-sender-at: a receiver that comes later gets what was relayed, then loses it
    bool ended = false;  // the end record came
    HoldState held = kHoldNothing;  // hold-state: frames after the first, or the end record, kept back
    bool heldAny = false;
};
std::mutex g_stateLock;
HoldState g_holdState = kHoldNothing;  // guarded by g_stateLock
std::deque<std::shared_ptr<StateSession>> g_pendingSenders;
std::deque<ConnectionPtr> g_waitingReceivers;
std::map<Connection*, std::shared_ptr<StateSession>> g_receiverSessions;

void Attach(const std::shared_ptr<StateSession>& session, const ConnectionPtr& receiver) {
    std::lock_guard<std::mutex> guard(session->lock);
    session->receiver = receiver;
    for (auto& packet : session->pending) receiver->Send(packet.data());
    session->pending.clear();
    if (session->dropped) FWZDisconnect(receiver->id);
}

// Whether `handle` is a member of a pair none of whose other members is registered.
bool AlonePairMember(int handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = g_groups.find(handle);
    if (found == g_groups.end() || found->second->handles.size() < 2) return false;
    for (int member : found->second->handles)
        if (member != handle && ClientOf(member)) return false;
    return true;
}

void ServeSender(const ConnectionPtr& connection) {
    auto session = std::make_shared<StateSession>();
    session->sender = connection;
    ConnectionPtr receiver;
    const bool alone = AlonePairMember(connection->handle);
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        session->held = g_holdState;
        if (!g_waitingReceivers.empty()) {
            receiver = g_waitingReceivers.front();
            g_waitingReceivers.pop_front();
            g_receiverSessions[receiver.get()] = session;
        } else if (alone) {
            // The member it would send to is gone (and with it any request to receive).
            Say("state-closed %d", connection->handle);
            FWZDisconnect(connection->id);
            return;
        } else {
            g_pendingSenders.push_back(session);
        }
    }
    if (receiver) Attach(session, receiver);
    std::vector<uint8_t> buffer(65540);
    while (FWZReceive(connection->id, buffer.data(), static_cast<uint32_t>(buffer.size())) == 0) {
        const uint16_t length = platform::LoadU16(buffer.data());
        const uint8_t subtype = buffer[3];
        if (subtype != kXrbStateData && subtype != kXrbStateEnd) continue;
        std::vector<uint8_t> packet(buffer.begin(), buffer.begin() + kXrbPacketHeaderSize + length);
        std::lock_guard<std::mutex> guard(session->lock);
        const long at = subtype == kXrbStateData ? static_cast<long>(session->frames) : -1;
        if (g_options.dropSenderAt != -2 && at == g_options.dropSenderAt) {
            Say("state-sender-dropped %ld", at);
            session->dropped = true;
            if (session->receiver) FWZDisconnect(session->receiver->id);
            break;
        }
        const bool hold = (session->held == kHoldAfterFirstFrame && session->frames >= 1) ||
                          (session->held == kHoldEnd && subtype == kXrbStateEnd);
        if (hold) {
            if (!session->heldAny) Say("state-held");
            session->heldAny = true;
            continue;
        }
        if (subtype == kXrbStateData) {
            ++session->frames;
            session->bytes += length;
        } else {
            session->ended = true;
            Say("state-relayed %llu %llu", static_cast<unsigned long long>(session->frames),
                static_cast<unsigned long long>(session->bytes));
        }
        if (session->receiver)
            session->receiver->Send(packet.data());
        else
            session->pending.push_back(std::move(packet));
    }
    if (!session->dropped) {
        std::lock_guard<std::mutex> guard(g_stateLock);
        for (auto it = g_pendingSenders.begin(); it != g_pendingSenders.end(); ++it) {
            if (*it == session) {
                g_pendingSenders.erase(it);
                break;
            }
        }
    }
    {
        // The sender went before its end record: its receiver would wait for the rest for good.
        std::lock_guard<std::mutex> guard(session->lock);
        if (!session->ended && !session->dropped && session->receiver) {
            Say("state-closed %d", session->receiver->handle);
            FWZDisconnect(session->receiver->id);
        }
    }
    FWZDisconnect(connection->id);
}

// A client of the node is lost: the state streams that waited for it close. A sender of its pair still
// waiting for a receiver was sending to it, and a receiver of its pair still waiting for a sender was
// receiving from it.
void CloseStreamsFor(int lostHandle) {
    std::vector<int> partners;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto found = g_groups.find(lostHandle);
        if (found == g_groups.end()) return;
        for (int handle : found->second->handles)
            if (handle != lostHandle) partners.push_back(handle);
    }
    auto isPartner = [&](int handle) {
        for (int partner : partners)
            if (partner == handle) return true;
        return false;
    };
    std::lock_guard<std::mutex> guard(g_stateLock);
    for (auto it = g_pendingSenders.begin(); it != g_pendingSenders.end();) {
        if (isPartner((*it)->sender->handle)) {
            Say("state-closed %d", (*it)->sender->handle);
            FWZDisconnect((*it)->sender->id);
            it = g_pendingSenders.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = g_waitingReceivers.begin(); it != g_waitingReceivers.end();) {
        if (isPartner((*it)->handle)) {
            Say("state-closed %d", (*it)->handle);
            FWZDisconnect((*it)->id);
            it = g_waitingReceivers.erase(it);
        } else {
            ++it;
        }
    }
}

void ServeReceiver(const ConnectionPtr& connection) {
    std::shared_ptr<StateSession> session;
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        if (!g_pendingSenders.empty()) {
            session = g_pendingSenders.front();
            g_pendingSenders.pop_front();
            g_receiverSessions[connection.get()] = session;
        } else {
            g_waitingReceivers.push_back(connection);
        }
    }
    if (session) Attach(session, connection);
    bool acknowledged = false;
    std::vector<uint8_t> buffer(65540);
    while (FWZReceive(connection->id, buffer.data(), static_cast<uint32_t>(buffer.size())) == 0) {
        if (buffer[3] != kXrbStateReceived) continue;
        {
            std::lock_guard<std::mutex> guard(g_stateLock);
            session = g_receiverSessions[connection.get()];
        }
        Say("state-received");
        if (session) {
            uint8_t packet[4];
            EncodeXrbPacketHeader(0, kXrbStateReceived, packet);
            session->sender->Send(packet);
        }
        acknowledged = true;
        break;  // the receiver's connection closes once it has acknowledged
    }
    if (!acknowledged) {
        // The receiver went without acknowledging: the sender's transfer has failed too.
        std::lock_guard<std::mutex> guard(g_stateLock);
        session = g_receiverSessions[connection.get()];
        if (session) FWZDisconnect(session->sender->id);
        Say("state-abandoned");
    }
    {
        std::lock_guard<std::mutex> guard(g_stateLock);
        g_receiverSessions.erase(connection.get());
        for (auto it = g_waitingReceivers.begin(); it != g_waitingReceivers.end(); ++it) {
            if (*it == connection) {
                g_waitingReceivers.erase(it);
                break;
            }
        }
    }
    FWZDisconnect(connection->id);
}

// A state request of `handle` to receive at vtime `vtime`: when it is the member that sends for its pair, the
// other member's copies up to that vtime go out now (see Group::keptCopies).
void ReleasePairCopies(int handle, int32_t vtime) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = g_groups.find(handle);
    if (found == g_groups.end() || found->second->handles.size() < 2 || !SendsForItsPairLocked(handle))
        return;
    std::vector<PairCopy> kept;
    kept.swap(found->second->keptCopies);
    found->second->keepingCopies = false;
    for (const PairCopy& copy : kept) {
        if (copy.header.vtime < 0 || copy.header.vtime > vtime) continue;
        if (g_options.logMessages)
            Say("pair-copy-sent %d %d %d %d", copy.header.source, copy.header.destination,
                copy.header.messageClass, copy.header.messageType);
        DeliverLocked(copy.header.destination, copy.header, copy.body.data(), copy.header.bodyLength);
    }
}

void ServeState(ConnectionPtr connection) {
    std::vector<uint8_t> buffer(65540);
    if (FWZReceive(connection->id, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0 ||
        buffer[3] != kXrbStateRequest || platform::LoadU16(buffer.data()) != kXrbStateRequestSize) {
        Say("malformed -1 state request");
        FWZDisconnect(connection->id);
        return;
    }
    const int handle = buffer[4];
    const uint8_t mode = buffer[5];
    const int32_t value = static_cast<int32_t>(platform::LoadU32(buffer.data() + 8));
    connection->handle = handle;
    Say("state-request %d %d %d", handle, mode, value);
    uint8_t accepted[4];
    EncodeXrbPacketHeader(0, kXrbStateAccepted, accepted);
    connection->Send(accepted);
    if (mode == kXrbSendState || mode == kXrbSendStateAlt) {
        ServeSender(connection);
    } else {
        if (g_options.pairOutputOnce) ReleasePairCopies(handle, value);
        ServeReceiver(connection);
    }
}

// ---- listeners, ticks and control ----

// A start-up call that failed, named with its FWZ error and the system call below it that failed (if any),
// for the one who reads xrb-sim.out.
void ReportFailure(const char* call, const std::string& what, uint32_t error) {
    std::string below = platform::DescribeLastFailedCall();
    std::fprintf(stderr, "xrb-sim: %s(%s) failed with error %u%s%s\n", call, what.c_str(), error,
                 below.empty() ? "" : ": ", below.c_str());
}

uint32_t Listen(uint16_t port, uint16_t* bound, uint32_t* error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    uint32_t listener = FWZ_INVALID_ID;
    platform::ForgetFailedCall();
    *error = FWZListen(&local, &listener, 0, nullptr);
    if (*error != 0) return FWZ_INVALID_ID;
    char localText[64], remoteText[64];
    uint32_t localSize = sizeof localText, remoteSize = sizeof remoteText;
    FWZGetAddressStrings(listener, localText, &localSize, remoteText, &remoteSize);
    int a, b, c, d, actual = 0;
    std::sscanf(localText, "[%d.%d.%d.%d]/[%d]", &a, &b, &c, &d, &actual);
    *bound = static_cast<uint16_t>(actual);
    return listener;
}

// A state connection is served by the thread that accepted it, which hands the accepting on to another
// thread first: the request is read at once, while the next accept starts alongside.
void AcceptLoop(uint32_t listener, bool state) {
    for (;;) {
        auto connection = std::make_shared<Connection>();
        uint32_t id = FWZ_INVALID_ID;
        if (FWZAccept(listener, nullptr, nullptr, &id) != 0) {
            Say("error accept");
            return;
        }
        connection->id = id;
        if (state) {
            // A thread left waiting by an earlier connection takes the accepting over, when there is one.
            if (!FwzRunOnCachedThread([listener] { AcceptLoop(listener, true); }))
                Detach([listener] { AcceptLoop(listener, true); });
            ServeState(connection);
            return;
        }
        Detach([connection] { ServeClient(connection); });
    }
}

void Tick() {
    uint8_t body[kXrbClockTickSize];
    platform::StoreU64(body, platform::FileTimeNow());
    platform::StoreU32(body + 8, 0);
    XrbHeader header;
    header.messageClass = kXrbClassService;
    header.messageType = XRB_MSG_CLOCK_TICK;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        std::vector<std::shared_ptr<Group>> groups;
        for (auto& [handle, client] : g_clients) {
            if (!Deliverable(client)) continue;
            auto group = GroupOf(handle);
            bool seen = false;
            for (auto& g : groups) seen = seen || g == group;
            if (!seen) groups.push_back(group);
        }
        t_batching = true;
        for (auto& group : groups) SequenceLocked(group, header, body, sizeof body);
        t_batching = false;
    }
    // The tick goes out after the lock is released: a client that reads no data for a while (a side
    // receiving its partner's state on its receive thread) keeps only this thread waiting, never the relay
    // of that state, which needs the lock (as a node with buffers of its own keeps relaying).
    FlushBatch(true);
}

uint32_t ParseNumber(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

std::vector<uint8_t> ParseHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

void Control(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "register-status" || verb == "reconnect-status") {
        std::string status;
        int count = 1;
        in >> status >> count;
        std::lock_guard<std::mutex> guard(g_lock);
        auto& script = verb == "register-status" ? g_registerStatus : g_reconnectStatus;
        for (int i = 0; i < count; ++i) script.push_back(ParseNumber(status));
    } else if (verb == "stop-ack") {
        std::string on;
        in >> on;
        std::lock_guard<std::mutex> guard(g_lock);
        g_stopAck = on == "on";
    } else if (verb == "send" || verb == "deliver" || verb == "send-from") {
        int source = 0, handle = -1, messageClass = 0, type = 0;
        std::string hex;
        if (verb == "send-from") in >> source;
        in >> handle >> messageClass >> type >> hex;
        std::vector<uint8_t> body = ParseHex(hex);
        XrbHeader header;
        header.source = static_cast<uint8_t>(source);
        header.destination = static_cast<uint8_t>(handle);
        header.messageClass = static_cast<uint8_t>(messageClass);
        header.messageType = static_cast<uint8_t>(type);
        {
            std::lock_guard<std::mutex> guard(g_lock);
            t_batching = true;
            if (verb != "deliver")
                SequenceLocked(GroupOf(handle), header, body.data(), static_cast<uint16_t>(body.size()));
            else
                DeliverLocked(handle, header, body.data(), static_cast<uint16_t>(body.size()));
            t_batching = false;
        }
        FlushBatch(true);  // outside the lock, as a tick (see Tick)
    } else if (verb == "in-service" || verb == "out-of-service") {
        int handle = -1;
        in >> handle;
        std::lock_guard<std::mutex> guard(g_lock);
        SendService(handle, verb == "in-service" ? XRB_MSG_IN_SERVICE : XRB_MSG_OUT_OF_SERVICE);
    } else if (verb == "client-side") {
        int handle = -1;
        std::string side;
        in >> handle >> side;
        std::lock_guard<std::mutex> guard(g_lock);
        g_clientSideA[handle] = side == "A";
        Say("client-side %d %s", handle, side == "A" ? "A" : "B");
    } else if (verb == "tick") {
        Tick();
    } else if (verb == "drop") {
        int handle = -1;
        in >> handle;
        ConnectionPtr client;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            client = ClientOf(handle);
        }
        if (client) FWZDisconnect(client->id);
    } else if (verb == "silent") {
        int handle = -1;
        std::string on;
        in >> handle >> on;
        std::lock_guard<std::mutex> guard(g_lock);
        if (ConnectionPtr client = ClientOf(handle)) client->silent = on == "on";
    } else if (verb == "hold" || verb == "release") {
        int handle = -1, messageClass = -1, type = -1;
        in >> handle >> messageClass >> type;
        std::lock_guard<std::mutex> guard(g_lock);
        if (ConnectionPtr client = ClientOf(handle)) {
            client->held = verb == "hold";
            client->heldClass = client->held && type >= 0 ? messageClass : -1;
            client->heldType = client->held && type >= 0 ? type : -1;
            if (!client->held) {
                for (auto& packet : client->heldPackets) client->Queue(packet);
                client->heldPackets.clear();
                client->Flush(true);
            }
        }
    } else if (verb == "raw") {
        int handle = -1;
        std::string hex;
        in >> handle >> hex;
        std::vector<uint8_t> packet = ParseHex(hex);
        std::lock_guard<std::mutex> guard(g_lock);
        ConnectionPtr client = ClientOf(handle);
        if (client && packet.size() >= kXrbPacketHeaderSize) client->Send(packet.data());
    } else if (verb == "hold-state") {
        std::string on;
        in >> on;
        std::lock_guard<std::mutex> guard(g_stateLock);
        g_holdState = on == "on" ? kHoldAfterFirstFrame : on == "end" ? kHoldEnd : kHoldNothing;
    } else if (verb == "quit") {
        std::fflush(stdout);
        std::_Exit(0);
    } else if (!verb.empty()) {
        Say("error unknown control %s", verb.c_str());
        return;
    }
    Say("ok %s", verb.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--runtime-dir")
            platform::SetRuntimeDir(value());
        else if (arg == "--port")
            g_options.port = static_cast<uint16_t>(ParseNumber(value()));
        else if (arg == "--state-port")
            g_options.statePort = static_cast<uint16_t>(ParseNumber(value()));
        else if (arg == "--drop-sender-at")
            g_options.dropSenderAt = std::stol(value());
        else if (arg == "--paired-flag")
            g_options.pairedFlag = true;
        else if (arg == "--tick-ms")
            g_options.tickMs = ParseNumber(value());
        else if (arg == "--no-auto-in-service")
            g_options.autoInService = false;
        else if (arg == "--log-messages")
            g_options.logMessages = true;
        else if (arg == "--pair-output-once")
            g_options.pairOutputOnce = true;
        else if (arg == "--pair") {
            int a = -1, b = -1;
            if (std::sscanf(value().c_str(), "%d,%d", &a, &b) != 2) {
                std::fprintf(stderr, "xrb-sim: --pair H1,H2\n");
                return 2;
            }
            auto group = std::make_shared<Group>();
            group->handles = {a, b};
            g_groups[a] = g_groups[b] = group;
        } else {
            std::fprintf(stderr, "xrb-sim: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    LNQSetDisplayToScreen(0);
    if (const uint32_t error = FWZInit(nullptr, 0, 0, 0); error != 0) {
        ReportFailure("FWZInit", "", error);
        return 1;
    }
    uint16_t port = 0, statePort = 0;
    uint32_t error = 0;
    const uint32_t listener = Listen(g_options.port, &port, &error);
    if (listener == FWZ_INVALID_ID) {
        ReportFailure("FWZListen", "127.0.0.1:" + std::to_string(g_options.port), error);
        return 1;
    }
    const uint32_t stateListener = Listen(g_options.statePort, &statePort, &error);
    if (stateListener == FWZ_INVALID_ID) {
        ReportFailure("FWZListen", "127.0.0.1:" + std::to_string(g_options.statePort), error);
        return 1;
    }
    Detach([listener] { AcceptLoop(listener, false); });
    Detach([stateListener] { AcceptLoop(stateListener, true); });
    if (g_options.tickMs > 0) {
        Detach([] {
            platform::Event never(true, false);
            for (;;) {
                never.Wait(g_options.tickMs);
                Tick();
            }
        });
    }
    Say("ready %u %u", port, statePort);
    std::string line;
    while (std::getline(std::cin, line)) Control(line);
    std::fflush(stdout);
    std::_Exit(0);
}
