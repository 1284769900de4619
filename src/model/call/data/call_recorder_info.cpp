/*
 * Keeps what is known about a call's recording and converts it between the recording event, the
 * flat byte form and the object's own fields. Both loading paths gather seven texts in one fixed
 * order and hand them to SetValues, which replaces the old texts and values; GetRecorderInfo
 * writes the same order back. The recorded connection is set separately and is not part of the
 * flat form, so loading leaves it unchanged. ShadowCallData adds just its field definitions here.
 */
#include "model/call/data/call_recorder_info.h"

#include <algorithm>
#include <cstring>

#include "messages/peripheral/csta/csta_private_data.h"
#include "model/trunk/trunk.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(CallRecorderInfo, StdObject)
IMPLEMENT_STD_CLASS(ShadowCallData, StdObject)

CallRecorderInfo::~CallRecorderInfo() {
    Clear();
}

void CallRecorderInfo::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // For version 0 or below, just the base class's fields are defined.
    if (version <= 0) return;
    AddField(&m_RecordingConnection, FT_EMBEDDED, 0, "m_RecordingConnection");
    STD_FIELD(m_RecordingType, FT_LONG);
    STD_FIELD(m_MediaForkingDeviceType, FT_LONG);
    STD_FIELD(m_Address, FT_C_STRING);
    STD_FIELD(m_TerminalName, FT_C_STRING);
    STD_FIELD(m_MediaForkingDeviceName, FT_C_STRING);
    STD_FIELD(m_ProtocolReferenceGUID, FT_C_STRING);
    STD_FIELD(m_MediaForkingClusterID, FT_C_STRING);
    STD_FIELD(m_RecorderURI, FT_C_STRING);
    STD_FIELD(m_RecorderErrorMsg, FT_C_STRING);
    STD_FIELD(m_RecorderType, FT_LONG);
    STD_FIELD(m_RecorderStatus, FT_LONG);
    (void)withStatics;
}

// Gives the addresses of the members, not their texts, so an entry shows the member's current text
// and is valid as long as this object lives. The order is that of the flat form; GetText and
// GetRecorderInfo index by it.
CallRecorderInfo::TextRefs CallRecorderInfo::Texts() const {
    return TextRefs{{&m_Address, &m_TerminalName, &m_MediaForkingDeviceName, &m_ProtocolReferenceGUID,
                     &m_MediaForkingClusterID, &m_RecorderURI, &m_RecorderErrorMsg}};
}

void CallRecorderInfo::FreeTexts() {
    ReleaseTexts(m_Address, m_TerminalName, m_MediaForkingDeviceName, m_ProtocolReferenceGUID,
                 m_MediaForkingClusterID, m_RecorderURI, m_RecorderErrorMsg);
}

void CallRecorderInfo::Clear() {
    m_RecordingConnection.Clear();
    FreeTexts();
    // IsCleared tests for exactly these values and for 0 in the device type. A change to what
    // Clear leaves must be made there too, or a reset could be skipped wrongly.
    m_RecordingType = m_RecorderType = m_RecorderStatus = kRecorderValueNotSet;
    m_MediaForkingDeviceType = 0;
}

void CallRecorderInfo::SetRecordingConnection(const CSTAConnectionRecord* record) {
    if (record != nullptr) m_RecordingConnection.SetConnectionID(record);
}

void CallRecorderInfo::GetRecordingConnection(CSTAConnectionRecord* record) const {
    if (record != nullptr) m_RecordingConnection.GetConnectionID(record);
}

void CallRecorderInfo::SetValues(int32_t recordingType, int32_t deviceType, int32_t recorderType,
                                 int32_t recorderStatus, const char* const texts[kRecorderTextCount]) {
    // The old texts are freed before the new ones are read, so `texts` must not point into this
    // object's own strings.
    FreeTexts();
    m_RecordingType = recordingType;
    m_MediaForkingDeviceType = deviceType;
    m_RecorderType = recorderType;
    m_RecorderStatus = recorderStatus;
    // This order must match the arrays built by both callers and the one in Texts(); a swapped
    // entry would store a text under the wrong member without any error.
    char** members[kRecorderTextCount] = {&m_Address,
                                          &m_TerminalName,
                                          &m_MediaForkingDeviceName,
                                          &m_ProtocolReferenceGUID,
                                          &m_MediaForkingClusterID,
                                          &m_RecorderURI,
                                          &m_RecorderErrorMsg};
    for (size_t i = 0; i < kRecorderTextCount; ++i)
        AssignFieldString(*members[i], texts[i] != nullptr ? texts[i] : "");
}

