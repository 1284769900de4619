/*
 * Brings the conference lists of a transfer's two calls under one controller and traces the call
 * that comes out. The update first settles which controller survives, merging two different ones
 * into the secondary's, and adds the party that stays. It then adds the listed parties, clears the
 * transferring party and finally renames the conference to the first listed call id. When neither
 * call has a controller, nothing is changed.
 */
#include "events/call_road/csta_transfer_conference.h"

#include <cstring>

#include "events/call_road/csta_handler_support.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/peripheral/peripheral.h"

namespace {

// A null text matches nothing, not even another null, while two empty texts do match.
bool SameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

CSTAConnectionRecord RecordOf(const ConnectionIDObj& connection) {
    CSTAConnectionRecord record;
    connection.GetConnectionID(&record);
    return record;
}

// The party of the primary call that stays (the other side than the transferring agent), and the
// transferring party.
CSTAConnectionRecord OtherParty(const Call& primary, const char* extension) {
    // For a primary call from 4001 to 4002 with 4001 transferring, the destination record (4002)
    // is returned; with 4002 transferring, the source record (4001).
    const bool bySource = extension == nullptr || SameText(extension, primary.GetSourceAgentExtension());
    return RecordOf(bySource ? static_cast<const ConnectionIDObj&>(primary.GetDestinationConnection())
                             : primary.GetSourceConnection());
}

CSTAConnectionRecord TransferringParty(const Call& primary, const char* extension) {
    return RecordOf(SameText(extension, primary.GetSourceAgentExtension())
                        ? static_cast<const ConnectionIDObj&>(primary.GetSourceConnection())
                        : primary.GetDestinationConnection());
}

// Looks the connection up first, so a party that several steps of one update reach is added once.
void AddUnlessParty(Call& controller, const CSTAConnectionRecord& connection, Call* party) {
    if (controller.FindConferenceParty(connection) == nullptr)
        controller.AddConferenceParty(connection, party, 0);
}

}  // namespace

void CSTAUpdateConferenceForTransfer(Peripheral& peripheral, Call* primary, Call* secondary,
                                     const CSTAConnectionRecord* transferred, int32_t count,
                                     const char* transferringExtension) {
    if (peripheral.GetRulesForConferencedCallIDs() != 2) return;
    Call* primaryController = primary != nullptr ? primary->GetConferenceControllerCall() : nullptr;
    Call* secondaryController = secondary != nullptr ? secondary->GetConferenceControllerCall() : nullptr;
    const bool listed = transferred != nullptr && count > 0;
    if (primaryController != nullptr && secondaryController != nullptr &&
        primaryController != secondaryController) {
        // The secondary conference takes the primary's parties; the primary's controller goes.
        secondaryController->MoveConferenceList(primaryController, nullptr);
        // Cleared only after its parties have moved; the null pointer then makes the steps below
        // work on the secondary's controller.
        primaryController->Cleared(0);
        primaryController = nullptr;
        if (primary != nullptr)
            AddUnlessParty(*secondaryController, OtherParty(*primary, transferringExtension), primary);
    } else if (primaryController != nullptr && secondary != nullptr &&
               (secondaryController == nullptr || secondaryController == primaryController)) {
        const CallConnection& destination = secondary->GetDestinationConnection();
        // A blind destination, or one with call id -1, names no party. The first listed connection
        // then stands in for it, unless that connection or the secondary call is in the conference
        // already.
        if (!IsBlindConnection(destination) && destination.GetCallID() != -1) {
            AddUnlessParty(*primaryController, RecordOf(destination), secondary);
        } else if (listed && primaryController->FindConferenceParty(transferred[0]) == nullptr &&
                   primaryController->FindConferencePartyByCall(secondary) == nullptr) {
            primaryController->AddConferenceParty(transferred[0], secondary, 0);
        }
    } else if (primaryController == nullptr && secondaryController != nullptr && primary != nullptr) {
        AddUnlessParty(*secondaryController, OtherParty(*primary, transferringExtension), primary);
    }
    Call* controller = primaryController != nullptr ? primaryController : secondaryController;
    if (controller == nullptr) return;
    // The listed parties are tied to the secondary call and added before the clearing below, which
    // therefore works on the complete list.
    for (int32_t i = 0; listed && i < count; ++i) AddUnlessParty(*controller, transferred[i], secondary);
    if (primary != nullptr) {
        const CSTAConnectionRecord record = TransferringParty(*primary, transferringExtension);
        const ConnectionIDRef leaving(record);
        controller->ConnectionCleared(leaving, primary);
    }
    // Renamed after the parties were added and cleared: a list beginning with call id 210 gives
    // the conference 210, an empty list leaves its id alone.
    if (listed) controller->ReclassifyCallIDForConference(transferred[0].callID);
}

void CSTATraceTransferResult(const Call* call) {
    if (call == nullptr || !call_env::DisplayCSTACallEventMsg()) return;
    const CallConnection& source = call->GetSourceConnection();
    const CallConnection& destination = call->GetDestinationConnection();
    // Passing null for %s is undefined, so a missing device or agent id is printed as empty text.
    auto text = [](const char* value) { return value != nullptr ? value : ""; };
    LNQTraceMessage(
        "Transfer Result: CID=%d SrcConn=(Dev=%s,Type:%s,AGID:%s) DestConn=(Dev=%s,Type:%s,AGID:%s)",
        call->GetCallID(), text(source.GetDeviceID()), csta_handlers::TypeText(source.GetDeviceIDType()),
        text(source.GetAgentID()), text(destination.GetDeviceID()),
        csta_handlers::TypeText(destination.GetDeviceIDType()), text(destination.GetAgentID()));
}
