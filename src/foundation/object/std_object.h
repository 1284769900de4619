// The StdObject object model: the base of every transferable model object. Each class has one ClassInfo
// record (name, class number, size, base, member and static-member description tables, factory); every live
// object sits in one global object list in construction order. State transfer and the state dump walk the
// global list and the member tables; the model itself lives on the main thread and takes no lock here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/object/object_list.h"

class StdObjectBase;

// Member type codes of the member description table. The transfer byte count of a member follows its code
// (FieldByteCountOf below), never sizeof of the member: pointer-sized members are 8 bytes in memory here and
// still count 6 (reference) or 4 (length) bytes in a transfer record. Beside each code: what a member
// described with it must be in memory.
// Heap blocks of codes 7, 12, 16, 26 and 29 are owned by the object and come from AllocateFieldBlock; the
// owner frees them with FreeFieldBlock (so a receiving side can allocate them for the owner).
// Codes 7, 16 and 26 take their element count from the nearest preceding code 9 of the same table, code 16
// its element size from the nearest preceding code 15, code 29 its length from the nearest preceding 28;
// a receiving side sizes a code 7 block by the nearest preceding code 8 (capacity), a code 16 block by that
// capacity times the element size.
enum FieldType : uint16_t {
    FT_OPAQUE = 0,           // bytes of the given size
    FT_LONG = 1,             // int32_t
    FT_OBJECT_REF = 2,       // pointer to a StdObjectBase-derived object
    FT_EMBEDDED = 3,         // a StdObjectBase-derived member
    FT_OBJECT_ID = 4,        // uint32_t objectID
    FT_SHORT = 5,            // int16_t
    FT_ULONG = 6,            // uint32_t / int32_t count or step
    FT_PTR_BLOCK = 7,        // StdObjectBase** element block
    FT_CAPACITY = 8,         // int32_t capacity of the block that follows
    FT_COUNT = 9,            // int32_t element count of the block that follows
    FT_OBJECT_LIST = 10,     // ObjectList
    FT_OBJECT_LINK = 11,     // ObjectLink
    FT_C_STRING = 12,        // char* heap string, or null
    FT_FLOAT = 13,           // float
    FT_BOOL = 14,            // int32_t 0/1
    FT_ELEMENT_SIZE = 15,    // int32_t bytes per element of the block that follows
    FT_TYPED_BLOCK = 16,     // void* element block
    FT_TIME = 17,            // uint64_t (100 ns units)
    FT_EIGHT_BYTES = 18,     // double / 64-bit integer
    FT_COUNTED_STRING = 19,  // std::string
    FT_STRING_ARRAY = 20,    // std::vector<std::string>
    FT_CHAR_BUFFER = 21,     // char[given capacity] holding a C string
    FT_BYTE = 22,            // one byte
    FT_LIST_BLOCK = 26,      // ObjectList* block of list headers
    FT_ONE_BYTE_BOOL = 27,   // bool
    FT_DATA_LENGTH = 28,     // int32_t byte length of the data block that follows
    FT_DATA_BLOCK = 29,      // void* data block
    FT_HASH_LINK = 30,       // HashEntry
    FT_STD_STRING = 31,      // std::string
};

// Bytes of one object reference in a transfer record: u16 class number, u32 instance number.
constexpr int32_t kReferenceByteCount = 6;

// Transfer byte count that AddField records for a type code: >= 0 fixed, kGivenSize = the caller's size
// stands, kEmbeddedSize = code 3 (computed from the embedded class). Codes outside 2..31 count as given.
constexpr int32_t kGivenSize = -1;
constexpr int32_t kEmbeddedSize = -2;
int32_t FieldByteCountOf(uint16_t typeCode, int32_t givenSize);
// 1 for the codes whose transfer size varies with the value (7, 12, 16, 19, 20, 21, 26, 29, 31).
int IsVariableFieldType(uint16_t typeCode);

struct ClassInfo;

// One described member. For an ordinary member offset >= 0 and address null; for a static member offset -1
// and address = its absolute address. size is the member's size in memory as given by the caller (8 for a
// pointer on this platform); byteCount is its fixed transfer byte count (by type code, see above).
// targetClass is the declared class of a code 2 reference (a received reference must point at an object
// of that class or one derived from it); none where the class is not known.
struct MemberDescription {
    int32_t offset = 0;
    int32_t byteCount = 0;
    std::string name;
    uint16_t typeCode = 0;
    void* address = nullptr;
    int32_t size = 0;
    ClassInfo* targetClass = nullptr;
};

