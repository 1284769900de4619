/*
 * Implements the growable arrays once, in ArrayBlock, for object pointers and for plain values.
 * The public methods build a temporary block of references to the array's own members through
 * BlockOf and forward to it, so a change of size or buffer lands directly in the array. Growth
 * goes through SetSize, which may replace the buffer; a pointer into the elements does not survive
 * it. DefineFields describes the members for transfer, and Dump prints the counts followed by the
 * elements.
 */
#include "foundation/object/object_array.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

// The value arrays name StdObject as their base here, although in C++ they derive from
// StdValueArray, which has no class record line of its own.
IMPLEMENT_STD_CLASS(StdObjectArrayBase, StdObjectBase)
IMPLEMENT_STD_CLASS(StdObjectArray, StdObjectArrayBase)
IMPLEMENT_STD_CLASS(StdObjectArrayBase2, StdObjectArrayBase)
IMPLEMENT_STD_CLASS(StdObjectArray2, StdObjectArrayBase2)
IMPLEMENT_STD_CLASS(StdLongArray, StdObject)
IMPLEMENT_STD_CLASS(StdLongArray2, StdLongArray)
IMPLEMENT_STD_CLASS(StdShortArray, StdObject)
IMPLEMENT_STD_CLASS(StdCharArray, StdObject)

int32_t AutomaticGrowthStep(int32_t currentSize) {
    // Size 20 gives 2 and is raised to 4, size 100 gives 12, and size 10000 gives 1250 and is cut
    // to 1024.
    int32_t step = currentSize / 8;
    if (step < 4) return 4;
    if (step > 1024) return 1024;
    return step;
}

namespace {

// Held in 64 bits so that sums compared with it are computed wide and cannot wrap first.
constexpr int64_t kLargestSize = std::numeric_limits<int32_t>::max();

// The element block of an array seen through references to its members: every array operation is written
// once here for object pointers and values alike. A size that would pass the largest 32-bit count is
// refused (the array stays as it was).
template <class E>
struct ArrayBlock {
    // Elements are moved with memcpy and memmove and cleared with memset, so E must be a plain
    // type for which all-zero bytes are a valid value.
    E*& data;
    int32_t& size;
    int32_t& maxSize;
    int32_t& growBy;

    void SetSize(int32_t newSize, int32_t newGrowBy) {
        // -1 keeps the current step; another value is stored first and so already governs the
        // growth below.
        if (newGrowBy != -1) growBy = newGrowBy;
        if (newSize < 0) return;
        if (newSize == 0) {
            FreeFieldBlock(data);
            data = nullptr;
            size = maxSize = 0;
            return;
        }
        if (data == nullptr) {
            // The first block fits exactly, without spare room. Nothing is cleared here or in the
            // growth below, so the zero gap that InsertAt promises rests on AllocateFieldBlock
            // returning zeroed memory.
            data = static_cast<E*>(AllocateFieldBlock(sizeof(E) * static_cast<size_t>(newSize)));
            size = maxSize = newSize;
            return;
        }
        if (newSize <= maxSize) {
            // Slots between size and capacity can hold old values left by RemoveAt or an earlier
            // shrink, so they are cleared before they count as elements again.
            if (newSize > size) ZeroFrom(size, newSize - size);
            size = newSize;
            return;
        }
        // With growBy 0 and 100 elements in a full block, asking for 101 gives step 12 and
        // capacity 112; asking for 500 gives exactly 500.
        const int64_t step = growBy != 0 ? growBy : AutomaticGrowthStep(size);
        int64_t newMax = std::max<int64_t>(newSize, maxSize + step);
        // newSize is itself a 32-bit count, so this cap can never cut the capacity below it.
        if (newMax > kLargestSize) newMax = kLargestSize;
        E* grown = static_cast<E*>(AllocateFieldBlock(sizeof(E) * static_cast<size_t>(newMax)));
        std::memcpy(static_cast<void*>(grown), data, sizeof(E) * static_cast<size_t>(size));
        FreeFieldBlock(data);
        data = grown;
        size = newSize;
        maxSize = static_cast<int32_t>(newMax);
    }

