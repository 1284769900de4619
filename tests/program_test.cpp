// Starts qvo-tvl and qvo-tdm with command lines and console input, and checks what they print and
// their exit codes (the low byte, as Linux keeps it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace program_test_local {

// A real exit code lies between 0 and 255, so -1 cannot be mistaken for one.
struct ProgramResult {
    std::string output;  // standard output and standard error
    int exitCode = -1;   // low byte of the exit status; -1 when the program did not exit
};

// The parameter is the path of the program under test, so each TEST_P runs once per program.
// GoogleTest builds a new fixture object for each run, which gives every run its own runtime
// directory.
class ProgramTest : public testing::TestWithParam<const char*> {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so no program is started with an
    // empty KWVRoot.
    void SetUp() override { ASSERT_FALSE(m_RuntimeDir.empty()); }

    // Runs the program with args; consoleInput is its whole standard input.
    ProgramResult Run(const std::vector<std::string>& args, const std::string& consoleInput = "") {
        ProgramResult result;
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0) {
            ADD_FAILURE() << "pipe";
            return result;
        }
        // Console input is small: it fits the pipe before the child starts.
        if (write(input[1], consoleInput.data(), consoleInput.size()) !=
            static_cast<ssize_t>(consoleInput.size())) {
            ADD_FAILURE() << "write";
        }
        // Closed before the fork so that the child does not inherit a write end of its own input.
        // With one left open, a child reading its console would wait for more instead of seeing
        // the end of input.
        close(input[1]);
        const char* program = GetParam();
        pid_t child = fork();
        if (child == 0) {
            dup2(input[0], 0);
            // Both output streams go into one pipe, so the parent gets a single text in the order
            // in which the child wrote it.
            dup2(output[1], 1);
            dup2(output[1], 2);
            close(input[0]);
            close(output[0]);
            close(output[1]);
            // Set after the fork, so it changes the child's environment and leaves that of the
            // test process alone.
            setenv("QVO_RUNTIME_DIR", m_RuntimeDir.c_str(), 1);
            // The pointers borrow the strings in args, which stay alive until execv replaces the
            // process image. execv wants non-const pointers but does not change the text.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program));
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(program, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
            // copied from the test process, and the caller sees exit code 127.
            _exit(127);
        }
        close(input[0]);
        // The parent must give up its own write end, or the read loop below would never reach the
        // end of the output.
        close(output[1]);
        char buffer[4096];
        ssize_t length = 0;
        // The output is drained before waitpid. A child that writes more than the pipe holds
        // blocks until someone reads, so waiting for it first could hang both processes.
        while ((length = read(output[0], buffer, sizeof(buffer))) > 0) {
            result.output.append(buffer, static_cast<size_t>(length));
        }
        close(output[0]);
        int status = 0;
        // A child ended by a signal fails WIFEXITED, and exitCode then stays -1.
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        return result;
    }

    // A valid command line with the runtime directory as KWVRoot, and further words.
    std::vector<std::string> Valid(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"qvo", "CLEAN", "SIMPLEX", "A",     m_RuntimeDir, "0x10",
                                         "reg", "/host", "kqhost",  "/icid", "5"};
        // The extra words go after /icid 5, where further options may stand.
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Members are initialised in the order of their declaration, so this one must stay ahead of
    // m_RuntimeDir, whose initialiser calls Path() on it.
    platform::TempDir m_TempDir{"qvo_program"};
    const std::string& m_RuntimeDir = m_TempDir.Path();
};

// The program's own name ("qvo-tvl" or "qvo-tdm"), as it names itself in its usage and errors.
std::string NameOf(const char* program) {
    const std::string path = program;
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
    return path.substr(path.rfind('/') + 1);
}

std::string Usage(const char* program) {
    const std::string name = NameOf(program);
    // The continuation lines align under ProcessName: "Usage: " takes 7 characters and the space
    // after the name 1. For "qvo-tvl" that makes 7 + 8 = 15 spaces.
    const std::string indent(name.size() + 8, ' ');
    return "Version: Release 12.6.1.0 , Build 00100\n"
           "Usage: " +
           name + " ProcessName LastShutdownType DuplexConfig Side KWVRoot\n" + indent +
           "VKTSystemID RegBase /host KQHost /icid ICtrlrID\n" + indent +
           "[/qhb QTFHeartBeat] [/profile ProfileTimeout]\n" + indent +
           "[/wd WatchDogTimeout] [/debug] [/tsyin] [/tsyout] [/aspserv]\n" + indent +
           "[/leaks] [/runWithNumegaTrueTime] [/restrictstdobj] [/playback]\n" + indent +
           "[/statexfer StateXferFile] [/zept] [/help] [/?]\n";
}

TEST_P(ProgramTest, HelpPrintsTheVersionAndTheUsageAndEndsWithZero) {
    const std::string usage = Usage(GetParam());
    for (const char* help : {"/?", "/help", "-?", "--help", "-help"}) {
        // The comparison is for equality, so an echoed "never" from the console input would fail
        // it too.
        ProgramResult result = Run({help}, "echo /message never\n");
        EXPECT_EQ(usage, result.output) << help;
        EXPECT_EQ(0, result.exitCode) << help;
    }
    // With help asked for, neither the required arguments nor the validation are checked.
    ProgramResult partial = Run({"p", "bogus", "/?"});
    EXPECT_EQ(usage, partial.output);
    EXPECT_EQ(0, partial.exitCode);
}

