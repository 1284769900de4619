// Passes that need every received object completed: links between objects of a received state that
// complete in any order (a part that looks for its owner among objects completed after it). During a
// completing receive, a pass runs once at its end, after every TransferComplete, with accepted 1 (0 when
// the receive is refused and its objects are gone); outside one it runs at once with 1. The same pass
// asked for twice in one receive runs once. Main thread only.
#pragma once

void RunAfterTransferCompletion(void (*pass)(int accepted));
