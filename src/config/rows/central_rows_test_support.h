// Test helpers of the central table row decoders (tests and the fuzz target only): one decoder call for
// any table number of central_rows.h, the route and attribute rows included, rendering the record as
// "operation|field|field..." in the order of the record's fields (lists joined by commas).
#pragma once

#include <cstdint>
#include <string>

#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"
#include "config/rows/central_rows.h"

namespace central_rows_test {

using config_rows_test::Join;

// The plain fields go into the text first; the member list is built in its own string and appended
// last. Two members, skill target 5001 with priority 1 and 5002 with priority 2, end the text in
// "|5001:1,5002:2".
inline std::string Render(const config_rows::ServiceConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetSkillTargetID(), r.GetPeripheralNumber(), r.GetLastHHUpdateTime(),
         r.GetServiceLevelThreshold(), r.GetServiceLevelType(), r.GetPeripheralServiceLevelType(),
         r.GetPeripheralID(), r.GetNumServiceMembers(), r.GetMRDomainID(), r.GetUserDeletable(),
         r.GetExtension(), r.GetConfigParam(), r.GetEnterpriseName(), r.GetDescription(),
         r.GetPeripheralName());
    std::string members;
    // Runs to GetMemberCount, not to the NumServiceMembers field rendered above, so a test sees
    // the row's own number and the list side by side.
    for (int32_t i = 0; i < r.GetMemberCount(); ++i) {
        config_rows::ServiceMemberEntry entry;
        r.GetMember(i, &entry);
        members += (i != 0 ? "," : "") + std::to_string(entry.SkillGroupSkillTargetID) + ":" +
                   std::to_string(entry.Priority);
    }
    // The bar is written for an empty list too, so the list keeps its place as the last field and
    // a service without members ends in a bare "|".
    return out + "|" + members;
}
// The fields carry no names in the text, so position alone identifies them: a getter moved or
// inserted in this call shifts what follows it in an expected string.
inline std::string Render(const config_rows::SkillGroupConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetSkillTargetID(), r.GetPeripheralNumber(), r.GetLastHHUpdateTime(),
         r.GetAvailableHoldoffDelay(), r.GetBaseSkillTargetID(), r.GetPriority(), r.GetPeripheralID(),
         r.GetMRDomainID(), r.GetIsIPTA(), r.GetIsDefaultEntry(), r.GetUserDeletable(), r.GetPQID(),
         r.GetDepartmentID(), r.GetExtension(), r.GetConfigParam(), r.GetEnterpriseName(), r.GetDescription(),
         r.GetPeripheralName());
    return out;
}
// Example: operation 1, trunk 5, peripheral 5000, peripheral number 12 and trunk group 3 give
// "1|5|5000|12|3".
inline std::string Render(const config_rows::TrunkConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetTrunkID(), r.GetPeripheralID(), r.GetPeripheralNumber(), r.GetTrunkGroupID());
    return out;
}
inline std::string Render(const config_rows::TrunkGroupConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetTrunkGroupID(), r.GetNetworkTrunkGroupID(), r.GetPeripheralID(), r.GetPeripheralNumber(),
         r.GetLastHHUpdateTime(), r.GetNumTrunksConfigured(), r.GetExtension(), r.GetConfigParam());
    return out;
}
inline std::string Render(const config_rows::ServiceArrayConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetSkillTargetID(), r.GetNumMembers());
    std::string members;
    // An empty string marks the first entry, since std::to_string never returns an empty text:
    // members 7 and 8 become "7,8".
    for (int32_t member : r.GetMembers()) members += (members.empty() ? "" : ",") + std::to_string(member);
    return out + "|" + members;
}
inline std::string Render(const config_rows::RoutingClientConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetRoutingClientID(), r.GetTimeoutThreshold(), r.GetLateThreshold(), r.GetTimeoutLimit(),
         r.GetDefaultMediaRoutingDomainID(), r.GetCongestionTreatmentMode(), r.GetName(), r.GetConfigParam(),
         r.GetCongestionTreatmentLabel());
    return out;
}
inline std::string Render(const config_rows::TranslationRouteConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetSkillTargetID(), r.GetType());
    return out;
}
inline std::string Render(const config_rows::ServiceLevelThresholdConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetPeripheralID(), r.GetMRDomainID(), r.GetServiceLevelThreshold(), r.GetServiceLevelType());
    return out;
}
inline std::string Render(const config_rows::CallTypeConfigRecord& r) {
    std::string out = std::to_string(r.GetOperation());
    Join(out, r.GetCallTypeID(), r.GetServiceLevelThreshold(), r.GetServiceLevelType(),
         r.GetPeripheralName());
    return out;
}
// This forwarding overload is needed because DecodeAs looks for Render in this namespace and in
// the record's own, config_rows; the one in config_rows_test would not be found there.
inline std::string Render(const config_rows::AttributeConfigRecord& r) {
    return config_rows_test::Render(r);
}

// Pairs a record's static Read with the Render overload of the same type. A new record needs its
// overload above this template: the records live in config_rows, so argument-dependent lookup
// would not find one declared later in central_rows_test.
template <class Record>
bool DecodeAs(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
              config_rows::RowReporter& reporter, std::string* rendered) {
    Record record;
    // A refused row leaves here before rendered is written, so the caller's string keeps its old
    // content.
    if (!Record::Read(operation, cursor, end, record, reporter)) return false;
    // rendered may be null, for a caller that wants just the decoding and the cursor's move.
    if (rendered != nullptr) *rendered = Render(record);
    return true;
}

// Decodes one row of `table` (2 to 6, 11, 13, 22, 32, 36, 38); another table: false, nothing reported.
// The route row's reader reports nothing.
inline bool DecodeRow(uint16_t table, int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                      config_rows::RowReporter& reporter, std::string* rendered) {
    using namespace config_rows;
    switch (table) {
        // Routes cannot go through DecodeAs: the record comes from config_rows_kq, its Read takes
        // pointers and no reporter, and its values are public members instead of getters. The same
        // text form is therefore written out here.
        case kTableRoutes: {
            config_rows_kq::RouteConfigRecord r;
            if (!config_rows_kq::RouteConfigRecord::Read(operation, &cursor, end, &r)) return false;
            if (rendered != nullptr) {
                *rendered = std::to_string(r.Operation);
                Join(*rendered, r.RouteID, r.ServiceSkillTargetID, r.LastHHUpdateTime, r.SkillTargetID,
                     r.SkillTargetType);
            }
            return true;
        }
        case kTableServices:
            return DecodeAs<ServiceConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableTrunks:
            return DecodeAs<TrunkConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableSkillGroups:
            return DecodeAs<SkillGroupConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableTrunkGroups:
            return DecodeAs<TrunkGroupConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableServiceArrays:
            return DecodeAs<ServiceArrayConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableRoutingClients:
            return DecodeAs<RoutingClientConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableTranslationRoutes:
            return DecodeAs<TranslationRouteConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableServiceLevelThreshold:
            return DecodeAs<ServiceLevelThresholdConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableCallType:
            return DecodeAs<CallTypeConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableAttribute:
            return DecodeAs<AttributeConfigRecord>(operation, cursor, end, reporter, rendered);
        // Returns before any read, so cursor, reporter and rendered stay as they were. The result
        // alone does not tell this from a refused row; a case added above needs its number in
        // kDecodedTables as well.
        default:
            return false;
    }
}

// The table numbers DecodeRow reads.
inline constexpr uint16_t kDecodedTables[] = {2, 3, 4, 5, 6, 11, 13, 22, 32, 36, 38};

}  // namespace central_rows_test
