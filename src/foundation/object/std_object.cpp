/*
 * Implements the runtime side of the object model: class registration, the global list of live
 * objects, field tables and dumps, and the two-way outcome of a state transfer. Static
 * initializers register each ClassInfo by name, and constructors and destructors then link and
 * unlink objects in the global list unless they are unlisted. Field tables belong to the class,
 * not the object, and are rebuilt when another version is asked for. Between
 * BeginTransferCompletion and EndTransferCompletion, replaced objects are parked so that they can
 * be destroyed on acceptance or put back on refusal.
 */
#include "foundation/object/std_object.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/lnq/lnq_trace.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object_fields.h"
#include "foundation/object/transfer_passes.h"
#include "platform/process.h"

namespace {

// A function-local static is built on first use, so classes can register from static initializers
// in any order. The list stays sorted by class name.
std::vector<ClassInfo*>& ClassList() {
    static std::vector<ClassInfo*> classes;
    return classes;
}

// The global object list lives in static storage: "freed" when empty means first = last = none, count 0.
ObjectList& GlobalObjectList() {
    static ObjectList list;
    return list;
}

// Goes up on every link and unlink, so it reveals a change even when one creation and one
// destruction leave the count equal.
uint64_t g_objectListChanges = 0;

bool g_restrictToThread = false;
std::thread::id g_restrictThread;

DumpOutput& DumpOutputFunction() {
    static DumpOutput output;
    return output;
}

// Called by the object constructors and destructor; once a restriction is set, doing either on
// another thread ends the process.
void CheckObjectThread() {
    if (!g_restrictToThread) return;
    if (g_restrictThread != std::this_thread::get_id())
        StdObjectAssertFailed("restrictStdObjectsToThreadID == GetCurrentThreadId ()", "STDOBJ", __LINE__);
}

}  // namespace

// ---- type codes ---------------------------------------------------------------------------------------

int32_t FieldByteCountOf(uint16_t typeCode, int32_t givenSize) {
    // Most lookups need only the type code; the caller's size counts just for codes whose table
    // entry is kGivenSize.
    const int32_t byteCount = FieldOpsOf(typeCode).byteCount;
    return byteCount == kGivenSize ? givenSize : byteCount;
}

int IsVariableFieldType(uint16_t typeCode) {
    return FieldOpsOf(typeCode).variable;
}

// ---- class registration -------------------------------------------------------------------------------

void RegisterClassInfo(ClassInfo& classInfo) {
    auto& classes = ClassList();
    auto position = classes.begin();
    while (position != classes.end() && std::strcmp((*position)->className, classInfo.className) < 0)
        ++position;
    if (position != classes.end() && std::strcmp((*position)->className, classInfo.className) == 0) {
        // Registering the same ClassInfo twice is harmless, but a second ClassInfo under an
        // existing name is fatal because lookups by name would be ambiguous.
        if (*position == &classInfo) return;
        StdObjectAssertFailed("class name registered once", "STDOBJ", __LINE__);
    }
    classes.insert(position, &classInfo);
    // A class number is the position in name order, so each insertion can shift later classes:
    // adding B to {A, C} moves C from 1 to 2. Numbers are final only once all classes are
    // registered.
    for (size_t i = 0; i < classes.size(); ++i) classes[i]->classNumber = static_cast<int16_t>(i);
}

ClassInfo* FindClassInfoByNumber(int32_t classNumber) {
    const auto& classes = ClassList();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        if ((*it)->classNumber == static_cast<int16_t>(classNumber)) return *it;
    return nullptr;
}

ClassInfo* FindClassInfoByName(const char* name) {
    if (name == nullptr) return nullptr;
    const auto& classes = ClassList();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        if (std::strcmp((*it)->className, name) == 0) return *it;
    return nullptr;
}

const std::vector<ClassInfo*>& GetClassInfoList() {
    return ClassList();
}

StdObjectBase* CreateObject(ClassInfo* classInfo) {
    if (classInfo == nullptr || classInfo->createObject == nullptr) return nullptr;
    // Plain operator new supplies the raw block and createObject constructs into it, which fits
    // the delete in DestroyStdObject.
    void* block = ::operator new(classInfo->objectSize);
    return classInfo->createObject(block);
}