// One member table of a class: entries in description order, the sum of their transfer byte counts (an
// embedded object counts 2 plus its flattened members), and whether any member has a variable size.
struct FieldTable {
    std::vector<MemberDescription> entries;
    int32_t byteCount = 0;
    int32_t variable = 0;
};

// One static record per class, built before any code runs (constant initialisation: no first-use guard
// on the way to it) and registered before main runs.
struct ClassInfo {
    using CreateFunction = StdObjectBase* (*)(void* block);
    using DestroyFunction = void (*)(StdObjectBase* object);

    constexpr ClassInfo(const char* name, uint32_t size, ClassInfo* base, CreateFunction create,
                        DestroyFunction destroy)
        : className(name),
          objectSize(size),
          baseClassInfo(base),
          createObject(create),
          destroyObject(destroy) {}
    ClassInfo(const ClassInfo&) = delete;
    ClassInfo& operator=(const ClassInfo&) = delete;

    FieldTable members;
    FieldTable statics;
    int16_t version = -1;  // version both tables were built for; -1 when empty
    const char* className;
    int16_t classNumber = -1;  // assigned at registration (see RegisterClassInfo)
    uint32_t objectSize;
    ClassInfo* baseClassInfo;       // none for StdObjectBase
    uint32_t instanceCounter = 0;   // numbers the objects of the class during a state transfer
    CreateFunction createObject;    // placement construction in a block of objectSize bytes; may be null
    DestroyFunction destroyObject;  // deleting destruction; a null object is ignored
    // At most one object of the class (or of a class derived from it) belongs to a state: a received
    // state with two is refused.
    bool singleton = false;
    // False when the class keeps StdObjectBase's TransferComplete, which does nothing (a receive need not
    // call it); set at registration (StdKeepsBaseTransferComplete).
    bool completesTransfer = true;

    // 1 when this class is `other` or derives from it (base fields are filled by GetClassInfo).
    int IsDerivedFrom(const ClassInfo* other) const {
        for (const ClassInfo* info = this; info != nullptr; info = info->baseClassInfo)
            if (info == other) return 1;
        return 0;
    }
};

// Class registration. Class numbers come from one explicit order that does not depend on static
// initialisation or link order: every registered class is numbered 0, 1, 2 ... in byte-wise order of its
// class name, and the numbers are recomputed at each registration (all registrations run before main, so
// they are final when the program starts). Registering two classes of one name is an assertion failure.
void RegisterClassInfo(ClassInfo& classInfo);
ClassInfo* FindClassInfoByNumber(int32_t classNumber);
ClassInfo* FindClassInfoByName(const char* name);
// Every registered class, in registration order (class number order unless a transfer changed numbers).
const std::vector<ClassInfo*>& GetClassInfoList();

// Allocates and constructs an unregistered object of the class; none when the class has no factory.
StdObjectBase* CreateObject(ClassInfo* classInfo);
// Runs the class's destroy function on the object (deleting destruction).
void DestroyObject(StdObjectBase* object);

// The global list of live objects (construction order); link offset = the position of objectLink.
ObjectList* GetObjectList();
// Counts every object constructed or destroyed: a walk over the global list that calls out can tell by it
// whether the list changed meanwhile.
uint64_t ObjectListChanges();

// Records the calling thread as the only one allowed to construct and destroy objects ("/restrictstdobj").
// A second call is an assertion failure. ClearStdObjectThreadRestriction lifts it (process exit, tests).
void RestrictStdObjectsToThread();
void ClearStdObjectThreadRestriction();

// Heap blocks of variable members (codes 7, 12, 16, 26, 29): zero-filled; FreeFieldBlock(null) is allowed.
void* AllocateFieldBlock(size_t bytes);
void FreeFieldBlock(void* block);
// A C string member block (code 7) holding a copy of the text and its terminator; null is copied as "".
char* CopyFieldText(const char* text);
char* CopyFieldText(const std::string& text);

