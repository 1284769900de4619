/*
 * Feeds command lines to a Reader and compares the exact text that comes back. Small commands
 * registered with the interpreter print the arguments they received, so parsing shows up as one
 * line of output. That output has two destinations: the console stream set with SetOutputStream,
 * and the string handed to ExecuteLine as a capture. The command-has-run flag outlives a single
 * Reader and changes what a usage request prints, so tests set it before they depend on it.
 */
#include "foundation/command/reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/command/arg.h"
#include "foundation/command/command.h"
#include "platform/machine/temp_dir.h"

namespace reader_test_local {

// The comma goes in front of each value but the first: {4, -5} gives "4,-5". An empty list gives
// an empty text, which the expected lines show as "values=" with nothing behind it.
std::string Join(const std::vector<int32_t>& values) {
    std::string text;
    for (int32_t v : values) {
        text += (text.empty() ? "" : ",") + std::to_string(v);
    }
    return text;
}

// Test commands report what they were given as interpreter output, which an output capture collects.
void Say(Command* command, const std::string& line) {
    // Goes through the command's own reader, so it can be called only once a reader is running the
    // command, as from Execute.
    command->GetReader()->Write(line + "\n");
}

// A console (the reader's output stream) whose text the test reads back.
class Console {
  public:
    // The temporary file is deleted by the C library when it is closed, so the destructor leaves
    // nothing on disk.
    Console() : m_File(std::tmpfile()) {}
    ~Console() { std::fclose(m_File); }
    // A copy would close the same FILE a second time.
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    FILE* File() const { return m_File; }
    std::string Text() const {
        // Flushing comes first so that buffered text is in the file before it is read from the
        // start. The loop below reads until end of file, which leaves the position behind the last
        // byte, so later output is appended and Text can be called again.
        std::fflush(m_File);
        std::rewind(m_File);
        std::string text;
        char buffer[4096];
        size_t length = 0;
        while ((length = std::fread(buffer, 1, sizeof(buffer), m_File)) > 0) text.append(buffer, length);
        return text;
    }

  private:
    FILE* m_File;
};

// Positionals Name (required), Count (0 to 100), Values (number array, last); switches /flag, /text,
// /nums; prints what it was given.
class TestArgsCommand : public Command {
  public:
    // The bounds 0 and 100 belong to Count: "t_args n -5" is refused with "Minimum is 0". Required
    // makes a bare "t_args" an error and shows Name without brackets in the usage line.
    TestArgsCommand() : m_Count(0, 100) { m_Name.SetRequired(); }
    void DefineArgs() override {
        // Words fill the positionals in the order of these calls. The array has to be last because
        // it goes on taking words: in "n 5 1 2 3" it receives 1, 2 and 3.
        AddPositional("Name", &m_Name);
        AddPositional("Count", &m_Count);
        AddPositional("Values", &m_Values);
        // The switch names are given bare, with a dash and with a slash, yet the usage text shows
        // a slash for each. The first parameter is the value's label there: "[/text Text]",
        // against "[/flag]" where it is null.
        AddSwitch(nullptr, "flag", &m_Flag);
        AddSwitch("Text", "-text", &m_Text);
        AddSwitch("Nums", "/nums", &m_Nums);
        // The base call comes last, and the expected usage line has /help and /? behind the
        // switches added here.
        Command::DefineArgs();
    }
    void Execute() override {
        // The flag is printed as value/given, which tells a switch that is absent (0/0) from one
        // turned off by "/noflag" (0/1). The args count covers every word after the command name,
        // switches included: "n /noflag -text hi /nums 4 -5 /flag" is 8.
        std::string line = "name=" + m_Name.Value() + " count=" + std::to_string(m_Count.Value()) +
                           " values=" + Join(m_Values.Values()) + " flag=" + std::to_string(m_Flag.Value()) +
                           "/" + std::to_string(m_Flag.IsSet()) + " text=" + m_Text.Value() +
                           " nums=" + Join(m_Nums.Values()) + " args=" + std::to_string(GetArgCount());
        Say(this, line);
    }

