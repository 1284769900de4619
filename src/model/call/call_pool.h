// CallPool: the calls of one peripheral. Calls are created in steps (m_NumToGrowBy, 32) and reused: a new
// CSTA call takes the call at the head of the free list (the one free longest), which Initialize resets
// for the call id; a freed call is reset to call id -1 and appended at the tail, and when more than
// m_NumToGrowBy calls are then free the oldest one is deleted. The pool grows past its configured maximum
// (8192) all the same; the maximum only raises a trace. The pool is owned by its peripheral (the
// peripheral's call pool part, made on first use) and transferred with its free calls; besides the free
// list it owns the calls in use (transferred with the pool; the peripheral's call tables only point at
// them). A freed call leaves the peripheral's tables first. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class Call;
class Peripheral;

class CallPool : public StdObject {
    DECLARE_STD_CLASS(CallPool)
  public:
    static constexpr int32_t kMaxNumPoolObjects = 8192;
    static constexpr int32_t kNumToGrowBy = 32;

    CallPool();  // the factory (receiving side of state transfer)
    // init (8192, 32, peripheral).
    explicit CallPool(Peripheral* peripheral);
    ~CallPool() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Stores the three and zeroes the counts (the growth step is at least 1).
    void init(int32_t max, int32_t growBy, Peripheral* peripheral);
    // A call initialised with the call id; none (traced) when the pool cannot give one.
    Call* Allocate(int32_t callID);
    // Takes the call back; refused (false, traced) while a holder still refers to it or when it is not a
    // call of this pool in use. Nothing may touch the call afterwards.
    bool Free(Call* call);
    // Adds m_NumToGrowBy new calls to the free list.
    void ExpandPool();
    // The head of the free list, unlinked; none (traced) when the list is empty.
    Call* RemoveFromPool();

    Peripheral* GetPeripheral() const { return m_Peripheral; }
    int32_t GetMaxNumPoolObjects() const { return m_MaxNumPoolObjects; }
    int32_t GetNumToGrowBy() const { return m_NumToGrowBy; }
    int32_t GetNumAvailable() const { return m_NumAvailable; }
    int32_t GetNumAllocated() const { return m_NumAllocated; }
    int32_t GetNumCallsInUse() const { return m_InUse.GetSize(); }
    // The calls in use, in the order they were taken.
    Call* GetCallInUse(int32_t index) const;
    int32_t GetNumFreeCalls() const { return m_NumAvailable; }

    // The pool of a peripheral, or none; FindOrCreate makes (and registers) one.
    static CallPool* Find(Peripheral& peripheral);
    static CallPool* FindOrCreate(Peripheral& peripheral);
    // Deletes the peripheral's pool with its calls (the peripheral is going).
    static void DeletePoolOf(Peripheral& peripheral);

  private:
    Peripheral* m_Peripheral = nullptr;
    int32_t m_MaxNumPoolObjects = 0;
    int32_t m_NumToGrowBy = 0;
    int32_t m_NumAvailable = 0;
    int32_t m_NumAllocated = 0;
    ObjectList m_PoolList;
    StdObjectArray m_InUse;
};
