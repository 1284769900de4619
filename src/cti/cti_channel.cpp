/*
 * Builds and sends the control messages of a CTI block and turns the CTI server's acknowledgements
 * into state changes. Request and event bodies are put together word by word in a byte vector and
 * leave through CtiSendSink with the block's XRB handle. In the usual exchange the answer to an
 * idle request moves the block to CTI_IDLE, where SetState sends the active request, and the
 * answer to that moves it to CTI_ACTIVE. OK answers are sorted by side first: those of the active
 * side drive the state, while an idle answer of the other side leads to the standby handling.
 */
#include "cti/cti_channel.h"

#include <cstring>
#include <ctime>
#include <string>

#include "config/model_objects/cti_config_update.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/time/time_helpers.h"
#include "cti/cti_configuration_download.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_peripheral_services.h"
#include "cti/cti_state_form.h"
#include "cti/cti_support.h"
#include "foundation/command/version.h"
#include "foundation/lnq/lnq_state.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "transport/qvo_output.h"

namespace cti_channel {

namespace {

using cti_support::Info;
using cti_support::TraceCTIMsg;

int32_t KQStatus() {
    QVOCtrlBlock* block = Info().PeekQVOCtrlBlock();
    return block != nullptr ? block->GetKQStatus() : 0;
}

bool Configured() {
    QVOCtrlBlock* block = Info().PeekQVOCtrlBlock();
    return block != nullptr && block->GetConfigured() != 0;
}

uint64_t LocalTime() {
    return Info().PeekGlobalObject() != nullptr ? Info().GetLocalTime() : 0;
}

// The offset is taken before the resize and the data pointer after it, because growing the vector
// may move its storage. A negative word keeps its bit pattern: -1 goes out as four 0xFF bytes.
void PutWord(std::vector<uint8_t>& body, int32_t word) {
    const size_t at = body.size();
    body.resize(at + 4);
    platform::StoreU32(body.data() + at, static_cast<uint32_t>(word));
}

void Send(CTICtrlBlock& block, uint8_t type, const std::vector<uint8_t>& body) {
    CtiSendSink()(block.GetXRBHandle(), type, body.data(), body.size());
}

// "%02d/%02d/%02d %02d:%02d:%02d (0x%x)" of a local time: month, day, four-digit year, time, stamp.
std::string TimeText(uint64_t localTime, uint32_t stamp) {
    platform::CalendarTime cal;
    // A time that cannot be converted prints default calendar fields; the raw stamp in the
    // parentheses is still shown.
    if (!platform::FileTimeToCalendar(localTime, &cal)) cal = platform::CalendarTime{};
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d (0x%x)", cal.month, cal.day, cal.year,
                  cal.hour, cal.minute, cal.second, stamp);
    return text;
}

// Returns before TimeText runs, so the time is not formatted while CTI tracing is off.
void TraceRequest(const char* prefix, bool sideA, int32_t kqStatus, uint64_t localTime, uint32_t stamp) {
    if (!TraceCTIMsg()) return;
    CtiTrace(0, "%s  Side=%c KQStatus=0x%x Version=%d Time=%s\n     Build=%s", prefix, sideA ? 'A' : 'B',
             static_cast<unsigned>(kqStatus), kVersion, TimeText(localTime, stamp).c_str(),
             GetQVOVersionText());
}

// A side other than A is encoded as B, so the callers check for a real active side first. The
// local time is read once, which keeps the traced stamp equal to the one sent.
std::vector<uint8_t> ActiveRequest(CTICtrlBlock& block, const char* tracePrefix) {
    const bool sideA = block.GetActiveSide() == kCtiSideA;
    const uint64_t local = LocalTime();
    const uint32_t stamp = TimeStamp(local);
    const int32_t status = KQStatus();
    TraceRequest(tracePrefix, sideA, status, local, stamp);
    return BuildRequest(block.GetCTINumber(), sideA, Info().GetQTFHeartBeat(), status, stamp,
                        GetQVOVersionText());
}

const char* Letter(bool sideA) {
    return sideA ? "A" : "B";
}

}  // namespace

uint32_t TimeStamp(uint64_t localTime) {
    return LocalTimeStamp(localTime);
}

