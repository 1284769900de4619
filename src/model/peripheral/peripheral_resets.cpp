// Resets of a peripheral's data after a loss of the peripheral, the resynchronisation marks of its tables,
// the restart of its services after a central restart, and its requests to the central side (temporary
// agent ID range, peripheral time).
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/tables/route_periph.h"
#include "platform/byte_order.h"

namespace {

// Peripheral-data messages to the central controller.
constexpr uint8_t kGetPeripheralTimeResp = 16;
constexpr uint8_t kGetPeripheralTempIDReq = 20;

}  // namespace

// Marks one table for resynchronisation by setting bit 0 of its flag word; TakeTableSync later
// reads and clears that bit for the types it knows. Returns 0 for an accepted type and 5 for an
// unknown one. The flag argument matters only to type 1, the other cases ignore it.
int32_t Peripheral::SyncTable(int32_t tableType, int32_t flag) {
    if (LNQGetTraceMask() & 0x8)
        QtfTrace(0, "SyncTable %d request on Peripheral %d.", tableType, m_PeripheralID);
    switch (tableType) {
        case 1:
            // The agent table is the one type that is also synchronised at once through the agent
            // services. TakeTableSync has no entry for type 1, so it does not consume this mark.
            m_AgentTableFlags |= 1;
            GetPeripheralAgentServices().SyncAgentStateTable(*this, flag);
            return 0;
        case 2:
            m_AgentGroupTableFlags |= 1;
            return 0;
        case 4:
            m_ServiceTableFlags |= 1;
            return 0;
        case 6:
            m_RouteTableFlags |= 1;
            return 0;
        case 8:
            m_TrunkGroupTableFlags |= 1;
            return 0;
        case 10:
            m_PeripheralPerformFlags |= 1;
            return 0;
        case 13:
            m_NetworkTrunkGroupTableFlags |= 1;
            return 0;
        // Type 15 is accepted without leaving a mark, so a later TakeTableSync(15) returns false.
        case 15:
            return 0;
        default:
            return 5;
    }
}

// Test-and-clear counterpart of SyncTable. Several SyncTable calls for one table before the next
// take collapse into a single true result, and the following call returns false until the table is
// marked again.
bool Peripheral::TakeTableSync(int32_t tableType) {
    int32_t* flags = tableType == 2    ? &m_AgentGroupTableFlags
                     : tableType == 4  ? &m_ServiceTableFlags
                     : tableType == 6  ? &m_RouteTableFlags
                     : tableType == 8  ? &m_TrunkGroupTableFlags
                     : tableType == 10 ? &m_PeripheralPerformFlags
                     : tableType == 13 ? &m_NetworkTrunkGroupTableFlags
                                       : nullptr;
    // A type without a flag word gives the same answer as a table that is not marked. Only bit 0
    // is tested and cleared, so other bits in the word survive.
    if (flags == nullptr || (*flags & 1) == 0) return false;
    *flags &= ~1;
    return true;
}

// Hands out the address of the counter itself, so the caller can read and change it in place.
// Types outside the list, the agent table (1) among them, give null, which the caller has to check
// before use.
int32_t* Peripheral::RTPassCounter(int32_t tableType) {
    switch (tableType) {
        case 2:
            return &m_NumAgentGroupRTUpdates;
        case 4:
            return &m_NumServiceRTUpdates;
        case 6:
            return &m_NumRouteRTUpdates;
        case 8:
            return &m_NumTrunkGroupRTUpdates;
        case 10:
            return &m_NumPeripheralRTUpdates;
        case 13:
            return &m_NumNetworkTrunkGroupRTUpdates;
        default:
            return nullptr;
    }
}

// Works like RTPassCounter but covers two more types, 1 and 23, so a type that has a selector here
// does not necessarily have a pass counter. The pointer refers to a member and must not outlive
// the peripheral.
int32_t* Peripheral::TempFileSelector(int32_t tableType) {
    switch (tableType) {
        case 1:
            return &m_AgentTmpFileSelector;
        case 2:
            return &m_AgentGroupTmpFileSelector;
        case 4:
            return &m_ServiceTmpFileSelector;
        case 6:
            return &m_RouteTmpFileSelector;
        case 8:
            return &m_TrunkGroupTmpFileSelector;
        case 10:
            return &m_PeripheralTmpFileSelector;
        case 13:
            return &m_NetworkTrunkGroupTmpFileSelector;
        case 23:
            return &m_AgentSkillGroupTmpFileSelector;
        default:
            return nullptr;
    }
}

