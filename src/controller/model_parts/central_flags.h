// The KQ-wide flags the central controller sets for the whole node: congestion control and the label text,
// the QEX switches, single sign-on and the global secure flag, and maintenance mode's flags. Held by the
// control block as one typed part (QVOCtrlBlock::Flags) and carried by its state transfer; the
// configuration tables and maintenance mode set them, everything else reads them. Plain data.
#pragma once

#include <cstdint>

class StdObjectBase;

struct CentralFlags {
    // The flags take three runs of the control block's state record (see QVOCtrlBlock::DefineFields).
    enum class Run {
        kCongestionAndLabel,      // m_nCongestionLevel ... m_LabelString
        kQEX,                     // m_opControllerQEXEnabled, m_opControllerQEXAutoConfigEnabled
        kSecurityAndMaintenance,  // m_SSOEnabled ... m_MaintModeKQAgentSwitchedOver
        kServiceRequestType,      // m_KQServiceRequestType (qvo-tdm only)
    };
    // Adds the run's members to the owner's record, in record order, under their own names. qvo-tdm's
    // record (`tdm`) has m_QEXEnabled after m_opControllerQEXEnabled and m_KQServiceRequestType, and no
    // single sign-on, third-party blocking or closed-peripheral members.
    void DescribeFields(StdObjectBase& owner, Run run, bool tdm = false);

    // Congestion control: the level and reduction the router reports, the configured treatment mode (-1 until
    // the configuration gives one), and the node's label text (owned, malloc'd; null until configured).
    int16_t m_nCongestionLevel = 0;
    int16_t m_nReductionPercent = 0;
    int32_t m_CongestionTreatmentMode = -1;
    char* m_LabelString = nullptr;
    // QEX publishing and its automatic configuration exchange, each 0 or 1.
    uint8_t m_opControllerQEXEnabled = 0;
    uint8_t m_opControllerQEXAutoConfigEnabled = 0;
    // Single sign-on and the global secure flag of the configuration; maintenance mode's flags.
    int16_t m_SSOEnabled = 0;
    uint8_t m_GlobalSecureFlag = 0;
    uint8_t m_BlockTPRequestsForMM = 0;
    uint8_t m_MaintModeAllowGenericKQ = 0;
    int16_t m_MaintModePeripheralClosed = 0;
    uint8_t m_MaintModeKQAgentSwitchedOver = 0;
    // qvo-tdm: which request a side's machine details go out in (1 the QEX service registration, 2 the KQ
    // service request, 0 none; settled by each congestion-control row of operation 1 or 3), and whether the
    // QEX (Zelvo) service may be used at all (the registry's DisableQEXServiceForTDM clears it).
    int32_t m_KQServiceRequestType = 0;
    uint8_t m_QEXEnabled = QEXEnabledSetting();

    // The registry's QEX switch of qvo-tdm, read at start-up, that a new control block takes (1 unless the
    // registry disables the service). Main thread.
    static uint8_t& QEXEnabledSetting() {
        static uint8_t enabled = 1;
        return enabled;
    }
};
