// The intake's class table: the handler of each XRB message class. Every subsystem that owns a class
// registers its handler at start-up, before the intake registers with the XRB client; a second
// registration of one class is refused (the first stays). The intake wraps every handled message in one
// place (QVOInput::Dispatch): the BEGIN and END trace lines with the watchdog's trace start and end when
// the class's trace flag is set, then capture. A class of the catalogue (qvo_input_dispatch.h) without a
// handler is traced and dropped; any other class goes to the default handler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "transport/xrb/xrb_message.h"

class GlobalObject;

struct ClassHandler {
    // Traced as the handler's name ("ProcessXRBMsgs").
    const char* name = "";
    // The handler (header decoded, body of header.bodyLength bytes); main thread.
    std::function<void(const XrbHeader& header, const uint8_t* body)> handle;
    // The message trace: the GlobalObject flag that switches it on (none: never traced), the watchdog's
    // trace type of the class, and what stands before the vtime on the BEGIN line in playback mode.
    int32_t (GlobalObject::*traceFlag)() const = nullptr;
    uint32_t traceType = 0;
    const char* vtimeSeparator = ",";
    // Whether the message runs inside a Zelvo per-message batch (begun before its trace, ended after).
    bool zelvoBatch = false;
    // Whether the handler hands its messages to capture itself (the input's capture step is skipped).
    bool capturesItself = false;
};

class ClassHandlers {
  public:
    // False (and traced) when the class has a handler already.
    bool Register(uint8_t messageClass, ClassHandler handler);
    // The handler of a class, or none.
    const ClassHandler* Find(uint8_t messageClass) const;
    // The classes that have a handler, in class order.
    std::vector<uint8_t> Classes() const;

  private:
    std::map<uint8_t, ClassHandler> m_Handlers;
};
