/*
 * Keeps the state of application paths and reports their changes as real-time table records. A
 * status or text change on an ApplicationPath builds a PathRecord in a local buffer, which is
 * closed, optionally printed, and handed to the installed AppPathRecordSender; the default one
 * writes it to the central controller. Instances and paths carry their own hash link and a pointer
 * to the table they are filed in, so destructors can unfile them and TransferComplete can file
 * them again after a state transfer. A path owns its PathSession objects through a fixed array of
 * slots, where null means free.
 */
#include "operations/app_paths/application_path.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "config/decoders/config_rows.h"
#include "config/ic_messages/ic_messages.h"
#include "controller/bucket_table.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/central/wzu_trace/wzu_trace.h"
#include "operations/app_paths/app_paths.h"
#include "transport/qvo_output.h"

IMPLEMENT_STD_CLASS(ApplicationInstance, StdObject)
IMPLEMENT_STD_CLASS(PathSession, StdObject)
IMPLEMENT_STD_CLASS(ApplicationPath, StdObject)
IMPLEMENT_STD_CLASS(ApplicationPathMember, StdObject)

namespace {

constexpr int kPDTableUpdate = 24;
constexpr int kApplicationPathTable = 19;
constexpr int kElementSecondsOnline = 2;
constexpr int kElementStatus = 3;
// The first of ten consecutive text elements: text index 0 goes out as element 4 and index 9 as
// element 13.
constexpr int kElementFirstText = 4;
constexpr uint32_t kWZUArea = 4003;
constexpr uint8_t kSubHeaderHeaderOnly = 2;

// Within these classes only the two path dump methods read this switch. AddSession does not test
// it, so whether a path is given sessions is up to the caller.
bool g_PathSessions = true;

// Gives null when there is no global information, so every user has to test the result: transfers
// then leave the object unfiled, and records carry controller id 0.
QVOCtrlBlock* Block() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
}

uint64_t Now() {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr ? global->GetCurrentTime() : 0;
}

// Whole seconds since `then`, rounded to the nearest.
int32_t SecondsSince(uint64_t then) {
    // Adding half a second of ticks before the integer division turns truncation into rounding: a
    // gap worth 2.4 seconds gives 2, one worth 2.6 gives 3.
    return static_cast<int32_t>((Now() - then + GlobalObject::kTicksPerSecond / 2) /
                                GlobalObject::kTicksPerSecond);
}

AppPathRecordSender g_DefaultSender;

}  // namespace

void EnablePathSessions(bool on) {
    g_PathSessions = on;
}
bool PathSessionsEnabled() {
    return g_PathSessions;
}

// The caller keeps ownership of the body, which is copied into the output area. A record that
// cannot be sent is dropped without a report, since the method returns nothing.
void AppPathRecordSender::Send(const uint8_t* body, uint32_t length) {
    GlobalInformation* info = GetGlobalInformation();
    if (info == nullptr) return;
    QVOOutput output(kDestinationCentralController, info->GetKQAgentXRBHandle(), 0, ic::kClassPD,
                     kPDTableUpdate, kSubHeaderHeaderOnly);
    // The length is not checked against this area, so a body must fit in 4004 bytes; PathRecord
    // builds its own in a buffer of 4003.
    uint8_t* area = output.ReserveHeader(4004);
    if (area == nullptr) return;
    std::memcpy(area, body, length);
    // Only the bytes used are flushed, not the whole reserved area.
    output.FlushLength(static_cast<int32_t>(length));
}

namespace {
AppPathRecordSender* g_InstalledSender = nullptr;
}
AppPathRecordSender& GetAppPathRecordSender() {
    return g_InstalledSender != nullptr ? *g_InstalledSender : g_DefaultSender;
}
// The sender is borrowed, not owned, so it must outlive its installation. Passing null brings the
// default sender back.
void SetAppPathRecordSender(AppPathRecordSender* sender) {
    g_InstalledSender = sender;
}

BucketTable& ApplicationInstanceTableOf(QVOCtrlBlock& block) {
    BucketTable& table = block.GetApplicationInstanceTable();
    // A negative offset means the table has not been prepared yet. Setting it here on first use
    // lets callers file entries without a separate setup step, provided they get the table through
    // this function.
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&ApplicationInstance::m_Link));
    return table;
}

BucketTable& ApplicationPathTableOf(QVOCtrlBlock& block) {
    BucketTable& table = block.GetApplicationPathTable();
    if (table.GetLinkOffset() < 0) table.SetLinkOffset(MemberOffsetOf(&ApplicationPath::m_Link));
    return table;
}

// ---- ApplicationInstance ----

