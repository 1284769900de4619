// The interval ("Half") and five-minute ("To5") values of a skill group, differences between its buckets,
// and the real-time records a peripheral supplies itself.
#include <algorithm>
#include <cstdint>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_trace.h"
#include "platform/clock.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/skill_group_interval_fields.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

using W = SkillGroupWZUData;
using G = AgentGroup;

struct CounterElement {
    G::TodayField counter;
    W::Element element;
    bool clamp;  // only the agent-out counters are clamped at 0
};

#define QVO_SG_COUNTER(counter, element, clamp) {G::k##counter, W::k##element, clamp},
constexpr CounterElement kHalfCounters[] = {QVO_SKILL_GROUP_HALF_COUNTERS(QVO_SG_COUNTER)};
constexpr CounterElement kTo5Counters[] = {QVO_SKILL_GROUP_TO5_COUNTERS(QVO_SG_COUNTER)};
#undef QVO_SG_COUNTER

#define QVO_SG_STATE_HALF(state) W::k##state##TimeHalf,
constexpr W::Element kHalfStateElements[G::kTimeStateCount] = {
    QVO_SKILL_GROUP_TIME_STATES(QVO_SG_STATE_HALF)};
#undef QVO_SG_STATE_HALF
#define QVO_SG_STATE_TO5(state) W::k##state##TimeTo5,
constexpr W::Element kTo5StateElements[G::kTimeStateCount] = {QVO_SKILL_GROUP_TIME_STATES(QVO_SG_STATE_TO5)};
#undef QVO_SG_STATE_TO5

}  // namespace

bool AgentGroupPerform::IsWindowAcrossDayStart(const AgentGroup* current, const AgentGroup* oldest) {
    return current->GetAbsoluteHalfHour() != oldest->GetAbsoluteHalfHour() && m_Peripheral != nullptr &&
           GetSkillGroupPeripheral().GetPeriphHalfHour(*m_Peripheral) == 0;
}

// The buckets of the pass are looked up once for all counters: filling an unset today value changes no
// bucket's place in the ring.
void AgentGroupPerform::ComputeHalfCounters() {
    AgentGroup* current = GetCurrentBucket(kRead);
    AgentGroup* halfHour = GetCurrentHHBucket();
    for (const CounterElement& row : kHalfCounters)
        ComputeHalfCounterOf(current, halfHour, row.counter, row.element, row.clamp);
}

void AgentGroupPerform::ComputeTo5Counters() {
    AgentGroup* current = GetCurrentBucket(kRead);
    AgentGroup* oldest = GetOldestBucket();
    AgentGroup* previous = IsTo5AcrossDayStart(current, oldest) ? GetPreviousHHBucket() : nullptr;
    for (const CounterElement& row : kTo5Counters)
        ComputeTo5CounterOf(current, oldest, previous, row.counter, row.element, row.clamp);
    ComputeAvgHandledCallsTalkTimeTo5();
    ComputeAvgHandledCallsTimeTo5();
}

namespace {

constexpr int32_t kHalfRowCount = static_cast<int32_t>(std::size(kHalfCounters));
constexpr int32_t kTo5RowCount = static_cast<int32_t>(std::size(kTo5Counters));

// The row of each today field and of each element in a list of counter rows (-1: none); a field or an
// element in two rows of one list does not compile.
template <size_t N>
struct RowsOf {
    int8_t ofField[G::kTodayFieldCount];
    int8_t ofElement[W::kElementCount];
    constexpr explicit RowsOf(const CounterElement (&rows)[N]) : ofField(), ofElement() {
        for (int8_t& r : ofField) r = -1;
        for (int8_t& r : ofElement) r = -1;
        for (size_t i = 0; i < N; ++i) {
            if (ofField[rows[i].counter] != -1 || ofElement[rows[i].element] != -1)
                throw "a field or an element in two rows";
            ofField[rows[i].counter] = static_cast<int8_t>(i);
            ofElement[rows[i].element] = static_cast<int8_t>(i);
        }
    }
};
constexpr RowsOf<std::size(kHalfCounters)> kHalfRowsOf(kHalfCounters);
constexpr RowsOf<std::size(kTo5Counters)> kTo5RowsOf(kTo5Counters);

using Bits = uint64_t[2];

// Adds the fields in which the today values differ from the noted ones, and notes the values.
void NoteChangedFields(const int32_t* a, int32_t* noted, Bits& fields) {
    int32_t f = 0;
#if defined(__SSE2__)
    static_assert(G::kTodayFieldCount % 4 == 0);
    for (; f + 4 <= G::kTodayFieldCount; f += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + f));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(noted + f));
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)));
        if (same != 0xF) {
            fields[f >> 6] |= static_cast<uint64_t>(~same & 0xF) << (f & 63);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(noted + f), x);
        }
    }
