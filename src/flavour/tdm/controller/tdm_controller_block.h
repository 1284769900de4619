// The controller block's forms in qvo-tdm: the congestion-control row with the decision on KQ service auto
// configuration, and the request that carries a side's machine details to the central controller (the QEX
// service registration, IC type 43, or the KQ service request, type 44, by the block's KQ service request
// type). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kqwide/qex_registration/qex_registration.h"

class MachineDetails;
class QVOCtrlBlock;

inline constexpr uint8_t kTypeKQServiceRequest = 44;

// Step 1 of the decision: over the peripherals' client types in table order (each traced), the first of
// 12, 47 or 50 decides and sets *kqServiceRequestType (1 for 12 and 50, 2 for 47); without one the check is
// false and the type keeps its value.
bool TdmDeploymentCheck(const std::vector<int32_t>& clientTypes, int32_t deploymentType, uint8_t qexEnabled,
                        int32_t* kqServiceRequestType);

struct TdmCongestionOutcome {
    int32_t kqServiceRequestType = 0;
    int32_t zelvoEnable = 0;   // for QEXController::SetEnabled and m_opControllerQEXEnabled
    bool autoConfig = false;   // m_opControllerQEXAutoConfigEnabled
    std::string notKickedOff;  // the trace of the reasons when auto configuration does not start
};
// The decision of a congestion-control row of operation 1 or 3.
TdmCongestionOutcome DecideKQServiceAutoConfiguration(const std::vector<int32_t>& clientTypes,
                                                      int32_t deploymentType, uint8_t qexEnabled,
                                                      int32_t kqServiceRequestType);

// The handler of table 40 (CongestionControl) in qvo-tdm.
void ConfigureTdmCongestionControl(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                   const uint8_t* rows, const uint8_t* end);

// The KQ service request record: 0 logical controller id (16-bit), 2 side (8-bit), 3 QEX port and 5 WUJ port
// (16-bit, unaligned), 7 zero, 8 the KQ service request type (16-bit), 10 zero (16-bit), 12 the address and
// the host name as floating strings.
std::vector<uint8_t> BuildKQServiceRequest(int32_t logicalControllerID, const MachineDetails& details,
                                           int32_t kqServiceRequestType);
// The request form of qvo-tdm: type 43 for the control block's KQ service request type 1, else type 44 (with
// type 0 when there is no block).
qex_registration::RegistrationRequest TdmRegistrationRequest(int32_t logicalControllerID,
                                                             const MachineDetails& details);
