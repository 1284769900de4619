// The controller's side of the configuration exchange with the central controller: the configuration
// request, its answer, the table-by-table download in a fixed order, the sections of the tables, the
// transaction ids and the two configuration timers' actions.
//
// ConfigExchange decides on the download state the model holds (DownloadModel, bound once the model is
// there, read and changed in place); everything it does to the rest of the process (sending, timers, emptying
// the model, applying rows, events and traces) goes through a ConfigExchangeActions object, so the whole
// exchange is driven and checked without a network. Main dispatch thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/decoders/config_events.h"
#include "config/ic_messages/ic_messages.h"
#include "controller/model_parts/config_download_state.h"
#include "controller/model_parts/ctrl_block_settings.h"

namespace config_exchange {

using namespace config_events;  // the events of the configuration

inline constexpr uint16_t kBaseRevision = ConfigVersions::kBaseRevision;
inline constexpr int32_t kMidnightDownload = ConfigDownloadState::kMidnightDownload;
inline constexpr int32_t kMidnightRestartReporting = ConfigDownloadState::kMidnightRestartReporting;
inline constexpr int32_t kProtocolErrorRetrySeconds = 3600;

// The table after `table` in the download order; 0 after the last table (43) and for a table that is
// not part of the order (26, 33, 34, 35 and above 44). 0 leads to 44, the first table.
uint16_t NextTable(uint16_t table, bool* known = nullptr);
// The table's traced name ("Unknown" for numbers above 44).
const char* TableName(uint16_t table);
// Whether rows of the table are applied (false for 0, 26, 33, 34, 35 and above 44).
bool TableHasHandler(uint16_t table);

// The form of the configuration request. The common one carries the maintenance-mode peripherals after the
// offline ones (204 bytes) and its transaction id runs from 65535 on to 1. The short form ends after the
// offline peripherals (124 bytes), its transaction id runs from 65535 on to 0, its trace names no lists,
// and each request ends the KQ agent's switch-over of maintenance mode. The program's forms set it once at
// start-up; the common form is the default.
enum class ConfigureRequestForm : uint8_t { kWithMaintenanceList, kShort };
void SetConfigureRequestForm(ConfigureRequestForm form);
ConfigureRequestForm GetConfigureRequestForm();
// The body length of the configuration request in the form set.
size_t ConfigureRequestLength();

class ConfigExchangeActions {
  public:
    virtual ~ConfigExchangeActions() = default;
    virtual void SendConfigureKQReq(const ic::ConfigureKQReq& request) = 0;
    virtual void SendGetConfigInd(const ic::GetConfigInd& request) = 0;
    // Asks the router for its midnight; kind -2: then download, -3: then restart reporting.
    virtual void RequestRouterMidnight(int32_t kind) = 0;
    // Stops the disk writer, deletes every configuration object, starts the disk writer again.
    virtual void WipeConfiguration() = 0;
    virtual void ApplyRows(uint16_t table, uint16_t rowCount, uint8_t operation, const uint8_t* rows,
                           const uint8_t* end) = 0;
    // Unsolicited section while maintenance mode queues them.
    virtual void QueueSection(uint16_t /*table*/, uint16_t /*rowCount*/, uint8_t /*operation*/,
                              const uint8_t* /*rows*/, const uint8_t* /*end*/) {}
    virtual int32_t MaintenanceModeState() { return 0; }
    // Peripherals of the table in maintenance mode: (table position, peripheral id).
    virtual std::vector<std::pair<int32_t, int32_t>> MaintenanceModePeripherals() { return {}; }
    // The download ended: start the disk writer, kick reporting, peripherals' ConfigurationComplete.
    virtual void DownloadComplete() {}
    // Accepted configuration request: heartbeat timer (0 or less cancels), profile timer, congestion
    // values, XRB time request and capability requests.
    virtual void ConfigurationAccepted(const ic::ConfigureKQResp& /*answer*/) {}
    // A configuration update ended with this new current sequence number (stored already): the
    // peripherals and the CTI servers are told.
    virtual void ConfigurationUpdateStored(double /*current*/) {}
    // The next client type the QTF control blocks offer after a refusal.
    virtual uint16_t NextClientType(uint16_t current) { return current; }
    // The client type changed after a refusal: the process takes it as its own (the one its parts read),
    // as the GlobalObject carries it to a standby side.
    virtual void ClientTypeChanged(uint16_t /*clientType*/) {}
    // Current local time as a packed DOS date-time; false when it cannot be converted.
    virtual bool CurrentDosDateTime(uint32_t* packed) = 0;
    virtual void StartConfigureTimer(int32_t seconds) = 0;
    virtual void CancelConfigureTimer() = 0;
    virtual void StartProtocolErrorTimer(int32_t seconds) = 0;
    virtual void CancelProtocolErrorTimer() = 0;
    virtual void Event(uint32_t id, const std::string& text) = 0;
    virtual void Trace(const std::string& text) = 0;
    // A trace of a failure category (FAIL_CONTROLLER, FAIL_CONFIG...): with that category in the failure
    // mask it ends the process.
    virtual void TraceFailure(uint32_t /*category*/, const std::string& text) { Trace(text); }
};

// The model's parts the exchange works on in place: the control block's download state and settings
// (the two configuration time-outs) and the GlobalObject's revisions, sequence numbers and client type.
struct DownloadModel {
    ConfigDownloadState& download;
    ConfigVersions& versions;
    const CtrlBlockSettings& settings;
};

class ConfigExchange : private PartUser {
  public:
    explicit ConfigExchange(ConfigExchangeActions& actions);
    ~ConfigExchange();
    ConfigExchange(const ConfigExchange&) = delete;
    ConfigExchange& operator=(const ConfigExchange&) = delete;

