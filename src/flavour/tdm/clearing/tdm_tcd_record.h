// The termination call detail record of qvo-tdm: the common record's byte layout (a fixed part of 280
// bytes, then the floating strings, the expanded call context and three empty strings) filled the TDM way:
// the agent and skill group by the TDM rules (a priority sub-group's own statistics object, else the
// agent's voice membership of the base number), the instrument port of a silent monitor from the source
// agent's extension, no agent session id, no event times, the ProtocolID of the TDM client types, and the
// call keeps its route and service. The Zelvo copy carries the base skill group's skill target id. The
// record's size is computed once from the bounded texts and ECC, and the builder writes exactly that.
// Main thread only.
#pragma once

#include <cstdint>

#include "model/call/termination/tcd_record.h"
#include "model/call/termination/termination_services.h"

class Call;
class Peripheral;

// A skill group as the record names it: its skill target id and that of its base skill group.
struct TdmRecordSkillGroup {
    int32_t skillTargetID = -1;
    int32_t baseSkillTargetID = -1;
};

// What the record reads of the peripheral's agents, skill groups and services. The default reads the
// peripheral's tables; tests install doubles (SetTdmRecordTargets).
class TdmRecordTargets {
  public:
    virtual ~TdmRecordTargets() = default;
    virtual bool FindAgent(Peripheral& peripheral, const char* agentID, TerminationAgent* agent);
    // The skill-group statistics object of the full number (priority in the top 8 bits).
    virtual bool FindSkillGroup(Peripheral& peripheral, int32_t number, TdmRecordSkillGroup* group);
    // The agent's voice-domain membership of skill-group number `baseNumber`, unless it is a base group
    // that stands for priority sub-groups.
    virtual bool FindMembership(Peripheral& peripheral, const char* agentID, int32_t baseNumber,
                                TdmRecordSkillGroup* group);
    virtual int32_t ServiceSkillTargetID(Peripheral& peripheral, int32_t servicePeripheralNumber);
};
void SetTdmRecordTargets(TdmRecordTargets* targets);  // null: the default

// The largest expanded call context a record carries; a call holding more writes an empty block.
inline constexpr int32_t kTdmRecordMaxECC = 2000;

// The record length for the call as it stands.
int32_t GetTdmClosedCallRecordSize(const Call& call);
// Writes the record for the requested disposition into `record` of `size` bytes → the bytes written, 0
// when `size` is below the record length (nothing is written then). `baseSkillTargetID` (may be null)
// takes the base skill group's skill target id of the Zelvo copy. For disposition 19 the call's
// ring-no-answer sequence number is reset.
int32_t WriteTdmClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition,
                                 int32_t* baseSkillTargetID);
// WriteTdmClosedCallRecord, then the Zelvo copy (with the base skill group) and the trace.
int32_t BuildTdmClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition);
// The size and the record in one step: the call is read once for both.
int32_t SizeAndBuildTdmClosedCallRecord(Call& call, ClosedCallRecordPlace& place, int32_t disposition);

// The ProtocolID of the peripheral's client type.
int32_t TdmProtocolID(const Call& call);

class TdmClosedCallRecordLayout : public ClosedCallRecordLayout {
  public:
    int32_t Size(const Call& call) override { return GetTdmClosedCallRecordSize(call); }
    int32_t Build(Call& call, uint8_t* record, int32_t size, int32_t disposition) override {
        return BuildTdmClosedCallRecord(call, record, size, disposition);
    }
    int32_t SizeAndBuild(Call& call, ClosedCallRecordPlace& place, int32_t disposition) override {
        return SizeAndBuildTdmClosedCallRecord(call, place, disposition);
    }
};
