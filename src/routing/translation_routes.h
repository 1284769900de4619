// The translation routes of the KQ's configuration (TranslationRoute: skill target id and type, kept in the
// control block's 37-bucket table, bucket = id modulo 37) with their configuration rows and dump, and the
// release of a translation route towards the central controller: IC_RELEASE_TRANSLATION_ROUTE_IND (class
// 129, type 18), a 16-byte record {uint16 physical controller id at 0, uint16 release code at 2, int32
// peripheral target id at 4, int32 router call key day at 8, int32 router call key id at 12}. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/rows/central_rows.h"
#include "controller/router_call_key.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class BucketTable;
class Peripheral;
class QVOCtrlBlock;
class RoutedCallObj;

// Release codes: the call arrived (or the route was used), the pre-routed call timed out, the routed call
// ended before the call arrived.
inline constexpr int32_t kReleaseArrived = 0;
inline constexpr int32_t kReleaseTimedOut = 1;
inline constexpr int32_t kReleaseRoutedCallEnded = 2;

inline constexpr uint32_t kEventTranslationRouteExists = 0xA1088071;
inline constexpr uint32_t kEventTranslationRouteNotFoundForRemove = 0xA1088072;
inline constexpr uint32_t kEventTranslationRouteNotFoundForUpdate = 0xA1088073;
inline constexpr uint32_t kEventTranslationRouteBadAction = 0xE1088074;

inline constexpr uint8_t kICReleaseTranslationRouteInd = 18;
inline constexpr size_t kReleaseTranslationRouteSize = 16;

class TranslationRoute : public StdObject {
    DECLARE_STD_CLASS(TranslationRoute)
  public:
    TranslationRoute() = default;
    TranslationRoute(int32_t skillTargetID, int32_t type);
    ~TranslationRoute() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Files the received route in the control block's table.
    void TransferComplete(int16_t version) override;

    // A row for this id takes its type; a row for another id is traced and changes nothing.
    void SetConfiguration(int32_t skillTargetID, int32_t type);
    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    int32_t GetType() const { return m_Type; }
    int32_t GetHashIndex() const { return m_HashIndex; }
    // "  %8d      %2d\n" (skill target id, type).
    void Dump(std::string& text) const;

    int32_t m_SkillTargetID = -1;
    int32_t m_Type = -1;
    int32_t m_HashIndex = -1;  // not transferred
    ObjectLink m_Link;         // its bucket; not transferred
    BucketTable* m_FiledIn = nullptr;
};

// One translation-route row of the central controller: action 1 add, 2 remove, 3 update.
void ConfigureTranslationRoute(QVOCtrlBlock& block, int32_t action, int32_t skillTargetID, int32_t type);
void AddTranslationRoute(QVOCtrlBlock& block, int32_t skillTargetID, int32_t type);
void RemoveTranslationRoute(QVOCtrlBlock& block, int32_t skillTargetID);
void RemoveAllTranslationRoutes(QVOCtrlBlock& block);
TranslationRoute* FindTranslationRoute(QVOCtrlBlock& block, int32_t skillTargetID);
void InitTranslationRouteTable(QVOCtrlBlock& block);
int32_t NumTranslationRoutes(QVOCtrlBlock& block);
// The admin dump of the translation routes: the header "SkillTargetID  Type\n", then one line a route.
std::string DumpTranslationRoutes(QVOCtrlBlock& block);

// The 16-byte record of the release.
std::array<uint8_t, kReleaseTranslationRouteSize> BuildReleaseTranslationRoute(int32_t physicalControllerID,
                                                                               int32_t releaseCode,
                                                                               int32_t peripheralTargetID,
                                                                               const RouterCallKey& key);
// Sends IC_RELEASE_TRANSLATION_ROUTE_IND to the central controller.
void ReleaseTranslationRouteInd(int32_t peripheralTargetID, int32_t releaseCode, const RouterCallKey& key);
// The translation route a routed call holds goes back with release code 2 and counts as aborted in the
// peripheral's routing client: 1 when a release was sent, 0 for none or a routed call without a target.
int32_t ReleaseTranslationRouteOfRoutedCall(Peripheral& peripheral, const RoutedCallObj* routedCall);
// The same for a target and key (an answer whose request is no longer pending).
void ReleaseHeldTranslationRoute(Peripheral& peripheral, int32_t peripheralTargetID,
                                 const RouterCallKey& key);

// Installs the translation routes as the translation-route table's provider and as the routing client the
// KQ-wide pre-routed call monitor asks (PreRoutedCallTimeouts).
void InstallTranslationRoutes();
