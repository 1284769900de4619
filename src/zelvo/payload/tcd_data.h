// The view of one termination call detail record as Zelvo publishes it: the call model and the task model
// implement it over their termination records, and the TCD payload reads it, getter by getter in slot
// order, while the record is being published. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace QEX {

// The getters of a published TCD, in slot order.
class TCDData {
  public:
    virtual ~TCDData() = default;
    virtual uint64_t GetDateTime() const = 0;  // file time
    virtual int32_t GetRouterCallKeyCallID() const = 0;
    virtual int32_t GetUniqueKey() const = 0;
    virtual int32_t GetSkillGroupSkillTargetID() const = 0;
    virtual int32_t GetPQSkillGroup() const = 0;
    virtual int32_t GetCallTypeID() const = 0;
    virtual int32_t GetPeripheralID() const = 0;
    virtual int32_t GetMRDomainID() const = 0;
    virtual int64_t GetCallID() const = 0;
    virtual int32_t GetPeripheralCallType() const = 0;
    virtual int32_t GetCallDisposition() const = 0;
    virtual int32_t GetCallDispositionFlag() const = 0;
    virtual int64_t GetHoldTime() const = 0;
    virtual int64_t GetTalkTime() const = 0;
    virtual int64_t GetWorkTime() const = 0;
    virtual uint64_t GetCallInitTime() const = 0;  // file time
    virtual std::string GetANI() const = 0;
    virtual std::string GetDNIS() const = 0;
    virtual int32_t GetSourceAgentSkillTargetID() const = 0;
    virtual int32_t GetAgentSkillTargetID() const = 0;
    virtual int64_t GetRingTime() const = 0;
    virtual int64_t GetDelayTime() const = 0;
    virtual std::string GetDigitsDialed() const = 0;
    virtual std::string GetWrapupData() const = 0;
    virtual void SetFlag(uint8_t flag) = 0;
};

}  // namespace QEX