void DestroyObject(StdObjectBase* object) {
    if (object == nullptr) return;
    object->GetClassInfo()->destroyObject(object);
}

void DestroyStdObject(StdObjectBase* object) {
    delete object;
}

ObjectList* GetObjectList() {
    return &GlobalObjectList();
}

uint64_t ObjectListChanges() {
    return g_objectListChanges;
}

void RestrictStdObjectsToThread() {
    // Restrictions do not nest: a second call without clearing the first one asserts, even from
    // the same thread.
    if (g_restrictToThread) StdObjectAssertFailed("restrictStdObjectsToThreadID == 0", "STDOBJ", __LINE__);
    g_restrictThread = std::this_thread::get_id();
    g_restrictToThread = true;
    // The exit routine is registered once, however often the restriction is set and cleared. It
    // lifts the check before static objects built earlier are destroyed, whichever thread runs the
    // exit.
    static bool exitRoutineRegistered = false;
    if (!exitRoutineRegistered) {
        exitRoutineRegistered = true;
        std::atexit(ClearStdObjectThreadRestriction);
    }
}

void ClearStdObjectThreadRestriction() {
    g_restrictToThread = false;
    g_restrictThread = std::thread::id();
}

void* AllocateFieldBlock(size_t bytes) {
    // Zero bytes become one, so a null result can only mean failure. Callers get a zeroed block
    // and never null, and release it with FreeFieldBlock.
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block == nullptr) {
        // Allocation failure of the process's own objects is fatal.
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n", static_cast<int>(bytes),
                       "STDOBJ", __LINE__);
        platform::EndProcess(kLnqFailExitCode);
    }
    return block;
}

namespace {

char* CopyFieldBytes(const char* text, size_t length) {
    // Zero-filled: the terminator is in place.
    auto* copy = static_cast<char*>(AllocateFieldBlock(length + 1));
    // The length test also covers a null text, which arrives with length 0 and yields an empty
    // string in a block of its own.
    if (length > 0) std::memcpy(copy, text, length);
    return copy;
}

}  // namespace

char* CopyFieldText(const char* text) {
    return CopyFieldBytes(text, text != nullptr ? std::strlen(text) : 0);
}

// Copies by size, so zero characters inside the string are kept, unlike in the overload above,
// which stops at the first one.
char* CopyFieldText(const std::string& text) {
    return CopyFieldBytes(text.data(), text.size());
}

void FreeFieldBlock(void* block) {
    std::free(block);
}

// An empty function sends dump text back to stdout.
void SetStdObjectDumpOutput(DumpOutput output) {
    DumpOutputFunction() = std::move(output);
}

void StdObjectDumpPrintf(const char* format, ...) {
    // Lines of any length (a dumped string member can be long): a stack buffer, or the heap beyond it.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first formatting pass consumes args, so a second pass for long text needs its own copy,
    // made beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    std::string longText;
    const char* text = buffer;
    // vsnprintf returns the full length without the terminator: 1023 characters still fit in the
    // buffer, 1024 take the heap path.
    if (length >= static_cast<int>(sizeof(buffer))) {
        longText.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(longText.data(), longText.size(), format, again);
        // Drops the extra place that was only there for the terminator.
        longText.resize(static_cast<size_t>(length));
        text = longText.c_str();
    }
    va_end(again);
    if (length < 0) return;
    if (DumpOutputFunction()) {
        DumpOutputFunction()(text);
        return;
    }
    std::fputs(text, stdout);
}

namespace {

// One object parked during a completion, with the flags it had before it was unregistered and an
// optional function that puts it back in place on refusal.
struct Retired {
    StdObjectBase* object;
    TransferRestoreFunction restore;
    uint32_t flags;
    bool ownedElsewhere;  // a part set aside: its owner destroys it
};
bool g_completingTransfer = false;
uint32_t g_completionNumber = 0;
std::vector<Retired>& RetiredObjects() {
    static std::vector<Retired> retired;
    return retired;
}

}  // namespace

