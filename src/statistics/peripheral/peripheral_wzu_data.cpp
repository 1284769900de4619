/*
 * Describes the peripheral values for serialization, merges two sets of them and converts them to
 * and from the fixed-size interval record. Add walks two tables of member pointers, so the table a
 * member stands in decides whether it is copied or summed. BuildIntervalRecord and
 * RestoreFromIntervalRecord are the two directions of the record and share the IntervalField
 * offsets, but restoring does not read back the reporting times, the service level or the domain.
 * The value -1 passes through as the mark for "not set": it is written unchanged and skipped on
 * restore.
 */
#include "statistics/peripheral/peripheral_wzu_data.h"

#include <cstdio>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(PeripheralWZUData, StdObject)

namespace {

using W = PeripheralWZUData;

// The Half counts and the active times: summed by Add.
LongVariable W::*const kSummed[] = {
    &W::m_CallsOfferedHalf,         &W::m_ServiceLevelCallsOfferedHalf, &W::m_ServiceLevelAbandsHalf,
    &W::m_ServiceLevelCallsHalf,    &W::m_ActivePeripheralDataTimeHalf, &W::m_ActiveRoutingClientTimeHalf,
    &W::m_ActivePeripheralTimeHalf, &W::m_ActiveCTIServerTimeHalf,
};

// The snapshots: copied by Add with the copy flag.
LongVariable W::*const kCopied[] = {
    &W::m_CallsInProgress,
    &W::m_AgentsLoggedOn,
    &W::m_VRUPortsUsed,
    &W::m_CallControlPortsUsed,
};

// The casts keep the bit pattern, so -1 is stored as 0xFFFFFFFF and At gives -1 back. The caller
// must make sure that the record holds four bytes from the offset on.
void Put(uint8_t* record, size_t offset, int32_t value) {
    platform::StoreU32(record + offset, static_cast<uint32_t>(value));
}
int32_t At(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

}  // namespace

// With a version of 0 or below only the base class fields are described. The base class is given 0
// in place of withStatics, which has no effect here.
void PeripheralWZUData::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    // LongVariable and CharVariable are objects, so they are described as embedded with their full
    // size. The four sample values are plain integers and go through STD_FIELD as FT_LONG instead.
    auto variable = [this](Variable& v, size_t size, const char* name) {
        AddField(&v, FT_EMBEDDED, static_cast<int32_t>(size), name);
    };
// The # operator makes the field name from the member's identifier, so renaming a member also
// renames its described field.
#define QVO_LONG_VARIABLE(member) variable(member, sizeof(LongVariable), #member)
#define QVO_CHAR_VARIABLE(member) variable(member, sizeof(CharVariable), #member)
    QVO_LONG_VARIABLE(m_PeripheralMode);
    QVO_LONG_VARIABLE(m_DateTime);
    QVO_CHAR_VARIABLE(m_PeripheralVersion);
    QVO_CHAR_VARIABLE(m_DataLinkVersion);
    QVO_CHAR_VARIABLE(m_ProtocolVersion);
    QVO_CHAR_VARIABLE(m_SchemaVersion);
    QVO_LONG_VARIABLE(m_PeripheralTimeOffset);
    QVO_LONG_VARIABLE(m_PeripheralTimeZone);
    QVO_LONG_VARIABLE(m_Status);
    QVO_LONG_VARIABLE(m_CallsInProgress);
    QVO_LONG_VARIABLE(m_AgentsLoggedOn);
    QVO_LONG_VARIABLE(m_CallsOfferedHalf);
    QVO_LONG_VARIABLE(m_ServiceLevelCallsOfferedHalf);
    QVO_LONG_VARIABLE(m_ServiceLevelAbandsHalf);
    QVO_LONG_VARIABLE(m_ServiceLevelCallsHalf);
    QVO_LONG_VARIABLE(m_ServiceLevelHalf);
    QVO_LONG_VARIABLE(m_ActivePeripheralDataTimeHalf);
    QVO_LONG_VARIABLE(m_ActiveRoutingClientTimeHalf);
    QVO_LONG_VARIABLE(m_ActivePeripheralTimeHalf);
    QVO_LONG_VARIABLE(m_ActiveCTIServerTimeHalf);
    QVO_LONG_VARIABLE(m_histReportInterval);
    // The data words under their indexed names, the index right-aligned in two characters.
    static const struct Names {
        // The texts are static, so the pointers given to AddField stay valid after the method
        // returns. They are built once, on the first call. Index 3 gives "m_PeripheralData[ 3]"
        // and index 12 gives "m_PeripheralData[12]", 20 characters each, which fit in 24 with the
        // terminator.
        char text[kPeripheralDataWords][24];
        Names() {
            for (int32_t i = 0; i < kPeripheralDataWords; ++i)
                std::snprintf(text[i], sizeof text[i], "m_PeripheralData[%2d]", i);
        }
    } names;
    for (int32_t i = 0; i < kPeripheralDataWords; ++i)
        variable(m_PeripheralData[i], sizeof(LongVariable), names.text[i]);
    STD_FIELD(m_NumCallsInProgressSamples, FT_LONG);
    STD_FIELD(m_TotalCallsInProgressSamples, FT_LONG);
    STD_FIELD(m_MaxCallsInProgress, FT_LONG);
    STD_FIELD(m_MaxNumberLoggedOnAgents, FT_LONG);
    QVO_LONG_VARIABLE(m_VRUPortsUsed);
    QVO_LONG_VARIABLE(m_CallControlPortsUsed);
#undef QVO_LONG_VARIABLE
#undef QVO_CHAR_VARIABLE
    (void)withStatics;
}