    void SetAtGrow(int32_t index, E value) {
        // An element added at the end within the capacity needs no zero fill first.
        if (index == size && index < maxSize && data != nullptr) {
            data[index] = value;
            size = index + 1;
            return;
        }
        // The largest index is refused as well, because the size would have to become index + 1.
        if (index < 0 || index >= kLargestSize) return;
        if (index >= size) SetSize(index + 1, -1);
        data[index] = value;
    }

    // count copies of value before index; past the end the gap up to index is zero.
    void InsertAt(int32_t index, E value, int32_t count) {
        // value is passed by copy, so inserting an element of this same array still works when
        // SetSize frees the old buffer.
        if (index < 0 || count <= 0) return;
        if (static_cast<int64_t>(std::max(index, size)) + count > kLargestSize) return;
        if (index < size) {
            // Taken before SetSize changes size. Inserting x twice at 1 into a, b, c, d moves
            // three elements to 3..5 and gives a, x, x, b, c, d.
            const int32_t moved = size - index;
            SetSize(size + count, -1);
            // The ranges overlap when more elements move than are inserted, hence memmove; data is
            // read after SetSize because the buffer may be new.
            std::memmove(static_cast<void*>(data + index + count), data + index,
                         sizeof(E) * static_cast<size_t>(moved));
        } else {
            SetSize(index + count, -1);
        }
        for (int32_t i = 0; i < count; ++i) data[index + i] = value;
    }

    // Elements after index + count move down by count; the capacity stays.
    void RemoveAt(int32_t index, int32_t count) {
        if (index < 0 || count <= 0 || index >= size) return;
        // Compared by subtraction, since index + count could overflow. With size 5, removing 10 at
        // index 3 leaves size 3.
        if (count >= size - index) {
            size = index;  // nothing follows the removed elements
            return;
        }
        // With size 5, removing 2 at index 1 moves elements 3 and 4 to 1 and 2; the vacated slots
        // keep their old values.
        std::memmove(static_cast<void*>(data + index), data + index + count,
                     sizeof(E) * static_cast<size_t>(size - index - count));
        size -= count;
    }

    // Returns the first match or -1; object pointers match by identity, not by content.
    int32_t Find(E value) const {
        for (int32_t i = 0; i < size; ++i)
            if (data[i] == value) return i;
        return -1;
    }

    // Capacity and growth step do not count, and object pointers are again compared by identity.
    int IsEqual(const E* otherData, int32_t otherSize) const {
        if (otherSize != size) return 0;
        for (int32_t i = 0; i < size; ++i)
            if (data[i] != otherData[i]) return 0;
        return 1;
    }

  private:
    void ZeroFrom(int32_t first, int32_t count) {
        std::memset(static_cast<void*>(data + first), 0, sizeof(E) * static_cast<size_t>(count));
    }
};

// The dump lines every array shares after the base line.
void DumpCounts(StdObjectBase& array, int32_t growBy, int32_t maxSize, int32_t size) {
    array.DumpFieldInt("GrowBy", growBy);
    array.DumpFieldInt("MaxSize", maxSize);
    array.DumpFieldInt("Size", size);
}

// One line per element, labelled "data[i]"; print(label, index) writes it.
template <class PrintElement>
void DumpElements(int32_t size, PrintElement print) {
    char label[32];
    for (int32_t i = 0; i < size; ++i) {
        std::snprintf(label, sizeof(label), "data[%d]", i);
        print(label, i);
    }
}

// Two-dimensional arrays: "Size1", "Size2", then the elements row by row ([i][j] is element
// i * size2 + j), labelled "data[i][j]" and never past the stored size.
template <class PrintElement>
void DumpGrid(StdObjectBase& array, int32_t size1, int32_t size2, int32_t size, PrintElement print) {
    array.DumpFieldInt("Size1", size1);
    array.DumpFieldInt("Size2", size2);
    if (size1 <= 0 || size2 <= 0) return;
    char label[48];
    for (int32_t i = 0; i < size1; ++i) {
        for (int32_t j = 0; j < size2; ++j) {
            // The product is formed in 64 bits because two large dimensions can exceed 32.
            const int64_t index = static_cast<int64_t>(i) * size2 + j;
            // Indices only rise in this order, so the first one past the end finishes the dump.
            // For 2 x 3 with 5 stored elements, [1][1] is the last line.
            if (index >= size) return;
            std::snprintf(label, sizeof(label), "data[%d][%d]", i, j);
            print(label, static_cast<int32_t>(index));
        }
    }
}

}  // namespace

