// The QTF message intake: every message a QTF sends on XRB class 10. It finds the peripheral by the body's
// first word, accepts it only from that peripheral's own QTF (the block's XRB handle; playback excepted),
// admits it by the peripheral's QTF state and hands it on by QTF message type: acknowledgements move the
// link's state, CSTA events are read into the CSTA image and go to CSTA event processing, configuration
// messages are relayed to the central controller, and the types of later subsystems go to the handler each
// registered. Malformed bodies are traced and dropped. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "messages/peripheral/csta/csta_image.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "transport/xrb/xrb_message.h"

class CnfgRelayIntake;
class PeripheralBase;
class GlobalInformation;
class QVOInput;

// QTF message types that the intake handles itself.
namespace qtf_msg {
inline constexpr uint8_t kCSTAEvent = 7;
inline constexpr uint8_t kConfigureReq = 8;
inline constexpr uint8_t kSetActiveReq = 9;
inline constexpr uint8_t kSetIdleReq = 10;
inline constexpr uint8_t kOkAck = 11;
inline constexpr uint8_t kErrorAck = 12;
inline constexpr uint8_t kActiveHeartBeat = 13;
inline constexpr uint8_t kConfigMessage = 33;
inline constexpr uint8_t kSetMMReq = 34;
}  // namespace qtf_msg

// The active QTF's query of the agents logged in (answered by the peripheral's agent tables).
inline constexpr uint8_t kQTFQueryActiveAgentsReq = 25;

inline constexpr uint32_t kEventQtfRequestRefused = 0xE108C012;
inline constexpr uint32_t kEventQtfErrorAck = 0xA1088027;

// The handler a later subsystem registers for a QTF message type. With a record size, the body's second
// word is a record count and the records follow from the third word; the count is checked against the
// body first. Without one, the handler takes the body after the peripheral ID (count 0).
struct QtfTypeHandler {
    size_t recordSize = 0;
    std::function<void(PeripheralBase& peripheral, const uint8_t* data, size_t length, int32_t count)> handle;
};

class QtfMessageIntake {
  public:
    using PeripheralFinder = std::function<PeripheralBase*(int32_t peripheralID)>;

    // Configuration messages go to `relay` (the process's CNFG relay unless given).
    QtfMessageIntake(QTFCtrlBlocks& blocks, PeripheralFinder findPeripheral);
    QtfMessageIntake(QTFCtrlBlocks& blocks, PeripheralFinder findPeripheral, CnfgRelayIntake& relay);

    void SetPlaybackMode(bool on) { m_Playback = on; }
    // The registry flag "CaptureMessages": a message of a configured peripheral from its own QTF is handed
    // to capture while capture runs (kept by every capture mode for the types 5, 11, 12 and 22).
    void SetCaptureMessages(bool on) { m_CaptureMessages = on; }
    // The GlobalObject flag that traces the QTF messages: the BEGIN and END lines of each message of a
    // configured peripheral (its type, peripheral, sending side and whether the peripheral is QTF_ACTIVE),
    // watched by the watchdog in between.
    void SetTraceMessages(bool on) { m_TraceMessages = on; }
    static bool EssentialForCapture(uint8_t type);
    // Type 32 is admitted while QTF_ACTIVE only in the TVL flavour.
    void SetTVLFlavour(bool on) { m_TVL = on; }
    // False when the type has a handler already, or is one the intake handles itself.
    bool RegisterType(uint8_t type, QtfTypeHandler handler);

    // The class-10 handler (body of header.bodyLength bytes).
    void ProcessQTFMsgs(const XrbHeader& header, const uint8_t* body);
    bool AcceptQTFMessage(PeripheralBase& peripheral, const XrbHeader& header);
    // Acknowledgements: the words after the peripheral ID (side, request type, transaction ID).
    void ProcessQTFOkAck(int32_t side, int32_t type, int32_t transactionID, PeripheralBase& peripheral);
    void PlaybackProcessQTFOkAck(int32_t side, int32_t type, int32_t transactionID,
                                 PeripheralBase& peripheral);
    void ProcessQTFErrorAck(int32_t side, int32_t type, PeripheralBase& peripheral);
    // The body of a CSTA event (peripheral ID, then the CSTA record) → false when it was refused.
    bool ProcessQTFCSTAEvent(const uint8_t* body, size_t length);

