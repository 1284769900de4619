// The pools of pre-routed calls. PreRoutedCallPool keeps free calls on a list (linked through the calls'
// m_ThreadedList) and creates m_NumToGrowBy calls whenever the list runs empty; a released call goes to the
// tail, and the free list never holds more than m_NumToGrowBy calls (the longest-free one is deleted).
// m_MaxNumPoolObjects is traced when passed, never enforced. QVOPreRoutedCallPool makes QVOPreRoutedCalls
// and is the pool of the control block (256 / 16, no call before the first get), installed in its slot by
// InstallPreRoutedCallPool. Every call and the pool are registered for state transfer. Main thread only.
#pragma once

#include <cstdint>

#include "controller/pre_routed/pre_routed_call.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class QVOCtrlBlock;

class PreRoutedCallPool : public StdObject {
    DECLARE_STD_CLASS(PreRoutedCallPool)
  public:
    PreRoutedCallPool();
    PreRoutedCallPool(int32_t maxNumPoolObjects, int32_t numToGrowBy);
    // Deletes every call on the free list.
    ~PreRoutedCallPool() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    // One new call of this pool (registered).
    virtual PreRoutedCall* CreateCall();
    // Creates m_NumToGrowBy calls at the tail of the free list.
    virtual void ExpandPool();
    // Unlinks the head of the free list and resets it for the target; none when the list is empty.
    virtual PreRoutedCall* TakeCall(int32_t peripheralTargetID);

    int32_t GetMaxNumPoolObjects() const { return m_MaxNumPoolObjects; }
    int32_t GetNumToGrowBy() const { return m_NumToGrowBy; }
    int32_t GetNumAvailable() const { return m_NumAvailable; }
    int32_t GetNumAllocated() const { return m_NumAllocated; }
    const ObjectList& GetPoolList() const { return m_PoolList; }

  protected:
    // Appends a call at the tail of the free list (m_NumAvailable + 1) and trims the list to
    // m_NumToGrowBy calls by deleting its head.
    void PutBack(PreRoutedCall* call);

    int32_t m_MaxNumPoolObjects = 0;
    int32_t m_NumToGrowBy = 0;
    int32_t m_NumAvailable = 0;
    int32_t m_NumAllocated = 0;
    ObjectList m_PoolList;
};

class QVOPreRoutedCallPool : public PreRoutedCallPool {
    DECLARE_STD_CLASS(QVOPreRoutedCallPool)
  public:
    static constexpr int32_t kControllerMaxNumPoolObjects = 256;
    static constexpr int32_t kControllerNumToGrowBy = 16;

    QVOPreRoutedCallPool() = default;
    QVOPreRoutedCallPool(int32_t maxNumPoolObjects, int32_t numToGrowBy)
        : PreRoutedCallPool(maxNumPoolObjects, numToGrowBy) {}

    PreRoutedCall* CreateCall() override;
    void ExpandPool() override;

    // A reset call for the target, or none (traced "Failure expanding PreRoutedCall pool." under mask 0x1).
    QVOPreRoutedCall* GetPreRoutedCall(int32_t peripheralTargetID);
    // Clears the call (source, members, strings, IVR call) and returns it to the free list.
    void ReleasePreRoutedCall(QVOPreRoutedCall* call);
};

// Installs the pool's class in the control block's slot (the block creates it at a fresh start) and the
// link of the block's list of live pre-routed calls. Once at start-up, before the model is made.
void InstallPreRoutedCallPool();
// The control block's pool, none while its slot is empty.
QVOPreRoutedCallPool* GetPreRoutedCallPool(QVOCtrlBlock& block);
