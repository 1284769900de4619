// LinkMessages: how the KQ agent link, the service state and maintenance mode put their messages on the
// wire: interface-controller (class 129) and peripheral-data (class 130) messages to the central controller
// through the KQ agent process's XRB handle, the KQ agent activation (class 3, type 130), the side weights
// as an XRB checkpoint (class 1, type 6, priority flag) and the KQ status to a CTI server (class 17,
// type 39). The default builds them with QVOOutput and the XRB client; tests install a recorder.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class LinkMessages {
  public:
    virtual ~LinkMessages() = default;
    // IC message of `type` (class 129, destination system 0) with the header bytes.
    virtual void SendIC(uint8_t type, uint8_t subHeaderType, const std::vector<uint8_t>& header);
    // PD message of `type` (class 130, destination system 0) with the header bytes.
    virtual void SendPD(uint8_t type, uint8_t subHeaderType, const std::vector<uint8_t>& header);
    // The 12-byte activation header {value, side A present, side B present} to the KQ agent process.
    virtual void SendKQAgentActivation(const std::vector<uint8_t>& header);
    // {weight A, weight B} as a checkpoint → false when no XRB buffer could be had.
    virtual bool SendWeights(int32_t weightA, int32_t weightB);
    // One KQ status record to a CTI server: the 4-byte header {CTI number} and the record.
    virtual void SendKQStatus(uint8_t ctiHandle, int32_t ctiNumber, const std::vector<uint8_t>& record);
};
// Its default is the real sender (QVOOutput and the XRB client): the programs install nothing in its place
// (tests install recorders).
QVO_SEAM(LinkMessages)
