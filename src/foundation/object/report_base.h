// PerfObject and ConfigReport: plain, non-virtual bases that sit beside StdObject (after it in the base
// list) in the model classes that report statistics or configuration. Their members are described by the
// derived classes' own DefineFields and used by their reporting code.
#pragma once

#include <cstdint>

class PerfObject {
  public:
    int32_t m_ReportingInterval = 3600000;  // milliseconds
    int32_t m_LastMissingReportTime = 0;    // ms of controller time
    int32_t m_LastReportTime = 0;           // ms of controller time
};

class ConfigReport {
  public:
    int32_t m_Configured = 0;
    int32_t m_Status = 0;
    int32_t m_NumReferenced = 0;
};
