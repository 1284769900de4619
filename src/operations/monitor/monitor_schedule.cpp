/*
 * Runs command lines at set times on one schedule thread, for a monitor connection or for none.
 * Add stores a request in m_Requests; the thread's loop moves due ones to m_Queue with QueueDue,
 * and RunQueued executes them and then reschedules or removes them. m_Lock guards both lists and
 * the request flags, and it is released while a command runs or output is written. Due times use
 * the steady clock, end times the wall clock. MaskSecretArguments hides certain arguments before a
 * line is traced or listed.
 */
#include "operations/monitor/monitor_schedule.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "operations/monitor/monitor_server.h"
#include "platform/thread.h"

namespace {

int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t WallNowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// The longest the schedule thread sleeps without looking (a clock that was replaced is looked at again).
constexpr int64_t kLongestSleepMs = 1000;

// "%#c": the long local date and time.
std::string LongDateTime(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    ::localtime_r(&t, &local);
    char text[64];
    // A result of 0 means that the text did not fit, and the buffer's contents are then
    // unspecified.
    if (std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &local) == 0) return "";
    return text;
}

}  // namespace

MonitorScheduler::MonitorScheduler(MonitorServer& server)
    : m_Server(server), m_Steady(&SteadyNowMs), m_Wall(&WallNowSeconds) {}

// Destroying a std::thread that is still joinable ends the process, so the thread is joined first.
MonitorScheduler::~MonitorScheduler() {
    Stop();
}

// An empty function restores the real clock. The clocks are called with m_Lock held, so a
// replacement must not call back into the scheduler.
void MonitorScheduler::SetClocks(Clock steadyMs, Clock wallSeconds) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Steady = steadyMs ? std::move(steadyMs) : Clock(&SteadyNowMs);
    m_Wall = wallSeconds ? std::move(wallSeconds) : Clock(&WallNowSeconds);
}

int64_t MonitorScheduler::WallNow() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Wall();
}

int32_t MonitorScheduler::Add(const std::shared_ptr<RemoteLNQSession>& session, const std::string& line,
                              int32_t interval, bool detached, bool trace, int64_t start, int64_t end,
                              int64_t delaySeconds) {
    auto request = std::make_shared<Request>();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Numbers start at 1 and start again there after Clear.
        request->id = ++m_NextId;
        request->session = session;
        request->line = line;
        request->interval = interval;
        request->detached = detached;
        request->trace = trace;
        request->start = start;
        request->end = end;
        // Timed on the steady clock, so a change of the system time does not move the run. At 5000
        // ms a delay of 60 seconds gives 65000.
        request->dueMs = m_Steady() + delaySeconds * 1000;
        request->scheduled = true;
        m_Requests.push_back(request);
    }
    m_Changed.notify_all();
    return request->id;
}

// Cancels one request, or all of them for -1. The result says whether a cancelled request was
// already queued or running, so false covers both a request removed at once and an unknown ID.
bool MonitorScheduler::Cancel(int32_t id) {
    std::lock_guard<std::mutex> lock(m_Lock);
    bool anyRunning = false;
    bool decided = false;
    bool result = false;
    for (auto it = m_Requests.begin(); it != m_Requests.end();) {
        Request& request = **it;
        if (id != -1 && request.id != id) {
            ++it;
            continue;
        }
        request.scheduled = false;
        const bool running = request.queued;
        if (running) {
            // A request that is queued or running cannot be called back: this run still takes
            // place, and RunQueued removes the request afterwards.
            request.deleteAfterRun = true;
            anyRunning = true;
            ++it;
        } else {
            it = m_Requests.erase(it);
        }
        if (!decided) {
            decided = true;
            result = running;
        }
    }
    return id == -1 ? anyRunning : result;
}

// Called for a connection that goes away. Its detached requests stay but lose the session, so they
// later run without a connection; the others are removed, or marked for removal when a run is
// pending.
void MonitorScheduler::RemoveConnectionRequests(RemoteLNQSession* session) {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto it = m_Requests.begin(); it != m_Requests.end();) {
        Request& request = **it;
        if (session == nullptr || request.session.get() != session) {
            ++it;
            continue;
        }
        if (request.detached) {
            request.session.reset();
            ++it;
        } else if (request.queued) {
            request.deleteAfterRun = true;
            ++it;
        } else {
            it = m_Requests.erase(it);
        }
    }
}

