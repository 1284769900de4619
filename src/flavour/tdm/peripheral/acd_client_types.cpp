// The client-type table of the TDM CSTA handlers: per event, which private data each client type sends.
#include <array>
#include <cstddef>
#include <initializer_list>

#include "flavour/tdm/peripheral/acd_private_data.h"

namespace {

using I = AcdInterpretation;
using E = AcdEventKind;

// A set of client types 1 to 63, one bit each.
struct Types {
    uint64_t bits = 0;
    constexpr Types() = default;
    // Sets one bit per type: {1, 12} gives 0x1002. The 64-bit one is needed because types above 31
    // occur. A type outside 0 to 63 cannot slip into a constexpr table, since such a shift does
    // not compile there.
    constexpr Types(std::initializer_list<int> types) {
        for (int type : types) bits |= uint64_t{1} << type;
    }
    // Both ends are included, so Range(26, 30) adds five types. The set itself is not changed: a
    // copy is returned, which is what lets the calls be chained in the tables.
    constexpr Types Range(int first, int last) const {
        Types types = *this;
        for (int type = first; type <= last; ++type) types.bits |= uint64_t{1} << type;
        return types;
    }
    constexpr Types Plus(Types other) const {
        Types types = *this;
        types.bits |= other.bits;
        return types;
    }
    // The bounds are tested before the shift, because shifting by a negative amount or by 64 and
    // more is undefined. Such types are simply in no set.
    constexpr bool Has(int32_t type) const { return type >= 0 && type < 64 && ((bits >> type) & 1u) != 0; }
};

// The generic private data: client types 19, 26 to 30, 32, 49 to 52 and 54.
constexpr Types kGeneric = Types{19, 32, 54}.Range(26, 30).Range(49, 52);

struct Choice {
    I interpretation;
    Types types;
};

// The rules for one event. Only the first count entries of choices are filled, so count has to be
// kept in step with the list by hand.
struct Row {
    E event;
    Choice choices[8];
    int count;
    I others;  // the interpretation of every other client type in range
    // The highest client type in range. It is 55 for the route request, whose choices include type
    // 55, and 54 for the other events that reject.
    int32_t last;
    // A printf format that takes the client type. The one for the route request takes a second
    // integer, the PID. Null marks an event that rejects no client type.
    const char* reject;
};

// The rows stand in the order of the AcdEventKind values, because they are found by index.
constexpr Row kRows[] = {
    {E::kConferenced,
     {{I::kATT, {1, 12}},
      {I::kAspect, {4}},
      {I::kNT, {5}},
      {I::kSpectrum, {11}},
      {I::kDMS100, {18}},
      {I::kPD, kGeneric},
      {I::kNone, {47, 48}}},
     7,
     I::kReject,
     54,
     "CSTAConferencedEvent_t - Invalid ClientType %d specified"},
    {E::kDiverted,
     {{I::kNone, {1, 11, 12, 47, 48}},
      {I::kAspect, {4}},
      {I::kNT, {5}},
      {I::kVRU, {13}},
      {I::kDMS100, {18}},
      {I::kPD, kGeneric}},
     6,
     I::kReject,
     54,
     "CSTADivertedEvent - Invalid ClientType %d specified"},
    {E::kEstablished,
     {{I::kATT, {1, 12}},
      {I::kAspect, {4}},
      {I::kNT, {5}},
      {I::kSpectrum, {11}},
      {I::kDMS100, {18}},
      {I::kPD, kGeneric},
      {I::kMR, {47}},
      {I::kNone, {48}}},
     8,
     I::kReject,
     54,
     "CSTAEstablishedEvent - Invalid ClientType %d specified"},
    {E::kHeld,
     {{I::kNone, Types{1, 4, 5, 11, 12, 18, 19, 32}.Range(26, 29).Range(47, 50)}, {I::kPD, {30, 51, 52, 54}}},
     2,
     I::kReject,
     54,
     "CSTAHeldEvent - Invalid ClientType %d specified"},
    {E::kNetworkReached,
     {{I::kPD, kGeneric.Plus({1, 12})}, {I::kNone, {4, 5, 11, 13, 18, 47, 48}}},
     2,
     I::kReject,
     54,
     "CSTANetworkReached - Invalid ClientType %d specified"},
    {E::kOriginated,
     {{I::kATT, {1, 12}},
      {I::kNT, {5}},
      {I::kSpectrum, {11}},
      {I::kVRU, {13}},
      {I::kDMS100, {18}},
      {I::kPD, kGeneric},
      {I::kNone, {47, 48}}},
     7,
     I::kReject,
     54,
     "CSTAOriginatedEvent - Invalid ClientType %d specified"},
    {E::kQueued,
     {{I::kNone, {1, 12, 13, 47, 48}},
      {I::kAspect, {4}},
      {I::kNT, {5}},
      {I::kSpectrum, {11}},
      {I::kDMS100, {18}},
      {I::kPD, kGeneric}},
     6,
     I::kReject,
     54,
     "CSTAQueuedEvent - Invalid ClientType %d specified"},
    {E::kRetrieved,
     {{I::kNone, Types{1, 4, 5, 11, 12, 18, 19, 32}.Range(26, 29).Range(47, 50)}, {I::kPD, {30, 51, 52, 54}}},
     2,
     I::kReject,
     54,
     "CSTARetrievedEvent - Invalid ClientType %d specified"},
    {E::kServiceInitiated,
     {{I::kATT, {1, 12}},
      {I::kAspect, {4}},
      {I::kNT, {5}},
      {I::kSpectrum, {11}},
      {I::kDMS100, {18}},
      {I::kPD, kGeneric},
      {I::kNone, {47, 48}}},
     7,
     I::kReject,
     54,
     "CSTAServiceInitiatedEvent - Invalid ClientType %d specified"},
    {E::kTransferred,
     {{I::kATT, {1, 12}},
      {I::kAspect, {4}},
      {I::kNT, {5}},
      {I::kSpectrum, {11}},
      {I::kDMS100, {18}},
      {I::kPD, kGeneric},
      {I::kNone, {13, 47, 48}}},
     7,
     I::kReject,
     54,
     "CSTATransferredEvent - Invalid ClientType %d specified"},
    {E::kRouteRequest,
     {{I::kATT, {1, 12}},
      {I::kAspect, {4}},
      {I::kNT, {5}},
      {I::kSpectrum, {11}},
      {I::kDMS100, {18}},
      {I::kPD, kGeneric.Plus({13, 15, 55})},
      {I::kNone, {47, 48}}},
     7,
     I::kReject,
     55,
     "CSTARouteRequestEvent - Request from non-supported ClientType %d (PID=%d)."},
    {E::kDeliveredOffered,
     {{I::kATT, {1, 12}},
      {I::kAspect, {4}},
      {I::kNT, {5}},
      {I::kVRU, {13}},
      {I::kDMS100, {18}},
      {I::kMR, {47}},
      {I::kPD, kGeneric.Plus({11})},
      {I::kNone, {48}}},
     8,
     I::kReject,
     54,
     "CSTACallOfferedDevice - Invalid ClientType %d specified"},
    // No client type is rejected: one of no choice reads nothing.
    {E::kDeliveredAlerting,
     {{I::kATT, {1, 12}}, {I::kAspect, {4}}, {I::kNT, {5}}, {I::kDMS100, {18}}, {I::kPD, kGeneric}},
     5,
     I::kNone,
     63,
     nullptr},
    {E::kCallCleared,
     {{I::kATT, {1, 12}},
      {I::kAspect, {4}},
      {I::kNone, {5, 11, 18, 48}},
      {I::kVRU, {13}},
      {I::kPD, kGeneric},
      {I::kMR, {47}}},
     6,
     I::kReject,
     54,
     "ProcessCSTACallClearedEvent - Invalid ClientType %d specified"},
    {E::kConnectionCleared,
     {{I::kATT, {1, 12}}, {I::kNone, {5, 11, 18, 47, 48}}, {I::kPD, kGeneric}},
     3,
     I::kReject,
     54,
     "CSTAConnectionClearedEvent - Invalid ClientType %d specified"},
};
static_assert(sizeof kRows / sizeof kRows[0] == kAcdEventKindCount);

// Checks that each row sits at the index of its own event. Without it, two swapped rows would
// compile and each event would quietly get the other's choices.
constexpr bool RowsInOrder() {
    for (int i = 0; i < kAcdEventKindCount; ++i)
        if (static_cast<int>(kRows[i].event) != i) return false;
    return true;
}
static_assert(RowsInOrder());

// Indexes without a check, so the event must be one of the kinds that have a row.
const Row& RowOf(E event) {
    return kRows[static_cast<int>(event)];
}

// The table's choice of each event for client types 0 to 63 (0: out of range), made when the program is
// compiled; the types past 63 are all out of range.
constexpr int kTypesCovered = 64;
// Flattens the rows into one entry per event and type, so that a lookup is a single array read
// with no search through the sets.
struct ChoiceTable {
    I choice[kAcdEventKindCount][kTypesCovered] = {};
    constexpr ChoiceTable() {
        for (int e = 0; e < kAcdEventKindCount; ++e) {
            const Row& row = kRows[e];
            for (int type = 0; type < kTypesCovered; ++type) {
                // Starts from the row's default, which stays if no choice lists the type. For
                // kHeld, type 30 becomes kPD through the second choice, while type 13 is in
                // neither set and stays kReject.
                I found = row.others;
                // Type 0 always lands here, which makes its column the answer for every value out
                // of range. An event with a reject text rejects such a type; one without reads
                // nothing.
                if (type < 1 || type > row.last) {
                    found = row.reject != nullptr ? I::kReject : I::kNone;
                } else {
                    // Goes from the last choice to the first, so if a type were listed in two
                    // choices, the earlier one would win.
                    for (int i = row.count - 1; i >= 0; --i)
                        if (row.choices[i].types.Has(type)) found = row.choices[i].interpretation;
                }
                choice[e][type] = found;
            }
        }
    }
};
constexpr ChoiceTable kChoices;
// A row reaching past type 63 would have no columns for its upper types, and the lookup would
// treat them as out of range.
static_assert([] {
    for (const Row& row : kRows)
        if (row.last >= kTypesCovered) return false;
    return true;
}());

}  // namespace

