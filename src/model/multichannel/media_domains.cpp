/*
 * Creates, files, finds, lists and destroys the media classes and MRDs held in the control block's
 * tables. An object arrives by one of two routes: an Add function configures, registers and files
 * it from a configuration row, or a transfer fills the fields named in DefineFields and
 * TransferComplete files it. Both routes look the id up first and leave an object that is already
 * filed in place. An MRD holds its media class's id rather than a pointer and looks the class up
 * when a timing is read, so a class can go away without leaving a dangling pointer behind.
 */
#include "model/multichannel/media_domains.h"

#include <cstdio>
#include <vector>

#include "config/decoders/config_rows.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/peripheral_agents/peripheral_agents.h"

IMPLEMENT_STD_CLASS(MediaClass, StdObject)
IMPLEMENT_STD_CLASS(MediaRoutingDomain, StdObject)

namespace {

// Disposition of the agents logged out of an MRD the configuration removes.
constexpr int32_t kDispositionMRDRemoved = 27;

// The casts make the modulo unsigned, so a negative id still gives an index from 0 to 36. Id 40
// gives 3, and the default id -1 becomes 4294967295 and gives 6, where a signed modulo would have
// given -1.
uint32_t BucketOf(int32_t id) {
    return static_cast<uint32_t>(id) % static_cast<uint32_t>(media_domains::kBuckets);
}

BucketTable& ClassTable(QVOCtrlBlock& block) {
    BucketTable& table = block.GetMediaClassTable();
    // A negative offset means that the table does not yet know where the link sits inside its
    // elements. The check runs on each access, so a table reached before the set-up listener has
    // run is still usable.
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&MediaClass::m_Link));
    return table;
}

BucketTable& DomainTable(QVOCtrlBlock& block) {
    BucketTable& table = block.GetMRDomainTable();
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&MediaRoutingDomain::m_Link));
    return table;
}

QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

// Every element of the table in bucket order (a copy: the caller may destroy them).
template <class T>
std::vector<T*> Elements(BucketTable& table) {
    // The pointers are collected before the caller starts its loop. Destroying an element unfiles
    // it, so a loop over the live bucket would ask a destroyed object for its successor.
    std::vector<T*> out;
    for (int32_t i = 0; i < table.GetBucketCount(); ++i) {
        const ObjectList& bucket = table.GetBucket(i);
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            out.push_back(static_cast<T*>(e));
    }
    return out;
}

// Every agent of every peripheral (in the control block's peripheral order) leaves the MRD and loses its
// entry for it.
void LogAllAgentsOut(QVOCtrlBlock& block, int32_t mrdID) {
    // Empty peripheral slots and peripherals without agent tables are passed over, so the
    // remaining peripherals are still handled.
    for (int32_t i = 0; i < block.GetPeripheralSlotCount(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheralSlot(i);
        PeripheralAgents* agents = peripheral != nullptr ? PeripheralAgents::Of(*peripheral) : nullptr;
        if (agents != nullptr)
            KVQAgentLogins(*agents).LogAllAgentsOutOfMRD(mrdID, kDispositionMRDRemoved, 0, true);
    }
}

}  // namespace

// ---- MediaClass ----

MediaClass::~MediaClass() {
    // Unfiling goes by the current id, so the id must not change while the object is filed.
    BucketTable::Unfile(m_MediaClassID, this, m_Link, &m_FiledIn);
}

// The bucket index, the link and the table pointer are not transferred, because they only have
// meaning on the side that files the object. TransferComplete rebuilds them there.
void MediaClass::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_MediaClassID, FT_LONG);
    STD_FIELD(m_TaskLife, FT_LONG);
    STD_FIELD(m_TaskStartTimeout, FT_LONG);
    STD_FIELD(m_MaxTaskDuration, FT_LONG);
    (void)withStatics;
}

void MediaClass::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_BucketIndex = BucketOf(m_MediaClassID);
    // The filing state is cleared before either early return, so an object that stays unfiled, for
    // want of a control block or because its id is taken, does not claim to be in a table.
    m_Link.Reset();
    m_FiledIn = nullptr;
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    // The lookup has to come before File, otherwise it would find this very object and report it
    // as a duplicate.
    if (media_domains::FindMediaClass(*block, m_MediaClassID) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "MediaClass::TransferComplete - MediaClass %d received twice!",
                        m_MediaClassID);
        return;
    }
    ClassTable(*block).File(m_MediaClassID, this, &m_FiledIn);
}

// The id is overwritten too. On an object that is already filed, the row must therefore carry the
// same id, because the table position does not move with it.
void MediaClass::Configure(const config_rows::MediaClassConfigRecord& record) {
    m_MediaClassID = record.GetMediaClassID();
    m_TaskLife = record.GetTaskLife();
    m_TaskStartTimeout = record.GetTaskStartTimeout();
    m_MaxTaskDuration = record.GetMaxTaskDuration();
    m_BucketIndex = BucketOf(m_MediaClassID);
}

// ---- MediaRoutingDomain ----

