// The intake's relay of the configuration-update (CNFG) dialogue between a peripheral's QTF and the central
// controller: it hands each message to the CNFG relay (messages/central/cnfg/cnfg_relay.h) with the
// process's settings (the registry flag TraceAutoConfigMessages, the last good configuration sequence
// number) and sends what the relay lets through: to the central controller through the KQ agent (class
// 129, sub-header type 2, type = the CNFG type), to the QTF of the named peripheral (class 10, type 33,
// sub-header type 2). A QTF's message naming another peripheral, an unknown type, a body above 4000 bytes
// and an answer for a peripheral without a QTF are traced and dropped. The QTF message intake hands it the
// QTFs' messages, the interface-controller handler the central controller's answers. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "messages/central/cnfg/cnfg_relay.h"

class PeripheralBase;

class CnfgRelayIntake : private cnfg::CnfgRelayLink {
  public:
    // Where relayed messages and trace lines go; the process's outputs by default (tests record them).
    struct Outputs {
        std::function<void(int32_t type, const uint8_t* body, size_t length)> toCentral;
        std::function<void(uint8_t qtfHandle, const uint8_t* body, size_t length)> toQtf;
        std::function<void(const char* line)> trace;
    };
    using PeripheralFinder = std::function<PeripheralBase*(int32_t peripheralID)>;
    // The settings of the moment (the process's GlobalObject by default).
    using SettingsSource = std::function<cnfg::CnfgRelaySettings()>;

    explicit CnfgRelayIntake(PeripheralFinder find);
    CnfgRelayIntake(PeripheralFinder find, Outputs outputs, SettingsSource settings);

    // From a QTF: its message to the central controller (class 129, type = the CNFG type 30 to 34);
    // `message` is the CNFG message as received, its first word the CNFG type, `available` bytes; `length`
    // is the body length less 8 (as the CNFG message object takes it); `sendingPeripheralID` the
    // peripheral whose own QTF sent it.
    void RelayConfigMessage(int32_t sendingPeripheralID, int32_t cnfgType, const uint8_t* message,
                            size_t available, int32_t length);
    // From the central controller: an answer (31, 33, 34) of `length` body bytes after the sub-header, to
    // the QTF of the peripheral it names.
    void RelayConfigAnswer(int32_t cnfgType, const uint8_t* body, size_t length);

    static Outputs ProcessOutputs();
    static cnfg::CnfgRelaySettings ProcessSettings();

  private:
    void SendToCentral(int32_t type, const uint8_t* body, size_t length) override;
    void SendToQtf(int32_t peripheralID, const uint8_t* body, size_t length) override;
    void Trace(const char* line) override;

    PeripheralFinder m_Find;
    Outputs m_Outputs;
    SettingsSource m_Settings;
    cnfg::CnfgRelay m_Relay;
};

// The process's relay: peripherals of the process's control block, the process's outputs and settings.
CnfgRelayIntake& ProcessCnfgRelay();