// ---- StdObjectArrayBase -------------------------------------------------------------------------------

namespace {

ArrayBlock<StdObjectBase*> BlockOf(StdObjectArrayBase& array) {
    return {array.m_pData, array.m_nSize, array.m_nMaxSize, array.m_nGrowBy};
}

// Lets the const methods Find and IsEqual share the block; neither writes through it, and a const
// caller must not use it to change the array.
ArrayBlock<StdObjectBase*> BlockOf(const StdObjectArrayBase& array) {
    return BlockOf(const_cast<StdObjectArrayBase&>(array));
}

}  // namespace

StdObjectArrayBase::~StdObjectArrayBase() {
    FreeFieldBlock(m_pData);
}

void StdObjectArrayBase::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObjectBase::DefineFields(version, 0);
    // Version 0 or below describes the base class fields only.
    if (version <= 0) return;
    // The counts come before the block they measure, so a transfer stopped in between leaves a
    // count without a block, the case GetSize answers with 0.
    STD_FIELD(m_nGrowBy, FT_ULONG);
    STD_FIELD(m_nMaxSize, FT_CAPACITY);
    STD_FIELD(m_nSize, FT_COUNT);
    STD_FIELD(m_pData, FT_PTR_BLOCK);
}

void StdObjectArrayBase::Dump() {
    StdObjectBase::Dump();
    DumpCounts(*this, m_nGrowBy, m_nMaxSize, m_nSize);
    DumpElements(m_nSize, [this](const char* label, int32_t i) { DumpFieldObject(label, m_pData[i]); });
}

void StdObjectArrayBase::SetSize(int32_t newSize, int32_t growBy) {
    BlockOf(*this).SetSize(newSize, growBy);
}

void StdObjectArrayBase::SetAtGrow(int32_t index, StdObjectBase* value) {
    BlockOf(*this).SetAtGrow(index, value);
}

int32_t StdObjectArrayBase::Add(StdObjectBase* value) {
    // Read first, because SetAtGrow advances m_nSize.
    const int32_t index = m_nSize;
    SetAtGrow(index, value);
    return index;
}

void StdObjectArrayBase::InsertAt(int32_t index, StdObjectBase* value, int32_t count) {
    BlockOf(*this).InsertAt(index, value, count);
}

void StdObjectArrayBase::RemoveAt(int32_t index, int32_t count) {
    BlockOf(*this).RemoveAt(index, count);
}

int32_t StdObjectArrayBase::Find(const StdObjectBase* value) const {
    return BlockOf(*this).Find(const_cast<StdObjectBase*>(value));
}

int StdObjectArrayBase::IsEqual(const StdObjectArrayBase& other) const {
    if (&other == this) return 1;
    return BlockOf(*this).IsEqual(other.m_pData, other.m_nSize);
}

// ---- StdObjectArrayBase2 ------------------------------------------------------------------------------

void StdObjectArrayBase2::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObjectArrayBase::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_nSize1, FT_ULONG);
    STD_FIELD(m_nSize2, FT_ULONG);
}

void StdObjectArrayBase2::Dump() {
    // Goes past StdObjectArrayBase::Dump, which would list the elements once more under flat
    // labels.
    StdObjectBase::Dump();
    DumpCounts(*this, m_nGrowBy, m_nMaxSize, m_nSize);
    DumpGrid(*this, m_nSize1, m_nSize2, m_nSize,
             [this](const char* label, int32_t i) { DumpFieldObject(label, m_pData[i]); });
}

// ---- StdValueArray ------------------------------------------------------------------------------------

