// The QTF's persistent storage requests on the QTF channel and the way back to the QTF. The bodies after the
// peripheral ID (32-bit little-endian):
//   QTF_ADD_PERSISTENT_DATA_IND (15):    int32 handle at 0, int32 size at 4, size bytes of data from 8
//   QTF_REMOVE_PERSISTENT_DATA_IND (16): int32 handle at 0
//   QTF_GET_PERSISTENT_DATA_REQ (17):    int32 handle at 0
// An add is taken only when 0 <= size <= bytes after the size field; bytes past the data are ignored, and
// the storage keeps at most 4012 bytes of a block (it traces the cut). A refused body is traced and dropped.
// QtfStorageQtfLink answers through the peripheral's QTF control block and the QTF message sink. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/qtf_storage/qtf_persistent_storage.h"

class PeripheralBase;
class QtfMessageSink;

namespace qtf_storage_requests {

inline constexpr size_t kHandle = 0;
inline constexpr size_t kSize = 4;
inline constexpr size_t kData = 8;

struct Request {
    int32_t handle = 0;
    int32_t size = 0;
    const uint8_t* data = nullptr;
};

// Told why a body was refused.
class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void Refused(const char* reason) = 0;
};

// Reads the request of a storage type from [cursor, end) (the body after the peripheral ID) → false when
// refused (the reporter is told why); an add's data points into the body.
bool ReadRequest(uint8_t type, const uint8_t* cursor, const uint8_t* end, Request* request,
                 Reporter* reporter);

// The intake's handler of the three types: reads the request and hands it to the storage.
void HandleRequest(uint8_t type, PeripheralBase& peripheral, const uint8_t* data, size_t length);

}  // namespace qtf_storage_requests

// Answers go to the peripheral's QTF when its control block has an XRB handle.
class QtfStorageQtfLink : public QtfStorageLink {
  public:
    // `sink` is not owned.
    explicit QtfStorageQtfLink(QtfMessageSink* sink) : m_Sink(sink) {}
    bool HasXRBHandle(PeripheralBase& peripheral) override;
    void SendResponse(PeripheralBase& peripheral, const uint8_t* body, size_t length) override;

  private:
    QtfMessageSink* m_Sink;
};
