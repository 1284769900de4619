/*
 * One element list expands into a name table and a merge-rule table that share their index with
 * the value array, so one Element number finds all three. Describing the fields walks the values
 * in a fixed order of runs, while merging walks them by index and lets the rule table pick the
 * case.
 */
#include "statistics/skill_group/data/skill_group_wzu_data.h"

IMPLEMENT_STD_CLASS(SkillGroupWZUData, StdObject)

namespace {

constexpr const char* kNames[SkillGroupWZUData::kElementCount] = {
#define QVO_SG_WZU_NAME(name, rule) "m_" #name,
    QVO_SKILL_GROUP_WZU_ELEMENTS(QVO_SG_WZU_NAME)
#undef QVO_SG_WZU_NAME
};

constexpr SkillGroupWZUData::MergeRule kRules[SkillGroupWZUData::kElementCount] = {
#define QVO_SG_WZU_RULE(name, rule) SkillGroupWZUData::rule,
    QVO_SKILL_GROUP_WZU_ELEMENTS(QVO_SG_WZU_RULE)
#undef QVO_SG_WZU_RULE
};

// Element numbers (from 1) in the order of the member description.
struct Run {
    int32_t first;
    int32_t last;
};
// Fields are added in the order of these runs, which cover each number from 1 to 143 once: 41 + 22
// + 27 + 42 + 1 + 1 + 9 = 143.
constexpr Run kDescribedRuns[] = {{1, 41}, {69, 90}, {42, 68}, {91, 132}, {134, 134}, {133, 133}, {135, 143}};

}  // namespace

const char* SkillGroupWZUData::ElementName(Element element) {
    return element >= 0 && element < kElementCount ? kNames[element] : "";
}

SkillGroupWZUData::MergeRule SkillGroupWZUData::RuleOf(Element element) {
    return element >= 0 && element < kElementCount ? kRules[element] : kNone;
}

void SkillGroupWZUData::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    for (const Run& run : kDescribedRuns) {
        for (int32_t number = run.first; number <= run.last; ++number) {
            LongVariable& element = m_Elements[number - 1];
            AddField(&element, FT_EMBEDDED, static_cast<int32_t>(sizeof(element)), kNames[number - 1]);
        }
    }
    (void)withStatics;
}

void SkillGroupWZUData::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    TouchAll();
}

void SkillGroupWZUData::Merge(const SkillGroupWZUData& source, int32_t copy) {
    // The loop writes m_Elements directly, past operator[], so the marks have to be set here.
    TouchAll();
    for (int32_t k = 0; k < kElementCount; ++k) {
        const int32_t from = source.m_Elements[k].Get();
        LongVariable& to = m_Elements[k];
        switch (kRules[k]) {
            case kCopy:
                if (copy != 0 && from >= 0) to.SetValue(from);
                break;
            case kSum: {
                const int32_t current = to.Get();
                // A source of 0 counts as set: -1 merged with 0 becomes 0, while -1 merged with -1
                // stays -1.
                if (current < 0) {
                    if (from >= 0) to.SetValue(from);
                } else if (from > 0) {
                    // Added as unsigned, a sum past INT32_MAX wraps instead of being undefined.
                    to.SetValue(
                        static_cast<int32_t>(static_cast<uint32_t>(current) + static_cast<uint32_t>(from)));
                }
                break;
            }
            case kNone:
                break;
        }
    }
}
