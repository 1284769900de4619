/*
 * Numbers outgoing events, keeps them until the client acknowledges them, and limits how many are
 * held. Queue appends to xmit_, GetNextMessage moves an event from there to rexmit_, and an
 * acknowledgement deletes it or, on a refetch, puts the unacknowledged ones back in front of
 * xmit_. queueLock_ guards both queues, and the methods ending in Locked expect it to be held.
 * Start and Stop run the connection handler, the optional relay and the performance thread; they
 * start and end these threads without that lock, because the threads take it themselves.
 */
#include "zelvo/qex/server/qex_manager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "foundation/lnq/lnq.h"
#include "platform/thread.h"
#include "zelvo/qex/qex_trace.h"

namespace QEX {

namespace {

constexpr uint32_t kMinimumMaxQueueSize = 1000;
// Megabytes are decimal here: 500 MB is 500000000 bytes. The same factor turns the abate levels
// back into megabytes for the events.
constexpr uint64_t kBytesPerMB = 1000000;
constexpr uint32_t kPerfmonIntervalMs = 986;
constexpr uint32_t kEventCounterIntervalMs = 5000;

// Read once by each Start, so a factory set later takes effect only at the next one. While it is
// null, no relay is started.
std::atomic<WujRelayFactory> g_wujRelayFactory{nullptr};

// The usage at or below which a raised threshold clears. An abate offset as large as the threshold itself
// leaves 0: the threshold then stays raised while any memory is in use, instead of clearing at the next
// event and being raised again at the one after (a limit event for every queued event).
uint64_t AbateLevel(uint64_t thresholdBytes, uint32_t abateOffsetMB) {
    const uint64_t offset = static_cast<uint64_t>(abateOffsetMB) * kBytesPerMB;
    // With a threshold of 500 MB and an offset of 100 MB the level is 400 MB. The comparison also
    // keeps the unsigned subtraction from wrapping when the offset is the larger one.
    return offset < thresholdBytes ? thresholdBytes - offset : 0;
}

}  // namespace

void SetWujRelayFactory(WujRelayFactory factory) {
    g_wujRelayFactory.store(factory);
}

// Adds the resident anonymous memory and the swapped memory of this process, both given in kB by
// the kernel: 2000 kB and 48 kB give 2097152 bytes. If the status file cannot be read, the result
// is 0.
uint64_t SystemMemorySource::PrivateBytes() {
    // Measured at most every 100 ms: every queued event asks while a threshold is configured.
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(lock_);
    // measured_ forces a real measurement on the first call, when last_ holds no time yet.
    if (measured_ && now - last_ < std::chrono::milliseconds(100)) return bytes_;
    measured_ = true;
    last_ = now;
    std::ifstream status("/proc/self/status");
    std::string line;
    uint64_t kb = 0;
    while (std::getline(status, line)) {
        unsigned long long value = 0;
        if (std::sscanf(line.c_str(), "RssAnon: %llu", &value) == 1 ||
            std::sscanf(line.c_str(), "VmSwap: %llu", &value) == 1)
            kb += value;
    }
    bytes_ = kb * 1024;
    return bytes_;
}

// Copies the settings and corrects those that do not fit together, so the queue code can rely on
// them: the maximum is at least 1000, the minimum does not exceed the maximum, and a threshold
// exists only when it is usable. No thread is started here; that is left to Start.
QexManager::QexManager(const ConfigurationInterface& configuration, MessageSequenceInterface* sequence,
                       std::shared_ptr<ProcessMemorySource> memory)
    : listeningPort_(configuration.GetListeningPort()),
      wujListeningPort_(configuration.GetWUJListeningPort()),
      listeningAddress_(configuration.GetListeningAddress()),
      heartbeatInterval_(configuration.GetHeartbeatInterval()),
      heartbeatCount_(configuration.GetHeartbeatCount()),
      wujResponseTimeout_(configuration.GetWUJResponseTimeout()),
      wujHeartbeatInterval_(configuration.GetWUJHeartbeatInterval()),
      wujMaxHeartbeatCount_(configuration.GetWUJMaxHeartbeatCount()),
      criticalOverflowDeleteCount_(configuration.GetCriticalOverflowDeleteCount()),
      registryBase_(configuration.GetRegistryBase()),
      dscp_(configuration.GetDSCP()),
      memory_(std::move(memory)),
      dataReady_(std::make_shared<platform::IoEvent>(true, false)),
      sequence_(sequence) {
    allEvents_ = eventCounters_.GetCounter("AllEvents");
    if (heartbeatInterval_ == 0 || heartbeatCount_ == 0)
        LNQTraceMessage("QEX HeartbeatPeriod(%lu) and/or HeartbeatCount(%lu) is 0, Heartbeats are DISABLED",
                        static_cast<unsigned long>(heartbeatInterval_),
                        static_cast<unsigned long>(heartbeatCount_));

    // The maximum is corrected first because the minimum is compared with the corrected value. A
    // configured maximum of 200 and minimum of 5000 end up as 1000 and 999.
    maxQueueSize_ = configuration.GetOutputQueueLimit();
    if (maxQueueSize_ < kMinimumMaxQueueSize) {
        LNQTraceMessage(
            "QEX MaxQueueSize(%lu) is less than minimum allowed value, setting MaxQueueSize to minimum (%lu)",
            static_cast<unsigned long>(maxQueueSize_), static_cast<unsigned long>(kMinimumMaxQueueSize));
        maxQueueSize_ = kMinimumMaxQueueSize;
    }
    minQueueSize_ = configuration.GetMinQueueSize();
    if (minQueueSize_ > maxQueueSize_) {
        LNQTraceMessage("QEX MinQueueSize(%lu) is greater than MaxQueueSize(%lu), setting Min = Max-1",
                        static_cast<unsigned long>(minQueueSize_), static_cast<unsigned long>(maxQueueSize_));
        minQueueSize_ = maxQueueSize_ - 1;
    }

    uint32_t criticalMB = configuration.GetCriticalMemoryThresholdMB();
    uint32_t criticalAbate = configuration.GetCriticalMemoryThresholdAbateOffsetMB();
    // Both values must be non-zero; otherwise critical_ stays empty and CheckLimitsLocked skips
    // this threshold.
    if (criticalMB != 0 && criticalAbate != 0) {
        Threshold t;
        t.mb = criticalMB;
        t.bytes = criticalMB * kBytesPerMB;
        t.abateBytes = AbateLevel(t.bytes, criticalAbate);
        critical_ = t;
        if (criticalOverflowDeleteCount_ == 0) {
            LNQTraceMessage("QEX CriticalOverflowDeleteCount=%lu is not allowed, using 1",
                            static_cast<unsigned long>(criticalOverflowDeleteCount_));
            // With 0, an overflow in the critical state would delete nothing and the queue would
            // go on growing.
            criticalOverflowDeleteCount_ = 1;
        }
    }
    uint32_t warningMB = configuration.GetWarningMemoryThresholdMB();
    uint32_t warningAbate = configuration.GetWarningMemoryThresholdAbateOffsetMB();
    if (warningMB != 0 && warningAbate != 0) {
        // Needs critical_ to be settled already. A warning level above the critical one is
        // dropped, while an equal one is kept; CheckLimitsLocked looks at the critical state
        // first.
        if (critical_ && warningMB > critical_->mb) {
            LNQTraceMessage(
                "QEX Disabling WarningMemoryThreshold(%lu MB) which is higher than "
                "CriticalWarningThreshold(%lu MB).",
                static_cast<unsigned long>(warningMB), static_cast<unsigned long>(critical_->mb));
        } else {
            Threshold t;
            t.mb = warningMB;
            t.bytes = warningMB * kBytesPerMB;
            t.abateBytes = AbateLevel(t.bytes, warningAbate);
            warning_ = t;
        }
    }
    LNQTraceMessage("Got reg base %s", registryBase_.c_str());
}

QexManager::~QexManager() {
    // The handler and the performance thread work with a bare pointer to this object, so they have
    // to end before its members go.
    Stop();
}

bool QexManager::IsStarted() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return started_;
}

