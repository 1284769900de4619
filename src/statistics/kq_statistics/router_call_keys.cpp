/*
 * Hands out sequence numbers per router call key and counts the references to each key. A use goes
 * through GetNextSequence, which finds or adds the key and then takes a reference and a number in
 * one step. Keys leave one at a time through Delete, called by Release and Monitor, or all
 * together through RemoveAll. The table, the key count and the scan position live in the control
 * block; Add, Delete and RemoveAll keep the count in step with the table, while TransferComplete
 * files a received key without counting it.
 */
#include "statistics/kq_statistics/router_call_keys.h"

#include <cstdio>
#include <mutex>

#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "messages/peripheral/texts/date_time_text.h"
#include "platform/message_table.h"
#include "statistics/kq_statistics/kqwide_statistics.h"

IMPLEMENT_STD_CLASS(RouterCallKeyObj, StdObject)

namespace {

using kqwide_statistics::kTicksPerSecond;

// %3 receives the maximum age that was exceeded or met; the key's own age is inside the text of
// %4.
const platform::MessageText kRouterCallKeyEventTexts[] = {
    {kEventRouterCallKeyAged, "Router call key %1.%2 removed after %3 seconds: %4"},
};

// Monitor calls this before every report, so the once flag keeps the text from being added again
// for each aged key.
void AddRouterCallKeyEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(
            kRouterCallKeyEventTexts, sizeof kRouterCallKeyEventTexts / sizeof kRouterCallKeyEventTexts[0]);
    });
}

// The link offset is negative until set, and the table needs it to chain keys through m_Link, so
// the functions here fetch the table through this one.
BucketTable& TableOf(QVOCtrlBlock& block) {
    BucketTable& table = block.GetRouterCallKeyTable();
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&RouterCallKeyObj::m_Link));
    return table;
}

// The times are unsigned, so a since later than now would wrap to a huge age; it gives 0 instead.
// Part seconds are dropped: 59.9 s counts as 59 and does not reach a maximum of 60.
int64_t AgeSeconds(uint64_t since, uint64_t now) {
    return now > since ? static_cast<int64_t>((now - since) / kTicksPerSecond) : 0;
}

// The destructor leaves the count alone, so a single counted key must go through here. The key
// pointer is invalid afterwards.
void Delete(QVOCtrlBlock& block, RouterCallKeyObj* key) {
    DestroyObject(key);  // unfiles itself
    --block.NumRouterCallKeys();
}

}  // namespace

// A new key holds no reference yet; NextSequenceNumber takes the first. The bucket for id 600 is
// 600 - 2 * 257 = 86.
RouterCallKeyObj::RouterCallKeyObj(int32_t dateOfCall, int32_t routerCallID, int32_t sequenceNumber,
                                   uint64_t now)
    : m_DateOfCall(dateOfCall),
      m_RouterCallID(routerCallID),
      m_SequenceNumber(sequenceNumber),
      m_DateTimeCreated(now),
      m_DateTimeReferenced(now),
      m_HashIndex(BucketTable::BucketOf(routerCallID, QVOCtrlBlock::kRouterCallKeyTableSize)) {}

RouterCallKeyObj::~RouterCallKeyObj() {
    BucketTable::Unfile(m_RouterCallID, this, m_Link, &m_FiledIn);
}

// m_HashIndex, m_Link and m_FiledIn are not described because they belong to the local table;
// TransferComplete sets them again.
void RouterCallKeyObj::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_DateOfCall, FT_LONG);
    STD_FIELD(m_RouterCallID, FT_LONG);
    STD_FIELD(m_SequenceNumber, FT_LONG);
    STD_FIELD(m_ObjReferences, FT_LONG);
    STD_FIELD(m_DateTimeCreated, FT_TIME);
    STD_FIELD(m_DateTimeReferenced, FT_TIME);
    (void)withStatics;
}

void RouterCallKeyObj::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_HashIndex = BucketTable::BucketOf(m_RouterCallID, QVOCtrlBlock::kRouterCallKeyTableSize);
    m_Link.Reset();
    m_FiledIn = nullptr;
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) {
        QVOTraceMessage(FAIL_CONTROLLER,
                        "RouterCallKeyObj::TransferComplete - no control block for key %d.%d!", m_DateOfCall,
                        m_RouterCallID);
        // The key stays unfiled here, so Find cannot reach it.
        return;
    }
    TableOf(*block).File(m_RouterCallID, this, &m_FiledIn);
}

// The creation time is not touched, so frequent use does not postpone ageing. Both counters move
// together here, but Add can raise the number alone and Release lowers only the references.
int32_t RouterCallKeyObj::NextSequenceNumber(uint64_t now) {
    ++m_ObjReferences;
    m_DateTimeReferenced = now;
    return ++m_SequenceNumber;
}

void RouterCallKeyObj::Dump(std::string& text) const {
    char referenced[kFileTimeTextSize];
    char created[kFileTimeTextSize];
    FormatFileTime(m_DateTimeReferenced, referenced, 0);
    FormatFileTime(m_DateTimeCreated, created, 0);
    char line[256];
    std::snprintf(line, sizeof line, "%8d  %8d  %4d    %4d      %-14s(%8d) %-14s(%8d)\n", m_DateOfCall,
                  m_RouterCallID, m_SequenceNumber, m_ObjReferences, referenced,
                  static_cast<int32_t>(GetElapsedSeconds(m_DateTimeReferenced)), created,
                  static_cast<int32_t>(GetElapsedSeconds(m_DateTimeCreated)));
    text += line;
}

void RouterCallKeyObj::DumpHeader(std::string& text) {
    text += "  Date   RtrCallID  Seq#  References  Referenced(duration)     Created(duration)\n";
}

