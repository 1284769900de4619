// What the CTI control blocks need of the CTI configuration download, which sits above them (cti/download,
// InstallCtiConfigurationDownload installs it in both programs). Main thread only.
#pragma once

#include "controller/seams/installed.h"

class CTICtrlBlock;

// The CTI configuration download: every configuration table to one CTI server.
class CtiConfigurationDownload {
  public:
    virtual ~CtiConfigurationDownload() = default;
    // The whole configuration to `block`'s CTI server (its XRB handle), whatever the block's state or
    // presence: one or more CTI_CONFIGURE_REQ messages (class 17, type 5) per section, each begun with
    // CTICtrlBlock::ReserveConfigUpdateHeader (update kind 1, the table, incremental flag 0), in the order
    // of tables 11, 1, 2, 4, 3, 5, 6, 7, 8, 9, 12, 13, 14, 10, and last a section of table 0 without
    // records (the end of the download). While the KQ is not configured it sends what there is.
    // Called on the main thread when the block enters CTI_IDLE (before CTI_SET_ACTIVE_REQ), from
    // CTICtrlBlock::MakeCTIStandby, and when a CTI server side that is not the block's active one answers
    // its idle request while the block has no active side. It must not change the block's state.
    // By default nothing is sent.
    virtual void SendConfigurationData(CTICtrlBlock& /*block*/) {}
};
// The programs install the download of cti/download; without it nothing is sent (tests install doubles).
QVO_SEAM(CtiConfigurationDownload)