  private:
    ArgString m_Name;
    ArgNumber m_Count;
    ArgNumberArray m_Values;
    ArgBOOL m_Flag;
    ArgString m_Text;
    ArgNumberArray m_Nums;
};

// One text positional; the words it got are printed between brackets.
class TestWordsCommand : public Command {
  public:
    void DefineArgs() override {
        AddPositional("Words", &m_Words);
        Command::DefineArgs();
    }
    void Execute() override {
        std::string line;
        // Brackets make word boundaries visible: a "b c" d prints [a][b c][d].
        for (const std::string& w : m_Words.Values()) {
            line += "[" + w + "]";
        }
        Say(this, line);
    }

  private:
    ArgStringArray m_Words;
};

// Takes one optional word and can refuse it. It is run both by name through the registry and
// directly through RunMain, which shows how the error text differs between the two.
class TestStringCommand : public Command {
  public:
    void DefineArgs() override {
        AddPositional("Word", &m_Word);
        Command::DefineArgs();
    }
    int Validate(std::string& errorText) override {
        // Returning 0 keeps Execute from running, so "ts bad" prints the error text and no
        // "word=bad".
        if (m_Word.Value() == "bad") {
            errorText = "Word must not be bad.";
            return 0;
        }
        return 1;
    }
    void Execute() override { Say(this, "word=" + m_Word.Value()); }