namespace router_call_keys {

// Both values are compared because a bucket mixes keys: the same id on different days, and ids
// such as 0 and 257 that share bucket 0.
RouterCallKeyObj* Find(QVOCtrlBlock& block, int32_t dateOfCall, int32_t routerCallID) {
    return static_cast<RouterCallKeyObj*>(
        TableOf(block).Find(routerCallID, [dateOfCall, routerCallID](StdObjectBase* element) {
            auto* key = static_cast<RouterCallKeyObj*>(element);
            return key->m_DateOfCall == dateOfCall && key->m_RouterCallID == routerCallID;
        }));
}

RouterCallKeyObj* Add(QVOCtrlBlock& block, int32_t dateOfCall, int32_t routerCallID, int32_t sequenceNumber,
                      int32_t clientType, uint64_t now) {
    if (RouterCallKeyObj* key = Find(block, dateOfCall, routerCallID)) {
        // The trace does not reject the call; the existing key is still returned.
        if (clientType != 51 && clientType != 52 && sequenceNumber == 0) {
            QVOTraceMessage(FAIL_CONTROLLER,
                            "QVOCtrlrBlock::AddRouterCallKey - Attempt to add already added RouterCallKey "
                            "dateOfCall=%d routerCallID=%d seqNum=%d curSeq#=%d reference#=%d\n",
                            dateOfCall, routerCallID, sequenceNumber, key->m_SequenceNumber,
                            key->m_ObjReferences);
        }
        // The number never goes down, so numbers already handed out are not repeated: at 5, adding
        // 3 keeps 5 and adding 8 makes the next one 9.
        if (sequenceNumber > key->m_SequenceNumber) key->m_SequenceNumber = sequenceNumber;
        return key;
    }
    auto* key = new RouterCallKeyObj(dateOfCall, routerCallID, sequenceNumber, now);
    key->Register();
    TableOf(block).File(routerCallID, key, &key->m_FiledIn);
    ++block.NumRouterCallKeys();
    return key;
}

int32_t GetNextSequence(QVOCtrlBlock& block, int32_t dateOfCall, int32_t routerCallID, int32_t clientType,
                        uint64_t now) {
    RouterCallKeyObj* key = Find(block, dateOfCall, routerCallID);
    // Starting at sequence 0 makes the first number handed out 1.
    if (key == nullptr) key = Add(block, dateOfCall, routerCallID, 0, clientType, now);
    return key->NextSequenceNumber(now);
}

int32_t Release(QVOCtrlBlock& block, int32_t dateOfCall, int32_t routerCallID) {
    RouterCallKeyObj* key = Find(block, dateOfCall, routerCallID);
    if (key == nullptr) return 0;
    // A key that was added but never used has 0 references, so a release takes it to -1 and
    // deletes it as well.
    if (--key->m_ObjReferences > 0) return key->m_ObjReferences;
    Delete(block, key);
    return 0;
}

int32_t Monitor(QVOCtrlBlock& block, int32_t maximumAgeSeconds, uint64_t now) {
    BucketTable& table = TableOf(block);
    const int32_t buckets = table.GetBucketCount();
    int32_t index = block.NextMonitorRouterCallKeyObjHashIndex();
    // The previous run leaves the position at 257 after the last bucket, which starts a new pass
    // here. A run does not wrap: 16 runs cover buckets 0 to 255 and the 17th scans only bucket
    // 256.
    if (index < 0 || index >= buckets) index = 0;
    int32_t deleted = 0;
    for (int32_t n = 0; n < kBucketsPerMonitorRun && index < buckets; ++n, ++index) {
        ObjectList& list = table.GetBucket(index);
        StdObjectBase* element = list.first;
        while (element != nullptr) {
            // The successor is read first because Delete unlinks and destroys the element.
            StdObjectBase* next = list.Next(element);
            auto* key = static_cast<RouterCallKeyObj*>(element);
            const int64_t age = AgeSeconds(key->m_DateTimeCreated, now);
            // A key still referenced goes too: a call whose key changed after it took a number never
            // releases the old key, and the maximum age is never below the longest a call may stay
            // connected.
            if (maximumAgeSeconds > 0 && age >= maximumAgeSeconds) {
                char referenced[kFileTimeTextSize];
                char created[kFileTimeTextSize];
                char text[256];
                std::snprintf(text, sizeof text,
                              "Seq#=%d ObjRefCnt=%d DateTimeRef=%s(%d) DateTimeCreated=%s(%d)",
                              key->m_SequenceNumber, key->m_ObjReferences,
                              FormatFileTime(key->m_DateTimeReferenced, referenced, 0),
                              static_cast<int32_t>(AgeSeconds(key->m_DateTimeReferenced, now)),
                              FormatFileTime(key->m_DateTimeCreated, created, 0), static_cast<int32_t>(age));
                AddRouterCallKeyEventTexts();
                LNQ::ReportEventI3S1(kEventRouterCallKeyAged, 0, 0, key->m_DateOfCall, key->m_RouterCallID,
                                     maximumAgeSeconds, text);
                // The report above reads the key's fields, so deletion has to come after it.
                Delete(block, key);
                ++deleted;
            }
            element = next;
        }
    }
    block.NextMonitorRouterCallKeyObjHashIndex() = index;
    return deleted;
}

int32_t RemoveAll(QVOCtrlBlock& block) {
    // The callback bypasses Delete, so the count is reset in one go below.
    const int32_t removed = TableOf(block).RemoveAll([](StdObjectBase* element) { DestroyObject(element); });
    block.NumRouterCallKeys() = 0;
    return removed;
}

}  // namespace router_call_keys
