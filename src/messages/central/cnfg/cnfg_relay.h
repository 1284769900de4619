// The relay of the auto-configuration dialogue between a peripheral's QTF and the central controller.
//
// From the QTF: QTF message type 33 whose body is {int32 peripheral id; int32 CNFG type; CNFG body}. The
// CNFG message goes on to the central controller as an IC message (XRB class 129, type = the CNFG type)
// of its current length; a GET_CONFIG_PERMISSION_IND first takes the process's last good configuration
// sequence number. From the central controller: types 31, 33 and 34 on class 129 go to the QTF of the
// body's PeripheralID as QTF message type 33: {int32 peripheral id; int32 CNFG type; body with ErrorText}.
//
// Refused and traced, nothing sent: an unknown CNFG type, a body above 4000 bytes or shorter than its
// type's fixed body, a QTF's message whose PeripheralID is not the sending QTF's peripheral, an answer
// for a peripheral that is not configured. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace cnfg {

// Where the relayed messages go and where the relay's trace lines go (the program installs the real one).
class CnfgRelayLink {
  public:
    virtual ~CnfgRelayLink() = default;
    // An IC message (class 129) of `type` with `length` body bytes to the central controller.
    virtual void SendToCentral(int32_t type, const uint8_t* body, size_t length) = 0;
    // A QTF message of type 33 with `length` body bytes to the QTF serving the peripheral.
    virtual void SendToQtf(int32_t peripheralID, const uint8_t* body, size_t length) = 0;
    // One trace line.
    virtual void Trace(const char* line) = 0;
};

struct CnfgRelaySettings {
    bool traceMessages = false;         // the registry flag TraceAutoConfigMessages
    double lastGoodSequenceNumber = 0;  // the process's last good configuration sequence number
};

class CnfgRelay {
  public:
    using PeripheralKnown = std::function<bool(int32_t peripheralID)>;

    CnfgRelay(CnfgRelayLink& link, PeripheralKnown known) : m_Link(link), m_Known(std::move(known)) {}

    // message: the QTF body after its peripheral id ({int32 CNFG type; body}), `available` bytes.
    // sendingPeripheralID: the peripheral of the QTF it came from. True when it was sent on.
    bool FromQtf(int32_t sendingPeripheralID, const uint8_t* message, size_t available,
                 const CnfgRelaySettings& settings);
    // An IC message of `type` with `length` body bytes from the central controller. True when sent on.
    bool FromCentral(int32_t type, const uint8_t* body, size_t length, const CnfgRelaySettings& settings);

  private:
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CnfgRelayLink& m_Link;
    PeripheralKnown m_Known;
};

}  // namespace cnfg
