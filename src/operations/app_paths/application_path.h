// The multichannel application tables of the control block: ApplicationInstance (a client application the
// system knows), ApplicationPath (the road by which one instance serves media routing domains, with the
// client sessions that brought it up, its online status, ten application texts and a down cause),
// PathSession (one client session of a path) and ApplicationPathMember (one MRD and peripheral served by a
// path). Instances and paths are filed in the control block's 37-bucket tables by id; members live in its
// member array and, while pending down, in its pending-down list. All are state-transferred; instances and
// paths re-file themselves afterwards. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class BucketTable;
class QVOCtrlBlock;
namespace config_rows {
class ApplicationInstanceConfigRecord;
class ApplicationPathConfigRecord;
class ApplicationPathMemberConfigRecord;
}  // namespace config_rows

inline constexpr int32_t kAppPathTableSize = 37;
inline constexpr int32_t kMaxPathSessions = 4;
inline constexpr int32_t kAppPathTextCount = 10;
// A text keeps at most 40 characters.
inline constexpr int32_t kAppPathTextSize = 41;

class ApplicationInstance : public StdObject {
    DECLARE_STD_CLASS(ApplicationInstance)
  public:
    ApplicationInstance() = default;
    explicit ApplicationInstance(const config_rows::ApplicationInstanceConfigRecord& record);
    ~ApplicationInstance() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    void SetConfiguration(const config_rows::ApplicationInstanceConfigRecord& record);
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    int32_t GetApplicationInstanceID() const { return m_ApplicationInstanceID; }
    int32_t GetPermissionLevel() const { return m_PermissionLevel; }
    int32_t GetApplicationType() const { return m_ApplicationType; }
    const std::string& GetApplicationKey() const { return m_ApplicationKey; }

    int32_t m_ApplicationInstanceID = -1;
    int32_t m_PermissionLevel = -1;
    int32_t m_ApplicationType = 0;
    std::string m_ApplicationKey;
    int32_t m_Bucket = 0;
    ObjectLink m_Link;
    BucketTable* m_FiledIn = nullptr;
};

class PathSession : public StdObject {
    DECLARE_STD_CLASS(PathSession)
  public:
    PathSession() = default;
    // The side is the low 8 bits of the value given.
    PathSession(int32_t side, int32_t sessionID) : m_isSideA(side & 0xFF), m_sessionId(sessionID) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t m_isSideA = 0;
    int32_t m_sessionId = -1;
};

class ApplicationPath : public StdObject {
    DECLARE_STD_CLASS(ApplicationPath)
  public:
    ApplicationPath();
    explicit ApplicationPath(const config_rows::ApplicationPathConfigRecord& record);
    ~ApplicationPath() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    void SetConfiguration(const config_rows::ApplicationPathConfigRecord& record);
    // A new session in the first empty slot → false when all four are taken.
    bool AddSession(int32_t side, int32_t sessionID);
    // Whether a slot holds the session of that side (low 8 bits).
    bool HasSession(int32_t side, int32_t sessionID) const;
    // Session id -1 empties every slot; otherwise the first slot of that session and side (low 8 bits) →
    // whether a slot was emptied.
    bool RemoveSession(int32_t side, int32_t sessionID);
    void RemoveSessionsOfSide(int32_t side);
    int32_t CountSessions() const;
    // Status 1 online, 0 offline; a change sends the path's real-time record.
    void SetStatus(int32_t status);
    // Sends the path's real-time record: with force the status, the seconds online (when online) and every
    // text, else only the modified texts; nothing when no element is written.
    void SendRealTimeUpdate(int32_t force);
    // Ten texts of a KVQ set-application-path-data message (a null text is empty); changed ones are kept
    // (40 characters at most) and sent.
    void UpdateTexts(const char* const texts[kAppPathTextCount]);
    void ClearTexts();
    int32_t GetDownCause() const { return static_cast<int32_t>(m_ApplicationPathDownCause); }
    void SetDownCause(int32_t cause) { m_ApplicationPathDownCause = static_cast<uint32_t>(cause); }
    int32_t GetDeletePending() const { return m_DeletePending; }
    int32_t GetStatus() const { return m_ApplicationStatus; }
    const char* GetText(int32_t index) const { return m_ApplicationText[index]; }
    PathSession* GetSession(int32_t slot) const;
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    int32_t GetApplicationPathID() const { return m_ApplicationPathID; }
    int32_t GetApplicationInstanceID() const { return m_ApplicationInstanceID; }

    int32_t m_ApplicationPathID = -1;
    int32_t m_ApplicationInstanceID = -1;
    char m_ApplicationText[kAppPathTextCount][kAppPathTextSize] = {};
    int32_t m_TextModified[kAppPathTextCount] = {};
    uint64_t m_OnlineStatusDateTime = 0;
    int32_t m_ApplicationStatus = 0;
    uint32_t m_ApplicationPathDownCause = 0xFFFFFFFF;
    StdObjectArray m_AppPathSessions;
    int32_t m_MultipleClientsAllowed = 0;
    int32_t m_DeletePending = 0;
    int32_t m_Bucket = 0;
    ObjectLink m_Link;
    BucketTable* m_FiledIn = nullptr;
};

class ApplicationPathMember : public StdObject {
    DECLARE_STD_CLASS(ApplicationPathMember)
  public:
    ApplicationPathMember() = default;
    explicit ApplicationPathMember(const config_rows::ApplicationPathMemberConfigRecord& record);
    void DefineFields(int16_t version, int32_t withStatics) override;

    void SetConfiguration(const config_rows::ApplicationPathMemberConfigRecord& record);
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    int32_t m_ApplicationPathID = -1;
    int32_t m_MRDomainID = -1;
    int32_t m_PeripheralID = -1;
    ObjectLink m_PendingDownListThread;
    uint64_t m_DateTimeAddedToPendingDownList = 0;
    int32_t m_IsPendingDown = 0;
    int32_t m_DeletePending = 0;
};

// The real-time record of a path goes to the central controller through this sender (PD message type 24,
// table 19); tests install a recorder. The body is the WZU table update as built.
class AppPathRecordSender {
  public:
    virtual ~AppPathRecordSender() = default;
    virtual void Send(const uint8_t* body, uint32_t length);
};
AppPathRecordSender& GetAppPathRecordSender();
void SetAppPathRecordSender(AppPathRecordSender* sender);

// The table of a control block with its link offset set.
BucketTable& ApplicationInstanceTableOf(QVOCtrlBlock& block);
BucketTable& ApplicationPathTableOf(QVOCtrlBlock& block);

// Whether paths keep their client sessions (qvo-tvl); qvo-tdm keeps none, and a path leaves the active list
// with any session's end.
void EnablePathSessions(bool on);
bool PathSessionsEnabled();
