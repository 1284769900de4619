// RTAgentGroup: the real-time skill-group record, the totals of one skill group at one priority as a
// peripheral that counts its own statistics reports them (the records of the QTF's UPDATE_AGENT_GROUP_TABLE
// message, type 1), and the record into which the skill-group statistics total sub-skill groups. A plain
// record, not a model object; whoever builds one owns it.
//
// Record layout, 376 bytes, little-endian, every field a 32-bit signed integer unless said otherwise:
//   0  12  header words of the record type (configured, status, reference count); not read on receipt
//   12 12  the record type's missing-report state; not read on receipt
//   24  4  PeripheralNumber (its low 24 bits form the key)
//   28  2  Priority, 16-bit signed (its low 8 bits form the key); 2 bytes padding follow
//   32  4  m_AbsHalfHour; not read on receipt
//   36 20  extension text, NUL-terminated; not read on receipt
//   56  4  ExtensionNumber; not read on receipt
//   60  4  NumCallsInQueue; not read on receipt
//   64 .. 356  the 74 counter words of Field below, 4 bytes each, in that order
//   360 16 the record type's list links; not read on receipt
// -1 in a counter means not supplied. AvailableHoldoffDelay (164) and HashIndex (244) are not read on
// receipt either.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/object/report_base.h"

class RTAgentGroup : public ConfigReport {
  public:
    static constexpr size_t kRecordBytes = 376;
    static constexpr size_t kPeripheralNumberOffset = 24;
    static constexpr size_t kPriorityOffset = 28;
    static constexpr size_t kAbsHalfHourOffset = 32;
    static constexpr size_t kExtensionNumberOffset = 56;
    static constexpr size_t kNumCallsInQueueOffset = 60;
    static constexpr size_t kFirstCounterOffset = 64;
    static constexpr int32_t kChanged = 0x3;
    // Trace-mask bit of the going-backwards traces.
    static constexpr uint32_t kTraceBackwardsBit = 0x2;

    // The counter words from offset 64, in record order: word k lies at 64 + 4 k.
    enum Field : int32_t {
        kAgentsLoggedOn,
        kAgentsAvail,
        kAgentsReady,
        kAgentNotReady,
        kAgentsTalkingIn,
        kAgentsTalkingOut,
        kAgentsTalkingOther,
        kAgentWorkNotReady,
        kAgentsWorkReady,
        kAgentsBusyOther,
        kAgentsReserved,
        kCallsHandledToday,
        kNumOutgoingCallsToday,
        kOutgoingCallsTimeToday,
        kCallsAnsweredToday,
        kLoggedOnTimeToday,
        kAvailableTimeToday,
        kNotReadyTimeToday,
        kTalkTimeToday,
        kWorkReadyTimeToday,
        kWorkNotReadyTimeToday,
        kBusyOtherTimeToday,
        kReservedStateTimeToday,
        kCallsHandledTimeToday,
        kCallsTalkTimeToday,
        kAvailableHoldoffDelay,
        kPercentUtilizationTo5,
        kAgentsHold,
        kTalkInTimeToday,
        kTalkOutTimeToday,
        kTalkOtherTimeToday,
        kHoldTimeToday,
        kTransferInCallsToday,
        kTransferInCallsTimeToday,
        kTransferOutCallsToday,
        kNetTransferOutCallsToday,
        kAnswerWaitTimeToday,
        kCallsOfferedToday,
        kCallbackMessagesToday,
        kCallbackMessagesTimeToday,
        kInternalCallsToday,
        kInternalCallsTimeToday,
        kSupervisorAssistCallsToday,
        kSupervisorAssistCallsTimeToday,
        kLongestCallQ,
        kHashIndex,
        kAbandonRingCallsToday,
        kAbandonRingTimeToday,
        kAbandonHoldCallsToday,
        kAgentOutCallsTalkTimeToday,
        kAgentOutCallsOnHoldToday,
        kAgentOutCallsOnHoldTimeToday,
        kAgentTerminatedCallsToday,
        kConsultativeCallsToday,
        kNetConsultativeCallsToday,
        kConsultativeCallsTimeToday,
        kNetConsultativeCallsTimeToday,
        kConferencedInCallsToday,
        kConferencedInCallsTimeToday,
        kConferencedOutCallsToday,
        kNetConferencedOutCallsToday,
        kConferencedOutCallsTimeToday,
        kNetConferencedOutCallsTimeToday,
        kIncomingCallsOnHoldTimeToday,
        kIncomingCallsOnHoldToday,
        kInternalCallsOnHoldTimeToday,
        kInternalCallsOnHoldToday,
        kInternalCallsRcvdTimeToday,
        kInternalCallsRcvdToday,
        kRedirectNoAnsCallsToday,
        kRedirectNoAnsCallsTimeToday,
        kShortCallsToday,
        kCallsQToday,
        kDelayQTimeToday,
        kFieldCount
    };
    static constexpr size_t OffsetOf(Field field) {
        return kFirstCounterOffset + 4 * static_cast<size_t>(field);
    }

