// The in-memory tree of the registry store: keys with ordered values and subkeys indexed by their folded
// (lower-case) names. Owned by RegistryStore; also what the text form is parsed into and written from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ASCII lower-case copy: names compare without regard to letter case.
std::string FoldRegistryName(const std::string& name);

// Why the store refuses a (non-empty) key name, or null when it accepts it: a name is at most 255 bytes
// and holds no control byte (0x00-0x1F, 0x7F), since one key path stands on one line of the store file.
const char* RegistryKeyNameFault(std::string_view name);

struct RegistryValue {
    std::string name;  // as first given
    uint32_t type = 0;
    std::vector<uint8_t> data;
    bool operator==(const RegistryValue&) const = default;
};

struct RegistryNode {
    std::string name;                                              // as first given; empty for the root
    std::vector<RegistryValue> values;                             // in creation order
    std::map<std::string, std::unique_ptr<RegistryNode>> subkeys;  // by folded name: enumeration order

    RegistryValue* FindValue(const std::string& value_name);
    const RegistryValue* FindValue(const std::string& value_name) const;
    RegistryNode* FindSubKey(const std::string& key_name) const;
    // The node at `path` below this one, or null.
    RegistryNode* Find(const std::vector<std::string>& path);
    const RegistryNode* Find(const std::vector<std::string>& path) const;
    // Adds the subkey when missing; keeps the existing name's letter case otherwise.
    RegistryNode* AddSubKey(const std::string& key_name);
    // Sets a value, keeping an existing value's place and name.
    void SetValue(const std::string& value_name, uint32_t type, std::vector<uint8_t> data);
    bool RemoveValue(const std::string& value_name);
    std::unique_ptr<RegistryNode> Clone() const;
};

// One difference between two trees: the key's path (folded names) and the REG_NOTIFY_CHANGE_* bits it raises.
// A key added or removed raises both bits on itself and on every key below it, and a name change on its
// parent.
struct RegistryChange {
    std::vector<std::string> path;
    uint32_t kinds = 0;
};
void DiffRegistryTrees(const RegistryNode* before, const RegistryNode* after, std::vector<std::string>* path,
                       std::vector<RegistryChange>* out);

}  // namespace platform
