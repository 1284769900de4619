// Starting xrb-sim (and any line-driven test program) from a test: a child process with its standard input
// and output on pipes, its output collected line by line, bounded waits for a line, and the registry text
// that points an XRB client in a runtime directory at the simulated node.
//
//   XrbSimProcess sim(XRB_SIM_PROGRAM, nodeDir, {"--pair", "20,21"});
//   ASSERT_TRUE(sim.Started()) << sim.Output();
//   WriteXrbNodeRegistry(nodeDir, "inst\\KQ1A", sim.Port(), sim.StatePort(), {{"pgA", 20}, {"pgB", 21}});
//   ChildProcess client(program, {"--runtime-dir", nodeDir, ...});
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xrbsim {

// Every wait of the fixture gives up after this long.
inline constexpr std::chrono::milliseconds kWaitLimit{10000};

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments) : program_(program) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        // The argument vector is made before the fork: between fork and exec the child of a process with
        // threads may only make async-signal-safe calls (an allocation could wait on a lock held by a
        // thread that does not exist in the child).
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // The child's temporary files go to a directory of its own: a child that a test kills cannot remove
        // them itself, and the directory goes with it (see ~ChildProcess).
        std::vector<std::string> environment = ChildEnvironment();
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (pid_ < 0) return;
        reader_ = std::thread([this] { ReadLines(); });
    }
    // The end of its input ends a well-behaved child; one that does not end in time is killed.
    ~ChildProcess() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0 && !exited_) WaitExit(std::chrono::milliseconds(2000));
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (output_ >= 0) close(output_);
        RemoveTemporaryDirectory();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Send(const std::string& line) {
        std::string text = line + "\n";
        if (input_ >= 0 && write(input_, text.data(), text.size()) < 0) return;
    }
    // The first line from `from` on that begins with prefix (and its index), or "" after the wait limit.
    std::string WaitFor(const std::string& prefix, size_t* index = nullptr, size_t from = 0) {
        return WaitUntil([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, index, from);
    }
    // The first line from `from` on that `match` accepts (and its index), or "" after `limit`.
    std::string WaitUntil(const std::function<bool(const std::string&)>& match, size_t* index = nullptr,
                          size_t from = 0, std::chrono::milliseconds limit = kWaitLimit) {
        std::unique_lock<std::mutex> lock(lock_);
        std::string found;
        cond_.wait_for(lock, limit, [&] {
            for (size_t i = from; i < lines_.size(); ++i) {
                if (match(lines_[i])) {
                    found = lines_[i];
                    if (index != nullptr) *index = i;
                    return true;
                }
            }
            return closed_;
        });
        return found;
    }
    // Sends a line and waits for the first answer with that prefix after it.
    std::string Ask(const std::string& line, const std::string& prefix) {
        size_t from = LineCount();
        Send(line);
        return WaitFor(prefix, nullptr, from);
    }
    size_t LineCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_.size();
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    std::string Output() {
        std::string text;
        for (const auto& line : Lines()) text += line + "\n";
        return text;
    }
    // Ends the process at once, as a crash or a kill by an operator would (SIGKILL) → its exit status.
    int Kill() {
        if (pid_ <= 0 || exited_) return -1;
        kill(pid_, SIGKILL);
        return WaitExit();
    }
    // Waits for the process to end → its exit status (-1 when it did not end within the limit).
    int WaitExit(std::chrono::milliseconds limit = kWaitLimit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                signalled_ = WIFSIGNALED(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::unique_lock<std::mutex> lock(lock_);
            cond_.wait_for(lock, std::chrono::milliseconds(20), [&] { return closed_; });
        }
        return -1;
    }

  private:
    void ReadLines() {
        std::string pending;
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(output_, chunk, sizeof chunk);
            if (got <= 0) break;
            pending.append(chunk, static_cast<size_t>(got));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> guard(lock_);
                lines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                cond_.notify_all();
            }
        }
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        cond_.notify_all();
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    bool signalled_ = false;  // ended by a signal (killed): its temporary files are not its fault
    std::string temporaryDir_;

    // This process's environment with TMPDIR set to a new directory below this process's own.
    std::vector<std::string> ChildEnvironment() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/childXXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) temporaryDir_ = pattern;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "TMPDIR=", 7) != 0) environment.emplace_back(*entry);
        if (!temporaryDir_.empty()) environment.push_back("TMPDIR=" + temporaryDir_);
        return environment;
    }
    // A killed child's files go with its directory; a child that ended by itself must have removed its
    // own, so what it left stays for the test run's check of leftovers to report.
    void RemoveTemporaryDirectory() {
        if (temporaryDir_.empty()) return;
        std::error_code ignored;
        if (signalled_ || !exited_)
            std::filesystem::remove_all(temporaryDir_, ignored);
        else if (!std::filesystem::remove(temporaryDir_, ignored) && std::filesystem::exists(temporaryDir_)) {
            // Not empty: name the program and what it left, so the run's leftovers check can be traced.
            std::string left;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(temporaryDir_, ignored))
                left += " " + entry.path().lexically_relative(temporaryDir_).string();
            std::fprintf(stderr, "%s ended by itself and left in %s:%s\n", program_.c_str(),
                         temporaryDir_.c_str(), left.c_str());
        }
    }
    std::string program_;
    int input_ = -1;
    int output_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable cond_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

