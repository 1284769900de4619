// The controller's event wrappers with duplicate suppression: every distinct event (id, shape, integer
// and string arguments) is remembered in an LNQEntry, and an identical event is reported again only after
// the suppression interval of controller time. The entries and the settings (class statics of LNQEntry)
// belong to the transferable model, so a side that receives the state suppresses the same repeats.
// The table is the model's thread's only, with no locks; other threads report without it (below).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/hash_table.h"
#include "foundation/object/std_object.h"

// The controller time the suppression runs on (100 ns units; the time of the last clock tick held by the
// GlobalObject). GlobalInformation installs it; tests install their own clock. None: time 0.
using LNQControllerClock = uint64_t (*)();
void LNQSetControllerClock(LNQControllerClock clock);
uint64_t LNQGetControllerTime();

// Argument mask bits of an event's shape.
constexpr int32_t kLnqArgUserData = 0x400;
constexpr int32_t kLnqArgInt1 = 0x200;  // integers 1..5: 0x200 >> (n - 1)
constexpr int32_t kLnqArgStr1 = 0x10;   // strings 1..5: 0x10 >> (n - 1)

// The key of an event. Strings are null when absent; the error kind, error code and user data bytes are
// not part of the key.
struct LNQEventKey {
    uint32_t id = 0;
    int32_t binary = 0;
    int32_t argsUsed = 0;
    int32_t d[5] = {0, 0, 0, 0, 0};
    const char* s[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};
// The 32-bit wrapping sum of id, binary flag, mask, the five integers and HashString of the five strings.
int32_t LNQEventKeyHash(const LNQEventKey& key);

class LNQEntry : public StdObject {
    DECLARE_STD_CLASS(LNQEntry)
  public:
    LNQEntry();
    explicit LNQEntry(const LNQEventKey& key);
    ~LNQEntry() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    // Inserts the received entry into the process's table (created when missing).
    void TransferComplete(int16_t version) override;

    // Adds 1 to m_ForcePrintCount: while above 0 every event is reported.
    static void SetForcePrint();
    // Subtracts 1; a negative count is traced ("LNQEntry::ClearForcePrint - Invalid ForcePrintCount %d!").
    static void ClearForcePrint();

    bool Matches(const LNQEventKey& key) const;
    int32_t Hash() const;

    HashEntry m_HashEntry;  // the table's link; not described

    int32_t m_ID = 0;
    uint64_t m_LastTime = 0;  // controller time of the last report; 0 = never since the last reset
    int32_t m_Suppressed = 0;
    int32_t m_Binary = 0;
    int32_t m_ArgsUsed = 0;
    int32_t m_D1 = 0, m_D2 = 0, m_D3 = 0, m_D4 = 0, m_D5 = 0;
    std::string m_S1, m_S2, m_S3, m_S4, m_S5;
    std::string m_FullText;  // text of the event at its last report

    // Class statics, transferred with the model.
    static uint64_t m_Interval;       // suppression window, 100 ns units (default one minute)
    static uint64_t m_LastFlushTime;  // entries last reported before this count as never reported
    static int32_t m_ForcePrintCount;
    static int32_t m_Enabled;  // suppression on
};

// The table of entries, one per process, created on first use with automatic growth.
class LNQEntryHashTable : public HashTable {
  public:
    LNQEntryHashTable();
    bool FindCompare(StdObjectBase* element) override;
    void DeleteObject(StdObjectBase* element) override;
    int32_t HashValue(StdObjectBase* element) override;

    LNQEntry* FindKey(const LNQEventKey& key);

  private:
    const LNQEventKey* m_Key = nullptr;  // key of the lookup in progress
};

// The wrappers. Each reports like the LNQ report call of the same shape unless the event is suppressed,
// and returns the event's text (owned by its entry, valid until the entry's next report) or "Unknown"
// when no entry exists. A thread beside the model (a file replay, a history reader or writer) marks itself
// with SetOffModelThread: the entries are the model's thread's alone, so its events are reported each time,
// without an entry.
class LNQ : public StdObject {
    DECLARE_STD_CLASS(LNQ)
  public:
    // Entries kept at most. When a new key finds the table full, entries whose window has run out (they
    // would report on their next occurrence anyway) are deleted first; when none has, the new event is
    // reported without an entry. Runs on controller time only, so both sides purge alike.
    static constexpr int32_t kMaxEntries = 10000;
    static constexpr uint64_t kDefaultInterval = 600000000ull;

