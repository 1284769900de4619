// Test helper: starts this test program again as a child process that runs one role (the test
// GjvChild.Run with QVO_GJV_CHILD=<role> and its arguments in QVO_GJV_ARGS), in a given runtime directory.
// Bounded waits for the child and for files it makes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace gjv_test {

// The child roles of every test file: name → body (run in the child with its argument text). A role ends
// the child with exit code 0 when it did its part, else non-zero.
using RoleBody = int (*)(const std::string& args);
inline std::map<std::string, RoleBody>& Roles() {
    static std::map<std::string, RoleBody> roles;
    return roles;
}
struct RoleRegistrar {
    RoleRegistrar(const char* name, RoleBody body) { Roles()[name] = body; }
};

inline const char* ChildRole() {
    return std::getenv("QVO_GJV_CHILD");
}
inline std::string ChildArgs() {
    const char* args = std::getenv("QVO_GJV_ARGS");
    return args != nullptr ? args : "";
}

// Starts the child → its process id (0 on failure).
inline pid_t StartChild(const std::string& role, const std::string& runtimeDir, const std::string& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.rfind("QVO_GJV_", 0) == 0 || entry.rfind("QVO_RUNTIME_DIR=", 0) == 0 ||
            entry.rfind("GTEST_", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("QVO_GJV_CHILD=" + role);
    env.push_back("QVO_GJV_ARGS=" + args);
    env.push_back("QVO_RUNTIME_DIR=" + runtimeDir);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=GjvChild.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return 0;
    return pid;
}

// Waits up to 20 s for the child to end → its exit status (-1 when it did not end; it is then killed).
inline int WaitChild(pid_t pid) {
    for (int i = 0; i < 2000; ++i) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

inline void KillChild(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Waits up to 20 s for a file to appear.
inline bool WaitForFile(const std::string& path) {
    struct stat info {};
    for (int i = 0; i < 2000; ++i) {
        if (stat(path.c_str(), &info) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline void TouchFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file != nullptr) std::fclose(file);
}

}  // namespace gjv_test

// The child's entry (the test GjvChild.Run): runs the role named by QVO_GJV_CHILD and ends the process with
// its result. The band's test program holds it once, in buffer_quota_test.cpp; the children of every test
// file of the band run through it.
#define QVO_GJV_CHILD_RUNNER()                                                                   \
    TEST(GjvChild, Run) {                                                                        \
        const char* role = gjv_test::ChildRole();                                                \
        if (role == nullptr) GTEST_SKIP() << "runs only as a child of a two-process test";       \
        auto found = gjv_test::Roles().find(role);                                               \
        int code = found == gjv_test::Roles().end() ? 99 : found->second(gjv_test::ChildArgs()); \
        std::_Exit(code);                                                                        \
    }
