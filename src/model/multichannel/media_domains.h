// The media classes and the media routing domains (MRDs) of the contact centre as the central controller
// configures them, owned by the control block's two tables of 37 buckets (by id, unsigned modulo 37, new
// objects at the tail of their bucket). A media class gives the default task timing of its MRDs; an MRD
// whose task life, task start time-out or maximum task duration is -1 takes its media class's value (none
// found: -1), and a negative result reads as 0. Both travel to the partner side with the model and file
// themselves in the receiving side's tables. MRD 1 is the voice domain. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class BucketTable;
class QVOCtrlBlock;

namespace config_rows {
class MediaClassConfigRecord;
class MediaRoutingDomainConfigRecord;
}  // namespace config_rows

class MediaClass : public StdObject {
    DECLARE_STD_CLASS(MediaClass)
  public:
    MediaClass() = default;
    ~MediaClass() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    void Configure(const config_rows::MediaClassConfigRecord& record);
    int32_t GetMediaClassID() const { return m_MediaClassID; }
    int32_t GetTaskLife() const { return m_TaskLife; }
    int32_t GetTaskStartTimeout() const { return m_TaskStartTimeout; }
    int32_t GetMaxTaskDuration() const { return m_MaxTaskDuration; }
    int32_t GetBucketIndex() const { return m_BucketIndex; }

    int32_t m_MediaClassID = -1;
    int32_t m_TaskLife = -1;
    int32_t m_TaskStartTimeout = -1;
    int32_t m_MaxTaskDuration = -1;
    uint32_t m_BucketIndex = 0;  // m_MediaClassID modulo 37, never negative
    ObjectLink m_Link;
    BucketTable* m_FiledIn = nullptr;
};

class MediaRoutingDomain : public StdObject {
    DECLARE_STD_CLASS(MediaRoutingDomain)
  public:
    MediaRoutingDomain() = default;
    ~MediaRoutingDomain() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // Stores every value of the row (the names only in qvo-tvl) and recomputes the bucket index.
    void Configure(const config_rows::MediaRoutingDomainConfigRecord& record);

    // The MRD's timing, its media class's where its own is -1; never negative.
    int32_t GetTaskLife() const;
    int32_t GetTaskStartTimeout() const;
    int32_t GetMaxTaskDuration() const;

    int32_t GetMRDomainID() const { return m_MRDomainID; }
    int32_t GetMediaClassID() const { return m_MediaClassID; }
    int32_t GetInterruptible() const { return m_Interruptible; }
    int32_t GetServiceLevelThreshold() const { return m_ServiceLevelThreshold; }
    int32_t GetServiceLevelType() const { return m_ServiceLevelType; }
    int32_t GetMaxCallsInQueue() const { return m_MaxCallsInQueue; }
    int32_t GetMaxCallsInQueuePerCallType() const { return m_MaxCallsInQueuePerCallType; }
    int32_t GetMaxTimeInQueue() const { return m_MaxTimeInQueue; }
    const std::string& GetEnterpriseName() const { return m_EnterpriseName; }
    const std::string& GetDescription() const { return m_Description; }
    int32_t GetBucketIndex() const { return m_BucketIndex; }

    int32_t m_MRDomainID = -1;
    int32_t m_MediaClassID = -1;
    int32_t m_Interruptible = 0;
    int32_t m_TaskLife = -1;
    int32_t m_TaskStartTimeout = -1;
    int32_t m_MaxTaskDuration = -1;
    int32_t m_ServiceLevelThreshold = 0;
    int32_t m_ServiceLevelType = 0;
    int32_t m_MaxCallsInQueue = 0;
    int32_t m_MaxCallsInQueuePerCallType = 0;
    int32_t m_MaxTimeInQueue = 0;
    std::string m_EnterpriseName;
    std::string m_Description;
    uint32_t m_BucketIndex = 0;  // m_MRDomainID modulo 37, never negative
    ObjectLink m_Link;
    BucketTable* m_FiledIn = nullptr;

  private:
    // The value, or the media class's (from `pick`) when it is -1; 0 when negative.
    int32_t Resolve(int32_t own, int32_t (MediaClass::*pick)() const) const;
};

namespace media_domains {

inline constexpr int32_t kBuckets = 37;

// Sets both tables' link offsets whenever the control block sets up its tables (once at start-up).
void InstallTableSetUp();

MediaClass* FindMediaClass(QVOCtrlBlock& block, int32_t id);
MediaRoutingDomain* FindMediaRoutingDomain(QVOCtrlBlock& block, int32_t id);
// A new object from the row, registered and filed → none (traced at category 8) when the id is there.
MediaClass* AddMediaClass(QVOCtrlBlock& block, const config_rows::MediaClassConfigRecord& record);
MediaRoutingDomain* AddMediaRoutingDomain(QVOCtrlBlock& block,
                                          const config_rows::MediaRoutingDomainConfigRecord& record);
// Unfiles and destroys; an unknown id does nothing.
void RemoveMediaClass(QVOCtrlBlock& block, int32_t id);
void RemoveMediaRoutingDomain(QVOCtrlBlock& block, int32_t id);
void RemoveAllMediaClasses(QVOCtrlBlock& block);
void RemoveAllMediaRoutingDomains(QVOCtrlBlock& block);
int32_t CountMediaClasses(QVOCtrlBlock& block);
int32_t CountMediaRoutingDomains(QVOCtrlBlock& block);

// The operator's table listings, bucket by bucket.
void DumpMediaClasses(QVOCtrlBlock& block, std::string& text);
void DumpMediaRoutingDomains(QVOCtrlBlock& block, std::string& text);

}  // namespace media_domains
