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
// receipt either. NumCallsInQueue is a 16-bit signed field followed by 2 bytes of padding; the extension
// text takes 17 bytes (at most 16 characters and a NUL) and 3 bytes of padding.
//
// Encode and Decode are the record's full codec: Encode writes every field at its offset (the header as
// the record keeps it, the report throttle, the links as -1/-1 words); Decode takes every data field of an
// image into a new record. The list-link words of an image are never read: a record's links belong to the
// process that files it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
    static constexpr size_t kThrottleOffset = 12;
    static constexpr size_t kExtensionTextOffset = 36;
    static constexpr size_t kFirstLinkOffset = 360;
    static constexpr size_t kExtensionLength = 16;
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
    // A copy takes every field from PeripheralNumber on (extension, counters, LongestCallQ, HashIndex); its
    // header starts clear and its throttle and links as a new record's.
    RTAgentGroup(const RTAgentGroup& other);
    RTAgentGroup& operator=(const RTAgentGroup& other);

    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }
    int16_t GetPriority() const { return m_Priority; }
    void SetPriority(int16_t priority) { m_Priority = priority; }
    // (Priority, sign-extended, << 24) | (PeripheralNumber AND 0xFFFFFF).
    uint32_t GetKey() const { return MakeKey(m_PeripheralNumber, m_Priority); }
    static uint32_t MakeKey(int32_t peripheralNumber, int16_t priority) {
        return (static_cast<uint32_t>(static_cast<int32_t>(priority)) << 24) |
               (static_cast<uint32_t>(peripheralNumber) & 0xFFFFFFu);
    }

    int32_t GetAbsHalfHour() const { return m_AbsHalfHour; }
    // Stored when it differs, without marking the record changed.
    void SetAbsHalfHour(int32_t value) {
        if (m_AbsHalfHour != value) m_AbsHalfHour = value;
    }
    int16_t GetNumCallsInQueue() const { return static_cast<int16_t>(m_NumCallsInQueue); }
    void SetNumCallsInQueue(int16_t value) { m_NumCallsInQueue = value; }
    const char* GetExtensionText() const { return m_ExtensionText; }
    int32_t GetExtensionNumber() const { return m_ExtensionNumber; }
    // From a text (null counts as "-1"): its first 16 characters, and the number it reads as in decimal.
    void SetExtension(const char* text);
    // From a number: its "%d" text (16 characters kept) and the number.
    void SetExtension(int32_t number);

    // The start of a new day: every today counter that is set becomes 0, except the network transfer,
    // consultation and conference counters and the queue counters (calls queued, queue delay), which keep
    // their values; agent counts, the holdoff delay, utilisation and the longest queue time stay; the
    // record is marked changed.
    void StartNewDay();

    // The full text dump (20 lines), and the one-line form under its header.
    std::string Dump() const;
    std::string DumpLine() const;
    static const char* DumpHeader();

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

    // The full codec (see the layout above): 376 bytes out; a record of every data field of an image.
    void Encode(uint8_t* out) const;
    static RTAgentGroup Decode(const uint8_t* record);

    // How often a missing report of the record is repeated (interval and times of the last reports).
    PerfObject m_ReportThrottle;

  private:
    void TraceBackwards(Field field, int32_t value, int32_t current) const;

    int32_t m_PeripheralNumber = -1;
    int16_t m_Priority = 0;
    int32_t m_AbsHalfHour = -1;
    int32_t m_ExtensionNumber = -1;
    int32_t m_NumCallsInQueue = -1;
    char m_ExtensionText[kExtensionLength + 1] = {'-', '1', '\0'};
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