// Hands out a shared reference, so a caller can go on using the handler without the lock even if
// Stop drops handler_ meanwhile.
std::shared_ptr<QEXConnectionHandler> QexManager::GetConnectionHandler() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return handler_;
}

uint16_t QexManager::GetBoundPort() {
    auto handler = GetConnectionHandler();
    return handler ? handler->GetListeningPort() : 0;
}

uint32_t QexManager::GetLastLimitEvent() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return lastLimitEvent_;
}

uint64_t QexManager::StartSequenceNumber() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return startSequenceNum_;
}

// Takes the number and appends the event under one hold of the lock, so the order in xmit_ is the
// order of the numbers even with several callers. A null payload or a stopped service returns
// false before a number is used up.
bool QexManager::Queue(std::shared_ptr<const EventInterface> payload) {
    std::lock_guard<std::mutex> hold(queueLock_);
    if (!payload) return false;
    if (!started_) {
        LNQTraceMessage("QexManager:Queue:service not started:message discarded");
        return false;
    }
    uint64_t number = sequence_->Increment().GetNumber();
    const std::string& name = payload->GetFieldList().GetName();
    auto event =
        std::make_shared<const QexEvent>(name, 0, number, std::make_shared<const QexEventBody>(payload));
    eventCounters_.GetCounter(name)->Increment();
    allEvents_->Increment();
    if (TraceOn(kTraceQueues))
        LNQTraceMessage("QEX Queueing Msg [%s] seq [%llu]", name.c_str(),
                        static_cast<unsigned long long>(number));
    EnqueueLocked(std::move(event));
    return true;
}

