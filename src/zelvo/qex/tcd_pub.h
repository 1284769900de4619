// The Zelvo TCD event: one termination call detail record of a call or of a multichannel task, read through
// its QEX::TCDData view and published as msgType "TCDPub" with 24 members, all always written, in the order
// of the AbstractTCDPub field list. Times become milliseconds since 1970 (0 up to 1970); the identifiers of
// conversation, skill group, precision queue, call type, peripheral and MRD are stored as 0 when negative.
// Built and filled on the main thread, then read only (the QEX sender renders it).
#pragma once

#include <cstdint>
#include <string>

#include "zelvo/payload/payload_fields.h"
#include "zelvo/payload/tcd_data.h"

namespace QEX {

class AbstractTCDPub : public EventInterface {
  public:
    uint64_t GetDateTime() const { return dateTime_; }
    void SetDateTime(uint64_t v) { dateTime_ = v; }
    uint32_t GetConversationID() const { return conversationID_; }
    void SetConversationID(int32_t v) { conversationID_ = NonNegative(v); }
    uint32_t GetTaskID() const { return taskID_; }
    void SetTaskID(int32_t v) { taskID_ = static_cast<uint32_t>(v); }
    uint32_t GetSkillGroupSkillTargetID() const { return skillGroupSkillTargetID_; }
    void SetSkillGroupSkillTargetID(int32_t v) { skillGroupSkillTargetID_ = NonNegative(v); }
    uint32_t GetPrecisionQueueID() const { return precisionQueueID_; }
    void SetPrecisionQueueID(int32_t v) { precisionQueueID_ = NonNegative(v); }
    uint32_t GetCallTypeID() const { return callTypeID_; }
    void SetCallTypeID(int32_t v) { callTypeID_ = NonNegative(v); }
    uint32_t GetPeripheralID() const { return peripheralID_; }
    void SetPeripheralID(int32_t v) { peripheralID_ = NonNegative(v); }
    uint32_t GetMrDomainID() const { return mrDomainID_; }
    void SetMrDomainID(int32_t v) { mrDomainID_ = NonNegative(v); }
    uint64_t GetPeripheralCallKey() const { return peripheralCallKey_; }
    void SetPeripheralCallKey(uint64_t v) { peripheralCallKey_ = v; }
    uint32_t GetPeripheralCallType() const { return peripheralCallType_; }
    void SetPeripheralCallType(uint32_t v) { peripheralCallType_ = v; }
    uint32_t GetCallDisposition() const { return callDisposition_; }
    void SetCallDisposition(uint32_t v) { callDisposition_ = v; }
    uint32_t GetCallDispositionFlag() const { return callDispositionFlag_; }
    void SetCallDispositionFlag(uint32_t v) { callDispositionFlag_ = v; }
    uint64_t GetHoldTime() const { return holdTime_; }
    void SetHoldTime(uint64_t v) { holdTime_ = v; }
    uint64_t GetTalkTime() const { return talkTime_; }
    void SetTalkTime(uint64_t v) { talkTime_ = v; }
    uint64_t GetWrapupTime() const { return wrapupTime_; }
    void SetWrapupTime(uint64_t v) { wrapupTime_ = v; }
    uint64_t GetStartTime() const { return startTime_; }
    void SetStartTime(uint64_t v) { startTime_ = v; }
    const std::string& GetSource() const { return source_; }
    void SetSource(const std::string& v) { source_ = v; }
    const std::string& GetDestination() const { return destination_; }
    void SetDestination(const std::string& v) { destination_ = v; }
    int32_t GetSourceAgentSkillTargetID() const { return sourceAgentSkillTargetID_; }
    void SetSourceAgentSkillTargetID(int32_t v) { sourceAgentSkillTargetID_ = v; }
    int32_t GetDestinationAgentSkillTargetID() const { return destinationAgentSkillTargetID_; }
    void SetDestinationAgentSkillTargetID(int32_t v) { destinationAgentSkillTargetID_ = v; }
    uint64_t GetRingTime() const { return ringTime_; }
    void SetRingTime(uint64_t v) { ringTime_ = v; }
    uint64_t GetDelayTime() const { return delayTime_; }
    void SetDelayTime(uint64_t v) { delayTime_ = v; }
    const std::string& GetDigitsDialed() const { return digitsDialed_; }
    void SetDigitsDialed(const std::string& v) { digitsDialed_ = v; }
    const std::string& GetWrapupData() const { return wrapupData_; }
    void SetWrapupData(const std::string& v) { wrapupData_ = v; }

    // Sets every member from the record's view, getter by getter in slot order → true.
    bool Populate(const TCDData& data);

  protected:
    // The 24 members in their JSON order, under the name "AbstractTCDPub".
    static PayloadFieldList BuildFieldList();

  private:
    static uint32_t NonNegative(int32_t v) { return v < 0 ? 0u : static_cast<uint32_t>(v); }

    uint64_t dateTime_ = 0;
    uint32_t conversationID_ = 0;
    uint32_t taskID_ = 0;
    uint32_t skillGroupSkillTargetID_ = 0;
    uint32_t precisionQueueID_ = 0;
    uint32_t callTypeID_ = 0;
    uint32_t peripheralID_ = 0;
    uint32_t mrDomainID_ = 0;
    uint64_t peripheralCallKey_ = 0;
    uint32_t peripheralCallType_ = 0;
    uint32_t callDisposition_ = 0;
    uint32_t callDispositionFlag_ = 0;
    uint64_t holdTime_ = 0;
    uint64_t talkTime_ = 0;
    uint64_t wrapupTime_ = 0;
    uint64_t startTime_ = 0;
    std::string source_;
    std::string destination_;
    int32_t sourceAgentSkillTargetID_ = 0;
    int32_t destinationAgentSkillTargetID_ = 0;
    uint64_t ringTime_ = 0;
    uint64_t delayTime_ = 0;
    std::string digitsDialed_;
    std::string wrapupData_;
};

class TCDPub : public AbstractTCDPub {
  public:
    const PayloadFieldList& GetFieldList() const override;
};

}  // namespace QEX
