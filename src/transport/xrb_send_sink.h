// Where QVOOutput and the registry mirror hand finished message bodies to XRB: the allocation of a message
// buffer and the three send calls. The XRB client installs its implementation when it registers; until
// then the default refuses buffers and sends with the last error 0xE1043F00 (no client registered).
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
    // Each send takes the buffer over when it returns 1; on 0 (last error set) the caller still owns it.
    virtual int SendCheckpoint(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                               uint32_t bodyLength) = 0;
    virtual int SendInput(uint8_t messageClass, uint8_t messageType, int priorityFlag, uint8_t* body,
                          uint32_t bodyLength) = 0;
    virtual int SendOutput(uint8_t destination, uint8_t messageClass, uint8_t messageType, uint8_t* body,
                           uint32_t bodyLength) = 0;
};

// The installed sink (not owned); null restores the default, which refuses everything.
void SetXRBSendSink(XRBSendSink* sink);
XRBSendSink& GetXRBSendSink();
