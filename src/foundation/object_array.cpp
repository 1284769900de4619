/*
 * Growable arrays of object pointers and of 32-, 16- and 8-bit integers, with variants that view
 * the flat block as rows and columns. Each array owns one block described by a size, a capacity
 * and a growth setting, and SetSize hands these members by reference to a single shared resize
 * rule. Add goes through SetAtGrow, which calls SetSize when the index lies past the end, while
 * InsertAt resizes first and then shifts the tail. Growth can replace the block, so a pointer into
 * the data must be fetched again after any such call. DefineFields lists the members for the field
 * system, and Dump writes them out with the elements.
 */
#include "foundation/object_array.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_STD_CLASS(StdObjectArrayBase, StdObjectBase)
IMPLEMENT_STD_CLASS(StdObjectArray, StdObjectArrayBase)
IMPLEMENT_STD_CLASS(StdObjectArrayBase2, StdObjectArrayBase)
IMPLEMENT_STD_CLASS(StdObjectArray2, StdObjectArrayBase2)
IMPLEMENT_STD_CLASS(StdLongArray, StdObject)
IMPLEMENT_STD_CLASS(StdLongArray2, StdLongArray)
IMPLEMENT_STD_CLASS(StdShortArray, StdObject)
IMPLEMENT_STD_CLASS(StdCharArray, StdObject)

int32_t AutomaticGrowthStep(int32_t currentSize) {
    // One eighth of the current size, kept within 4 to 1024: size 10 gives 1 and so 4, size 100
    // gives 12, size 100000 gives 12500 and so 1024.
    int32_t step = currentSize / 8;
    if (step < 4) return 4;
    if (step > 1024) return 1024;
    return step;
}

namespace {

// The resize rule shared by every array. data/size/maxSize/growBy are the array's members.
template <class E>
void ResizeBlock(E*& data, int32_t& size, int32_t& maxSize, int32_t& growBy, int32_t newSize,
                 int32_t newGrowBy) {
    // -1 keeps the stored growth setting. Any other value replaces it even when newSize is then
    // rejected as negative or needs no new block.
    if (newGrowBy != -1) growBy = newGrowBy;
    if (newSize < 0) return;
    // Size zero is the one request that gives the block back; any other shrink keeps the capacity.
    if (newSize == 0) {
        FreeFieldBlock(data);
        data = nullptr;
        size = maxSize = 0;
        return;
    }
    // The first allocation is exact, with no spare room, so the growth step matters only from the
    // second allocation on.
    if (data == nullptr) {
        data = static_cast<E*>(AllocateFieldBlock(sizeof(E) * static_cast<size_t>(newSize)));
        size = maxSize = newSize;
        return;
    }
    // The block stays where it is. Slots between size and maxSize may still hold values from
    // before a shrink, so those that come back into use are cleared.
    if (newSize <= maxSize) {
        if (newSize > size)
            std::memset(static_cast<void*>(data + size), 0, sizeof(E) * static_cast<size_t>(newSize - size));
        size = newSize;
        return;
    }
    // A growth setting of 0 selects the automatic step. With size and capacity 8, adding one
    // element gives step 4 and capacity 12, while SetSize(40) exceeds 12 and gets exactly 40.
    const int32_t step = growBy != 0 ? growBy : AutomaticGrowthStep(size);
    const int32_t newMax = newSize > maxSize + step ? newSize : maxSize + step;
    E* grown = static_cast<E*>(AllocateFieldBlock(sizeof(E) * static_cast<size_t>(newMax)));
    // Only the elements in use are copied, and the old block must stay alive until that is done.
    std::memcpy(static_cast<void*>(grown), data, sizeof(E) * static_cast<size_t>(size));
    FreeFieldBlock(data);
    data = grown;
    size = newSize;
    maxSize = newMax;
}

// Call this only after the array has grown. Inserting 2 at index 1 into 5 elements arrives with
// size 7 and moves 7 - 2 - 1 = 4 elements from index 1 to index 3. The ranges can overlap, hence
// memmove.
template <class E>
void MakeGap(E* data, int32_t size, int32_t index, int32_t count) {
    // size is the size after growing by count; elements [index, size - count) move up by count.
    std::memmove(static_cast<void*>(data + index + count), data + index,
                 sizeof(E) * static_cast<size_t>(size - count - index));
    std::memset(static_cast<void*>(data + index), 0, sizeof(E) * static_cast<size_t>(count));
}

// Shortens the array in place and leaves its capacity alone.
template <class E>
void CloseGap(E* data, int32_t& size, int32_t index, int32_t count) {
    // An out-of-range start or a non-positive count changes nothing, and a count that runs past
    // the end is cut to the tail: with size 5, index 3 and count 10 remove 2 elements and leave 3.
    if (index < 0 || count <= 0 || index >= size) return;
    if (count > size - index) count = size - index;
    std::memmove(static_cast<void*>(data + index), data + index + count,
                 sizeof(E) * static_cast<size_t>(size - index - count));
    size -= count;
}

}  // namespace

