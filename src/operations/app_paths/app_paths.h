// AppPaths: the control block's operations on its application tables (instances, paths, members), the list
// of active paths and the pending-down list of path members. A path comes up with its first client session
// (its members' MRDs get the peripheral-data service on their peripherals) and goes down with its last; its
// members then wait on the pending-down list until their MRD's task life has passed and are taken out of
// service on their peripheral. Built on the stack over the process's control block; the tables live in the
// block. Main thread only.
#pragma once

#include <cstdint>

#include "config/decoders/config_events.h"

class ApplicationInstance;
class ApplicationPath;
class ApplicationPathMember;
class QVOCtrlBlock;
class StdObjectArray;
struct ObjectList;
namespace config_rows {
class ApplicationInstanceConfigRecord;
class ApplicationPathConfigRecord;
class ApplicationPathMemberConfigRecord;
}  // namespace config_rows

// AddActiveApplicationPath results.
inline constexpr int32_t kAppPathAdded = 0;
inline constexpr int32_t kAppPathNotFound = 25;
inline constexpr int32_t kAppPathMaxClients = 35;

// LNQ events of the application tables: those of every configuration table (config/decoders/config_events.h).
inline constexpr uint32_t kEventConfigAddExisting = config_events::kEventDuplicateAdd;
inline constexpr uint32_t kEventConfigDeleteMissing = config_events::kEventDeleteMissing;
inline constexpr uint32_t kEventConfigUpdateMissing = config_events::kEventUpdateMissing;
inline constexpr uint32_t kEventConfigBadOperation = config_events::kEventBadOperation;

class AppPaths {
  public:
    explicit AppPaths(QVOCtrlBlock& block) : m_Block(block) {}

    // ---- configuration rows (tables 29, 30, 31) ----
    void ConfigureApplicationInstance(const config_rows::ApplicationInstanceConfigRecord& record);
    void ConfigureApplicationPath(const config_rows::ApplicationPathConfigRecord& record);
    void ConfigureApplicationPathMember(const config_rows::ApplicationPathMemberConfigRecord& record);
    void AddApplicationInstance(const config_rows::ApplicationInstanceConfigRecord& record);
    void AddApplicationPath(const config_rows::ApplicationPathConfigRecord& record);
    void AddApplicationPathMember(const config_rows::ApplicationPathMemberConfigRecord& record);
    void RemoveApplicationInstance(int32_t instanceID);
    void RemoveApplicationPath(int32_t pathID);
    void RemoveApplicationPathMember(int32_t peripheralID, int32_t mrdID);
    void UpdateApplicationPathMember(ApplicationPathMember& member,
                                     const config_rows::ApplicationPathMemberConfigRecord& record);
    void ActivatePDServiceForMember(ApplicationPathMember& member);

    // ---- look-ups ----
    ApplicationInstance* FindApplicationInstance(int32_t instanceID);
    ApplicationPath* FindApplicationPath(int32_t pathID);
    ApplicationPathMember* FindApplicationPathMember(int32_t peripheralID, int32_t mrdID);
    // New arrays (the caller deletes the array, not the elements).
    StdObjectArray* GetApplicationPathMembers(int32_t pathID);
    StdObjectArray* GetActiveApplicationPaths();
    ApplicationPath* FindActiveApplicationPath(int32_t pathID);
    ApplicationPath* GetActiveApplicationPath(int32_t index);
    int32_t GetNumActiveApplicationPaths() const;

    // ---- client sessions ----
    int32_t AddActiveApplicationPath(int32_t pathID, int32_t side, int32_t sessionID, bool* alreadyActive);
    int32_t RemoveActiveApplicationPath(int32_t pathID, int32_t side, int32_t sessionID);
    // The KVQ up request's answer of 0 for a path that was not yet active: online, PD service of its members.
    void BringPathOnline(int32_t pathID);
    void SetAppPathOutOfService(int32_t pathID, uint64_t time, int32_t side, int32_t sessionID);
    void AddAppPathMemInList(int32_t pathID, uint64_t time);
    void AddToPendingDownList(ApplicationPathMember& member, uint64_t time);
    void MonitorPendingDownAppPathMembers();
    // The path came up again: its members leave the pending-down list (from its head, up to the first member
    // of another path after one of this path); a member whose configuration row was deleted meanwhile logs
    // its MRD's agents out of its peripheral and goes.
    void CleanUpPendingDownPathMembers(int32_t pathID);
    void PostInitApplicationPathCleanup(int32_t pathID);
    void RemoveSessionsOfSide(int32_t side);
    // The link offsets of the block's instance and path tables and of its pending-down list.
    void SetUpTables();
    // A path leaves the active list (its destructor).
    void ForgetActivePath(ApplicationPath* path);
    // The block's list of members pending down (linked through m_PendingDownListThread; a member is in it
    // exactly while its m_IsPendingDown is set).
    ObjectList& PendingDownList();
    // Deletes a configured path at once (it leaves the active list on the way) and counts it off.
    void DeleteApplicationPath(ApplicationPath* path) { DeletePath(path); }

  private:
    void DeletePath(ApplicationPath* path);
    // A member pending down that the configuration no longer holds (a wipe) is to go when it leaves the list.
    void MarkDeletedIfUnconfigured(ApplicationPathMember& member);
    uint64_t Now() const;

    QVOCtrlBlock& m_Block;
};

// Installs the application tables and the link offsets of the block's tables and pending-down list.
void InstallAppPaths();
