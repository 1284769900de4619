// Where QVOOutput and the registry mirror hand finished message bodies to XRB: the allocation of a message
// buffer and the three send calls. The default forwards to the process's XRB client (XRBAllocBuffer,
// XRBSendCheckpoint, XRBSendInput, XRBSendOutput, XRBFreeBuffer), which refuses everything with the last
// error 0xE1043F00 while no client is registered; tests install a sink of their own.
#pragma once

#include <cstdint>

// A body returned by AllocBuffer has at least kXRBBufferHeaderRoom writable bytes in front of it (where
// the XRB header goes), so a 16-byte frame header can be written there for capture and the pipe paths.
inline constexpr uint32_t kXRBBufferHeaderRoom = 16;
inline constexpr uint32_t kXRBMaxBodyLength = 4012;

class XRBSendSink {
  public:
    virtual ~XRBSendSink() = default;
    // Body of a new message buffer of bodyLength bytes, or null with the thread's last error set.
    virtual uint8_t* AllocBuffer(uint32_t bodyLength) = 0;
    virtual void FreeBuffer(uint8_t* body) = 0;
    // Each send takes the buffer over whatever happens (queued, discarded or freed): 1 when sent, 0 with the
    // last error when refused. The caller never touches the buffer again.
    virtual int SendCheckpoint(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                               uint32_t bodyLength) = 0;
    virtual int SendInput(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                          uint32_t bodyLength) = 0;
    virtual int SendOutput(uint8_t destination, uint8_t messageClass, uint8_t messageType, uint8_t* body,
                           uint32_t bodyLength) = 0;
};

// The installed sink (not owned); null restores the default, the XRB client.
void SetXRBSendSink(XRBSendSink* sink);
XRBSendSink& GetXRBSendSink();