// ---- StdObjectArrayBase -------------------------------------------------------------------------------

StdObjectArrayBase::~StdObjectArrayBase() {
    // Only the block of pointers is released; the objects they refer to are not deleted here.
    FreeFieldBlock(m_pData);
}

// The base fields come first, and a version of 0 or less adds none of the array's own.
void StdObjectArrayBase::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObjectBase::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_nGrowBy, FT_ULONG);
    STD_FIELD(m_nMaxSize, FT_CAPACITY);
    STD_FIELD(m_nSize, FT_COUNT);
    STD_FIELD(m_pData, FT_PTR_BLOCK);
}

void StdObjectArrayBase::Dump() {
    StdObjectBase::Dump();
    DumpFieldInt("GrowBy", m_nGrowBy);
    DumpFieldInt("MaxSize", m_nMaxSize);
    DumpFieldInt("Size", m_nSize);
    char label[32];
    for (int32_t i = 0; i < m_nSize; ++i) {
        std::snprintf(label, sizeof(label), "data[%d]", i);
        DumpFieldObject(label, m_pData[i]);
    }
}

// Shrinking drops pointers without deleting their objects.
void StdObjectArrayBase::SetSize(int32_t newSize, int32_t growBy) {
    ResizeBlock(m_pData, m_nSize, m_nMaxSize, m_nGrowBy, newSize, growBy);
}

void StdObjectArrayBase::SetAtGrow(int32_t index, StdObjectBase* value) {
    if (index < 0) return;
    // The resize has to come before the store, since it may move m_pData.
    if (index >= m_nSize) SetSize(index + 1);
    m_pData[index] = value;
}

int32_t StdObjectArrayBase::Add(StdObjectBase* value) {
    const int32_t index = m_nSize;
    SetAtGrow(index, value);
    return index;
}

void StdObjectArrayBase::InsertAt(int32_t index, StdObjectBase* value, int32_t count) {
    if (index < 0 || count <= 0) return;
    // Inside the array the tail moves up to make room. At or past the end there is nothing to
    // move: InsertAt(5, v, 2) on size 3 gives size 7, with v at 5 and 6.
    if (index < m_nSize) {
        SetSize(m_nSize + count);
        MakeGap(m_pData, m_nSize, index, count);
    } else {
        SetSize(index + count);
    }
    for (int32_t i = 0; i < count; ++i) m_pData[index + i] = value;
}

void StdObjectArrayBase::RemoveAt(int32_t index, int32_t count) {
    CloseGap(m_pData, m_nSize, index, count);
}

// Linear search by pointer identity, returning the first match or -1.
int32_t StdObjectArrayBase::Find(const StdObjectBase* value) const {
    for (int32_t i = 0; i < m_nSize; ++i)
        if (m_pData[i] == value) return i;
    return -1;
}

// Compares sizes and then the pointers themselves, so two arrays of distinct but equal objects
// differ. Capacity and growth setting play no part.
int StdObjectArrayBase::IsEqual(const StdObjectArrayBase& other) const {
    if (&other == this) return 1;
    if (other.m_nSize != m_nSize) return 0;
    for (int32_t i = 0; i < m_nSize; ++i)
        if (m_pData[i] != other.m_pData[i]) return 0;
    return 1;
}

// ---- StdObjectArrayBase2 ------------------------------------------------------------------------------

void StdObjectArrayBase2::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObjectArrayBase::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_nSize1, FT_ULONG);
    STD_FIELD(m_nSize2, FT_ULONG);
}

void StdObjectArrayBase2::Dump() {
    // Skips StdObjectArrayBase::Dump on purpose of output: that would list every element under a
    // flat index as well as by row and column.
    StdObjectBase::Dump();
    DumpFieldInt("GrowBy", m_nGrowBy);
    DumpFieldInt("MaxSize", m_nMaxSize);
    DumpFieldInt("Size", m_nSize);
    DumpFieldInt("Size1", m_nSize1);
    DumpFieldInt("Size2", m_nSize2);
    if (m_nSize1 <= 0 || m_nSize2 <= 0) return;
    char label[48];
    // Row-major: element [i][j] is m_pData[i * m_nSize2 + j]; never past m_nSize.
    for (int32_t i = 0; i < m_nSize1; ++i) {
        for (int32_t j = 0; j < m_nSize2; ++j) {
            // Computed in 64 bits so that large dimensions cannot overflow. With 2 x 3 dimensions
            // and size 4, the output ends after [1][0], because [1][1] would be index 4.
            const int64_t index = static_cast<int64_t>(i) * m_nSize2 + j;
            if (index >= m_nSize) return;
            std::snprintf(label, sizeof(label), "data[%d][%d]", i, j);
            DumpFieldObject(label, m_pData[index]);
        }
    }
}

