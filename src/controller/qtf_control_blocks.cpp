#include "controller/qtf_control_blocks.h"

#include "controller/installed.h"

namespace {
Installed<QtfControlBlocks> g_QtfControlBlocks;
}  // namespace

QtfControlBlocks& GetQtfControlBlocks() {
    return g_QtfControlBlocks.Get();
}
void SetQtfControlBlocks(QtfControlBlocks* blocks) {
    g_QtfControlBlocks.Set(blocks);
}