// Types below 0 or above 63 are sent to column 0. Client type 70 thus gives kReject for
// kRouteRequest but kNone for kDeliveredAlerting. The event is not checked.
AcdInterpretation AcdPrivateDataChoice(AcdEventKind event, int32_t clientType) {
    const auto e = static_cast<int>(event);
    if (clientType < 0 || clientType >= kTypesCovered) clientType = 0;
    return kChoices.choice[e][clientType];
}

// Null for kDeliveredAlerting, which has no reject text. The caller has to supply the arguments
// that the format of the event asks for.
const char* AcdRejectText(AcdEventKind event) {
    return RowOf(event).reject;
}

// An event kind not named here answers false, so a new kind whose reject should end the handling
// must be added.
bool AcdRejectEndsHandling(AcdEventKind event) {
    return event == E::kRouteRequest || event == E::kCallCleared || event == E::kConnectionCleared;
}

namespace {

// The kind of each call event type from 54 (the delivered event in its offered form), made when the program
// is compiled; kNoKind for the types the table does not cover.
constexpr uint16_t kFirstKindType = 54;
// A value no kind uses. Zero would not do, since it is the value of kConferenced.
constexpr uint8_t kNoKind = 0xFF;
// Fourteen entries cover types 54 to 67. Type 60 is given no kind and keeps kNoKind. A type
// outside that range would index past the array, which does not compile in a constant.
constexpr std::array<uint8_t, 14> kKindOfType = [] {
    std::array<uint8_t, 14> kinds{};
    for (uint8_t& kind : kinds) kind = kNoKind;
    const auto at = [&](uint16_t type, E kind) { kinds[type - kFirstKindType] = static_cast<uint8_t>(kind); };
    at(54, E::kCallCleared);
    at(55, E::kConferenced);
    at(56, E::kConnectionCleared);
    at(57, E::kDeliveredOffered);
    at(58, E::kDiverted);
    at(59, E::kEstablished);
    at(61, E::kHeld);
    at(62, E::kNetworkReached);
    at(63, E::kOriginated);
    at(64, E::kQueued);
    at(65, E::kRetrieved);
    at(66, E::kServiceInitiated);
    at(67, E::kTransferred);
    return kinds;
}();

}  // namespace

