/*
 * Converts VXRT messages between the internal form, a header and a body with fields at fixed
 * offsets, and the packed wire form. Each type has a list of WireItem entries in wire order;
 * EncodeWZUMsg and DecodeWZUMsg find the list by type, pick the variant for the message's
 * revision, and let WalkItems run it through a Walk. The same lists serve both directions, so
 * reader and writer agree on the order of fields. Walk moves a WZUMsg cursor along the wire bytes
 * and keeps the first refusal, which ends the conversion and goes to the VXRTReporter.
 */
#include "messages/central/vxrt/vxrt_wire.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "messages/central/ecc/ecc_errors.h"
#include "messages/central/vxrt/vxrt_catalogue.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"

namespace vxrt {
namespace {

// U8, U16 and U32 name the width on the wire; the width in the body is kept apart in
// WireItem::memory. Text4 is Text followed by padding to the next multiple of 4.
enum class W : uint8_t {
    U8,
    U16,
    U32,
    Text,
    Text4,
    Align,
    CallIDs,
    OldIDs,  // call-id set of the revisions below 0x700: four uint16, five uint32, text4(4) of the next 4
             // bytes
    ShortID,
    Media,
    EccLength,  // ECCDataLen (int32 at offset) as uint16
    EccBytes,   // that many bytes of ECCData (at offset + 4)
    Count,      // a list's count as uint16; later Entries items use it
    Entries,    // the next `width` items, once per entry, `stride` bytes apart, at most `repeat` entries
    Services,   // NumAgentServices (int16 at offset), align, and when not 0: text4(41) at `width`, the
                // services from the tail, align
};

// One step of a layout. Offsets count from the start of the body, not from the header, and the
// order of items is the order on the wire. Which members matter depends on the kind, so items are
// built with the helpers below.
struct WireItem {
    W kind;
    uint16_t offset = 0;
    uint16_t width = 0;   // text width; Entries: number of items; Services: CCAIConfigParam offset
    uint16_t repeat = 1;  // fields in a row; Count and Entries: the list's capacity
    uint16_t stride = 0;  // memory distance between repeats or entries
    uint8_t memory = 4;   // width of an integer field in memory
};

// A run of n integers, s bytes apart. U32(8, 82) covers body bytes 8 to 335.
constexpr WireItem U32(uint16_t o, uint16_t n = 1, uint16_t s = 4) {
    return {W::U32, o, 0, n, s, 4};
}
constexpr WireItem U16(uint16_t o, uint8_t m = 4) {
    return {W::U16, o, 0, 1, 0, m};
}
// Most flags take one byte on the wire but an int32 in the body, hence the default m of 4. U8(312,
// 4, 10, 4) sends ten bytes taken from ten int32 at 312 to 351.
constexpr WireItem U8(uint16_t o, uint8_t m = 4, uint16_t n = 1, uint16_t s = 4) {
    return {W::U8, o, 0, n, s, m};
}
// The stride equals the width, so array elements touch in the body. A later Width edit narrows
// only the width, and the elements keep their places.
constexpr WireItem T(uint16_t o, uint16_t w, uint16_t n = 1) {
    return {W::Text, o, w, n, w, 0};
}
constexpr WireItem T4(uint16_t o, uint16_t w, uint16_t n = 1) {
    return {W::Text4, o, w, n, w, 0};
}
constexpr WireItem Align() {
    return {W::Align};
}
constexpr WireItem Ids(uint16_t o) {
    return {W::CallIDs, o};
}
constexpr WireItem ShortId(uint16_t o) {
    return {W::ShortID, o};
}
constexpr WireItem Med(uint16_t o, uint16_t n = 1) {
    return {W::Media, o, 0, n, 255, 0};
}
// Length and data are separate items because some layouts put other fields between them:
// BLIND_TRANSFER_CONF sends the length, then the peripheral variables, then the data. Both items
// take the offset of the length.
constexpr WireItem EccLen(uint16_t lengthAt) {
    return {W::EccLength, lengthAt};
}
constexpr WireItem EccBytes(uint16_t lengthAt) {
    return {W::EccBytes, lengthAt};
}
constexpr WireItem Count(uint16_t o, uint8_t m, uint16_t capacity) {
    return {W::Count, o, 0, capacity, 0, m};
}
// Has no offset of its own. The items that follow carry the offsets of the first entry, and each
// further entry adds one stride.
constexpr WireItem Entries(uint16_t items, uint16_t capacity, uint16_t stride) {
    return {W::Entries, 0, items, capacity, stride, 0};
}
constexpr WireItem Services(uint16_t countAt, uint16_t ccaiAt) {
    return {W::Services, countAt, ccaiAt};
}
// The ten peripheral variables, 41 bytes apart.
constexpr WireItem PV4(uint16_t o) {
    return T4(o, 41, 10);
}
// The same array without padding between the texts, as the microapp layouts send it.
constexpr WireItem PV(uint16_t o) {
    return T(o, 41, 10);
}

// --- routing dialogue, script and microapp layouts
constexpr WireItem kNewCall[] = {
    U32(16),       U32(20),      U32(24),       U32(28),      U32(32),      U32(36),       U32(296),
    U32(304),      Ids(40),      Ids(76),       U16(112, 2),  U16(114, 2),  U8(239, 1),    U8(240, 1),
    U8(300),       U8(316),      U8(308),       U8(312),      T4(116, 41),  T4(157, 41),   T4(198, 41),
    T4(241, 13),   T4(254, 41),  T4(320, 132),  PV4(452),     EccLen(864),  EccBytes(864), U32(2868),
    U32(2872),     T4(2876, 33), T4(2909, 129), T4(3038, 51), T4(3089, 33), U32(3124),     T4(3128, 256),
    U32(3384),     T4(3388, 33), U32(3424),     U32(3428),    U32(3432),    T4(3436, 41),  U16(3478, 2),
    ShortId(3480),
};
constexpr WireItem kConnect[] = {
    U32(16),       U32(24),      U32(28),       U32(32),         U32(36),   U32(40),      U32(44),
    U32(48),       U32(52),      T4(56, 33),    T4(89, 40),      Ids(1248), Ids(1284),    U16(1320, 2),
    U16(1322, 2),  U8(20),       U8(172),       U8(308),         U8(1244),  U8(1324),     U8(3978, 1),
    U32(1328),     U32(3980),    U8(3984, 1),   U32(3988),       U32(3992), U32(3996),    U8(312, 4, 10, 4),
    Align(),       T4(129, 40),  T4(176, 132),  T4(352, 48, 10), PV4(832),  EccLen(1332), EccBytes(1332),
    T4(3336, 41),  T4(3377, 40), T4(3417, 40),  Align(),         U32(3460), U32(3464),    T4(3468, 33),
    T4(3501, 129), T4(3630, 51), T4(3681, 256), T4(3937, 41),
};
constexpr WireItem kVRUConnect[] = {
    U32(16),         U32(24),       U32(28),           U32(32),        U32(36),      U32(40),
    U32(44),         U32(48),       Ids(1168),         Ids(1204),      U16(1240, 2), U8(20),
    U8(92),          U8(228),       U8(1164),          U8(1244),       U8(3806, 1),  U32(1248),
    U32(3808),       U32(3812),     U8(232, 4, 10, 4), Align(),        T4(52, 40),   T4(96, 132),
    T4(272, 48, 10), PV4(752),      EccLen(1252),      EccBytes(1252), T4(3256, 40), Align(),
    T4(3296, 33),    T4(3329, 129), T4(3458, 51),      T4(3509, 256),  T4(3765, 41), Services(3816, 3820),
};
constexpr WireItem kServiceUpdate[] = {Services(16, 20)};
constexpr WireItem kReRoute[] = {U32(16), U8(20)};
constexpr WireItem kCallGap[] = {U32(16), U32(20), U32(24), U32(28), T4(40, 40), U8(32), U8(36)};
constexpr WireItem kRequestInstr[] = {
    U8(16),   Align(),     T4(20, 40),   T4(60, 40),  T4(100, 40), T4(140, 131), Align(),
    Ids(272), T4(308, 33), T4(341, 129), T4(470, 51), T4(521, 33), U32(556),     T4(560, 256),
};
// UUIType is an int32 in the body but one byte on the wire, and the text at 3071 goes out before
// the one at 3038. The Align brings the two single bytes before it up to a multiple of 4, where
// the texts start.
constexpr WireItem kRunScript[] = {
    U32(16),      U32(20),     U32(24),       U32(28),      U32(32),      T4(36, 40),    T4(76, 40),
    T4(116, 256), T4(372, 40), T4(412, 40),   PV4(452),     EccLen(864),  EccBytes(864), U8(2868),
    U8(3037, 1),  Align(),     T4(2872, 132), T4(3004, 33), T4(3071, 33), T4(3038, 33),  U32(3104),
};
// The dialogue header takes 14 bytes and the five integers 20, so the cursor stands at 34 and
// Align adds two bytes before the first text.
constexpr WireItem kScriptResp[] = {
    U32(16), U32(20), U32(24), U32(28), U32(32), Align(), T4(36, 40), PV4(76), EccLen(488), EccBytes(488),
};
constexpr WireItem kMicroappContext[] = {
    U32(16), U32(20), T(24, 11), T(35, 256), T(291, 256), T(547, 11), T(558, 256), T(814, 256),
};
constexpr WireItem kMicroappPlay[] = {
    U32(16), U32(20), U32(24), U8(28), U8(32), Med(36, 5), PV(1311), EccLen(1724), EccBytes(1724),
};
constexpr WireItem kMicroappPlayContinue[] = {U32(16), U32(20), U32(24), U8(28), Med(32, 15)};
// MinLength and MaxLength travel as one byte and the termination key as two, though all three are
// int32 in the body, so only their low 8 or 16 bits reach the peer.
constexpr WireItem kMicroappCollect[] = {
    U32(16), U32(20), U32(24),   U8(32),   U8(36),   U16(28),  U32(40), U32(44),      U32(48),        U32(52),
    U8(56),  U8(60),  T(64, 41), Med(105), Med(360), Med(615), PV(870), EccLen(1280), EccBytes(1280),
};
constexpr WireItem kMicroappMenu[] = {
    U32(16), U32(20),   U32(24), U8(44),   U8(48),   U16(40), U32(28),      U32(32),
    U32(36), T(52, 41), Med(93), Med(348), Med(603), PV(858), EccLen(1268), EccBytes(1268),
};
constexpr WireItem kMicroappResult[] = {U32(16), U32(20),     T(24, 40),    T(64, 256),
                                        PV(320), EccLen(732), EccBytes(732)};

// --- control, outcome and network call-control layouts
constexpr WireItem kBeginRCResp[] = {U8(8)};
constexpr WireItem kDeviant[] = {U16(8)};
constexpr WireItem kMeters[] = {U32(8, 82)};
// The two U32 items after Entries describe one entry. With a stride of 8, the entry with index 1
// is read from 24 and 28, and 256 entries end at 16 + 256 * 8 = 2064, the body length in kLayouts.
constexpr WireItem kActivityReq[] = {Count(8, 4, 256), Align(), Entries(2, 256, 8), U32(16), U32(20)};
constexpr WireItem kActivityResp[] = {Count(8, 4, 256), Align(), Entries(3, 256, 12),
                                      U32(12),          U32(16), U8(20)};
constexpr WireItem kEventReport[] = {U8(16), U8(20), U8(24), U8(28)};
// The count goes out second, but its entries come after the byte at 8. That works because the walk
// remembers the last count until an Entries item uses it. The 256 entries of 12 bytes end at 3092,
// where the next field starts.
constexpr WireItem kDialogFail[] = {
    U32(16), Count(12, 4, 256), U8(8),     Entries(3, 256, 12), U32(20),
    U32(24), U8(28, 2),         U32(3092), U32(3096),           U32(3100),
};
constexpr WireItem kTwoU32At16[] = {U32(16), U32(20)};
constexpr WireItem kActivePath[] = {U8(8, 1)};
constexpr WireItem kRelease[] = {U32(16), U32(20), U32(24), U32(28), U32(32)};
constexpr WireItem kBlindTransfer[] = {
    Ids(8),      U32(44), U32(48),       U32(52),  U32(56), U16(60, 2),
    EccLen(472), PV4(62), EccBytes(472), U8(2476), Align(), T4(2480, 132),
};
constexpr WireItem kTransfer[] = {Ids(8), Ids(44), Ids(80), U32(116), U32(120)};
constexpr WireItem kCallFailed[] = {Ids(8), U32(44), U32(48)};
constexpr WireItem kQueueService[] = {U32(20), U32(16), U32(24), U32(28), U32(32), U32(36), T4(40, 40)};
constexpr WireItem kQueueEvent[] = {
    U32(16), U32(20),          U32(24), U32(28),           U32(32),
    U32(36), Count(40, 2, 20), Align(), Entries(1, 20, 4), U32(44),
};
constexpr WireItem kTerminateResp[] = {U32(16), U32(20), U32(24), U32(28), U32(32)};
constexpr WireItem kReason[] = {U32(8)};
// Each entry is the eight items after Entries, from the int32 at 20 to the text at 44, repeated
// every 156 bytes for at most 25 entries.
constexpr WireItem kNetEventReport[] = {
    U32(8),  U32(12), Count(16, 2, 25), Entries(8, 25, 156), U32(20), U32(24),
    U32(28), U32(32), U16(36, 2),       U16(38, 2),          U32(40), T4(44, 129),
};
constexpr WireItem kConsultConf[] = {
    Ids(8), U32(44), U32(48), EccLen(464), PV4(52), EccBytes(464), U8(2468), Align(), T4(2472, 132),
};
constexpr WireItem kCallEvents[] = {Ids(8), Ids(44)};
constexpr WireItem kCauseEvents[] = {Ids(8), Ids(44), U32(80)};
constexpr WireItem kRequests[] = {Ids(8), Ids(44), Ids(80), U16(116, 2)};
constexpr WireItem kConfs[] = {Ids(8), U32(44), U32(48)};
constexpr WireItem kDropRequest[] = {Ids(8), Ids(44), U16(80, 2)};
constexpr WireItem kCallTypeChange[] = {U32(16)};
constexpr WireItem kQueuedTaskReq[] = {U32(16), U32(20), U32(24), U32(28), U32(32)};
constexpr WireItem kQueuedTaskResp[] = {U32(16), U32(20), U32(24)};
constexpr WireItem kShutdown[] = {Count(8, 2, 32), Entries(1, 32, 4), U32(12)};

// The dialog flag adds two int32 to the wire header. FixedBodyOf uses body when the class table
// gives no fixed length.
struct WireLayout {
    bool dialog;
    std::span<const WireItem> items;
    uint16_t body;  // bytes of the internal body the layout reads and writes (the fixed body, or the
                    // whole 4000 for the types with a tail and for NET_EVENT_REPORT)
};

// A message of header fields only; the 8 bytes are the two int32 at body offsets 0 and 4.
constexpr WireLayout kNone{false, {}, 8};

// Indexed by type.
const WireLayout kLayouts[kLastVXRTType + 1] = {
    {},
    /*1*/ kNone,
    /*2*/ {false, kBeginRCResp, 12},
    /*3*/ kNone,
    /*4*/ kNone,
    /*5*/ {false, kDeviant, 12},
    /*6*/ {false, kMeters, 336},
    /*7*/ {true, kNewCall, 3488},
    /*8*/ {true, kConnect, 4000},
    /*9*/ {true, kEventReport, 32},
    /*10*/ {true, kReRoute, 24},
    /*11*/ {false, kActivityReq, 2064},
    /*12*/ {false, kActivityResp, 3084},
    /*13*/ {true, kCallGap, 80},
    /*14*/ {true, kRequestInstr, 816},
    /*15*/ {true, kRunScript, 3108},
    /*16*/ {true, kScriptResp, 2492},
    /*17*/ {false, kDialogFail, 3104},
    /*18*/ {true, kTwoU32At16, 24},
    /*19*/ {false, kActivePath, 9},
    /*20*/ {true, kRelease, 36},
    /*21*/ {false, kBlindTransfer, 2612},
    /*22*/ {false, kTransfer, 124},
    /*23*/ {false, kCallFailed, 52},
    /*24*/ {true, kQueueService, 80},
    /*25*/ {true, kQueueEvent, 124},
    /*26*/ {true, kTwoU32At16, 24},
    /*27*/ {true, kTerminateResp, 36},
    /*28*/ kNone,
    /*29*/ {false, kReason, 12},
    /*30*/ {true, kMicroappContext, 1072},
    /*31*/ {true, kMicroappPlay, 3728},
    /*32*/ {true, kMicroappPlayContinue, 3860},
    /*33*/ {true, kMicroappCollect, 3284},
    /*34*/ {true, kMicroappMenu, 3272},
    /*35*/ {true, kMicroappResult, 2736},
    /*36*/ {false, kNetEventReport, 4000},
    /*37*/ {false, kConsultConf, 2604},
    /*38*/ {false, kCallEvents, 80},
    /*39*/ {false, kCallEvents, 80},
    /*40*/ {false, kCallEvents, 80},
    /*41*/ {false, kRequests, 120},
    /*42*/ {false, kConfs, 52},
    /*43*/ {false, kCauseEvents, 84},
    /*44*/ {false, kRequests, 120},
    /*45*/ {false, kConfs, 52},
    /*46*/ {false, kCauseEvents, 84},
    /*47*/ {false, kRequests, 120},
    /*48*/ {false, kConfs, 52},
    /*49*/ {false, kRequests, 120},
    /*50*/ {false, kConfs, 52},
    /*51*/ {false, kCauseEvents, 84},
    /*52*/ {false, kDropRequest, 82},
    /*53*/ {false, kConfs, 52},
    /*54*/ {true, kCallTypeChange, 20},
    /*55*/ {true, kQueuedTaskReq, 36},
    /*56*/ {true, kQueuedTaskResp, 28},
    /*57*/ {false, kShutdown, 140},
    /*58*/ {true, kVRUConnect, 4000},
    /*59*/ {true, kServiceUpdate, 4000},
    /*60*/ {false, kReason, 12},
};

// Both coders call this before they index any table by type; null means the type has no row. The
// ladder arrays have the same size, so a type accepted here is a valid index there too.
const WireLayout* FindLayout(int32_t type) {
    if (type < kFirstVXRTType || type > kLastVXRTType) return nullptr;
    return &kLayouts[type];
}

// --- layouts of older revisions
//
// A type whose layout changed keeps a ladder of minimum revisions, newest first; the first minimum that the
// message's revision reaches selects the layout, a revision below every minimum (or 0xFFFF) the oldest.
// Each older layout is written as its differences to the next newer one, so that they add up going down
// the ladder; the numbers are positions (from 1) in the type's newest item list. Older layouts read into
// and write from the same internal body as the newest: a narrowed text keeps its place in the body and
// only goes out shorter.

struct Edit {
    // Old turns a call-id set into its older form, and Replace drops the whole list for another
    // and ignores the positions.
    enum Op : uint8_t { Remove, Width, Old, Replace } op;
    uint8_t first = 0, last = 0;  // positions, inclusive
    uint16_t width = 0;           // Width: the text width of the older layout
    std::span<const WireItem> replacement = {};
};
constexpr Edit Rm(uint8_t first, uint8_t last = 0) {
    return {Edit::Remove, first, last ? last : first};
}
constexpr Edit Wd(uint8_t position, uint16_t width) {
    return {Edit::Width, position, position, width};
}
constexpr Edit Old(uint8_t position) {
    return {Edit::Old, position, position};
}

// The edits lead from the rung above to this one. A rung lists only what changes at its own step,
// not everything missing since the newest layout.
struct Rung {
    uint16_t minimum;  // 0: the oldest layout
    std::initializer_list<Edit> edits;
};

struct LadderSpec {
    int32_t type;
    std::initializer_list<Rung> rungs;  // newest first; the first rung is the newest layout, unedited
    bool decodingOnly = false;          // a separate ladder for the reader (DIALOG_FAIL)
};

// Covers 59 fields from 8 to 243 and then the last 20 from 256. The newest list is one run of 82,
// so fields 60 to 62, at 244 to 255, are left out. The lists below drop more of the same middle
// part.
constexpr WireItem kMeters59[] = {U32(8, 59), U32(256, 20)};
constexpr WireItem kMeters42[] = {U32(8, 42), U32(256, 20)};
constexpr WireItem kMeters41[] = {U32(8, 41), U32(256, 20)};
constexpr WireItem kMeters38[] = {U32(8, 38), U32(256, 20)};
constexpr WireItem kMeters36[] = {U32(8, 36), U32(256, 20)};
// One item covers the whole run of meters, so removing positions could not cut out its middle.
// Each rung therefore brings a full list, and these edits do not add up.
constexpr Edit Meters(std::span<const WireItem> items) {
    return {Edit::Replace, 0, 0, 0, items};
}

// A RUN_SCRIPT message of revision 0x900 reaches 0x851 but not 0x1001, so it goes without item 21,
// EstimatedWaitTime. At 0x801 the items 15, 19 and 20 are gone as well. Remove does not correct
// the item number of an Entries item, so a list must go as a whole: VRU_QUEUE_EVENT removes count,
// align, Entries and entry item together as 7 to 10.
const LadderSpec kLadderSpecs[] = {
    {VXRT_METERS,
     {{0x901, {}},
      {0x700, {Meters(kMeters59)}},
      {0x203, {Meters(kMeters42)}},
      {0x200, {Meters(kMeters41)}},
      {0x10A, {Meters(kMeters38)}},
      {0, {Meters(kMeters36)}}}},
    {NEW_CALL,
     {{0x1261, {}},
      {0x1201, {Rm(41, 43)}},
      {0x1001, {Rm(39, 40)}},
      {0x851, {Rm(38)}},
      {0x801, {Rm(36, 37)}},
      {0x700, {Rm(30, 35), Wd(19, 40), Wd(20, 40), Wd(21, 40), Wd(23, 40), Wd(22, 12), Wd(24, 131)}},
      {0x602, {Old(9), Old(10)}},
      {0x204, {Rm(29)}},
      {0x203, {Wd(24, 40)}},
      {0x202, {Rm(5, 6)}},
      {0x201, {Rm(28)}},
      {0x200, {Wd(25, 40)}},
      {0x10A, {Rm(9, 12), Rm(16), Rm(24)}},
      {0x109, {Rm(26, 27), Wd(22, 8), Rm(18)}},  // one flag left: atVRU
      {0, {Rm(4)}}}},
    {CONNECT,
     {{0x1261, {}},
      {0x1201, {Rm(27)}},
      {0x1151, {Rm(25, 26)}},
      {0x851, {Rm(23, 24)}},
      {0x801, {Rm(21), Rm(46)}},
      {0x700, {Rm(42, 45), Wd(31, 131)}},
      {0x602, {Rm(39, 41), Old(12), Old(13)}},
      {0x204, {Rm(22)}},
      {0x203, {Wd(31, 40)}},
      {0x201, {Rm(5, 11)}},
      {0x200, {Wd(33, 40)}},
      {0x10C, {Rm(12, 15), Rm(20), Rm(38)}},
      {0x10B, {Rm(37)}},
      {0x10A, {Rm(36)}},
      {0, {Rm(34, 35)}}}},
    {CALL_EVENT_REPORT, {{0x851, {}}, {0, {Rm(4)}}}},
    {REQUEST_INSTRUCTION, {{0x801, {}}, {0x700, {Rm(9, 14)}}, {0x204, {Rm(7, 8)}}, {0, {Wd(6, 40)}}}},
    {RUN_SCRIPT,
     {{0x1001, {}},
      {0x851, {Rm(21)}},
      {0x801, {Rm(15), Rm(19, 20)}},
      {0x601, {Rm(14), Rm(16, 18)}},
      {0x201, {Rm(4, 6)}},
      {0x10A, {Wd(11, 40)}},
      {0, {Rm(12, 13)}}}},
    {SCRIPT_RESP, {{0x602, {}}, {0x201, {Rm(3, 5)}}, {0x10A, {Wd(8, 40)}}, {0, {Rm(9, 10)}}}},
    // Positions 8 to 10 of the item list are the router call key (RtrDate, RtrCID, RCKSeq#).
    {DIALOG_FAIL, {{0x1201, {}}, {0, {Rm(8, 10)}}}},
    {DIALOG_FAIL, {{0x109, {}}, {0, {Rm(8, 10)}}}, true},
    {ACTIVE_PATH_IND, {{0x109, {}}, {0, {Rm(1)}}}},
    {RELEASE_IND, {{0x602, {}}, {0, {Rm(2, 5)}}}},
    {BLIND_TRANSFER_CONF, {{0x801, {}}, {0x700, {Rm(10, 12)}}, {0x201, {Old(1)}}, {0, {Wd(8, 40)}}}},
    {TRANSFER_EVENT, {{0x700, {}}, {0, {Old(1), Old(2), Old(3)}}}},
    {CALL_FAILED_EVENT_IND, {{0x700, {}}, {0, {Old(1)}}}},
    {VRU_QUEUE_SERVICE, {{0x602, {}}, {0x601, {Rm(6)}}, {0, {Rm(7)}}}},
    // Positions 4 to 6 are the int32 at 28, 32 and 36; 7 on the NumQueued list.
    {VRU_QUEUE_EVENT, {{0x602, {}}, {0x601, {Rm(4, 6)}}, {0, {Rm(3), Rm(7, 10)}}}},
    {TERMINATE_DIALOG_RESP, {{0x1201, {}}, {0, {Rm(3, 5)}}}},
    {CONSULT_CONF, {{0x801, {}}, {0x701, {Rm(7, 9)}}, {0, {Rm(4, 9)}}}},
};

struct BuiltRung {
    uint16_t minimum;
    std::vector<WireItem> items;
};
struct BuiltLadder {
    std::vector<BuiltRung> rungs;
};

// The ladders worked out into finished item lists, one set for the writer and one for the reader.
// A type without rungs has a single layout for all revisions.
struct Ladders {
    BuiltLadder encoding[kLastVXRTType + 1];
    BuiltLadder decoding[kLastVXRTType + 1];

