// The admin requests of qvo-tdm where they differ from the common ones. A request that names one skill
// group names its priority too (a skill-group number carries the priority in its top 8 bits):
//  6  auto checksum: a running check is cancelled quietly unless the general trace bit (0x1) is on;
//  9  object dump: skill groups (kinds 3 and 16) with key kind 4 are looked up by number and priority
//     (key kind at offset 24, priority at offset 28 of the record, within the bytes the common form skips);
// 15  tracing control: the priority at offset 32 (negative: the number is the key as it stands);
// 24  skill-group tracing: the priority at offset 16 (as for 15), the value at 20;
// 50  skill-group dump: the priority at offset 16 (record of 20 bytes);
// 66  call-type list: answered on every KQ.
// Subtypes 74 and 75 have no handler. Installed by InstallTdmAdminRequests. Main thread.
#pragma once

#include <cstdint>

namespace admin {
struct AdminRequest;
}

namespace tdm_small_forms {

// The key of a skill group named by number and priority: (number AND 0xFFFFFF) OR (priority << 24).
int32_t SkillGroupKey(int32_t number, int32_t priority);
// The key of subtypes 15 and 24: the number as it stands for a negative priority, else SkillGroupKey.
int32_t TracingSkillGroupKey(int32_t number, int32_t priority);

void HandleTdmAutoChecksum(const admin::AdminRequest& request);
void HandleTdmDumpStruct(const admin::AdminRequest& request);
void HandleTdmTraceControl(const admin::AdminRequest& request);
void HandleTdmSkillGroupTracing(const admin::AdminRequest& request);
void HandleTdmShowSkillGroup(const admin::AdminRequest& request);

// Gives the admin channel the TDM forms of subtypes 6, 9, 15, 24, 50 and 66 and takes 74 and 75 out.
void InstallTdmAdminRequests();

}  // namespace tdm_small_forms
