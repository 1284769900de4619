// The KQ-wide real-time cycle of the shared network trunk groups: every 3 seconds one
// CTRLR_TABLE_UPDATE_IND (PD 24) of NETWORK_TRUNK_GROUP_TABLE under the physical controller id and
// peripheral -1 with the changed elements of every shared group (a full update, CTRLR_TABLE_UPDATE_SYNC_IND
// PD 25, after a sync request, then CTRLR_TABLE_UPDATE_SYNC_COMPLETE_IND PD 26), a full message continuing
// in the next; when a temp snapshot is due every group, shared or not, writes its two temp records. Then
// the rings of the shared groups advance. The shared routes run the same cycle in ROUTE_TABLE (table 6),
// and every configured route writes its records into the KQ's route temp file. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class KQRoute;
class NetworkTrunkGroupPerform;
class WZUTraceSink;

inline constexpr int32_t kPDCtrlrTableUpdate = 24;
inline constexpr int32_t kPDCtrlrTableUpdateSync = 25;
inline constexpr int32_t kPDCtrlrTableUpdateSyncComplete = 26;

struct KQRealTimeCycle {
    int32_t physicalControllerID = 0;
    bool fullUpdate = false;     // the table's sync bit was set (and is cleared by the caller)
    bool serviceActive = false;  // the controller data service: messages are sent only while active
    bool snapshotDue = false;
    int32_t snapshotTag = 0;
    uint32_t currentHalfHour = 0;  // the block's half-hour date-time, for the temp records
    int64_t nowMs = 0;             // controller clock, for the all-trunks-busy time
    // The real-time message display: every message that holds records is printed here as it is closed,
    // sent or not (none: no display); with the element detail of the peripheral-variable tracing.
    WZUTraceSink* display = nullptr;
    bool displayDetail = false;
};

// The PD message names of the real-time table updates (24, 25), for the flush traces.
const char* KQRealTimeMessageName(int32_t type);

// Sends the deltas of the shared groups among `groups` (table order); returns the PD 24/25 messages sent.
int32_t SendNetworkTrunkGroupRTDeltas(const KQRealTimeCycle& cycle,
                                      const std::vector<NetworkTrunkGroupPerform*>& groups);
// Advances the ring of every shared group.
void ActivateNextNetworkTrunkGroupRTBucket(const std::vector<NetworkTrunkGroupPerform*>& groups);

// The same for the routes: the deltas of the shared ones among the configured routes (table order) under
// table 6; the temp records of every configured one when a snapshot is due. Returns the messages sent.
int32_t SendRouteRTDeltas(const KQRealTimeCycle& cycle, const std::vector<KQRoute*>& configuredRoutes);
// Advances the ring of every shared route.
void ActivateNextRouteRTBucket(const std::vector<KQRoute*>& configuredRoutes);