    Ladders() {
        for (const LadderSpec& spec : kLadderSpecs) {
            BuiltLadder& ladder = spec.decodingOnly ? decoding[spec.type] : encoding[spec.type];
            ladder.rungs.clear();  // a reader's own ladder replaces the writer's
            // (position, item) pairs, so that positions keep naming the newest list's items.
            std::vector<std::pair<uint8_t, WireItem>> current;
            // Counts from 1, to match the positions in the edits, and has eight bits, so a list
            // with a ladder may hold at most 255 items.
            uint8_t position = 0;
            for (const WireItem& item : kLayouts[spec.type].items) current.emplace_back(++position, item);
            for (const Rung& rung : spec.rungs) {
                // The working list lives on from rung to rung, which is what makes the edits add
                // up; each rung then keeps a copy of its state.
                for (const Edit& edit : rung.edits) Apply(edit, current);
                BuiltRung built{rung.minimum, {}};
                for (const auto& entry : current) built.items.push_back(entry.second);
                ladder.rungs.push_back(std::move(built));
            }
            // The reader gets a copy of the writer's ladder. An entry with decodingOnly must
            // therefore come after the normal entry of its type, or this copy would overwrite it.
            if (!spec.decodingOnly) decoding[spec.type] = ladder;
        }
    }

