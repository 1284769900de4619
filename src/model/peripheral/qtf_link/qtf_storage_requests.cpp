/*
 * Turns the QTF's three persistent-data messages into storage calls and carries the storage's
 * answers back. HandleRequest has ReadRequest check the body against its length, and calls the
 * storage only with a request that passed. Refusals go through the Reporter interface, so the
 * parsing itself does not depend on tracing. Answers take a separate path, in which
 * QtfStorageQtfLink tells whether the peripheral's QTF has a handle and passes the response body
 * to the sink.
 */
#include "model/peripheral/qtf_link/qtf_storage_requests.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "messages/peripheral/texts/message_type_names.h"
#include "model/peripheral/qtf_link/peripheral_config_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "platform/byte_order.h"

namespace qtf_storage_requests {

namespace {

// Holds the message type and peripheral ID, which ReadRequest's reasons lack, so that the trace
// tells whose message was dropped.
class TracingReporter : public Reporter {
  public:
    TracingReporter(uint8_t type, int32_t peripheralID) : m_Type(type), m_PeripheralID(peripheralID) {}
    void Refused(const char* reason) override {
        QtfTrace(0, "ProcessQTFMsgs: %s from Peripheral %d refused (%s): dropped", QTFMsgTypeName(m_Type),
                 m_PeripheralID, reason);
    }

  private:
    uint8_t m_Type;
    int32_t m_PeripheralID;
};

}  // namespace

bool ReadRequest(uint8_t type, const uint8_t* cursor, const uint8_t* end, Request* request,
                 Reporter* reporter) {
    // A null cursor, or an end not after it, counts as zero bytes, so a storage request then ends
    // in the "no handle" refusal.
    const size_t available = cursor != nullptr && end > cursor ? static_cast<size_t>(end - cursor) : 0;
    if (type != qtf_storage::QTF_ADD_PERSISTENT_DATA_IND &&
        type != qtf_storage::QTF_REMOVE_PERSISTENT_DATA_IND &&
        type != qtf_storage::QTF_GET_PERSISTENT_DATA_REQ) {
        reporter->Refused("not a storage request");
        return false;
    }
    if (available < kHandle + 4) {
        reporter->Refused("no handle");
        return false;
    }
    *request = Request{};
    request->handle = static_cast<int32_t>(platform::LoadU32(cursor + kHandle));
    // A remove or a get is complete with its handle; its size stays 0 and its data null.
    if (type != qtf_storage::QTF_ADD_PERSISTENT_DATA_IND) return true;
    if (available < kData) {
        reporter->Refused("no size");
        return false;
    }
    // Read as signed and then widened, so FF FF FF FF is -1 and is refused instead of passing as a
    // huge length. With 11 bytes available the room is 3: size 3 is taken, size 4 is not.
    const int64_t size = static_cast<int32_t>(platform::LoadU32(cursor + kSize));
    const int64_t room = static_cast<int64_t>(available - kData);
    // A block above the 4012 bytes an entry holds is taken: the storage keeps its first 4012 bytes and
    // traces the cut.
    if (size < 0 || size > room) {
        reporter->Refused("size outside 0 to the data present");
        return false;
    }
    request->size = static_cast<int32_t>(size);
    // The request borrows these bytes, so it must not be used after the message body is gone.
    request->data = cursor + kData;
    return true;
}

void HandleRequest(uint8_t type, PeripheralBase& peripheral, const uint8_t* data, size_t length) {
    const int32_t peripheralID = peripheral.GetPeripheralID();
    TracingReporter reporter(type, peripheralID);
    Request request;
    if (!ReadRequest(type, data, data + length, &request, &reporter)) return;
    switch (type) {
        case qtf_storage::QTF_ADD_PERSISTENT_DATA_IND:
            AddPersistentData(peripheralID, request.handle, request.size, request.data);
            return;
        case qtf_storage::QTF_REMOVE_PERSISTENT_DATA_IND:
            RemovePersistentData(peripheralID, request.handle);
            return;
        // Only a get arrives here, because ReadRequest has already turned away types outside the
        // three.
        default:
            GetPersistentData(peripheralID, request.handle);
            return;
    }
}

}  // namespace qtf_storage_requests

bool QtfStorageQtfLink::HasXRBHandle(PeripheralBase& peripheral) {
    const QTFCtrlBlock* block = peripheral.GetQTFCtrlBlock();
    return block != nullptr && block->GetXRBHandle() != kQtfNoHandle;
}

void QtfStorageQtfLink::SendResponse(PeripheralBase& peripheral, const uint8_t* body, size_t length) {
    if (m_Sink != nullptr)
        m_Sink->SendToQTF(peripheral, qtf_storage::QTF_GET_PERSISTENT_DATA_RESP, body, length);
}
