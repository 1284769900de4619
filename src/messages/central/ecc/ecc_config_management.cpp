/*
 * Keeps the definitions of expanded call variables in one vector that every operation reaches
 * through Table(). The operations by id go through FindVariable, which turns an id into a
 * position: adding requires that the search fails, while updating and deleting require that it
 * succeeds. Changes are traced as details and refused changes as errors, while plain lookups stay
 * silent and leave reporting to their caller.
 */
#include "messages/central/ecc/ecc_config_management.h"

#include "messages/central/ecc/ecc_trace.h"

namespace ecc {
namespace {

std::vector<ECCExpandedCallVariable>& Table() {
    // A function-local static is built at the first call, so the table exists even for a caller
    // that runs during static initialisation.
    static std::vector<ECCExpandedCallVariable> table;
    return table;
}

// "<Kind> Expanded Call Variable <what>: ..." with the array form adding MaximumArraySize.
void TraceDefinition(const ECCExpandedCallVariable& v, const char* what) {
    if (v.Array == 1) {
        TraceBase::ECCTraceDetail(
            "Array Expanded Call Variable %s: ExpandedCallVariableID = %d, EnterpriseName = %s, "
            "MaximumLength = "
            "%d, MaximumArraySize = %d",
            what, v.ExpandedCallVariableID, v.EnterpriseName.c_str(), v.MaximumLength, v.MaximumArraySize);
    } else {
        TraceBase::ECCTraceDetail(
            "Scalar Expanded Call Variable %s: ExpandedCallVariableID = %d, EnterpriseName = %s, "
            "MaximumLength = "
            "%d",
            what, v.ExpandedCallVariableID, v.EnterpriseName.c_str(), v.MaximumLength);
    }
}

}  // namespace

int32_t ECCConfigManagement::AddVariable(int32_t id, const std::string& name, int32_t maximumLength,
                                         int32_t maximumArraySize, int32_t array) {
    ECCExpandedCallVariable existing;
    // A miss is the normal case here, which is why the lookup must not trace. Only the id is
    // compared: a name already used by another id is accepted, and GetVariableByName then keeps
    // returning the earlier entry.
    if (GetVariable(id, existing) == ECC_ERROR_SUCCESS) {
        TraceBase::ECCTraceError(
            "Attempt to add a variable that is already defined. ExpandedCallVariableID = %d", id);
        return ECC_ERROR_VARIABLE_EXISTS;
    }
    Table().push_back({id, name, maximumLength, maximumArraySize, array});
    TraceDefinition(Table().back(), "was added");
    return ECC_ERROR_SUCCESS;
}

int32_t ECCConfigManagement::UpdateVariable(int32_t id, const std::string& name, int32_t maximumLength,
                                            int32_t maximumArraySize, int32_t array) {
    int32_t position = 0;
    if (FindVariable(id, position) != ECC_ERROR_SUCCESS) {
        TraceBase::ECCTraceError(
            "Attempt to update a variable that is not defined.  ExpandedCallVariableID = %d", id);
        return ECC_ERROR_VARIABLE_NOT_DEFINED;
    }
    ECCExpandedCallVariable& v = Table()[static_cast<size_t>(position)];
    // Assigning in place keeps the entry's position, and so the order that GetAllVariables
    // reports. The name may change as well, after which the old name is no longer found for this
    // entry.
    v = {id, name, maximumLength, maximumArraySize, array};
    TraceDefinition(v, "was updated");
    return ECC_ERROR_SUCCESS;
}

int32_t ECCConfigManagement::DeleteVariable(int32_t id) {
    int32_t position = 0;
    if (FindVariable(id, position) != ECC_ERROR_SUCCESS) {
        TraceBase::ECCTraceError(
            "Attempt to delete a variable that is not defined.  ExpandedCallVariableID = %d", id);
        return ECC_ERROR_VARIABLE_NOT_DEFINED;
    }
    // Traced before the erase, because the trace reads the entry itself. The erase then moves
    // later entries down, so positions obtained earlier from FindVariable no longer hold.
    TraceDefinition(Table()[static_cast<size_t>(position)], "will be deleted");
    Table().erase(Table().begin() + position);
    return ECC_ERROR_SUCCESS;
}

int32_t ECCConfigManagement::GetVariable(int32_t id, ECCExpandedCallVariable& definition) {
    int32_t position = 0;
    if (FindVariable(id, position) != ECC_ERROR_SUCCESS) return ECC_ERROR_VARIABLE_NOT_DEFINED;
    definition = Table()[static_cast<size_t>(position)];
    return ECC_ERROR_SUCCESS;
}

int32_t ECCConfigManagement::GetVariableByName(const std::string& name, ECCExpandedCallVariable& definition) {
    for (const ECCExpandedCallVariable& v : Table()) {
        if (v.EnterpriseName == name) {
            definition = v;
            return ECC_ERROR_SUCCESS;
        }
    }
    return ECC_ERROR_VARIABLE_NOT_DEFINED;
}

int32_t ECCConfigManagement::FindVariable(int32_t id, int32_t& position) {
    const std::vector<ECCExpandedCallVariable>& table = Table();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].ExpandedCallVariableID == id) {
            // The position is written only on a hit; after a miss the caller's variable keeps its
            // old value.
            position = static_cast<int32_t>(i);
            return ECC_ERROR_SUCCESS;
        }
    }
    return ECC_ERROR_VARIABLE_NOT_DEFINED;
}

int32_t ECCConfigManagement::GetAllVariables(std::vector<ECCExpandedCallVariable>& definitions) {
    // The caller's existing entries stay in front; pass an empty vector to get just the table.
    definitions.insert(definitions.end(), Table().begin(), Table().end());
    return ECC_ERROR_SUCCESS;
}

int32_t ECCConfigManagement::DeleteAllVariables() {
    // The count has to be read before the clear, or it would be 0.
    TraceBase::ECCTraceDetail("Deleting all Expanded Call Variables: Count = %d",
                              static_cast<int32_t>(Table().size()));
    Table().clear();
    return ECC_ERROR_SUCCESS;
}

int32_t ECCConfigManagement::SetECCTraceFlag(int32_t flag) {
    SetECCDetailSwitch(flag != 0);
    return ECC_ERROR_SUCCESS;
}

}  // namespace ecc