    static void Apply(const Edit& edit, std::vector<std::pair<uint8_t, WireItem>>& items) {
        if (edit.op == Edit::Replace) {
            items.clear();
            // Replaced items get position 0, which no position edit names, so later rungs can
            // change them only by another Replace.
            for (const WireItem& item : edit.replacement) items.emplace_back(0, item);
            return;
        }
        // Positions removed by an earlier rung match nothing here. The iterator moves on only when
        // nothing was erased, since erase already returns the next element.
        for (auto it = items.begin(); it != items.end();) {
            if (it->first < edit.first || it->first > edit.last) {
                ++it;
                continue;
            }
            if (edit.op == Edit::Remove) {
                it = items.erase(it);
                continue;
            }
            if (edit.op == Edit::Width) {
                it->second.width = edit.width;  // the stride (place in the body) stays
            } else {
                it->second.kind = W::OldIDs;
            }
            ++it;
        }
    }
};

// Built on the first call and constant afterwards. The spans from SelectItems point into it and
// stay valid for the rest of the run.
const Ladders& GetLadders() {
    static const Ladders ladders;
    return ladders;
}

// The items of a type's layout at a revision, for the writer or the reader.
std::span<const WireItem> SelectItems(int32_t type, const WireLayout& layout, uint16_t revision,
                                      bool encoding) {
    // Types without a ladder use their one layout at every revision. The two directions may
    // differ: for DIALOG_FAIL the writer leaves out the router call key below 0x1201, the reader
    // expects it to be absent only below 0x109.
    const BuiltLadder& ladder = encoding ? GetLadders().encoding[type] : GetLadders().decoding[type];
    if (ladder.rungs.empty()) return layout.items;
    for (const BuiltRung& rung : ladder.rungs) {
        // A minimum of 0 matches whatever the revision is, so the comparison is not asked for the
        // oldest layout.
        if (rung.minimum == 0 || WZUMsg::IsRevisionAtLeast(rung.minimum, revision)) return rung.items;
    }
    return ladder.rungs.back().items;
}

// Little-endian integer of `width` bytes (1, 2 or 4) in the internal body, as unsigned.
inline uint32_t LoadLE(const uint8_t* p, size_t width) {
    // The copies through memcpy allow odd offsets, such as the int32 one byte into a media
    // specifier. On a big-endian machine the loop below puts the value together byte by byte, with
    // the same result.
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v = 0;
        switch (width) {  // constant sizes: each copy is one load
            case 1:
                return p[0];
            case 2:
                std::memcpy(&v, p, 2);
                return v;
            default:
                std::memcpy(&v, p, 4);
                return v;
        }
    }
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
// Stores only the low width bytes of v; the rest is dropped.
inline void StoreLE(uint8_t* p, size_t width, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        switch (width) {
            case 1:
                p[0] = static_cast<uint8_t>(v);
                return;
            case 2:
                std::memcpy(p, &v, 2);
                return;
            default:
                std::memcpy(p, &v, 4);
                return;
        }
    }
    for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One walk of a layout in either direction over the message object's cursor, which bounds every wire
// byte; the walk bounds every body access itself. The first refusal ends the walk.
// One instance per direction, so that no item tests the direction at run time.
template <bool kEncoding>
class Walk {
  public:
    // The body length bounds every access to the body. The fixed body is the offset at which the
    // agent services start, and only ServiceTail uses it.
    Walk(WZUMsg& cursor, uint8_t* body, size_t bodyLength, size_t fixedBody)
        : m_Cursor(cursor), m_Body(body), m_BodyLength(bodyLength), m_FixedBody(fixedBody) {}

