// Pipe output: when QVO runs without XRB output, messages for the central controller, a QTF and the CTI
// server leave through pipes instead of XRB; debug output always does. QVOOutput::Flush queues each framed
// message on one of four queues; one pipe output thread writes them to four client pipes, connecting each
// pipe when it has something to write. One block per process; the thread is started at start-up in every
// mode and idles while nothing is queued.
//
// Pipes (client side; the listener belongs to the test or playback counterpart), with the registry base B:
// playback mode, on machine ".": B\QVOCCAInput, B\QTFInput, B\CTIInput; otherwise, on this computer:
// BQVOCCAInput, BQTFInput, BCTIInput. Debug: B\QVODebugInput on "." in every mode.
// Each queued frame gets its queue's next sequence number (from 1, never reset) in its 32-bit vtime field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

enum PipeOutputQueue : int {
    kPipeQueueCentralController = 0,
    kPipeQueueQTF = 1,
    kPipeQueueCTI = 2,
    kPipeQueueDebug = 3,
    kPipeQueueCount = 4,
};

// One queued message: its 16-byte frame header (the body follows, from AllocOutputBuffer) and the failed
// writes so far (debug queue).
struct PipeOutputEntry {
    uint8_t* frame;
    int32_t retryCount;
};
using PipeOutputEntryQueue = std::deque<PipeOutputEntry>;

// Releases the message buffer of a queued frame.
void FreePipeOutputFrame(uint8_t* frame);

// Empties one output queue: each element is taken off the front and its message buffer released (through
// `release`). Returns how many were released; an empty queue is left as it is. The caller owns the queue
// (the pipe output holds its lock around it).
size_t DrainTestOutputQueue(PipeOutputEntryQueue& queue,
                            void (*release)(uint8_t* frame) = &FreePipeOutputFrame);

// Creates the block and starts the thread → 1 (also when already running); 0 when the thread could not
// start ("Unable to create CC output thread." traced).
int StartPipeOutput();
// Stops the thread, frees every queued message and closes the pipes (process end, tests).
void StopPipeOutput();

// Each takes over the message whose 16-byte frame header is at `frame` (the body follows it; the buffer
// comes from AllocOutputBuffer). Without a running pipe output the message is traced and freed.
void QueueCCAOutput(uint8_t* frame);
void QueueQTFOutput(uint8_t* frame);
void QueueCTIOutput(uint8_t* frame);
void QueueDebugOutput(uint8_t* frame);

// The pipe name of a queue for the installed process identity.
const char* PipeOutputBaseName(int queue);

// What the thread has done so far, per queue (tests wait on these).
struct PipeOutputCounts {
    uint64_t written[kPipeQueueCount] = {};
    uint64_t dropped[kPipeQueueCount] = {};
    uint64_t queued[kPipeQueueCount] = {};
};
PipeOutputCounts GetPipeOutputCounts();

// The write of a debug message on its connected pipe (XRBPipe::Write unless a test installs its own:
// 1 written, 0 failed with errno set); returns the previous one.
class XRBPipe;
using PipeOutputDebugWrite = int (*)(XRBPipe* pipe, const uint8_t* frame, size_t length);
PipeOutputDebugWrite SetPipeOutputDebugWrite(PipeOutputDebugWrite write);