// Makes room first and appends afterwards, so the new event is not among those deleted. Sent
// events in rexmit_ are older than those in xmit_ and go first.
void QexManager::EnqueueLocked(std::shared_ptr<const QexEvent> event) {
    uint32_t n = CheckLimitsLocked();
    // The count may exceed what is queued: with a minimum of 0, a delete count of 5 and 4 events
    // held, n is 5. The fifth pass then finds both queues empty and does nothing.
    for (uint32_t i = 0; i < n; ++i) {
        if (!DeleteOldestLocked(rexmit_, "rexmit", deletedRexmit_))
            DeleteOldestLocked(xmit_, "xmit", deletedXmit_);
    }
    if (xmit_.empty()) dataReady_->Set();
    xmit_.push_back(std::move(event));
}

bool QexManager::DeleteOldestLocked(std::deque<std::shared_ptr<const QexEvent>>& queue, const char* name,
                                    std::atomic<int32_t>& deleted) {
    if (queue.empty()) return false;
    if (TraceOn(kTraceDetail))
        LNQTraceMessage("QEX queue/memory limit reached! Delete %s queue message with seq# %llu", name,
                        static_cast<unsigned long long>(queue.front()->GetAppMsgSequenceNum()));
    queue.pop_front();
    deleted.fetch_add(1);
    return true;
}

// Decides how many old events must go before one more is added, and reports a change of state. A
// raised critical threshold outranks a raised warning, and the plain queue maximum counts only
// when neither is raised.
uint32_t QexManager::CheckLimitsLocked() {
    if (warning_ || critical_) {
        // Without a memory source the usage counts as 0, so no threshold is ever raised.
        uint64_t usage = memory_ ? memory_->PrivateBytes() : 0;
        for (std::optional<Threshold>* threshold : {&critical_, &warning_}) {
            if (!*threshold) continue;
            Threshold& t = **threshold;
            // Raising and clearing use different levels, so usage that hovers around one value
            // does not flip the state. With 500 MB and an abate level of 400 MB, the state is
            // raised at 500, stays raised at 450 and clears at 400.
            if (!t.raised && usage >= t.bytes) {
                t.raised = true;
            } else if (t.raised && usage <= t.abateBytes) {
                t.raised = false;
            }
        }
    }
    // Sent but unacknowledged events count as well, since they take memory until the client
    // confirms them.
    uint64_t total = rexmit_.size() + xmit_.size();
    uint32_t event = 0, n = 0;
    int64_t first = 0, second = 0;
    if (critical_ && critical_->raised) {
        // The full delete count is used only if at least the minimum remains after the new event
        // is added. With a minimum of 100 and a delete count of 10, a total of 109 loses 10 and
        // ends at 100 with the new one.
        if (total + 1 >= static_cast<uint64_t>(minQueueSize_) + criticalOverflowDeleteCount_) {
            event = kEventCriticalOverflow;
            n = criticalOverflowDeleteCount_;
            first = critical_->mb;
            second = static_cast<int64_t>(critical_->abateBytes / kBytesPerMB);
        } else {
            event = kEventCriticalHeld;
            // Too few for a full deletion, so only the excess goes: with a minimum of 100 and a
            // total of 105, 6 are deleted and the new event brings it back to 100. Below the
            // minimum nothing is deleted.
            n = total + 1 > minQueueSize_ ? static_cast<uint32_t>(total + 1 - minQueueSize_) : 0;
            first = critical_->mb;
            second = minQueueSize_;
        }
    } else if (warning_ && warning_->raised) {
        // At or above the minimum one event goes for each one added, so the size stands still.
        // Below it the queue may still grow up to the minimum.
        if (total + 1 >= static_cast<uint64_t>(minQueueSize_) + 1) {
            event = kEventWarningOverflow;
            n = 1;
            first = warning_->mb;
            second = static_cast<int64_t>(warning_->abateBytes / kBytesPerMB);
        } else {
            event = kEventWarningHeld;
            first = warning_->mb;
            second = minQueueSize_;
        }
    } else if (total >= maxQueueSize_) {
        event = kEventQueueLimit;
        n = 1;
        first = maxQueueSize_;
    } else {
        event = kEventQueueNormal;
    }
    // Reported only when the state differs from the last one; otherwise a lasting overflow would
    // log an event for each message queued.
    if (event != lastLimitEvent_) {
        std::string state = "queue size " + std::to_string(total) + ".  Oldest sequence number starting at ";
        // The event being queued already holds the current number but is not yet in the total: at
        // number 10 with 3 events held, the oldest is 7. The state describes the queue before the
        // deletions.
        state += total == 0 ? std::string("N/A") : std::to_string(sequence_->GetNumber() - total);
        LNQEventI3S2(event, 0, 0, listeningPort_, static_cast<int32_t>(first), static_cast<int32_t>(second),
                     state.c_str(), listeningAddress_.c_str());
        lastLimitEvent_ = event;
    }
    return n;
}