#endif
    for (; f < G::kTodayFieldCount; ++f) {
        if (a[f] != noted[f]) {
            fields[f >> 6] |= uint64_t{1} << (f & 63);
            noted[f] = a[f];
        }
    }
}

// Notes the current and the oldest bucket's today values at once. `moved` gets the fields whose current
// value moved; `unlike` the fields whose five-minute difference may have moved: either value moved, and
// not both by the same amount from values other than -1 to values other than -1 (a row whose two inputs
// moved alike keeps its difference).
void NoteChangedFieldPair(const int32_t* current, int32_t* notedCurrent, const int32_t* oldest,
                          int32_t* notedOldest, Bits& moved, Bits& unlike) {
    int32_t f = 0;
#if defined(__SSE2__)
    const __m128i minusOne = _mm_set1_epi32(-1);
    for (; f + 4 <= G::kTodayFieldCount; f += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + f));
        const __m128i nc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(notedCurrent + f));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldest + f));
        const __m128i no = _mm_loadu_si128(reinterpret_cast<const __m128i*>(notedOldest + f));
        const __m128i sameCurrent = _mm_cmpeq_epi32(c, nc);
        const __m128i sameOldest = _mm_cmpeq_epi32(o, no);
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(sameCurrent, sameOldest))) == 0xF) continue;
        const __m128i alike = _mm_cmpeq_epi32(_mm_sub_epi32(c, nc), _mm_sub_epi32(o, no));
        const __m128i unset =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(c, minusOne), _mm_cmpeq_epi32(nc, minusOne)),
                         _mm_or_si128(_mm_cmpeq_epi32(o, minusOne), _mm_cmpeq_epi32(no, minusOne)));
        const int kept = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(unset, alike)));
        const int same = _mm_movemask_ps(_mm_castsi128_ps(sameCurrent));
        moved[f >> 6] |= static_cast<uint64_t>(~same & 0xF) << (f & 63);
        unlike[f >> 6] |= static_cast<uint64_t>(~kept & 0xF) << (f & 63);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(notedCurrent + f), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(notedOldest + f), o);
    }
#endif
    for (; f < G::kTodayFieldCount; ++f) {
        if (current[f] == notedCurrent[f] && oldest[f] == notedOldest[f]) continue;
        const uint64_t bit = uint64_t{1} << (f & 63);
        if (current[f] != notedCurrent[f]) moved[f >> 6] |= bit;
        const bool alike = static_cast<uint32_t>(current[f]) - static_cast<uint32_t>(notedCurrent[f]) ==
                           static_cast<uint32_t>(oldest[f]) - static_cast<uint32_t>(notedOldest[f]);
        const bool unset =
            current[f] == -1 || notedCurrent[f] == -1 || oldest[f] == -1 || notedOldest[f] == -1;
        if (!alike || unset) unlike[f >> 6] |= bit;
        notedCurrent[f] = current[f];
        notedOldest[f] = oldest[f];
    }
}

