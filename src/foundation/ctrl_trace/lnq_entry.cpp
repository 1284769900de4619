/*
 * Limits repeated events: an event with the same id and arguments is reported once per interval of
 * controller time, and repeats inside that window are counted instead. The ReportEvent wrappers
 * pack their arguments into a key and hand it to LNQ::Report, which asks ShouldReport to find or
 * create the matching entry and decide. When an event is built, its text is kept in the entry, so
 * a suppressed repeat can still return it. The table, the clock and the static settings are shared
 * without a lock, so threads beside the model must call SetOffModelThread before they report.
 */
#include "foundation/ctrl_trace/lnq_entry.h"

#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"

IMPLEMENT_STD_CLASS(LNQEntry, StdObject)
IMPLEMENT_STD_CLASS(LNQ, StdObject)

uint64_t LNQEntry::m_Interval = LNQ::kDefaultInterval;
// Entries last reported before this controller time report again on their next occurrence.
uint64_t LNQEntry::m_LastFlushTime = 0;
// A nesting count: while it is above 0, the window is ignored for each occurrence that has an
// entry.
int32_t LNQEntry::m_ForcePrintCount = 0;
// 0 turns suppression off: events are reported each time, though entries are still made and
// stamped.
int32_t LNQEntry::m_Enabled = 0;

namespace {

// While no clock is installed, controller time reads as 0.
LNQControllerClock g_clock = nullptr;
LNQEntryHashTable* g_table = nullptr;
// The calling thread runs beside the model: it neither reads nor makes entries.
thread_local bool t_offModel = false;

const char* const kUnknownText = "Unknown";

int32_t StringHash(const char* text) {
    return HashTable::HashString(text);
}

// Maps an index of 0 to 4 to the separately named members, so that the constructor, Matches and
// Hash can loop over them in the same order as the key's arrays.
std::string* EntryString(LNQEntry* entry, int index) {
    std::string* strings[5] = {&entry->m_S1, &entry->m_S2, &entry->m_S3, &entry->m_S4, &entry->m_S5};
    return strings[index];
}

int32_t* EntryInt(LNQEntry* entry, int index) {
    int32_t* ints[5] = {&entry->m_D1, &entry->m_D2, &entry->m_D3, &entry->m_D4, &entry->m_D5};
    return ints[index];
}

// The argument mask of a shape: user data, then the leading integers and strings.
int32_t ShapeMask(int binary, int integerCount, int stringCount) {
    int32_t mask = binary ? kLnqArgUserData : 0;
    // Each further argument takes the next lower bit: two integers and one string give
    // kLnqArgInt1, kLnqArgInt1 >> 1 and kLnqArgStr1.
    for (int i = 0; i < integerCount; ++i) mask |= kLnqArgInt1 >> i;
    for (int i = 0; i < stringCount; ++i) mask |= kLnqArgStr1 >> i;
    return mask;
}

// Created on first use, which may be a report or the arrival of a transferred entry.
LNQEntryHashTable* EnsureTable() {
    if (g_table == nullptr) g_table = new LNQEntryHashTable();
    return g_table;
}

}  // namespace

void LNQSetControllerClock(LNQControllerClock clock) {
    g_clock = clock;
}

uint64_t LNQGetControllerTime() {
    return g_clock != nullptr ? g_clock() : 0;
}

// Must give the same sum as LNQEntry::Hash for equal contents, or FindKey would miss stored
// entries. The addition is unsigned so that overflow wraps in a defined way. Order does not count:
// integers 1, 2 and 2, 1 give the same hash, and Matches tells them apart. Kind, code and the user
// data bytes are not part of the key, so events that differ only in these count as repeats.
int32_t LNQEventKeyHash(const LNQEventKey& key) {
    uint32_t sum = key.id + static_cast<uint32_t>(key.binary) + static_cast<uint32_t>(key.argsUsed);
    for (int i = 0; i < 5; ++i) sum += static_cast<uint32_t>(key.d[i]);
    for (int i = 0; i < 5; ++i) sum += static_cast<uint32_t>(StringHash(key.s[i]));
    return static_cast<int32_t>(sum);
}

// ---- LNQEntry ----

LNQEntry::LNQEntry() = default;

LNQEntry::LNQEntry(const LNQEventKey& key)
    : m_ID(static_cast<int32_t>(key.id)), m_Binary(key.binary), m_ArgsUsed(key.argsUsed) {
    for (int i = 0; i < 5; ++i) {
        *EntryInt(this, i) = key.d[i];
        // Strings are copied because the key holds just the caller's pointers; a null one leaves
        // the member empty.
        if (key.s[i] != nullptr) *EntryString(this, i) = key.s[i];
    }
}