// The order of the PutWord calls fixes the layout: six words at offsets 0 to 20, then the text at
// 24, as the constants in namespace request state.
std::vector<uint8_t> BuildRequest(int32_t ctiNumber, bool sideA, int32_t word, int32_t kqStatus,
                                  uint32_t time, const char* buildText) {
    std::vector<uint8_t> body;
    // Room for the longest body: 24 bytes of words plus a text of 2 + 255 + 1 bytes padded to 260
    // make 284, within the 24 + 255 + 8 = 287 reserved.
    body.reserve(request::kBuildText + kMaxBuildText + 8);
    PutWord(body, ctiNumber);
    PutWord(body, sideA ? 1 : 0);
    PutWord(body, word);
    PutWord(body, kqStatus);
    PutWord(body, kVersion);
    PutWord(body, static_cast<int32_t>(time));
    std::string text = buildText != nullptr ? buildText : "";
    // Cut before the floating string is written, so that its length prefix agrees with the
    // characters that follow.
    if (text.size() > kMaxBuildText) text.resize(kMaxBuildText);
    cti_config_update::AppendFloatingString(body, text);
    return body;
}

// A nonzero side flag means side A. With no active side, answers of both sides take the first
// branch, since neither equals kCtiSideNone.
void ProcessCTIOkAck(CTICtrlBlock& block, int32_t sideFlag, int32_t requestType, int32_t transactionID) {
    const bool sideA = sideFlag != 0;
    const int32_t side = sideA ? kCtiSideA : kCtiSideB;
    if (side != block.GetActiveSide()) {
        // From a side that is not active only the idle answer has an effect; a late active answer
        // must not move the state of the side in use.
        if (requestType != kSetIdleReq) return;
        GlobalObject* global = Info().PeekGlobalObject();
        // While maintenance mode is on, the side it names is not made standby. With mode side 1
        // and side B active, an idle answer from A stops here, whereas with A active one from B
        // goes on.
        if (global != nullptr && global->GetMaintenanceModeState() != 0 &&
            sideA == (global->GetMaintenanceModeSide() == 1)) {
            CtiTrace(0, "Ignoring OK ACK for CTI_SET_IDLE_REQ from side %s, MM side %s", Letter(sideA),
                     Letter(global->GetMaintenanceModeSide() == 1));
            return;
        }
        // The standby side went idle.
        if (block.GetActiveSide() != kCtiSideNone) {
            // The block keeps its state and its active side here, and the active request sent by
            // MakeCTIStandby carries the flag of the active side, not of the side that answered.
            block.MakeCTIStandby();
        } else {
            GetCtiConfigurationDownload().SendConfigurationData(block);
        }
        return;
    }
    switch (requestType) {
        case kSetIdleReq:
            // An active block restarts only for the answer to its latest idle request: a restart asks the
            // side in use to go idle without a transaction id just before it asks it to become active again,
            // and the answer to that idle request may come after the block became active. Restarting for it
            // would start the next restart, whose late answer would start the next, without end.
            if (transactionID == block.GetIdleTransactionID()) {
                // From CTI_NULL the matching answer completes the idle step. From CTI_ACTIVE it
                // restarts the block through EnterNull. In CTI_IDLE a repeated answer changes
                // nothing, because SetState refuses CTI_IDLE to CTI_IDLE.
                block.SetState(block.GetState() == CTI_ACTIVE ? CTI_NULL : CTI_IDLE);
            } else if ((LNQGetTraceMask() & 0x80) != 0) {
                CtiTrace(0,
                         "ProcessCTIOkAck - Received stale IDLE Transaction ID %d for Server %d, expecting "
                         "%d from "
                         "side %d",
                         transactionID, block.GetCTINumber(), block.GetIdleTransactionID(),
                         block.GetActiveSide());
            }
            return;
        case kSetActiveReq:
            if (block.GetState() == CTI_IDLE) {
                block.SetState(CTI_ACTIVE);
            } else if (block.GetState() == CTI_NULL) {
                // Setting CTI_NULL again is not idle work: SetState accepts it and EnterNull
                // begins another attempt. In CTI_ACTIVE the answer is ignored, as happens after
                // MakeCTIStandby sends an active request for a block already active.
                block.SetState(CTI_NULL);
            }
            return;
        case kMaintenanceModeRequest:
            ProcessCTIMaintenanceModeAck(block, true);
            return;
        default:
            CtiTrace(4, "ProcessCTIOkAck - Invalid ActType %d specified from Server %d side %d CTIServer",
                     requestType, block.GetCTINumber(), sideFlag);
            return;
    }
}

