// The switch's confirmation of an associate-data request that a CTI client's set-call-data request sent:
// the call (and its conference) takes the request's call data, and the CTI clients hear the set-call-data
// answer under the client's ids. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Peripheral;
class TPCSTAConfEventMsg;
class TPInvocation;

// CTI_SET_CALL_DATA_RESP (CTI message type 31): after the CTI number
//   0 int32 InvokeID | 4 int32 ResultCode | 8 int32 Flags (0) | 12 int32 the value the request echoed
//   16 the unique instance id as a floating string {u16 n, n characters, NUL, zeros to a multiple of 4}.
inline constexpr uint8_t kCTISetCallDataResp = 31;
struct SetCallDataResult {
    int32_t invokeID = 0;
    int32_t resultCode = 0;
    int32_t flags = 0;
    int32_t echoed = 0;
};
// The record of one answer into `out` → its size (0 when `capacity` is too small).
size_t BuildSetCallDataResp(const SetCallDataResult& result, const std::string& uniqueInstanceID,
                            uint8_t* out, size_t capacity);
// The answer to every present CTI control block.
void SendCTISetCallDataResp(const SetCallDataResult& result, const std::string& uniqueInstanceID);

// The confirmation (type 133) of an invocation of an associate-data request (type 132): the call of the
// request's connection (active, else cleared, else waiting for wrap-up data) and the calls of its
// conference take the request's ANI, user-to-user data, caller-entered digits, wrap-up data, variables
// and ECC with the invocation's dialer data (result 0; no call: -4); a CTI client hears the set-call-data
// answer, the console the trace. The invocation is removed; the confirmation is not relayed.
void CSTAAssociateDataConfEvent(Peripheral& peripheral, TPCSTAConfEventMsg& conf, TPInvocation& invocation);