void MonitorScheduler::List(RemoteLNQSession* session) {
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        texts.push_back("Trc       ID       Int StartDateTime                            CommandLine\n");
        texts.push_back("--- --------    ------ ---------------------------------------- -----------\n");
        for (const std::shared_ptr<Request>& request : m_Requests) {
            // Large enough for the widest values: two numbers of 11 characters and a date of 63
            // make at most 94 with the other columns. The command line has no such bound and is
            // added as a separate text.
            char head[128];
            std::snprintf(head, sizeof head, "%-3s %8d -- %6d %-40s", request->trace ? "Yes" : " No",
                          request->id, request->interval, LongDateTime(request->start).c_str());
            texts.push_back(head);
            texts.push_back(" " + MaskSecretArguments(request->line) + "\n");
        }
    }
    // "ScheduledRequest" is never held while the connection is written to.
    for (const std::string& text : texts) m_Server.Output(session, text, false);
}

// Moves each due request from scheduled to queued. A request already queued is passed over, so it
// cannot stand in m_Queue twice.
void MonitorScheduler::QueueDue() {
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const int64_t now = m_Steady();
        for (const std::shared_ptr<Request>& request : m_Requests) {
            if (!request->scheduled || request->queued || request->dueMs > now) continue;
            request->scheduled = false;
            request->queued = true;
            m_Queue.push_back(request);
            queued = true;
        }
    }
    if (queued) m_Changed.notify_all();
}

// The caller holds m_Lock. Returns false when the request is finished and should be removed.
bool MonitorScheduler::Reschedule(Request& request) {
    if (request.interval == 0) return false;
    // The end itself is excluded. With a start at 0, an end at 3600 and an interval of 600, the
    // run at 3000 is the last, since 3000 + 600 is not below 3600.
    if (m_Wall() + request.interval >= request.end) return false;
    // A timer set in the past waits for the next clock tick: a negative interval repeats once a second,
    // never back to back.
    const int64_t seconds = std::max<int64_t>(request.interval, 1);
    // Counted from the end of the run that just finished, so a slow command pushes the following
    // runs back.
    request.dueMs = m_Steady() + seconds * 1000;
    request.scheduled = true;
    return true;
}

// Executes queued requests one after another with m_Lock released, so commands may themselves add,
// cancel or list requests.
void MonitorScheduler::RunQueued() {
    for (;;) {
        std::shared_ptr<Request> request;
        std::shared_ptr<RemoteLNQSession> session;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Queue.empty()) return;
            request = m_Queue.front();
            m_Queue.pop_front();
            session = request->session;  // keeps the connection in existence for the run
        }
        if (!m_Server.IsInitialised()) return;
        {
            // The command lock is taken without "ActiveSessionsLock" held: the connection's own command
            // may be writing its output meanwhile.
            std::unique_lock<std::mutex> command;
            if (session) command = std::unique_lock<std::mutex>(session->CommandLock());
            if (request->trace)
                LNQTraceMessage("ProcessExecuteRequest:: %s", MaskSecretArguments(request->line).c_str());
            m_Server.ExecuteForConnection(session.get(), request->line);
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        request->queued = false;
        // deleteAfterRun is tested first, so a request cancelled during its run is not scheduled
        // again. If Clear emptied the list meanwhile, remove finds nothing, and the local pointer
        // has kept the request alive.
        if (request->deleteAfterRun || !Reschedule(*request)) m_Requests.remove(request);
    }
}

void MonitorScheduler::Start() {
    std::lock_guard<std::mutex> lock(m_Lock);
    // A second Start while the thread exists does nothing.
    if (m_Thread.joinable()) return;
    m_Stopping = false;
    // The new thread's first step takes m_Lock, so it waits until m_Thread is set and Start has
    // returned. If the launch fails, requests can still be added, but there is no thread to run
    // them.
    if (!platform::LaunchThread(&m_Thread, [this] { Run(); }))
        LNQFailMessage(
            "MonitorServer::Init - Error from _beginthread creating thread to manage "
            "m_ScheduleServerThread.");
}

// The join is outside the lock because the thread needs m_Lock to see m_Stopping. A command in
// progress finishes first. It must not be called on the schedule thread, which cannot join itself.
void MonitorScheduler::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Stopping = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

