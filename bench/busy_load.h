#pragma once
// A loaded machine for benchmarks that compare transports: one busy-loop process per processor, each a
// single thread spinning until it is ended (by Stop, by the destructor, or with this process at the latest).
// Processes, not threads of the benchmark, so that the benchmark's own processor time stays its own.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace bench_load {

class BusyCores {
  public:
    BusyCores() = default;
    ~BusyCores() { Stop(); }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    // Starts one spinning process per processor online (none when already started).
    void Start() {
        if (!m_Pids.empty()) return;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile uint64_t spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) m_Pids.push_back(pid);
        }
    }
    void Stop() {
        for (pid_t pid : m_Pids) kill(pid, SIGKILL);
        for (pid_t pid : m_Pids) waitpid(pid, nullptr, 0);
        m_Pids.clear();
    }
    size_t Count() const { return m_Pids.size(); }

  private:
    std::vector<pid_t> m_Pids;
};

// Keeps the machine busy for the scope when `busy` is set (a benchmark's argument).
class ScopedLoad {
  public:
    ScopedLoad(BusyCores* cores, bool busy) : m_Cores(cores) {
        if (busy) m_Cores->Start();
    }
    ~ScopedLoad() { m_Cores->Stop(); }
    ScopedLoad(const ScopedLoad&) = delete;
    ScopedLoad& operator=(const ScopedLoad&) = delete;

  private:
    BusyCores* m_Cores;
};

}  // namespace bench_load