MediaRoutingDomain::~MediaRoutingDomain() {
    BucketTable::Unfile(m_MRDomainID, this, m_Link, &m_FiledIn);
}

void MediaRoutingDomain::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_MediaClassID, FT_LONG);
    STD_FIELD(m_TaskLife, FT_LONG);
    STD_FIELD(m_TaskStartTimeout, FT_LONG);
    STD_FIELD(m_MaxTaskDuration, FT_LONG);
    STD_FIELD(m_Interruptible, FT_BOOL);
    STD_FIELD(m_ServiceLevelThreshold, FT_LONG);
    STD_FIELD(m_ServiceLevelType, FT_LONG);
    STD_FIELD(m_MaxCallsInQueue, FT_LONG);
    STD_FIELD(m_MaxTimeInQueue, FT_LONG);
    STD_FIELD(m_MaxCallsInQueuePerCallType, FT_LONG);
    // qvo-tdm's MRD has no name and no description.
    if (PeripheralAgents::IsTVLFlavour()) {
        STD_FIELD(m_EnterpriseName, FT_STD_STRING);
        STD_FIELD(m_Description, FT_STD_STRING);
    }
    (void)withStatics;
}

void MediaRoutingDomain::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_BucketIndex = BucketOf(m_MRDomainID);
    m_Link.Reset();
    m_FiledIn = nullptr;
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    // The MRD filed first keeps its place. The second one stays alive but unfiled, so lookups by
    // id do not reach it.
    if (media_domains::FindMediaRoutingDomain(*block, m_MRDomainID) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "MediaRoutingDomain::TransferComplete - MediaRoutingDomain %d received twice!",
                        m_MRDomainID);
        return;
    }
    DomainTable(*block).File(m_MRDomainID, this, &m_FiledIn);
}

void MediaRoutingDomain::Configure(const config_rows::MediaRoutingDomainConfigRecord& record) {
    m_MRDomainID = record.GetMRDomainID();
    m_MediaClassID = record.GetMediaClassID();
    m_Interruptible = record.GetInterruptible();
    m_TaskLife = record.GetTaskLife();
    m_TaskStartTimeout = record.GetTaskStartTimeout();
    m_MaxTaskDuration = record.GetMaxTaskDuration();
    m_ServiceLevelThreshold = record.GetServiceLevelThreshold();
    m_ServiceLevelType = record.GetServiceLevelType();
    m_MaxCallsInQueue = record.GetMaxCallsInQueue();
    m_MaxCallsInQueuePerCallType = record.GetMaxCallsInQueuePerCallType();
    m_MaxTimeInQueue = record.GetMaxTimeInQueue();
    if (PeripheralAgents::IsTVLFlavour()) {
        m_EnterpriseName = record.GetEnterpriseName();
        m_Description = record.GetDescription();
    }
    m_BucketIndex = BucketOf(m_MRDomainID);
}

int32_t MediaRoutingDomain::Resolve(int32_t own, int32_t (MediaClass::*pick)() const) const {
    // Only exactly -1 asks the media class. With an own value of -1 and a class value of 300 the
    // result is 300; if the class also has -1, or cannot be found, the result is 0. An own value
    // of 0 stays 0, and an own value of -5 becomes 0 without a lookup.
    int32_t value = own;
    if (value == -1) {
        QVOCtrlBlock* block = Block();
        const MediaClass* mediaClass =
            block != nullptr ? media_domains::FindMediaClass(*block, m_MediaClassID) : nullptr;
        if (mediaClass != nullptr) value = (mediaClass->*pick)();
    }
    return value < 0 ? 0 : value;
}

int32_t MediaRoutingDomain::GetTaskLife() const {
    return Resolve(m_TaskLife, &MediaClass::GetTaskLife);
}

int32_t MediaRoutingDomain::GetTaskStartTimeout() const {
    return Resolve(m_TaskStartTimeout, &MediaClass::GetTaskStartTimeout);
}

int32_t MediaRoutingDomain::GetMaxTaskDuration() const {
    return Resolve(m_MaxTaskDuration, &MediaClass::GetMaxTaskDuration);
}

// ---- the control block's tables ----

