// Working storage of state transfer kept from one build or receive to the next. A state of a large model
// fills tens of MiB of record chunks, record index and live-object set; freed to the heap, that memory
// goes back to the system between builds and every build pays a page fault per 4 KiB to fill it again.
// Blocks given back here are kept for the next taker instead, up to a bound for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace transfer {

// The most bytes kept for reuse in the whole process; a block given back beyond it is freed.
constexpr size_t kKeptStorageLimit = size_t{64} << 20;

// A block of at least `bytes` (uninitialised), aligned for any scalar: a kept block when one fits without
// wasting more than its half, else a new one. *size receives its real size. Thread-safe.
void* TakeStorage(size_t bytes, size_t* size);
// Gives back a block of TakeStorage with its real size: kept while the limit allows, else freed. A null
// block is ignored. Thread-safe.
void GiveStorage(void* block, size_t size);
// Bytes kept now (for tests).
size_t KeptStorageBytes();

// An array of trivially copyable T in storage of TakeStorage: grows by doubling, gives its block back
// when destroyed.
template <class T>
class StorageArray {
  public:
    StorageArray() = default;
    StorageArray(const StorageArray&) = delete;
    StorageArray& operator=(const StorageArray&) = delete;
    // A moved array takes the block; the array moved from is empty and holds nothing.
    StorageArray(StorageArray&& other) noexcept
        : m_Data(other.m_Data), m_Size(other.m_Size), m_Capacity(other.m_Capacity) {
        other.m_Data = nullptr;
        other.m_Size = other.m_Capacity = 0;
    }
    StorageArray& operator=(StorageArray&& other) noexcept {
        if (this != &other) {
            release();
            m_Data = other.m_Data;
            m_Size = other.m_Size;
            m_Capacity = other.m_Capacity;
            other.m_Data = nullptr;
            other.m_Size = other.m_Capacity = 0;
        }
        return *this;
    }
    ~StorageArray() { GiveStorage(m_Data, m_Capacity * sizeof(T)); }

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }
    std::reverse_iterator<T*> rbegin() { return std::reverse_iterator<T*>(end()); }
    std::reverse_iterator<T*> rend() { return std::reverse_iterator<T*>(begin()); }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }
    void clear() { m_Size = 0; }
    void reserve(size_t n) {
        if (n > m_Capacity) Reallocate(n);
    }
    // `n` elements: the first ones as they were, any new ones uninitialised.
    void resize(size_t n) {
        reserve(n);
        m_Size = n;
    }
    void push_back(const T& value) {
        if (m_Size == m_Capacity) Reallocate(m_Capacity < 16 ? 16 : m_Capacity * 2);
        m_Data[m_Size++] = value;
    }
    // Keeps no element: `n` elements of `value`.
    void assign(size_t n, const T& value) {
        m_Size = 0;
        reserve(n);
        for (size_t i = 0; i < n; ++i) m_Data[i] = value;
        m_Size = n;
    }
    // Gives the block back (the array is then empty and holds nothing).
    void release() {
        GiveStorage(m_Data, m_Capacity * sizeof(T));
        m_Data = nullptr;
        m_Capacity = m_Size = 0;
    }

  private:
    void Reallocate(size_t n) {
        size_t bytes = 0;
        T* data = static_cast<T*>(TakeStorage(n * sizeof(T), &bytes));
        if (m_Size != 0) std::memcpy(static_cast<void*>(data), m_Data, m_Size * sizeof(T));
        GiveStorage(m_Data, m_Capacity * sizeof(T));
        m_Data = data;
        m_Capacity = bytes / sizeof(T);
    }

    T* m_Data = nullptr;
    size_t m_Size = 0;
    size_t m_Capacity = 0;
};

}  // namespace transfer
