// The output test hook: QVOOutput shows every message it is about to send to the hook, so that a test can
// see what the process sends. The hook only looks: it never takes a message over, and every message goes its
// normal way afterwards. Without an installed observer it does nothing.
#pragma once

#include <cstdint>

// One message about to be sent: where it goes, its class and type, and its body (sub-header included).
struct OutputTestMessage {
    int32_t destinationKind;
    uint8_t messageClass;
    uint8_t messageType;
    const uint8_t* body;
    uint16_t bodySize;
};

// What a test installs to see the messages; called on the sending thread, the body valid only during the
// call.
class OutputTestObserver {
  public:
    virtual ~OutputTestObserver() = default;
    virtual void RecordMessage(const OutputTestMessage& message) = 0;
};

// Installs the observer (not owned); null removes it.
void SetOutputTestObserver(OutputTestObserver* observer);

// Constructed by QVOOutput for each message it sends.
class UnitTest {
  public:
    virtual ~UnitTest() = default;
    // Shows the message to the installed observer → always 0: not intercepted, the message is sent as usual.
    int InterceptMessage(const OutputTestMessage& message);
};