// ---- StdValueArray ------------------------------------------------------------------------------------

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

template <class E>
void StdValueArray<E>::DumpElements() {
    char label[32];
    for (int32_t i = 0; i < m_nSize; ++i) {
        std::snprintf(label, sizeof(label), "data[%d]", i);
        // The cast keeps the sign, so an int8_t of -1 is passed on as -1 and not as 255.
        this->DumpFieldInt(label, static_cast<int32_t>(m_pData[i]));
    }
}

template <class E>
void StdValueArray<E>::Dump() {
    StdObjectBase::Dump();
    this->DumpFieldInt("GrowBy", m_nGrowBy);
    this->DumpFieldInt("MaxSize", m_nMaxSize);
    this->DumpFieldInt("Size", m_nSize);
    DumpElements();
}

template <class E>
void StdValueArray<E>::SetSize(int32_t newSize, int32_t growBy) {
    ResizeBlock(m_pData, m_nSize, m_nMaxSize, m_nGrowBy, newSize, growBy);
}

template <class E>
void StdValueArray<E>::SetAtGrow(int32_t index, E value) {
    if (index < 0) return;
    if (index >= m_nSize) SetSize(index + 1);
    m_pData[index] = value;
}

template <class E>
int32_t StdValueArray<E>::Add(E value) {
    const int32_t index = m_nSize;
    SetAtGrow(index, value);
    return index;
}

template <class E>
void StdValueArray<E>::InsertAt(int32_t index, E value, int32_t count) {
    if (index < 0 || count <= 0) return;
    if (index < m_nSize) {
        // m_nSize already includes count when MakeGap receives it, as that function requires.
        SetSize(m_nSize + count);
        MakeGap(m_pData, m_nSize, index, count);
    } else {
        SetSize(index + count);
    }
    for (int32_t i = 0; i < count; ++i) m_pData[index + i] = value;
}

template <class E>
void StdValueArray<E>::RemoveAt(int32_t index, int32_t count) {
    CloseGap(m_pData, m_nSize, index, count);
}

template <class E>
int32_t StdValueArray<E>::Find(E value) const {
    for (int32_t i = 0; i < m_nSize; ++i)
        if (m_pData[i] == value) return i;
    return -1;
}

template <class E>
int StdValueArray<E>::IsEqual(const StdValueArray& other) const {
    if (&other == this) return 1;
    if (other.m_nSize != m_nSize) return 0;
    for (int32_t i = 0; i < m_nSize; ++i)
        if (m_pData[i] != other.m_pData[i]) return 0;
    return 1;
}

// Takes over the size, elements and growth setting, but not the capacity: a block that is already
// large enough is reused.
template <class E>
void StdValueArray<E>::Copy(const StdValueArray& other) {
    if (&other == this) return;
    // An empty source frees this array's block here, and the copy below is then skipped.
    SetSize(other.m_nSize, other.m_nGrowBy);
    if (other.m_nSize > 0)
        std::memcpy(m_pData, other.m_pData, sizeof(E) * static_cast<size_t>(other.m_nSize));
}

// The member definitions live in this source file, so other sources can link only against the
// element types instantiated here. A new element type needs its own line.
template class StdValueArray<int32_t>;
template class StdValueArray<int16_t>;
template class StdValueArray<int8_t>;

// ---- StdLongArray2 ------------------------------------------------------------------------------------

void StdLongArray2::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdLongArray::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_nSize1, FT_ULONG);
    STD_FIELD(m_nSize2, FT_ULONG);
}

void StdLongArray2::Dump() {
    // Goes straight to StdObjectBase::Dump so that the elements appear only by row and column,
    // without the flat list from DumpElements.
    StdObjectBase::Dump();
    DumpFieldInt("GrowBy", m_nGrowBy);
    DumpFieldInt("MaxSize", m_nMaxSize);
    DumpFieldInt("Size", m_nSize);
    DumpFieldInt("Size1", m_nSize1);
    DumpFieldInt("Size2", m_nSize2);
    // Without two positive dimensions only the header values are written, even if the array holds
    // elements.
    if (m_nSize1 <= 0 || m_nSize2 <= 0) return;
    char label[48];
    for (int32_t i = 0; i < m_nSize1; ++i) {
        for (int32_t j = 0; j < m_nSize2; ++j) {
            const int64_t index = static_cast<int64_t>(i) * m_nSize2 + j;
            if (index >= m_nSize) return;
            std::snprintf(label, sizeof(label), "data[%d][%d]", i, j);
            DumpFieldInt(label, m_pData[index]);
        }
    }
}
