// SkillGroupWZUData: the real-time and interval values of one skill group at one priority as they go to the
// central controller: the agent counts of the moment, the interval ("Half") counters and state times, the
// five-minute ("To5") values and the state times of the closing interval. 159 statistic elements
// (LongVariable: a value and the value last sent, both -1 when made), declared in Element order. Elements
// 1 to 143 are described for dumps, checksums and state transfer (in the order 1-41, 69-90, 42-68,
// 91-132, 134, 133, 135-143); the 16 interval state times are not. Owned by the skill group's
// AgentGroupPerform. Main thread only.
#pragma once

#include <cstdint>

#include "controller/variables/variable.h"
#include "foundation/object/std_object.h"
#include "statistics/skill_group/data/skill_group_wzu_elements.h"

class SkillGroupWZUData : public StdObject {
    DECLARE_STD_CLASS(SkillGroupWZUData)
  public:
    enum Element : int32_t {
#define QVO_SG_WZU_ENUM(name, rule) k##name,
        QVO_SKILL_GROUP_WZU_ELEMENTS(QVO_SG_WZU_ENUM) kElementCount
#undef QVO_SG_WZU_ENUM
    };
    static_assert(kElementCount == 159);
    // Elements described in the member table (the first 143).
    static constexpr int32_t kDescribedElements = 143;
    // How Merge combines an element: copy (the values of the moment), sum (the interval values), none.
    enum MergeRule : uint8_t { kNone, kCopy, kSum };

    SkillGroupWZUData() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;

    LongVariable& operator[](Element element) {
        return m_Elements[element];
    }
    // The element's value (-1 not set, -2 not applicable).
    int32_t Value(Element element) const {
        return m_Elements[element].Get();
    }
    static const char* ElementName(Element element);
    static MergeRule RuleOf(Element element);

    // Combines the source into this object: a sum element that is set (>= 0) gets the source's value
    // added when it is above 0, an unset one takes a set source value; with the copy flag the copy
    // elements take the source's set values; the other elements are not touched.
    void Merge(const SkillGroupWZUData& source, int32_t copy);

  private:
    // Reading an element does not change it (LongVariable's readers are not const).
    mutable LongVariable m_Elements[kElementCount];
};