// Only this object changes. Adding the same source twice counts its sums twice, while the copied
// snapshots stay the same.
void PeripheralWZUData::Add(PeripheralWZUData& other, int32_t copy) {
    if (copy != 0) {
        for (LongVariable W::*member : kCopied) {
            const int32_t theirs = (other.*member).GetLong();
            // A negative snapshot on the other side must not wipe out a level that is known here.
            if (theirs >= 0) (this->*member).SetValue(theirs);
        }
    }
    for (LongVariable W::*member : kSummed) {
        LongVariable& mine = this->*member;
        const int32_t theirs = (other.*member).GetLong();
        const int32_t value = mine.GetLong();
        // An unset sum takes over the other value instead of adding to it: -1 here and 5 there
        // give 5, not 4. A 0 there also counts and turns -1 into a known 0.
        if (value < 0) {
            if (theirs >= 0) mine.SetValue(theirs);
        } else if (theirs > 0) {
            // The addition is done unsigned because signed overflow is undefined in C++; the sum
            // wraps instead.
            mine.SetValue(static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(theirs)));
        }
    }
}

// Restored values replace what the members held; nothing is added up. Merging with counts already
// collected is the work of Add.
int32_t PeripheralWZUData::RestoreFromIntervalRecord(const uint8_t* record, size_t length, bool activeTimes,
                                                     bool voice) {
    using namespace peripheral_records;
    // The fields below reach up to offset 104 and are four bytes wide, so a shorter buffer would
    // be read past its end. A longer one is accepted and its tail ignored.
    if (record == nullptr || length < kIntervalRecordSize) {
        LNQTraceMessage(
            "PeripheralWZUData::RestoreFromIntervalRecord - interval record of %zu bytes refused (%zu "
            "expected).",
            record == nullptr ? static_cast<size_t>(0) : length, kIntervalRecordSize);
        return 0;
    }
    auto restore = [record](LongVariable& member, size_t offset) {
        const int32_t value = At(record, offset);
        // A stored 250 gives 250 and a stored -2 gives 0, while a stored -1 keeps what the member
        // already has.
        if (value != -1) member.SetValue(value < 0 ? 0 : value);
    };
    // The same rule for the sample values, which are plain integers without SetValue.
    auto restorePlain = [record](int32_t& member, size_t offset) {
        const int32_t value = At(record, offset);
        if (value != -1) member = value < 0 ? 0 : value;
    };
    restore(m_CallsOfferedHalf, kCallsOffered);
    restore(m_ServiceLevelCallsOfferedHalf, kServiceLevelCallsOffered);
    restore(m_ServiceLevelCallsHalf, kServiceLevelCalls);
    restore(m_ServiceLevelAbandsHalf, kServiceLevelAband);
    restorePlain(m_MaxCallsInProgress, kMaxCallsInProgress);
    restorePlain(m_NumCallsInProgressSamples, kNumCallsInProgressSamples);
    restorePlain(m_TotalCallsInProgressSamples, kTotalCallsInProgressSamples);
    restorePlain(m_MaxNumberLoggedOnAgents, kMaxNumberLoggedOnAgents);
    if (activeTimes) {
        restore(m_ActivePeripheralDataTimeHalf, kActivePeripheralDataTime);
        restore(m_ActiveRoutingClientTimeHalf, kActiveRoutingClientTime);
        restore(m_ActivePeripheralTimeHalf, kActivePeripheralTime);
        restore(m_ActiveCTIServerTimeHalf, kActiveCTIServerTime);
    } else if (voice) {
        // When neither flag is set, the four times keep their earlier values.
        SetActiveTimes(0, 0, 0, 0);
    }
    return 1;
}