// Takes over an object that the received state replaces. Outside a completion there is nothing to
// wait for, so it is destroyed at once and restore is not called.
void RetireOnTransfer(StdObjectBase* older, TransferRestoreFunction restore) {
    if (older == nullptr) return;
    if (!g_completingTransfer) {
        DestroyObject(older);
        return;
    }
    // Kept out of the state (unregistered) until the receive is judged.
    RetiredObjects().push_back({older, restore, older->flags, false});
    // Cleared only after the entry above has saved the flags, or a refusal could not bring the
    // registered bit back.
    older->flags &= ~kObjectRegistered;
}

// For parts whose owner survives or destroys them itself: the entry serves only to restore flags
// on refusal. Outside a completion this does nothing.
void SetAsideOnTransfer(StdObjectBase* part) {
    if (part == nullptr || !g_completingTransfer) return;
    RetiredObjects().push_back({part, nullptr, part->flags, true});
    part->flags &= ~kObjectRegistered;
}

void BeginTransferCompletion() {
    g_completingTransfer = true;
    ++g_completionNumber;
}

uint32_t TransferCompletionNumber() {
    return g_completionNumber;
}

std::vector<void (*)(int)>& AfterCompletionPasses() {
    static std::vector<void (*)(int)> passes;
    return passes;
}

// Queues a pass to run once at the end of the completion, however many objects ask for it; order
// follows the first request. Outside a completion it runs immediately as accepted.
void RunAfterTransferCompletion(void (*pass)(int accepted)) {
    if (pass == nullptr) return;
    if (!g_completingTransfer) {
        pass(1);
        return;
    }
    std::vector<void (*)(int)>& passes = AfterCompletionPasses();
    if (std::find(passes.begin(), passes.end(), pass) == passes.end()) passes.push_back(pass);
}

void EndTransferCompletion(int accepted) {
    // Cleared before the passes run, so an object retired by a pass is destroyed directly and a
    // pass requested by a pass runs at once.
    g_completingTransfer = false;
    std::vector<void (*)(int)> passes;
    // Swapping into a local empties the shared list for the next completion and keeps the loop
    // independent of it.
    passes.swap(AfterCompletionPasses());
    for (void (*pass)(int) : passes) pass(accepted);
    // Retired objects are dealt with after the passes, which can therefore still reach them.
    std::vector<Retired> retired;
    retired.swap(RetiredObjects());
    if (accepted) {
        for (const Retired& entry : retired)
            if (!entry.ownedElsewhere) DestroyObject(entry.object);
        return;
    }
    // Newest first, so that an object parked twice ends with its earliest flags: the second entry
    // saved them without the registered bit, the first one with it.
    for (auto it = retired.rbegin(); it != retired.rend(); ++it) {
        it->object->flags = it->flags;
        if (it->restore != nullptr) it->restore(it->object);
    }
}

[[noreturn]] void StdObjectAssertFailed(const char* expression, const char* file, int line) {
    LNQFailMessage("Assertion failed: %s.  File: %s.  Line %d\n", expression, file, line);
    platform::EndProcess(kLnqFailExitCode);  // the fail call returns only when formatting faulted
}

// ---- StdObjectBase ------------------------------------------------------------------------------------

constinit ClassInfo StdObjectBase::s_stdClassInfo("StdObjectBase", sizeof(StdObjectBase), nullptr,
                                                  &ConstructStdObjectInPlace<StdObjectBase>,
                                                  &DestroyStdObject);
// The comma expression runs the registration during static initialization. The ClassInfo is
// constinit, so it is ready before any such initializer runs.
static const bool StdObjectBase_class_registered =
    (RegisterClassInfo(StdObjectBase::StaticClassInfo()), true);

constinit ClassInfo StdObject::s_stdClassInfo("StdObject", sizeof(StdObject), &StdObjectBase::s_stdClassInfo,
                                              &ConstructStdObjectInPlace<StdObject>, &DestroyStdObject);
static const bool StdObject_class_registered = (RegisterClassInfo(StdObject::StaticClassInfo()), true);

StdObjectBase::StdObjectBase() {
    CheckObjectThread();
    ObjectList& list = GlobalObjectList();
    // The first object into an empty list also sets linkOffset, measured on itself, because
    // AddTail cannot find a link without it.
    if (list.first == nullptr) {
        list.last = nullptr;
        list.count = 0;
        list.linkOffset =
            static_cast<int32_t>(reinterpret_cast<char*>(&objectLink) - reinterpret_cast<char*>(this));
    }
    list.AddTail(this);
    ++g_objectListChanges;
}