namespace media_domains {

void InstallTableSetUp() {
    // The static initialiser runs once per process, so repeated calls do not add the listener a
    // second time.
    static const bool installed = [] {
        TableSetUpListeners().Add([](QVOCtrlBlock& block) {
            ClassTable(block);
            DomainTable(block);
        });
        return true;
    }();
    (void)installed;
}

MediaClass* FindMediaClass(QVOCtrlBlock& block, int32_t id) {
    return static_cast<MediaClass*>(ClassTable(block).Find(
        id, [id](StdObjectBase* e) { return static_cast<MediaClass*>(e)->m_MediaClassID == id; }));
}

MediaRoutingDomain* FindMediaRoutingDomain(QVOCtrlBlock& block, int32_t id) {
    return static_cast<MediaRoutingDomain*>(DomainTable(block).Find(
        id, [id](StdObjectBase* e) { return static_cast<MediaRoutingDomain*>(e)->m_MRDomainID == id; }));
}

MediaClass* AddMediaClass(QVOCtrlBlock& block, const config_rows::MediaClassConfigRecord& record) {
    const int32_t id = record.GetMediaClassID();
    // An existing object is left as it is: the new row's values are not applied to it, and the
    // caller gets null.
    if (FindMediaClass(block, id) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "QVOCtrlBlock::AddMediaClass - MediaClass %d already added!", id);
        return nullptr;
    }
    auto* mediaClass = new MediaClass();
    mediaClass->Configure(record);
    mediaClass->Register();
    // Filing comes last, so the object already has its id and values when a lookup can first find
    // it. The table also receives the address of m_FiledIn, which the destructor later hands back
    // to Unfile.
    ClassTable(block).File(id, mediaClass, &mediaClass->m_FiledIn);
    return mediaClass;
}

MediaRoutingDomain* AddMediaRoutingDomain(QVOCtrlBlock& block,
                                          const config_rows::MediaRoutingDomainConfigRecord& record) {
    const int32_t id = record.GetMRDomainID();
    if (FindMediaRoutingDomain(block, id) != nullptr) {
        QVOTraceMessage(FAIL_CONFIG,
                        "QVOCtrlBlock::AddMediaRoutingDomain - MediaRoutingDomain %d already added!", id);
        return nullptr;
    }
    auto* domain = new MediaRoutingDomain();
    domain->Configure(record);
    domain->Register();
    DomainTable(block).File(id, domain, &domain->m_FiledIn);
    return domain;
}

void RemoveMediaClass(QVOCtrlBlock& block, int32_t id) {
    // MRDs that name this class are not touched. Their timings of -1 read as 0 from now on, until
    // a class with that id is added again.
    if (MediaClass* mediaClass = FindMediaClass(block, id)) DestroyObject(mediaClass);
}

void RemoveMediaRoutingDomain(QVOCtrlBlock& block, int32_t id) {
    MediaRoutingDomain* domain = FindMediaRoutingDomain(block, id);
    if (domain == nullptr) return;
    // The agents leave while the MRD is still filed, so a lookup by id during the logout still
    // succeeds.
    LogAllAgentsOut(block, id);
    DestroyObject(domain);
}

void RemoveAllMediaClasses(QVOCtrlBlock& block) {
    for (MediaClass* mediaClass : Elements<MediaClass>(ClassTable(block))) DestroyObject(mediaClass);
}

void RemoveAllMediaRoutingDomains(QVOCtrlBlock& block) {
    // The loop runs over a copy, and the id is read before the object is destroyed.
    for (MediaRoutingDomain* domain : Elements<MediaRoutingDomain>(DomainTable(block))) {
        LogAllAgentsOut(block, domain->m_MRDomainID);
        DestroyObject(domain);
    }
}

int32_t CountMediaClasses(QVOCtrlBlock& block) {
    return ClassTable(block).GetCount();
}

int32_t CountMediaRoutingDomains(QVOCtrlBlock& block) {
    return DomainTable(block).GetCount();
}

void DumpMediaClasses(QVOCtrlBlock& block, std::string& text) {
    text += "MediaClassID\n";
    char line[160];
    // The stored values are listed as they are.
    for (const MediaClass* c : Elements<MediaClass>(ClassTable(block))) {
        std::snprintf(line, sizeof line, " %9d    %6d       %6d          %6d\n", c->m_MediaClassID,
                      c->m_TaskLife, c->m_TaskStartTimeout, c->m_MaxTaskDuration);
        text += line;
    }
}

void DumpMediaRoutingDomains(QVOCtrlBlock& block, std::string& text) {
    text +=
        "MRDomainID MediaClassID Interruptible TaskLife TaskStartTimeout ServiceLevelThreshold "
        "ServiceLevelType "
        "MaxTaskDuration MaxCallsInQueue MaxTimeInQueue MaxCallsInQueuePerCallType\n";
    char line[320];
    // These are the MRD's own values, not the resolved ones: a timing taken from the media class
    // shows as -1 here. The arguments follow the heading's column order, which differs from the
    // order of the members, so a new column has to be placed in the heading, the format and the
    // arguments alike.
    for (const MediaRoutingDomain* d : Elements<MediaRoutingDomain>(DomainTable(block))) {
        std::snprintf(
            line, sizeof line,
            " %8d    %8d         %c       %8d     %8d           %8d           %8d         %8d         %8d  "
            "      %8d            %8d\n",
            d->m_MRDomainID, d->m_MediaClassID, d->m_Interruptible != 0 ? 'Y' : 'N', d->m_TaskLife,
            d->m_TaskStartTimeout, d->m_ServiceLevelThreshold, d->m_ServiceLevelType, d->m_MaxTaskDuration,
            d->m_MaxCallsInQueue, d->m_MaxTimeInQueue, d->m_MaxCallsInQueuePerCallType);
        text += line;
    }
}

}  // namespace media_domains