// An entry destroyed while in the table (a refused state transfer, the model's teardown) leaves it.
LNQEntry::~LNQEntry() {
    // The destructor body runs before the members are destroyed, so the fields that Hash reads are
    // still intact here. After DeleteTable there is no table left to leave.
    if (g_table != nullptr) g_table->Remove(this);
}

// Describes the fields for state transfer. The base class is called without statics, and the
// class-wide settings are added only when withStatics is set. A version of 0 or below adds none of
// this class's fields.
void LNQEntry::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_ID, FT_LONG);
    STD_FIELD(m_LastTime, FT_TIME);
    STD_FIELD(m_Suppressed, FT_LONG);
    STD_FIELD(m_Binary, FT_BOOL);
    STD_FIELD(m_ArgsUsed, FT_LONG);
    STD_FIELD(m_D1, FT_LONG);
    STD_FIELD(m_D2, FT_LONG);
    STD_FIELD(m_D3, FT_LONG);
    STD_FIELD(m_D4, FT_LONG);
    STD_FIELD(m_D5, FT_LONG);
    STD_FIELD(m_S1, FT_COUNTED_STRING);
    STD_FIELD(m_S2, FT_COUNTED_STRING);
    STD_FIELD(m_S3, FT_COUNTED_STRING);
    STD_FIELD(m_S4, FT_COUNTED_STRING);
    STD_FIELD(m_S5, FT_COUNTED_STRING);
    STD_FIELD(m_FullText, FT_COUNTED_STRING);
    if (!withStatics) return;
    STD_STATIC_FIELD(m_Interval, FT_TIME);
    STD_STATIC_FIELD(m_LastFlushTime, FT_TIME);
    STD_STATIC_FIELD(m_ForcePrintCount, FT_LONG);
    STD_STATIC_FIELD(m_Enabled, FT_BOOL);
}

void LNQEntry::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // Inserted only now because the hash is computed from the transferred fields; they must not
    // change while the entry is in the table.
    EnsureTable()->Insert(this);
}

void LNQEntry::SetForcePrint() {
    ++m_ForcePrintCount;
}

// Pairs with SetForcePrint. A call without its partner takes the count below 0 and is traced under
// FAIL_MESSAGE, which ends the process if that category is in the failure mask.
void LNQEntry::ClearForcePrint() {
    --m_ForcePrintCount;
    if (m_ForcePrintCount < 0) {
        QVOTraceMessage(FAIL_MESSAGE, "LNQEntry::ClearForcePrint - Invalid ForcePrintCount %d!",
                        m_ForcePrintCount);
    }
}

bool LNQEntry::Matches(const LNQEventKey& key) const {
    if (static_cast<uint32_t>(m_ID) != key.id || m_Binary != key.binary || m_ArgsUsed != key.argsUsed)
        return false;
    // The const is cast away just to share the index helpers; nothing is written through it.
    LNQEntry* self = const_cast<LNQEntry*>(this);
    for (int i = 0; i < 5; ++i) {
        if (*EntryInt(self, i) != key.d[i]) return false;
    }
    for (int i = 0; i < 5; ++i) {
        // A null key string is skipped instead of compared, as it cannot be compared with a
        // std::string.
        if (key.s[i] != nullptr && *EntryString(self, i) != key.s[i]) return false;
    }
    return true;
}

// Adds the same parts as LNQEventKeyHash, taken from the stored copies; a change to one needs the
// same change to the other.
int32_t LNQEntry::Hash() const {
    LNQEntry* self = const_cast<LNQEntry*>(this);
    uint32_t sum =
        static_cast<uint32_t>(m_ID) + static_cast<uint32_t>(m_Binary) + static_cast<uint32_t>(m_ArgsUsed);
    for (int i = 0; i < 5; ++i) sum += static_cast<uint32_t>(*EntryInt(self, i));
    for (int i = 0; i < 5; ++i) sum += static_cast<uint32_t>(StringHash(EntryString(self, i)->c_str()));
    return static_cast<int32_t>(sum);
}

// ---- LNQEntryHashTable ----

LNQEntryHashTable::LNQEntryHashTable() {
    InitAutoGrow(MemberOffsetOf(&LNQEntry::m_HashEntry));
}

