/*
 * Checks how QVOMain declares, parses and validates its command line without starting a process. A
 * subclass replaces Execute with a flag, so a test can tell whether the interpreter got as far as
 * running the command. The fixture hands a word list to a Reader, whose printed text goes to a
 * temporary file and is compared with the exact text expected. Cases that fail validation must
 * give result 0, one error line and an Execute that did not run.
 */
#include "controller/process/qvo_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/command/reader.h"
#include "platform/machine/temp_dir.h"

namespace qvo_main_test_local {

// QVOMain without its start-up: records that Execute ran.
class ParsedQVOMain : public QVOMain {
  public:
    // No GlobalInformation is needed, because the replaced Execute does not use one.
    ParsedQVOMain() : QVOMain(nullptr) {}
    void Execute() override { m_Executed = 1; }
    int m_Executed = 0;
};

class QVOMainTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        m_Empty = m_Dir.File("empty");
        // Opening and closing the stream creates the file. It serves as the empty console input
        // and also as the path that exists but is not a directory.
        std::ofstream(m_Empty).close();
        SetCommandHasRun(1);
    }

    // Parses words after the program name; the console is an empty file. Returns RunMain's result and
    // the printed text in *printed.
    int Parse(ParsedQVOMain* command, std::vector<std::string> words, std::string* printed) {
        std::vector<const char*> argv = {"qvo-tvl"};
        for (const std::string& w : words) {
            // The pointers refer to the strings in words, which is a parameter by value and so
            // outlives the RunMain call.
            argv.push_back(w.c_str());
        }
        FILE* out = std::tmpfile();
        int result = 0;
        {
            // The inner block destroys the reader before the output is read back, so nothing it
            // writes up to its end is missed.
            Reader reader;
            reader.SetOutputStream(out);
            reader.PushInputFile(m_Empty.c_str());
            result = reader.RunMain(command, static_cast<int>(argv.size()), argv.data());
        }
        std::rewind(out);
        // One byte is kept back, so at most 1023 bytes of output are compared.
        char buffer[1024] = {};
        size_t length = std::fread(buffer, 1, sizeof(buffer) - 1, out);
        std::fclose(out);
        printed->assign(buffer, length);
        return result;
    }

    // Gives a word list that passes validation. The order matters: index 4 is KWVRoot, which
    // another test overwrites, and the additional words follow the required switches.
    std::vector<std::string> Valid(std::vector<std::string> more = {}) {
        std::vector<std::string> words = {"qvo", "DIRTY", "DUPLEX", "B",     m_Dir.Path(), "0x10",
                                          "reg", "/host", "h",      "/icid", "7"};
        words.insert(words.end(), more.begin(), more.end());
        return words;
    }

    platform::TempDir m_Dir{"qvo_main"};
    std::string m_Empty;
};

TEST_F(QVOMainTest, DeclaresItsArgumentsInOrder) {
    ParsedQVOMain command;
    command.DefineArgs();
    std::vector<std::string> positionals;
    for (const CommandArgEntry& entry : command.GetPositionals()) {
        positionals.push_back(entry.m_Name);
        // All positionals are required; of the switches checked below, just /host and /icid are.
        EXPECT_EQ(1, entry.m_Arg->IsRequired()) << entry.m_Name;
    }
    EXPECT_EQ((std::vector<std::string>{"ProcessName", "LastShutdownType", "DuplexConfig", "Side", "KWVRoot",
                                        "VKTSystemID", "RegBase"}),
              positionals);
    std::vector<std::string> switches;
    for (const CommandArgEntry& entry : command.GetSwitches()) {
        switches.push_back(entry.m_Switch);
        EXPECT_EQ(entry.m_Switch == "/host" || entry.m_Switch == "/icid", entry.m_Arg->IsRequired() == 1)
            << entry.m_Switch;
    }
    EXPECT_EQ(
        (std::vector<std::string>{"/host", "/icid", "/qhb", "/profile", "/wd", "/debug", "/tsyin", "/tsyout",
                                  "/aspserv", "/leaks", "/runWithNumegaTrueTime", "/restrictstdobj",
                                  "/playback", "/statexfer", "/zept", "/help", "/?"}),
        switches);
    EXPECT_STREQ("qvo", command.Name());
}