void PeripheralWZUData::SetActiveTimes(int32_t peripheralData, int32_t routingClient, int32_t peripheral,
                                       int32_t ctiServer) {
    m_ActivePeripheralDataTimeHalf.SetValue(peripheralData);
    m_ActiveRoutingClientTimeHalf.SetValue(routingClient);
    m_ActivePeripheralTimeHalf.SetValue(peripheral);
    m_ActiveCTIServerTimeHalf.SetValue(ctiServer);
}

namespace peripheral_records {

// With 80 offered, 16 abandoned and 32 answered calls, type 1 gives 32/64 = 500, type 2 gives
// 32/80 = 400 and type 3 gives 48/80 = 600.
int32_t ComputeServiceLevel(int32_t offered, int32_t abandoned, int32_t answered, int32_t type,
                            int32_t peripheralID) {
    // In 64 bits: counts read from a record or a file may be anything, and their sum must not overflow.
    int64_t base = offered;
    int64_t within = answered;
    switch (type) {
        case 1:
            base -= abandoned;
            break;
        case 2:
            break;
        case 3:
            within += abandoned;
            break;
        default:
            LNQTraceMessage(
                "PeripheralPerform::ComputeServiceLevel - Invalid serviceLevelType %d specified for "
                "Peripheral %d.",
                type, peripheralID);
            return 0;
    }
    if (base <= 0 || within <= 0) return 0;  // an unset (negative) count gives no level, not a negative one
    float ratio = static_cast<float>(within) / static_cast<float>(base);
    if (ratio > 1.0f) ratio = 1.0f;
    // The cast drops the fraction: 2 of 3 calls give 666, not 667.
    return static_cast<int32_t>(ratio * 1000.0f);
}

void BuildIntervalRecord(PeripheralWZUData& data, uint8_t* record, int32_t reportingInterval,
                         int32_t reportingHalfHour, const IntervalRecordContext& context, bool reset,
                         int32_t agentsLoggedOnNow) {
    // Words that no Put below reaches keep this 0 instead of leftovers from the caller's buffer.
    std::memset(record, 0, kIntervalRecordSize);
    Put(record, kReportingHalfHour, reportingHalfHour);
    Put(record, kReportingInterval, reportingInterval);
    Put(record, kCallsOffered, data.m_CallsOfferedHalf.GetLong());
    Put(record, kServiceLevelCallsOffered, data.m_ServiceLevelCallsOfferedHalf.GetLong());
    Put(record, kServiceLevelAband, data.m_ServiceLevelAbandsHalf.GetLong());
    Put(record, kServiceLevelCalls, data.m_ServiceLevelCallsHalf.GetLong());
    // The level is computed afresh from the three counts; m_ServiceLevelHalf is not consulted.
    Put(record, kServiceLevel,
        ComputeServiceLevel(data.m_ServiceLevelCallsOfferedHalf.GetLong(),
                            data.m_ServiceLevelAbandsHalf.GetLong(), data.m_ServiceLevelCallsHalf.GetLong(),
                            context.serviceLevelType, context.peripheralID));
    Put(record, kActivePeripheralDataTime, data.m_ActivePeripheralDataTimeHalf.GetLong());
    Put(record, kActiveRoutingClientTime, data.m_ActiveRoutingClientTimeHalf.GetLong());
    Put(record, kActivePeripheralTime, data.m_ActivePeripheralTimeHalf.GetLong());
    Put(record, kActiveCTIServerTime, data.m_ActiveCTIServerTimeHalf.GetLong());
    Put(record, kMRDomainID, context.mrDomainID);
    Put(record, kServiceLevelType, context.serviceLevelType);
    Put(record, kMaxCallsInProgress, data.m_MaxCallsInProgress);
    Put(record, kNumCallsInProgressSamples, data.m_NumCallsInProgressSamples);
    Put(record, kTotalCallsInProgressSamples, data.m_TotalCallsInProgressSamples);
    Put(record, kMaxNumberLoggedOnAgents, data.m_MaxNumberLoggedOnAgents);
    // The samples may restart only after the Puts above, or the record would lose the values of
    // the interval it describes. Agents still logged on belong to the next interval too, so their
    // maximum restarts from the present number and not from 0. Without reset, data is left
    // unchanged.
    if (!reset) return;
    data.m_MaxCallsInProgress = 0;
    data.m_NumCallsInProgressSamples = 0;
    data.m_TotalCallsInProgressSamples = 0;
    data.m_MaxNumberLoggedOnAgents = agentsLoggedOnNow;
}

}  // namespace peripheral_records
