// The device-target pre-call record that a peripheral sends its QTF (2720 bytes, little-endian, zero where
// nothing is written), built from a pre-routed call:
//   @0 RouteID, @4 RouteCrossRefID, @8 router call key day, @12 router call id, @16 NetworkTargetID,
//   @20 sequence number, @24 DelayQTime, @28 the route's service skill target id, @32 requery enabled (0/1;
//   the direct-agent form puts the route's skill target type here), @36 the route's target skill target id,
//   @40 skill group and @44 agent skill target ids, @48 dialed number, @88 ANI, @128 CED, @168 DB string
//   (40 bytes each: at most 39 characters and a NUL), @208 ten peripheral variables of 41 bytes,
//   @620 ECC length, @624 ECC bindata (at most 2000 bytes); the tail: @2624 CustomerDefinitionID,
//   @2628 agent greeting (33 bytes), @2664 whisper enabled (0/1), @2668 call id of the primary call on the
//   call-manager side, @2672 routing type, @2676 ServiceRequested, @2680 the JVN call id words (four int16
//   then dialogue and remote dialogue ids), @2696 JVN group delivery key, data, router private data and the
//   8-byte CCID, @2716 the re-send flag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "controller/pre_routed/pre_routed_call.h"

namespace pre_call_record {

inline constexpr size_t kSize = 2720;
inline constexpr size_t kTextField = 40;
inline constexpr size_t kPeripheralVariables = 208;
inline constexpr size_t kECCLength = 620;
inline constexpr size_t kECCData = 624;
inline constexpr int32_t kMaxECC = 2000;
inline constexpr size_t kTail = 2624;
inline constexpr size_t kPrimaryCallID = 2668;
inline constexpr size_t kResendFlag = 2716;

// What the record takes besides the pre-routed call.
struct Extras {
    int32_t crossReferenceID = -1;
    // The route's values (-1 when unknown).
    int32_t serviceSkillTargetID = -1;
    int32_t routeTargetSkillTargetID = -1;
    // The word at 32: the requery flag, or the route's skill target type in the direct-agent form.
    int32_t word32 = 0;
    int32_t primaryCallID = -1;
    int32_t resendFlag = 0;
    // Without the tail every byte from 2624 on is 0 (the direct-agent form).
    bool withTail = true;
};

std::array<uint8_t, kSize> Build(const QVOPreRoutedCall& call, const Extras& extras);

// The usual extras of a pre-routed call: its own cross-reference id, the requery flag at 32, the service of
// the call, no route target and no primary call.
Extras ExtrasOf(const QVOPreRoutedCall& call);

}  // namespace pre_call_record