    // A record of no skill group: every counter -1.
    RTAgentGroup() : RTAgentGroup(-1) {}
    // Every counter -1, HashIndex = number AND 0x1F, configured unless the number is -1.
    explicit RTAgentGroup(int32_t peripheralNumber);

    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }
    int16_t GetPriority() const { return m_Priority; }
    void SetPriority(int16_t priority) { m_Priority = priority; }
    // (Priority, sign-extended, << 24) | (PeripheralNumber AND 0xFFFFFF).
    uint32_t GetKey() const { return MakeKey(m_PeripheralNumber, m_Priority); }
    static uint32_t MakeKey(int32_t peripheralNumber, int16_t priority) {
        return (static_cast<uint32_t>(static_cast<int32_t>(priority)) << 24) |
               (static_cast<uint32_t>(peripheralNumber) & 0xFFFFFFu);
    }

    int32_t Get(Field field) const { return m_Fields[field]; }
    // A today counter's setter (RTAgentGroup::Set<name>): a lower value is traced under trace-mask bit 0x2
    // and stored; a different value marks the record changed. Only the 58 today counters have one; for any
    // other field this is a plain store.
    void SetToday(Field field, int32_t value);
    // The setter of an agent count or of LongestCallQ: a different value is stored and marks the record.
    void SetCount(Field field, int32_t value) {
        if (m_Fields[field] == value) return;
        m_Fields[field] = value;
        m_Status |= kChanged;
    }
    // The adder of an agent count or a today counter: a non-zero amount is added and marks the record.
    void Add(Field field, int32_t amount) {
        if (amount == 0) return;
        m_Fields[field] =
            static_cast<int32_t>(static_cast<uint32_t>(m_Fields[field]) + static_cast<uint32_t>(amount));
        m_Status |= kChanged;
    }
    // Whether the field has a today setter, and its name and trace texts.
    static bool IsTodayField(Field field);
    static const char* FieldName(Field field);

    // Writes the record's image: the fields read on receipt, m_AbsHalfHour, ExtensionNumber,
    // NumCallsInQueue and every counter word at their offsets; the header, text and link bytes are zero.
    void Write(uint8_t* out) const;
    // Takes what a receiver reads of a 376-byte image (PeripheralNumber, Priority, the counter words except
    // AvailableHoldoffDelay and HashIndex); the other members are those of a new record of that number.
    static RTAgentGroup Read(const uint8_t* record);

  private:
    void TraceBackwards(Field field, int32_t value, int32_t current) const;

    int32_t m_PeripheralNumber = -1;
    int16_t m_Priority = 0;
    int32_t m_AbsHalfHour = -1;
    int32_t m_ExtensionNumber = -1;
    int32_t m_NumCallsInQueue = -1;
    int32_t m_Fields[kFieldCount];
};

// The counter words sit at the offsets of the record layout.
static_assert(RTAgentGroup::OffsetOf(RTAgentGroup::kCallsHandledToday) == 108 &&
              RTAgentGroup::OffsetOf(RTAgentGroup::kAvailableHoldoffDelay) == 164 &&
              RTAgentGroup::OffsetOf(RTAgentGroup::kTalkInTimeToday) == 176 &&
              RTAgentGroup::OffsetOf(RTAgentGroup::kLongestCallQ) == 240 &&
              RTAgentGroup::OffsetOf(RTAgentGroup::kAbandonRingCallsToday) == 248 &&
              RTAgentGroup::OffsetOf(RTAgentGroup::kNetConferencedOutCallsTimeToday) == 312 &&
              RTAgentGroup::OffsetOf(RTAgentGroup::kDelayQTimeToday) == 356 &&
              RTAgentGroup::OffsetOf(RTAgentGroup::kFieldCount) == 360);

// Refusals of the reader of UPDATE_AGENT_GROUP_TABLE bodies, with their reason.
class RTAgentGroupReporter {
  public:
    virtual ~RTAgentGroupReporter() = default;
    virtual void TableRefused(const char* reason) = 0;
};

// Reads an UPDATE_AGENT_GROUP_TABLE body: a 32-bit peripheral id, a 32-bit record count and that many
// 376-byte records back to back (record k at byte 8 + 376 k). The body is refused as a whole (reported,
// nothing read) when it is shorter than its head, when its count is negative or its records run past the
// end; bytes after the last counted record are ignored.
class RTAgentGroupTableReader {
  public:
    static constexpr size_t kHeadBytes = 8;

    RTAgentGroupTableReader(const uint8_t* cursor, const uint8_t* end, RTAgentGroupReporter& reporter);
    bool IsValid() const { return m_Valid; }
    int32_t GetPeripheralID() const { return m_PeripheralID; }
    int32_t GetRecordCount() const { return m_Valid ? m_Count : 0; }
    // The next record, false after the last one (or at once for a refused body).
    bool Next(RTAgentGroup& record);

  private:
    const uint8_t* m_Next = nullptr;
    int32_t m_PeripheralID = -1;
    int32_t m_Count = 0;
    int32_t m_Read = 0;
    bool m_Valid = false;
};