// For objects kept off the global list. The flag makes the destructor skip Unlink, which would
// otherwise follow a link that was never set.
StdObjectBase::StdObjectBase(UnlistedObject) : flags(kObjectUnlisted) {
    CheckObjectThread();
}

StdObjectBase::~StdObjectBase() {
    CheckObjectThread();
    if (flags & kObjectUnlisted) return;
    GlobalObjectList().Unlink(this);
    ++g_objectListChanges;
}

ClassInfo* StdObjectBase::GetClassInfo() const {
    return &StaticClassInfo();
}

void StdObjectBase::DefineFields(int16_t /*version*/, int32_t /*withStatics*/) {
    STD_FIELD(objectID, FT_OBJECT_ID);
}

void StdObjectBase::Dump() {
    StdObjectDumpPrintf("%s %d at %" PRIXPTR "...\n", GetClassName(), static_cast<int32_t>(objectID),
                        reinterpret_cast<uintptr_t>(this));
}

void StdObjectBase::Register() {
    if (flags & kObjectRegistered) return;
    flags |= kObjectRegistered;
    if (GetClassInfo() == nullptr) StdObjectAssertFailed("classInfo != NULL", "STDOBJ", __LINE__);
}

// Walks from the object's own class up the base chain, so a class is a kind of itself and a null
// argument matches nothing.
int StdObjectBase::IsKindOf(const ClassInfo* classInfo) const {
    for (const ClassInfo* info = GetClassInfo(); info != nullptr; info = info->baseClassInfo)
        if (info == classInfo) return 1;
    return 0;
}

// Builds the class's tables from this object unless they already hold the version. Offsets
// measured here then serve every object of the class.
void StdObjectBase::MakeFieldTable(int16_t version) {
    ClassInfo* info = GetClassInfo();
    if (info->version == version) return;
    ClearFieldTables();
    // Set before DefineFields because AddFieldEntry reads it to choose the version for embedded
    // objects.
    info->version = version;
    DefineFields(version, 1);
}

int32_t StdObjectBase::GetFieldTableSize(int16_t version) {
    MakeFieldTable(version);
    return GetClassInfo()->members.byteCount;
}

void StdObjectBase::ClearFieldTables() {
    ClassInfo* info = GetClassInfo();
    info->members = FieldTable();
    info->statics = FieldTable();
    // The version -1 marks the tables as not built, so the next request for a version such as 1
    // fills them again.
    info->version = -1;
}

void StdObjectBase::AddField(const void* address, uint16_t typeCode, int32_t size, const char* name,
                             ClassInfo* targetClass) {
    StdObjectBase* embedded = nullptr;
    // The void pointer is taken as the StdObjectBase itself without adjustment, so the address
    // must be that of the base part.
    if (typeCode == FT_EMBEDDED) embedded = static_cast<StdObjectBase*>(const_cast<void*>(address));
    AddFieldEntry(GetClassInfo()->members, false, address, typeCode, size, name, embedded, targetClass);
}

void StdObjectBase::AddField(StdObjectBase* embedded, uint16_t typeCode, int32_t size, const char* name,
                             ClassInfo* targetClass) {
    AddFieldEntry(GetClassInfo()->members, false, embedded, typeCode, size, name,
                  typeCode == FT_EMBEDDED ? embedded : nullptr, targetClass);
}

void StdObjectBase::AddStaticField(const void* address, uint16_t typeCode, int32_t size, const char* name,
                                   ClassInfo* targetClass) {
    StdObjectBase* embedded = nullptr;
    if (typeCode == FT_EMBEDDED) embedded = static_cast<StdObjectBase*>(const_cast<void*>(address));
    AddFieldEntry(GetClassInfo()->statics, true, address, typeCode, size, name, embedded, targetClass);
}

void StdObjectBase::AddStaticField(StdObjectBase* embedded, uint16_t typeCode, int32_t size, const char* name,
                                   ClassInfo* targetClass) {
    AddFieldEntry(GetClassInfo()->statics, true, embedded, typeCode, size, name,
                  typeCode == FT_EMBEDDED ? embedded : nullptr, targetClass);
}