// Maps a message's class and type to its kind. Class 4 goes through the table, and in class 3 only
// type 83 is known. On false, *kind is left untouched.
bool AcdEventKindOf(uint16_t eventClass, uint16_t eventType, bool alerting, AcdEventKind* kind) {
    E found;
    if (eventClass == 4) {
        // The cast back to 16 bits makes types below 54 wrap to large values: 53 gives 65535. The
        // single size test below therefore rejects both ends.
        const auto at = static_cast<size_t>(static_cast<uint16_t>(eventType - kFirstKindType));
        if (at >= kKindOfType.size() || kKindOfType[at] == kNoKind) return false;
        // The alerting flag counts only for type 57, the delivered event; for other types it is
        // ignored.
        found = alerting && eventType == 57 ? E::kDeliveredAlerting : static_cast<E>(kKindOfType[at]);
    } else if (eventClass == 3 && eventType == 83) {
        found = E::kRouteRequest;
    } else {
        return false;
    }
    // A caller that only wants to know whether the message has a kind may pass null.
    if (kind != nullptr) *kind = found;
    return true;
}

// The names follow the order of the enum values, as the rows do, but nothing checks this here. A
// new kind needs its name at the matching place, or the later names shift.
const char* AcdEventKindName(AcdEventKind event) {
    static const char* const kNames[kAcdEventKindCount] = {
        "Conferenced",
        "Diverted",
        "Established",
        "Held",
        "NetworkReached",
        "Originated",
        "Queued",
        "Retrieved",
        "ServiceInitiated",
        "Transferred",
        "RouteRequest",
        "DeliveredOffered",
        "DeliveredAlerting",
        "CallCleared",
        "ConnectionCleared",
    };
    return kNames[static_cast<int>(event)];
}