    // Zero while all went well, otherwise the reason of the first refusal. The loops over items
    // test it before each step.
    uint32_t refusal = 0;

    bool Ok() const { return refusal == 0; }
    size_t Position() const { return m_Cursor.Offset(); }

    // An integer of `wire` bytes at the cursor and `memory` bytes at the body offset.
    __attribute__((always_inline)) void Integer(size_t offset, size_t wire, size_t memory) {
        // The body range is checked before the cursor moves, so a refused item takes nothing from
        // the wire.
        if (!BodyRoom(offset, memory)) return;
        if constexpr (kEncoding) {
            const uint32_t v = LoadLE(m_Body + offset, memory);
            // Narrower wire widths send the low bits only: 0x12345 in an int32 field goes out as
            // the uint16 0x2345.
            const bool written = wire == 1   ? m_Cursor.WriteByte(static_cast<uint8_t>(v))
                                 : wire == 2 ? m_Cursor.WriteShort(static_cast<uint16_t>(v))
                                             : m_Cursor.WriteLong(v);
            if (!written) WireRefused();
            return;
        }
        uint32_t v = 0;
        bool read;
        if (wire == 1) {
            uint8_t b;
            read = m_Cursor.ReadByte(&b);
            v = b;
        } else if (wire == 2) {
            uint16_t h;
            read = m_Cursor.ReadShort(&h);
            // Two-byte values are widened with their sign, so 0xFFFF arrives in an int32 field as
            // -1. Single bytes are not: 0xFF arrives as 255.
            v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h)));
        } else {
            read = m_Cursor.ReadLong(&v);
        }
        if (!read) {
            WireRefused();
            return;
        }
        StoreLE(m_Body + offset, memory, v);
    }
    // text(w): at most w - 1 characters and one NUL.
    __attribute__((always_inline)) void TextItem(size_t offset, size_t width) {
        // The full width must lie inside the body, however short the text is.
        if (!BodyRoom(offset, width)) return;
        bool done;
        if constexpr (kEncoding) {
            done =
                m_Cursor.WriteText(reinterpret_cast<const char*>(m_Body + offset), static_cast<int>(width));
        } else {
            done = m_Cursor.ReadText(reinterpret_cast<char*>(m_Body + offset), static_cast<int>(width)) >= 0;
        }
        if (!done) WireRefused();
    }
    // Pads to a multiple of 4 counted from the start of the message: at offset 34 it takes two
    // bytes, at 36 none.
    void AlignItem(bool closing = false) {
        // Trailing padding a peer left out is not needed to read the message.
        if (closing && !kEncoding && !m_Cursor.HasRoom((4 - m_Cursor.Offset() % 4) % 4)) {
            m_Cursor.SetCursor(m_Cursor.Length());
            return;
        }
        if (!m_Cursor.Align(4)) WireRefused();
    }
    // Four two-byte ids and seven int32, 36 bytes in the body and on the wire. After a refusal the
    // remaining calls cannot change the reason, since the first one is kept.
    void CallIDSet(size_t offset) {
        for (size_t i = 0; i < 4; ++i) Integer(offset + 2 * i, 2, 2);
        for (size_t i = 0; i < 7; ++i) Integer(offset + 8 + 4 * i, 4, 4);
    }
    // The short text lands at offset 28 of the set, where the newer form has its sixth int32. The
    // last four bytes of the set are not touched in either direction.
    void OldCallIDSet(size_t offset) {
        for (size_t i = 0; i < 4; ++i) Integer(offset + 2 * i, 2, 2);
        for (size_t i = 0; i < 5; ++i) Integer(offset + 8 + 4 * i, 4, 4);
        if (!Ok()) return;
        TextItem(offset + 28, 4);
        AlignItem();
    }
    void ShortCallID(size_t offset) {
        Integer(offset, 2, 2);
        Integer(offset + 2, 2, 2);
        Integer(offset + 4, 4, 4);
    }
    void MediaSpecifier(size_t offset) {
        if (!BodyRoom(offset, kMediaSpecifierSize)) return;
        // Cleared before reading because the wire carries only the parts the protocol uses;
        // without this the rest would keep old bytes.
        if (!kEncoding) std::memset(m_Body + offset, 0, kMediaSpecifierSize);
        Integer(offset, 1, 1);
        if (!Ok()) return;
        // Works in both directions, because when reading, the Integer call above has just stored
        // the protocol byte. Protocol 0 has nothing after it.
        uint8_t protocol = m_Body[offset];
        if (protocol == 0) return;
        if (protocol == 'D') {
            // Type and format are int32 in the body but one byte each on the wire. The text may be
            // longer in the body, but the wire item holds at most 210 characters and a NUL.
            Integer(offset + 1, 1, 4);
            Integer(offset + 5, 1, 4);
            TextItem(offset + 9, 211);
        } else if (protocol == 'T') {
            TextItem(offset + 1, 211);
        } else {
            Integer(offset + 1, 1, 1);
            TextItem(offset + 2, 211);
        }
    }
    void EccLength(size_t lengthAt) {
        if (!BodyRoom(lengthAt, 4)) return;
        // The writer must check the full int32 before it is narrowed: 65546 would go out as 10 and
        // look valid. The reader can check only after the value has been stored.
        if (kEncoding && static_cast<int32_t>(LoadLE(m_Body + lengthAt, 4)) > ecc::kMaxBindataSize) {
            refusal = kVXRTWireECC;
            return;
        }
        Integer(lengthAt, 2, 4);
        if (Ok() && !kEncoding && static_cast<int32_t>(LoadLE(m_Body + lengthAt, 4)) > ecc::kMaxBindataSize)
            refusal = kVXRTWireECC;
    }
    void EccData(size_t lengthAt) {
        if (!BodyRoom(lengthAt, 4 + ecc::kMaxBindataSize)) return;
        // Taken from the body, so when reading, the EccLength item must have come earlier in the
        // list. A length of 0 or less means no data, and no bytes are moved.
        int32_t length = static_cast<int32_t>(LoadLE(m_Body + lengthAt, 4));
        if (length > ecc::kMaxBindataSize) {
            refusal = kVXRTWireECC;
            return;
        }
        if (length <= 0) return;
        // The length is checked before any byte is copied: a block running past the received bytes is
        // refused, never read.
        bool done;
        if constexpr (kEncoding) {
            done = m_Cursor.WriteBytes(m_Body + lengthAt + 4, static_cast<uint32_t>(length));
        } else {
            done = m_Cursor.ReadBytes(m_Body + lengthAt + 4, static_cast<uint32_t>(length));
        }
        if (!done) WireRefused();
    }
    // A list's count: returns the entries that follow (0 for a count of 0 or less).
    int32_t CountItem(size_t offset, size_t memory, int32_t capacity) {
        Integer(offset, 2, memory);
        if (!Ok()) return 0;
        uint32_t raw = LoadLE(m_Body + offset, memory);
        // A two-byte count gets its sign back here, so 0xFFFF becomes -1 and ends as an empty
        // list. A count above the capacity is refused, as its entries would run into the fields
        // behind the list.
        int32_t count = memory == 2 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
        if (count > capacity) {
            refusal = kVXRTWireCount;
            return 0;
        }
        return std::max(count, 0);
    }
    void ServiceTail(size_t countAt, size_t ccaiAt) {
        Integer(countAt, 2, 2);
        if (!Ok()) return;
        int32_t count = static_cast<int16_t>(LoadLE(m_Body + countAt, 2));
        // The services are two bytes each and fill the body from the end of the fixed part. Unlike
        // in CountItem, a negative count is refused and not taken as empty.
        int32_t capacity = static_cast<int32_t>((kMaxBodySize - m_FixedBody) / 2);
        if (count < 0 || count > capacity) {
            refusal = kVXRTWireCount;
            return;
        }
        // With no services the message ends here, so missing padding is accepted. Otherwise more
        // data follows and the padding must be present.
        AlignItem(count == 0);
        if (count == 0 || !Ok()) return;
        TextItem(ccaiAt, 41);
        AlignItem();
        for (int32_t i = 0; i < count && Ok(); ++i) Integer(m_FixedBody + 2 * static_cast<size_t>(i), 2, 2);
        AlignItem(true);
    }

  private:
    // A refusal here means the internal buffer is too small for the layout, not that the wire
    // bytes are wrong.
    bool BodyRoom(size_t offset, size_t size) {
        if (offset + size <= m_BodyLength) return true;
        if (refusal == 0) refusal = kVXRTWireInternal;
        return false;
    }
    // The same failed cursor step means a full output buffer when writing and a message cut short
    // when reading.
    void WireRefused() {
        if (refusal == 0) refusal = kEncoding ? kVXRTWireNoRoom : kVXRTWireShort;
    }

    WZUMsg& m_Cursor;
    uint8_t* m_Body;
    size_t m_BodyLength;
    size_t m_FixedBody;
};