    // Binds the model (once it is built or received). Until then, and once a bound part went with its
    // model, the exchange works on parts of its own that nothing else reads, as a process without a model.
    void Bind(const DownloadModel& model);
    bool Bound() const { return m_Download != &m_Unbound.download; }

    // The process's identity (GlobalInformation), set once with the model.
    uint16_t m_LogicalControllerID = 0;
    int32_t m_VKTSystemID = 0;

    // Builds and sends the configuration request with the peripherals that went down (entries past
    // 20 are traced and left out) and arms the configuration timer.
    void ConfigureKQReq(const std::vector<int32_t>* offline = nullptr);
    // The answer record (after the sub-header).
    void ProcessConfigureKQResp(const uint8_t* record, const uint8_t* end);
    // The router midnight arrived for a request of the given kind.
    void RouterMidnightArrived(int32_t pendingKind);
    // The kind of the outstanding router midnight request (kMidnightDownload, kMidnightRestartReporting,
    // or 0 when none), taken when its answer arrives: the marker is cleared.
    int32_t TakePendingMidnight();
    // A table section (after the sub-header).
    void ProcessGetConfigResp(const uint8_t* record, const uint8_t* end);
    void TableConfigured(uint16_t table, bool unsolicited);
    // A configuration update of the central controller ended: reports and stores its sequence numbers.
    void ConfigurationUpdateComplete(double current, double lastGood, double controller);
    // Whether any of the three sequence numbers is known (not -1).
    bool HasConfigSequenceNumbers() const {
        return m_Versions->m_CurrentConfigSequenceNumber != -1.0 ||
               m_Versions->m_LastGoodConfigSequenceNumber != -1.0 ||
               m_Versions->m_ControllerConfigSequenceNumber != -1.0;
    }
    // The IC, PD and RC revisions go back to the base revision.
    void ResetRevisions();
    void ConfigureTimerExpired();
    void ConfigureProtocolErrorTimerExpired();
    void StartConfigureProtocolErrorTimer();

    // 1, 2, ..., 65535, 1, ...: 0 stays the mark of an unsolicited section.
    uint16_t GetNextConfigTransactionID();
    void ResetConfigTransactionID() { m_Download->m_ConfigTransactionID = 0; }

    uint16_t ConfigTransactionID() const { return static_cast<uint16_t>(m_Download->m_ConfigTransactionID); }
    uint16_t ConfigState() const { return static_cast<uint16_t>(m_Download->m_ConfigState); }
    bool Configured() const { return m_Download->m_Configured != 0; }
    // The physical controller id as the messages carry it (0xFFFF while the model holds -1).
    uint16_t PhysicalControllerID() const {
        return static_cast<uint16_t>(m_Download->m_PhysicalControllerID);
    }

    // The kind of the outstanding router midnight request, left in place (see TakePendingMidnight).
    int32_t PendingMidnight() const { return m_Download->PendingMidnight(); }
    // The parts the exchange works on (the bound model's, or its own).
    const ConfigVersions& Versions() const { return *m_Versions; }
    // The client type and revisions as the messages carry them.
    uint16_t ClientType() const { return static_cast<uint16_t>(m_Versions->m_ClientType); }
    uint16_t ICRevision() const { return static_cast<uint16_t>(m_Versions->m_ICRevisionNumber); }
    uint16_t PDRevision() const { return static_cast<uint16_t>(m_Versions->m_PDRevisionNumber); }
    uint16_t RCRevision() const { return static_cast<uint16_t>(m_Versions->m_RCRevisionNumber); }

  private:
    void PartGone(const void* part) override;
    void ReportSequence(const char* name, double received, double stored);

    // The parts of no model (see Bind), with the values the exchange starts from.
    struct Unbound {
        Unbound();
        ConfigDownloadState download;
        ConfigVersions versions;
        CtrlBlockSettings settings;
    };

    ConfigExchangeActions& m_Actions;
    Unbound m_Unbound;
    ConfigDownloadState* m_Download = &m_Unbound.download;
    ConfigVersions* m_Versions = &m_Unbound.versions;
    const CtrlBlockSettings* m_Settings = &m_Unbound.settings;
    // Not part of the model: this process offers client type 6 once more after its first refusal.
    bool m_SeenClientType6Refusal = false;
};

}  // namespace config_exchange