  private:
    ArgString m_Word;
};

// Registered for the process "procx" alone, so its output proves that the process filter let the
// line through.
class TestProcessCommand : public Command {
  public:
    void Execute() override { Say(this, "process command ran"); }
};

class TestShowEchoCommand : public Command {
  public:
    // Reads the echo flags from inside a command, so a test can see what an earlier echo line left
    // behind.
    void Execute() override {
        Say(this, "echo=" + std::to_string(GetEchoCommands()) + " time=" + std::to_string(GetEchoTime()));
    }
};

class TestSessionCommand : public Command {
  public:
    // Reports only whether a session is attached. The pointer is compared with null and not
    // followed.
    void Execute() override { Say(this, GetSessionContext() != nullptr ? "session" : "no session"); }
};

// Each registration gives the class, the name, a short name and the help text. "ta" runs the same
// command as "t_args", but errors are reported under the long name. These commands also appear in
// the "help" output that a later test reads.
QVO_REGISTER_COMMAND(TestSessionCommand, "t_session", "t_session", "Shows whether a session runs it.");
QVO_REGISTER_COMMAND(TestArgsCommand, "t_args", "ta", "Test arguments.");
QVO_REGISTER_COMMAND(TestWordsCommand, "t_words", "t_words", "Test words.");
QVO_REGISTER_COMMAND(TestStringCommand, "t_string", "ts", "Test one text.");
QVO_REGISTER_COMMAND(TestProcessCommand, "[procx]t_proc", "t_proc", "Test of one process.");
QVO_REGISTER_COMMAND(TestShowEchoCommand, "t_show_echo", "t_show_echo", "Shows the echo flags.");

// What one line printed: the console text first, then the captured interpreter output.
std::string RunLine(const char* line) {
    // Each call has a new console and a new reader, so a quit or a leftover input of one line
    // cannot reach the next. Joining the two texts loses the order in which they were printed
    // between the two destinations.
    Console console;
    Reader reader;
    reader.SetOutputStream(console.File());
    std::string output;
    reader.ExecuteLine(line, nullptr, &output);
    return console.Text() + output;
}

// A line and the whole output it must produce, newline included. An empty output means that
// nothing at all may be printed.
struct LineCase {
    const char* line;
    const char* output;
};

TEST(ReaderTest, ParsesWordsIntoArgumentsOrReportsTheExactError) {
    // The table pins down rules that are easy to break. Count reads 0x10 as 16, while the arrays
    // read a bare ff as 255. A word such as -5 is a number where the next argument takes numbers,
    // but a switch for t_string. /flag takes no value, so in "5 1 /flag 2" the 2 still goes to
    // Values, whereas /nums keeps 7, 8 and 9 for itself. Quotes turn "/x" from a switch into a
    // value.
    const LineCase cases[] = {
        {"t_args n 5 1 2 3", "name=n count=5 values=1,2,3 flag=0/0 text= nums= args=5\n"},
        {"ta n 0x10 ff", "name=n count=16 values=255 flag=0/0 text= nums= args=3\n"},
        {"t_args n -5", "t_args: Error for Count: Value of -5 too small. Minimum is 0.\n"},
        {"t_args n 5 -1 -2 /flag", "name=n count=5 values=-1,-2 flag=1/1 text= nums= args=5\n"},
        {"t_args n /noflag -text hi /nums 4 -5 /flag",
         "name=n count=0 values= flag=1/1 text=hi nums=4,-5 args=8\n"},
        {"t_args n -noflag", "name=n count=0 values= flag=0/1 text= nums= args=2\n"},
        {"t_args n 5 1 /nums 7 8 9", "name=n count=5 values=1 flag=0/0 text= nums=7,8,9 args=7\n"},
        {"t_args n 5 1 /flag 2", "name=n count=5 values=1,2 flag=1/1 text= nums= args=5\n"},
        {"t_args n 12g", "t_args: Error for Count: Invalid number: 12g\n"},
        {"t_args n /text", "t_args: Error for /text: Argument missing.\n"},
        {"t_args n /bogus", "t_args: Invalid control argument: /bogus\n"},
        {"t_args", "t_args: Error for Name: Missing argument.\n"},
        {"t_args /flag \"/x\"", "name=/x count=0 values= flag=1/1 text= nums= args=2\n"},
        {"t_args n /text \"/quoted\"", "name=n count=0 values= flag=0/0 text=/quoted nums= args=3\n"},
        {"t_args n /flag yes", "t_args: Error for Count: Invalid number: yes\n"},
        {"ts -5", "t_string: Invalid control argument: -5\n"},
        {"ts a b", "t_string: Too many arguments: b\n"},
        {"ts bad", "t_string: Word must not be bad.\n"},
        {"ts a#b", "word=a#b\n"},
        {"ts \"\"", "word=\n"},
        {"ts \"a \\\"b\\\" \\\\c\"", "word=a \"b\" \\c\n"},
        {"ts \"abc", "Unmatched quotes.\n"},
        {"ts \"abc\\", "Unmatched quotes.\n"},
        {"ts \"a\\nb\"", "Invalid escape character: \\n\n"},
        {"t_words a \"b c\" d", "[a][b c][d]\n"},
        {"t_words a /help", "Usage: t_words [Words] [/help] [/?]\n"},
        {"   # t_args n", ""},
        {"", ""},
        {"no_such_command x", "Command not found: no_such_command\n"},
        {"t_proc", "Command not found: t_proc\n"},
        {"[procx]t_proc", "process command ran\n"},
        {"[procy]t_proc", "Command not found: t_proc\n"},
        {"[procx]t_args n", "Command not found: t_args\n"},
        {"[procx]quit", ""},
        {"read_file /repeat 0 x", "read_file: Error for /repeat: Value of 0 too small. Minimum is 1.\n"},
        {"read_file \"/no/such/file\"", "Unable to open /no/such/file.\n"},
        {"read_file /no/such/file", "read_file: Invalid control argument: /no/such/file\n"},
        {"echo /on yes", "echo: Too many arguments: yes\n"},
    };
    // With the flag at 0, the "/help" case would print the version line ahead of its usage line.
    SetCommandHasRun(1);
    for (const LineCase& c : cases) {
        // The left side is a C string and the right side a std::string, so the comparison is by
        // content. The line is added to the message to tell which case failed.
        EXPECT_EQ(c.output, RunLine(c.line)) << c.line;
    }
}

TEST(ReaderTest, UsageWrapsAt78ColumnsAndShowsTheVersionOnlyBeforeTheFirstCommand) {
    SetCommandHasRun(0);
    // The first output line is 77 characters long. Adding " [/?]" would make 82, so that item
    // wraps, indented by 14 to stand under the first argument.
    std::string first = RunLine("t_args /?");
    EXPECT_EQ(
        "Version: Release 12.6.1.0 , Build 00100\n"
        "Usage: t_args Name [Count] [Values] [/flag] [/text Text] [/nums Nums] [/help]\n"
        "              [/?]\n",
        first);
    // Asking for usage does not count as running a command. The t_string call below does, and
    // after it the version line is gone.
    EXPECT_EQ(0, CommandHasRun());
    RunLine("t_string x");
    EXPECT_EQ(1, CommandHasRun());
    EXPECT_EQ("Usage: t_string [Word] [/help] [/?]\n", RunLine("ts /help"));
}

TEST(ReaderTest, QuitEndsReadingAndEchoFlagsFollowTheirSwitches) {
    SetCommandHasRun(1);
    // Expects both flags to be off at the start, so a test that turns echo on has to turn it off
    // again.
    EXPECT_EQ("echo=0 time=0\n", RunLine("t_show_echo"));
    RunLine("echo /on /notime");  // a boolean matched in its "/no" form still counts as given
    // The flags were set through a reader that no longer exists, so they are not part of a single
    // Reader's state.
    EXPECT_EQ("echo=1 time=1\n", RunLine("t_show_echo"));
    // One /off clears both flags, the time flag too.
    RunLine("echo /off");
    EXPECT_EQ("echo=0 time=0\n", RunLine("t_show_echo"));
    EXPECT_EQ("a message\n", RunLine("echo /message \"a message\""));

    // IsQuit is asked of the reader that ran the line, so RunLine with its hidden reader is no use
    // here.
    Reader reader;
    std::string output;
    reader.ExecuteLine("q", nullptr, &output);
    EXPECT_EQ(1, reader.IsQuit());
}

TEST(ReaderTest, ExecuteLineGivesTheSessionToTheCommandAndRefusesOverlongLines) {
    int token = 0;
    // The address of an int takes the place of a session. Nothing reached from these lines may
    // read through it; only null or not null matters.
    auto* session = reinterpret_cast<RemoteLNQSession*>(&token);
    Reader reader;
    std::string output;
    reader.ExecuteLine("t_session", session, &output);
    reader.ExecuteLine("t_session", nullptr, &output);
    // Both lines are present because ExecuteLine appends to the capture. That is why the string is
    // cleared before each of the later checks.
    EXPECT_EQ("session\nno session\n", output);
    // The session is attached only for the length of one ExecuteLine call.
    EXPECT_EQ(nullptr, reader.GetSessionContext());

    output.clear();
    // "ts " takes 3 characters, so the line is exactly kMaxLine long, the longest one accepted.
    // One more character refuses the line as a whole; it is not cut and run.
    std::string longLine = "ts " + std::string(Reader::kMaxLine - 3, 'x');
    reader.ExecuteLine(longLine.c_str(), nullptr, &output);
    EXPECT_EQ("word=" + std::string(Reader::kMaxLine - 3, 'x') + "\n", output);
    output.clear();
    reader.ExecuteLine((longLine + "y").c_str(), nullptr, &output);
    EXPECT_EQ("Line too long.\n", output);
}

TEST(ReaderTest, HelpListsTheCommandsOfTheReadersProcessSorted) {
    std::string help = RunLine("help");
    // The names are padded to 20 columns, so a change of that width breaks these expected texts.
    EXPECT_NE(std::string::npos, help.find("quit, q             Ends the program.\n"));
    EXPECT_NE(std::string::npos, help.find("echo                Controls echoing of command lines\n"));
    EXPECT_NE(std::string::npos,
              help.find("read_file, read     Directs command input to another input file\n"));
    // This reader has no process name, so a command bound to one process is not listed.
    EXPECT_EQ(std::string::npos, help.find("t_proc"));
    std::istringstream lines(help);
    std::string previous, line;
    while (std::getline(lines, line)) {
        // The comparison is strict and starts from an empty text, so a repeated line or an empty
        // line fails as well as a wrong order.
        EXPECT_LT(previous, line);
        previous = line;
    }

    Console console;
    Reader reader;
    reader.SetOutputStream(console.File());
    // With a process name set, the list holds that process's commands and those open to all
    // processes, such as help. A plain command like t_args drops out.
    reader.SetProcessName("procx");
    std::string output;
    reader.ExecuteLine("?", nullptr, &output);
    output = console.Text() + output;
    EXPECT_NE(std::string::npos, output.find("t_proc              Test of one process.\n"));
    EXPECT_NE(std::string::npos, output.find("help, ?             Displays this help.\n"));
    EXPECT_EQ(std::string::npos, output.find("t_args"));
}

TEST(CommandRegistryTest, PrefixesAndTheProcessFilter) {
    // The records are only looked up, so the factory and the destroy function can be empty.
    auto noFactory = [](void*) -> Command* { return nullptr; };
    auto noDestroy = [](Command*) {};
    // The prefix of the name decides who finds the record: "-" hides it, "[*]" opens it to all
    // processes and "[p1]" binds it to one. Without the closing bracket, "[p1t_open" is an
    // ordinary name and m_Prefixed stays 0.
    CommandRecord unlisted("A", 1, "-t_hidden", "", "", noFactory, noDestroy);
    CommandRecord all("B", 1, "[*]t_all", "", "", noFactory, noDestroy);
    CommandRecord one("C", 1, "[p1]t_one", "", "", noFactory, noDestroy);
    CommandRecord open("D", 1, "[p1t_open", "", "", noFactory, noDestroy);
    EXPECT_EQ("t_hidden", unlisted.m_Name);
    EXPECT_EQ(1, unlisted.m_Unlisted);
    EXPECT_EQ("t_all", all.m_Name);
    EXPECT_EQ(1, all.m_AllProcesses);
    EXPECT_EQ("t_one", one.m_Name);
    EXPECT_EQ("p1", one.m_ProcessName);
    EXPECT_EQ(1, one.m_Prefixed);
    EXPECT_EQ("[p1t_open", open.m_Name);
    EXPECT_EQ(0, open.m_Prefixed);
    {
        // The registrars keep the records findable until the inner scope ends. The records are
        // declared outside it because lookups return their addresses, so they must outlive the
        // registrars.
        CommandRegistrar r1(unlisted), r2(all), r3(one), r4(open);
        // An unlisted record is not found even under its exact name.
        EXPECT_EQ(nullptr, FindCommand("t_hidden", nullptr));
        EXPECT_EQ(&all, FindCommand("t_all", nullptr));
        EXPECT_EQ(&all, FindCommand("t_all", "p2"));
        EXPECT_EQ(nullptr, FindCommand("t_one", nullptr));
        EXPECT_EQ(&one, FindCommand("t_one", "p1"));
        EXPECT_EQ(nullptr, FindCommand("t_one", "p2"));
        EXPECT_EQ(&open, FindCommand("[p1t_open", nullptr));
        // A plain record is found only when no process is named, the reverse of a "[p1]" record.
        EXPECT_EQ(nullptr, FindCommand("[p1t_open", "p1"));
        EXPECT_EQ(1, IsValidCommand("t_all"));
        EXPECT_EQ(0, IsValidCommand("T_ALL"));                  // names are case-sensitive
        // r4, r3 and r2 were added last, so the list starts open, one, all, and two steps from the
        // head reach all.
        EXPECT_EQ(&all, FirstCommandRecord()->m_Next->m_Next);  // newest first
    }
    EXPECT_EQ(nullptr, FindCommand("t_all", nullptr));
}

TEST(ExpandEnvironmentTest, VariablesPercentSignsAndTheLineLimit) {
    // The environment belongs to the whole process, so the variable is overwritten as needed and
    // removed at the end.
    setenv("QVO_READER_TEST_VAR", "value", 1);
    unsetenv("QVO_READER_TEST_UNSET");
    EXPECT_EQ("a value b", ExpandEnvironment("a %QVO_READER_TEST_VAR% b"));
    EXPECT_EQ("50% done", ExpandEnvironment("50%% done"));
    // A name that is not set stays in the text with both percent signs; it is not replaced by
    // nothing.
    EXPECT_EQ("x %QVO_READER_TEST_UNSET% y", ExpandEnvironment("x %QVO_READER_TEST_UNSET% y"));
    EXPECT_EQ("lone % sign", ExpandEnvironment("lone % sign"));
    std::string longName = "%" + std::string(256, 'N') + "%";
    EXPECT_EQ(longName, ExpandEnvironment(longName.c_str()));

    std::string big(1020, 'x');
    setenv("QVO_READER_TEST_VAR", "12345", 1);
    // 1020 + 5 characters would exceed the limit, so the value is left out whole and "tail" is
    // dropped with it. Below, 1020 + 3 = 1023 just fits, and only "tail" is lost.
    EXPECT_EQ(big, ExpandEnvironment((big + "%QVO_READER_TEST_VAR%tail").c_str()));
    setenv("QVO_READER_TEST_VAR", "123", 1);
    EXPECT_EQ(big + "123", ExpandEnvironment((big + "%QVO_READER_TEST_VAR%tail").c_str()));
    unsetenv("QVO_READER_TEST_VAR");
}

class ReaderFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion in SetUp keeps the test body from running, so no test goes on without
        // a directory.
        ASSERT_FALSE(m_Dir.Path().empty());
        SetCommandHasRun(1);
    }
    std::string MakeFile(const char* name, const std::string& content) {
        std::string path = m_Dir.File(name);
        // The stream is a temporary that closes at the end of this statement, so the content is
        // complete before a reader opens the file.
        std::ofstream(path) << content;
        return path;
    }

    // The framework builds a new fixture for each test, so tests do not share this directory
    // object.
    platform::TempDir m_Dir{"qvo_reader"};
};

