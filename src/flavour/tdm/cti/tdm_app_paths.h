// Application paths of qvo-tdm: a path is used by one application at a time (no path sessions, no limit of
// clients, no deferred removal of an active path). The up request and the down indication of the
// application, the loss of the CTI server, the periodic walk of the members pending down and the deletion
// of a configured path take the forms below; the configuration rows and the path's online record keep the
// common form (AppPaths). Main thread only.
#pragma once

#include <cstdint>

class CTIDispatcher;
class KVQMsg;
class QVOCtrlBlock;

namespace tdm_cti {

// Codes of the path-up response.
inline constexpr int32_t kAppPathInUse = 24;
inline constexpr int32_t kAppPathMissing = 25;

// 0 added to the active list, 24 already active (used by another application), 25 not configured.
int32_t AddActiveApplicationPath(QVOCtrlBlock& block, int32_t pathID);
// 1 when the path was active and has left the list, else 0 (also when the count and the list disagree).
int32_t RemoveActiveApplicationPath(QVOCtrlBlock& block, int32_t pathID);
// An active path goes offline: its texts cleared, status 0, every member at the head of the pending-down
// list with `time`, and its MRD's agents made not ready on the member's peripheral. A path that is not
// configured or not active is traced and left as it is.
void SetAppPathOutOfService(QVOCtrlBlock& block, int32_t pathID, uint64_t time);
// Members whose MRD's task life has passed since they went pending down go out of service on their
// peripheral (and leave the list; a member whose configuration was deleted is deleted then).
void MonitorPendingDownAppPathMembers(QVOCtrlBlock& block);
// KVQ_APP_PATH_UP_REQ and KVQ_APP_PATH_DOWN_IND of an application.
void ProcessApplicationPathUpReq(const KVQMsg& message);
void ProcessApplicationPathDownInd(const KVQMsg& message);
// The central controller deleted a configured path: it goes at once, active or not (leaving the active
// list first), and KVQ_APP_PATH_REMOVED_EVENT tells the applications.
void RemoveApplicationPath(QVOCtrlBlock& block, int32_t pathID);

// The path form (AppPathForm) and the KVQ handlers on the dispatcher.
void InstallTdmAppPaths(CTIDispatcher& dispatcher);

}  // namespace tdm_cti