// The same for the marked fields only (every other field is known to hold its noted values).
void NoteChangedFieldsIn(const Bits& candidates, const int32_t* a, int32_t* noted, Bits& fields) {
    for (int32_t word = 0; word < 2; ++word) {
        for (uint64_t bits = candidates[word]; bits != 0; bits &= bits - 1) {
            const int32_t f = word * 64 + __builtin_ctzll(bits);
            if (a[f] == noted[f]) continue;
            fields[word] |= uint64_t{1} << (f & 63);
            noted[f] = a[f];
        }
    }
}
// The today fields of a bucket that may differ from the values noted under `stamp`: none when the bucket
// still holds them, those marked since when they are its base; false when the bucket cannot tell.
bool FieldsSinceNoted(const AgentGroup& bucket, uint64_t stamp, Bits& fields) {
    if (stamp == 0) return false;
    if (bucket.GetContentStamp() == stamp) {
        fields[0] = fields[1] = 0;
        return true;
    }
    if (bucket.GetBaseStamp() != stamp) return false;
    fields[0] = bucket.FieldsSinceBase()[0];
    fields[1] = bucket.FieldsSinceBase()[1];
    return true;
}

// Names the bucket's values (which the notes now hold) by a stamp: its own, or a new one.
uint64_t StampOf(AgentGroup& bucket) {
    thread_local uint64_t last = 0;
    if (bucket.GetContentStamp() == 0) bucket.SetContentStamp(++last);
    return bucket.GetContentStamp();
}

// The interval and five-minute rows of a field or an element, as bits of each list.
struct RowBits {
    uint64_t half[2] = {};
    uint64_t to5 = 0;
};
// The rows of every today field and of every element, and the fields and elements that have any (a
// marked field or element outside them is never walked).
struct RowBitsOf {
    RowBits ofField[G::kTodayFieldCount];
    RowBits ofElement[W::kElementCount];
    uint64_t fields[2];
    uint64_t elements[W::kTouchedWords];
    constexpr RowBitsOf() : ofField(), ofElement(), fields(), elements() {
        static_assert(std::size(kTo5Counters) <= 64 && std::size(kHalfCounters) <= 128);
        for (size_t i = 0; i < std::size(kHalfCounters); ++i) {
            const CounterElement& row = kHalfCounters[i];
            ofField[row.counter].half[i >> 6] |= uint64_t{1} << (i & 63);
            ofElement[row.element].half[i >> 6] |= uint64_t{1} << (i & 63);
            fields[row.counter >> 6] |= uint64_t{1} << (row.counter & 63);
            elements[row.element >> 6] |= uint64_t{1} << (row.element & 63);
        }
        for (size_t i = 0; i < std::size(kTo5Counters); ++i) {
            const CounterElement& row = kTo5Counters[i];
            ofField[row.counter].to5 |= uint64_t{1} << i;
            ofElement[row.element].to5 |= uint64_t{1} << i;
            fields[row.counter >> 6] |= uint64_t{1} << (row.counter & 63);
            elements[row.element >> 6] |= uint64_t{1} << (row.element & 63);
        }
    }
};
constexpr RowBitsOf kRowBitsOf;

// The same for the marked fields only (every other field holds its noted values), adding the interval rows
// of the fields whose current value moved and the five-minute rows of those whose difference may have
// moved. A field with a negative value among its four counts as moved unlike (more than the -1 of the whole
// compare: a row computed once more changes nothing).
void NoteChangedFieldPairIn(const Bits& candidates, const int32_t* current, int32_t* notedCurrent,
                            const int32_t* oldest, int32_t* notedOldest, RowBits& rows) {
    for (int32_t word = 0; word < 2; ++word) {
        for (uint64_t bits = candidates[word]; bits != 0; bits &= bits - 1) {
            const int32_t f = word * 64 + __builtin_ctzll(bits);
            const int32_t c = current[f];
            const int32_t o = oldest[f];
            const uint32_t currentMove = static_cast<uint32_t>(c) - static_cast<uint32_t>(notedCurrent[f]);
            const uint32_t oldestMove = static_cast<uint32_t>(o) - static_cast<uint32_t>(notedOldest[f]);
            if ((currentMove | oldestMove) == 0) continue;
            const RowBits& of = kRowBitsOf.ofField[f];
            if (currentMove != 0) {
                rows.half[0] |= of.half[0];
                rows.half[1] |= of.half[1];
            }
            if (currentMove != oldestMove || (c | notedCurrent[f] | o | notedOldest[f]) < 0)
                rows.to5 |= of.to5;
            notedCurrent[f] = c;
            notedOldest[f] = o;
        }
    }
}

