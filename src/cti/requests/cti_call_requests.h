// The CTI clients' requests on calls (besides third-party call control): release a call from the client's
// view, ask whether a call still exists, mark a call bad, attach application data, and have a call's data
// sent again. Each names its call by a call id and one or two connections (A and B: device id and its
// type, device ids cut to 64 characters) and finds it by its own order of searches of the peripheral's
// call lists, stopping at the first call found:
//   active   active calls by connection
//   wrapup   calls kept for wrap-up data, by connection and agent id (an empty agent id matches any)
//   cleared  cleared calls, by connection and agent id
//   callid   active calls by call id alone
// where two connections are named, B is tried before A at each step. Answers go to the asking block.
// Main thread only.
//
// Answers after the CTI number: CTI_RELEASE_CALL_RESP (33) and CTI_BAD_CALL_RESP (48) {invoke id, result,
// echoed value, unique instance id}; CTI_VALIDATE_CALL_RESP (38) {invoke id, result, peripheral id, call
// id, type of A, type of B, u16 1 when the search-active flag was 1, u16 0, device id of A, of B};
// CTI_SET_APP_DATA_RESP (42) {invoke id, result, flags 0, echoed value, unique instance id}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTICtrlBlock;
class Call;
class Peripheral;

namespace cti_requests {

inline constexpr uint8_t kSendCallDataInd = 29;
inline constexpr uint8_t kReleaseCallReq = 32;
inline constexpr uint8_t kReleaseCallResp = 33;
inline constexpr uint8_t kValidateCallReq = 37;
inline constexpr uint8_t kValidateCallResp = 38;
inline constexpr uint8_t kSetAppDataReq = 41;
inline constexpr uint8_t kSetAppDataResp = 42;
inline constexpr uint8_t kSetDeviceAttributesReq = 45;
inline constexpr uint8_t kSetDeviceAttributesResp = 46;
inline constexpr uint8_t kBadCallReq = 47;
inline constexpr uint8_t kBadCallResp = 48;

inline constexpr size_t kDeviceIDMax = 64;

// One search of a request's order.
enum class CallSearch { kActive, kWrapup, kCleared, kCallID };

// What a request names: the call id, connection A, and B when it names two (typeB -1 without B).
struct RequestedCall {
    int32_t callID = -1;
    std::string deviceA;
    int32_t typeA = 0;
    std::string deviceB;
    int32_t typeB = 0;
    bool hasB = false;
    std::string agentID;
};

// The orders of the requests (searchActive: the request's search-active flag).
std::vector<CallSearch> ValidateCallSearches(int32_t searchActive);
std::vector<CallSearch> ReleaseCallSearches(int32_t searchActive);
std::vector<CallSearch> BadCallSearches();
// The first call the searches find, in their order (B before A at each step); none when none finds one.
Call* FindRequestedCall(Peripheral& peripheral, const RequestedCall& request,
                        const std::vector<CallSearch>& order);

void ProcessCTISendCallDataInd(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessCTIReleaseCallReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessCTIValidateCallReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessCTISetAppDataReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessCTIBadCallReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
// The dialer station's port map takes the request's service, skill group and call type; when they all are
// found and the peripheral's QTF offers service 156, the request goes on to the QTF, filed as an invocation,
// and its confirmation answers; otherwise CTI_SET_DEVICE_ATTRIBUTES_RESP (46) {invoke id, result, echoed
// value, unique instance id} answers at once: -2 no peripheral, -11 no port map of the station, -7 service
// not found, -9 service number not the service's, -6 skill group not found, -8 skill group number not the
// group's.
void ProcessCTISetDeviceAttributesReq(CTICtrlBlock& block, const uint8_t* body, size_t length);

}  // namespace cti_requests