ApplicationInstance::ApplicationInstance(const config_rows::ApplicationInstanceConfigRecord& record) {
    SetConfiguration(record);
}

// Unfiling has to come before the memory goes, because the link the table chains through is a
// member of this object.
ApplicationInstance::~ApplicationInstance() {
    BucketTable::Unfile(m_ApplicationInstanceID, this, m_Link, &m_FiledIn);
}

// A version of zero or less registers only the base class fields. The bucket, link and table
// pointer are left out on purpose to be rebuilt by TransferComplete, as they only have meaning
// inside one process.
void ApplicationInstance::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ApplicationInstanceID, FT_LONG);
    STD_FIELD(m_PermissionLevel, FT_LONG);
    STD_FIELD(m_ApplicationType, FT_LONG);
    STD_FIELD(m_ApplicationKey, FT_STD_STRING);
    (void)withStatics;
}

void ApplicationInstance::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Bucket = BucketTable::BucketOf(m_ApplicationInstanceID, kAppPathTableSize);
    // The link and table pointer are cleared before filing, so that no leftover value is taken for
    // membership in a table. If there is no control block, the instance stays unfiled with a null
    // table pointer.
    m_Link.Reset();
    m_FiledIn = nullptr;
    if (QVOCtrlBlock* block = Block())
        ApplicationInstanceTableOf(*block).File(m_ApplicationInstanceID, this, &m_FiledIn);
}

// Fills the fields and the bucket but files nothing. The destructor unfiles by the current id, so
// an instance that is already filed must keep its id when it is configured again.
void ApplicationInstance::SetConfiguration(const config_rows::ApplicationInstanceConfigRecord& record) {
    m_ApplicationInstanceID = record.GetApplicationInstanceID();
    m_PermissionLevel = record.GetPermissionLevel();
    m_ApplicationType = record.GetApplicationType();
    m_ApplicationKey = record.GetApplicationKey();
    m_Bucket = BucketTable::BucketOf(m_ApplicationInstanceID, kAppPathTableSize);
}

void ApplicationInstance::Dump(std::string& text) const {
    char line[512];
    std::snprintf(line, sizeof line, "     %8d           %8d      %8d       %s\n", m_ApplicationInstanceID,
                  m_PermissionLevel, m_ApplicationType, m_ApplicationKey.c_str());
    text += line;
}

void ApplicationInstance::DumpHeader(std::string& text) {
    text += "ApplicationInstanceID PermissionLevel ApplicationKey\n";
}

// ---- PathSession ----

void PathSession::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_isSideA, FT_BOOL);
    STD_FIELD(m_sessionId, FT_LONG);
    (void)withStatics;
}

// ---- ApplicationPath ----

ApplicationPath::ApplicationPath() {
    // Creates the slots up front. AddSession looks for an empty slot and does not grow the array,
    // so this size is the limit on sessions per path.
    m_AppPathSessions.SetSize(kMaxPathSessions);
}

// Delegates to the default constructor first, so that the session slots exist for configured paths
// too.
ApplicationPath::ApplicationPath(const config_rows::ApplicationPathConfigRecord& record) : ApplicationPath() {
    SetConfiguration(record);
}

ApplicationPath::~ApplicationPath() {
    BucketTable::Unfile(m_ApplicationPathID, this, m_Link, &m_FiledIn);
    // The path owns its sessions, so each is destroyed here and its slot cleared, leaving no
    // dangling pointer in the array.
    for (int32_t slot = 0; slot < m_AppPathSessions.GetSize(); ++slot) {
        if (StdObjectBase* session = m_AppPathSessions.GetAt(slot)) DestroyObject(session);
        m_AppPathSessions.SetAt(slot, nullptr);
    }
    // A wipe of the configuration deletes paths that may still be active: the active list (which does not
    // own them) lets them go.
    if (QVOCtrlBlock* block = Block()) AppPaths(*block).ForgetActivePath(this);
}

