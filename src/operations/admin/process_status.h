// The process status table: the processes of the node that the controller hears about through XRB (the
// QTFs, the CTI servers, the KQ agent and the controller itself, each on side A and side B), whether XRB
// reports each in service and whether its heartbeats keep coming. Every entry is a model object registered
// for state transfer: both sides of a pair receive the same reports through the synchronised input (the
// XRB client status messages and the 30-second self reports of both sides), so both build the same table,
// and a standby side receives it with the model. A side names the controller "qvo" by its own handle or by
// the handle both sides of its pair share, and its self reports carry the shared one, so each side names
// the other's reports alike. The table lists its entries in the order of their first report (a received
// table in the sender's order). Main thread only; the status text only reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object/std_object.h"
#include "foundation/object/timer.h"

class ProcessStatusEntry : public StdObject {
    DECLARE_STD_CLASS(ProcessStatusEntry)
  public:
    ProcessStatusEntry();
    ~ProcessStatusEntry() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // The first entry received in a receive retires the table this side kept before; each received entry
    // then joins the table in the order it arrived (a refused receive gives the old table back).
    void TransferComplete(int16_t version) override;

    // OK: heartbeats arriving and in service when heartbeats were ever seen, else in service alone.
    bool ComputeProcessOK() const;
    // Stores the computed value; a change raises 0x6108003E (now OK) or 0xE108003F (now not OK) and sets
    // the time of the last state change to `now`.
    void UpdateProcessOK(uint64_t now);

    std::string m_ProcessName;
    int32_t m_SideA = 0;
    uint64_t m_LastHeartbeat = 0;  // controller time, 0 = never
    uint64_t m_LastStateChange = 0;
    int32_t m_XRBInService = 0;
    int32_t m_HeartbeatOK = 0;
    int32_t m_ProcessOK = 0;
};

namespace process_status {

inline constexpr uint32_t kEventHeartbeatRestored = 0x6108003C;
inline constexpr uint32_t kEventInServiceAfterLoss = 0x6108003D;
inline constexpr uint32_t kEventHeartbeatLost = 0xE108003B;
inline constexpr uint32_t kEventProcessOK = 0x6108003E;
inline constexpr uint32_t kEventProcessNotOK = 0xE108003F;

// Statuses of a client status report.
inline constexpr int32_t kHeartbeat = 0;
inline constexpr int32_t kInService = 1;
inline constexpr int32_t kOutOfService = 2;

// A heartbeat older than this (100-ns units, just under 121 seconds) is lost.
inline constexpr uint64_t kHeartbeatLimit = 1209999999ull;

// The self report's message: class 6, type 6, a 12-byte client status record.
inline constexpr uint8_t kSelfReportClass = 6;
inline constexpr uint8_t kSelfReportType = 6;
inline constexpr uint32_t kReportSeconds = 30;

// The entries in table order.
const std::vector<ProcessStatusEntry*>& Entries();
// The entry of (name, side): exact name comparison; none when missing.
ProcessStatusEntry* FindEntry(const std::string& name, bool sideA);
// m_ProcessOK of the entry, 0 when there is none.
int32_t GetProcessOK(const std::string& name, bool sideA);

// The handle both sides of this process's pair share (the get-in-sync pair id; this process's own handle
// when the node gives both sides one handle). The self reports carry it.
void SetPairClientHandle(uint8_t handle);
uint8_t PairClientHandle();

// The process of an XRB handle: "kqag" for the KQ agent, a QTF's or a CTI server's XRB client name, "qvo"
// for this process (its own handle or its pair's); empty when the handle is unknown.
std::string NameOfHandle(uint8_t handle);
// A client status report (side non-zero = side A; status 0 heartbeat, 1 in service, 2 out of service) at
// controller time `now`. An unknown handle is traced and changes nothing.
void ProcessReported(int32_t side, uint8_t handle, int32_t status, uint64_t now);
// This side prepares to send its state: the other side's "qvo" entry (side B's for letter 'A', side A's
// for 'B'), when in service, is taken out of service.
void SetQVOOutOfService(char sideLetter, uint64_t now);
// Entries whose heartbeats stopped (older than the limit, or later than now) lose them; an in-service one
// raises 0xE108003B. Run on the main thread by the 30-second status timer.
void CheckHeartbeats(uint64_t now);

// Destroys every entry (tests; the model's own end).
void DestroyEntries();

// The texts of the table's LNQ events (once, at start-up).
void InstallProcessStatusTexts();

// Creates, registers and schedules the 30-second timer of the self reports (a fresh model).
void StartProcessStatusTimer();

}  // namespace process_status

// Every 30 seconds: checks the heartbeats, then sends this side's heartbeat report (class 6, type 6) to
// the process's own synchronised input, so that both sides receive it. Transferred with the model.
class ProcessStatusTimer : public Timer {
    DECLARE_STD_CLASS(ProcessStatusTimer)
  public:
    void Execute() override;
};