void CallRecorderInfo::SetFromRecordingTargetInfo(const CSTARecordingTargetInfoEvent_PD& data) {
    using F = CSTARecordingTargetInfoEvent_PD;
    // The entries follow the flat form's order, not the order of the event's constants, because
    // SetValues assigns them by position.
    const char* texts[kRecorderTextCount] = {
        data.GetText(F::kRecorderAddress),        data.GetText(F::kTerminalName),
        data.GetText(F::kMediaForkingDeviceName), data.GetText(F::kProtocolReferenceGUID),
        data.GetText(F::kMediaForkingClusterID),  data.GetText(F::kRecorderURI),
        data.GetText(F::kRecorderErrorMsg)};
    SetValues(static_cast<int32_t>(data.GetInt(F::kRecordingType)),
              static_cast<int32_t>(data.GetInt(F::kMediaForkingDeviceType)),
              static_cast<int32_t>(data.GetInt(F::kRecorderType)),
              static_cast<int32_t>(data.GetInt(F::kRecorderStatus)), texts);
}

void CallRecorderInfo::SetFromFlatForm(const uint8_t* flat) {
    if (flat == nullptr) return;
    // Each field is read to its NUL within its 64 bytes (at most 63 characters kept).
    char copies[kRecorderTextCount][kRecorderTextSize];
    const char* texts[kRecorderTextCount];
    for (size_t i = 0; i < kRecorderTextCount; ++i) {
        // The texts start after the four int32 values. Text 2 begins at 16 + 2 * 64 = 144, and the
        // last one at 400 ends with the form at 464.
        const char* field = reinterpret_cast<const char*>(flat + 16 + i * kRecorderTextSize);
        // The limit of 63 leaves room for the NUL in the copy. A field with no NUL in its 64 bytes
        // gives its first 63 characters.
        const size_t length = strnlen(field, kRecorderTextSize - 1);
        std::memcpy(copies[i], field, length);
        copies[i][length] = 0;
        texts[i] = copies[i];
    }
    SetValues(static_cast<int32_t>(platform::LoadU32(flat)),
              static_cast<int32_t>(platform::LoadU32(flat + 4)),
              static_cast<int32_t>(platform::LoadU32(flat + 8)),
              static_cast<int32_t>(platform::LoadU32(flat + 12)), texts);
}

void CallRecorderInfo::GetRecorderInfo(uint8_t* flat) const {
    if (flat == nullptr) return;
    // Zeroing the whole form first supplies each text's terminator and padding, and leaves the
    // field of a missing text empty.
    std::memset(flat, 0, kRecorderFlatFormSize);
    platform::StoreU32(flat, static_cast<uint32_t>(m_RecordingType));
    platform::StoreU32(flat + 4, static_cast<uint32_t>(m_MediaForkingDeviceType));
    platform::StoreU32(flat + 8, static_cast<uint32_t>(m_RecorderType));
    platform::StoreU32(flat + 12, static_cast<uint32_t>(m_RecorderStatus));
    const TextRefs texts = Texts();
    for (size_t i = 0; i < kRecorderTextCount; ++i) {
        const char* text = *texts[i];
        if (text == nullptr) continue;
        // A text of 80 characters is cut to 63, so the field's last byte stays 0. The terminator
        // is not copied; it comes from the zeroing above.
        std::memcpy(flat + 16 + i * kRecorderTextSize, text,
                    std::min(std::strlen(text), kRecorderTextSize - 1));
    }
}

// The route and the trunk are defined as object references, while the service number is a plain
// value.
void ShadowCallData::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ServiceNumber, FT_LONG);
    STD_FIELD(m_Route, FT_OBJECT_REF);
    STD_FIELD(m_Trunk, FT_OBJECT_REF);
    (void)withStatics;
}