// Applies the recorded answer without comparing side or transaction id. SetState still refuses a
// step out of order, such as CTI_ACTIVE straight from CTI_NULL.
void PlaybackProcessCTIOkAck(CTICtrlBlock& block, int32_t requestType) {
    if (requestType == kSetIdleReq) {
        CtiTrace(0, "PlaybackProcessCTIOkAck - Server %d, AckType = CTI_SET_IDLE_REQ ", block.GetCTINumber());
        block.SetState(CTI_IDLE);
    } else if (requestType == kSetActiveReq) {
        CtiTrace(0, "PlaybackProcessCTIOkAck - Server %d, AckType = CTI_SET_ACTIVE_REQ ",
                 block.GetCTINumber());
        block.SetState(CTI_ACTIVE);
    } else {
        CtiTrace(0, "PlaybackProcessCTIOkAck - Server %d, AckType = INVALID ", block.GetCTINumber());
        CtiTrace(4, "ProcessCTIOkAck - Invalid ActType %d specified from Server %d side %d CTIServer",
                 requestType, block.GetCTINumber(), block.GetActiveSide());
    }
}

// A refused maintenance request is settled before the sides are compared, so it counts from either
// side and leaves the block's state alone.
void ProcessCTIErrorAck(CTICtrlBlock& block, int32_t sideFlag, int32_t requestType, int32_t errorCode) {
    if (requestType == kMaintenanceModeRequest) {
        ProcessCTIMaintenanceModeAck(block, false);
        return;
    }
    const bool sideA = sideFlag != 0;
    const int32_t side = sideA ? kCtiSideA : kCtiSideB;
    if (side != block.GetActiveSide()) {
        char text[96];
        std::snprintf(text, sizeof text, "Standby CTI Server on side %s is out of service", Letter(sideA));
        GetCtiControllerServices().HandleErrorsDuringMM(text, Info().IsSideA() != 0, 1);
        // Sent without a transaction id, so the id that the block expects from its active side
        // stays valid.
        block.SendSetIdleReq(side, false);
        return;
    }
    const bool otherPresent = sideA ? block.IsCTISideBPresent() : block.IsCTISideAPresent();
    // The partner is the side opposite the answering one: for an answer from A, side B is checked.
    // If that partner is present, the same code restarts the block like other errors.
    if (errorCode == kErrorPartnerAbsent && !otherPresent) return;
    // Logged before the state changes, so the event shows the state in which the error arrived.
    CtiEvent(kEventCtiErrorAck, {block.GetCTINumber(), requestType, block.GetState()});
    // Must come before SetState: LeaveActive reads the hold-off and then leaves the out-of-service
    // report to EnterNull, which makes it only once the retries are used up.
    block.SetCTIStateUpdateHoldOff();
    block.SetState(CTI_NULL);
}

void ProcessCTIMaintenanceModeAck(CTICtrlBlock& /*block*/, bool accepted) {
    if (accepted) {
        CtiTrace(0, "CTI Server acknowledged maintenance mode request, proceeding");
        GetCtiControllerServices().ProceedMaintenanceMode(1);
    } else {
        CtiTrace(0, "CTI Server rejected maintenance mode request, aborting");
        GetCtiControllerServices().ProceedMaintenanceMode(0);
    }
}

}  // namespace cti_channel

using namespace cti_channel;

void CTICtrlBlock::SendSetIdleReq(int32_t side, bool withTransactionID) {
    if (side != kCtiSideA && side != kCtiSideB) {
        CtiEvent(kEventCtiIdleInvalidSide, {side, m_CTINumber});
        return;
    }
    // Drawn after the side check, so a refused call uses up no id. Without one, -1 goes out and
    // the expected id stays as it was.
    const int32_t transaction = withTransactionID ? NextIdleTransactionID() : -1;
    const uint64_t local = LocalTime();
    const uint32_t stamp = TimeStamp(local);
    const int32_t status = KQStatus();
    TraceRequest("CTI_SET_IDLE_REQ", side == kCtiSideA, status, local, stamp);
    Send(*this, kSetIdleReq,
         BuildRequest(m_CTINumber, side == kCtiSideA, transaction, status, stamp, GetQVOVersionText()));
}

// Does nothing without an active side or while the KQ is not configured. The block then stays in
// CTI_IDLE, and CheckIdleTimeout either repeats this call or ends the wait.
void CTICtrlBlock::SendSetActiveReq() {
    if ((m_ActiveSide != kCtiSideA && m_ActiveSide != kCtiSideB) || !Configured()) return;
    // The configuration has to precede the active request. When the state form says no here,
    // SetState has already sent it on entering CTI_IDLE.
    if (GetCtiStateForm().DownloadWithSetActive()) GetCtiConfigurationDownload().SendConfigurationData(*this);
    Send(*this, kSetActiveReq, ActiveRequest(*this, "CTI_SET_ACTIVE_REQ"));
}