// Moves the oldest unsent event to rexmit_, where it waits for its acknowledgement. Null can mean
// two things: the queue is empty, or the event taken was older than the requested start and was
// discarded. In the second case dataReady_ is left alone if more events remain, so the caller can
// ask again.
std::shared_ptr<const QexEvent> QexManager::GetNextMessage(uint64_t startSequenceNum) {
    std::lock_guard<std::mutex> hold(queueLock_);
    startSequenceNum_ = startSequenceNum;
    if (xmit_.empty()) {
        dataReady_->Reset();
        return nullptr;
    }
    std::shared_ptr<const QexEvent> event = std::move(xmit_.front());
    xmit_.pop_front();
    if (xmit_.empty()) dataReady_->Reset();
    uint64_t number = event->GetAppMsgSequenceNum();
    // With a start of 5, event 4 is dropped here without entering rexmit_, while event 5 is
    // returned.
    if (number < startSequenceNum) {
        LNQTraceMessage("QEX discard output queue message with seq# %llu because startSeqNum is %llu",
                        static_cast<unsigned long long>(number),
                        static_cast<unsigned long long>(startSequenceNum));
        return nullptr;
    }
    if (number > highestSent_) highestSent_ = number;
    rexmit_.push_back(event);
    return event;
}

// Undoes the latest GetNextMessage when the event could not be sent. Taking from the back of
// rexmit_ and adding to the front of xmit_ keeps the numbers ascending across both queues.
void QexManager::RequeueLastMessage() {
    std::lock_guard<std::mutex> hold(queueLock_);
    if (rexmit_.empty()) {
        LNQTraceMessage("QEX RequeueLastMessage()no message in Rexmit queue, FAIL");
        return;
    }
    std::shared_ptr<const QexEvent> event = std::move(rexmit_.back());
    rexmit_.pop_back();
    // It was not sent after all.
    if (event->GetAppMsgSequenceNum() == highestSent_) highestSent_ = event->GetAppMsgSequenceNum() - 1;
    xmit_.push_front(std::move(event));
}

// Handles a plain acknowledgement and, with refetch, a request to send the rest again. With 3, 4
// and 5 sent and 6 waiting, number 4 deletes 3 and 4; refetch then makes the output queue 5, 6,
// while without it 5 stays in rexmit_.
void QexManager::AcknowledgeUpTo(uint64_t number, bool refetch) {
    if (number == 0 && !refetch) return;
    std::lock_guard<std::mutex> hold(queueLock_);
    // Moves only forward, so a late or repeated acknowledgement cannot lower it.
    if (number > lastAckSequenceNum_) lastAckSequenceNum_ = number;
    if (ProcessRetransmitQueueLocked(number, refetch)) TrimOutputQueueLocked(number);
    SignalDataReadyLocked();
}