TEST_F(ReaderFileTest, ReadFileRepeatsAndNestsInTheSameContext) {
    // Paths are quoted in the command lines because a leading slash would otherwise be taken as a
    // switch.
    std::string inner = MakeFile("inner.txt", "echo /message inner\n");
    std::string outer = MakeFile(
        "outer.txt", "echo /message outer-1\nread_file \"" + inner + "\" /repeat 2\necho /message outer-2\n");
    std::string output;
    Console console;
    Reader reader;
    reader.SetOutputStream(console.File());
    reader.ExecuteLine(("read_file /repeat 2 \"" + outer + "\"").c_str(), nullptr, &output);
    // Each reading of the outer file gives outer-1, inner twice and outer-2, and the outer file is
    // read twice, which makes eight lines. After the nested file ends, reading resumes at the next
    // line of the outer one.
    EXPECT_EQ("outer-1\ninner\ninner\nouter-2\nouter-1\ninner\ninner\nouter-2\n", console.Text() + output);
    EXPECT_EQ(1, reader.IsQuit());  // the end of the input runs "quit"
}

// A repeated file that disappears after a reading is reported once, not once for every remaining reading.
TEST_F(ReaderFileTest, ARepeatedFileThatCannotBeOpenedAgainIsReportedOnce) {
    // The path is needed before the file exists, because the file's second line deletes the file
    // itself.
    std::string gone = m_Dir.File("gone.txt");
    MakeFile("gone.txt", "echo /message read\n!rm -f \"" + gone + "\"\n");
    Console console;
    Reader reader;
    reader.SetOutputStream(console.File());
    std::string output;
    reader.ExecuteLine(("read_file /repeat 50 \"" + gone + "\"").c_str(), nullptr, &output);
    // The first reading prints "read" and removes the file. The second cannot open it, and the
    // remaining 48 are given up without another message.
    EXPECT_EQ("read\nUnable to open " + gone + ".\n", console.Text() + output);
}