// Walks the items once, array fields element by element; the items after an Entries item are walked
// once per entry of the list whose count came last, shifted by the entry's stride.
template <bool kEncoding>
void WalkItems(Walk<kEncoding>& walk, std::span<const WireItem> items, size_t shift, int32_t& listCount) {
    for (size_t i = 0; i < items.size() && walk.Ok(); ++i) {
        const WireItem& item = items[i];
        if (item.kind == W::Entries) {
            std::span<const WireItem> entry = items.subspan(i + 1, item.width);
            // Gives each entry a count of its own, so that a list inside an entry could not
            // disturb the count of the outer one.
            int32_t nested = 0;
            for (int32_t e = 0; e < listCount && walk.Ok(); ++e)
                WalkItems(walk, entry, shift + static_cast<size_t>(e) * item.stride, nested);
            // Steps over the entry's items, which the recursion has handled, even when the list is
            // empty. The loop's own ++i then passes the Entries item itself.
            i += item.width;
            continue;
        }
        if (item.kind == W::Count) {
            listCount = walk.CountItem(shift + item.offset, item.memory, item.repeat);
            continue;
        }
        if (item.kind == W::Services) {
            walk.ServiceTail(item.offset, item.width);
            continue;
        }
        // A single field has a repeat of 1. Count and Entries use repeat as a capacity, so they
        // must be dealt with above and never reach this loop.
        for (uint16_t r = 0; r < item.repeat && walk.Ok(); ++r) {
            size_t at = shift + item.offset + static_cast<size_t>(r) * item.stride;
            switch (item.kind) {
                case W::U8:
                    walk.Integer(at, 1, item.memory);
                    break;
                case W::U16:
                    walk.Integer(at, 2, item.memory);
                    break;
                case W::U32:
                    walk.Integer(at, 4, item.memory);
                    break;
                case W::Text:
                    walk.TextItem(at, item.width);
                    break;
                // Padding follows each element, so every text of an array starts on a multiple of
                // 4; an empty one still takes four bytes.
                case W::Text4:
                    walk.TextItem(at, item.width);
                    walk.AlignItem();
                    break;
                case W::Align:
                    walk.AlignItem();
                    break;
                case W::CallIDs:
                    walk.CallIDSet(at);
                    break;
                case W::OldIDs:
                    walk.OldCallIDSet(at);
                    break;
                case W::ShortID:
                    walk.ShortCallID(at);
                    break;
                case W::Media:
                    walk.MediaSpecifier(at);
                    break;
                case W::EccLength:
                    walk.EccLength(at);
                    break;
                case W::EccBytes:
                    walk.EccData(at);
                    break;
                default:
                    break;
            }
        }
    }
}

