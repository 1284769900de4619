// KeyIndex: objects found by a 32-bit key, several objects per key kept in the order they were filed.
// Open addressing over one flat array of keys, each with the head and tail of its chain of entries in a
// second flat array (free entries reused), so that filing, finding or removing touches a few cache lines
// whatever the size and allocates nothing per key or per object once the arrays have grown. The objects
// are not moved or owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class KeyIndex {
  public:
    size_t Size() const { return m_Objects; }
    size_t KeyCount() const { return m_KeysUsed; }

    // Room for `count` objects under as many keys without growing.
    void Reserve(size_t count) {
        if ((count + m_KeysRemoved) * 4 > m_Keys.size() * 3) Rebuild(count);
        m_Entries.reserve(count);
    }

    // Files `object` under `key`, after the objects already filed under it.
    void Insert(int32_t key, T* object) {
        if ((m_KeysUsed + m_KeysRemoved + 1) * 4 > m_Keys.size() * 3) Rebuild(m_KeysUsed + 1);
        size_t i = Home(key);
        size_t reuse = kNone;
        for (; !IsEmpty(m_Keys[i]); i = (i + 1) & m_Mask) {
            if (IsUsed(m_Keys[i]) && m_Keys[i].key == key) break;
            if (!IsUsed(m_Keys[i]) && reuse == kNone) reuse = i;
        }
        const uint32_t entry = NewEntry(object);
        KeySlot& slot = m_Keys[i];
        if (IsUsed(slot)) {
            m_Entries[slot.tail].next = entry;
            slot.tail = entry;
        } else {
            KeySlot& fresh = m_Keys[reuse != kNone ? reuse : i];
            if (!IsEmpty(fresh)) --m_KeysRemoved;
            fresh = {key, entry, entry};
            ++m_KeysUsed;
        }
        ++m_Objects;
    }

    // Removes `object` from under `key` → false when it is not filed there.
    bool Erase(int32_t key, const T* object) {
        KeySlot* slot = Slot(key);
        if (slot == nullptr) return false;
        uint32_t previous = kEnd;
        for (uint32_t at = slot->head; at != kEnd; previous = at, at = m_Entries[at].next) {
            if (m_Entries[at].object != object) continue;
            const uint32_t next = m_Entries[at].next;
            if (previous == kEnd) {
                slot->head = next;
            } else {
                m_Entries[previous].next = next;
            }
            if (slot->tail == at) slot->tail = previous;
            m_Entries[at] = {nullptr, m_FreeEntry};
            m_FreeEntry = at;
            --m_Objects;
            if (slot->head == kEnd) {
                slot->tail = kRemoved;
                --m_KeysUsed;
                ++m_KeysRemoved;
            }
            return true;
        }
        return false;
    }

    // The first object filed under `key` (in filing order) for which match is true; none otherwise.
    template <class Match>
    T* Find(int32_t key, Match&& match) const {
        const KeySlot* slot = Slot(key);
        if (slot == nullptr) return nullptr;
        for (uint32_t at = slot->head; at != kEnd; at = m_Entries[at].next) {
            if (match(m_Entries[at].object)) return m_Entries[at].object;
        }
        return nullptr;
    }

    void Clear() {
        m_Keys.clear();
        m_Entries.clear();
        m_Mask = 0;
        m_KeysUsed = m_KeysRemoved = m_Objects = 0;
        m_FreeEntry = kEnd;
    }

  private:
    static constexpr uint32_t kEnd = 0xFFFFFFFFu;
    static constexpr uint32_t kRemoved = 0xFFFFFFFEu;
    // A key in use has the first and last entry of its chain; a slot without a chain is empty (tail kEnd)
    // or was used by a key since removed (tail kRemoved).
    struct KeySlot {
        int32_t key = 0;
        uint32_t head = kEnd;
        uint32_t tail = kEnd;
    };
    static bool IsUsed(const KeySlot& slot) { return slot.head != kEnd; }
    static bool IsEmpty(const KeySlot& slot) { return slot.head == kEnd && slot.tail == kEnd; }
    struct Entry {
        T* object;
        uint32_t next;  // the next entry of the same key (or of the free list)
    };
    static constexpr size_t kNone = ~size_t{0};

    size_t Home(int32_t key) const {
        // Keys are often consecutive: a multiplicative mix spreads them over the whole table.
        const uint64_t mixed = static_cast<uint64_t>(static_cast<uint32_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed ^ (mixed >> 32)) & m_Mask;
    }

    const KeySlot* Slot(int32_t key) const {
        if (m_KeysUsed == 0) return nullptr;
        for (size_t i = Home(key); !IsEmpty(m_Keys[i]); i = (i + 1) & m_Mask) {
            if (IsUsed(m_Keys[i]) && m_Keys[i].key == key) return &m_Keys[i];
        }
        return nullptr;
    }
    KeySlot* Slot(int32_t key) { return const_cast<KeySlot*>(static_cast<const KeyIndex*>(this)->Slot(key)); }

    uint32_t NewEntry(T* object) {
        if (m_FreeEntry != kEnd) {
            const uint32_t entry = m_FreeEntry;
            m_FreeEntry = m_Entries[entry].next;
            m_Entries[entry] = {object, kEnd};
            return entry;
        }
        m_Entries.push_back({object, kEnd});
        return static_cast<uint32_t>(m_Entries.size() - 1);
    }

    // Room for `count` keys at most half full, removed keys dropped (the table grows again at three
    // quarters).
    void Rebuild(size_t count) {
        size_t size = 16;
        while (size < count * 2) size <<= 1;
        std::vector<KeySlot> old;
        old.swap(m_Keys);
        m_Keys.assign(size, KeySlot());
        m_Mask = size - 1;
        m_KeysRemoved = 0;
        for (const KeySlot& slot : old) {
            if (!IsUsed(slot)) continue;
            size_t i = Home(slot.key);
            while (!IsEmpty(m_Keys[i])) i = (i + 1) & m_Mask;
            m_Keys[i] = slot;
        }
    }

    std::vector<KeySlot> m_Keys;
    std::vector<Entry> m_Entries;
    size_t m_Mask = 0;
    size_t m_KeysUsed = 0;
    size_t m_KeysRemoved = 0;
    size_t m_Objects = 0;
    uint32_t m_FreeEntry = kEnd;
};