// Covers the less obvious forms: 0x10 reads as 16, a dash works in place of the slash, and -1
// after /qhb is its value and not a switch. /noplayback after /playback leaves the flag set with
// value 0, whereas the absent /wd gives -1 and is not set.
TEST_F(QVOMainTest, ParsesValuesDefaultsAndFlags) {
    ParsedQVOMain command;
    std::string printed;
    ASSERT_EQ(1, Parse(&command,
                       Valid({"/playback", "/noplayback", "-tsyin", "/statexfer", "state.sod", "/qhb", "-1",
                              "/profile", "30"}),
                       &printed))
        << printed;
    EXPECT_EQ("", printed);
    EXPECT_EQ(1, command.m_Executed);
    EXPECT_EQ("qvo", command.m_ProcessName.Value());
    EXPECT_EQ(16, command.m_VKTSystemID.Value());
    EXPECT_EQ(7, command.m_ICtrlrID.Value());
    EXPECT_EQ(-1, command.m_QTFHeartBeat.Value());
    EXPECT_EQ(30, command.m_ProfileTimeout.Value());
    EXPECT_EQ(-1, command.m_WatchDogTimeout.Value());
    EXPECT_EQ(0, command.m_WatchDogTimeout.IsSet());
    EXPECT_EQ(1, command.m_Playback.IsSet());
    EXPECT_EQ(0, command.m_Playback.Value());
    EXPECT_EQ(1, command.m_TsyIn.Value());
    EXPECT_EQ(0, command.m_TsyOut.Value());
    EXPECT_EQ(0, command.m_ZEPT.Value());
    EXPECT_EQ("state.sod", command.m_StateXferFile.Value());
}

// The failing rows hold several bad values at once to show the order: with clean, duplex and a,
// only the LastShutdownType error is printed. A null error marks a row that must parse and
// execute.
TEST_F(QVOMainTest, ValidationTakesTheIdentityValuesInOrder) {
    struct Case {
        const char* shutdown;
        const char* duplex;
        const char* side;
        const char* error;
    } cases[] = {
        {"CLEAN", "SIMPLEX", "A", nullptr},
        {"DIRTY", "DUPLEX", "B", nullptr},
        {"clean", "duplex", "a", "Error for LastShutdownType. Must be CLEAN or DIRTY."},
        {"CLEAN", "duplex", "a", "Error for DuplexConfig. Must be SIMPLEX or DUPLEX."},
        {"CLEAN", "DUPLEX", "C", "Error for Side. Must be A or B."},
    };
    for (const Case& c : cases) {
        ParsedQVOMain command;
        std::string printed;
        int parsed =
            Parse(&command,
                  {"p", c.shutdown, c.duplex, c.side, m_Dir.Path(), "1", "reg", "/host", "h", "/icid", "1"},
                  &printed);
        EXPECT_EQ(c.error == nullptr ? 1 : 0, parsed);
        EXPECT_EQ(c.error == nullptr ? "" : std::string("qvo: ") + c.error + "\n", printed);
        EXPECT_EQ(c.error == nullptr ? 1 : 0, command.m_Executed);
    }
}

TEST_F(QVOMainTest, KWVRootMustNameAnExistingDirectory) {
    const std::string missing = m_Dir.File("no_such_dir");
    struct Case {
        std::string root;
        std::string error;
    } cases[] = {
        {missing, "qvo: Error for KWVRoot. The directory " + missing + " does not exist.\n"},
        {m_Empty, "qvo: Error for KWVRoot. " + m_Empty + " is not a directory.\n"},
        {"/", ""},  // a root-level path fills the positional as it stands
    };
    for (const Case& c : cases) {
        ParsedQVOMain command;
        std::string printed;
        std::vector<std::string> words = Valid();
        words[4] = c.root;
        // An empty error text marks the root that must be accepted.
        EXPECT_EQ(c.error.empty() ? 1 : 0, Parse(&command, words, &printed)) << c.root;
        EXPECT_EQ(c.error, printed);
        EXPECT_EQ(c.error.empty() ? 1 : 0, command.m_Executed);
    }
}

}  // namespace qvo_main_test_local
