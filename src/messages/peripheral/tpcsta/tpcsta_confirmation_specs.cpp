// The description rows of the confirmation classes.
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"

namespace {

using F = ConfFixed;
using R = ConfRecord;
using P = ConfPrint;

}  // namespace

// `#Class` makes the trace name from the class itself, so the two cannot drift apart. `constinit`
// makes the compiler reject a row that is not built at compile time, so other static objects can
// use a row at any point of start-up. A message keeps only a reference to its row, which works
// because the rows live as long as the program.
#define QVO_CONF(Class, type, fixed, record, print, line) \
    constinit const ConfirmationSpec Class::kSpec = {#Class, type, fixed, record, print, line}

// Every format starts with the label as %s and the invoke id as 0x%x; what follows must match the
// row's print kind in number, order and type. The compiler does not compare the format with that
// kind, so change both together.
QVO_CONF(TPCSTAAlternateCallConfEventMsg, 2, F::kEmpty, R::kNone, P::kPlain,
         "CSTAAlternateCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTAAnswerCallConfEventMsg, 4, F::kEmpty, R::kNone, P::kPlain,
         "CSTAAnswerCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTACallCompletionConfEventMsg, 6, F::kEmpty, R::kNone, P::kPlain,
         "CSTACallCompletionConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTAClearCallConfEventMsg, 8, F::kEmpty, R::kNone, P::kPlain,
         "CSTAClearCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTAClearConnectionConfEventMsg, 10, F::kEmpty, R::kNone, P::kPlain,
         "CSTAClearConnectionConfEvent: %s InvokeID=0x%x");
// The count printed last belongs to the connection list, whose count and area-1 offset follow the
// 72-byte ConnectionID in the fixed part. A plain new-call kind would have no room for them.
QVO_CONF(TPCSTAConferenceCallConfEventMsg, 12, F::kNewCallWithConnections, R::kLine, P::kNewCallCount,
         "CSTAConferenceCallConfEvent: %s InvokeID=0x%x NewCall(CID=%d,Dev=%s,DevType=%s) ConnCount=%d");
// The call sits in the fixed part, while the line handle and line type travel in area 2 as the
// line record; the first trace line shows only the call.
QVO_CONF(TPCSTAConsultationCallConfEventMsg, 14, F::kNewCall, R::kLine, P::kNewCall,
         "CSTAConsultationCallConfEvent: %s InvokeID=0x%x NewCall(CID=%d,Dev=%s,DevType=%s)");
QVO_CONF(TPCSTADeflectCallConfEventMsg, 16, F::kEmpty, R::kNone, P::kPlain,
         "CSTADeflectCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTAPickupCallConfEventMsg, 18, F::kEmpty, R::kNone, P::kPlain,
         "CSTAPickupCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTAGroupPickupCallConfEventMsg, 20, F::kEmpty, R::kNone, P::kPlain,
         "CSTAGroupPickupCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTAHoldCallConfEventMsg, 22, F::kEmpty, R::kNone, P::kPlain,
         "CSTAHoldCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTAMakeCallConfEventMsg, 24, F::kNewCall, R::kLine, P::kNewCall,
         "CSTAMakeCallConfEvent: %s InvokeID=0x%x NewCall(CID=%d,Dev=%s,DevType=%s)");
QVO_CONF(TPCSTAMakePredictiveCallConfEventMsg, 26, F::kNewCall, R::kLine, P::kNewCall,
         "CSTAMakePredictiveCallConfEvent: %s InvokeID=0x%x NewCall(CID=%d,Dev=%s,DevType=%s)");
// This row and the do-not-disturb query share one fixed-part kind and the same byte at offset 0.
// Only the eventType and the trace text tell them apart.
QVO_CONF(TPCSTAQueryMwiConfEventMsg, 28, F::kFlagByte, R::kNone, P::kFlag,
         "CSTAQueryMwiConfEvent: %s InvokeID=0x%x Message=%d");
QVO_CONF(TPCSTAQueryDndConfEventMsg, 30, F::kFlagByte, R::kNone, P::kFlag,
         "CSTAQueryDndConfEvent: %s InvokeID=0x%x DoNotDisturb=%d");
// Prints only the count; the entries themselves do not belong to this format.
QVO_CONF(TPCSTAQueryFwdConfEventMsg, 32, F::kForwardingList, R::kNone, P::kForwardCount,
         "CSTAQueryFwdConfEvent: %s InvokeID=0x%x ForwardCount=%d");
QVO_CONF(TPCSTAQueryAgentStateConfEventMsg, 34, F::kAgentState, R::kNone, P::kAgentState,
         "CSTAQueryAgentStateConfEvent: %s InvokeID=0x%x AgentState=%d");
QVO_CONF(TPCSTAQueryLastNumberConfEventMsg, 36, F::kLastNumber, R::kNone, P::kLastNumber,
         "CSTAQueryLastNumberConfEvent: %s InvokeID=0x%x LastNumber=%s");
// The adjacent literals join into one format with 19 conversions. The bare %s behind NumLines has
// no label of its own and takes a ready-made text, and DataType and DataLength come before
// NumLines although they lie far behind it in the record. Arguments must follow the order of this
// text, not the order of the record's offsets.
QVO_CONF(TPCSTAQueryDeviceInfoConfEventMsg, 38, F::kDeviceInfo, R::kQueryDeviceInfo, P::kDeviceInfo,
         "CSTAQueryDeviceInfoConfEvent: %s InvokeID=0x%x Dev=%s DevType=%s DevClass=%s; PrivateData: "
         "PeripheralType=%d DataType=%d DataLength=%d NumLines=%d %s MaxActiveCalls=%d MaxHeldCalls=%d "
         "MaxDevicesInConference=%d MakeCallSetup=0x%x Trans/ConfSetup=0x%x CallEventsSupported=0x%x "
         "CallControlSupported=0x%x OtherFeaturesSupported=0x%x PeripheralSpecific=0x%x");
QVO_CONF(TPCSTAReconnectCallConfEventMsg, 40, F::kEmpty, R::kNone, P::kPlain,
         "CSTAReconnectCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTARetrieveCallConfEventMsg, 42, F::kEmpty, R::kNone, P::kPlain,
         "CSTARetrieveCallConfEvent: %s InvokeID=0x%x");
// Confirming a set request carries no value back, so the kind is empty; the flag byte belongs to
// the query confirmations alone.
QVO_CONF(TPCSTASetMwiConfEventMsg, 44, F::kEmpty, R::kNone, P::kPlain,
         "CSTASetMwiConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTASetDndConfEventMsg, 46, F::kEmpty, R::kNone, P::kPlain,
         "CSTASetDndConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTASetFwdConfEventMsg, 48, F::kEmpty, R::kNone, P::kPlain,
         "CSTASetFwdConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTASetAgentStateConfEventMsg, 50, F::kEmpty, R::kNone, P::kPlain,
         "CSTASetAgentStateConfEvent: %s InvokeID=0x%x");
// Same layout and print kind as the conference row, but the text says Type= where that one says
// DevType=, so a trace search for one wording misses the other.
QVO_CONF(TPCSTATransferCallConfEventMsg, 52, F::kNewCallWithConnections, R::kLine, P::kNewCallCount,
         "CSTATransferCallConfEvent: %s InvokeID=0x%x NewCall(CID=%d,Dev=%s,Type=%s) ConnCount=%d");
// The one row outside the rule of request plus 1: 53 can answer any request, so the invoke id, not
// the eventType, ties it to its request. The error is printed through %s, so the argument must be
// a text and not the int32 code.
QVO_CONF(TPCSTAUniversalFailureConfEventMsg, 53, F::kError, R::kUniversalFailure, P::kError,
         "CSTAUniversalFailureConfEvent: %s InvokeID=0x%x Error=%s");
// The kind still holds a new call and a line record although the first trace line is plain. An
// empty trace line therefore does not mean an empty fixed part; the supervisor, emergency and
// supervise rows below do the same.
QVO_CONF(TPCSTAEscapeServiceConfEventMsg, 90, F::kNewCall, R::kLine, P::kPlain,
         "CSTAEscapeServiceConfEvent: %s InvokeID=0x%x");
// Parity says nothing about a confirmation: 121 is odd and answers request 120, while the rows up
// to 52 are even. The printed count is that of the snapshot entries, which lie in area 1.
QVO_CONF(TPCSTASnapshotCallConfEventMsg, 121, F::kSnapshotCalls, R::kSnapshotCall, P::kCount,
         "CSTASnapshotCallConfEvent: %s InvokeID=0x%x Count=%d");
// Unlike the call snapshot, this one keeps no area-2 record. Its own kind is needed because each
// entry points to a further list of states in area 1.
QVO_CONF(TPCSTASnapshotDeviceConfEventMsg, 123, F::kSnapshotDevices, R::kNone, P::kCount,
         "CSTASnapshotDeviceConfEvent: %s InvokeID=0x%x Count=%d");
QVO_CONF(TPCSTASendDTMFConfEventMsg, 131, F::kEmpty, R::kNone, P::kPlain,
         "CSTASendDTMFConfEventMsg: %s InvokeID=0x%x");
QVO_CONF(TPCSTAAssociateDataConfEventMsg, 133, F::kEmpty, R::kNone, P::kPlain,
         "TPCSTAAssociateDataConfEventMsg: %s InvokeID=0x%x");
QVO_CONF(TPCSTASupervisorAssistConfEventMsg, 135, F::kNewCall, R::kLine, P::kPlain,
         "CSTASupervisorAssistConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTAEmergencyCallConfEventMsg, 138, F::kNewCall, R::kLine, P::kPlain,
         "CSTAEmergencyCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTASuperviseCallConfEventMsg, 141, F::kNewCall, R::kLine, P::kPlain,
         "CSTASuperviseCallConfEvent: %s InvokeID=0x%x");
// The 64 bytes of settings are in the fixed part, yet the plain print kind leaves them out of the
// first line.
QVO_CONF(TPCSTAAgentDeskSettingsConfEventMsg, 148, F::kDeskSettings, R::kNone, P::kPlain,
         "CSTAAgentDeskSettingsConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTASetDeviceAttributesConfEventMsg, 157, F::kEmpty, R::kNone, P::kPlain,
         "CSTASetDeviceAttributesConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTANetTakeBacknXferCallConfEventMsg, 204, F::kEmpty, R::kNone, P::kPlain,
         "CSTANetTakeBacknXferCallConfEvent: %s InvokeID=0x%x");
QVO_CONF(TPCSTARecordCallConfEventMsg, 210, F::kEmpty, R::kNone, P::kPlain,
         "TPCSTARecordCallConfEventMsg: %s InvokeID=0x%x");
QVO_CONF(TPCSTAStopRecordCallConfEventMsg, 212, F::kEmpty, R::kNone, P::kPlain,
         "TPCSTAStopRecordCallConfEventMsg: %s InvokeID=0x%x");
#undef QVO_CONF

// Hands out the rows in rising eventType order. The array and the rows are static, so the caller
// frees nothing and may keep the pointers; `count` is written without a check and must not be
// null.
const ConfirmationSpec* const* AllConfirmationSpecs(size_t* count) {
    static const ConfirmationSpec* const kAll[] = {
        &TPCSTAAlternateCallConfEventMsg::kSpec,
        &TPCSTAAnswerCallConfEventMsg::kSpec,
        &TPCSTACallCompletionConfEventMsg::kSpec,
        &TPCSTAClearCallConfEventMsg::kSpec,
        &TPCSTAClearConnectionConfEventMsg::kSpec,
        &TPCSTAConferenceCallConfEventMsg::kSpec,
        &TPCSTAConsultationCallConfEventMsg::kSpec,
        &TPCSTADeflectCallConfEventMsg::kSpec,
        &TPCSTAPickupCallConfEventMsg::kSpec,
        &TPCSTAGroupPickupCallConfEventMsg::kSpec,
        &TPCSTAHoldCallConfEventMsg::kSpec,
        &TPCSTAMakeCallConfEventMsg::kSpec,
        &TPCSTAMakePredictiveCallConfEventMsg::kSpec,
        &TPCSTAQueryMwiConfEventMsg::kSpec,
        &TPCSTAQueryDndConfEventMsg::kSpec,
        &TPCSTAQueryFwdConfEventMsg::kSpec,
        &TPCSTAQueryAgentStateConfEventMsg::kSpec,
        &TPCSTAQueryLastNumberConfEventMsg::kSpec,
        &TPCSTAQueryDeviceInfoConfEventMsg::kSpec,
        &TPCSTAReconnectCallConfEventMsg::kSpec,
        &TPCSTARetrieveCallConfEventMsg::kSpec,
        &TPCSTASetMwiConfEventMsg::kSpec,
        &TPCSTASetDndConfEventMsg::kSpec,
        &TPCSTASetFwdConfEventMsg::kSpec,
        &TPCSTASetAgentStateConfEventMsg::kSpec,
        &TPCSTATransferCallConfEventMsg::kSpec,
        &TPCSTAUniversalFailureConfEventMsg::kSpec,
        &TPCSTAEscapeServiceConfEventMsg::kSpec,
        &TPCSTASnapshotCallConfEventMsg::kSpec,
        &TPCSTASnapshotDeviceConfEventMsg::kSpec,
        &TPCSTASendDTMFConfEventMsg::kSpec,
        &TPCSTAAssociateDataConfEventMsg::kSpec,
        &TPCSTASupervisorAssistConfEventMsg::kSpec,
        &TPCSTAEmergencyCallConfEventMsg::kSpec,
        &TPCSTASuperviseCallConfEventMsg::kSpec,
        &TPCSTAAgentDeskSettingsConfEventMsg::kSpec,
        &TPCSTASetDeviceAttributesConfEventMsg::kSpec,
        &TPCSTANetTakeBacknXferCallConfEventMsg::kSpec,
        &TPCSTARecordCallConfEventMsg::kSpec,
        &TPCSTAStopRecordCallConfEventMsg::kSpec,
    };
    *count = sizeof kAll / sizeof kAll[0];
    // The count comes from the array itself, so a new row needs no number changed. This list is
    // separate from kReaders below, and a class added to one does not appear in the other.
    return kAll;
}

namespace {

// Wraps the received-image constructor in a plain function, since the address of a constructor
// cannot be taken for a table. The object comes back even when the constructor refused the image,
// so a non-null result alone says nothing about Constructed().
template <class T>
std::unique_ptr<TPCSTAConfEventMsg> Read(uint16_t peripheralId, const CSTAImage& received,
                                         const uint8_t* area2) {
    return std::make_unique<T>(peripheralId, received, area2);
}

// The same wrapper for the constructor of a new message with its defaults; the result is owned by
// the caller through the base pointer.
template <class T>
std::unique_ptr<TPCSTAConfEventMsg> New(uint16_t peripheralId, int32_t invokeId, int32_t clientInvokeId) {
    return std::make_unique<T>(peripheralId, invokeId, clientInvokeId);
}

using Reader = std::unique_ptr<TPCSTAConfEventMsg> (*)(uint16_t, const CSTAImage&, const uint8_t*);
using Maker = std::unique_ptr<TPCSTAConfEventMsg> (*)(uint16_t, int32_t, int32_t);
// Ties one eventType, through its description row, to the two functions that create its class. The
// eventType is not stored again here, so it has a single source in kSpec.
struct ReaderRow {
    const ConfirmationSpec* spec;
    Reader read;
    Maker make;
};

// Naming the class once fills all three members, so a row cannot pair the description of one class
// with the functions of another.
#define QVO_READER(Class) \
    { &Class::kSpec, Read<Class>, New<Class> }
// Both lookups below go through this table. A class declared in the header and described above
// still cannot be read or made by eventType until it has a row here. The order matters only if two
// rows share an eventType, because the first match wins; the values above are all different.
const ReaderRow kReaders[] = {
    QVO_READER(TPCSTAAlternateCallConfEventMsg),
    QVO_READER(TPCSTAAnswerCallConfEventMsg),
    QVO_READER(TPCSTACallCompletionConfEventMsg),
    QVO_READER(TPCSTAClearCallConfEventMsg),
    QVO_READER(TPCSTAClearConnectionConfEventMsg),
    QVO_READER(TPCSTAConferenceCallConfEventMsg),
    QVO_READER(TPCSTAConsultationCallConfEventMsg),
    QVO_READER(TPCSTADeflectCallConfEventMsg),
    QVO_READER(TPCSTAPickupCallConfEventMsg),
    QVO_READER(TPCSTAGroupPickupCallConfEventMsg),
    QVO_READER(TPCSTAHoldCallConfEventMsg),
    QVO_READER(TPCSTAMakeCallConfEventMsg),
    QVO_READER(TPCSTAMakePredictiveCallConfEventMsg),
    QVO_READER(TPCSTAQueryMwiConfEventMsg),
    QVO_READER(TPCSTAQueryDndConfEventMsg),
    QVO_READER(TPCSTAQueryFwdConfEventMsg),
    QVO_READER(TPCSTAQueryAgentStateConfEventMsg),
    QVO_READER(TPCSTAQueryLastNumberConfEventMsg),
    QVO_READER(TPCSTAQueryDeviceInfoConfEventMsg),
    QVO_READER(TPCSTAReconnectCallConfEventMsg),
    QVO_READER(TPCSTARetrieveCallConfEventMsg),
    QVO_READER(TPCSTASetMwiConfEventMsg),
    QVO_READER(TPCSTASetDndConfEventMsg),
    QVO_READER(TPCSTASetFwdConfEventMsg),
    QVO_READER(TPCSTASetAgentStateConfEventMsg),
    QVO_READER(TPCSTATransferCallConfEventMsg),
    QVO_READER(TPCSTAUniversalFailureConfEventMsg),
    QVO_READER(TPCSTAEscapeServiceConfEventMsg),
    QVO_READER(TPCSTASnapshotCallConfEventMsg),
    QVO_READER(TPCSTASnapshotDeviceConfEventMsg),
    QVO_READER(TPCSTASendDTMFConfEventMsg),
    QVO_READER(TPCSTAAssociateDataConfEventMsg),
    QVO_READER(TPCSTASupervisorAssistConfEventMsg),
    QVO_READER(TPCSTAEmergencyCallConfEventMsg),
    QVO_READER(TPCSTASuperviseCallConfEventMsg),
    QVO_READER(TPCSTAAgentDeskSettingsConfEventMsg),
    QVO_READER(TPCSTASetDeviceAttributesConfEventMsg),
    QVO_READER(TPCSTANetTakeBacknXferCallConfEventMsg),
    QVO_READER(TPCSTARecordCallConfEventMsg),
    QVO_READER(TPCSTAStopRecordCallConfEventMsg),
};
#undef QVO_READER

}  // namespace

// Chooses the class by eventType alone; eventClass, list bounds and area 2 are judged by the
// constructor that the row calls. For eventType 14 the loop passes the rows 2 to 12 and builds a
// consultation call confirmation from the seventh.
std::unique_ptr<TPCSTAConfEventMsg> ReadConfirmation(uint16_t peripheralId, const CSTAImage& received,
                                                     const uint8_t* receivedArea2) {
    for (const ReaderRow& row : kReaders) {
        if (row.spec->eventType == received.EventType())
            return row.read(peripheralId, received, receivedArea2);
    }
    // Null means that no class has this eventType, for instance 13. That differs from an object
    // whose Constructed() is false, where the class was found but its image was refused, so
    // callers have to test both.
    return nullptr;
}

// Searches the same table as ReadConfirmation, so an eventType that can be made can also be read.
// The first two parameters are both uint16_t: exchanging them compiles, and then the peripheral id
// is looked up as an eventType.
std::unique_ptr<TPCSTAConfEventMsg> NewConfirmation(uint16_t eventType, uint16_t peripheralId,
                                                    int32_t invokeId, int32_t clientInvokeId) {
    for (const ReaderRow& row : kReaders) {
        // The fixed part and record are filled only with the constructor's defaults at this point;
        // the caller sets the class's own values through the setters afterwards.
        if (row.spec->eventType == eventType) return row.make(peripheralId, invokeId, clientInvokeId);
    }
    // Reached for an eventType without a row, such as a request's own odd number 1; callers that
    // pass on a computed eventType need to test for null before using a setter.
    return nullptr;
}