// Appends one field to a table and keeps its byte count and variable flag current. Fields of
// embedded objects are copied in behind their outer entry, so readers see one flat list.
void StdObjectBase::AddFieldEntry(FieldTable& table, bool isStatic, const void* address, uint16_t typeCode,
                                  int32_t size, const char* name, StdObjectBase* embedded,
                                  ClassInfo* targetClass) {
    MemberDescription entry;
    entry.typeCode = typeCode;
    entry.targetClass = typeCode == FT_OBJECT_REF ? targetClass : nullptr;
    entry.name = name;
    entry.size = size;
    entry.byteCount = FieldByteCountOf(typeCode, size);
    if (isStatic) {
        // Statics have no place inside an object, so they carry an absolute address and the offset
        // -1.
        entry.offset = -1;
        entry.address = const_cast<void*>(address);
    } else {
        entry.offset =
            static_cast<int32_t>(reinterpret_cast<const char*>(address) - reinterpret_cast<char*>(this));
    }
    if (IsVariableFieldType(typeCode)) table.variable = 1;

    if (typeCode != FT_EMBEDDED || embedded == nullptr) {
        // A negative size adds nothing to the total instead of reducing it.
        if (entry.byteCount < 0) entry.byteCount = 0;
        table.byteCount += entry.byteCount;
        table.entries.push_back(std::move(entry));
        return;
    }

    // Embedded object: its own entry, then its member table flattened under "outer.inner" names.
    const int16_t version = GetClassInfo()->version;
    // This call builds the inner table if needed, so it has to come before members is read below.
    // Two 4-byte fields give 8 + 2 = 10 here, and the outer total also rises by 4 + 4 + 2 = 10.
    entry.byteCount = embedded->GetFieldTableSize(version) + 2;
    const FieldTable& inner = embedded->GetClassInfo()->members;
    if (inner.variable) table.variable = 1;
    const int32_t embeddedOffset = entry.offset;
    // Copied before the entry is moved into the table, since the inner names need it as their
    // prefix.
    const std::string outerName = entry.name;
    table.entries.push_back(std::move(entry));
    for (const MemberDescription& node : inner.entries) {
        MemberDescription copy = node;
        copy.name = outerName + "." + node.name;
        if (isStatic) {
            copy.offset = -1;
            copy.address = const_cast<char*>(reinterpret_cast<const char*>(address)) + node.offset;
        } else {
            // Inner offsets start at the embedded object: a field at 8 in an object embedded at 24
            // gets offset 32.
            copy.offset = node.offset + embeddedOffset;
        }
        // A deeper embedded entry counts only its own 2 bytes, because its fields follow as
        // separate nodes and would otherwise be added twice.
        table.byteCount += node.typeCode == FT_EMBEDDED ? 2 : node.byteCount;
        table.entries.push_back(std::move(copy));
    }
    table.byteCount += 2;
}

void StdObjectBase::DumpField(const char* label, const char* text) {
    // Label and colon are padded to 20 columns so values line up: "Size1: " is 7 characters and
    // gets 13 more spaces. Longer labels push the value right.
    const std::string padded = std::string(label) + ": ";
    StdObjectDumpPrintf("  %-20s%s\n", padded.c_str(), text);
}

void StdObjectBase::DumpFieldInt(const char* label, int32_t value) {
    // Holds the longest value, -2147483648, with 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    DumpField(label, text);
}

void StdObjectBase::DumpFieldObject(const char* label, const StdObjectBase* object) {
    if (object == nullptr) {
        DumpField(label, "NULL");
        return;
    }
    char text[160];
    // A class name too long for the buffer is cut off, not written past its end.
    std::snprintf(text, sizeof(text), "%" PRIXPTR " (%s, %d)", reinterpret_cast<uintptr_t>(object),
                  object->GetClassName(), static_cast<int32_t>(object->objectID));
    DumpField(label, text);
}

// ---- StdObject ----------------------------------------------------------------------------------------

ClassInfo* StdObject::GetClassInfo() const {
    return &StaticClassInfo();
}

void StdObject::DefineFields(int16_t version, int32_t /*withStatics*/) {
    // Adds no fields of its own, so a plain StdObject is described by its objectID alone.
    StdObjectBase::DefineFields(version, 0);
}