void Report(VXRTReporter& reporter, uint32_t reason, int32_t type, size_t length) {
    reporter.Refused(reason, type, length);
}

size_t FixedBodyOf(int32_t type, const WireLayout& layout) {
    // The class table comes first because the types with a tail have the whole 4000 bytes as
    // layout body, which does not tell where their services begin.
    const VXRTClassInfo* info = FindVXRTClass(type);
    return info && info->fixedLength ? info->fixedLength : layout.body;
}

}  // namespace

// Returns the number of bytes written, or 0 after a refusal that has been reported. After a
// refusal, out may already hold the start of the message.
size_t EncodeWZUMsg(const uint8_t* internal, size_t internalLength, uint8_t* out, size_t capacity,
                    VXRTReporter& reporter) {
    if (!internal || internalLength < kHeaderSize) {
        Report(reporter, kVXRTWireInternal, 0, internalLength);
        return 0;
    }
    const int32_t type = static_cast<int32_t>(platform::LoadU32(internal));
    const WireLayout* layout = FindLayout(type);
    if (!layout) {
        Report(reporter, kVXRTWireUnknownType, type, internalLength);
        return 0;
    }
    // Walk takes a writable body for both directions; with kEncoding true it only reads from it.
    uint8_t* body = const_cast<uint8_t*>(internal) + kHeaderSize;
    WZUMsg cursor;
    // A null out counts as capacity 0, so the first write is refused as having no room. The cursor
    // takes a 32-bit size, so a larger capacity is capped.
    cursor.BeginVXRTEncoding(out, static_cast<uint32_t>(std::min<size_t>(out ? capacity : 0, UINT32_MAX)));
    Walk<true> walk(cursor, body, internalLength - kHeaderSize, FixedBodyOf(type, *layout));
    // Header: uint16 type, RCID and PID (their low 16 bits); dialogue types add DID and DIDRelSeqNo.
    if (!cursor.WriteShort(static_cast<uint16_t>(type))) walk.refusal = kVXRTWireNoRoom;
    walk.Integer(0, 2, 4);
    walk.Integer(4, 2, 4);
    // The wire header is 6 bytes, or 14 for dialogue types.
    if (layout->dialog) {
        walk.Integer(8, 4, 4);
        walk.Integer(12, 4, 4);
    }
    int32_t listCount = 0;
    const uint16_t revision = platform::LoadU16(internal + kHeaderRevision);
    WalkItems(walk, SelectItems(type, *layout, revision, true), 0, listCount);
    if (!walk.Ok()) {
        Report(reporter, walk.refusal, type, internalLength);
        return 0;
    }
    return walk.Position();
}

