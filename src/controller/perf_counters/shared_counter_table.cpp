/*
 * Keeps a process's performance counters in named shared-memory segments, one for each pair of
 * object and instance. A writer registers the object, then the instance, then stores values; a
 * skipped step is answered with an error code. m_Lock guards both containers and the last-used
 * segment that Find remembers. Reading takes another path: ReadCounter is static, takes no lock
 * and opens the segment by its name, so it needs no table at all.
 */
#include "controller/perf_counters/shared_counter_table.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/machine/shared_memory.h"

SharedCounterTable::SharedCounterTable() = default;

SharedCounterTable::~SharedCounterTable() {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (auto& [key, segment] : m_Instances) segment->Unlink();
}

std::string SharedCounterTable::SegmentName(int32_t object, const std::string& instance) {
    // AddInstance and ReadCounter meet only through this name: object 19 with instance "kq1 node"
    // gives Global\PerfCounters.19.kq1 node.
    return "Global\\PerfCounters." + std::to_string(object) + "." + instance;
}

int32_t SharedCounterTable::AddObject(int32_t object) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Objects.insert(object);
    return 0;
}

bool SharedCounterTable::HasObject(int32_t object) {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Objects.count(object) != 0;
}

void SharedCounterTable::RemoveObject(int32_t object) {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Dropped whatever object it belongs to, since the loop may destroy that segment; the next
    // Find looks it up again.
    m_LastSegment = nullptr;
    m_Objects.erase(object);
    for (auto it = m_Instances.begin(); it != m_Instances.end();) {
        if (it->first.first == object) {
            it->second->Unlink();
            it = m_Instances.erase(it);
        } else {
            ++it;
        }
    }
}

int32_t SharedCounterTable::AddInstance(int32_t object, const std::string& instance) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Objects.count(object) == 0) return kErrorNoObject;
    const Key key{object, instance};
    // Adding an instance again succeeds and leaves its counted values as they are.
    if (m_Instances.count(key) != 0) return 0;
    auto segment = std::make_unique<platform::SharedMemory>();
    const std::string name = SegmentName(object, instance);
    // A segment a process of an earlier run left behind is taken over.
    if (segment->Create(name, kSize) == platform::SharedMemoryResult::kExists) {
        platform::SharedMemory::Unlink(name);
        if (segment->Create(name, kSize) != platform::SharedMemoryResult::kOk) return kErrorSegment;
    } else if (!segment->IsMapped()) {
        return kErrorSegment;
    }
    uint8_t* data = segment->Data();
    platform::StoreU32(data + kObject, static_cast<uint32_t>(object));
    platform::StoreU32(data + kSlots, static_cast<uint32_t>(kCounterSlots));
    // Copies at most 63 bytes, so a longer name is cut here while the map key and the segment name
    // keep all of it.
    std::strncpy(reinterpret_cast<char*>(data + kInstance), instance.c_str(), kInstanceBytes - 1);
    // Stored after the other header fields because ReadCounter turns down a segment without it.
    platform::StoreU32(data, kMagic);
    m_Instances[key] = std::move(segment);
    return 0;
}

bool SharedCounterTable::HasInstance(int32_t object, const std::string& instance) {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Instances.count(Key{object, instance}) != 0;
}

void SharedCounterTable::RemoveInstance(int32_t object, const std::string& instance) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Instances.find(Key{object, instance});
    if (it == m_Instances.end()) return;
    m_LastSegment = nullptr;
    it->second->Unlink();
    m_Instances.erase(it);
}

int32_t SharedCounterTable::UpdateCounter(int32_t object, const std::string& instance, int32_t counter,
                                          int32_t value) {
    // The counter becomes a byte offset: slot 63 ends at 80 + 4 * 63 + 4 = 336, which is kSize, so
    // 64 would write past the segment.
    if (counter < 0 || counter >= kCounterSlots) return kErrorBadCounter;
    std::lock_guard<std::mutex> lock(m_Lock);
    platform::SharedMemory* segment = Find(object, instance);
    if (segment == nullptr) return kErrorNoInstance;
    auto* word = reinterpret_cast<int32_t*>(segment->Data() + kValues + 4 * static_cast<size_t>(counter));
    // ReadCounter does not take m_Lock; this release store pairs with its acquire load.
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
    return 0;
}

// The caller must hold m_Lock, as a hit in the map rewrites the remembered segment. The pointer is
// good only until the instance is removed; a miss leaves the remembered one in place.
platform::SharedMemory* SharedCounterTable::Find(int32_t object, const std::string& instance) {
    if (m_LastSegment != nullptr && m_LastObject == object && m_LastInstance == instance)
        return m_LastSegment;
    auto it = m_Instances.find(Key{object, instance});
    if (it == m_Instances.end()) return nullptr;
    m_LastObject = object;
    m_LastInstance = instance;
    m_LastSegment = it->second.get();
    return m_LastSegment;
}

int32_t SharedCounterTable::ReadCounter(int32_t object, const std::string& instance, int32_t counter,
                                        int32_t* value) {
    // A null value pointer shares the error code of a bad counter; on every error *value stays
    // untouched.
    if (counter < 0 || counter >= kCounterSlots || value == nullptr) return kErrorBadCounter;
    platform::SharedMemory segment;
    if (segment.Open(SegmentName(object, instance), kSize) != platform::SharedMemoryResult::kOk)
        return kErrorNoInstance;
    const uint8_t* data = segment.Data();
    if (platform::LoadU32(data) != kMagic ||
        platform::LoadU32(data + kObject) != static_cast<uint32_t>(object))
        return kErrorNoInstance;
    auto* word = reinterpret_cast<const int32_t*>(data + kValues + 4 * static_cast<size_t>(counter));
    *value = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    return 0;
}
