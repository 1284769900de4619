// CallRecorderInfo: what the peripheral reported about the recording of a call: the recorded connection,
// the media forking device and recorder, and the recorder's status. Embedded in every Call, cleared when
// the call is (re)initialised, maintained by the recording events. ShadowCallData: the routing target of a
// shadow call (a call reported for information only, counted in no service or route until it becomes a
// normal call); the call owns it while it is a shadow call. Both transferred with their call; main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/object/std_object.h"
#include "model/call/data/connection_id.h"

class CSTARecordingTargetInfoEvent_PD;
class StdObjectBase;
class Trunk;

// The flat form (snapshot answers and the flat load): four int32 (recording type, media forking device
// type, recorder type, recorder status), then seven fields of 64 characters (address, terminal name, media
// forking device name, protocol reference GUID, media forking cluster id, recorder URI, recorder error
// message), each at most 63 characters and a NUL. Little-endian.
inline constexpr size_t kRecorderTextSize = 64;
inline constexpr size_t kRecorderTextCount = 7;
inline constexpr size_t kRecorderFlatFormSize = 16 + kRecorderTextCount * kRecorderTextSize;  // 464
inline constexpr int32_t kRecorderValueNotSet = 0x7FFFFFFF;

class CallRecorderInfo : public StdObject {
    DECLARE_STD_CLASS(CallRecorderInfo)
  public:
    CallRecorderInfo() = default;
    ~CallRecorderInfo() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The recorded connection cleared, the texts freed, the three values not set, the device type 0.
    void Clear();
    // Whether Clear would change nothing (most calls are never recorded): asked inline before a reset. Each
    // member gives a word that is 0 when it is as Clear leaves it; one test of them all ORed together.
    bool IsCleared() const {
        const auto word = [](const char* text) { return reinterpret_cast<uintptr_t>(text); };
        const auto notSet = [](int32_t value) { return static_cast<uint32_t>(value ^ kRecorderValueNotSet); };
        const uintptr_t texts = word(m_Address) | word(m_TerminalName) | word(m_MediaForkingDeviceName) |
                                word(m_ProtocolReferenceGUID) | word(m_MediaForkingClusterID) |
                                word(m_RecorderURI) | word(m_RecorderErrorMsg);
        const uint32_t values = static_cast<uint32_t>(m_RecordingConnection.GetCallID() + 1) |
                                static_cast<uint32_t>(m_RecordingConnection.GetDeviceIDType() + 1) |
                                static_cast<uint32_t>(m_RecordingConnection.HasDeviceID()) |
                                notSet(m_RecordingType) | notSet(m_RecorderType) | notSet(m_RecorderStatus) |
                                static_cast<uint32_t>(m_MediaForkingDeviceType);
        return (texts | values) == 0;
    }
    // Nothing for a missing record. The call recording events call it.
    void SetRecordingConnection(const CSTAConnectionRecord* record);
    void GetRecordingConnection(CSTAConnectionRecord* record) const;
    // A call is recorded while this is not -1.
    int32_t GetRecordingCallID() const { return m_RecordingConnection.GetCallID(); }
    // Clears the texts and values, then takes the four values and the seven texts (a missing one empty).
    void SetFromRecordingTargetInfo(const CSTARecordingTargetInfoEvent_PD& data);
    void SetFromFlatForm(const uint8_t* flat);
    // Writes the flat form (texts longer than 63 characters cut, missing ones empty); nothing for none.
    void GetRecorderInfo(uint8_t* flat) const;

    int32_t GetRecordingType() const { return m_RecordingType; }
    int32_t GetMediaForkingDeviceType() const { return m_MediaForkingDeviceType; }
    int32_t GetRecorderType() const { return m_RecorderType; }
    int32_t GetRecorderStatus() const { return m_RecorderStatus; }
    // Text 0 to 6 in the flat form's order; none when not set.
    const char* GetText(size_t index) const { return *Texts()[index]; }

  private:
    void SetValues(int32_t recordingType, int32_t deviceType, int32_t recorderType, int32_t recorderStatus,
                   const char* const texts[kRecorderTextCount]);
    void FreeTexts();
    struct TextRefs {
        char* const* refs[kRecorderTextCount];
        char* const* operator[](size_t i) const { return refs[i]; }
    };
    TextRefs Texts() const;

    ConnectionIDObj m_RecordingConnection;
    int32_t m_RecordingType = kRecorderValueNotSet;
    int32_t m_MediaForkingDeviceType = 0;
    char* m_Address = nullptr;
    char* m_TerminalName = nullptr;
    char* m_MediaForkingDeviceName = nullptr;
    char* m_ProtocolReferenceGUID = nullptr;
    char* m_MediaForkingClusterID = nullptr;
    char* m_RecorderURI = nullptr;
    char* m_RecorderErrorMsg = nullptr;
    int32_t m_RecorderType = kRecorderValueNotSet;
    int32_t m_RecorderStatus = kRecorderValueNotSet;
};

class ShadowCallData : public StdObject {
    DECLARE_STD_CLASS(ShadowCallData)
  public:
    ShadowCallData() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void SetServiceNumber(int32_t number) { m_ServiceNumber = number; }
    void SetRoute(StdObjectBase* route) { m_Route = route; }
    void SetTrunk(Trunk* trunk) { m_Trunk = trunk; }
    int32_t GetServiceNumber() const { return m_ServiceNumber; }
    StdObjectBase* GetRoute() const { return m_Route; }
    Trunk* GetTrunk() const { return m_Trunk; }

  private:
    int32_t m_ServiceNumber = -1;
    StdObjectBase* m_Route = nullptr;
    Trunk* m_Trunk = nullptr;
};
