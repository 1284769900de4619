// The peripheral model's side of the device target and expanded call variable configuration: a
// configuration row that the control block passes on to a peripheral becomes one QTF configuration message
// (one entry of kind 16 or 17, the row's own values and operation) handed to the QtfMessageSink. The
// inter-peripheral port maps are kept by PortMapConfigServices (model/peripheral/routing), the form the
// programs install at start-up; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/model_objects/peripheral_config_target.h"

class PeripheralBase;

// Sends one QTF message body to the QTF of a peripheral (message class 10, the given QTF message type).
// The default traces the message and drops it: the QTF control blocks that address a QTF come later.
class QtfMessageSink {
  public:
    virtual ~QtfMessageSink() = default;
    virtual void SendToQTF(PeripheralBase& peripheral, uint8_t messageType, const uint8_t* body,
                           size_t length);
};

class PeripheralConfigServices : public PeripheralConfigTarget {
  public:
    // `sink` is not owned; null uses the default sink.
    explicit PeripheralConfigServices(QtfMessageSink* sink = nullptr);
    void SetSink(QtfMessageSink* sink);

    // One kind-16 entry with the row's values to the peripheral's QTF, action by the row's operation. An
    // entry that fails its check is traced (category 8) and nothing is sent.
    void ConfigureDeviceTarget(PeripheralBase& peripheral,
                               const config_rows::DeviceTargetConfigRecord& record) override;
    // The same with one kind-17 entry.
    void ConfigureExpandedCallVariable(PeripheralBase& peripheral,
                                       const config_rows::ExpandedCallVariableConfigRecord& record) override;

  private:
    QtfMessageSink* m_Sink;
};
