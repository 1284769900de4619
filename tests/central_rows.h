// Rows of the central controller's tables as central-sim sends them in a section, for the node tests.
#pragma once

#include <cstdint>
#include <string>

#include "config/decoders/config_rows_test_support.h"

namespace central_rows {

// A peripheral row (table 10): ID, routing client (0xFFFF: none), client type and name; the other settings
// are those every node test uses.
inline config_rows_test::Row PeripheralRow(uint16_t id, int16_t clientType, const std::string& name,
                                           uint16_t routingClient = 0xFFFF, int32_t vruType = 0) {
    config_rows_test::Row row;
    row.U16(id).U16(routingClient).U16(30).U16(1).U16(5).U16(static_cast<uint16_t>(clientType));
    row.I32(7).U16(10).U16(1).I32(3).U16(1).U8(1).U8(0).U8(1).U8(0).U8(0).U8(0);
    row.I32(4).I32(50).I32(vruType);
    return row.Str(name).Str("").Str("");
}

// A routing client (table 13) "RC44" of the given ID, with the settings every routing node test uses.
inline config_rows_test::Row RoutingClientRow(uint16_t id) {
    config_rows_test::Row row;
    row.U16(id).U16(0).I32(6).I32(3).I32(9).I32(0).I32(1).I32(0);
    return row.Str("RC44").Str("").Str("");
}

// A skill group of peripheral 5000 in the voice MRD (table 5): its skill target ID and peripheral number; a
// priority sub-group (priority 1 and up) names its base skill group's skill target id.
inline config_rows_test::Row SkillGroupRow(int32_t id, int32_t number, uint16_t priority = 0,
                                           int32_t baseID = -1) {
    config_rows_test::Row row;
    row.I32(id).I32(number).I32(0).I32(0).I32(baseID == -1 ? id : baseID).U16(priority).U16(5000).I32(1);
    row.U8(0).U8(0).U8(1).U8(0);
    return row.I32(0).I32(-1).Str("").Str("").Str("sales").Str("").Str("");
}

// A voice service of peripheral 5000 (table 2): its skill target ID and peripheral number, a service level
// threshold of 20 seconds and one member skill group (skill target ID; -1: none).
inline config_rows_test::Row ServiceRow(int32_t id, int32_t number, int32_t memberSkillGroup = -1) {
    config_rows_test::Row row;
    row.I32(id).I32(number).I32(0).I32(20).U8(1).U8(0).U16(5000).U16(memberSkillGroup == -1 ? 0 : 1).I32(1);
    row.U8(0).U8(0).Str("").Str("").Str("svc").Str("").Str("PR1");
    if (memberSkillGroup != -1) row.I32(memberSkillGroup).I32(1);
    return row;
}

// An agent of peripheral 5000 configured for one skill group, with one service type (and its padding).
inline config_rows_test::Row AgentRow(int32_t id, const std::string& number, int32_t skillGroup) {
    config_rows_test::Row row;
    row.I32(id)
        .I32(-1)
        .U16(5000)
        .I32(-1)
        .U16(1)
        .U16(1)
        .U16(0)
        .U16(0)
        .U8(0)
        .U8(0)
        .U8(1)
        .U8(0)
        .I32(-1)
        .U8(0)
        .U8(0);
    for (const std::string& text :
         {std::string(""), std::string("secret"), number, std::string("ann.lee"), std::string("Ann"),
          std::string("Lee"), std::string("alee"), std::string(""), std::string("")})
        row.Str(text);
    return row.I32(skillGroup).U16(3).U16(0);
}

// A network trunk group (table 9) for any peripheral.
inline config_rows_test::Row NetworkTrunkGroupRow(int32_t id) {
    return config_rows_test::Row().I32(id).I32(0xFFFF).I32(0);
}

// A trunk group of peripheral 5000 (table 6): its ID, network trunk group and peripheral number, 24
// trunks configured, extension "7000".
inline config_rows_test::Row TrunkGroupRow(int32_t id, int32_t networkTrunkGroup, int32_t number) {
    config_rows_test::Row row;
    row.I32(id).I32(networkTrunkGroup).U16(5000).U16(0).I32(number).I32(0).I32(24);
    return row.Str("7000").Str("");
}

// A trunk of peripheral 5000 (table 4): its ID, peripheral number and trunk group ID.
inline config_rows_test::Row TrunkRow(int32_t id, int32_t number, int32_t trunkGroup) {
    return config_rows_test::Row().I32(id).U16(5000).U16(0).I32(number).I32(trunkGroup);
}

// A route (table 3) whose service and target are the service of that skill target ID (target type 2).
inline config_rows_test::Row RouteRow(int32_t id, int32_t service) {
    return config_rows_test::Row().I32(id).I32(service).I32(0).I32(service).I32(2);
}

// A peripheral target (table 7): its ID, route, network trunk group and DNIS (delay before queue 5).
inline config_rows_test::Row TargetRow(int32_t id, int32_t route, int32_t networkTrunkGroup,
                                       const std::string& dnis) {
    return config_rows_test::Row().I32(id).I32(route).I32(5).I32(networkTrunkGroup).Str(dnis);
}

// A device target of the KQ (table 20): its network target ID, device target type 1 and device address type
// 1, no global address and no configuration parameter.
inline config_rows_test::Row DeviceTargetRow(int32_t id) {
    return config_rows_test::Row().I32(id).I32(1).I32(1).Str("").Str("");
}

// A media class (table 27): its ID and its default task life, task start time-out and maximum task
// duration (seconds).
inline config_rows_test::Row MediaClassRow(int32_t id, int32_t taskLife, int32_t startTimeout,
                                           int32_t maxDuration) {
    return config_rows_test::Row().I32(id).I32(taskLife).I32(startTimeout).I32(maxDuration);
}

// A media routing domain (table 28) of a media class, not interruptible, with the class's task timing, a
// service level threshold of 20 seconds (type 1), and its name.
inline config_rows_test::Row MediaRoutingDomainRow(int32_t id, int32_t mediaClass, const std::string& name) {
    config_rows_test::Row row;
    row.I32(id).I32(mediaClass).U8(0).U8(0).U8(0).U8(0).I32(-1).I32(-1).I32(20).U16(1).U16(0);
    return row.I32(-1).I32(0).I32(0).I32(0).Str(name).Str("");
}

}  // namespace central_rows