bool LNQEntryHashTable::FindCompare(StdObjectBase* element) {
    if (element == nullptr || !element->IsKindOf(&LNQEntry::StaticClassInfo())) {
        QVOTraceMessage(FAIL_MESSAGE, "LNQEntryHashTable::FindCompare - Invalid object inheritance!");
        return false;
    }
    // The comparison takes its key from m_Key, which FindKey sets; outside such a search nothing
    // matches.
    return m_Key != nullptr && static_cast<LNQEntry*>(element)->Matches(*m_Key);
}

void LNQEntryHashTable::DeleteObject(StdObjectBase* element) {
    if (element == nullptr || !element->IsKindOf(&LNQEntry::StaticClassInfo())) {
        QVOTraceMessage(FAIL_MESSAGE, "LNQEntryHashTable::DeleteObject - Invalid object inheritance!");
        return;
    }
    delete static_cast<LNQEntry*>(element);
}

int32_t LNQEntryHashTable::HashValue(StdObjectBase* element) {
    if (element == nullptr || !element->IsKindOf(&LNQEntry::StaticClassInfo())) {
        QVOTraceMessage(FAIL_MESSAGE, "LNQEntryHashTable::HashValue - Invalid object inheritance!");
        return 0;
    }
    return static_cast<LNQEntry*>(element)->Hash();
}

// Find takes just a hash, so the full key is passed to FindCompare through m_Key for the length of
// the search and then cleared, as it points to the caller's object. Because of this shared member,
// two searches must not overlap.
LNQEntry* LNQEntryHashTable::FindKey(const LNQEventKey& key) {
    m_Key = &key;
    StdObjectBase* found = Find(LNQEventKeyHash(key));
    m_Key = nullptr;
    return static_cast<LNQEntry*>(found);
}

// ---- LNQ ----

LNQEntryHashTable* LNQ::GetTable() {
    return g_table;
}

// Empties the table before freeing it. With deleteEntries 0 the entries live on and belong to
// whoever else holds them; their destructors later find g_table null and skip the removal. The
// next report or transferred entry creates a new table.
void LNQ::DeleteTable(int deleteEntries) {
    if (g_table == nullptr) return;
    std::vector<StdObjectBase*> all = g_table->GetAll();
    for (StdObjectBase* element : all) g_table->Remove(element);
    if (deleteEntries) {
        for (StdObjectBase* element : all) g_table->DeleteObject(element);
    }
    delete g_table;
    g_table = nullptr;
}

void LNQ::ResetSettings() {
    LNQEntry::m_Interval = kDefaultInterval;
    LNQEntry::m_LastFlushTime = 0;
    LNQEntry::m_ForcePrintCount = 0;
    LNQEntry::m_Enabled = 0;
}

// The mark lasts for the rest of the thread's life; nothing here clears it.
void LNQ::SetOffModelThread() {
    t_offModel = true;
}

// kDefaultInterval serves as the length of one minute, so 5 gives five times that value. The cast
// makes the product 64 bits wide. With 0 minutes the window has always run out and nothing is
// suppressed.
void LNQ::SetInterval(uint32_t minutes) {
    LNQEntry::m_Interval = static_cast<uint64_t>(minutes) * kDefaultInterval;
}

void LNQ::SetEnabled(int32_t enabled) {
    LNQEntry::m_Enabled = enabled != 0 ? 1 : 0;
}

// Needs no walk over the table: ShouldReport compares each entry's last time with this one when
// the entry is next used.
void LNQ::SetLastFlushTime() {
    LNQEntry::m_LastFlushTime = LNQGetControllerTime();
}

namespace {

// A last time of 0 means never reported (or forced to report): the window has run out whatever the
// controller time, which is still 0 before the first clock tick.
bool WindowRunOut(const LNQEntry* entry, uint64_t now) {
    // With an interval of 100 and a report at 500, an occurrence at 599 is still inside the window
    // and one at 600 is outside it.
    return entry->m_LastTime == 0 || now - entry->m_LastTime >= LNQEntry::m_Interval;
}

// Deletes the entries whose window has run out; they would report on their next occurrence anyway, so only
// their suppressed counts and texts go. The set deleted depends on controller time alone.
void PurgeExpiredEntries(LNQEntryHashTable* table, uint64_t now) {
    // GetAll hands back a separate list, so entries can be removed from the table during the loop.
    std::vector<StdObjectBase*> all = table->GetAll();
    for (StdObjectBase* element : all) {
        auto* entry = static_cast<LNQEntry*>(element);
        if (!WindowRunOut(entry, now)) continue;
        table->Remove(entry);
        table->DeleteObject(entry);
    }
}

}  // namespace