    // ConfigErrorsSuppressionMinutes: the window in minutes.
    static void SetInterval(uint32_t minutes);
    // ErrorsSuppressDuplicates: suppression on for a non-zero value.
    static void SetEnabled(int32_t enabled);
    // m_LastFlushTime = the controller time.
    static void SetLastFlushTime();

    // Decides for a key: 1 report, 0 suppress; *entry is the key's entry (null when none could be kept).
    static int ShouldReport(const LNQEventKey& key, LNQEntry** entry);
    // Builds the key's event through LNQBuildEvent when it is to be reported; returns the text.
    static const char* Report(const LNQEventKey& key, int32_t kind, uint32_t code, uint16_t userDataLength,
                              const void* userData, int integerCount, int stringCount);

    // The process's table (null before first use) and its removal: DeleteTable(1) deletes the entries too,
    // DeleteTable(0) only forgets them (their objects stay, for instance to be rebuilt elsewhere).
    static LNQEntryHashTable* GetTable();
    static void DeleteTable(int deleteEntries);
    // Statics back to their defaults.
    static void ResetSettings();
    // Marks the calling thread as one beside the model (see above), for the rest of its life.
    static void SetOffModelThread();

    static const char* ReportEvent(uint32_t id, int32_t kind, uint32_t code);
    static const char* ReportEventData(uint32_t id, int32_t kind, uint32_t code, uint16_t len,
                                       const void* data);
#define LNQ_WRAP_DECL_I(n, ...)                                                                    \
    static const char* ReportEventI##n(uint32_t id, int32_t kind, uint32_t code, __VA_ARGS__);     \
    static const char* ReportEventDataI##n(uint32_t id, int32_t kind, uint32_t code, uint16_t len, \
                                           const void* data, __VA_ARGS__);
    LNQ_WRAP_DECL_I(1, int32_t i1)
    LNQ_WRAP_DECL_I(2, int32_t i1, int32_t i2)
    LNQ_WRAP_DECL_I(3, int32_t i1, int32_t i2, int32_t i3)
    LNQ_WRAP_DECL_I(4, int32_t i1, int32_t i2, int32_t i3, int32_t i4)
    LNQ_WRAP_DECL_I(5, int32_t i1, int32_t i2, int32_t i3, int32_t i4, int32_t i5)
    LNQ_WRAP_DECL_I(4S1, int32_t i1, int32_t i2, int32_t i3, int32_t i4, const char* s1)
    LNQ_WRAP_DECL_I(3S2, int32_t i1, int32_t i2, int32_t i3, const char* s1, const char* s2)
    LNQ_WRAP_DECL_I(3S1, int32_t i1, int32_t i2, int32_t i3, const char* s1)
    LNQ_WRAP_DECL_I(2S3, int32_t i1, int32_t i2, const char* s1, const char* s2, const char* s3)
    LNQ_WRAP_DECL_I(2S2, int32_t i1, int32_t i2, const char* s1, const char* s2)
    LNQ_WRAP_DECL_I(2S1, int32_t i1, int32_t i2, const char* s1)
    LNQ_WRAP_DECL_I(1S4, int32_t i1, const char* s1, const char* s2, const char* s3, const char* s4)
    LNQ_WRAP_DECL_I(1S3, int32_t i1, const char* s1, const char* s2, const char* s3)
    LNQ_WRAP_DECL_I(1S2, int32_t i1, const char* s1, const char* s2)
    LNQ_WRAP_DECL_I(1S1, int32_t i1, const char* s1)
#undef LNQ_WRAP_DECL_I
#define LNQ_WRAP_DECL_S(n, ...)                                                                    \
    static const char* ReportEventS##n(uint32_t id, int32_t kind, uint32_t code, __VA_ARGS__);     \
    static const char* ReportEventDataS##n(uint32_t id, int32_t kind, uint32_t code, uint16_t len, \
                                           const void* data, __VA_ARGS__);
    LNQ_WRAP_DECL_S(1, const char* s1)
    LNQ_WRAP_DECL_S(2, const char* s1, const char* s2)
    LNQ_WRAP_DECL_S(3, const char* s1, const char* s2, const char* s3)
    LNQ_WRAP_DECL_S(4, const char* s1, const char* s2, const char* s3, const char* s4)
    LNQ_WRAP_DECL_S(5, const char* s1, const char* s2, const char* s3, const char* s4, const char* s5)
#undef LNQ_WRAP_DECL_S
};
