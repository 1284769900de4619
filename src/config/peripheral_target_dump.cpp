// The dump of a peripheral target: one line under the table's heading, with the peripheral trunk groups of
// its network trunk group.
#include <cstdio>
#include <string>

#include "config/config_table_objects.h"
#include "config/peripheral_target_trunk_groups.h"

QVO_SEAM_DEFINE(PeripheralTargetTrunkGroups)

void PeripheralTarget::DumpHeader() {
    StdObjectDumpPrintf(
        "PerTgtID  DNIS            NetworkTGID     RouteID   ServiceP#  SkillTgtType  DelayBefQ "
        "Periph#\\TG#\n");
}

void PeripheralTarget::Dump() {
    std::string text = DumpLine();
    // The line is passed as an argument, not as the format, so a percent sign in the DNIS is
    // printed as it is.
    StdObjectDumpPrintf("%s", text.c_str());
}

std::string PeripheralTarget::DumpLine() const {
    char part[160];
    // A long DNIS pushes the later columns to the right, and the text is cut at 159 characters
    // instead of overrunning the buffer.
    std::snprintf(part, sizeof part, "%8d  %-16s  %8d    %8d  %8d       %2d        %8d  ",
                  m_PeripheralTargetID, m_DNIS.c_str(), m_NetworkTrunkGroupID, m_RouteID,
                  m_ServicePeripheralNumber, m_SkillTargetType, m_DelayBeforeQueue);
    std::string line = part;
    for (const PeripheralTargetTrunkGroup& group :
         GetPeripheralTargetTrunkGroups().TrunkGroupsOf(m_NetworkTrunkGroupID)) {
        // Right- and left-aligned around the backslash, a pair takes 19 characters as long as
        // neither number exceeds eight.
        std::snprintf(part, sizeof part, "%8d\\%-8d  ", group.peripheralID, group.trunkGroupNumber);
        line += part;
    }
    return line + "\n";
}
