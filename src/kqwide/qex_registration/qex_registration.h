// QEX service registration: each side's QEX controller sends its end point (address, host name, QEX and WUJ
// ports) to both sides through the synchronised input (class 6, type 18). Both sides compare it with the
// machine details the central controller configured for that side (table 43); when they are missing or
// differ, the KQ asks the central controller to register the service (IC class 129, type 43) and repeats
// the request every 300 seconds, at most ten times, until the central controller sends the side's machine
// details, which cancels the side's timer.
//
// Main thread only; the control block owns the details and timers. The request leaves through a sender
// that tests replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QVOTimer;
class MachineDetails;
#include "kqwide/timers/qvo_timer_handlers.h"

class QVOCtrlBlock;

namespace qex_registration {

inline constexpr uint8_t kClassIC = 129;
inline constexpr uint8_t kTypeRegisterQEXService = 43;
inline constexpr uint8_t kSubHeaderType = 2;
inline constexpr uint32_t kRetrySeconds = 300;
inline constexpr int32_t kExecutionCount = 9;
// The give-up event (VKT system id, 10, "A" or "B") is the registration timer's.
using qvo_timers::kEventRegistrationGaveUp;
// m_ConfigOp and m_UpdateFlag values.
inline constexpr int32_t kConfigOpAdd = 1;
inline constexpr int32_t kConfigOpUpdate = 3;
inline constexpr int32_t kConfigOpNone = -1;
inline constexpr int32_t kDifferAddress = 1;
inline constexpr int32_t kDifferHostname = 2;
inline constexpr int32_t kDifferQexPort = 4;
inline constexpr int32_t kDifferWujPort = 8;

// The exchange message as read here: 0 side flag (16-bit, non-zero side A), 10 QEX port, 12 WUJ port,
// 14 address type (16-bit each), 20 the address and then the host name as floating strings.
struct ExchangedDetails {
    bool sideA = false;
    int32_t qexPort = 0;
    int32_t wujPort = 0;
    int32_t addressType = 0;
    std::string address;
    std::string hostname;
};
// → false with *reason when the body is too short or a string runs past it.
bool DecodeExchange(const uint8_t* body, size_t length, ExchangedDetails* out, std::string* reason);
// The exchange record as the QEX controller sends it; every byte not written is zero.
std::vector<uint8_t> EncodeExchange(const ExchangedDetails& details);
// Sends the exchange record to the process's own synchronised input (class 6, type 18): the QEX controller's
// end point details reach both sides.
void SendExchange(const ExchangedDetails& details);

// The request record: 0 logical controller id (16-bit), 2 side (8-bit), 3 QEX port (16-bit, unaligned),
// 5 WUJ port (16-bit, unaligned), 7 not written (0), 8 the address and the host name as floating strings.
std::vector<uint8_t> BuildRegisterQEXServiceRequest(int32_t logicalControllerID,
                                                    const MachineDetails& details);

// Where a built request goes (the default sends it to the central controller with QVOOutput, addressed
// to the KQ agent process). Null restores the default.
using RequestSender = std::function<void(const std::vector<uint8_t>& record)>;
void SetRequestSender(RequestSender sender);

// Where a built request goes with its IC message type (tests); null restores the default.
using TypedRequestSender = std::function<void(uint8_t type, const std::vector<uint8_t>& record)>;
void SetTypedRequestSender(TypedRequestSender sender);

// The request a side's details go out in: its IC message type and record. The default form is the QEX
// service registration (type 43, BuildRegisterQEXServiceRequest); a flavour may install another that
// chooses per request. Null restores the default.
struct RegistrationRequest {
    uint8_t type = kTypeRegisterQEXService;
    std::vector<uint8_t> record;
};
using RequestForm =
    std::function<RegistrationRequest(int32_t logicalControllerID, const MachineDetails& details)>;
void SetRequestForm(RequestForm form);

// The exchange as a whole (class 6, type 18) → false (nothing changed) when the body cannot be read.
bool HandleQVOExchangedQEXMachineDetails(QVOCtrlBlock& block, const uint8_t* body, size_t length);
// New temporary details of the message's side; the previous ones of that side are deleted first.
MachineDetails* StoreQVOExchangedQEXMachineDetails(QVOCtrlBlock& block, const ExchangedDetails& message);
void ValidateQVOExchangedQEXMachineDetails(QVOCtrlBlock& block, MachineDetails& details);
// Whether configured details of the side exist (the first one sets m_UpdateFlag).
bool CompareWithConfiguredMachineDetails(QVOCtrlBlock& block, MachineDetails& details);
void IssueQEXServiceRegistrationReq(QVOCtrlBlock& block, const MachineDetails* details);
QVOTimer* CreateQEXServiceRegistrationTimer(QVOCtrlBlock& block, bool sideA);
// side 1 side A, 0 side B; anything else does nothing.
void CancelQexServiceRegistrationTimer(QVOCtrlBlock& block, int32_t side);
// Installs the request the registration timers (kinds 28 and 29) repeat: IssueQEXServiceRegistrationReq with
// the side's temporary machine details.
void InstallServiceRegistration();

}  // namespace qex_registration
