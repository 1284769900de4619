/*
 * Recycles pre-routed calls, so that routing a call normally takes a ready object instead of
 * creating one. A get expands an empty free list, unlinks its head and resets it for the target; a
 * release clears the call and appends it at the tail, so a returned call rests behind the ones
 * already free. The base class keeps the list and both counts, while the derived class decides
 * through CreateCall which class of call fills it. m_NumAllocated also covers calls handed out,
 * m_NumAvailable just the free ones.
 */
#include "controller/pre_routed/pre_routed_call_pool.h"

#include "controller/control_block_part.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(PreRoutedCallPool, StdObject)
IMPLEMENT_STD_CLASS(QVOPreRoutedCallPool, PreRoutedCallPool)

namespace {

// A list links its calls through this member, so each list of pre-routed calls needs this offset
// before its first insertion.
int32_t ThreadedListOffset() {
    static const int32_t offset = MemberOffsetOf(&PreRoutedCall::m_ThreadedList);
    return offset;
}

}  // namespace

PreRoutedCallPool::PreRoutedCallPool() {
    m_PoolList.linkOffset = ThreadedListOffset();
}

PreRoutedCallPool::PreRoutedCallPool(int32_t maxNumPoolObjects, int32_t numToGrowBy)
    : m_MaxNumPoolObjects(maxNumPoolObjects), m_NumToGrowBy(numToGrowBy) {
    m_PoolList.linkOffset = ThreadedListOffset();
}

PreRoutedCallPool::~PreRoutedCallPool() {
    while (StdObjectBase* call = m_PoolList.RemoveHead()) DestroyObject(call);
    m_NumAvailable = 0;
}

void PreRoutedCallPool::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_MaxNumPoolObjects, FT_LONG);
    STD_FIELD(m_NumToGrowBy, FT_LONG);
    STD_FIELD(m_NumAvailable, FT_LONG);
    STD_FIELD(m_NumAllocated, FT_LONG);
    STD_FIELD(m_PoolList, FT_OBJECT_LIST);
    (void)withStatics;
}

PreRoutedCall* PreRoutedCallPool::CreateCall() {
    auto* call = new PreRoutedCall(-1);
    call->Register();
    return call;
}

void PreRoutedCallPool::ExpandPool() {
    // With 256 allocated and 16 to grow by, 256 < 272 holds and is traced; growing from 240 gives
    // 256 and stays silent.
    if (m_MaxNumPoolObjects < m_NumToGrowBy + m_NumAllocated && (LNQGetTraceMask() & 0x1) != 0) {
        LNQTraceMessage(
            "PreRoutedCallPool::ExpandPool - Expanding beyound configured limits Max %d NumAlloc %d.",
            m_MaxNumPoolObjects, m_NumToGrowBy + m_NumAllocated);
    }
    for (int32_t i = 0; i < m_NumToGrowBy; ++i) {
        // The virtual call lets this loop fill the list with the derived pool's class.
        PreRoutedCall* call = CreateCall();
        if (call == nullptr) return;
        m_PoolList.AddTail(call);
        ++m_NumAvailable;
        ++m_NumAllocated;
    }
}

PreRoutedCall* PreRoutedCallPool::TakeCall(int32_t peripheralTargetID) {
    auto* call = static_cast<PreRoutedCall*>(m_PoolList.RemoveHead());
    if (call == nullptr) return nullptr;
    --m_NumAvailable;
    call->Reset(peripheralTargetID);
    return call;
}

void PreRoutedCallPool::PutBack(PreRoutedCall* call) {
    m_PoolList.AddTail(call);
    ++m_NumAvailable;
    // With 16 to grow by, a release into 16 free calls makes 17, so the head goes and both counts
    // drop by one.
    if (m_NumAvailable <= m_NumToGrowBy) return;
    StdObjectBase* oldest = m_PoolList.RemoveHead();
    DestroyObject(oldest);
    --m_NumAvailable;
    --m_NumAllocated;
}

PreRoutedCall* QVOPreRoutedCallPool::CreateCall() {
    auto* call = new QVOPreRoutedCall(-1);
    call->Register();
    return call;
}

void QVOPreRoutedCallPool::ExpandPool() {
    PreRoutedCallPool::ExpandPool();
}

QVOPreRoutedCall* QVOPreRoutedCallPool::GetPreRoutedCall(int32_t peripheralTargetID) {
    if (m_PoolList.IsEmpty()) ExpandPool();
    // A second look is needed because an expansion can add nothing, for example when m_NumToGrowBy
    // is 0.
    if (m_PoolList.IsEmpty()) {
        if (LNQGetTraceMask() & 0x1) LNQTraceMessage("Failure expanding PreRoutedCall pool.");
        return nullptr;
    }
    return static_cast<QVOPreRoutedCall*>(TakeCall(peripheralTargetID));
}

void QVOPreRoutedCallPool::ReleasePreRoutedCall(QVOPreRoutedCall* call) {
    if (call == nullptr) return;
    call->ClearCallSource();
    call->ClearCall();
    // Trimming can delete the call itself when m_NumToGrowBy is 0, so it is cleared beforehand and
    // not touched afterwards.
    PutBack(call);
}

void InstallPreRoutedCallPool() {
    InstallPart<PreRoutedCallPool>([]() -> PreRoutedCallPool* {
        return new QVOPreRoutedCallPool(QVOPreRoutedCallPool::kControllerMaxNumPoolObjects,
                                        QVOPreRoutedCallPool::kControllerNumToGrowBy);
    });
    // A repeated install sets the part again but adds the listener just once.
    static bool listening = false;
    if (listening) return;
    listening = true;
    TableSetUpListeners().Add(
        [](QVOCtrlBlock& block) { block.GetPreRoutedCallList().linkOffset = ThreadedListOffset(); });
}

QVOPreRoutedCallPool* GetPreRoutedCallPool(QVOCtrlBlock& block) {
    PreRoutedCallPool* pool = block.GetPreRoutedCallPoolPart().Get();
    if (pool == nullptr || !pool->IsKindOf(&QVOPreRoutedCallPool::StaticClassInfo())) return nullptr;
    return static_cast<QVOPreRoutedCallPool*>(pool);
}
