/*
 * Runs maintenance mode as a state machine whose state, side and timer belong to the site, while
 * the pending counts and the draining list live here. Request starts it, and
 * ContinueMaintenanceMode advances it on each answer until a step has to wait. Phase1 fills the
 * draining list that QTF acknowledgements then empty. A failed answer, a refused pre-check, a
 * timeout or lost synchronisation puts the state back to none, which lets a later request in.
 */
#include "flavour/tdm/controller/tdm_maintenance_mode.h"

#include <algorithm>
#include <cstdio>

#include "foundation/lnq/lnq.h"

namespace {

const char* Letter(int32_t side) {
    return side ? "A" : "B";
}

std::string IdList(const std::vector<int32_t>& ids) {
    std::string text;
    char item[16];
    for (int32_t id : ids) {
        std::snprintf(item, sizeof item, "%8d,", id);
        text += item;
    }
    return text;
}

}  // namespace

void TdmMaintenanceMode::Reset() {
    m_RouterAnswersPending = 0;
    m_QtfAcksPending = 0;
    m_Draining.clear();
}

void TdmMaintenanceMode::Request(int32_t side) {
    // A running course is left as it is: the refusal goes out before anything is reset, and Reply
    // judges by the side already under maintenance, not the one asked for.
    if (m_Site.State() != kTdmMMNone) {
        Reply(kReplyFailed);
        LNQTraceMessage("Rejected Maintenance mode request received for side %s", Letter(side));
        return;
    }
    Reset();
    m_Site.SetMaintenanceSide(side ? 1 : 0);
    m_Site.SetState(kTdmMMInitiated);
    ContinueMaintenanceMode(1, TdmMMAnswerSource::kCourse);
}

// Works from the stored maintenance side, so that side must be set before a course replies. With
// code 14 the partner only traces that it carries on, while the maintained side ends its process.
void TdmMaintenanceMode::Reply(int32_t code) {
    const int32_t maintained = m_Site.MaintenanceSide();
    const bool ownIsMaintained = m_Site.OwnSide() == maintained;
    if (ownIsMaintained) m_Site.ReplyToNodeManager(code);
    if (code != kReplyComplete) return;
    if (!ownIsMaintained) {
        LNQTraceMessage("Maintenance mode complete on side %s, continuing service on this side",
                        Letter(maintained));
        return;
    }
    LNQTraceMessage("Maintenance mode complete on side %s, shutting down service", Letter(maintained));
    m_Site.EndProcess(kTdmMaintainedSideExitCode, kTdmExitDelayMs);
}

void TdmMaintenanceMode::ContinueMaintenanceMode(int32_t answer, TdmMMAnswerSource source,
                                                 int32_t peripheralID) {
    // A failure from any source ends the course at once, whatever is still pending.
    if (answer == 0) {
        Reply(kReplyFailed);
        m_Site.SetState(kTdmMMNone);
        m_Site.CancelTimer();
        Reset();
        return;
    }
    if (source == TdmMMAnswerSource::kRouter && m_RouterAnswersPending > 0) --m_RouterAnswersPending;
    if (source == TdmMMAnswerSource::kQtf) {
        // Taking the peripheral off the list makes each acknowledgement count once. With 5001 and
        // 5002 draining and two pending, a second answer from 5001 finds no entry and leaves the
        // count at one, so 5002 is still waited for.
        const auto at = std::find(m_Draining.begin(), m_Draining.end(), peripheralID);
        if (at != m_Draining.end()) {
            m_Draining.erase(at);
            if (m_QtfAcksPending > 0) --m_QtfAcksPending;
        } else if (peripheralID == -1 && m_QtfAcksPending > 0) {
            // An answer without a peripheral lowers the count but cannot tell which entry to
            // remove, so the list may hold more entries than are pending.
            --m_QtfAcksPending;
        } else if (m_Site.State() != kTdmMMNone) {
            // An acknowledgement the course does not wait for (repeated, or of another peripheral).
            LNQTraceMessage("Maintenance mode: acknowledgement of peripheral %d not awaited, ignored",
                            peripheralID);
        }
    }
    // Steps run on until one has to wait. If the pre-check passes, no notice was sent and nothing
    // drains, a single Request goes through states 1 to 4 and completes in this loop.
    for (;;) {
        const int32_t state = m_Site.State();
        switch (state) {
            case kTdmMMInitiated:
                if (!MaintenanceModePreCheck()) {
                    Reply(kReplyFailed);
                    m_Site.SetState(kTdmMMNone);
                    return;
                }
                LNQTraceMessage("No eligibal CTI Server for maintenance mode, proceeding");
                SendGracefulShutdownNotice();
                Reply(kReplyAccepted);
                m_Site.SetState(kTdmMMWaitingForRouter);
                break;
            case kTdmMMWaitingForRouter:
                if (m_RouterAnswersPending > 0) return;
                m_Site.ArmTimer(kTdmMaintenanceModeSeconds);
                Phase1();
                Reply(kReplyStepDone);
                m_Site.SetState(kTdmMMWaitingForDeactivation);
                break;
            case kTdmMMWaitingForDeactivation:
                if (m_QtfAcksPending > 0) return;
                LNQTraceMessage("Maintenance Mode Phase2 - No Operatiion");
                Reply(kReplyStepDone);
                m_Site.SetState(kTdmMMDeactivationDone);
                break;
            case kTdmMMDeactivationDone:
                if (m_QtfAcksPending > 0) return;
                m_Site.CancelTimer();
                LNQTraceMessage("Maintenance mode completed, shutting down side %s",
                                Letter(m_Site.MaintenanceSide()));
                Reply(kReplyComplete);
                m_Site.ClearKQAgentSwitchedOver();
                // Matters on the side that stays up: back at none with nothing pending, it can
                // accept the next request.
                m_Site.SetState(kTdmMMNone);
                Reset();
                return;
            default:
                LNQTraceMessage("Invalid maintenance mode state %d", state);
                return;
        }
    }
}

