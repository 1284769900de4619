// The XRB client's counter export over the process's counter facility (the machine's shared counter
// table): the program installs it with XrbSetCounterExport.
#pragma once

#include <cstdint>
#include <string>

#include "transport/xrb/xrb_perf_counters.h"
#include "zelvo/qex/server/qex_perf_monitor.h"

class XrbCounterExportOverFacility : public XrbCounterExport {
  public:
    // facility null: the installed facility at each call.
    explicit XrbCounterExportOverFacility(PerfCounterFacility* facility = nullptr) : m_Facility(facility) {}
    int32_t AddObject(int32_t object) override;
    void RemoveObject(int32_t object) override;
    int32_t AddInstance(int32_t object, const std::string& instance) override;
    void RemoveInstance(int32_t object, const std::string& instance) override;
    int32_t UpdateCounter(int32_t object, const std::string& instance, int32_t counter,
                          int32_t value) override;

  private:
    PerfCounterFacility* Facility() const {
        return m_Facility != nullptr ? m_Facility : GetPerfCounterFacility();
    }
    PerfCounterFacility* m_Facility;
};
