// A CTI client sets a call's data (CTI_SET_CALL_DATA_REQ, type 30) and asks for the calls waiting to be
// pre-routed to be announced again (CTI_GET_PRE_CALL_REQ, type 86). Main thread only.
//
// CTI_SET_CALL_DATA_REQ after the CTI number: invoke id; peripheral id; call id; device id type of the
// source and of the destination connection; search-active flag; u16 peripheral call type; u16 called
// party disposition; campaign id; query rule id; a value echoed in the answer; one byte call-originated
// code and three bytes padding; strings: unique instance id, agent id, source device, destination device,
// ANI, user-to-user data, caller-entered digits, wrap-up data, customer phone number, customer account
// number, the ten variables; int32 length of the ECC block and the block. A body whose strings or ECC
// length run past its end is dropped with a trace.
//
// The call is found (active calls by destination then source connection when the search-active flag is
// not 0, then cleared calls, then calls kept for wrap-up data, destination before source) and takes the
// data with its conference; the data then go to the switch as an associate-data request, and the
// switch's confirmation answers (CTI_SET_CALL_DATA_RESP, type 31, to every CTI client). Answered at once:
// a disposition 19 (the ring-no-answer abort of the call, 0), no peripheral (-2), no call (-4), an ECC that
// does not merge (-13), and a peripheral whose switch takes no associate data (0).
//
// CTI_GET_PRE_CALL_REQ after the CTI number: invoke id; peripheral id; MRD id (-1 all); a value echoed;
// string unique instance id. Answered with CTI_GET_PRE_CALL_RESP (87) {invoke id, result, echoed value,
// unique instance id}: 0, -2 no peripheral, -12 no such MRD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class CTICtrlBlock;
class Call;
class Peripheral;

namespace cti_requests {

inline constexpr uint8_t kSetCallDataReq = 30;
inline constexpr uint8_t kSetCallDataResp = 31;
inline constexpr uint8_t kGetPreCallReq = 86;
inline constexpr uint8_t kGetPreCallResp = 87;
inline constexpr int32_t kResultMRDNotFound = -12;

void ProcessCTISetCallDataReq(CTICtrlBlock& block, const uint8_t* body, size_t length);
void ProcessCTIGetPreCallReq(CTICtrlBlock& block, const uint8_t* body, size_t length);

}  // namespace cti_requests

// The routing client's pre-calls as the get-pre-call request reaches them: the pre-routed calls of the
// peripheral waiting in an MRD (-1: every MRD) are announced to the CTI clients again, then its legacy
// pre-calls of the MRD → false when the MRD is not known. The routing client installs the programs' provider
// (InstallPreCallAnnouncer); the default knows every MRD and announces nothing.
class CtiPreCallAnnouncer {
  public:
    virtual ~CtiPreCallAnnouncer() = default;
    virtual bool AnnounceWaitingPreCalls(Peripheral& /*peripheral*/, int32_t /*mrdID*/) { return true; }
};
QVO_SEAM(CtiPreCallAnnouncer)

// What a call found by its call id alone lends a set-call-data request: the agent id and the connection (its
// device id and type; true: the call's destination connection) by which the data go to the switch.
struct SetCallDataLoan {
    std::string agentID;
    std::string device;
    int32_t deviceType = 0;
    bool byDestination = true;
};

// SetCallDataForm: the search of a flavour whose set-call-data request, when none of its connections finds a
// call, still finds one by its call id alone. The default finds none (the request is answered "call not
// found"), which is qvo-tvl's form; qvo-tdm installs its form (InstallTdmCtiForms).
class SetCallDataForm {
  public:
    virtual ~SetCallDataForm() = default;
    // The call of `callID` on the peripheral, and what it lends the request (`agentID`: the request's) →
    // none.
    virtual Call* FindByCallID(Peripheral& /*peripheral*/, int32_t /*invokeID*/, int32_t /*callID*/,
                               const std::string& /*agentID*/, SetCallDataLoan* /*loan*/) {
        return nullptr;
    }
};
QVO_SEAM(SetCallDataForm)