// Returns true only when no sent event is left above the number, which tells the caller that the
// acknowledgement may reach into xmit_ too. A number of 0 matches everything and empties the
// queue.
bool QexManager::ProcessRetransmitQueueLocked(uint64_t number, bool refetch) {
    while (!rexmit_.empty()) {
        uint64_t seq = rexmit_.front()->GetAppMsgSequenceNum();
        if (number != 0 && seq > number) break;
        if (TraceOn(kTraceQueues))
            LNQTraceMessage("QEX delete rexmit queue msg - seq# %llu", static_cast<unsigned long long>(seq));
        rexmit_.pop_front();
    }
    if (rexmit_.empty()) return true;
    if (!refetch) return false;
    // The remaining (unacknowledged) sent events go back to the front of the output queue, in order.
    for (auto it = rexmit_.rbegin(); it != rexmit_.rend(); ++it) xmit_.push_front(*it);
    if (TraceOn(kTraceQueues)) {
        for (const auto& event : rexmit_)
            LNQTraceMessage("QEX refetch rexmit queue msg - seq# %llu",
                            static_cast<unsigned long long>(event->GetAppMsgSequenceNum()));
    }
    // The events are now in xmit_; leaving them here as well would hold them twice and count them
    // twice against the limits.
    rexmit_.clear();
    return false;
}

// Covers events that the client has confirmed but that are still waiting for output, for instance
// after a refetch put them back. As above, 0 removes everything.
void QexManager::TrimOutputQueueLocked(uint64_t number) {
    while (!xmit_.empty()) {
        uint64_t seq = xmit_.front()->GetAppMsgSequenceNum();
        if (number != 0 && seq > number) break;
        if (TraceOn(kTraceQueues))
            LNQTraceMessage("QEX delete output queue msg - seq# %llu", static_cast<unsigned long long>(seq));
        xmit_.pop_front();
    }
}

// An acknowledgement can empty xmit_ or, through a refetch, fill it, so the signal is set from the
// queue's final state.
void QexManager::SignalDataReadyLocked() {
    if (!xmit_.empty()) {
        dataReady_->Set();
    } else {
        dataReady_->Reset();
    }
}

void QexManager::AcknowledgeSequenceFromPeer(const MessageSequenceInterface& sequence) {
    // Numbers mean something only within one sequence. An acknowledgement that carries another
    // UUID could otherwise delete events the client never received.
    if (sequence.GetUuid() != sequence_->GetUuid()) return;
    if (TraceOn(kTraceDetail))
        LNQTraceMessage("QEX AcknowledgeSequenceFromPeer(...) called with input %llu)",
                        static_cast<unsigned long long>(sequence.GetNumber()));
    AcknowledgeUpTo(sequence.GetNumber(), false);
}

// rexmit_ is looked at first because its events were taken from the front of xmit_ and are older.
// With both empty, the answer is the number after the last acknowledged one.
uint64_t QexManager::GetOldestSequenceNumber() {
    std::lock_guard<std::mutex> hold(queueLock_);
    if (!rexmit_.empty()) return rexmit_.front()->GetAppMsgSequenceNum();
    if (!xmit_.empty()) return xmit_.front()->GetAppMsgSequenceNum();
    return lastAckSequenceNum_ + 1;
}

uint64_t QexManager::GetLastAckSeqNumber() {
    std::lock_guard<std::mutex> hold(queueLock_);
    if (TraceOn(kTraceDetail))
        LNQTraceMessage("QEX GetLastAckSeqNumber() called with return %llu)",
                        static_cast<unsigned long long>(lastAckSequenceNum_));
    return lastAckSequenceNum_;
}

uint64_t QexManager::GetLastAssignedSeqNumber() {
    std::lock_guard<std::mutex> hold(queueLock_);
    uint64_t number = sequence_->GetNumber();
    if (TraceOn(kTraceDetail))
        LNQTraceMessage("QEX GetLastAssignedSeqNumber() called with return %llu)",
                        static_cast<unsigned long long>(number));
    return number;
}

uint32_t QexManager::GetOutputQueueSize() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return static_cast<uint32_t>(xmit_.size());
}

uint32_t QexManager::GetRetransmitQueueSize() {
    std::lock_guard<std::mutex> hold(queueLock_);
    return static_cast<uint32_t>(rexmit_.size());
}

// Returns a copy made under the lock, so the caller can walk it while the queue changes.
std::deque<uint64_t> QexManager::OutputNumbers() {
    std::lock_guard<std::mutex> hold(queueLock_);
    std::deque<uint64_t> numbers;
    for (const auto& e : xmit_) numbers.push_back(e->GetAppMsgSequenceNum());
    return numbers;
}

