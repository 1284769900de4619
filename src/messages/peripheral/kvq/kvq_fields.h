// The names of every field a KVQ message can carry: fixed fields, floating strings and lists. A class's
// catalogue row says which of them it has, where they stand and how wide they are; the accessors of a
// message take these names.
#pragma once

#include <cstdint>

// clang-format off
#define QVO_KVQ_FIELDS(X) \
    X(InvokeID) \
    X(ClientInvokeID) \
    X(MRDID) \
    X(HZXAgentID) \
    X(AgentMode) \
    X(IsAvailable) \
    X(MaxTaskLimit) \
    X(MaxBeyondTaskLimit) \
    X(ApplicationPathID) \
    X(Reserved) \
    X(PeripheralID) \
    X(Status) \
    X(AgentSkillTargetID) \
    X(EventReasonCode) \
    X(SessionID) \
    X(HZXDisposition) \
    X(ApplicationDisposition) \
    X(MaxTasks) \
    X(MakeRoutable) \
    X(Reason) \
    X(DoThisWithTaskOnTheWay) \
    X(Type) \
    X(InterruptingMRDID) \
    X(AgentID) \
    X(IsInterrupted) \
    X(InterruptingInvokeID) \
    X(IsNotReady) \
    X(AvailableDuration) \
    X(LogonDuration) \
    X(NotReadyDuration) \
    X(RoutableDuration) \
    X(NumTasks) \
    X(ReadyCount) \
    X(NumMRDs) \
    X(SkillGroupID) \
    X(ServiceID) \
    X(XferInWhileLoggedOut) \
    X(AllowTaskEndWhenInterrupted) \
    X(Paused) \
    X(TaskState) \
    X(OfferDuration) \
    X(BeginDuration) \
    X(InterruptDuration) \
    X(PauseDuration) \
    X(WrapupDuration) \
    X(ApplicationRouted) \
    X(SendTasksInAllMRDs) \
    X(DesktopConnectedFlag) \
    X(IsSideA) \
    X(TaskID) \
    X(PreviousHZXTaskID) \
    X(AgentInfo) \
    X(ScriptSelector) \
    X(ApplicationString1) \
    X(ApplicationString2) \
    X(CallVariable1) \
    X(CallVariable2) \
    X(CallVariable3) \
    X(CallVariable4) \
    X(CallVariable5) \
    X(CallVariable6) \
    X(CallVariable7) \
    X(CallVariable8) \
    X(CallVariable9) \
    X(CallVariable10) \
    X(WrapupData) \
    X(ApplicationData) \
    X(ApplicationText1) \
    X(ApplicationText2) \
    X(ApplicationText3) \
    X(ApplicationText4) \
    X(ApplicationText5) \
    X(ApplicationText6) \
    X(ApplicationText7) \
    X(ApplicationText8) \
    X(ApplicationText9) \
    X(ApplicationText10) \
    X(UniqueInstanceID) \
    X(TaskIDs) \
    X(MRDIDs) \
    X(AppPathMemberList)
// clang-format on

enum class KVQField : uint8_t {
#define QVO_KVQ_FIELD_ENUM(name) name,
    QVO_KVQ_FIELDS(QVO_KVQ_FIELD_ENUM)
#undef QVO_KVQ_FIELD_ENUM
        kCount
};

// The field's name as the traces print it ("InvokeID"); null for kCount.
const char* KVQFieldName(KVQField field);
// The field of that name; false when there is none.
bool FindKVQField(const char* name, size_t length, KVQField* field);