namespace {

template <class E>
ArrayBlock<E> BlockOf(StdValueArray<E>& array) {
    return {array.m_pData, array.m_nSize, array.m_nMaxSize, array.m_nGrowBy};
}

template <class E>
ArrayBlock<E> BlockOf(const StdValueArray<E>& array) {
    return BlockOf(const_cast<StdValueArray<E>&>(array));
}

}  // namespace

template <class E>
StdValueArray<E>::~StdValueArray() {
    FreeFieldBlock(m_pData);
}

template <class E>
void StdValueArray<E>::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_nGrowBy, FT_ULONG);
    STD_FIELD(m_nMaxSize, FT_CAPACITY);
    STD_FIELD(m_nSize, FT_COUNT);
    STD_FIELD(m_nElementSize, FT_ELEMENT_SIZE);
    STD_FIELD(m_pData, FT_TYPED_BLOCK);
}

// The leading :: selects the helper above; the bare name would find this member instead.
template <class E>
void StdValueArray<E>::DumpElements() {
    ::DumpElements(m_nSize, [this](const char* label, int32_t i) {
        // Widened so that 8-bit elements print as numbers like the others.
        this->DumpFieldInt(label, static_cast<int32_t>(m_pData[i]));
    });
}

template <class E>
void StdValueArray<E>::Dump() {
    StdObjectBase::Dump();
    DumpCounts(*this, m_nGrowBy, m_nMaxSize, m_nSize);
    DumpElements();
}

template <class E>
void StdValueArray<E>::SetSize(int32_t newSize, int32_t growBy) {
    BlockOf(*this).SetSize(newSize, growBy);
}

template <class E>
void StdValueArray<E>::SetAtGrow(int32_t index, E value) {
    BlockOf(*this).SetAtGrow(index, value);
}

template <class E>
int32_t StdValueArray<E>::Add(E value) {
    const int32_t index = m_nSize;
    SetAtGrow(index, value);
    return index;
}

template <class E>
void StdValueArray<E>::InsertAt(int32_t index, E value, int32_t count) {
    BlockOf(*this).InsertAt(index, value, count);
}

template <class E>
void StdValueArray<E>::RemoveAt(int32_t index, int32_t count) {
    BlockOf(*this).RemoveAt(index, count);
}

template <class E>
int32_t StdValueArray<E>::Find(E value) const {
    return BlockOf(*this).Find(value);
}

template <class E>
int StdValueArray<E>::IsEqual(const StdValueArray& other) const {
    if (&other == this) return 1;
    return BlockOf(*this).IsEqual(other.m_pData, other.m_nSize);
}

template <class E>
void StdValueArray<E>::Copy(const StdValueArray& other) {
    // Copying onto itself would hand memcpy the same block as source and target, which it does not
    // allow.
    if (&other == this) return;
    // Takes over the other array's growth step too. A large enough block is kept, and an empty
    // source frees it.
    SetSize(other.m_nSize, other.m_nGrowBy);
    if (other.m_nSize > 0)
        std::memcpy(m_pData, other.m_pData, sizeof(E) * static_cast<size_t>(other.m_nSize));
}

// The member bodies exist only in this file and the header declares these three extern, so a new
// element type needs a line in both places or it will not link.
template class StdValueArray<int32_t>;
template class StdValueArray<int16_t>;
template class StdValueArray<int8_t>;

// ---- StdLongArray2 ------------------------------------------------------------------------------------

void StdLongArray2::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdLongArray::DefineFields(version, 0);
    if (version <= 0) return;
    // The dimensions follow the inherited fields, block included, so they are described after the
    // elements.
    STD_FIELD(m_nSize1, FT_ULONG);
    STD_FIELD(m_nSize2, FT_ULONG);
}

void StdLongArray2::Dump() {
    StdObjectBase::Dump();
    DumpCounts(*this, m_nGrowBy, m_nMaxSize, m_nSize);
    DumpGrid(*this, m_nSize1, m_nSize2, m_nSize,
             [this](const char* label, int32_t i) { DumpFieldInt(label, m_pData[i]); });
}
