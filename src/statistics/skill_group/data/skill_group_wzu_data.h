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
    // A received object may differ in every element from what the skill group's pass last saw.
    void TransferComplete(int16_t version) override;

    // Marks the element touched (see TakeTouched).
    LongVariable& operator[](Element element) {
        m_Touched[element >> 6] |= uint64_t{1} << (element & 63);
        return m_Elements[element];
    }
    // The element's Update (a value set unless the element holds it already); a proper value (0 or more)
    // over an element in range is stored in place, as the element's Set stores it without a trace (the
    // elements are of the long kind itself).
    void Update(Element element, int32_t value) {
        LongVariable& target = (*this)[element];
        if (value >= 0 && (target.IsValid() == 0 || target.GetLongNow() >= 0)) {
            target.SetValue(value);
            return;
        }
        target.Update(value);
    }
    // Update, left out when it would store nothing: a valid element that already holds the proper value
    // (0 or more) stays as it is and unmarked.
    void UpdateUnlessHeld(Element element, int32_t value) {
        LongVariable& target = m_Elements[element];
        if (value >= 0 && target.IsValid() != 0 && target.GetLongNow() == value) return;
        Update(element, value);
    }
    // The element without the touched mark: for the real-time pass, which notes itself what it changed.
    LongVariable& Untracked(Element element) {
        return m_Elements[element];
    }
    // The elements reached for writing (operator[], Merge, a received state) since the last take, one bit
    // per element; the marks start over. A new object has every element marked. In memory only: the
    // skill group's real-time pass visits only elements that may have changed since its last pass.
    static constexpr int32_t kTouchedWords = (kElementCount + 63) / 64;
    void TakeTouched(uint64_t (&touched)[kTouchedWords]) {
        for (int32_t word = 0; word < kTouchedWords; ++word) {
            touched[word] = m_Touched[word];
            m_Touched[word] = 0;
        }
    }
    // Whether the element was reached for writing since the last take.
    bool IsTouched(Element element) const {
        return (m_Touched[element >> 6] & (uint64_t{1} << (element & 63))) != 0;
    }
    void TouchAll() {
        for (uint64_t& word : m_Touched) word = ~uint64_t{0};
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
    uint64_t m_Touched[kTouchedWords] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
};