void ApplicationPath::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ApplicationPathID, FT_LONG);
    STD_FIELD(m_ApplicationInstanceID, FT_LONG);
    static const char* const kTextNames[kAppPathTextCount] = {
        "m_ApplicationText1", "m_ApplicationText2", "m_ApplicationText3", "m_ApplicationText4",
        "m_ApplicationText5", "m_ApplicationText6", "m_ApplicationText7", "m_ApplicationText8",
        "m_ApplicationText9", "m_ApplicationText10"};
    // Each text is registered as its own fixed buffer of 41 bytes, terminator included, under its
    // own name.
    for (int32_t i = 0; i < kAppPathTextCount; ++i)
        AddField(m_ApplicationText[i], FT_CHAR_BUFFER, kAppPathTextSize, kTextNames[i]);
    // The modified marks travel with the texts, so a change not yet reported is still marked after
    // a transfer.
    STD_FIELD(m_TextModified, FT_OPAQUE);
    STD_FIELD(m_OnlineStatusDateTime, FT_TIME);
    STD_FIELD(m_ApplicationStatus, FT_LONG);
    STD_FIELD(m_ApplicationPathDownCause, FT_ULONG);
    AddField(&m_AppPathSessions, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_AppPathSessions)),
             "m_AppPathSessions");
    STD_FIELD(m_MultipleClientsAllowed, FT_BOOL);
    STD_FIELD(m_DeletePending, FT_BOOL);
    (void)withStatics;
}

void ApplicationPath::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    m_Bucket = BucketTable::BucketOf(m_ApplicationPathID, kAppPathTableSize);
    // As with instances, the old link state is discarded before the path is filed under its
    // transferred id. Sessions, status and texts need no rebuilding here, as they are registered
    // fields.
    m_Link.Reset();
    m_FiledIn = nullptr;
    if (QVOCtrlBlock* block = Block())
        ApplicationPathTableOf(*block).File(m_ApplicationPathID, this, &m_FiledIn);
}

// Touches only the ids and the bucket. Status, texts, sessions and down cause survive, so a live
// path can be configured again without losing its running state.
void ApplicationPath::SetConfiguration(const config_rows::ApplicationPathConfigRecord& record) {
    m_ApplicationPathID = record.GetApplicationPathID();
    m_ApplicationInstanceID = record.GetApplicationInstanceID();
    m_Bucket = BucketTable::BucketOf(m_ApplicationPathID, kAppPathTableSize);
}

PathSession* ApplicationPath::GetSession(int32_t slot) const {
    if (slot < 0 || slot >= m_AppPathSessions.GetSize()) return nullptr;
    // The cast is unchecked and relies on the array holding nothing but PathSession objects, which
    // is what AddSession puts there.
    return static_cast<PathSession*>(m_AppPathSessions.GetAt(slot));
}

// Takes the lowest free slot, so a gap is reused: with slots 0 to 2 filled and slot 1 then
// removed, the next session lands in slot 1. Duplicates are not looked for; a caller that wants a
// session once can ask HasSession first.
bool ApplicationPath::AddSession(int32_t side, int32_t sessionID) {
    for (int32_t slot = 0; slot < m_AppPathSessions.GetSize(); ++slot) {
        if (m_AppPathSessions.GetAt(slot) != nullptr) continue;
        auto* session = new PathSession(side, sessionID);
        session->Register();
        m_AppPathSessions.SetAt(slot, session);
        return true;
    }
    return false;
}

bool ApplicationPath::HasSession(int32_t side, int32_t sessionID) const {
    for (int32_t slot = 0; slot < m_AppPathSessions.GetSize(); ++slot) {
        const PathSession* session = GetSession(slot);
        // The stored side was already cut to 8 bits, so the argument is cut the same way; a side
        // of 0x101 matches a session stored as 1.
        if (session != nullptr && session->m_sessionId == sessionID && session->m_isSideA == (side & 0xFF))
            return true;
    }
    return false;
}

bool ApplicationPath::RemoveSession(int32_t side, int32_t sessionID) {
    // Here -1 is a wildcard and the side is ignored. The answer is true even if all slots were
    // already empty.
    if (sessionID == -1) {
        for (int32_t slot = 0; slot < m_AppPathSessions.GetSize(); ++slot) {
            if (StdObjectBase* session = m_AppPathSessions.GetAt(slot)) DestroyObject(session);
            m_AppPathSessions.SetAt(slot, nullptr);
        }
        return true;
    }
    for (int32_t slot = 0; slot < m_AppPathSessions.GetSize(); ++slot) {
        PathSession* session = GetSession(slot);
        if (session == nullptr || session->m_sessionId != sessionID || session->m_isSideA != (side & 0xFF))
            continue;
        // The object is destroyed before its slot is cleared, and the search stops at the first
        // match, so a session added twice needs two calls.
        DestroyObject(session);
        m_AppPathSessions.SetAt(slot, nullptr);
        return true;
    }
    return false;
}

// Unlike RemoveSession, this goes through all slots and removes every session of the side,
// whatever its id.
void ApplicationPath::RemoveSessionsOfSide(int32_t side) {
    for (int32_t slot = 0; slot < m_AppPathSessions.GetSize(); ++slot) {
        PathSession* session = GetSession(slot);
        if (session == nullptr || session->m_isSideA != (side & 0xFF)) continue;
        DestroyObject(session);
        m_AppPathSessions.SetAt(slot, nullptr);
    }
}