// xrb-sim on loopback ports of its own choosing, with its own runtime directory.
class XrbSimProcess : public ChildProcess {
  public:
    XrbSimProcess(const std::string& program, const std::string& runtimeDir,
                  std::vector<std::string> options = {})
        : ChildProcess(program, WithRuntimeDir(runtimeDir, std::move(options))) {
        const std::string ready = WaitFor("ready ");
        if (std::sscanf(ready.c_str(), "ready %u %u", &port_, &statePort_) != 2) port_ = statePort_ = 0;
    }
    bool Started() const { return port_ != 0 && statePort_ != 0; }
    unsigned Port() const { return port_; }
    unsigned StatePort() const { return statePort_; }
    // Sends a control line and waits for its "ok".
    bool Control(const std::string& line) {
        return !Ask(line, "ok " + line.substr(0, line.find(' '))).empty();
    }

  private:
    static std::vector<std::string> WithRuntimeDir(const std::string& dir, std::vector<std::string> options) {
        options.insert(options.begin(), {"--runtime-dir", dir});
        return options;
    }
    unsigned port_ = 0;
    unsigned statePort_ = 0;
};

struct XrbClientEntry {
    std::string name;
    int handle;
};

// Writes <runtimeDir>/registry.reg for the node whose XRB process listens on loopback at the given ports: the
// XRB process key, one key per client of the instance `base` (synchronised, no heartbeats unless asked for)
// and the machine-wide buffer quota. xrb-sim and its clients share that runtime directory: they are one
// machine, so a same-machine transport finds its peer.
inline bool WriteXrbNodeRegistry(const std::string& runtimeDir, const std::string& base, unsigned port,
                                 unsigned statePort, const std::vector<XrbClientEntry>& clients,
                                 unsigned heartbeat = 0xFFFF) {
    std::ofstream out(runtimeDir + "/registry.reg");
    char line[128];
    const std::string vendor = "SOFTWARE\\Velmora Systems, Inc.\\";
    const std::string root = vendor + base + "\\XRB\\CurrentVersion\\";
    out << "[" << root << "Process]\n";
    out << "\"Node\"=sz:\"127.0.0.1\"\n";
    out << "\"XRBPort\"=sz:\"" << port << "\"\n";
    out << "\"StateXferPort\"=sz:\"" << statePort << "\"\n";
    for (const XrbClientEntry& client : clients) {
        out << "[" << root << "Clients\\" << client.name << "]\n";
        std::snprintf(line, sizeof line, "\"Handle\"=dword:%08X\n", static_cast<unsigned>(client.handle));
        out << line;
        out << "\"Node\"=sz:\"127.0.0.1\"\n";
        std::snprintf(line, sizeof line, "\"HeartBeatInterval\"=dword:%08X\n", heartbeat);
        out << line;
        out << "\"Synchronized\"=dword:00000001\n";
    }
    // The machine-wide quota of message buffers (instance and system numbers, limits).
    const size_t cut = base.rfind('\\');
    out << "[" << vendor << (cut == std::string::npos ? "" : base.substr(0, cut + 1)) << "CurrentVersion]\n";
    out << "\"InstanceNumber\"=dword:00000001\n";
    out << "[" << vendor << base << "\\VKT\\CurrentVersion]\n";
    out << "\"SystemID\"=dword:00000001\n";
    const std::string quota = vendor + "HZX\\SystemSettings\\MBufMemLimit";
    out << "[" << quota << "]\n";
    out << "\"TotalLimitInPctOfRAM\"=dword:00000001\n\"MinTotalLimit\"=dword:00000080\n";
    out << "\"MBufLimitTblRecs\"=dword:00000020\n\"ShrinkThresInUsagePct\"=dword:00000032\n";
    out << "[" << quota << "\\Increment\\Process]\n\"Other\"=dword:00100000\n";
    out << "[" << quota << "\\Initial\\Process]\n\"Other\"=dword:01000000\n";
    out << "[" << quota << "\\MaxInPctOfTotalLimit\\Process]\n\"Other\"=dword:00000046\n";
    return static_cast<bool>(out);
}

// The registry of one client alone in its own runtime directory (a machine of its own, such as one side of a
// pair with a registry of its own). Its connection to xrb-sim goes over TCP only while FWZ uses TCP for a
// local address; a same-machine transport needs the client in the node's directory (WriteXrbNodeRegistry).
inline bool WriteXrbClientRegistry(const std::string& runtimeDir, const std::string& base,
                                   const std::string& name, int handle, unsigned port, unsigned statePort,
                                   unsigned heartbeat = 0xFFFF) {
    return WriteXrbNodeRegistry(runtimeDir, base, port, statePort, {{name, handle}}, heartbeat);
}

}  // namespace xrbsim