// Returns the peripheral's calls, groups, services, routes and meters to a starting state. The
// flag reaches the voice domains, the routes and the voice performance data; skill groups and
// services get a fixed 1 instead. The link state is not changed here, so a caller that wants the
// link down calls SetState itself.
void Peripheral::ResetPeripheralDataObjects(int32_t flag) {
    LNQEventDataI1(kEventPeripheralDataReset, 0, 0, 0, nullptr, m_PeripheralID);
    Event(kEventPeripheralDataReset);
    m_Calls.TerminateAllCalls(1);
    m_Calls.RemoveAllPendingPreRoutedCalls();
    GetPeripheralAgentServices().ResetVoiceDomains(*this, flag);
    PeripheralStatisticsServices& statistics = GetPeripheralStatisticsServices();
    statistics.ReinitializeSkillGroups(*this, 1);
    // Client types 51, 52 and 54 keep their trunk states and trunk groups through this reset.
    if (m_ClientType != 51 && m_ClientType != 52 && m_ClientType != 54) {
        GetPeripheralTrunkServices().SetTrunkStatesUnknown(*this);
        statistics.ReinitializeTrunkGroups(*this);
    }
    statistics.ReinitializeServices(*this, 1);
    // Every route withdraws this peripheral's levels and starts a fresh image; with the flag a route that
    // only this peripheral uses also starts its buckets anew.
    m_Tables.ForEachRoute([flag](RoutePeriph& route) {
        route.Reset(flag != 0);
        return true;
    });
    // A missing voice performance object is only traced; the routing meters below are still reset.
    if (!GetPeripheralPerformServices().ReinitializeVoice(*this, flag)) {
        QtfTrace(
            0,
            "Peripheral::ResetPeripheralDataObjects -Voice MRD Peripheral Performance Object not found on "
            "PID:%d!",
            m_PeripheralID);
    }
    GetPeripheralRoutingServices().ResetMeters(*this);
}

void Peripheral::RestartServices(uint32_t dateTime) {
    // The mark is cleared even when GetPeripheralsTempIDReq decides to send nothing, so the
    // request is attempted once per mark.
    if (m_TempIDRangeNeeded != 0) {
        GetPeripheralsTempIDReq();
        m_TempIDRangeNeeded = 0;
    }
    GetPeripheralStatisticsServices().SetLastHalfHourUpdateTime(*this, dateTime);
    GetPeripheralPerformServices().SetLastHalfHourUpdateTime(*this, dateTime);
    PeripheralDataService& data = GetPeripheralDataService();
    // An active peripheral that the form does not hold back gets both request timers and is
    // finished. Any other peripheral, including an active one that is held back, goes on to the
    // application path check below and gets at most the PD timer, started with 1 instead of 0.
    if (m_State == QTF_ACTIVE && !GetPeripheralQtfForm().HoldsServicesBackOnRestart(*this)) {
        data.StartPDRequestTimer(*this, 0);
        GetPeripheralRoutingServices().StartRCRequestTimer(*this);
        return;
    }
    if (!data.HasActiveApplicationPath()) return;
    data.StartPDRequestTimer(*this, 1);
    if (GetQtfLinkEnvironment().Settings().TraceTaskOrPDMessages) {
        QtfTrace(
            0, "Peripheral::RestartServices - Sending START_PD_REQ for active MRD pairs on PeripheralID:%d.",
            m_PeripheralID);
    }
}

void Peripheral::GetPeripheralsTempIDReq() {
    const QtfLinkSettings settings = GetQtfLinkEnvironment().Settings();
    // A peripheral of client type 13 under a KQ of type 51 or 54 asks for no range. The return
    // comes before the increment, so a skipped request uses up no transaction ID.
    if ((settings.KQClientType == 51 || settings.KQClientType == 54) && m_ClientType == 13) {
        if ((settings.KQClientType == 51 || settings.KQClientType == 52) && settings.TraceSimplified) {
            QtfTrace(
                0, "Peripheral::GetPeripheralsTempIDReq - !INFORM! - Ignoring Temp ID Request for IVR PID:%d",
                m_PeripheralID);
        }
        return;
    }
    ++m_PDServiceTransactionID;
    // uint16 PD service peripheral ID; two bytes not written; int32 transaction ID (the counter's low 16
    // bits, sign-extended).
    std::vector<uint8_t> body(8, 0);
    platform::StoreU16(body.data(), static_cast<uint16_t>(m_PDServicePeripheralID));
    // The cast keeps the ID within -32768 to 32767: a counter of 32767 is sent as 32767, 32768 as
    // -32768, 65535 as -1 and 65536 as 0. The member itself keeps its full value.
    const int32_t transaction = static_cast<int16_t>(m_PDServiceTransactionID & 0xFFFF);
    platform::StoreU32(body.data() + 4, static_cast<uint32_t>(transaction));
    GetPeripheralOutput().SendToKQAgent(kGetPeripheralTempIDReq, 2, body);
}

void Peripheral::GetPeripheralTimeResp(int32_t first, int32_t second) {
    // uint16 PD service peripheral ID; int32 first value; int32 second value (packed, 10 bytes).
    std::vector<uint8_t> body(10, 0);
    platform::StoreU16(body.data(), static_cast<uint16_t>(m_PDServicePeripheralID));
    // The two values follow the 16-bit ID directly at offsets 2 and 6, without the two-byte gap
    // that the temporary ID request has.
    platform::StoreU32(body.data() + 2, static_cast<uint32_t>(first));
    platform::StoreU32(body.data() + 6, static_cast<uint32_t>(second));
    GetPeripheralOutput().SendToKQAgent(kGetPeripheralTimeResp, 1, body);
}