// Returns 1 when the event is to be built and 0 when it is suppressed. *entryOut receives the
// entry, or null when the table is full and the key has none.
int LNQ::ShouldReport(const LNQEventKey& key, LNQEntry** entryOut) {
    *entryOut = nullptr;
    LNQEntryHashTable* table = EnsureTable();
    const uint64_t now = LNQGetControllerTime();
    LNQEntry* entry = table->FindKey(key);
    if (entry == nullptr) {
        // The purge runs only when a new key meets a full table, so expired entries otherwise stay
        // and keep their texts.
        if (table->GetCount() >= kMaxEntries) PurgeExpiredEntries(table, now);
        // The purge made no room: the event is reported without an entry, so its repeats are not
        // limited while the table stays full.
        if (table->GetCount() >= kMaxEntries) return 1;
        entry = new LNQEntry(key);
        entry->Register();
        table->Insert(entry);
    }
    *entryOut = entry;
    // Clearing the last time makes the window test below succeed. For an entry reported at 500 and
    // a flush at 550, an occurrence at 560 reports and is stamped 560, so one at 570 is back under
    // the normal window.
    if (LNQEntry::m_ForcePrintCount > 0 || entry->m_LastTime < LNQEntry::m_LastFlushTime)
        entry->m_LastTime = 0;
    if (WindowRunOut(entry, now) || LNQEntry::m_Enabled == 0) {
        // Stamped even while suppression is off, so that turning it on counts the window from the
        // latest report.
        entry->m_LastTime = now;
        return 1;
    }
    entry->m_Suppressed += 1;
    return 0;
}

// Builds the event if it is due and returns its text. The pointer refers to the entry's own
// string, so it lasts only until the entry reports again or is deleted, for example by a purge;
// callers that need the text longer must copy it. Without an entry the result is the fixed text
// "Unknown".
const char* LNQ::Report(const LNQEventKey& key, int32_t kind, uint32_t code, uint16_t userDataLength,
                        const void* userData, int integerCount, int stringCount) {
    // Such a thread builds its event each time and returns before touching the table, the clock or
    // the settings.
    if (t_offModel) {
        LNQBuildEvent(key.id, kind, code, userDataLength, userData, integerCount, stringCount, key.d, key.s);
        return kUnknownText;
    }
    LNQEntry* entry = nullptr;
    if (ShouldReport(key, &entry)) {
        // Capturing is switched on just around this one event, so that the text fetched below is
        // the one built here.
        LNQSetCaptureLastEvent(1);
        LNQBuildEvent(key.id, kind, code, userDataLength, userData, integerCount, stringCount, key.d, key.s);
        std::string text;
        LNQGetLastEventText(&text, 0);
        // An empty result does not overwrite the text kept from an earlier report.
        if (!text.empty() && entry != nullptr) entry->m_FullText = text;
        LNQSetCaptureLastEvent(0);
    }
    // For a suppressed repeat this is the text of the last captured report.
    return entry != nullptr ? entry->m_FullText.c_str() : kUnknownText;
}

// ---- the wrappers ----

namespace {

// Collects arguments in call order, integers and strings in separate slots. The key has five slots
// of each, so a shape must not pass more than five integers or five strings. Strings are held by
// pointer and have to stay valid until the report returns.
struct KeyBuilder {
    LNQEventKey key;
    int ints = 0;
    int strs = 0;
    KeyBuilder(uint32_t id, int binary) {
        key.id = id;
        key.binary = binary;
    }
    KeyBuilder& I(int32_t v) {
        key.d[ints++] = v;
        return *this;
    }
    KeyBuilder& S(const char* v) {
        key.s[strs++] = v;
        return *this;
    }
    const LNQEventKey& Done() {
        key.argsUsed = ShapeMask(key.binary, ints, strs);
        return key;
    }
};

// The key stays inside b, which lives in the calling wrapper until Report has returned.
const char* Wrap(KeyBuilder& b, int32_t kind, uint32_t code, uint16_t len, const void* data) {
    const LNQEventKey& key = b.Done();
    return LNQ::Report(key, kind, code, len, data, b.ints, b.strs);
}

}  // namespace

const char* LNQ::ReportEvent(uint32_t id, int32_t kind, uint32_t code) {
    KeyBuilder b(id, 0);
    return Wrap(b, kind, code, 0, nullptr);
}

const char* LNQ::ReportEventData(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data) {
    KeyBuilder b(id, 1);
    return Wrap(b, kind, code, len, data);
}

