// Traces of WZU peripheral-data messages and of half-hour and interval records: the senders of PD
// messages show each outgoing message when WZU tracing is on, the interval code each record it builds.
// The printers read the body they are given no further than its length, change nothing, and hand each
// trace line to a sink (by default LNQTraceMessage).
#pragma once

#include <cstddef>
#include <cstdint>

class WZUTraceSink {
  public:
    virtual ~WZUTraceSink() = default;
    virtual void Line(const char* text) = 0;
};
// Traces every line through LNQTraceMessage.
WZUTraceSink& DefaultWZUTraceSink();

// One PD message: the header line, then the body by type. revision: the process's PD revision;
// tracePeripheralVariables: the peripheral-variable lines of pre-call messages.
void PrintWZUPDMessage(int messageType, uint32_t messageLength, const uint8_t* body, uint16_t revision,
                       bool tracePeripheralVariables, WZUTraceSink& sink = DefaultWZUTraceSink());

// One unpacked half-hour or interval record of `length` bytes: its identifying line, then its named
// fields two to a line, names after five blanks with the equals signs at the 36th and 84th character.
void PrintHHMessage(int tableType, const uint8_t* record, size_t length,
                    WZUTraceSink& sink = DefaultWZUTraceSink());
