// The termination call detail record that a QTF computes itself (CSTA private event, private type 7, on
// peripherals whose ACD reports finished calls), relayed to the central controller in the peripheral's TCD
// record layout. The QTF's structure is copied field by field into a local structure first: its texts
// bounded by their fields, its expanded call context by its field and by the bytes that came; bytes past
// the end of what the QTF sent read as zero. Main thread only.
//
// The QTF's structure (offsets; 32-bit little-endian words unless a width is given):
//   0 RtrDate | 4 RtrCID | 8 CID | 12..15 bytes PeriphCallType, CD, NewTransaction, AnsWithinSvcLevel
//   16..60 NetworkTime, Duration, RingTime, DelayTime, TimeToAband, HoldTime, TlkTime, WorkTime,
//          LocalQTime, BillRate, SegmentTime, RouteID | 64 agent peripheral number | 68 skill group number
//   72 service peripheral number | 76 DigitsDialed[40] | 116 PV1..PV10[41 each] | 528 InstPort#
//   532 NetworkTID | 536 trunk group number | 540 DNIS[32] | 572 UUIData[132] | 704 call key
//   708 parent | 712 child | 716 ConfTime | 720 Priority | 724 Trk | 728 ANI[40] | 768 WrapupData[40]
//   808 source agent peripheral number | 812 CDF | 816 RCKSeq# | 820 ECC length | 824 ECC[2000]
//   2824 CallGUID[36] | 2860 NetworkQTime | 2864 CallTypeID  (2868 bytes)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Peripheral;

namespace tdm_qtf {

inline constexpr size_t kQtfTcdSize = 2868;
// The structure up to and with its expanded call context's length: less is refused.
inline constexpr size_t kQtfTcdMinSize = 824;
inline constexpr size_t kQtfTcdEccMax = 2000;
inline constexpr int32_t kPrivateTypeQtfTcd = 7;
// The relayed record: 280 fixed bytes, then the floating strings.
inline constexpr size_t kTcdFixedSize = 280;

// Why a structure was refused.
class QtfTcdReporter {
  public:
    virtual ~QtfTcdReporter() = default;
    virtual void Refused(const char* reason, size_t length) = 0;
};

struct QtfTcdStructure {
    int32_t rtrDate = 0, rtrCID = 0, callID = 0;
    uint8_t periphCallType = 0, cd = 0, newTransaction = 0, ansWithinSvcLevel = 0;
    std::array<int32_t, 12> times{};  // 16..60: NetworkTime .. RouteID
    int32_t agentNumber = -1, skillGroupNumber = -1, serviceNumber = -1;
    std::string digitsDialed;
    std::array<std::string, 10> variables;
    int32_t instPort = 0, networkTargetID = 0, trunkGroupNumber = -1;
    std::string dnis, userToUser;
    int32_t callKey = 0, callKeyParent = 0, callKeyChild = 0;
    int32_t conferenceTime = 0, priority = 0, trunk = 0;
    std::string ani, wrapupData;
    int32_t sourceAgentNumber = -1, cdf = 0, rckSequence = 0;
    std::vector<uint8_t> expandedCallContext;
    std::string callGUID;
    int32_t networkQTime = 0, callTypeID = 0;
};

// Reads the structure from [cursor, end) (the private data after the private type). False, with the
// reason told to the reporter, for fewer than kQtfTcdMinSize bytes or an expanded call context longer than
// its field or than the bytes that came.
bool ReadQtfTcd(const uint8_t* cursor, const uint8_t* end, QtfTcdStructure* out, QtfTcdReporter& reporter);

// What the peripheral's tables give for the structure's numbers (-1: none).
struct RelayedTcdIDs {
    int32_t trunkGroupID = -1;
    int32_t agentSkillTargetID = -1;
    int32_t skillGroupSkillTargetID = -1;
    int32_t serviceSkillTargetID = -1;
    int32_t sourceAgentSkillTargetID = -1;
};

// The decimal text of an agent peripheral number; -1 gives the empty text.
std::string AgentNumberText(int32_t number);
// The size of the relayed record of the structure.
size_t RelayedTcdSize(const QtfTcdStructure& tcd);
// The relayed record (`dateTime`: the record date-time, 100 ns units; `extended`: client type 55 or an
// extended-agent QTF).
std::vector<uint8_t> BuildRelayedTcd(const QtfTcdStructure& tcd, const RelayedTcdIDs& ids, uint64_t dateTime,
                                     bool extended);

// The structure from the QTF of that peripheral (the private data after the private type), completed with
// the next call counter and sent: into the TCD stream, or the history file.
void RelayPeripheralTerminationRecord(Peripheral& peripheral, const uint8_t* cursor, const uint8_t* end);

// Takes private type 7 of the TDM private events (the other types go on to the handlers before).
void InstallTdmQtfTcdRelay();

}  // namespace tdm_qtf