void MonitorScheduler::Run() {
    for (;;) {
        QueueDue();
        RunQueued();
        std::unique_lock<std::mutex> lock(m_Lock);
        if (m_Stopping) return;
        // Sleeps until the nearest due time, at most 1000 ms: due in 250 ms gives 250, overdue
        // gives 0. The lock is held from here until the wait begins, so an Add in between cannot
        // have its notification missed.
        int64_t sleepMs = kLongestSleepMs;
        const int64_t now = m_Steady();
        for (const std::shared_ptr<Request>& request : m_Requests)
            if (request->scheduled) sleepMs = std::max<int64_t>(0, std::min(sleepMs, request->dueMs - now));
        if (!m_Queue.empty()) sleepMs = 0;
        // No condition is needed, since an early wake just leads to another pass.
        m_Changed.wait_for(lock, std::chrono::milliseconds(sleepMs));
        if (m_Stopping) return;
    }
}

void MonitorScheduler::Clear() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Requests.clear();
    m_Queue.clear();
    m_NextId = 0;
}

size_t MonitorScheduler::Count() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Requests.size();
}

// Gives a copy taken under the lock, so the caller can read it while the thread goes on. When the
// ID is unknown, *out is left as it was.
bool MonitorScheduler::Find(int32_t id, Request* out) const {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (const std::shared_ptr<Request>& request : m_Requests) {
        if (request->id != id) continue;
        *out = *request;
        return true;
    }
    return false;
}

// ---- secrets ----

namespace {

struct SecretCommand {
    const char* names[2];
    int secretPositional;          // 0-based index among the positional words
    const char* valueSwitches[3];  // switches that take the next word as their value
    const char* firstPositional;   // when set: secret only when the first positional names it (any case)
};

// Names and switches are in lower case because words are lowered before they are compared.
constexpr SecretCommand kSecretCommands[] = {
    {{"tp_set_agent_state", "tp_setagent"}, 4, {"/reason", "/pos", nullptr}, nullptr},
    {{"qvo_reset_peripheral", nullptr}, 1, {nullptr, nullptr, nullptr}, nullptr},
    // The registry's sealed login value.
    {{"reg_set", "regset"}, 1, {nullptr, nullptr, nullptr}, "sqllogin"},
    {{"reg_add", "regadd"}, 2, {nullptr, nullptr, nullptr}, "sqllogin"},
};

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for negative values, which a plain char may have.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Word {
    size_t begin;
    size_t end;
    std::string text;
};

// Splits at white space outside quotes. The quotes are dropped from the text, but begin and end
// still cover them, so masking replaces them too. In reg_set "a b" c the second word has the text
// a b and spans 8 to 13. An unclosed quote runs to the end of the line.
std::vector<Word> SplitWords(const std::string& line) {
    std::vector<Word> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        if (at >= line.size()) break;
        Word word{at, at, ""};
        bool quoted = false;
        while (at < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[at])))) {
            if (line[at] == '"') {
                quoted = !quoted;
            } else {
                word.text += line[at];
            }
            ++at;
        }
        word.end = at;
        words.push_back(word);
    }
    return words;
}

}  // namespace

// Replaces one word of a listed command with four asterisks and returns other lines unchanged. The
// rest of the line keeps its spacing and case.
std::string MaskSecretArguments(const std::string& line) {
    const std::vector<Word> words = SplitWords(line);
    if (words.empty()) return line;
    const std::string name = Lower(words[0].text);
    for (const SecretCommand& command : kSecretCommands) {
        if (name != command.names[0] && (command.names[1] == nullptr || name != command.names[1])) continue;
        int positional = 0;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string word = Lower(words[i].text);
            // Switches do not count as positional words. One that takes a value skips the next
            // word as well, or every later index would be off by one.
            if (!word.empty() && word[0] == '/') {
                for (const char* s : command.valueSwitches)
                    if (s != nullptr && word == s) ++i;
                continue;
            }
            // The entry applies just to a certain first argument: reg_set sqllogin x becomes
            // reg_set sqllogin ****, while reg_set other x stays readable.
            if (positional == 0 && command.firstPositional != nullptr && word != command.firstPositional)
                return line;
            if (positional++ != command.secretPositional) continue;
            return line.substr(0, words[i].begin) + "****" + line.substr(words[i].end);
        }
        return line;
    }
    return line;
}
