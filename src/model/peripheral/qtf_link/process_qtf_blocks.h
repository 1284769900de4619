// The QTF control blocks of the process: the blocks every built block registers with and every received
// block joins, found by the controller core through the QtfControlBlocks seam. Made and installed on the
// first call (at start-up); built from the XRB clients "qtfN" when the model is. Main thread only.
#pragma once

class QTFCtrlBlocks;

// The blocks, installed as the process's QTF control blocks.
QTFCtrlBlocks& ProcessQtfBlocks();
// Builds the blocks once: from the XRB clients "qtfN", or in a playback run from the handles the recorded
// node's registry holds. The per-QTF registry values land in these blocks, so they are built before the
// values are read.
void BuildProcessQtfBlocks();
