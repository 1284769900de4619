/*
 * Keeps the registry of commands and gives commands their argument lists and usage text.
 * Registrars link static records into one list, and lookup walks it by name or alias and filters
 * by process. DefineArgs fills the switch and positional lists from which Usage builds its text,
 * so it has to run before Usage. Usage text is gathered in m_UsageLine and written out line by
 * line.
 */
#include "foundation/command/command.h"

#include <cstdio>
#include <cstring>

#include "foundation/command/reader.h"
#include "foundation/command/version.h"

namespace {

// Head of the registry list, newest first; a function-local static so that records of every
// translation unit can link themselves during static initialisation.
CommandRecord*& RegistryHead() {
    static CommandRecord* head = nullptr;
    return head;
}

constexpr size_t kUsageWidth = 78;

// "off", "-off" and "/off" all become "/off", so one form is stored however the switch was
// declared.
std::string NormaliseSwitch(const char* switchText) {
    if (switchText[0] == '/') {
        return switchText;
    }
    if (switchText[0] == '-') {
        return std::string("/") + (switchText + 1);
    }
    return std::string("/") + switchText;
}

}  // namespace

Command::Command() = default;

Command::~Command() = default;

// The entry keeps a bare pointer, so arg must live as long as the entries are used. SetCommand
// gives arg the way to this command's Reader for its errors.
void Command::AddSwitch(const char* name, const char* switchText, Arg* arg) {
    arg->SetCommand(this);
    m_Switches.push_back(CommandArgEntry{NormaliseSwitch(switchText), name ? name : "", arg});
}

void Command::AddPositional(const char* name, Arg* arg) {
    arg->SetCommand(this);
    m_Positionals.push_back(CommandArgEntry{"", name ? name : "", arg});
}

RemoteLNQSession* Command::GetSessionContext() const {
    return m_Reader != nullptr ? m_Reader->GetSessionContext() : nullptr;
}

int Command::Validate(std::string& /*errorText*/) {
    return 1;
}

const char* Command::Name() {
    return m_Record != nullptr ? m_Record->m_Name.c_str() : "";
}

void Command::DefineArgs() {
    AddSwitch(nullptr, "help", &m_Help);
    AddSwitch(nullptr, "?", &m_Help);
}

void Command::PutUsageLine(std::string* output) {
    std::string line = m_UsageLine + "\n";
    if (output != nullptr) {
        output->append(line);
    } else if (m_Reader != nullptr) {
        m_Reader->Write(line);
    } else {
        std::fputs(line.c_str(), stdout);
    }
}

void Command::PutUsageItem(const std::string& item, std::string* output) {
    // A line that holds no item yet is not broken, so an overlong item does not leave a bare line
    // before it. With 70 characters in the line, an item of 8 still fits and one of 9 moves to the
    // next line.
    if (m_UsageLine.size() > m_UsageIndent && item.size() + m_UsageLine.size() > kUsageWidth) {
        PutUsageLine(output);
        m_UsageLine.assign(m_UsageIndent, ' ');
    }
    m_UsageLine += item;
}

void Command::Usage(std::string* output) {
    if (!CommandHasRun()) {
        std::string version = std::string("Version: ") + GetQVOVersionText() + "\n";
        if (m_Reader != nullptr) {
            m_Reader->WriteConsole(version);
        } else {
            std::fputs(version.c_str(), stdout);
        }
    }
    m_UsageLine = std::string("Usage: ") + Name();
    m_UsageIndent = m_UsageLine.size();
    for (const CommandArgEntry& entry : m_Positionals) {
        PutUsageItem(entry.m_Arg->IsRequired() ? " " + entry.m_Name : " [" + entry.m_Name + "]", output);
    }
    auto switchText = [](const CommandArgEntry& entry) {
        std::string text = entry.m_Switch;
        if (entry.m_Arg->Type() != ARG_BOOL && !entry.m_Name.empty()) {
            text += " " + entry.m_Name;
        }
        return text;
    };
    // Two passes put required switches before optional ones, whatever order they were added in.
    for (const CommandArgEntry& entry : m_Switches) {
        if (entry.m_Arg->IsRequired()) {
            PutUsageItem(" " + switchText(entry), output);
        }
    }
    for (const CommandArgEntry& entry : m_Switches) {
        if (!entry.m_Arg->IsRequired()) {
            PutUsageItem(" [" + switchText(entry) + "]", output);
        }
    }
    // The last line is still pending, as PutUsageItem writes a line only when the next item does
    // not fit.
    PutUsageLine(output);
}

CommandRecord::CommandRecord(const char* className, size_t objectSize, const char* name, const char* alias,
                             const char* description, Factory factory, Destroy destroy)
    : m_ClassName(className),
      m_ObjectSize(objectSize),
      m_Name(name),
      m_Alias(alias ? alias : ""),
      m_Description(description ? description : ""),
      m_Factory(factory),
      m_Destroy(destroy) {
    // A leading '-' keeps the command out of the registry, as CommandRegistrar skips unlisted
    // records.
    if (name[0] == '-') {
        m_Name = name + 1;
        m_Unlisted = 1;
        return;
    }
    // This must come before the general bracket case, which would take "*" for a process name.
    if (std::strncmp(name, "[*]", 3) == 0) {
        m_Name = name + 3;
        m_AllProcesses = 1;
        m_Prefixed = 1;
        return;
    }
    // For "[server]stop" the process is server and the name stop; without a closing bracket the
    // whole text stays the name.
    const char* close = name[0] == '[' ? std::strchr(name, ']') : nullptr;
    if (close != nullptr) {
        m_ProcessName.assign(name + 1, close);
        m_Name = close + 1;
        m_Prefixed = 1;
    }
}

CommandRegistrar::CommandRegistrar(CommandRecord& record) : m_Record(record) {
    if (record.m_Unlisted) {
        return;
    }
    record.m_Next = RegistryHead();
    RegistryHead() = &record;
}

CommandRegistrar::~CommandRegistrar() {
    // Walking the links rather than the records lets the head and a middle record be removed the
    // same way. An unlisted record is not found, and nothing changes.
    for (CommandRecord** link = &RegistryHead(); *link != nullptr; link = &(*link)->m_Next) {
        if (*link == &m_Record) {
            *link = m_Record.m_Next;
            m_Record.m_Next = nullptr;
            return;
        }
    }
}

const CommandRecord* FirstCommandRecord() {
    return RegistryHead();
}

// With a process name, a record passes if it is for all processes or names exactly this one, so a
// command without a prefix is refused. Without a process name, commands tied to one process are
// refused instead.
int CommandPassesProcessFilter(const CommandRecord& record, const char* processName) {
    if (processName != nullptr && processName[0] != '\0') {
        return record.m_AllProcesses ||
               (!record.m_ProcessName.empty() && record.m_ProcessName == processName);
    }
    return record.m_ProcessName.empty() || record.m_AllProcesses;
}

const CommandRecord* FindCommand(const char* word, const char* processName) {
    // The list runs newest first, so of two matching records the one registered later wins.
    for (const CommandRecord* record = RegistryHead(); record != nullptr; record = record->m_Next) {
        if ((record->m_Name == word || record->m_Alias == word) &&
            CommandPassesProcessFilter(*record, processName)) {
            return record;
        }
    }
    return nullptr;
}

int IsValidCommand(const char* word) {
    // No process name is passed, so commands tied to one process count as not valid here.
    return FindCommand(word, nullptr) != nullptr ? 1 : 0;
}