// Output of Dump and the dump helpers; stdout by default. Tests and the state dump redirect it.
using DumpOutput = std::function<void(const char* text)>;
void SetStdObjectDumpOutput(DumpOutput output);
void StdObjectDumpPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Taking over a process-wide role while a received state completes. A TransferComplete that takes over
// the role of an older object (the singleton it replaces) hands the older object to RetireOnTransfer
// instead of destroying it. Outside a completing receive the older object is destroyed at once. During
// one, it is kept out of the state (unregistered) and alive: when the receive is accepted it is destroyed
// then; when the receive is refused, it is registered again and restore(older) runs, so the older object
// takes its role back before the received objects are destroyed.
using TransferRestoreFunction = void (*)(StdObjectBase* older);
void RetireOnTransfer(StdObjectBase* older, TransferRestoreFunction restore);
// A part of an object about to be retired that its owner destroys with it (the buckets and queued timers of
// a replaced timer service): kept out of the state (unregistered) while the receive completes, registered
// again when it is refused, left to its owner when it is accepted. Outside a completing receive: nothing.
void SetAsideOnTransfer(StdObjectBase* part);
// For the receiving side: brackets the TransferComplete phase of one receive (not nested). End with
// accepted 1 destroys the retired objects; with 0 it restores them, last retired first.
void BeginTransferCompletion();
void EndTransferCompletion(int accepted);
// Counts the receives whose TransferComplete phase began (an object adopting received objects of its own
// tells one receive from the next by it).
uint32_t TransferCompletionNumber();

// Reports "Assertion failed: %s.  File: %s.  Line %d\n" through LNQFailMessage (ends the process).
[[noreturn]] void StdObjectAssertFailed(const char* expression, const char* file, int line);

// Flag bit 0 of StdObjectBase::flags: registered for state transfer. Bits 1-3 and 16-31 belong to state
// transfer.
constexpr uint32_t kObjectRegistered = 0x1;
// Flag bit 4: an object made with UnlistedObject, outside the global object list.
constexpr uint32_t kObjectUnlisted = 0x10;

// Tag of the constructors of a short-lived object (a value handed to one call on the stack) that stays out
// of the global object list: it is never registered, transferred or walked. It must not outlive the call.
struct UnlistedObject {};

// Root of the object model. StdObjectBase must start every object (single inheritance chain from it; other
// non-virtual bases such as PerfObject come after StdObject in the base list).
class StdObjectBase {
  public:
    StdObjectBase();
    explicit StdObjectBase(UnlistedObject);
    StdObjectBase(const StdObjectBase&) = delete;
    StdObjectBase& operator=(const StdObjectBase&) = delete;
    virtual ~StdObjectBase();

    // Virtual operations in slot order (the destructor is the third slot).
    virtual ClassInfo* GetClassInfo() const;
    virtual void DefineFields(int16_t version, int32_t withStatics);
    virtual void Dump();
    virtual void Register();
    virtual void TransferSetup(int16_t /*version*/) {}
    virtual void TransferComplete(int16_t /*version*/) {}

    static ClassInfo s_stdClassInfo;
    static ClassInfo& StaticClassInfo() { return s_stdClassInfo; }

    int32_t GetClassNumber() const { return GetClassInfo()->classNumber; }
    const char* GetClassName() const { return GetClassInfo()->className; }
    int IsKindOf(const ClassInfo* classInfo) const;
    int IsRegistered() const { return (flags & kObjectRegistered) != 0; }

    // Member tables of the class (owned by its ClassInfo); built only by state transfer and the dump.
    void MakeFieldTable(int16_t version);
    int32_t GetFieldTableSize(int16_t version);
    void ClearFieldTables();

    // For DefineFields: describe a member of this object (address inside the object) or a static member.
    // An embedded object (code 3) is passed as its object pointer; its members are flattened into the table.
    // targetClass: the declared class of a code 2 reference (STD_FIELD fills it in from the member's type).
    void AddField(const void* address, uint16_t typeCode, int32_t size, const char* name,
                  ClassInfo* targetClass = nullptr);
    void AddField(StdObjectBase* embedded, uint16_t typeCode, int32_t size, const char* name,
                  ClassInfo* targetClass = nullptr);
    void AddStaticField(const void* address, uint16_t typeCode, int32_t size, const char* name,
                        ClassInfo* targetClass = nullptr);
    void AddStaticField(StdObjectBase* embedded, uint16_t typeCode, int32_t size, const char* name,
                        ClassInfo* targetClass = nullptr);

    // Dump helpers: "  <label>: " padded to 20 characters, then the text.
    void DumpField(const char* label, const char* text);
    void DumpFieldInt(const char* label, int32_t value);
    void DumpFieldObject(const char* label, const StdObjectBase* object);

    ObjectLink objectLink;  // chains the object into the global object list
    uint32_t objectID = 0;  // instance number written by state transfer
    uint32_t flags = 0;

  private:
    void AddFieldEntry(FieldTable& table, bool isStatic, const void* address, uint16_t typeCode, int32_t size,
                       const char* name, StdObjectBase* embedded, ClassInfo* targetClass);
};