// Puts header and body together in one local block, since the other overload needs them without a
// gap. The length is checked before anything is copied into the block.
size_t EncodeWZUMsg(const VXRTBaseMSG& msg, uint8_t* out, size_t capacity, VXRTReporter& reporter) {
    uint8_t internal[kInternalBufferSize];
    size_t length = kHeaderSize + static_cast<size_t>(msg.GetFixedLength() + msg.GetVariableLength());
    if (length > sizeof(internal)) {
        Report(reporter, kVXRTWireInternal, msg.GetType(), length);
        return 0;
    }
    std::memcpy(internal, msg.GetBuffer(), kHeaderSize);
    msg.CopyBody(internal + kHeaderSize);
    return EncodeWZUMsg(internal, length, out, capacity, reporter);
}

// The revision is not on the wire: the caller must put it into the internal header before the
// call, or the wrong layout is chosen. Body fields that the chosen layout does not cover keep what
// they held before.
bool DecodeWZUMsg(const uint8_t* wire, size_t length, uint8_t* internal, size_t capacity,
                  VXRTReporter& reporter) {
    if (!internal || capacity < kHeaderSize) {
        Report(reporter, kVXRTWireInternal, 0, length);
        return false;
    }
    // Type 0 marks the message as not decoded. The real type is stored only after the whole walk
    // has succeeded, so a refused message keeps 0 even though parts of its body may be filled.
    platform::StoreU32(internal, 0);
    if (!wire || length < 1 || length > 65536) {
        Report(reporter, kVXRTWireLength, 0, length);
        return false;
    }
    // A single byte passes the length check above but cannot hold the type, so it is reported as
    // short.
    if (length < 2) {
        Report(reporter, kVXRTWireShort, 0, length);
        return false;
    }
    // Read as unsigned, so the type cannot be negative; values without a layout are refused below.
    const int32_t type = platform::LoadU16(wire);
    const WireLayout* layout = FindLayout(type);
    if (!layout) {
        Report(reporter, kVXRTWireUnknownType, type, length);
        return false;
    }
    uint8_t* body = internal + kHeaderSize;
    WZUMsg cursor;
    cursor.BeginVXRTDecoding(wire, static_cast<uint32_t>(length));
    cursor.SetCursor(2);  // past the type
    Walk<false> walk(cursor, body, capacity - kHeaderSize, FixedBodyOf(type, *layout));
    walk.Integer(0, 2, 4);
    walk.Integer(4, 2, 4);
    if (layout->dialog) {
        walk.Integer(8, 4, 4);
        walk.Integer(12, 4, 4);
    }
    int32_t listCount = 0;
    const uint16_t revision = platform::LoadU16(internal + kHeaderRevision);
    WalkItems(walk, SelectItems(type, *layout, revision, false), 0, listCount);
    if (!walk.Ok()) {
        Report(reporter, walk.refusal, type, length);
        return false;
    }
    platform::StoreU32(internal, static_cast<uint32_t>(type));
    return true;
}

}  // namespace vxrt
