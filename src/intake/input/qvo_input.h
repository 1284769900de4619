// QVOInput: the message intake of the process. It registers the process as an XRB client, sets up
// get-in-sync with the partner side and runs the XRB receive loop on the main thread for the rest of the
// process's life. When get-in-sync ends, InitComplete builds a fresh model or takes the one received from
// the partner, installs one handler per message class (the dispatch table of qvo_input_dispatch.h) and
// starts the model's parts. Every later message reaches the handler of its class on the main thread, so
// the model is changed by one thread without locks.
//
// Created and installed as the ControllerIntake by the program's main before QVOMain::Execute runs; one
// instance per process. The handlers of the process's own classes (6: messages the process sends to its
// own synchronised input; 78: Zelvo requests) live here; classes of later subsystems are traced and
// dropped until those subsystems install their handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/config_exchange.h"
#include "controller/process/controller_intake.h"
#include "intake/central/class_handlers.h"
#include "intake/central/ic_handler.h"
#include "intake/central/intake_events.h"
#include "intake/input/controller_actions.h"
#include "transport/xrb/xrb_message.h"

class GlobalInformation;
class QVOCtrlBlock;
class StateSender;
class StateSenderHooks;
namespace pipe_input {
class PipeMode;
}

class QVOInput : public ControllerIntake {
  public:
    // Results of get-in-sync given to InitComplete.
    static constexpr int kFreshModel = 1;
    static constexpr int kModelReceived = 2;
    // The state version given to get-in-sync: the build number of the version text modulo 10000.
    static constexpr uint16_t kStateVersion = 100;
    // Class 6: a new capture's state file is written (body: ReplyHandle, ReplyTag).
    static constexpr uint8_t kNewCaptureWritten = 40;

    explicit QVOInput(GlobalInformation& info);
    ~QVOInput() override;
    QVOInput(const QVOInput&) = delete;
    QVOInput& operator=(const QVOInput&) = delete;

    // ControllerIntake: XRB mode runs Run (does not return while the XRB client runs); pipe mode runs the
    // pipe intake, which returns only when its start fails.
    void Start() override;
    void Run();
    void XRBInput();
    // Input from the input pipe ("/tsyin"): playback, or the test start-up with another process.
    void PipeInput();
    // Called once by get-in-sync: 1 build a fresh model, 2 the model was received.
    void InitComplete(int result, uint64_t time, int32_t zoneDelta);
    // The sending side, before its state is built.
    void PrepareToSendState();

    // The class table. A subsystem registers the handler of its classes here at start-up, before Start.
    ClassHandlers& Classes() { return m_Classes; }
    // Every received message of a registered or catalogued class (header decoded, body of
    // header.bodyLength bytes): traced, captured, then handed to its class's handler.
    void Dispatch(const XrbHeader& header, const uint8_t* body);
    // A class with neither a handler nor a place in the catalogue; refused after initialisation.
    void DefaultXRBHandler(const XrbHeader& header, const uint8_t* body);
    // The handlers of the classes the controller core handles itself (registered by the constructor).
    void ProcessQVOMsgs(const XrbHeader& header, const uint8_t* body);
    void ProcessQEXMsgs(const XrbHeader& header, const uint8_t* body);
    void ProcessXRBMsgs(const XrbHeader& header, const uint8_t* body);
    void ProcessVKTMsgs(const XrbHeader& header, const uint8_t* body);
    void ProcessICMsgs(const XrbHeader& header, const uint8_t* body);
    // A class of the catalogue whose subsystem registered no handler: traced and dropped.
    void ProcessLaterSubsystemMsgs(const XrbHeader& header);
    // Client status of a process (class 6, type 6): side-A flag, XRB handle, 1 in / 2 out of service.
    void ProcessXRBClientStatus(bool sideA, uint8_t handle, uint32_t status);
    // Hands a received message of classes 0, 3, 6, 78 and 129 to capture when messages are captured,
    // marked essential by its class and type (see the source).
    void Capture(const XrbHeader& header, const uint8_t* body);

    bool IsInitialised() const { return m_Initialised; }
    config_exchange::ConfigExchange& Exchange() { return m_Exchange; }
    ic_handler::ICHandler& ICHandler() { return m_ICHandler; }
    ControllerActions& Actions() { return m_Actions; }

    // The intake that the plain XRB handlers forward to (set by Start; tests set it directly).
    static QVOInput* Current();
    static void SetCurrent(QVOInput* input);

  protected:
    // Reports an event with two integers (class and type, or a sequence number). Tests override.
    virtual void Event(uint32_t id, int32_t i1, int32_t i2);
    virtual void Trace(const std::string& text);

  private:
    void RegisterCoreClasses();
    void RegisterAdminStandIn();
    // Registers every class of the catalogue and of the class table with the XRB client, then the default
    // handler.
    void RegisterHandlers();
    void BuildFreshModel(uint64_t time, int32_t zoneDelta);
    void InitPerfCounters();
    void SendStatusRequests();
    void StartCapture(QVOCtrlBlock& block, bool stateReceived);
    bool HasPeripheral(int32_t peripheralID) const;
    void ForwardToCentralController(uint8_t type, const XrbHeader& header, const uint8_t* body);
    // The same with the first `length` bytes of the body.
    void ForwardToCentralController(uint8_t type, const XrbHeader& header, const uint8_t* body,
                                    size_t length);

    GlobalInformation& m_Info;
    ClassHandlers m_Classes;
    ControllerActions m_Actions;
    QVOTimerActions m_TimerActions;
    config_exchange::ConfigExchange m_Exchange;
    ic_handler::ICHandler m_ICHandler;
    std::unique_ptr<StateSenderHooks> m_SenderHooks;
    std::unique_ptr<StateSender> m_StateSender;
    std::unique_ptr<pipe_input::PipeMode> m_PipeMode;
    bool m_Initialised = false;
    // Whether a clock tick was seen already (the first one is always captured as essential).
    bool m_ClockTickSeen = false;
};