TEST_P(ProgramTest, CommandLineErrorsPrintTheirTextAndEndWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const std::string qvo = NameOf(GetParam());
    std::string root = m_RuntimeDir;
    const std::string missingRoot =
        qvo + ": Error for KWVRoot. The directory " + root + "/missing does not exist.\n";
    // The rows also pin which error wins: with both "clean" and "duplex" wrong, the earlier
    // argument, LastShutdownType, is reported. 256 and -1 lie just outside the range 0 to 255. The
    // "x" after /debug counts as a surplus argument because /debug takes no value, while the one
    // after /wd is read as its number.
    const Case cases[] = {
        {{}, qvo + ": Error for ProcessName: Missing argument.\n"},
        {{"p", "CLEAN", "duplex", "A", root, "1", "reg", "/host", "h", "/icid", "5"},
         qvo + ": Error for DuplexConfig. Must be SIMPLEX or DUPLEX.\n"},
        {{"p", "clean", "duplex", "A", root, "1", "reg", "/host", "h", "/icid", "5"},
         qvo + ": Error for LastShutdownType. Must be CLEAN or DIRTY.\n"},
        {{"p", "DIRTY", "DUPLEX", "a", root, "1", "reg", "/host", "h", "/icid", "5"},
         qvo + ": Error for Side. Must be A or B.\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "256", "reg", "/host", "h", "/icid", "5"},
         qvo + ": Error for VKTSystemID: Value of 256 too large. Maximum is 255.\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "-1", "reg", "/host", "h", "/icid", "5"},
         qvo + ": Error for VKTSystemID: Value of -1 too small. Minimum is 0.\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "12g", "reg", "/host", "h", "/icid", "5"},
         qvo + ": Error for VKTSystemID: Invalid number: 12g\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "1", "reg", "/host", "h", "/icid", "5", "/qhb"},
         qvo + ": Error for /qhb: Argument missing.\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "1", "reg", "/host", "h"},
         qvo + ": Error for /icid: Missing argument.\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "1", "reg", "/icid", "5"},
         qvo + ": Error for /host: Missing argument.\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "1", "reg", "/host", "h", "/icid", "5", "/bogus"},
         qvo + ": Invalid control argument: /bogus\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "1", "reg", "extra", "/host", "h", "/icid", "5"},
         qvo + ": Too many arguments: extra\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "1", "reg", "/host", "h", "/icid", "5", "/debug", "x"},
         qvo + ": Too many arguments: x\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root, "1", "reg", "/host", "h", "/icid", "5", "/leaks", "/wd", "x"},
         qvo + ": Error for /wd: Invalid number: x\n"},
        {{"p", "CLEAN", "SIMPLEX", "A", root + "/missing", "1", "reg", "/host", "h", "/icid", "5"},
         missingRoot},
    };
    // Each error is followed by where the whole command line is explained.
    const std::string hint = qvo + ": \"" + qvo + " /?\" prints the usage.\n";
    for (const Case& c : cases) {
        ProgramResult result = Run(c.args, "echo /message never\n");
        EXPECT_EQ(c.output + hint, result.output) << c.output;
        EXPECT_EQ(2, result.exitCode) << c.output;
    }
}

// A start that cannot register with the XRB process (the node refuses it, or the process's client key is
// missing) has no input: it names why and ends as a failed start, never with 0.
TEST_P(ProgramTest, AStartThatCannotRegisterEndsAsAFailedStart) {
    xrbsim::XrbSimProcess node(XRB_SIM_PROGRAM, m_RuntimeDir);
    ASSERT_TRUE(node.Started()) << node.Output();
    // The refusal has to be in place before the program starts and tries to register.
    ASSERT_TRUE(node.Control("register-status 0xE1043F0B 2")) << node.Output();
    ASSERT_TRUE(
        xrbsim::WriteXrbNodeRegistry(m_RuntimeDir, "reg", node.Port(), node.StatePort(), {{"qvo", 20}}));
    ProgramResult refused = Run(Valid(), "echo /message never\n");
    // The program's exit code is 100002, of which the low byte remains: 100002 - 390 * 256 = 162.
    // The full number can be checked only in the output text.
    EXPECT_EQ(162, refused.exitCode) << refused.output;
    EXPECT_NE(std::string::npos,
              refused.output.find("the process cannot register with the XRB process and ends"))
        << refused.output;
    EXPECT_NE(std::string::npos, refused.output.find("exit code 100002")) << refused.output;

    // The registry is written again with an empty client list, so the key for "qvo", the
    // ProcessName that Valid() passes, is missing.
    ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(m_RuntimeDir, "reg", node.Port(), node.StatePort(), {}));
    ProgramResult noKey = Run(Valid(), "echo /message never\n");
    EXPECT_EQ(162, noKey.exitCode) << noKey.output;
    EXPECT_NE(std::string::npos, noKey.output.find("Clients\\qvo cannot be read")) << noKey.output;
    // "never" is the word the console command would echo, so its absence shows that the command
    // was not carried out. An error text containing that word would also trip this check.
    EXPECT_EQ(std::string::npos, noKey.output.find("never")) << noKey.output;
}

// The generated names replace the parameter index in the test names, and a path would not do,
// since GoogleTest allows no slashes there. The index follows the order in Values, so reordering
// the programs means changing the lambda. A third program would also be named "tdm", and
// GoogleTest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramTest, testing::Values(QVO_TVL_PROGRAM, QVO_TDM_PROGRAM),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "tvl" : "tdm");
                         });

}  // namespace program_test_local
