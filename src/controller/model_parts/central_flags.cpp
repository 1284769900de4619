/*
 * Adds the flags to the owner's state record one run per call, so the caller decides where in the
 * record each run goes.
 */
#include "controller/model_parts/central_flags.h"

#include "controller/model_parts/part_field.h"

void CentralFlags::DescribeFields(StdObjectBase& owner, Run run, bool tdm) {
    switch (run) {
        case Run::kCongestionAndLabel:
            QVO_PART_FIELD(owner, m_nCongestionLevel, FT_SHORT);
            QVO_PART_FIELD(owner, m_nReductionPercent, FT_SHORT);
            QVO_PART_FIELD(owner, m_CongestionTreatmentMode, FT_LONG);
            // The one member described as a string: the field is a char pointer, which is null
            // until a label is configured.
            QVO_PART_FIELD(owner, m_LabelString, FT_C_STRING);
            break;
        case Run::kQEX:
            QVO_PART_FIELD(owner, m_opControllerQEXEnabled, FT_BYTE);
            if (tdm) QVO_PART_FIELD(owner, m_QEXEnabled, FT_BYTE);
            QVO_PART_FIELD(owner, m_opControllerQEXAutoConfigEnabled, FT_BYTE);
            break;
        case Run::kSecurityAndMaintenance:
            // With tdm set this run shrinks from six members to three, so both ends of a transfer
            // must pass the same value.
            if (!tdm) QVO_PART_FIELD(owner, m_SSOEnabled, FT_SHORT);
            QVO_PART_FIELD(owner, m_GlobalSecureFlag, FT_BYTE);
            if (!tdm) QVO_PART_FIELD(owner, m_BlockTPRequestsForMM, FT_BYTE);
            QVO_PART_FIELD(owner, m_MaintModeAllowGenericKQ, FT_BYTE);
            if (!tdm) QVO_PART_FIELD(owner, m_MaintModePeripheralClosed, FT_SHORT);
            QVO_PART_FIELD(owner, m_MaintModeKQAgentSwitchedOver, FT_BYTE);
            break;
        case Run::kServiceRequestType:
            // Without tdm this run adds nothing.
            if (tdm) QVO_PART_FIELD(owner, m_KQServiceRequestType, FT_LONG);
            break;
    }
}