std::deque<uint64_t> QexManager::RetransmitNumbers() {
    std::lock_guard<std::mutex> hold(queueLock_);
    std::deque<uint64_t> numbers;
    for (const auto& e : rexmit_) numbers.push_back(e->GetAppMsgSequenceNum());
    return numbers;
}

int32_t QexManager::GetDeletedMessages(bool reset) {
    // The two counters are read one after the other without the queue lock, so the sum is not a
    // snapshot of one moment.
    return Take(deletedXmit_, reset) + Take(deletedRexmit_, reset);
}

bool QexManager::IsConnected() {
    auto handler = GetConnectionHandler();
    return handler && handler->HasConnection();
}

bool QexManager::IsSending() {
    auto handler = GetConnectionHandler();
    return handler && handler->IsSending();
}

int32_t QexManager::GetConnectionsAccepted(bool reset) {
    auto handler = GetConnectionHandler();
    return handler ? handler->GetConnectionsAccepted(reset) : 0;
}

int32_t QexManager::GetConnectionsEnded(bool reset) {
    auto handler = GetConnectionHandler();
    return handler ? handler->GetConnectionsEnded(reset) : 0;
}

int32_t QexManager::GetHeartbeatTimeouts(bool reset) {
    auto handler = GetConnectionHandler();
    return handler ? handler->GetHeartbeatTimeouts(reset) : 0;
}

int32_t QexManager::GetHeartbeatCountdown() {
    auto handler = GetConnectionHandler();
    return handler ? handler->GetHeartbeatCountdown() : 0;
}

// Returns false only when the connection handler cannot start; a missing relay or performance
// monitor does not fail it. On a running service it just stores the new identity values and
// returns true.
bool QexManager::Start(const std::string& serverType, int32_t peripheralID, int16_t peripheralType,
                       int32_t logicalControllerID) {
    std::shared_ptr<QEXConnectionHandler> handler;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        serverType_ = serverType;
        peripheralID_ = peripheralID;
        peripheralType_ = peripheralType;
        logicalControllerID_ = logicalControllerID;
        if (started_) {
            LNQTraceMessage("QEX server is already started!");
            return true;
        }
        // The counts and the last acknowledgement belong to one run, so a restart begins them at
        // 0. The event sequence itself is not reset.
        deletedXmit_ = 0;
        deletedRexmit_ = 0;
        lastAckSequenceNum_ = 0;
        handler_ = std::make_shared<QEXConnectionHandler>(this, listeningAddress_, listeningPort_,
                                                          heartbeatInterval_, heartbeatCount_);
        handler_->SetDSCP(dscp_);
        handler = handler_;
    }
    // Started outside the queue lock: the connection's threads take it.
    bool running = handler->Start();
    if (!running) {
        std::lock_guard<std::mutex> hold(queueLock_);
        handler_.reset();
        return false;
    }
    if (WujRelayFactory factory = g_wujRelayFactory.load()) {
        // The factory may return null, in which case the service runs without a relay.
        wujHandler_ = factory(listeningAddress_, wujListeningPort_, wujResponseTimeout_,
                              wujHeartbeatInterval_, wujMaxHeartbeatCount_);
        if (wujHandler_) wujHandler_->Start();
    }
    eventCounters_.Start(kEventCounterIntervalMs);
    auto monitor = std::make_shared<CQexPerfMonitor>();
    if (monitor->Initialize(registryBase_) == 0) {
        {
            std::lock_guard<std::mutex> hold(perfLock_);
            perf_ = monitor;
        }
        // An earlier Stop left this event set; without the reset the new thread would end at its
        // first wait.
        perfStop_.Reset();
        if (!platform::LaunchThread(&perfThread_, [this] { PerfmonThread(); })) {
            LNQTraceMessage("QEX QexManager PerfmonThread could not be started!");
            std::lock_guard<std::mutex> hold(perfLock_);
            perf_.reset();
        }
    }
    std::lock_guard<std::mutex> hold(queueLock_);
    // Set last, so Queue refuses events until the handler and the helpers have been started.
    started_ = true;
    return true;
}

