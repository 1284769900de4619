// Command: the base of every command of the interpreter (console, script and monitor commands, and
// QVOMain, the command of the process's own command line). A subclass declares its arguments in
// DefineArgs and does its work in Execute; a Reader creates, parses, validates and runs it. The
// command registry lists every command class that can be found by name; it is complete before main
// runs and never changes while the process runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "foundation/command/arg.h"

class Reader;
class RemoteLNQSession;
struct CommandRecord;

// One registered argument of a command. m_Switch is "/name" for a switch, empty for a positional.
struct CommandArgEntry {
    std::string m_Switch;
    std::string m_Name;
    Arg* m_Arg = nullptr;
};

class Command {
  public:
    Command();
    // Destroys the argument entries; the Arg objects belong to the subclass.
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Puts out the usage text, into *output when given, else on the Reader's standard output. The first
    // usage text of a process where no command has run yet is preceded by "Version: %s\n".
    virtual void Usage(std::string* output);
    // Checks the parsed arguments together. Returns 1, or 0 with errorText set (may stay empty).
    virtual int Validate(std::string& errorText);
    virtual void Execute() = 0;
    // The command's name for error texts; the base gives the registry name it was created under.
    virtual const char* Name();
    // Subclasses register their arguments and then call the base, which adds "/help" and "/?".
    virtual void DefineArgs();

    // Registers a switch. The switch text is stored with a leading "/" ("-x" and "x" become "/x");
    // name (may be null) is what the usage text shows after the switch and error texts name.
    void AddSwitch(const char* name, const char* switchText, Arg* arg);
    // Registers the next positional.
    void AddPositional(const char* name, Arg* arg);

    // The monitor session of the Reader that runs this command, or null outside the monitor pipe.
    RemoteLNQSession* GetSessionContext() const;

    Reader* GetReader() const { return m_Reader; }
    void SetReader(Reader* reader) { m_Reader = reader; }
    const CommandRecord* GetRecord() const { return m_Record; }
    void SetRecord(const CommandRecord* record) { m_Record = record; }
    int IsHelp() const { return m_Help.Value(); }
    const std::vector<CommandArgEntry>& GetSwitches() const { return m_Switches; }
    const std::vector<CommandArgEntry>& GetPositionals() const { return m_Positionals; }
    // The number of argument words of the parsed line (words after the command name).
    int GetArgCount() const { return m_ArgCount; }
    void SetArgCount(int count) { m_ArgCount = count; }

  protected:
    ArgBOOL m_Help;

  private:
    void PutUsageItem(const std::string& item, std::string* output);
    void PutUsageLine(std::string* output);

    std::vector<CommandArgEntry> m_Switches;
    std::vector<CommandArgEntry> m_Positionals;
    Reader* m_Reader = nullptr;
    const CommandRecord* m_Record = nullptr;
    std::string m_UsageLine;
    size_t m_UsageIndent = 0;
    int m_ArgCount = 0;
};

// The registry record of one command class.
struct CommandRecord {
    using Factory = Command* (*)(void* memory);
    using Destroy = void (*)(Command* command);

    // The name may carry a prefix: "-name" (run only from the command line, never linked), "[*]name"
    // (offered to every process) or "[process]name" (offered to that process only).
    CommandRecord(const char* className, size_t objectSize, const char* name, const char* alias,
                  const char* description, Factory factory, Destroy destroy);

    std::string m_ClassName;
    size_t m_ObjectSize;
    std::string m_Name;  // without its prefix
    std::string m_Alias;
    std::string m_Description;
    std::string m_ProcessName;  // from a "[process]" prefix, else empty
    int m_AllProcesses = 0;     // "[*]" prefix
    int m_Prefixed = 0;         // a bracket prefix was removed
    int m_Unlisted = 0;         // "-" prefix: never linked into the registry
    Factory m_Factory;
    Destroy m_Destroy;
    CommandRecord* m_Next = nullptr;
};

// The name the rest of the system gives the registry record.
using CommandRegistryEntry = CommandRecord;

// Links a record into the registry at static initialisation (newest first) and unlinks it at exit.
class CommandRegistrar {
  public:
    explicit CommandRegistrar(CommandRecord& record);
    ~CommandRegistrar();
    CommandRegistrar(const CommandRegistrar&) = delete;
    CommandRegistrar& operator=(const CommandRegistrar&) = delete;

  private:
    CommandRecord& m_Record;
};

// Factory and destroy functions of a registry record: the object lives in memory of the record's
// object size, allocated with operator new by the Reader.
template <class T>
Command* CreateCommandObject(void* memory) {
    return new (memory) T();
}
template <class T>
void DestroyCommandObject(Command* command) {
    T* object = static_cast<T*>(command);
    object->~T();
    ::operator delete(static_cast<void*>(object));
}

// Defines the registry record of a command class with a default constructor and links it.
#define QVO_REGISTER_COMMAND(ClassName, name, alias, description)                                       \
    static CommandRecord g_##ClassName##Record(#ClassName, sizeof(ClassName), name, alias, description, \
                                               &CreateCommandObject<ClassName>,                         \
                                               &DestroyCommandObject<ClassName>);                       \
    static CommandRegistrar g_##ClassName##Registrar(g_##ClassName##Record)

// The newest linked record; walk on with m_Next.
const CommandRecord* FirstCommandRecord();

// The first record (newest first) whose name or alias equals word exactly and that passes the process
// filter: with a non-empty processName, records for all processes and records of that process pass;
// without one, every record but those limited to a named process passes.
const CommandRecord* FindCommand(const char* word, const char* processName);
// 1 when FindCommand(word, null) finds a record.
int IsValidCommand(const char* word);
// 1 when the record passes the process filter of FindCommand.
int CommandPassesProcessFilter(const CommandRecord& record, const char* processName);
