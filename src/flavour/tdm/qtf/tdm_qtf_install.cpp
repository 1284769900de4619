#include "flavour/tdm/qtf/tdm_qtf_install.h"

#include "flavour/tdm/qtf/tdm_agent_event_detail.h"
#include "flavour/tdm/qtf/tdm_interval.h"
#include "flavour/tdm/qtf/tdm_qtf_link.h"
#include "flavour/tdm/qtf/tdm_qtf_tcd.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "statistics/skill_group/data/agent_group.h"

void InstallTdmQtfForms() {
    // The peripheral timers in qvo-tdm's numbering (the snapshot timer is kind 19), before any peripheral.
    PeripheralTimer::SetTVLKinds(false);
    // The skill groups of the TDM ACDs count from 0.
    AgentGroup::SetTVLClientTypes(false);
    // The QTF's reset of an unknown skill group names its priority.
    qtf_table_data::SetTVLResetTrace(false);
    tdm_qtf::InstallTdmIntervals();
    tdm_qtf::InstallTdmQtfLink();
    tdm_qtf::InstallTdmAgentRecords();
    tdm_qtf::InstallTdmQtfTcdRelay();
}
