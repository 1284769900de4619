#include "statistics/skill_group/data/skill_group_elements.h"

// The element table and the mask are inline in the header; this unit checks the table once.
static_assert(kSkillGroupElements[SKILL_GROUP_NET_CONFERENCED_OUT_CALLS_TIME_TODAY].bucketField ==
              AgentGroup::kNetConferencedOutCallsTimeToday);
static_assert(kSkillGroupElements[SKILL_GROUP_NUM_APPLICATION_AVAILABLE].dataElement ==
              SkillGroupWZUData::kNumApplicationAvailable);
static_assert(!kSkillGroupElements[28].vruSupplied && kSkillGroupElements[29].vruSupplied &&
              !kSkillGroupElements[87].vruSupplied && kSkillGroupElements[88].vruSupplied);
