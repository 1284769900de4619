#include "controller/global_information.h"

#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/sync/lock_object.h"

namespace {

// The controller time the event wrappers suppress by: the current time of the process's GlobalObject.
uint64_t ProcessControllerTime() {
    GlobalObject* object = GlobalInformation::GetInstance().PeekGlobalObject();
    return object != nullptr ? object->GetCurrentTime() : 0;
}

}  // namespace

GlobalInformation::GlobalInformation() = default;

GlobalInformation::~GlobalInformation() = default;

GlobalInformation& GlobalInformation::GetInstance() {
    static GlobalInformation instance;
    static const bool clockInstalled = (LNQSetControllerClock(&ProcessControllerTime), true);
    (void)clockInstalled;
    return instance;
}

GlobalInformation* GetGlobalInformation() {
    return &GlobalInformation::GetInstance();
}

void GlobalInformation::CreateTraceLock() {
    if (!m_TraceLock) m_TraceLock = std::make_unique<LockObject>("TraceLock");
}

void GlobalInformation::LockTrace() {
    if (m_TraceLock) m_TraceLock->Lock();
}

void GlobalInformation::UnlockTrace() {
    if (m_TraceLock) m_TraceLock->Unlock();
}

void GlobalInformation::SetComputerName(const std::string& name) {
    m_ComputerName = name.substr(0, 15);
}

void GlobalInformation::CreateGlobalObject() {
    if (m_GlobalObject == nullptr) {
        m_GlobalObject = new GlobalObject();
        m_GlobalObject->Register();
    }
    m_GlobalObject->CreateTimeLock();
}

void GlobalInformation::InstallGlobalObject(GlobalObject* object) {
    m_GlobalObject = object;
    CreateGlobalObject();
}

GlobalObject* GlobalInformation::GetGlobalObject() {
    if (m_GlobalObject == nullptr) {
        LNQFailMessage("Catastrophic failure -- Invalid GlobalObject Pointer @ %s:%d!!!", "globalinfo",
                       __LINE__);
    }
    return m_GlobalObject;
}

void GlobalInformation::DestroyGlobalObject() {
    delete m_GlobalObject;
    m_GlobalObject = nullptr;
}

void GlobalInformation::ForgetGlobalObject(const GlobalObject* object) {
    if (m_GlobalObject == object) m_GlobalObject = nullptr;
}

void GlobalInformation::CreateQVOCtrlBlock() {
    if (m_QVOCB != nullptr) return;
    m_QVOCB = new QVOCtrlBlock(m_QTFHeartBeat, m_ProfileTimeout);
    m_QVOCB->Register();
    QVOSetFailureMaskWord(m_QVOCB->GetFailureMaskWord());
}

void GlobalInformation::SetQVOCB(QVOCtrlBlock* block) {
    if (m_QVOCB != nullptr) {
        LNQFailMessage("Assertion failed: %s.  File: %s.  Line %d\n", "NULL == m_QVOCB", "globalinfo",
                       __LINE__);
    }
    m_QVOCB = block;
    if (block != nullptr) QVOSetFailureMaskWord(block->GetFailureMaskWord());
}

QVOCtrlBlock* GlobalInformation::GetQVOCtrlBlock() {
    if (m_QVOCB == nullptr) {
        LNQFailMessage("Catastrophic failure -- Invalid QVOCtrlBlock Pointer @ %s:%d!!!", "globalinfo",
                       __LINE__);
    }
    return m_QVOCB;
}

void GlobalInformation::DestroyQVOCtrlBlock() {
    if (m_QVOCB == nullptr) return;
    if (QVOGetFailureMaskWordIs(m_QVOCB->GetFailureMaskWord())) QVOSetFailureMaskWord(nullptr);
    delete m_QVOCB;
    m_QVOCB = nullptr;
}

void GlobalInformation::ForgetQVOCtrlBlock(const QVOCtrlBlock* block) {
    if (m_QVOCB == block) m_QVOCB = nullptr;
}

uint64_t GlobalInformation::GetCurrentTime() {
    return GetGlobalObject()->GetCurrentTime();
}
uint64_t GlobalInformation::GetCurrentTimePlusSeconds(int32_t seconds) {
    return GetGlobalObject()->GetCurrentTimePlusSeconds(seconds);
}
void GlobalInformation::SetCurrentTime(uint64_t time, int32_t zoneDelta) {
    GetGlobalObject()->SetCurrentTime(time, zoneDelta);
}
uint64_t GlobalInformation::GetCurrentTimeLocked() {
    return m_GlobalObject != nullptr ? m_GlobalObject->GetCurrentTimeLocked() : 0;
}
uint64_t GlobalInformation::GetLocalTime() {
    return GetGlobalObject()->GetLocalTime();
}
int32_t GlobalInformation::GetZoneDelta() {
    return GetGlobalObject()->GetZoneDelta();
}
uint64_t GlobalInformation::GetZoneDeltaLong() {
    return GetGlobalObject()->GetZoneDeltaLong();
}
uint64_t GlobalInformation::GetQVOStartTime() {
    return GetGlobalObject()->GetQVOStartTime();
}
uint64_t GlobalInformation::GetQVOSyncTime() {
    return GetGlobalObject()->GetQVOSyncTime();
}
char GlobalInformation::GetQVOSyncFrom() {
    return GetGlobalObject()->GetQVOSyncFrom();
}
uint64_t GlobalInformation::GetCentralControllerOffset() {
    return GetGlobalObject()->GetCentralControllerOffset();
}
uint64_t GlobalInformation::GetCentralControllerTime() {
    return GetCurrentTime() + GetCentralControllerOffset();
}
uint64_t GlobalInformation::GetCentralControllerTimeOf(uint64_t time) {
    return time == 0 ? 0 : time + GetCentralControllerOffset();
}
void GlobalInformation::SetCentralControllerTime(uint64_t ccTime) {
    GetGlobalObject()->SetCentralControllerOffset(ccTime - GetCurrentTime());
}

int32_t GlobalInformation::GetNextAutoCheckSeq() {
    return GetGlobalObject()->GetNextAutoCheckSeq();
}
int32_t GlobalInformation::GetNextQVOCCASeq() {
    return GetGlobalObject()->GetNextQVOCCASeq();
}
int32_t GlobalInformation::GetNextQVOCTISeq() {
    return GetGlobalObject()->GetNextQVOCTISeq();
}
int32_t GlobalInformation::GetNextQVODebugSeq() {
    return GetGlobalObject()->GetNextQVODebugSeq();
}
int32_t GlobalInformation::GetNextQVOQTFSeq() {
    return GetGlobalObject()->GetNextQVOQTFSeq();
}
int32_t GlobalInformation::GetNextTimeCheckTransactionID() {
    return GetGlobalObject()->GetNextTimeCheckTransactionID();
}

void GlobalInformation::NewRandomSample() {
    GetGlobalObject()->NewRandomSample();
}
void GlobalInformation::ResetRandomSeed() {
    GetGlobalObject()->ResetRandomSeed();
}
void GlobalInformation::SeedRandomFromTime() {
    GetGlobalObject()->SeedRandomFromTime();
}
void GlobalInformation::MarkSynchronized() {
    GetGlobalObject()->MarkSynchronized(GetSideLetter());
}
void GlobalInformation::ClearSync() {
    GetGlobalObject()->ClearSync();
}