class StdObject : public StdObjectBase {
  public:
    StdObject() = default;
    explicit StdObject(UnlistedObject tag) : StdObjectBase(tag) {}
    ClassInfo* GetClassInfo() const override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    static ClassInfo s_stdClassInfo;
    static ClassInfo& StaticClassInfo() { return s_stdClassInfo; }
};

template <class T>
StdObjectBase* ConstructStdObjectInPlace(void* block) {
    if (block == nullptr) return nullptr;
    return new (block) T();
}
void DestroyStdObject(StdObjectBase* object);

// In the class body: the class record and its accessors.
#define DECLARE_STD_CLASS(ClassName)      \
  public:                                 \
    static ClassInfo s_stdClassInfo;      \
    static ClassInfo& StaticClassInfo() { \
        return s_stdClassInfo;            \
    }                                     \
    ClassInfo* GetClassInfo() const override;

// True when T keeps StdObjectBase's TransferComplete (which does nothing): `&T::TransferComplete` then
// names the base's member. An override anywhere on the way to T, or a member that cannot be named here
// (overloaded, not public), counts as one that does something.
template <class T, class = void>
struct StdKeepsBaseTransferComplete : std::false_type {};
template <class T>
struct StdKeepsBaseTransferComplete<
    T, std::enable_if_t<std::is_same_v<decltype(&T::TransferComplete), void (StdObjectBase::*)(int16_t)>>>
    : std::true_type {};

// In the class's source file: the class record with the given create function (null for a class that
// cannot be built from nothing), and its registration before main.
#define IMPLEMENT_STD_CLASS_WITH_FACTORY(ClassName, BaseName, createFunction)                               \
    constinit ClassInfo ClassName::s_stdClassInfo(#ClassName, sizeof(ClassName), &BaseName::s_stdClassInfo, \
                                                  createFunction, &DestroyStdObject);                       \
    ClassInfo* ClassName::GetClassInfo() const {                                                            \
        return &s_stdClassInfo;                                                                             \
    }                                                                                                       \
    static const bool ClassName##_class_registered =                                                        \
        (RegisterClassInfo(ClassName::StaticClassInfo()),                                                   \
         ClassName::StaticClassInfo().completesTransfer = !StdKeepsBaseTransferComplete<ClassName>::value,  \
         true);

// The class record with a factory that constructs the class in place.
#define IMPLEMENT_STD_CLASS(ClassName, BaseName) \
    IMPLEMENT_STD_CLASS_WITH_FACTORY(ClassName, BaseName, &ConstructStdObjectInPlace<ClassName>)

// The same for a class that cannot be built from nothing (abstract or without a default constructor).
#define IMPLEMENT_STD_CLASS_NO_FACTORY(ClassName, BaseName) \
    IMPLEMENT_STD_CLASS_WITH_FACTORY(ClassName, BaseName, nullptr)

// The class record of a class with at most one object in a state (see ClassInfo::singleton).
#define IMPLEMENT_STD_SINGLETON_CLASS(ClassName, BaseName) \
    IMPLEMENT_STD_CLASS(ClassName, BaseName)               \
    static const bool ClassName##_class_singleton = (ClassName::StaticClassInfo().singleton = true, true);

// The class record of the class a member of type M points at (M = T* with T derived from StdObjectBase and
// complete here); none otherwise.
template <class T, class = void>
struct StdIsComplete : std::false_type {};
template <class T>
struct StdIsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};
template <class M>
ClassInfo* ReferencedClassOf(const M&) {
    if constexpr (std::is_pointer_v<M>) {
        using T = std::remove_cv_t<std::remove_pointer_t<M>>;
        if constexpr (std::is_class_v<T> && StdIsComplete<T>::value) {
            if constexpr (std::is_base_of_v<StdObjectBase, T>) return &T::StaticClassInfo();
        }
    }
    return nullptr;
}

// In DefineFields: describe member m_X with a type code; the name is the member's own.
#define STD_FIELD(member, typeCode) \
    AddField(&(member), (typeCode), static_cast<int32_t>(sizeof(member)), #member, ReferencedClassOf(member))
#define STD_STATIC_FIELD(member, typeCode)                                               \
    AddStaticField(&(member), (typeCode), static_cast<int32_t>(sizeof(member)), #member, \
                   ReferencedClassOf(member))

#define STDOBJ_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : StdObjectAssertFailed(#expression, "STDOBJ", __LINE__))