// Only congestion, a generic KQ without permission or an MR peripheral lacking one of its sides
// refuses the course. Other unfit peripherals are traced or passed over.
bool TdmMaintenanceMode::MaintenanceModePreCheck() {
    const int32_t congestion = m_Site.CongestionLevel();
    if (congestion != 0) {
        LNQTraceMessage(
            "Maintenance Mode pre-check, Congestion level currently at %d, preventing maintenance mode from "
            "proceeding",
            congestion);
        return false;
    }
    if (m_Site.KQClientType() == kTdmGenericKQClientType && !m_Site.AllowGenericKQ()) {
        LNQTraceMessage("Maintenance Mode pre-check, Generic KQs do not support maintenance mode");
        return false;
    }
    for (const TdmMMPeripheral& peripheral : m_Site.Peripherals()) {
        if (peripheral.clientType != kTdmMRClientType) {
            LNQTraceMessage("Peripheral %d not eligible for maintenance mode, proceeding",
                            peripheral.peripheralID);
            continue;
        }
        if (!peripheral.hasQtf || !peripheral.enabled) continue;
        if (!peripheral.gracefulRC) {
            LNQTraceMessage("MR peripheral %d NOT supporting maintenance mode", peripheral.peripheralID);
            continue;
        }
        if (!peripheral.active) LNQTraceMessage("MR peripheral %d is NOT active", peripheral.peripheralID);
        if (!peripheral.sideAPresent || !peripheral.sideBPresent) {
            LNQTraceMessage("Only one side of MR peripheral %d is present, aborting maintenance mode",
                            peripheral.peripheralID);
            return false;
        }
    }
    return true;
}

void TdmMaintenanceMode::SendGracefulShutdownNotice() {
    std::vector<int32_t> ids;
    for (const TdmMMPeripheral& peripheral : m_Site.Peripherals())
        if (peripheral.clientType == kTdmMRClientType && peripheral.gracefulRC)
            ids.push_back(peripheral.peripheralID);
    if (ids.empty()) return;
    // One answer is awaited for the whole list, however many peripherals it names; a notice that
    // was not sent adds none, so the wait for the router ends immediately.
    if (m_Site.SendGracefulShutdownNotice(ids)) ++m_RouterAnswersPending;
}

void TdmMaintenanceMode::Phase1() {
    const int32_t side = m_Site.MaintenanceSide();
    m_QtfAcksPending = 0;
    m_Draining.clear();
    std::vector<int32_t> all;
    for (const TdmMMPeripheral& peripheral : m_Site.Peripherals()) {
        if (peripheral.clientType != kTdmMRClientType) continue;
        all.push_back(peripheral.peripheralID);
        // With side 1 under maintenance, an MR peripheral active on side 0 or on none (-1) appears
        // in the trace but is not deactivated.
        if (peripheral.activeSide != side || !peripheral.gracefulRC) continue;
        m_Draining.push_back(peripheral.peripheralID);
        m_Site.DeactivateOnSide(peripheral.peripheralID, side);
        ++m_QtfAcksPending;
    }
    if (!m_Draining.empty()) m_Site.SwitchKQAgentOverIfActiveOn(side);
    LNQTraceMessage(
        "Maintenance Mode Phase1 - mmSide %s, activating %s, deactivating %s, peripheralsAll %s "
        "peripheralsDeactivating %s",
        Letter(side), Letter(side ? 0 : 1), Letter(side), IdList(all).c_str(), IdList(m_Draining).c_str());
}

void TdmMaintenanceMode::TimerExpired() {
    m_Site.CancelTimer();
    const int32_t side = m_Site.MaintenanceSide();
    LNQTraceMessage("Maintenance mode timedout, shutting down side %s", Letter(side));
    if (!m_Draining.empty())
        LNQTraceMessage("Warning: maintenance mode timed out with peripherals still draining on side %s: %s",
                        Letter(side), IdList(m_Draining).c_str());
    // The trace above needs the draining list, so Reset comes after it. Reply comes last and still
    // finds the maintained side, which Reset leaves alone.
    m_Site.SetState(kTdmMMNone);
    Reset();
    Reply(kReplyComplete);
}

void TdmMaintenanceMode::SynchronisationLost() {
    // When no course runs, the state is already none and the counts are zero, so repeated calls
    // change nothing.
    m_Site.SetState(kTdmMMNone);
    m_Site.CancelTimer();
    Reset();
}