TEST_F(ReaderFileTest, EchoWritesThePromptAndEachLineReadFromAFile) {
    std::string script = MakeFile("echo.txt", "echo /on\nts one\necho /off\nts two\n");
    std::string output;
    Reader reader;
    reader.SetPrompt("> ");
    reader.ExecuteLine(("read \"" + script + "\"").c_str(), nullptr, &output);
    // A line is echoed according to the flag at the time it is read: "echo /off" still appears
    // after the prompt, while "ts two" and the first "echo /on" do not.
    EXPECT_EQ("word=one\n> echo /off\nword=two\n", output.substr(output.find("word=one")));
    EXPECT_EQ("> ts one\n", output.substr(0, output.find("word=one")));
}

TEST_F(ReaderFileTest, ShellEscapeRunsShOnlyWhenAllowed) {
    std::string marker = m_Dir.File("marker");
    // The leading blanks check that the "!" need not be in the first column. The shell's only
    // trace is the marker file, so its absence shows that no shell ran.
    std::string line = "  !echo \"it ran\" > " + marker + "\n";
    Reader monitor;
    monitor.SetShellEscapeAllowed(0);
    std::string output;
    monitor.ExecuteLine(line.c_str(), nullptr, &output);
    EXPECT_EQ("Shell commands are not allowed from this input.\n", output);
    EXPECT_NE(0, access(marker.c_str(), F_OK));

    // A line of a monitor connection never starts a shell, not even through a file it has read.
    std::string script = MakeFile("shell.txt", line);
    int token = 0;
    Reader session;
    output.clear();
    session.ExecuteLine(line.c_str(), reinterpret_cast<RemoteLNQSession*>(&token), &output);
    session.ExecuteLine(("read \"" + script + "\"").c_str(), reinterpret_cast<RemoteLNQSession*>(&token),
                        &output);
    EXPECT_EQ(
        "Shell commands are not allowed from this input.\n"
        "Shell commands are not allowed from this input.\n",
        output);
    EXPECT_NE(0, access(marker.c_str(), F_OK));

    // No session and no call to SetShellEscapeAllowed: the same line now runs. The shell's text
    // goes to the marker file, so the capture stays empty, and reading the file at once requires
    // that the shell has finished.
    Reader console;
    output.clear();
    console.ExecuteLine(line.c_str(), nullptr, &output);
    EXPECT_EQ("", output);
    std::ifstream ran(marker);
    std::string text;
    std::getline(ran, text);
    EXPECT_EQ("it ran", text);
}