// Adds the rows of both lists of the marked fields, and of the marked elements.
inline void AddFieldRowBits(const Bits& fields, RowBits& rows) {
    for (int32_t word = 0; word < 2; ++word) {
        for (uint64_t bits = fields[word] & kRowBitsOf.fields[word]; bits != 0; bits &= bits - 1) {
            const RowBits& of = kRowBitsOf.ofField[word * 64 + __builtin_ctzll(bits)];
            rows.half[0] |= of.half[0];
            rows.half[1] |= of.half[1];
            rows.to5 |= of.to5;
        }
    }
}
inline void AddElementRowBits(const uint64_t* touched, RowBits& rows) {
    for (int32_t word = 0; word < W::kTouchedWords; ++word) {
        for (uint64_t bits = touched[word] & kRowBitsOf.elements[word]; bits != 0; bits &= bits - 1) {
            const RowBits& of = kRowBitsOf.ofElement[word * 64 + __builtin_ctzll(bits)];
            rows.half[0] |= of.half[0];
            rows.half[1] |= of.half[1];
            rows.to5 |= of.to5;
        }
    }
}

template <typename Visit>
void ForEachRow(const Bits& rows, Visit visit) {
    for (int32_t word = 0; word < 2; ++word)
        for (uint64_t bits = rows[word]; bits != 0; bits &= bits - 1)
            visit(word * 64 + __builtin_ctzll(bits));
}

}  // namespace

