// Growable arrays that are themselves transferable objects: arrays of object pointers (StdObjectArray and
// the typed StdArray<T>) and of 32-, 16- and 8-bit values (StdLongArray, StdShortArray, StdCharArray).
// Owners embed them or hold them; destroying an array frees its element block, never the elements.
#pragma once

#include <cstdint>

#include "foundation/object/std_object.h"

// Growth step when m_nGrowBy is 0: m_nSize / 8 clamped to 4..1024.
int32_t AutomaticGrowthStep(int32_t currentSize);

// Array of StdObject pointers. Members after the base: m_pData (block of m_nMaxSize pointers from
// AllocateFieldBlock), m_nSize (element count), m_nMaxSize (capacity), m_nGrowBy (0 = automatic).
// Described as m_nGrowBy (6), m_nMaxSize (8), m_nSize (9), m_pData (7).
class StdObjectArrayBase : public StdObjectBase {
    DECLARE_STD_CLASS(StdObjectArrayBase)
  public:
    StdObjectArrayBase() = default;
    ~StdObjectArrayBase() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void Dump() override;

    // An array without its element block (a received one refused before the block was read) holds nothing,
    // whatever its count says.
    int32_t GetSize() const { return m_pData != nullptr ? m_nSize : 0; }
    int32_t GetUpperBound() const { return GetSize() - 1; }
    StdObjectBase* GetAt(int32_t index) const { return m_pData[index]; }
    StdObjectBase*& operator[](int32_t index) { return m_pData[index]; }
    void SetAt(int32_t index, StdObjectBase* value) { m_pData[index] = value; }

    void SetSize(int32_t newSize, int32_t growBy = -1);
    void SetAtGrow(int32_t index, StdObjectBase* value);
    int32_t Add(StdObjectBase* value);  // SetAtGrow at the end; returns the index
    void InsertAt(int32_t index, StdObjectBase* value, int32_t count = 1);
    void RemoveAt(int32_t index, int32_t count = 1);
    // An array already empty without a block is left as it is (emptying it would write the same values).
    void RemoveAll() {
        if (m_pData != nullptr || m_nSize != 0 || m_nMaxSize != 0) SetSize(0);
    }
    int32_t Find(const StdObjectBase* value) const;
    int IsEqual(const StdObjectArrayBase& other) const;

    StdObjectBase** m_pData = nullptr;
    int32_t m_nSize = 0;
    int32_t m_nMaxSize = 0;
    int32_t m_nGrowBy = 0;
};

class StdObjectArray : public StdObjectArrayBase {
    DECLARE_STD_CLASS(StdObjectArray)
};

// Two-dimensional form (m_nSize1 x m_nSize2 elements); sizes are set by the state transfer that makes it.
class StdObjectArrayBase2 : public StdObjectArrayBase {
    DECLARE_STD_CLASS(StdObjectArrayBase2)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override;
    void Dump() override;

    int32_t m_nSize1 = 0;
    int32_t m_nSize2 = 0;
};

class StdObjectArray2 : public StdObjectArrayBase2 {
    DECLARE_STD_CLASS(StdObjectArray2)
};

// Typed view of an object array whose elements are all of class T; it reports the class record of
// StdObjectArrayBase (it is carried as one).
template <class T>
class StdArray : public StdObjectArrayBase {
  public:
    T* GetAt(int32_t index) const { return static_cast<T*>(m_pData[index]); }
    T* operator[](int32_t index) const { return static_cast<T*>(m_pData[index]); }
    void SetAt(int32_t index, T* value) { m_pData[index] = value; }
    void SetAtGrow(int32_t index, T* value) { StdObjectArrayBase::SetAtGrow(index, value); }
    int32_t Add(T* value) { return StdObjectArrayBase::Add(value); }
    void InsertAt(int32_t index, T* value, int32_t count = 1) {
        StdObjectArrayBase::InsertAt(index, value, count);
    }
    int32_t Find(const T* value) const { return StdObjectArrayBase::Find(value); }
};

// Value arrays: m_pData (block of m_nMaxSize elements of m_nElementSize bytes from AllocateFieldBlock),
// m_nSize, m_nMaxSize, m_nGrowBy, m_nElementSize. Described as m_nGrowBy (6), m_nMaxSize (8), m_nSize (9),
// m_nElementSize (15), m_pData (16).
template <class E>
class StdValueArray : public StdObject {
  public:
    StdValueArray() = default;
    ~StdValueArray() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void Dump() override;

    int32_t GetSize() const { return m_pData != nullptr ? m_nSize : 0; }
    int32_t GetUpperBound() const { return GetSize() - 1; }
    E GetAt(int32_t index) const { return m_pData[index]; }
    E& operator[](int32_t index) { return m_pData[index]; }
    E operator[](int32_t index) const { return m_pData[index]; }
    void SetAt(int32_t index, E value) { m_pData[index] = value; }

    void SetSize(int32_t newSize, int32_t growBy = -1);
    void SetAtGrow(int32_t index, E value);
    int32_t Add(E value);
    void InsertAt(int32_t index, E value, int32_t count = 1);
    void RemoveAt(int32_t index, int32_t count = 1);
    // An array already empty without a block is left as it is (emptying it would write the same values).
    void RemoveAll() {
        if (m_pData != nullptr || m_nSize != 0 || m_nMaxSize != 0) SetSize(0);
    }
    int32_t Find(E value) const;
    int IsEqual(const StdValueArray& other) const;
    void Copy(const StdValueArray& other);

    E* m_pData = nullptr;
    int32_t m_nSize = 0;
    int32_t m_nMaxSize = 0;
    int32_t m_nGrowBy = 0;
    int32_t m_nElementSize = static_cast<int32_t>(sizeof(E));

  protected:
    void DumpElements();
};

extern template class StdValueArray<int32_t>;
extern template class StdValueArray<int16_t>;
extern template class StdValueArray<int8_t>;

class StdLongArray : public StdValueArray<int32_t> {
    DECLARE_STD_CLASS(StdLongArray)
};

class StdLongArray2 : public StdLongArray {
    DECLARE_STD_CLASS(StdLongArray2)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override;
    void Dump() override;

    int32_t m_nSize1 = 0;
    int32_t m_nSize2 = 0;
};

class StdShortArray : public StdValueArray<int16_t> {
    DECLARE_STD_CLASS(StdShortArray)
};

class StdCharArray : public StdValueArray<int8_t> {
    DECLARE_STD_CLASS(StdCharArray)
};