TEST_F(ReaderFileTest, StopOnErrorEndsTheProcessWhenAFileIsTheInput) {
    std::string script = MakeFile("stop.txt", "error_stop /on\nno_such_command\necho /message after\n");
    // The block runs in a child process, so the exit does not end the test program. If ReadInput
    // returned, exit(0) would give the wrong code and fail the test.
    EXPECT_EXIT(
        {
            Reader reader;
            reader.ReadInput(nullptr, std::fopen(script.c_str(), "r"), nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");

    std::string goOn = MakeFile("go_on.txt", "error_stop /off\nno_such_command\necho /message after\n");
    Console console;
    Reader reader;
    reader.SetOutputStream(console.File());
    std::string output;
    reader.ExecuteLine(("read \"" + goOn + "\"").c_str(), nullptr, &output);
    // The capture comes first here because the error is written to it, while the echo message goes
    // to the console.
    EXPECT_EQ("Command not found: no_such_command\nafter\n", output + console.Text());
}

TEST(ReaderRunMainTest, RunsTheCommandFromArgvAndReturnsZeroAfterAFailedParse) {
    SetCommandHasRun(1);
    platform::TempDir dir("qvo_runmain");
    ASSERT_FALSE(dir.Path().empty());
    std::string empty = dir.File("empty");
    std::ofstream(empty).close();

    // One stream collects the output of all three runs, so the expected text at the end also fixes
    // their order.
    FILE* out = std::tmpfile();
    {
        // The command is declared before the reader and is therefore destroyed after it.
        TestStringCommand command;
        Reader reader;
        reader.SetOutputStream(out);
        const char* argv[] = {"prog", "/a/path"};  // argv cannot quote: an absolute path is a value
        ASSERT_EQ(1, reader.PushInputFile(empty.c_str()));
        EXPECT_EQ(1, reader.RunMain(&command, 2, argv));
    }
    // The two words fail at different stages: "bad" is parsed and then refused by Validate, while
    // "/bogus" is refused by the parser.
    for (const char* word : {"bad", "/bogus"}) {
        TestStringCommand command;
        Reader reader;
        reader.SetOutputStream(out);
        // "/bogus" comes after the one positional is filled: no text positional is left for it.
        const char* argv[] = {"prog", word[0] == '/' ? "w" : word, word};
        // For "bad" the count is 2, so the repeated word in argv[2] is not part of the arguments.
        EXPECT_EQ(0, reader.RunMain(&command, word[0] == '/' ? 3 : 2, argv));
    }
    std::rewind(out);
    char buffer[256] = {};
    size_t length = std::fread(buffer, 1, sizeof(buffer) - 1, out);
    std::fclose(out);
    // The errors have no "t_string: " in front, unlike those of the same command run by name
    // through ExecuteLine.
    EXPECT_EQ("word=/a/path\nWord must not be bad.\nInvalid control argument: /bogus\n",
              std::string(buffer, length));
}

}  // namespace reader_test_local

namespace reader_test_local {

TEST(ReaderConsoleTest, PrintTextGoesToTheConsoleWhateverIsCaptured) {
    // Brings the version line back for the first usage request; it is set to 1 again below for the
    // tests that follow.
    SetCommandHasRun(0);
    Console console;
    Reader reader;
    reader.SetOutputStream(console.File());
    std::string output;
    reader.ExecuteLine("ts /?", nullptr, &output);
    reader.ExecuteLine("echo /message \"to the console\"", nullptr, &output);
    reader.ExecuteLine("help", nullptr, &output);
    reader.ExecuteLine("read_file \"/no/such/file\"", nullptr, &output);
    reader.ExecuteLine("ts a b", nullptr, &output);
    SetCommandHasRun(1);
    // The capture holds the interpreter's own output only: the usage line and the error.
    EXPECT_EQ("Usage: t_string [Word] [/help] [/?]\nt_string: Too many arguments: b\n", output);
    const std::string text = console.Text();
    // Position 0 means the console text begins with these lines. The usage line that was printed
    // between them is missing, as it went to the capture.
    EXPECT_EQ(0u, text.find("Version: Release 12.6.1.0 , Build 00100\nto the console\n")) << text;
    // The newline in front makes sure that the match starts at the beginning of a line.
    EXPECT_NE(std::string::npos, text.find("\nhelp, ?             Displays this help.\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\nUnable to open /no/such/file.\n")) << text;
}

TEST(ReaderRunMainTest, AWordWithALeadingSlashFillsTheNextTextPositionalOfArgv) {
    SetCommandHasRun(1);
    platform::TempDir dir("qvo_runmain_slash");
    ASSERT_FALSE(dir.Path().empty());
    const std::string empty = dir.File("empty");
    std::ofstream(empty).close();
    // The words stand without the program name, which is put in front of them below.
    struct Case {
        std::vector<const char*> words;
        const char* printed;
    } cases[] = {
        {{"/tmp"}, "name=/tmp count=0 values= flag=0/0 text= nums= args=1\n"},
        {{"/srv", "/flag", "3"}, "name=/srv count=3 values= flag=1/1 text= nums= args=3\n"},
        {{"/", "/text", "/opt"}, "name=/ count=0 values= flag=0/0 text=/opt nums= args=3\n"},
        // The next positional takes a number: the word stays an unknown switch.
        {{"n", "/srv"}, "Invalid control argument: /srv\n"},
        {{"n", "5", "/x"}, "Invalid control argument: /x\n"},
    };
    for (const Case& c : cases) {
        Console console;
        TestArgsCommand command;
        Reader reader;
        reader.SetOutputStream(console.File());
        ASSERT_EQ(1, reader.PushInputFile(empty.c_str()));
        std::vector<const char*> argv = {"prog"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        // The return value is not checked because the table mixes runs that succeed with runs that
        // fail; the printed text tells them apart.
        reader.RunMain(&command, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(c.printed, console.Text()) << c.words[0];
    }
}

TEST(ReaderConsoleTest, ALineLeavesNoArgumentOfItsDestroyedCommandBehind) {
    Console console;
    Reader reader;
    reader.SetOutputStream(console.File());
    std::string output;
    reader.ExecuteLine("t_args n 12g", nullptr, &output);
    EXPECT_EQ("t_args: Error for Count: Invalid number: 12g\n", output);
    // An error found outside a command names neither the last command nor its argument.
    reader.SetLine("\"open");
    // Tokenize is called directly, with no command and no capture, so its error reaches the
    // console. The text must have no "t_args" or "Count" left from the line before.
    EXPECT_EQ(0, reader.Tokenize());
    EXPECT_EQ("Unmatched quotes.\n", console.Text());
}

}  // namespace reader_test_local
