// A Zelvo snapshot request at the controller: the response (request identifier, "SUCCESS") is published
// first, then every peripheral of the control block's table, in order, publishes its snapshot of the same
// request. Main thread.
#pragma once

#include <string>

class QVOCtrlBlock;

void ProcessSnapshotRequest(QVOCtrlBlock& block, const std::string& requestId);