// Leaves the block's state untouched. An unconfigured KQ sends what configuration it has but no
// active request and no state reload.
void CTICtrlBlock::MakeCTIStandby() {
    if (m_ActiveSide != kCtiSideA && m_ActiveSide != kCtiSideB) return;
    if (!Configured()) {
        CtiTrace(0,
                 "CTICtrlBlock::MakeCTIStandby - KQ is not fully configured. Sending the available initial "
                 "configurations to CTIServer");
        GetCtiConfigurationDownload().SendConfigurationData(*this);
        return;
    }
    GetCtiConfigurationDownload().SendConfigurationData(*this);
    Send(*this, kSetActiveReq, ActiveRequest(*this, "CTICtrlBlock::MakeCTIStandby - CTI_SET_ACTIVE_REQ"));
    const uint32_t started = platform::TickCount();
    GetCtiPeripheralServices().ReloadCTIState(*this);
    if (TraceCTIMsg())
        CtiTrace(0, "CTICtrlBlock::MakeCTIStandby: Time taken for state reload %ld ms",
                 static_cast<long>(platform::TickCount() - started));
}

void CTICtrlBlock::SendHeartBeatEvent() {
    std::vector<uint8_t> body;
    PutWord(body, m_CTINumber);
    Send(*this, kHeartBeatEvent, body);
    if (TraceCTIMsg()) CtiTrace(0, "CTI_HEART_BEAT_EVENT sent");
}

void CTICtrlBlock::SendTimeNotificationEvent(uint32_t time, bool newHalfHour) {
    std::vector<uint8_t> body;
    PutWord(body, m_CTINumber);
    PutWord(body, static_cast<int32_t>(time));
    PutWord(body, newHalfHour ? 1 : 0);
    Send(*this, kTimeNotificationEvent, body);
    if (!TraceCTIMsg()) return;
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm fields{};
    // On failure the date prints as -1/-1/-1 with time zero. Otherwise tm_mon counts from 0 and
    // tm_year from 1900, so 0 and 100 print as 01 and 2000.
    const bool converted = localtime_r(&seconds, &fields) != nullptr;
    CtiTrace(0, "CTI_TIME_NOTIFICATION_EVENT  Time=%02d/%02d/%02d %02d:%02d:%02d (0x%x) NewHalfHour=%s",
             converted ? fields.tm_mon + 1 : -1, converted ? fields.tm_mday : -1,
             converted ? fields.tm_year + 1900 : -1, converted ? fields.tm_hour : 0,
             converted ? fields.tm_min : 0, converted ? fields.tm_sec : 0, time,
             newHalfHour ? "TRUE" : "FALSE");
}

// True means only that the request was handed to the sink, which returns no result. The server's
// verdict arrives later through ProcessCTIMaintenanceModeAck.
bool CTICtrlBlock::SendMaintenanceModeRequest(int32_t side) {
    std::vector<uint8_t> body;
    PutWord(body, m_CTINumber);
    PutWord(body, 1);
    PutWord(body, side);
    Send(*this, kMaintenanceModeRequest, body);
    return true;
}

bool CTICtrlBlock::SendMaintenanceModeInProgress(int32_t flag, int32_t value) {
    std::vector<uint8_t> body;
    PutWord(body, m_CTINumber);
    PutWord(body, 1);
    PutWord(body, flag);
    PutWord(body, value);
    Send(*this, kMaintenanceModeInProgress, body);
    return true;
}

// Reserves the 20-byte header in the output and returns a pointer just past the CTI number, or
// null when no room could be reserved.
uint8_t* CTICtrlBlock::ReserveConfigUpdateHeader(QVOOutput& output, int32_t updateKind, int32_t table,
                                                 int32_t incremental) {
    uint8_t* header = output.ReserveHeader(20);
    if (header == nullptr) return nullptr;
    // Kinds other than 2 and 3 are sent as 1, so 0 and 7 both become 1.
    const int32_t kind = (updateKind == 2 || updateKind == 3) ? updateKind : 1;
    platform::StoreU32(header + 0, static_cast<uint32_t>(m_CTINumber));
    platform::StoreU32(header + 4, static_cast<uint32_t>(kind));
    platform::StoreU32(header + 8, static_cast<uint32_t>(table));
    platform::StoreU32(header + 16, static_cast<uint32_t>(incremental));
    // The word at offset 12 is not stored here; its address goes to the output as the place of the
    // count.
    output.SetLongCountLocation(header + 12);
    return header + 4;
}