int32_t ApplicationPath::CountSessions() const {
    int32_t count = 0;
    for (int32_t slot = 0; slot < m_AppPathSessions.GetSize(); ++slot)
        count += m_AppPathSessions.GetAt(slot) != nullptr ? 1 : 0;
    return count;
}

namespace {

// One real-time record of a path being built: the WZU message in a local body, started at the first
// element.
class PathRecord {
  public:
    explicit PathRecord(int32_t pathID) : m_PathID(pathID) {}
    void Integer(int element, int32_t value) {
        // Start runs before each element but acts only once, so the message header is written by
        // whichever element comes first.
        Start();
        m_Msg.QuickAddUpdateRecordIntegerElement(kApplicationPathTable, m_PathID, element, value);
    }
    void Text(int element, const char* text) {
        Start();
        m_Msg.QuickAddUpdateRecordStringElement(kApplicationPathTable, m_PathID, element, text,
                                                static_cast<int>(std::strlen(text)));
    }
    void Send() {
        // No element was added, so there is no message to close or send. This lets callers build a
        // record without first checking whether anything changed.
        if (!m_Started) return;
        // The record is closed before the table, and both before the length is read, so the
        // printed and sent lengths include the two end marks.
        m_Msg.QuickAddEndOfRecord(kApplicationPathTable, m_PathID);
        m_Msg.QuickAddEndOfTable(kApplicationPathTable);
        // The real-time display shows the message in readable form, as it goes to the central controller.
        GlobalInformation* info = GetGlobalInformation();
        GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
        if (global != nullptr && global->GetDisplayRealTimeMsg())
            PrintWZUPDMessage(kPDTableUpdate, m_Msg.GetMsgLength(), m_Body.data(), m_Revision,
                              global->GetTracePeriphVars() != 0);
        GetAppPathRecordSender().Send(m_Body.data(), m_Msg.GetMsgLength());
    }

  private:
    void Start() {
        if (m_Started) return;
        m_Started = true;
        GlobalInformation* info = GetGlobalInformation();
        GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
        QVOCtrlBlock* block = Block();
        // The revision is cut to 16 bits, so 65537 becomes 1. It is kept in a member so that the
        // printed message shows the same revision the header was built with.
        m_Revision = global != nullptr ? static_cast<uint16_t>(global->GetPDRevisionNumber()) : 0;
        const uint16_t controller =
            block != nullptr ? static_cast<uint16_t>(block->GetPhysicalControllerID()) : 0;
        m_Msg.InitTableUpdateMsg(m_Revision, kPDTableUpdate, controller, 0, 0, kApplicationPathTable,
                                 m_Body.data(), kWZUArea);
    }

    int32_t m_PathID;
    bool m_Started = false;
    uint16_t m_Revision = 0;
    // The message is built straight into this buffer, so it must not be resized once Start has
    // passed its address on.
    std::vector<uint8_t> m_Body = std::vector<uint8_t>(kWZUArea);
    WZUMsg m_Msg;
};

}  // namespace

void ApplicationPath::SetStatus(int32_t status) {
    // An unchanged status sends nothing and, for a path already online, keeps the original online
    // time.
    if (status == m_ApplicationStatus) return;
    m_ApplicationStatus = status;
    PathRecord record(m_ApplicationPathID);
    record.Integer(kElementStatus, m_ApplicationStatus);
    if (status == 1) {
        // Only a change to status 1 restarts the clock, and zero seconds are reported with it. Any
        // other status leaves the time as it was and reports how long ago the path went online.
        m_OnlineStatusDateTime = Now();
        record.Integer(kElementSecondsOnline, 0);
    } else {
        record.Integer(kElementSecondsOnline, SecondsSince(m_OnlineStatusDateTime));
    }
    record.Send();
}

void ApplicationPath::SendRealTimeUpdate(int32_t force) {
    PathRecord record(m_ApplicationPathID);
    // A full update: the status first, then the seconds online (while online), then every text.
    if (force) {
        record.Integer(kElementStatus, m_ApplicationStatus);
        // Unlike SetStatus, a full update leaves the seconds out for a path that is not online,
        // since the time elapsed since it last came up would keep growing.
        if (m_ApplicationStatus == 1)
            record.Integer(kElementSecondsOnline, SecondsSince(m_OnlineStatusDateTime));
    }
    for (int32_t i = 0; i < kAppPathTextCount; ++i) {
        if (!force && !m_TextModified[i]) continue;
        record.Text(kElementFirstText + i, m_ApplicationText[i]);
        // The mark is dropped as the text enters the record, before sending. A text sent once goes
        // out again only when it changes or an update is forced.
        m_TextModified[i] = 0;
    }
    record.Send();
}

