// Router call keys of the KQ: one reference-counted RouterCallKeyObj per router call key (date of call,
// router call id) in use by calls, filed in the control block's 257-bucket table (bucket = router call id
// modulo 257), so that each new use of a key gets the next sequence number. A key is deleted when its last
// reference is released, and keys that stay too long are aged out by the periodic monitor, 16 buckets per
// run, whatever their references. Times are controller time (100 ns units). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class BucketTable;
class QVOCtrlBlock;

inline constexpr uint32_t kEventRouterCallKeyAged = 0x2108008C;

class RouterCallKeyObj : public StdObject {
    DECLARE_STD_CLASS(RouterCallKeyObj)
  public:
    RouterCallKeyObj() = default;
    RouterCallKeyObj(int32_t dateOfCall, int32_t routerCallID, int32_t sequenceNumber, uint64_t now);
    ~RouterCallKeyObj() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Files the received key into the control block's table.
    void TransferComplete(int16_t version) override;

    // One more reference, referenced now; the next sequence number.
    int32_t NextSequenceNumber(uint64_t now);
    // One line of the admin list of router call keys: day, router call id, sequence number, references, and
    // the referenced and created times each with the seconds elapsed since.
    void Dump(std::string& text) const;
    // The header above those lines.
    static void DumpHeader(std::string& text);

    int32_t m_DateOfCall = 0;
    int32_t m_RouterCallID = 0;
    int32_t m_SequenceNumber = 0;
    int32_t m_ObjReferences = 0;
    uint64_t m_DateTimeCreated = 0;
    uint64_t m_DateTimeReferenced = 0;
    int32_t m_HashIndex = 0;
    ObjectLink m_Link;  // chains the key into its bucket; not described
    BucketTable* m_FiledIn = nullptr;
};

namespace router_call_keys {

inline constexpr int32_t kBucketsPerMonitorRun = 16;
inline constexpr int32_t kDefaultMaximumAgeSeconds = 21600;

RouterCallKeyObj* Find(QVOCtrlBlock& block, int32_t dateOfCall, int32_t routerCallID);
// An existing key keeps its references and takes the larger sequence number (adding one again with
// sequence 0 is traced unless the KQ's client type is 51 or 52); else a new key is filed.
RouterCallKeyObj* Add(QVOCtrlBlock& block, int32_t dateOfCall, int32_t routerCallID, int32_t sequenceNumber,
                      int32_t clientType, uint64_t now);
// The key (created with sequence 0 when absent) gets one more reference; its next sequence number.
int32_t GetNextSequence(QVOCtrlBlock& block, int32_t dateOfCall, int32_t routerCallID, int32_t clientType,
                        uint64_t now);
// Drops one reference; the references left (0: the key was deleted, or was unknown).
int32_t Release(QVOCtrlBlock& block, int32_t dateOfCall, int32_t routerCallID);
// Scans 16 buckets from the next scan position: a key whose age (whole seconds since it was made) is
// maximumAgeSeconds or more is reported (event 0x2108008C) and deleted, referenced or not; nothing ages for
// a maximum of 0 or less. Returns the number deleted.
int32_t Monitor(QVOCtrlBlock& block, int32_t maximumAgeSeconds, uint64_t now);
int32_t RemoveAll(QVOCtrlBlock& block);

}  // namespace router_call_keys
