// The QTF's confirmations of third-party requests (CSTA event class 5): one handler per confirmation type
// builds the confirmation, applies what it means for the model (the data and links of a new call), continues
// a compound sequence or a take-back-and-transfer that the invocation carries out, and hands the
// confirmation to ConfirmInvocation, which answers the originator under its own invoke ids and removes the
// invocation. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"
#include "messages/peripheral/csta/csta_image.h"

class Call;
class Peripheral;
class TPCSTAConfEventMsg;
class TPInvocation;

// CTI_SET_DEVICE_ATTRIBUTES_RESP (CTI message type 46): after the CTI number, one record
//   0 int32 InvokeID | 4 int32 ResultCode (0 done, -1 failed) | 8 int32 ClientInvokeID
//   12 the unique instance id as a floating string {u16 n, n characters, NUL, zeros to a multiple of 4}.
inline constexpr uint8_t kCTISetDeviceAttributesResp = 46;
// The record of one answer into `out` (room for 12 + 6 + 255 bytes) → its size.
size_t BuildSetDeviceAttributesResp(int32_t invokeID, int32_t resultCode, int32_t clientInvokeID,
                                    const char* uniqueInstanceID, uint8_t* out, size_t capacity);

// The flavour's part in the confirmations. The defaults are the common form.
class TPConfirmationForm {
  public:
    virtual ~TPConfirmationForm() = default;
    // CTI_SET_DEVICE_ATTRIBUTES_RESP for the invocation with the result code (0 confirmed, -1 failed) to
    // every CTI client, and its trace.
    virtual void SendSetDeviceAttributesResp(const TPInvocation& invocation, int32_t resultCode);
    // The consult call of a single-step blind transfer whose make call was confirmed, after its call-data
    // update and before the transfer goes to the QTF.
    virtual void BlindTransferConsultCall(Call& /*call*/) {}
};
// qvo-tvl keeps the defaults; qvo-tdm installs its form (InstallTdmRequestForms).
QVO_SEAM(TPConfirmationForm)

// Answers the originator of the confirmation's invocation (found by the confirmation's invoke id): a CTI
// client's under its CTI invoke id and client invoke id while a CTI server is active, the console's through
// TPProcmonConf; the process's own gets no answer. The invocation is removed. An unknown id is traced
// (silent in playback while trace bit 0x4 is off).
void ConfirmInvocation(TPCSTAMsg& conf);
// One confirmation image of the peripheral's QTF (or one the process built, as an abort's universal
// failure), by its type. A confirmation that cannot be read (a list or its private data past what it carries)
// is dropped, and the request it answers gets a universal failure instead (a failure keeps its error code).
void CSTAConfirmationEvent(Peripheral& peripheral, const CSTAImage& image, const uint8_t* area2);
void CSTAUniversalFailureConfEvent(Peripheral& peripheral, const CSTAImage& image, const uint8_t* area2);

// Takes the confirmation events off the CSTA dispatcher's handlers.
void InstallTPConfirmations();
