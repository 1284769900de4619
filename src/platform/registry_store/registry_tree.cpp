/*
 * Implements the key tree: lookups and edits that ignore ASCII letter case, deep copies, and the
 * comparison of two trees. Subkeys are found through a map keyed by FoldRegistryName, values by a
 * linear scan with SameName, and both keep the spelling first given. DiffRegistryTrees walks two
 * trees together and appends an entry per changed key, parents before children, with
 * AddWholeSubtree covering a key present on one side.
 */
#include "platform/registry_store/registry_tree.h"

#include "platform/registry_store/registry_store.h"

namespace platform {

const char* RegistryKeyNameFault(std::string_view name) {
    if (name.size() > 255) return "key name longer than 255 characters";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return "control character in a key name";
    }
    return nullptr;
}

std::string FoldRegistryName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// Answers as a comparison of two folded names would, but without making copies. Its folding must
// stay the same as in FoldRegistryName, or values and subkeys would match by different rules.
static bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

RegistryValue* RegistryNode::FindValue(const std::string& value_name) {
    for (RegistryValue& v : values) {
        if (SameName(v.name, value_name)) return &v;
    }
    return nullptr;
}

const RegistryValue* RegistryNode::FindValue(const std::string& value_name) const {
    for (const RegistryValue& v : values) {
        if (SameName(v.name, value_name)) return &v;
    }
    return nullptr;
}

RegistryNode* RegistryNode::FindSubKey(const std::string& key_name) const {
    auto it = subkeys.find(FoldRegistryName(key_name));
    return it == subkeys.end() ? nullptr : it->second.get();
}

// An empty path answers this node itself. FindSubKey folds each part, so the folded paths in
// RegistryChange can be used here too.
RegistryNode* RegistryNode::Find(const std::vector<std::string>& path) {
    RegistryNode* node = this;
    for (const std::string& part : path) {
        node = node->FindSubKey(part);
        if (node == nullptr) return nullptr;
    }
    return node;
}

const RegistryNode* RegistryNode::Find(const std::vector<std::string>& path) const {
    const RegistryNode* node = this;
    for (const std::string& part : path) {
        node = node->FindSubKey(part);
        if (node == nullptr) return nullptr;
    }
    return node;
}

RegistryNode* RegistryNode::AddSubKey(const std::string& key_name) {
    // operator[] inserts an empty pointer for a new name, which has to be filled at once: Clone
    // and the tree walks dereference children without a null test.
    std::unique_ptr<RegistryNode>& slot = subkeys[FoldRegistryName(key_name)];
    if (!slot) {
        slot = std::make_unique<RegistryNode>();
        slot->name = key_name;
    }
    return slot.get();
}

void RegistryNode::SetValue(const std::string& value_name, uint32_t type, std::vector<uint8_t> data) {
    if (RegistryValue* v = FindValue(value_name)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    // Adding can move the vector's elements, so a pointer from FindValue must not be kept across
    // it.
    values.push_back(RegistryValue{value_name, type, std::move(data)});
}

bool RegistryNode::RemoveValue(const std::string& value_name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (SameName(it->name, value_name)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

std::unique_ptr<RegistryNode> RegistryNode::Clone() const {
    auto copy = std::make_unique<RegistryNode>();
    copy->name = name;
    copy->values = values;
    // The map keys are folded already and are copied as they stand; the children are new nodes, so
    // the copy shares none with the original.
    for (const auto& [folded, child] : subkeys) copy->subkeys.emplace(folded, child->Clone());
    return copy;
}

// Values compare as sets by folded name (a renamed letter case alone is no change).
static bool SameValues(const RegistryNode& a, const RegistryNode& b) {
    // With equal counts, a match for each value of `a` is enough, because SetValue keeps names
    // unique within a node. Order is not compared.
    if (a.values.size() != b.values.size()) return false;
    for (const RegistryValue& v : a.values) {
        const RegistryValue* w = b.FindValue(v.name);
        if (w == nullptr || w->type != v.type || w->data != v.data) return false;
    }
    return true;
}

static void AddWholeSubtree(const RegistryNode& node, std::vector<std::string>* path,
                            std::vector<RegistryChange>* out) {
    // `path` is one stack shared by the whole walk: it is copied into the entry here, and each
    // push below is undone after the call.
    out->push_back(RegistryChange{*path, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET});
    for (const auto& [folded, child] : node.subkeys) {
        path->push_back(folded);
        AddWholeSubtree(*child, path, out);
        path->pop_back();
    }
}

void DiffRegistryTrees(const RegistryNode* before, const RegistryNode* after, std::vector<std::string>* path,
                       std::vector<RegistryChange>* out) {
    if (before == nullptr && after == nullptr) return;
    if (before == nullptr || after == nullptr) {
        AddWholeSubtree(before != nullptr ? *before : *after, path, out);
        return;
    }
    uint32_t kinds = 0;
    if (!SameValues(*before, *after)) kinds |= REG_NOTIFY_CHANGE_LAST_SET;
    // Equal sizes alone prove nothing: {a, b} and {a, c} both hold two keys, and the loop finds b
    // missing.
    bool same_names = before->subkeys.size() == after->subkeys.size();
    for (const auto& [folded, child] : before->subkeys) {
        if (!after->subkeys.count(folded)) same_names = false;
    }
    if (!same_names) kinds |= REG_NOTIFY_CHANGE_NAME;
    if (kinds != 0) out->push_back(RegistryChange{*path, kinds});

    for (const auto& [folded, child] : before->subkeys) {
        auto it = after->subkeys.find(folded);
        path->push_back(folded);
        // A key missing from `after` is passed as null, which reports its whole subtree as
        // removed.
        DiffRegistryTrees(child.get(), it == after->subkeys.end() ? nullptr : it->second.get(), path, out);
        path->pop_back();
    }
    for (const auto& [folded, child] : after->subkeys) {
        // Subkeys on both sides were compared in the loop above; without this skip they would be
        // reported again as added.
        if (before->subkeys.count(folded)) continue;
        path->push_back(folded);
        AddWholeSubtree(*child, path, out);
        path->pop_back();
    }
}

}  // namespace platform
