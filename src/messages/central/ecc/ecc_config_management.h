// ECCConfigManagement: the process-wide table of expanded call variable definitions, in the order of
// addition (a deletion closes the gap), filled by the controller's configuration handling (add on
// configuration or state transfer, update, delete). Lookups are linear: by id the first entry with that
// id, by name the first whose EnterpriseName equals the text (case-sensitive). It also owns the ECC
// detail-trace switch. A set of static operations over one table; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/central/ecc/ecc_errors.h"

namespace ecc {

struct ECCExpandedCallVariable {
    int32_t ExpandedCallVariableID = 0;
    std::string EnterpriseName;
    int32_t MaximumLength = 0;
    // Valid indexes of an array variable: 0 to MaximumArraySize - 1.
    int32_t MaximumArraySize = 0;
    // 1 for an array variable, 0 for a scalar.
    int32_t Array = 0;
};

class ECCConfigManagement {
  public:
    // -2 (traced) when the id is defined already.
    static int32_t AddVariable(int32_t id, const std::string& name, int32_t maximumLength,
                               int32_t maximumArraySize, int32_t array);
    // Overwrites all five fields; -3 (traced) when unknown.
    static int32_t UpdateVariable(int32_t id, const std::string& name, int32_t maximumLength,
                                  int32_t maximumArraySize, int32_t array);
    // -3 (traced) when unknown.
    static int32_t DeleteVariable(int32_t id);
    // Copies the definition; -3 without a trace when unknown.
    static int32_t GetVariable(int32_t id, ECCExpandedCallVariable& definition);
    static int32_t GetVariableByName(const std::string& name, ECCExpandedCallVariable& definition);
    // Position of the definition in the table; -3 when unknown.
    static int32_t FindVariable(int32_t id, int32_t& position);
    // Appends a copy of every definition, in table order.
    static int32_t GetAllVariables(std::vector<ECCExpandedCallVariable>& definitions);
    static int32_t DeleteAllVariables();
    // The ECC detail-trace switch (nothing in the process turns it on; the trace-mask bit 0x10000 does).
    static int32_t SetECCTraceFlag(int32_t flag);
};

}  // namespace ecc