// Defines two methods per shape, one without and one with user data. Shape I2S1, for example,
// gives ReportEventI2S1 and ReportEventDataI2S1, both running b.I(i1).I(i2).S(s1). The Data form
// sets binary to 1, so the two never share an entry for the same id and arguments.
#define LNQ_WRAP_DEF(Shape, Params, Chain)                                                             \
    const char* LNQ::ReportEvent##Shape(uint32_t id, int32_t kind, uint32_t code, LNQ_UNPACK Params) { \
        KeyBuilder b(id, 0);                                                                           \
        b LNQ_UNPACK Chain;                                                                            \
        return Wrap(b, kind, code, 0, nullptr);                                                        \
    }                                                                                                  \
    const char* LNQ::ReportEventData##Shape(uint32_t id, int32_t kind, uint32_t code, uint16_t len,    \
                                            const void* data, LNQ_UNPACK Params) {                     \
        KeyBuilder b(id, 1);                                                                           \
        b LNQ_UNPACK Chain;                                                                            \
        return Wrap(b, kind, code, len, data);                                                         \
    }
// Strips the parentheses that let a list with commas pass as a single macro argument. It may
// follow LNQ_WRAP_DEF because it is expanded only where that macro is used.
#define LNQ_UNPACK(...) __VA_ARGS__

// A shape's name, parameter list and chain must agree: the compiler does not check the name, and a
// parameter left out of the chain would be missing from both the key and the event.
LNQ_WRAP_DEF(I1, (int32_t i1), (.I(i1)))
LNQ_WRAP_DEF(I2, (int32_t i1, int32_t i2), (.I(i1).I(i2)))
LNQ_WRAP_DEF(I3, (int32_t i1, int32_t i2, int32_t i3), (.I(i1).I(i2).I(i3)))
LNQ_WRAP_DEF(I4, (int32_t i1, int32_t i2, int32_t i3, int32_t i4), (.I(i1).I(i2).I(i3).I(i4)))
LNQ_WRAP_DEF(I5, (int32_t i1, int32_t i2, int32_t i3, int32_t i4, int32_t i5),
             (.I(i1).I(i2).I(i3).I(i4).I(i5)))
LNQ_WRAP_DEF(I4S1, (int32_t i1, int32_t i2, int32_t i3, int32_t i4, const char* s1),
             (.I(i1).I(i2).I(i3).I(i4).S(s1)))
LNQ_WRAP_DEF(I3S2, (int32_t i1, int32_t i2, int32_t i3, const char* s1, const char* s2),
             (.I(i1).I(i2).I(i3).S(s1).S(s2)))
LNQ_WRAP_DEF(I3S1, (int32_t i1, int32_t i2, int32_t i3, const char* s1), (.I(i1).I(i2).I(i3).S(s1)))
LNQ_WRAP_DEF(I2S3, (int32_t i1, int32_t i2, const char* s1, const char* s2, const char* s3),
             (.I(i1).I(i2).S(s1).S(s2).S(s3)))
LNQ_WRAP_DEF(I2S2, (int32_t i1, int32_t i2, const char* s1, const char* s2), (.I(i1).I(i2).S(s1).S(s2)))
LNQ_WRAP_DEF(I2S1, (int32_t i1, int32_t i2, const char* s1), (.I(i1).I(i2).S(s1)))
LNQ_WRAP_DEF(I1S4, (int32_t i1, const char* s1, const char* s2, const char* s3, const char* s4),
             (.I(i1).S(s1).S(s2).S(s3).S(s4)))
LNQ_WRAP_DEF(I1S3, (int32_t i1, const char* s1, const char* s2, const char* s3), (.I(i1).S(s1).S(s2).S(s3)))
LNQ_WRAP_DEF(I1S2, (int32_t i1, const char* s1, const char* s2), (.I(i1).S(s1).S(s2)))
LNQ_WRAP_DEF(I1S1, (int32_t i1, const char* s1), (.I(i1).S(s1)))
LNQ_WRAP_DEF(S1, (const char* s1), (.S(s1)))
LNQ_WRAP_DEF(S2, (const char* s1, const char* s2), (.S(s1).S(s2)))
LNQ_WRAP_DEF(S3, (const char* s1, const char* s2, const char* s3), (.S(s1).S(s2).S(s3)))
LNQ_WRAP_DEF(S4, (const char* s1, const char* s2, const char* s3, const char* s4), (.S(s1).S(s2).S(s3).S(s4)))
LNQ_WRAP_DEF(S5, (const char* s1, const char* s2, const char* s3, const char* s4, const char* s5),
             (.S(s1).S(s2).S(s3).S(s4).S(s5)))

#undef LNQ_WRAP_DEF
#undef LNQ_UNPACK
