// Network take-back-and-transfer: when the router answers a call that came through the network with a label
// that begins with "DTMF", the gateway takes the call back from the network and has the network transfer it
// by sending the label's digits as DTMF tones. One invocation of request type 203 carries it out as a chain
// of ordinary requests (clear call, retrieve, reconnect, send DTMF, clear connection), each started by the
// confirmation of the one before, with a digit delay between the DTMF and the final clear for a "DTMFD"
// label; the requester (a CTI client's routed consultation or transfer, or nobody for the process's own
// chain) gets one confirmation at the end. Main thread only.
#pragma once

#include <cstdint>

class Call;
class Peripheral;
class TPCSTAConfEventMsg;
class TPInvocation;

inline constexpr uint16_t kTPTakeBacknXfer = 203;
inline constexpr uint16_t kTPTakeBacknXferConf = 204;

// The first four (five) characters are "DTMF" ("DTMFD"), ignoring case; false for none.
bool StartsWithDTMF(const char* text);
bool StartsWithDTMFD(const char* text);

// The router's DTMF label for the call of a dialogue (the caller has ended the peripheral's route request
// of the dialogue with error 279): files the process's own take-back invocation and sends its first step
// (send DTMF on an IP peripheral, reconnect where the peripheral offers it, else clear call). Without a
// call, traced and nothing filed.
void ProcessNetTakeBacknXfer(Peripheral& peripheral, int32_t dialogueID, const char* label, Call* call);

// The router answered a CTI client's routed consultation or transfer with a DTMF label: the client's
// invocation becomes a take-back (its request type kept as the initial event, its stored request replaced
// by the take-back request: the parties of the call's source connection send, its destination connection
// receives, the digits and the DTMFD mark) and a send DTMF request goes out under its QVO invoke id with its
// private data. The client hears one consultation (transfer) confirmation at the end of the chain.
void StartRoutedTakeBacknXfer(Peripheral& peripheral, TPInvocation& invocation, const Call* call,
                              const char* digits, bool dtmfd);

// The next step of a take-back invocation on the confirmation of type `confType` (the universal failure
// only while the clear call is in progress) → true when the step was taken (the confirmation is not
// relayed); false when the confirmation goes on to ConfirmInvocation as it came.
bool ContinueNetTakeBacknXfer(Peripheral& peripheral, TPInvocation& invocation, uint16_t confType);
// The invocation's last step after the digit delay: a clear connection of the send-DTMF party.
void SendNetTakeBacknXfer(TPInvocation& invocation);
