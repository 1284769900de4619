// The registry browser of one monitor connection: a current key with a stack of earlier ones, listing,
// setting, adding and deleting values, deleting keys, and saving a key to a file or restoring it from one.
// It starts in the process's own LNQ key. All output goes to its connection (no trace). Used only by the
// commands of its own connection, which run one at a time under the connection's command lock.
//
// Safe forms: only the local machine's registry is reached (another system is refused as unreachable);
// save and restore files are plain names (letters, digits, '.', '_' and '-', not beginning with '.') inside
// the one directory "registry_files" of the runtime directory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_store/registry_store.h"

class RemoteLNQSession;

class RegistryAccess {
  public:
    static constexpr size_t kDisplayLineMax = 1023;

    RegistryAccess(const std::string& nodeName, const std::string& processName, RemoteLNQSession* session);
    ~RegistryAccess();
    RegistryAccess(const RegistryAccess&) = delete;
    RegistryAccess& operator=(const RegistryAccess&) = delete;

    // The path below the root that an argument names (a leading "\" absolute, a leading shortcut such as
    // "%lnq%" replaced, "..\" going up one level, else relative to the current path).
    std::string ResolvePath(const std::string& argument) const;
    bool ChangeDirectory(const std::string& argument);
    void PrintWorkingDirectory();
    bool PushDirectory(const std::string& argument);
    void PopDirectory(bool print);
    void SelectSystem(const std::string& name);
    void Directory();
    void SetValueName(const std::string& name, const std::string& data);
    void AddValueName(const std::string& name, const std::string& data, const std::string& typeName);
    void DeleteKeyName(const std::string& name);
    void DeleteValueName(const std::string& name);
    void SaveRegKey(const std::string& file);
    void RegRestoreKey(const std::string& file);
    // reg_display: both switches given → "Pick one please.\n".
    void SetDisplayMode(bool decGiven, bool hexGiven, bool hexValue);

    const std::string& GetCurrentPath() const { return m_CurrentPath; }
    const std::string& GetSystem() const { return m_System; }
    bool IsHex() const { return m_Hex; }

    // The display line of one value (the value name left-aligned in 30 columns).
    static std::string FormatValue(const std::string& name, uint32_t type, const uint8_t* data, size_t size,
                                   bool hex);
    // The type number of a type name (exact), or -1.
    static int32_t TypeOfName(const std::string& typeName);
    // The directory that holds save and restore files, and whether a name may be used there.
    static std::string FilesDirectory();
    static bool IsPlainFileName(const std::string& name);

  private:
    void Send(const std::string& text);
    bool OpenRegDir(const std::string& path);
    void CloseKey();
    bool Opened(const char* operation);
    // The names of the current key's subkeys or values, and whether `name` is one of them (any case).
    std::vector<std::string> SubKeys() const;
    std::vector<std::pair<std::string, uint32_t>> Values() const;
    bool FindValue(const std::string& name, std::string* stored, uint32_t* type) const;
    bool SetValueNameEntry(const std::string& name, const std::string& text, int32_t type);

    RemoteLNQSession* m_Session;
    std::string m_System = ".";
    std::vector<std::pair<std::string, std::string>> m_Shortcuts;
    bool m_Hex = true;
    std::string m_CurrentPath;
    platform::RegHandle m_Key = nullptr;
    std::vector<std::pair<std::string, std::string>> m_Stack;  // {"\" + path, system}, newest last
};