// A row is computed again only when one of its two inputs differs from what its last computation left in
// them, or its element was written since: otherwise the computation would set the same difference again,
// which changes nothing once the element holds it (a difference of 0 or more). The same holds for a
// five-minute row whose two inputs both moved by the same amount, neither of them -1 before or after.
void AgentGroupPerform::ComputeCountersNoted(RTPassNotes& notes, bool noted, const uint64_t* touched) {
    static_assert(kHalfRowCount == RTPassNotes::kHalfRows && kTo5RowCount == RTPassNotes::kTo5Rows);
    AgentGroup* current = GetCurrentBucket(kRead);
    AgentGroup* halfHour = HHBucketForPass();
    AgentGroup* oldest = GetOldestBucket();
    SkillGroupWZUData& data = *m_SkillGroupWZUData;
    // The rows' own values mark their elements only when they change: the marks of the pass decide only
    // which delta rows it asks, and an element that keeps its value keeps its answer.
    // The notes take each bucket's values as they are compared; a value the rows store into a reference
    // bucket goes into its notes as well (the current bucket is only read here).
    // The interval rows whose current value or element moved, and the five-minute rows whose element or
    // difference may have moved (with the notes of the five minutes: both buckets compared at once).
    RowBits moved = {};
    const bool compared = noted && notes.to5Noted;
    if (compared) {
        Bits currentFields = {};
        Bits to5Fields = {};
        Bits sinceCurrent = {};
        Bits sinceOldest = {};
        if (FieldsSinceNoted(*current, notes.currentStamp, sinceCurrent) &&
            FieldsSinceNoted(*oldest, notes.oldestStamp, sinceOldest)) {
            const Bits either = {sinceCurrent[0] | sinceOldest[0], sinceCurrent[1] | sinceOldest[1]};
            NoteChangedFieldPairIn(either, current->TodayValues(), notes.current, oldest->TodayValues(),
                                   notes.oldest, moved);
        } else {
            NoteChangedFieldPair(current->TodayValues(), notes.current, oldest->TodayValues(), notes.oldest,
                                 currentFields, to5Fields);
        }
        AddElementRowBits(touched, moved);
        RowBits of = {};
        AddFieldRowBits(to5Fields, of);
        moved.to5 |= of.to5;
        of = {};
        AddFieldRowBits(currentFields, of);
        moved.half[0] |= of.half[0];
        moved.half[1] |= of.half[1];
    } else if (noted) {
        Bits currentFields = {};
        Bits sinceCurrent = {};
        if (FieldsSinceNoted(*current, notes.currentStamp, sinceCurrent))
            NoteChangedFieldsIn(sinceCurrent, current->TodayValues(), notes.current, currentFields);
        else
            NoteChangedFields(current->TodayValues(), notes.current, currentFields);
        AddFieldRowBits(currentFields, moved);
        AddElementRowBits(touched, moved);
    } else {
        std::copy_n(current->TodayValues(), RTPassNotes::kFields, notes.current);
    }

    // The interval values.
    Bits half = {~uint64_t{0}, ~uint64_t{0} >> (128 - kHalfRowCount)};
    if (noted) {
        half[0] = notes.halfUnsettled[0] | moved.half[0];
        half[1] = notes.halfUnsettled[1] | moved.half[1];
        // A half-hour bucket that nobody reached since the last pass holds what the notes say.
        if (m_HHBucketReached) {
            Bits fields = {};
            NoteChangedFields(halfHour->TodayValues(), notes.halfHour, fields);
            RowBits of = {};
            AddFieldRowBits(fields, of);
            half[0] |= of.half[0];
            half[1] |= of.half[1];
        }
    }
    // The rows computed now that stay unsettled; the others of them settle.
    Bits halfUnsettled = {};
    ForEachRow(half, [&](int32_t r) {
        const CounterElement& row = kHalfCounters[r];
        const int32_t value = current->GetToday(row.counter);
        if (value != -1) {
            if (halfHour->GetToday(row.counter) == -1) {
                halfHour->StoreToday(row.counter, value);
                notes.halfHour[row.counter] = value;
            }
            int32_t difference = value - halfHour->GetToday(row.counter);
            if (row.clamp && difference < 0) difference = 0;
            data.UpdateUnlessHeld(row.element, difference);
            if (difference < 0) halfUnsettled[r >> 6] |= uint64_t{1} << (r & 63);
        }
    });
    for (int32_t word = 0; word < 2; ++word)
        notes.halfUnsettled[word] = (notes.halfUnsettled[word] & ~half[word]) | halfUnsettled[word];
    if (!noted) std::copy_n(halfHour->TodayValues(), RTPassNotes::kFields, notes.halfHour);
    m_HHBucketReached = false;

    // The five-minute values.
    if (IsTo5AcrossDayStart(current, oldest)) {
        // Across the start of the day the previous half-hour bucket takes part: every row, no notes.
        AgentGroup* previous = GetPreviousHHBucket();
        for (const CounterElement& row : kTo5Counters)
            ComputeTo5CounterOf(current, oldest, previous, row.counter, row.element, row.clamp);
        notes.to5Noted = false;
        notes.oldestStamp = 0;
    } else {
        Bits to5 = {~uint64_t{0} >> (64 - kTo5RowCount), 0};
        if (compared) to5[0] = notes.to5Unsettled | moved.to5;
        uint64_t to5Unsettled = 0;
        ForEachRow(to5, [&](int32_t r) {
            const CounterElement& row = kTo5Counters[r];
            const int32_t value = current->GetToday(row.counter);
            if (value != -1) {
                if (oldest->GetToday(row.counter) == -1) {
                    // The reference takes the value now; the difference comes on the next pass.
                    oldest->StoreToday(row.counter, value);
                    notes.oldest[row.counter] = value;
                    to5Unsettled |= uint64_t{1} << r;
                } else {
                    int32_t difference = value - oldest->GetToday(row.counter);
                    if (row.clamp && difference < 0) difference = 0;
                    data.UpdateUnlessHeld(row.element, difference);
                    if (difference < 0) to5Unsettled |= uint64_t{1} << r;
                }
            }
        });
        notes.to5Unsettled = (notes.to5Unsettled & ~to5[0]) | to5Unsettled;
        if (!compared) std::copy_n(oldest->TodayValues(), RTPassNotes::kFields, notes.oldest);
        notes.to5Noted = true;
        notes.oldestStamp = StampOf(*oldest);
    }
    // The notes hold the current bucket's values (the rows store only into the reference buckets, and a
    // current bucket that is the oldest as well holds the values they would store).
    notes.currentStamp = StampOf(*current);
    // An average is a function of its own element and its two inputs: when none of them was written since
    // its last computation (by the rows above or from outside), computing it again would store nothing.
    const auto written = [&](W::Element element) {
        return (touched[element >> 6] & (uint64_t{1} << (element & 63))) != 0 || data.IsTouched(element);
    };
    if (!noted || written(W::kCallsHandledTo5) || written(W::kHandledCallsTalkTimeTo5) ||
        written(W::kAvgHandledCallsTalkTimeTo5))
        ComputeAvgHandledCallsTalkTimeTo5();
    if (!noted || written(W::kCallsHandledTo5) || written(W::kHandledCallsTimeTo5) ||
        written(W::kAvgHandledCallsTimeTo5))
        ComputeAvgHandledCallsTimeTo5();
}