    // Whether a type is admitted while QTF_ACTIVE, and in any other state.
    bool AdmittedActive(uint8_t type) const;
    static bool AdmittedInactive(uint8_t type);

    // Events raised (id, inserts joined by ","); the default reports them through the LNQ event calls.
    void SetEventHook(std::function<void(uint32_t id, const std::string& inserts)> hook) {
        m_Event = std::move(hook);
    }

    // The process-wide CSTA event image (reused by every event).
    static CSTAImage& Image();

  private:
    // A message of a configured peripheral: sender check, last-message time, capture, admission, dispatch.
    void ProcessConfiguredQTFMsg(PeripheralBase& peripheral, const XrbHeader& header, const uint8_t* body,
                                 size_t length);
    void Dispatch(PeripheralBase& peripheral, const XrbHeader& header, const uint8_t* body, size_t length);
    void ProcessQTFAutoConfigMessage(int32_t peripheralID, const uint8_t* message, size_t available,
                                     int32_t length);
    void Event(uint32_t id, const std::string& inserts, int32_t i1, int32_t i2, int32_t i3, const char* s1);
    int32_t ActiveSide(PeripheralBase& peripheral) const;

    QTFCtrlBlocks& m_Blocks;
    PeripheralFinder m_FindPeripheral;
    CnfgRelayIntake& m_CnfgRelay;
    bool m_Playback = false;
    bool m_CaptureMessages = false;
    bool m_TraceMessages = false;
    bool m_TVL = true;
    std::map<uint8_t, QtfTypeHandler> m_Types;
    std::function<void(uint32_t, const std::string&)> m_Event;
};

// The QTF blocks as the intake's start-up reaches them: the blocks are built from the XRB clients
// "qtf1".."qtf32" on first use (`lookup`), their client status is registered with XRB, client status
// reports move their sides, and the KQ client type comes from their types.
class QtfBlocksIntake {
  public:
    QtfBlocksIntake(QTFCtrlBlocks& blocks, QTFCtrlBlocks::HandleLookup lookup)
        : m_Blocks(blocks), m_Lookup(std::move(lookup)) {}
    // The blocks are built by `build` on first use (the program's choice of normal operation or playback).
    QtfBlocksIntake(QTFCtrlBlocks& blocks, std::function<void()> build)
        : m_Blocks(blocks), m_Build(std::move(build)) {}
    // Registers the XRB client status of the QTF processes, so that their changes are reported (only when
    // the process's messages leave through XRB).
    void RegisterClientStatus();
    // Client status of a process (1 in, 2 out of service) → true when the handle is a QTF's (its block
    // took the status for the side).
    bool ClientStatus(bool sideA, uint8_t handle, uint32_t status);
    // The KQ client type the blocks give for a fresh model (`own` while they give none).
    int32_t ClientType(int32_t own);
    // The next client type after the central controller refused `current` (status 2).
    uint16_t NextClientType(uint16_t current);

  private:
    void EnsureBlocks();
    QTFCtrlBlocks& m_Blocks;
    QTFCtrlBlocks::HandleLookup m_Lookup;
    std::function<void()> m_Build;
};

// The process's QTF blocks (built from the XRB clients "qtfN", or from the recorded node's registry in a
// playback run, on first use), as the intake's start-up and client status reach them.
QtfBlocksIntake& ProcessQtfBlocksIntake();

// Registers the intake as the handler of class 10 in the input's class table → false when taken.
// The playback mode is taken from `info` for every message.
bool RegisterQtfMessageIntake(QVOInput& input, QtfMessageIntake& intake, GlobalInformation& info);

// The QTF's service events and queries reach the peripheral they name: its peripheral status table (type
// 5), its reporting configuration (type 22, traced with the side of its QTF's active side) and the query of
// its active calls (type 28, answered with the types 29 and 30) and of its active agents (type 25, answered
// with the types 26 and 27), both admitted while the QTF is active. The CSTA
// out-of-service and back-in-service events reach it through the CSTA event dispatcher.
void RegisterPeripheralServiceEvents(QtfMessageIntake& intake);
