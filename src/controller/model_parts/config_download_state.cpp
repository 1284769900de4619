/*
 * Describes the two configuration parts to their owners' state records, one run per call, so a
 * part's members can lie apart in the record. Each m_Binding is left out, because it holds
 * pointers that mean nothing in another process.
 */
#include "controller/model_parts/config_download_state.h"

#include "controller/model_parts/part_field.h"

void ConfigDownloadState::DescribeFields(StdObjectBase& owner, Run run) {
    switch (run) {
        case Run::kDownload:
            QVO_PART_FIELD(owner, m_PhysicalControllerID, FT_LONG);
            QVO_PART_FIELD(owner, m_Configured, FT_BOOL);
            QVO_PART_FIELD(owner, m_ConfigState, FT_LONG);
            QVO_PART_FIELD(owner, m_ConfigTransactionID, FT_LONG);
            return;
        case Run::kRouterMidnight:
            // A pending request's marker, -2 or -3, shares this field with the time, so it goes
            // into the record the same way.
            QVO_PART_FIELD(owner, m_RouterMidnight, FT_SHORT);
            return;
    }
}

void ConfigVersions::DescribeFields(StdObjectBase& owner, Run run) {
    switch (run) {
        case Run::kRevisionsAndSequences:
            QVO_PART_FIELD(owner, m_ICRevisionNumber, FT_LONG);
            QVO_PART_FIELD(owner, m_PDRevisionNumber, FT_LONG);
            QVO_PART_FIELD(owner, m_RCRevisionNumber, FT_LONG);
            // The sequence numbers are doubles, hence the eight-byte type, while the revisions are
            // 32-bit integers.
            QVO_PART_FIELD(owner, m_CurrentConfigSequenceNumber, FT_EIGHT_BYTES);
            QVO_PART_FIELD(owner, m_LastGoodConfigSequenceNumber, FT_EIGHT_BYTES);
            QVO_PART_FIELD(owner, m_ControllerConfigSequenceNumber, FT_EIGHT_BYTES);
            return;
        case Run::kClientType:
            QVO_PART_FIELD(owner, m_ClientType, FT_LONG);
            return;
    }
}
