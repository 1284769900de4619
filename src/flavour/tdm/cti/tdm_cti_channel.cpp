/*
 * Moves a CTI server's control block between its null, idle and active states as the
 * acknowledgements of set-active and set-idle requests come in, in the TDM manner. The installed
 * handlers check the body's length, pick out its words and pass them to the ok or error function,
 * which ignores a side that is not the active one. Installing also sets the state form that the
 * common CTI code consults, and registers handlers that merely report the message types this
 * flavour does not know.
 */
#include "flavour/tdm/cti/tdm_cti_channel.h"

#include "controller/global_information.h"
#include "cti/cti_channel.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "cti/cti_state_form.h"
#include "cti/cti_support.h"
#include "messages/peripheral/texts/message_type_names.h"

namespace tdm_cti {

namespace {

using cti_support::Info;
using cti_support::TraceBit;
using cti_support::Word;

constexpr int32_t kTransactionPartnerAbsent = 0x7FFFFFFF;
// The KVQ types of the dispatch table that the TDM flavour does not know: get agent tasks, snapshot task,
// agent tasks request event, desktop connected.
constexpr uint8_t kUnknownKVQTypes[] = {112, 114, 116, 121};

// Holds no data, only fixed answers, so a single instance can serve all control blocks.
class TdmStateForm : public CtiStateForm {
  public:
    bool LeavingActiveTellsMaintenanceAndQTFs() override { return false; }
    bool ReidleWhileNoServerCounted() override { return false; }
    bool RestartThroughIdle() override { return false; }
    bool DownloadWithSetActive() override { return true; }
};

// Any non-zero flag means side A, not just 1.
int32_t SideOf(int32_t sideFlag) {
    return sideFlag != 0 ? kCtiSideA : kCtiSideB;
}

// Has to pass before any word is taken from the body, as the reads that follow do no length check
// here. A longer body is accepted.
bool HasAckFields(const XrbHeader& header, size_t length) {
    if (length >= cti_channel::ack::kSize) return true;
    CtiTrace(0, "ProcessCTIMsgs: %s of %u bytes is shorter than its %u bytes: dropped",
             CTIMsgTypeName(header.messageType), static_cast<unsigned>(length),
             static_cast<unsigned>(cti_channel::ack::kSize));
    return false;
}

}  // namespace

// Going idle can take two acknowledgements: from the active state, the first set-idle one leads to
// null, and a further one with the expected transaction id leads from null to idle. A set-active
// one then leads from idle to active.
void ProcessCTIOkAck(CTICtrlBlock& block, int32_t sideFlag, int32_t requestType, int32_t transactionID) {
    // An acknowledgement from the side that is not active is dropped without a trace and changes
    // nothing.
    if (SideOf(sideFlag) != block.GetActiveSide()) return;
    switch (requestType) {
        case cti_channel::kSetActiveReq:
            // Only an idle block may become active. In any other state, active included, the
            // acknowledgement does not fit and the block falls back to null.
            block.SetState(block.GetState() == CTI_IDLE ? CTI_ACTIVE : CTI_NULL);
            return;
        case cti_channel::kSetIdleReq:
            // Outside null the transaction id is not looked at. It matters only in null, where a
            // stale id leaves the state as it is, so that an old request's acknowledgement cannot
            // make the block idle.
            if (block.GetState() != CTI_NULL) {
                block.SetState(CTI_NULL);
            } else if (transactionID == block.GetIdleTransactionID()) {
                block.SetState(CTI_IDLE);
            } else if (TraceBit(0x80)) {
                CtiTrace(
                    0,
                    "ProcessCTIOkAck - Received stale IDLE Transaction ID %d for Server %d, expecting %d "
                    "from side %d",
                    transactionID, block.GetCTINumber(), block.GetIdleTransactionID(), block.GetActiveSide());
            }
            return;
        default:
            CtiTrace(4, "ProcessCTIOkAck - Invalid ActType %d specified from Server %d side %d CTIServer",
                     requestType, block.GetCTINumber(), sideFlag);
            return;
    }
}

// An error counts against the block whatever the request type was, which is why that parameter
// stays unnamed.
void ProcessCTIErrorAck(CTICtrlBlock& block, int32_t sideFlag, int32_t /*requestType*/, int32_t errorCode) {
    const int32_t side = SideOf(sideFlag);
    if (side != block.GetActiveSide()) return;
    const bool present = side == kCtiSideA ? block.IsCTISideAPresent() : block.IsCTISideBPresent();
    // An absent partner is no error while that side is known not to be present. With the side
    // marked present, the same code is handled like other errors.
    if (errorCode == kTransactionPartnerAbsent && !present) return;
    // Reported before the state changes, so that the event shows the state in which the error
    // arrived.
    CtiEvent(kEventCtiErrorAck, {block.GetCTINumber(), errorCode, block.GetState()});
    // The hold-off is set first, so it is already in force when the change to null takes place.
    block.SetCTIStateUpdateHoldOff();
    block.SetState(CTI_NULL);
}

void InstallTdmCtiChannel(CTIDispatcher& dispatcher) {
    // Static because only its address is handed over; the object must outlive this call.
    static TdmStateForm form;
    SetCtiStateForm(&form);
    dispatcher.Register(cti_channel::kOkAck,
                        [](CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body, size_t length) {
                            if (body == nullptr || !HasAckFields(header, length)) return;
                            const int32_t type = Word(body, cti_channel::ack::kRequestType);
                            // In playback the ok acknowledgement is handled by its request type
                            // alone; side and transaction id are not consulted.
                            if (Info().IsPlaybackMode()) {
                                cti_channel::PlaybackProcessCTIOkAck(block, type);
                                return;
                            }
                            ProcessCTIOkAck(block, Word(body, cti_channel::ack::kSideA), type,
                                            Word(body, cti_channel::ack::kValue));
                        });
    // The value word that holds the transaction id in an ok acknowledgement holds the error code
    // here. There is no separate playback path for errors.
    dispatcher.Register(cti_channel::kErrorAck, [](CTICtrlBlock& block, const XrbHeader& header,
                                                   const uint8_t* body, size_t length) {
        if (body == nullptr || !HasAckFields(header, length)) return;
        ProcessCTIErrorAck(block, Word(body, cti_channel::ack::kSideA),
                           Word(body, cti_channel::ack::kRequestType), Word(body, cti_channel::ack::kValue));
    });
    // These handlers read neither block nor body; such a message leaves only an event with its
    // type and name.
    for (uint8_t type : kUnknownKVQTypes)
        dispatcher.Register(type, [](CTICtrlBlock&, const XrbHeader& header, const uint8_t*, size_t) {
            CtiEvent(kEventCtiTypeNotHandled, {header.messageType}, CTIMsgTypeName(header.messageType));
        });
}

}  // namespace tdm_cti
