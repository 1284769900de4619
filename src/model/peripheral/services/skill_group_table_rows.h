// The central controller's skill-group rows as the peripheral's table rows hand them on: the skill-group
// statistics create, re-key and delete their statistics objects (`AgentGroupPerform`) and tell the CTI
// clients and the QTF. The programs install the skill-group statistics as the provider; the default takes
// no row, and the peripheral then keeps only the skill target (tests install doubles). Main thread only.
#pragma once

#include "controller/seams/installed.h"

class Peripheral;
class QVOCtrlBlock;
namespace config_rows {
class SkillGroupConfigRecord;
}

class SkillGroupTableRows {
  public:
    virtual ~SkillGroupTableRows() = default;
    // Applies one base skill-group row of the peripheral → false when the row was not taken.
    virtual bool ConfigureSkillGroupTable(QVOCtrlBlock& /*block*/, Peripheral& /*peripheral*/,
                                          const config_rows::SkillGroupConfigRecord& /*record*/) {
        return false;
    }
    // Every skill group of the peripheral removed (its tear-down, after its agents).
    virtual void RemoveAllAgentGroupPerforms(Peripheral& /*peripheral*/) {}
};

QVO_SEAM(SkillGroupTableRows)
