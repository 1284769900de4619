// The CTI control blocks as the lower layers reach them: the configuration tables' CTI servers (their
// incremental configuration updates), the KVQ sender's list of CTI connections and the peripherals' list
// of present CTI servers. InstallCtiBlocks installs all three and the CTI seconds of an interval that the
// peripheral statistics report (CtiBlockServerTime), and has the blocks forget the partner side's
// CTI server when the partner goes out of service. Main thread only.
#pragma once

#include <vector>

#include "config/model_objects/cti_config_targets.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/peripheral/services/peripheral_cti_services.h"
#include "statistics/peripheral/cti_server_time.h"

class CtiBlockTargets : public CtiConfigTargets, public CTICtrlBlockList, public PeripheralCtiServices {
  public:
    // CtiConfigTargets: every block in list order, present or not (the configuration tables send their
    // incremental updates to every CTI control block; a block that is not present is sent the whole
    // configuration when it next enters CTI_IDLE); an update goes out as CTI_CONFIGURE_REQ (type 5).
    std::vector<CtiBlockRef> CtiBlocks() override;
    void SendCtiConfigUpdate(const CtiBlockRef& block, const uint8_t* body, size_t length) override;
    // CTICtrlBlockList: every block with its presence.
    void GetCTICtrlBlockList(std::vector<CTICtrlBlockEntry>& blocks) override;
    bool TraceKVQMessages() override;
    // PeripheralCtiServices: the present blocks in list order (a peripheral's device-target service and
    // abort indications go to each). Failing a peripheral's pending third-party requests and telling the
    // CTI servers it is off line keep the interface's defaults until the third-party request services are
    // built.
    std::vector<PresentCTIServer> PresentCTIServers() override;
};

// The peripheral statistics' CTI seconds of an interval: the blocks' active seconds in it
// (CTICtrlBlock::GetActiveTimeInHalfHour, minutes 0 counting as 30).
class CtiBlockServerTime : public CtiServerTime {
  public:
    int32_t ConnectedSecondsInInterval(uint64_t intervalStart, int32_t minutes, bool clear) override;
};

// Installs the blocks' targets, the CTI seconds of the peripheral statistics and the partner-side
// listener (once; later calls do nothing).
void InstallCtiBlocks();