void AgentGroupPerform::ComputeHalfStateTimeElements(AgentGroup* current, AgentGroup* halfHour,
                                                     bool withLoggedOn) {
    for (int32_t s = withLoggedOn ? 0 : 1; s < G::kTimeStateCount; ++s) {
        const auto state = static_cast<G::TimeState>(s);
        const G::TodayField today = G::TodayFieldOf(state);
        if (current->GetToday(today) == -1) continue;
        if (halfHour->GetToday(today) == -1) halfHour->StoreToday(today, current->GetToday(today));
        m_SkillGroupWZUData->Update(
            kHalfStateElements[s], std::max(current->GetStateTime(state) - halfHour->GetStateTime(state), 0));
    }
}

void AgentGroupPerform::ComputeTo5StateTimeElements(AgentGroup* current, AgentGroup* oldest,
                                                    bool withLoggedOn) {
    const bool acrossDayStart = IsWindowAcrossDayStart(current, oldest);
    AgentGroup* previous = acrossDayStart ? GetPreviousHHBucket() : nullptr;
    for (int32_t s = withLoggedOn ? 0 : 1; s < G::kTimeStateCount; ++s) {
        const auto state = static_cast<G::TimeState>(s);
        const G::TodayField today = G::TodayFieldOf(state);
        if (current->GetToday(today) == -1) continue;
        if (oldest->GetToday(today) == -1) {
            oldest->StoreToday(today, current->GetToday(today));
            continue;
        }
        int32_t value = 0;
        if (!acrossDayStart) {
            value = current->GetStateTime(state) - oldest->GetStateTime(state);
        } else if (previous->GetToday(today) != -1) {
            value =
                previous->GetStateTime(state) - oldest->GetStateTime(state) + current->GetStateTime(state);
        }
        m_SkillGroupWZUData->UpdateUnlessHeld(kTo5StateElements[s], std::max(value, 0));
    }
}

namespace {

// An average of the five-minute window: time / calls (truncating), 0 when either is 0.
void Average(SkillGroupWZUData& data, W::Element average, W::Element time) {
    if (data.Value(average) == -2) return;
    const int32_t calls = data.Value(W::kCallsHandledTo5);
    const int32_t total = data.Value(time);
    if (calls == -1 || total == -1) return;
    data.Update(average, calls != 0 && total != 0 ? total / calls : 0);
}

}  // namespace

void AgentGroupPerform::ComputeAvgHandledCallsTalkTimeTo5() {
    Average(*m_SkillGroupWZUData, W::kAvgHandledCallsTalkTimeTo5, W::kHandledCallsTalkTimeTo5);
}

void AgentGroupPerform::ComputeAvgHandledCallsTimeTo5() {
    Average(*m_SkillGroupWZUData, W::kAvgHandledCallsTimeTo5, W::kHandledCallsTimeTo5);
}

// ---- real-time records from the peripheral ----