void QexManager::StopPerfmon() {
    {
        std::lock_guard<std::mutex> hold(perfLock_);
        perf_.reset();  // the thread holds its own reference while it updates
    }
    perfStop_.Set();
    // Not joinable when the monitor failed to initialize or the thread could not be launched.
    if (perfThread_.joinable()) perfThread_.join();
}

// Ends the service in steps: refuse new events, end the threads, then clear the queues. Returns
// the handler's own result, or true at once if the service is not started.
bool QexManager::Stop() {
    std::shared_ptr<QEXConnectionHandler> handler;
    std::shared_ptr<ConnectionHandler> wuj;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        if (!started_) return true;
        // Queue refuses from here on; the threads are ended without the lock.
        started_ = false;
        handler = handler_;
        wuj = std::move(wujHandler_);
    }
    // Must run without queueLock_: the performance thread takes that lock for its queue figures,
    // so joining it while holding the lock could wait forever.
    StopPerfmon();
    if (wuj) wuj->Stop();
    bool result = handler ? handler->Stop() : true;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        // Cleared only after the handler has stopped, so its threads no longer take events. What
        // was still unacknowledged is discarded.
        xmit_.clear();
        rexmit_.clear();
        dataReady_->Reset();
        handler_.reset();
    }
    eventCounters_.Stop();
    return result;
}

void QexManager::PerfmonThread() {
    LNQTraceMessage("QEX Manager PerfmonThread starting.");
    // The wait is both the update interval and the stop check: a timeout means another round,
    // while a set event ends the loop without waiting out the interval.
    while (perfStop_.Wait(kPerfmonIntervalMs) == platform::WaitResult::kTimedOut) {
        std::shared_ptr<CQexPerfMonitor> monitor;
        {
            std::lock_guard<std::mutex> hold(perfLock_);
            // The local reference keeps the monitor alive for this round, even if StopPerfmon
            // drops perf_ meanwhile.
            monitor = perf_;
        }
        if (!monitor) continue;
        // The position in this list is the counter's index, so the order has to match
        // CQexPerfMonitor. The counts are read without a reset, and the 64-bit sequence numbers
        // are cut to their low 31 bits so that they stay non-negative in an int32_t.
        const int32_t values[CQexPerfMonitor::kCounterCount] = {
            GetConnectionsAccepted(false),
            GetConnectionsEnded(false),
            GetConnectCount1(false),
            GetConnectCount2(false),
            GetStartDataCount1(false),
            GetStartDataCount2(false),
            static_cast<int32_t>(GetOutputQueueSize()),
            static_cast<int32_t>(GetRetransmitQueueSize()),
            GetDeletedMessages(false),
            GetHeartbeatCountdown(),
            GetHeartbeatTimeouts(false),
            static_cast<int32_t>(GetLastAckSeqNumber() & 0x7FFFFFFF),
            static_cast<int32_t>(GetLastAssignedSeqNumber() & 0x7FFFFFFF),
            IsSending() ? 1 : 0,
        };
        for (int i = 0; i < CQexPerfMonitor::kCounterCount; ++i) monitor->SetValue(i, values[i]);
        monitor->UpdateCounters();
    }
    LNQTraceMessage("QEX Manager PerfmonThread received signal to stop.");
    LNQTraceMessage("QEX Manager PerfmonThread is terminating.");
}

void QexManager::RegisterObserver(const std::string& msgType,
                                  std::shared_ptr<ApplicationMsgObserverInterface> observer) {
    observers_.emplace(msgType, std::move(observer));
}

void QexManager::UnregisterObserver(const std::string& msgType) {
    observers_.erase(msgType);
}

void QexManager::SetHeartbeatResponses(bool suppress) {
    suppressHeartbeatResponses_ = suppress;
    LNQTraceMessage("QEX heartbeat responses turned %s", suppress ? "OFF" : "ON");
}

// A disabled configuration still yields an object, so callers need no null check. The sequence is
// passed on as a plain pointer and has to outlive the service.
std::shared_ptr<ServiceInterface> CreateQexService(const ConfigurationInterface& configuration,
                                                   MessageSequenceInterface* sequence) {
    if (!configuration.IsEnabled()) return std::make_shared<NullService>();
    return std::make_shared<QexManager>(configuration, sequence);
}

// Unlike the disabled case above, this one logs an event, so the log shows why no connection is
// served.
std::shared_ptr<ServiceInterface> CreateNullService() {
    LNQEvent(kQexEventNullService, 0, 0);
    return std::make_shared<NullService>();
}

}  // namespace QEX
