// The small forms of qvo-tdm: the Zelvo skill-group data (skill_group_data_pub.h), published with each
// real-time send of a skill group and for each agent snapshot request, and the registry switch of the QEX
// service (tdm_registry_settings.h), read once at start-up, and the automatic checksum's own trace while
// missing data is in progress, the agent payloads of Zelvo (tdm_agent_payloads.h) and the admin requests
// (tdm_admin_requests.h). Called by qvo-tdm's main after the common
// subsystems and the other TDM forms.
#pragma once

inline constexpr const char* kTdmAutoChecksumMissingDataTrace =
    "AutoChecksum: not available while Missing Data is progress";

void InstallTdmSmallForms();
