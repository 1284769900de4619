// The registry text parser against arbitrary bytes (a store file or a saved subtree edited by hand). Besides
// never crashing, over-reading or hanging, a text that parses must survive the writer: formatting the tree
// and parsing the result gives the same tree again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry_store/registry_text.h"
#include "platform/registry_store/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::RegistryNode root;
    std::string error;
    if (!platform::ParseRegistryText(text, &root, &error)) {
        if (error.rfind("line ", 0) != 0) std::abort();  // every refusal names its line
        return 0;
    }
    const std::string written = platform::FormatRegistryText(root);
    platform::RegistryNode back;
    if (!platform::ParseRegistryText(written, &back, &error)) std::abort();
    std::vector<platform::RegistryChange> changes;
    std::vector<std::string> path;
    platform::DiffRegistryTrees(&root, &back, &path, &changes);
    if (!changes.empty()) std::abort();
    return 0;
}