void AgentGroupPerform::ApplyRTAgentGroup(const RTAgentGroup& record, AgentGroupPerform* base) {
    // A base that still waits for its own first record is left out.
    if (base != nullptr && base->m_FirstBucket != 0) base = nullptr;
    AgentGroup* baseBucket = base != nullptr ? base->GetRTWriteBucket(nullptr) : nullptr;
    AgentGroup* bucket = GetRTWriteBucket(&record);
    bucket->ApplyRTAgentGroup(record, baseBucket);
    using R = RTAgentGroup;
    static constexpr struct {
        R::Field field;
        W::Element element;
    } kCounts[] = {
        {R::kAgentsLoggedOn, W::kAgentsLoggedOn},
        {R::kAgentsAvail, W::kAgentsAvail},
        {R::kAgentsReady, W::kAgentsReady},
        {R::kAgentNotReady, W::kAgentsNotReady},
        {R::kAgentsTalkingIn, W::kAgentsTalkingIn},
        {R::kAgentsTalkingOut, W::kAgentsTalkingOut},
        {R::kAgentsTalkingOther, W::kAgentsTalkingOther},
        {R::kAgentWorkNotReady, W::kAgentsWorkNotReady},
        {R::kAgentsWorkReady, W::kAgentsWorkReady},
        {R::kAgentsBusyOther, W::kAgentsBusyOther},
        {R::kAgentsReserved, W::kAgentsReserved},
        {R::kAgentsHold, W::kAgentsHold},
        {R::kLongestCallQ, W::kLongestCallQ},
    };
    for (const auto& row : kCounts) SetElementValue(row.element, record.Get(row.field), base);
    if (record.Get(R::kPercentUtilizationTo5) != -1)
        SetPercentUtilizationTo5(record.Get(R::kPercentUtilizationTo5));
    if (base != nullptr) base->FinishRTAgentGroup(baseBucket);
    FinishRTAgentGroup(bucket);
}

AgentGroup* AgentGroupPerform::GetRTWriteBucket(const RTAgentGroup* record) {
    AgentGroup* current = GetCurrentBucket(kWrite);
    if (m_FirstBucket == 0) return current;
    // The first record: the reference buckets start from the record's values.
    if (record != nullptr) ApplyRTAgentGroupToHHBucket(*record);
    for (int32_t slot = 0; slot < m_NumPerfBuckets; ++slot) {
        AgentGroup* bucket = GetBucket(slot);
        if (bucket == current) continue;
        if (record != nullptr) bucket->ApplyRTAgentGroup(*record, nullptr);
        bucket->ClearStatusBits(AgentGroup::kChanged | AgentGroup::kDeltaPending);
    }
    m_FirstBucket = 0;
    return current;
}

void AgentGroupPerform::ApplyRTAgentGroupToHHBucket(const RTAgentGroup& record) {
    GetCurrentHHBucket()->ApplyRTAgentGroup(record, nullptr);
}

void AgentGroupPerform::FinishRTAgentGroup(AgentGroup* bucket) {
    struct Trace {
        const AgentGroupPerform& group;
        const AgentGroup* bucket;
        ~Trace() { group.TraceSetTable(bucket); }
    } trace{*this, bucket};
    if (m_PendingAgentStateTimeUpdate == 0) return;
    if (m_Peripheral != nullptr &&
        GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0) {
        InterpolateAgentStateTimes(bucket);
        AdjustStateTimes(bucket, GetOldestBucket(), GetCurrentHHBucket(), 0);
    } else {
        ComputeTo5StateTimes(bucket, GetOldestBucket(), 1);
        platform::CalendarTime calendar{};
        platform::FileTimeToCalendar(GetGlobalInformation()->GetCurrentTime(), &calendar);
        ComputeIntervalStateTimes(static_cast<int32_t>(platform::PackDosDateTime(calendar)), 0);
    }
    m_PendingAgentStateTimeUpdate = 0;
}

void AgentGroupPerform::TraceSetTable(const AgentGroup* bucket) const {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr || global->GetDisplaySkillGroupData() == 0) return;
    LNQTraceMessage("SetTable:: GRP=%d pri=%d bucket=%d object=0x%x LOGGED-ON=%d.", m_PeripheralNumber,
                    static_cast<int32_t>(m_Priority), m_CurrentPerfBucket,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(bucket)),
                    bucket->GetLoggedOnTimeToday());
}