void ApplicationPath::UpdateTexts(const char* const texts[kAppPathTextCount]) {
    for (int32_t i = 0; i < kAppPathTextCount; ++i) {
        // The text is cut to 40 characters before the comparison. A 50-character text is stored as
        // its first 40, and the same text given again compares equal and is not sent; comparing
        // the uncut text would report a change on each call.
        char bounded[kAppPathTextSize] = {};
        std::snprintf(bounded, sizeof bounded, "%s", texts[i] != nullptr ? texts[i] : "");
        if (std::strcmp(bounded, m_ApplicationText[i]) == 0) continue;
        // The whole zero-padded buffer is copied, so no tail of a longer old text remains behind
        // the terminator.
        std::memcpy(m_ApplicationText[i], bounded, sizeof bounded);
        m_TextModified[i] = 1;
    }
    // One call after the loop gathers all changed texts in a single record; if none changed,
    // nothing is sent.
    SendRealTimeUpdate(0);
}

void ApplicationPath::ClearTexts() {
    for (int32_t i = 0; i < kAppPathTextCount; ++i) {
        if (m_ApplicationText[i][0] == '\0') continue;
        // Ending the string at its first byte is enough, because texts are compared and measured
        // only up to the terminator. Texts that are already empty are skipped, so clearing twice
        // sends one record.
        m_ApplicationText[i][0] = '\0';
        m_TextModified[i] = 1;
    }
    SendRealTimeUpdate(0);
}

void ApplicationPath::Dump(std::string& text) const {
    char line[512];
    if (!PathSessionsEnabled()) {
        // Without path sessions there is no client-session column.
        std::snprintf(line, sizeof line, "     %8d         %8d\n", m_ApplicationPathID,
                      m_ApplicationInstanceID);
        text += line;
        return;
    }
    std::snprintf(line, sizeof line, "     %8d         %8d    ", m_ApplicationPathID,
                  m_ApplicationInstanceID);
    text += line;
    // Free slots are left out rather than printed as blanks, so a position in the row does not
    // tell the slot number. Each session is written as its side, a tab, its id and a comma.
    for (int32_t slot = 0; slot < m_AppPathSessions.GetSize(); ++slot) {
        const PathSession* session = GetSession(slot);
        if (session == nullptr) continue;
        std::snprintf(line, sizeof line, " %d\t%8d,", session->m_isSideA, session->m_sessionId);
        text += line;
    }
    text += "\n";
}

// Tests the same switch as Dump, so the heading has a session column exactly when the rows do, as
// long as the switch is not changed between the two calls.
void ApplicationPath::DumpHeader(std::string& text) {
    text += PathSessionsEnabled() ? "ApplicationPathID ApplicationInstanceID ClientSessionIds\n"
                                  : "ApplicationPathID ApplicationInstanceID\n";
}

// ---- ApplicationPathMember ----

ApplicationPathMember::ApplicationPathMember(const config_rows::ApplicationPathMemberConfigRecord& record) {
    SetConfiguration(record);
}

// The pending-down link, time and flag are registered along with the ids, so a member's pending
// state is transferred too. There is no TransferComplete here, as a member is not filed in a
// bucket table.
void ApplicationPathMember::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ApplicationPathID, FT_LONG);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_PeripheralID, FT_LONG);
    STD_FIELD(m_PendingDownListThread, FT_OBJECT_LINK);
    STD_FIELD(m_DateTimeAddedToPendingDownList, FT_TIME);
    STD_FIELD(m_IsPendingDown, FT_BOOL);
    STD_FIELD(m_DeletePending, FT_BOOL);
    (void)withStatics;
}

// Sets the three ids and leaves the pending-down and delete-pending state alone, so configuring a
// member again does not cancel either.
void ApplicationPathMember::SetConfiguration(const config_rows::ApplicationPathMemberConfigRecord& record) {
    m_ApplicationPathID = record.GetApplicationPathID();
    m_MRDomainID = record.GetMRDomainID();
    m_PeripheralID = record.GetPeripheralID();
}

void ApplicationPathMember::Dump(std::string& text) const {
    char line[512];
    std::snprintf(line, sizeof line, "    %8d       %8d    %8d  \n", m_ApplicationPathID, m_MRDomainID,
                  m_PeripheralID);
    text += line;
}

void ApplicationPathMember::DumpHeader(std::string& text) {
    text += "ApplicationPathID MRDomainID PeripheralID\n";
}
