/*
 * Answers the transport's questions about the process by forwarding them to GlobalInformation, and
 * passes captured output on to the installed OutputCapture. Sequence numbers come from the
 * GlobalObject once there is one, and from m_EarlySeq until then. InstallControllerProcessIdentity
 * creates the one object and hands it to the transport.
 */
#include "controller/process/controller_identity.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/process/output_capture_seam.h"

QVO_SEAM_DEFINE(OutputCapture)

int32_t ControllerProcessIdentity::IsXRBIn() const {
    return m_Info->IsXRBIn();
}
int32_t ControllerProcessIdentity::IsXRBOut() const {
    return m_Info->IsXRBOut();
}
int32_t ControllerProcessIdentity::IsSideA() const {
    return m_Info->IsSideA();
}
int32_t ControllerProcessIdentity::IsPlaybackMode() const {
    return m_Info->IsPlaybackMode();
}
int32_t ControllerProcessIdentity::GetVKTSystemID() const {
    return m_Info->GetVKTSystemID();
}
const char* ControllerProcessIdentity::GetRegBase() const {
    return m_Info->GetRegBase();
}
const char* ControllerProcessIdentity::GetComputerName() const {
    return m_Info->GetComputerName();
}
XRBPipe* ControllerProcessIdentity::GetInputPipe() {
    return m_Info->GetInputPipe();
}

// The GlobalObject is looked up on each call, so the switch to its counter happens as soon as it
// exists. Before that, calls return 1, 2, 3 and so on from slot 0; the early count is not carried
// over. The three methods below work the same way on slots 1 to 3, so each kind of message keeps
// its own early count.
int32_t ControllerProcessIdentity::GetNextQVOCCASeq() {
    GlobalObject* object = m_Info->PeekGlobalObject();
    return object != nullptr ? object->GetNextQVOCCASeq() : m_EarlySeq[0]++;
}
int32_t ControllerProcessIdentity::GetNextQVOQTFSeq() {
    GlobalObject* object = m_Info->PeekGlobalObject();
    return object != nullptr ? object->GetNextQVOQTFSeq() : m_EarlySeq[1]++;
}
int32_t ControllerProcessIdentity::GetNextQVOCTISeq() {
    GlobalObject* object = m_Info->PeekGlobalObject();
    return object != nullptr ? object->GetNextQVOCTISeq() : m_EarlySeq[2]++;
}
int32_t ControllerProcessIdentity::GetNextQVODebugSeq() {
    GlobalObject* object = m_Info->PeekGlobalObject();
    return object != nullptr ? object->GetNextQVODebugSeq() : m_EarlySeq[3]++;
}

int32_t ControllerProcessIdentity::IsOutputCaptureOn() {
    return GetOutputCapture().IsOn();
}
void ControllerProcessIdentity::CaptureOutput(const uint8_t* frame, size_t bodyLength) {
    GetOutputCapture().Capture(frame, bodyLength);
}

// The static is initialised once, so a repeated call installs the same object again and its early
// counters go on from where they were.
void InstallControllerProcessIdentity() {
    // Lives until the process ends: the transport may use it from its threads at any time.
    static ControllerProcessIdentity* identity = new ControllerProcessIdentity(GetGlobalInformation());
    SetProcessIdentity(identity);
}
