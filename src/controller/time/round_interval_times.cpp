/*
 * Rounds fourteen durations down to whole seconds, then hands the seconds still missing from the
 * interval back one at a time. Three positions are treated first, the others follow by size of
 * remainder, and position 7 takes whatever is left. Each step moves 1000 ms from left to a
 * duration, which keeps the sum right.
 */
#include <array>

#include "controller/time/time_helpers.h"

namespace {

constexpr int32_t kSecond = 1000;
constexpr int32_t kHalfHour = 1800000;
// Durations by their position (d1 is 0): the first three, the ranked group and the last.
constexpr int kF1 = 3, kF2 = 0, kF3 = 7, kLast = 13;
// Together with the four positions above, this covers each index from 0 to 13 once; the order here
// decides between equal remainders.
constexpr std::array<int, 10> kRanked = {1, 2, 8, 9, 5, 6, 10, 11, 12, 4};

}  // namespace

int32_t RoundIntervalTimes(int32_t carry, int32_t* intervalLength, int32_t durations[14]) {
    int32_t whole[14], rest[14];
    bool hasTime[14];
    int32_t wholeSum = 0;
    for (int i = 0; i < 14; ++i) {
        rest[i] = durations[i] % kSecond;
        whole[i] = durations[i] - rest[i];
        hasTime[i] = whole[i] > 0 || rest[i] > 0;
        wholeSum += whole[i];
        durations[i] = whole[i];
    }
    const int32_t length = *intervalLength;
    *intervalLength = length >= kHalfHour - kSecond && length <= kHalfHour + kSecond
                          ? kHalfHour
                          : (length + kSecond / 2) / kSecond * kSecond;
    int32_t left = *intervalLength - wholeSum;
    auto step = [&](int i) {
        durations[i] += kSecond;
        left -= kSecond;
    };

    // The ranked group in order of remainder, largest first (stable), then the last duration.
    std::array<int, 11> order{};
    int ranked = 0;
    for (int i : kRanked) {
        int at = ranked++;
        // The strict comparison keeps equal remainders in kRanked order.
        while (at > 0 && rest[order[at - 1]] < rest[i]) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = i;
    }
    order[ranked] = kLast;
    int32_t unspent = 0, othersWhole = 0;
    for (int i : order) {
        unspent += rest[i];
        othersWhole += whole[i];
    }
    int32_t owed = carry + rest[kF3];

    // The durations are already cut to whole seconds here, so an interval that is full or overfull
    // leaves them that way.
    if (left < kSecond) return carry;

    if (carry + rest[kF1] + rest[kF2] + rest[kF3] >= 500) {
        const bool f1 = rest[kF1] > 500;
        if (f1) step(kF1);
        // A step given to kF1 counts against the pair: remainders 800 and 900 leave 700 and kF2
        // steps too, while 600 and 700 leave 300 and it does not.
        if (left >= kSecond && rest[kF2] >= 500 && rest[kF1] + rest[kF2] - (f1 ? kSecond : 0) > 500)
            step(kF2);
        if (othersWhole == 0 && left >= kSecond) step(kF3);
    }

    for (int i : order) {
        if (left < kSecond) continue;
        if (unspent > owed && hasTime[i]) {
            step(i);
            unspent -= rest[i];
            // With 1400 in position 1 alone and a length of 3000, the first step gives 2000 and
            // uses up the remainders, so this one gives 3000.
            if (unspent == 0 && left >= kSecond) step(i);
            continue;
        }
        // Reached when the carry and kF3's remainder weigh at least as much as the rest, or when
        // this duration has no time. Carry 300 with 1200 in position 1, 2400 in position 7 and
        // length 4000 compares 200 with 700: position 7 becomes 3000 and the carry 0.
        if (rest[kF3] > 0) {
            step(kF3);
            carry = 0;
            owed = 0;
        }
        if (left >= kSecond && hasTime[i]) step(i);
    }
    while (left >= kSecond) step(kF3);
    return carry;
}
