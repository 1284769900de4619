/*
 * Turns the records of a state into readable text and finds or blanks the secret members in them.
 * ScanClasses first gathers class names and member tables from the queue; MemberWalker then
 * decodes each object or static record by its class's table. One walk serves Dump for text,
 * FindSecretSpans for positions and MaskSecretMembers for overwriting, so the three agree on where
 * a member lies. Which members are secret is kept in a process-wide set, and a member counts only
 * if registered before the walk reaches it. ListRecords prints raw bytes and needs no tables.
 */
#include "foundation/transfer/state_file_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "foundation/object/std_object.h"

namespace transfer {

namespace {

constexpr size_t kListingBytesPerLine = 24;
// A string of this many bytes or more is shown by its length alone; its bytes are still read over.
constexpr size_t kLongString = 9997;

// Guards the set behind Secrets(), which SetSecretMember and IsSecretMember reach only while
// holding it.
std::mutex g_SecretLock;
// Made on first use, so a registration during static initialisation finds the set ready.
std::set<std::pair<std::string, std::string>>& Secrets() {
    static std::set<std::pair<std::string, std::string>> secrets;
    return secrets;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Cuts the result at 10999 characters, the buffer less its terminator. The text of string members
// is therefore joined with + and not passed through here.
std::string Format(const char* format, ...) {
    char buffer[11000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Shows at most 16 bytes in groups of four: the bytes 01 to 05 give "01020304 05", and 18 bytes
// give four groups followed by "..(2 more)".
std::string HexText(const uint8_t* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length && i < 16; ++i) {
        text += Format("%02X", bytes[i]);
        if (i % 4 == 3) text += ' ';
    }
    if (length > 16) text += Format("..(%d more)", static_cast<int>(length - 16));
    return text;
}

// One entry of a class's member table. The walk uses byteCount only for opaque and unhandled
// types; the others take their size from the type or from the record itself. An offset of
// 0xFFFFFFFF is printed as "stat".
struct Member {
    uint32_t offset = 0;
    uint32_t byteCount = 0;
    uint16_t type = 0;
    std::string name;
};

// known means that a class record gave the name, hasFields that a member table was read to its
// end; each can be true without the other. records and bytes cover object records only, headers
// included, while embedded is filled by the walk in Dump.
struct ClassData {
    std::string name;
    bool known = false;
    bool hasFields = false;
    std::vector<Member> members;
    std::vector<Member> statics;
    uint32_t records = 0;
    uint64_t bytes = 0;
    uint32_t embedded = 0;
};

using Classes = std::map<uint16_t, ClassData>;

uint32_t U32(const uint8_t* p) {
    return platform::LoadU32(p);
}

// The payload holds the number of members and of statics, a fixed-size entry for each, then a
// block of zero-ended names that the entries point into. A table that doesn't fit its payload
// gives false, and hasFields is set only after the last entry.
bool ReadClassFields(const uint8_t* payload, size_t length, ClassData* data) {
    if (length < kClassFieldHeaderSize) return false;
    const uint32_t members = U32(payload), statics = U32(payload + 4);
    // Summed in 64 bits, as two 32-bit counts could wrap round to a small number. The check then
    // divides the room instead of multiplying the count.
    const uint64_t entries = static_cast<uint64_t>(members) + statics;
    if (entries > (length - kClassFieldHeaderSize) / kClassFieldEntrySize) return false;
    const uint8_t* names = payload + kClassFieldHeaderSize + entries * kClassFieldEntrySize;
    const size_t nameBytes = length - (names - payload);
    data->members.clear();
    data->statics.clear();
    // With 2 members and 1 static, entries 0 and 1 go to members and entry 2 to statics.
    for (uint64_t i = 0; i < entries; ++i) {
        const uint8_t* e = payload + kClassFieldHeaderSize + i * kClassFieldEntrySize;
        Member member;
        member.offset = U32(e);
        member.byteCount = U32(e + 4);
        member.type = platform::LoadU16(e + 8);
        const uint16_t at = platform::LoadU16(e + 10);
        // The name has to start inside the block, and its zero byte has to lie there too, or
        // reading it would run past the record.
        if (at >= nameBytes) return false;
        const void* nul = std::memchr(names + at, 0, nameBytes - at);
        if (nul == nullptr) return false;
        member.name.assign(reinterpret_cast<const char*>(names + at),
                           static_cast<const uint8_t*>(nul) - (names + at));
        (i < members ? data->members : data->statics).push_back(std::move(member));
    }
    data->hasFields = true;
    return true;
}

// Decodes the members of one object or static record; renders them into *out (when given) and blanks
// secret ones (when masking).
class MemberWalker {
  public:
    // Holds references to the class map and the class, which must outlive it, and a cursor that
    // moves from at towards end. One walker serves one walk over one record. The bytes are
    // writable for the sake of masking.
    MemberWalker(const Classes& classes, const ClassData& data, uint16_t classNumber, uint8_t* at,
                 uint8_t* end)
        : m_Classes(classes), m_Data(data), m_ClassNumber(classNumber), m_At(at), m_End(end) {}

    std::string* out = nullptr;
    bool mask = false;
    // Counts members, so a string array of three strings adds one.
    int masked = 0;
    // Where the secret members' bytes lie (when given): spans of the record at `recordStart`.
    std::vector<SecretSpan>* spans = nullptr;
    // Set this and recordStart whenever spans is set: a span names its record by this number and
    // counts its offset from the record's first byte, header included.
    uint32_t recordIndex = 0;
    const uint8_t* recordStart = nullptr;
    uint32_t embeddedCount = 0;

    // The instance number of the object: its first objectID member (0 when there is none).
    static uint32_t InstanceOf(const std::vector<Member>& table, const uint8_t* at, const uint8_t* end) {
        // Looks at the first table entry alone, because that member's bytes lie at the very start
        // of the payload and can be read without a walk.
        if (!table.empty() && table[0].type == FT_OBJECT_ID && end - at >= 4) return U32(at);
        return 0;
    }

    // Goes through table and bytes side by side: Value moves the cursor past one member at a time,
    // so the table's order has to be the record's order. It stops at the first member that doesn't
    // fit, as nothing after it can be placed.
    bool Walk(const std::vector<Member>& table) {
        std::vector<std::string> prefixes;
        for (size_t i = 0; i < table.size(); ++i) {
            const Member& member = table[i];
            // Each prefix stands for an embedded object still open. After an embedded member
            // "link", the member "link.next" is shown as "next" at depth 1; a following "size"
            // doesn't begin with "link." and so closes it.
            while (!prefixes.empty() && member.name.compare(0, prefixes.back().size(), prefixes.back()) != 0)
                prefixes.pop_back();
            const int depth = static_cast<int>(prefixes.size());
            const std::string shown = depth == 0 ? member.name : member.name.substr(prefixes.back().size());
            uint8_t* start = m_At;
            std::string value;
            if (!Value(table, i, &value)) {
                Line(depth, shown, "!!! record ends before this member");
                return false;
            }
            // Looked up by the record's own class and the full dotted name, also when the member
            // belongs to an embedded object.
            const bool secret = IsSecretMember(m_Data.name, member.name);
            if (secret) {
                // The shown text hides a secret whether or not its bytes are to be blanked.
                value = kMaskedValue;
                // The cursor has passed the member by now, so start to m_At covers exactly its
                // bytes.
                if (mask) Blank(member.type, start, m_At);
                if (spans != nullptr) Span(member.type, start, m_At);
            }
            // This text brings its own line end and goes out without a name or tab layout.
            if (value.rfind("!!! Unhandled field", 0) == 0) {
                if (out != nullptr) *out += value;
            } else {
                Line(depth, shown, value);
            }
            if (member.type == FT_EMBEDDED) {
                prefixes.push_back(member.name + ".");
                ++embeddedCount;
            }
        }
        return true;
    }

  private:
    void Line(int depth, const std::string& name, const std::string& value) {
        // The first two tabs place the name by its depth, the third places the value. At depth 1
        // the name starts at column 4 and the value at column 40, or one blank after a longer
        // name.
        if (out != nullptr) *out += ExpandDumpTabs("\t\t" + name + ":\t" + value + "\n", depth);
    }
    // Types stored as a 4-byte length and then the characters, which is why Span and Blank step
    // over four bytes.
    static bool IsText(uint16_t type) {
        return type == FT_C_STRING || type == FT_COUNTED_STRING || type == FT_CHAR_BUFFER ||
               type == FT_STD_STRING;
    }
    // The characters of each string of a string array member [start, end) that Value has read whole: a
    // count, then {u32 length, characters} per string. The counts and lengths stay, so that a blanked
    // member still reads as the same number of strings of the same lengths.
    template <typename Fn>
    static void ForEachArrayText(uint8_t* start, const uint8_t* end, Fn&& fn) {
        if (end - start < 4) return;
        const uint32_t strings = U32(start);
        uint8_t* at = start + 4;
        // For the two strings "ab" and "", fn is called once, with the two bytes of "ab"; the
        // count and both lengths are stepped over.
        for (uint32_t i = 0; i < strings && end - at >= 4; ++i) {
            const uint32_t length = U32(at);
            at += 4;
            if (length > static_cast<size_t>(end - at)) return;
            if (length > 0) fn(at, at + length);
            at += length;
        }
    }
    // The bytes Blank would change: a text's characters (each string's, of a string array), or the whole
    // member.
    void Span(uint16_t type, uint8_t* start, uint8_t* end) {
        if (type == FT_STRING_ARRAY) {
            ForEachArrayText(start, end, [&](const uint8_t* from, const uint8_t* to) {
                spans->push_back({recordIndex, static_cast<uint32_t>(from - recordStart),
                                  static_cast<uint32_t>(to - from), true});
            });
            return;
        }
        // A three-letter text whose length field lies at record offset 20 gives a span of 3 bytes
        // at 24. Null and empty texts end where their characters would start and give no span.
        const bool text = IsText(type) && end - start >= 4;
        const uint8_t* from = text ? start + 4 : start;
        if (end <= from) return;
        spans->push_back({recordIndex, static_cast<uint32_t>(from - recordStart),
                          static_cast<uint32_t>(end - from), text});
    }
    // Overwrites in place and leaves the record's size as it is. A text of 3 characters keeps its
    // length field and becomes three asterisks; types without text become zero bytes.
    void Blank(uint16_t type, uint8_t* start, uint8_t* end) {
        ++masked;
        if (type == FT_STRING_ARRAY) {
            ForEachArrayText(start, end, [](uint8_t* from, const uint8_t* to) {
                std::memset(from, '*', static_cast<size_t>(to - from));
            });
        } else if (IsText(type) && end - start >= 4) {
            std::memset(start + 4, '*', static_cast<size_t>(end - start - 4));
        } else {
            std::memset(start, 0, static_cast<size_t>(end - start));
        }
    }
    // Compares with the bytes left instead of forming m_At + n, which could point past the record
    // when n was read from it. On failure the cursor stays where it was.
    bool Take(size_t n, const uint8_t** p) {
        if (static_cast<size_t>(m_End - m_At) < n) return false;
        *p = m_At;
        m_At += n;
        return true;
    }
    bool TakeU32(uint32_t* v) {
        const uint8_t* p = nullptr;
        if (!Take(4, &p)) return false;
        *v = U32(p);
        return true;
    }
    // A reference is a 2-byte class number and a 4-byte instance number. Class 12 named Node with
    // instance 3 prints as "->Node (12:3)". A class that isn't known gives "<unknown>" and the
    // walk goes on; only missing bytes make this fail.
    bool Reference(std::string* text) {
        const uint8_t* p = nullptr;
        if (!Take(kReferenceSize, &p)) return false;
        const uint16_t number = platform::LoadU16(p);
        const uint32_t instance = U32(p + 2);
        if (number == 0 && instance == kNullInstance) {
            *text = "->NULL";
        } else {
            auto it = m_Classes.find(number);
            if (instance == kUnlinkedInstance || it == m_Classes.end() || !it->second.known) {
                *text = "-> <unknown>";
            } else {
                *text = Format("->%s (%d:%u)", it->second.name.c_str(), number, instance);
            }
        }
        return true;
    }
    // Where null is allowed, a length of all ones marks it and no characters follow. For the other
    // types that value is an ordinary length, which Take refuses unless so many bytes are there.
    bool Text(bool allowNull, std::string* value) {
        uint32_t length = 0;
        if (!TakeU32(&length)) return false;
        if (allowNull && length == 0xFFFFFFFFu) {
            *value = "NULL";
            return true;
        }
        const uint8_t* p = nullptr;
        if (!Take(length, &p)) return false;
        *value = length >= kLongString ? Format("Long string, %u bytes.", length)
                                       : "\"" + std::string(reinterpret_cast<const char*>(p), length) + "\"";
        return true;
    }

    // Reads the bytes of one member and puts its printed form into value; false means that the
    // record is too short. Counts and sizes met on the way are kept for the blocks after them, so
    // leaving out a member would upset later ones as well.
    bool Value(const std::vector<Member>& table, size_t index, std::string* value) {
        const Member& member = table[index];
        const uint8_t* p = nullptr;
        std::string a, b;
        switch (member.type) {
            case FT_LONG:
            case FT_ULONG:
            case FT_CAPACITY:
            case FT_COUNT:
            case FT_ELEMENT_SIZE:
            case FT_DATA_LENGTH: {
                if (!Take(4, &p)) return false;
                const int32_t v = static_cast<int32_t>(U32(p));
                // The latest value wins: a block uses the count walked most recently before it.
                if (member.type == FT_COUNT) m_Count = v;
                if (member.type == FT_CAPACITY) m_Capacity = v;
                if (member.type == FT_ELEMENT_SIZE) m_ElementSize = v;
                if (member.type == FT_DATA_LENGTH) m_DataLength = v;
                *value = Format("%d (0x%08X)", v, static_cast<uint32_t>(v));
                return true;
            }
            case FT_OBJECT_REF:
                return Reference(value);
            case FT_EMBEDDED: {
                if (!Take(2, &p)) return false;
                const uint16_t number = platform::LoadU16(p);
                auto it = m_Classes.find(number);
                const std::string name = it != m_Classes.end() ? it->second.name : "<unknown>";
                uint32_t instance = 0;
                // Looks ahead without taking the bytes, as the objectID is the next member of the
                // table and is decoded in its own turn.
                if (index + 1 < table.size() && table[index + 1].type == FT_OBJECT_ID && m_End - m_At >= 4)
                    instance = U32(m_At);
                *value = Format("%s (%d:%u)", name.c_str(), number, instance);
                return true;
            }
            case FT_OBJECT_ID:
                if (!Take(4, &p)) return false;
                *value = Format("(%d:%u)", m_ClassNumber, U32(p));
                return true;
            case FT_SHORT: {
                if (!Take(2, &p)) return false;
                const int16_t v = static_cast<int16_t>(platform::LoadU16(p));
                *value = Format("%d (0x%04X)", v, static_cast<uint16_t>(v));
                return true;
            }
            case FT_PTR_BLOCK: {
                // A negative count is read as 0. The loop ends as soon as a reference doesn't fit,
                // so a large count can't run past the record.
                const int32_t count = std::max(0, m_Count);
                *value = Format("Array of %d elements.", count);
                for (int32_t i = 0; i < count; ++i) {
                    if (!Reference(&a)) return false;
                    if (a != "->NULL") *value += Format("\n\t\t\t[%d]", i) + a;
                }
                return true;
            }
            case FT_OBJECT_LIST: {
                // The link offset is read only to move past it; the text shows head, tail and
                // count.
                uint32_t linkOffset = 0, count = 0;
                if (!Reference(&a) || !Reference(&b) || !TakeU32(&linkOffset) || !TakeU32(&count))
                    return false;
                *value = "head" + a + " tail" + b + Format(" count=%d", static_cast<int32_t>(count));
                return true;
            }
            case FT_OBJECT_LINK:
            case FT_HASH_LINK: {
                const uint8_t* raw = m_At;
                if (!Reference(&a) || !Reference(&b)) return false;
                // Also stepped over without being shown, but it has to be taken or the next member
                // would start four bytes early.
                uint32_t hash = 0;
                if (member.type == FT_HASH_LINK && !TakeU32(&hash)) return false;
                // Reads raw again only after both references were taken, so their 12 bytes are
                // there. The second reference starts at 6, which puts its instance number at 8.
                // One linked side is enough to print both.
                const bool unlinked = U32(raw + 2) == kUnlinkedInstance && U32(raw + 8) == kUnlinkedInstance;
                if (unlinked) {
                    *value = member.type == FT_HASH_LINK ? "UNHASHED" : "UNQUEUED";
                } else {
                    *value = "prev" + a + " next" + b;
                }
                return true;
            }
            case FT_C_STRING:
                return Text(true, value);
            case FT_COUNTED_STRING:
            case FT_CHAR_BUFFER:
            case FT_STD_STRING:
                return Text(false, value);
            case FT_FLOAT: {
                if (!Take(4, &p)) return false;
                float f = 0;
                // Copies the bit pattern unchanged: 1.0 prints as "0x3F800000 00000000 (1)".
                std::memcpy(&f, p, 4);
                *value = Format("0x%08X %08X (%g)", U32(p), 0u, static_cast<double>(f));
                return true;
            }
            case FT_BOOL:
            case FT_ONE_BYTE_BOOL: {
                // Both types take one byte; a value other than 0 and 1 is shown as a number.
                if (!Take(1, &p)) return false;
                *value = *p == 1 ? "TRUE" : *p == 0 ? "FALSE" : Format("%d", *p);
                return true;
            }
            case FT_TYPED_BLOCK: {
                const int32_t count = std::max(0, m_Count), size = std::max(0, m_ElementSize);
                // Multiplied as size_t, since the product of two 32-bit values can exceed 32 bits.
                if (!Take(static_cast<size_t>(count) * static_cast<size_t>(size), &p)) return false;
                *value = Format("Array of %d elements of size %d.", count, size);
                // Larger elements don't fit the 64-bit v. With size 0 no bytes were taken whatever
                // the count, so there is nothing to loop over.
                if (size == 0 || size > 8) return true;
                for (int32_t i = 0; i < count; ++i) {
                    uint64_t v = 0;
                    // The lowest byte comes first in the record, so the number is built from the
                    // last byte down: 34 12 gives 0x1234, shown as "4660 (0x1234)". Elements of
                    // zero are left out of the text.
                    for (int32_t k = size - 1; k >= 0; --k) v = v << 8 | p[i * size + k];
                    if (v != 0)
                        *value += Format("\n\t\t\t\t[%d] %" PRIu64 " (0x%0*" PRIX64 ")", i, v, size * 2, v);
                }
                return true;
            }
            case FT_TIME: {
                if (!Take(8, &p)) return false;
                const uint64_t v = platform::LoadU64(p);
                *value = Format("0x%08X %08X %s", static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v),
                                DumpTimeText(v).c_str());
                return true;
            }
            case FT_EIGHT_BYTES: {
                if (!Take(8, &p)) return false;
                const uint64_t v = platform::LoadU64(p);
                double d = 0;
                std::memcpy(&d, p, 8);
                *value =
                    Format("0x%08X %08X (%g)", static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v), d);
                return true;
            }
            case FT_STRING_ARRAY: {
                uint32_t strings = 0;
                if (!TakeU32(&strings)) return false;
                // Each string needs at least its 4-byte length, so 10 bytes left can hold 2
                // strings at most; a larger count is refused before the loop.
                if (strings > static_cast<uint32_t>(m_End - m_At) / 4) return false;
                *value = Format("Array of %u strings.", strings);
                for (uint32_t i = 0; i < strings; ++i) {
                    if (!Text(false, &a)) return false;
                    *value += Format("\n\t\t\t\t[%u] ", i) + a;
                }
                return true;
            }
            case FT_BYTE: {
                if (!Take(1, &p)) return false;
                *value = Format("%d (0x%02X) '%c'", *p, *p, *p >= 0x20 && *p < 0x7F ? *p : ' ');
                return true;
            }
            case FT_LIST_BLOCK: {
                const int32_t count = std::max(0, m_Count);
                *value = Format("Array of %d QueueHeaders", count);
                // Each header is laid out like an object list: two references, a link offset and a
                // count.
                for (int32_t i = 0; i < count; ++i) {
                    uint32_t linkOffset = 0, n = 0;
                    if (!Reference(&a) || !Reference(&b) || !TakeU32(&linkOffset) || !TakeU32(&n))
                        return false;
                    *value += Format("\n\t\t\t[%d] head", i) + a + " tail" + b +
                              Format(" count=%d", static_cast<int32_t>(n));
                }
                return true;
            }
            case FT_DATA_BLOCK: {
                // The length comes from a data length member walked earlier; without one it is 0
                // and the block prints as NULL.
                const size_t n = static_cast<size_t>(std::max(0, m_DataLength));
                if (!Take(n, &p)) return false;
                *value = n == 0 ? "NULL" : HexText(p, n);
                return true;
            }
            case FT_OPAQUE:
                // The size comes from the member table, as the record holds none for this type.
                if (!Take(member.byteCount, &p)) return false;
                *value = HexText(p, member.byteCount);
                return true;
            default:
                // Codes without a printed form travel as their given bytes.
                if (!Take(member.byteCount, &p)) return false;
                *value = Format("!!! Unhandled field: %d\n", member.type);
                return true;
        }
    }

    const Classes& m_Classes;
    const ClassData& m_Data;
    uint16_t m_ClassNumber;
    uint8_t* m_At;
    uint8_t* m_End;
    // Values carried from member to member within a walk. Count, element size and data length
    // start at 0, so a block with no such member before it is read as empty.
    int32_t m_Count = 0;
    int32_t m_Capacity = -1;
    int32_t m_ElementSize = 0;
    int32_t m_DataLength = 0;
};

// The class table: class records give names, class field records member tables, object records counts.
bool ScanClasses(const RecordQueue& queue, Classes* classes, std::string* error) {
    if (queue.Count() == 0) {
        *error = "Assertion failed: classData == NULL.\n";
        return false;
    }
    RecordHeader header;
    // Two lengths are tested, the one the header announces and the one the queue holds, because
    // the start fields are decoded from the bytes right after.
    if (!DecodeRecordHeader(queue.Record(0), queue.RecordLength(0), &header) || header.type != kStartRecord ||
        header.payloadLength < kStartPayloadSize || queue.RecordLength(0) < kStartRecordSize) {
        *error = "Assertion failed: classData == NULL.\n";
        return false;
    }
    const StartRecordPayload start = DecodeStartPayload(queue.Record(0) + kRecordHeaderSize);
    if (start.formatVersion != kTransferFormatVersion) {
        *error = Format("Transfer builder version is %d, should be %d.\n", start.formatVersion,
                        kTransferFormatVersion);
        return false;
    }
    for (size_t i = 1; i < queue.Count(); ++i) {
        const uint8_t* record = queue.Record(i);
        const size_t length = queue.RecordLength(i);
        if (!DecodeRecordHeader(record, length, &header)) continue;
        // Takes the smaller of the announced and the present bytes: a record that announces 50 but
        // holds 20 is read as 20.
        const size_t payload = std::min<size_t>(header.payloadLength, length - kRecordHeaderSize);
        // Makes an entry for each type word met, whatever the record's type. Entries without a
        // class record keep known false and so stay out of the class table.
        ClassData& data = (*classes)[header.typeWord];
        if (header.type == kClassRecord) {
            // Stops at the end of the payload, so a name without a zero byte is taken whole.
            data.name.assign(reinterpret_cast<const char*>(record + kRecordHeaderSize),
                             strnlen(reinterpret_cast<const char*>(record + kRecordHeaderSize), payload));
            data.known = true;
        } else if (header.type == kClassFieldRecord) {
            // A refused table is no error of the scan; callers go by hasFields.
            ReadClassFields(record + kRecordHeaderSize, payload, &data);
        } else if (header.type == kObjectRecord) {
            ++data.records;
            data.bytes += length;
        }
    }
    return true;
}

}  // namespace

// Lays a member line out on its tab stops: 2 x depth, 2 x depth + 2, 40 and 40. Each tab takes the next
// stop of its line: blanks up to it, or one blank when the line is there already.
std::string ExpandDumpTabs(const std::string& text, int depth) {
    const size_t stops[] = {static_cast<size_t>(2 * depth), static_cast<size_t>(2 * depth + 2), 40, 40};
    std::string out;
    size_t column = 0;
    size_t stop = 0;
    for (char c : text) {
        if (c == '\n') {
            out += c;
            column = 0;
            stop = 0;
            continue;
        }
        if (c != '\t') {
            out += c;
            ++column;
            continue;
        }
        // At depth 0 the stops are 0, 2, 40 and 40. The first tab of a line finds stop 0 already
        // reached and gives one blank, the second goes to column 2, the third to 40, and a fourth
        // right after it to 41. Further tabs give one blank each.
        const size_t target = stop < 4 && stops[stop] > column ? stops[stop] : column + 1;
        if (stop < 4) ++stop;
        out.append(target - column, ' ');
        column = target;
    }
    return out;
}

// memberName is the full name as it stands in the member table, dotted prefix included.
// Registering a pair again changes nothing.
void SetSecretMember(const std::string& className, const std::string& memberName) {
    std::lock_guard<std::mutex> guard(g_SecretLock);
    Secrets().insert({className, memberName});
}

bool IsSecretMember(const std::string& className, const std::string& memberName) {
    // Locked for each lookup, so a registration from another thread can take effect in the middle
    // of a walk.
    std::lock_guard<std::mutex> guard(g_SecretLock);
    return Secrets().count({className, memberName}) != 0;
}

// Works without a start record or member tables, so it can list a queue that Dump refuses. A
// record too short for a header gets a line of its own and the listing goes on.
std::string StateFileDump::ListRecords() const {
    std::string text;
    for (size_t i = 0; i < m_Queue.Count(); ++i) {
        const uint8_t* record = m_Queue.Record(i);
        const size_t length = m_Queue.RecordLength(i);
        RecordHeader header;
        if (!DecodeRecordHeader(record, length, &header)) {
            text +=
                Format("%5d short record of %d bytes\n\n", static_cast<int>(i + 1), static_cast<int>(length));
            continue;
        }
        const uint8_t* payload = record + kRecordHeaderSize;
        const size_t bytes = std::min<size_t>(header.payloadLength, length - kRecordHeaderSize);
        // The test for 0 gives a record without payload its one line. A payload of 30 bytes takes
        // two lines, of 24 and 6 bytes.
        for (size_t at = 0; at == 0 || at < bytes; at += kListingBytesPerLine) {
            std::string hex;
            for (size_t k = at; k < bytes && k < at + kListingBytesPerLine; ++k) {
                hex += Format("%02X", payload[k]);
                // Puts a blank after each fourth byte, except at the end of the line or of the
                // payload.
                if ((k - at) % 4 == 3 && k + 1 < bytes && k + 1 < at + kListingBytesPerLine) hex += ' ';
            }
            if (at == 0) {
                text += Format("%5d %08X %04X %04X  %s\n", static_cast<int>(i + 1), header.payloadLength,
                               header.type, header.typeWord, hex.c_str());
            } else {
                text += Format("                          %s\n", hex.c_str());
            }
        }
        text += "\n";
    }
    return text;
}

// A negative classNumber shows the objects and static members of the whole queue, otherwise only
// the object with that class and instance number is shown. The result is appended to text, and so
// is the error when false is returned.
bool StateFileDump::Dump(std::string* text, bool classTable, int32_t classNumber, uint32_t instance) const {
    Classes classes;
    std::string error;
    if (!ScanClasses(m_Queue, &classes, &error)) {
        *text += error;
        return false;
    }
    // Embedded objects per class, counted over every object and static record.
    std::string objects;
    // The object text is collected apart, because the class table is printed before it but needs
    // counts that only this loop yields. Records that aren't wanted are walked for the same
    // reason.
    for (size_t i = 1; i < m_Queue.Count(); ++i) {
        RecordHeader header;
        const uint8_t* record = m_Queue.Record(i);
        const size_t length = m_Queue.RecordLength(i);
        if (!DecodeRecordHeader(record, length, &header)) continue;
        if (header.type != kObjectRecord && header.type != kStaticRecord) continue;
        ClassData& data = classes[header.typeWord];
        const std::vector<Member>& table = header.type == kObjectRecord ? data.members : data.statics;
        // The walker takes writable bytes, but mask stays false here, so none is written.
        uint8_t* at = const_cast<uint8_t*>(record) + kRecordHeaderSize;
        uint8_t* end = at + std::min<size_t>(header.payloadLength, length - kRecordHeaderSize);
        const std::string name = data.known ? data.name : Format("<class %d>", header.typeWord);
        bool wanted = true;
        if (header.type == kObjectRecord) {
            const uint32_t number = MemberWalker::InstanceOf(table, at, end);
            wanted = classNumber < 0 || (classNumber == header.typeWord && number == instance);
            if (wanted) objects += Format("%s (%d:%u)\n", name.c_str(), header.typeWord, number);
        } else {
            wanted = classNumber < 0;
            if (wanted) objects += Format("%s (static members)\n", name.c_str());
        }
        MemberWalker walker(classes, data, header.typeWord, at, end);
        // Left unset, the walk prints nothing and only counts.
        if (wanted) walker.out = &objects;
        if (!data.hasFields) {
            if (wanted) objects += "\t\t!!! no member table for this class\n";
        } else {
            // The result needs no test: for a wanted record, a walk that ends early has already
            // said so in the text.
            walker.Walk(table);
        }
        data.embedded += walker.embeddedCount;
        if (wanted) objects += "\n";
    }
    if (classTable) {
        *text += "\nNumber  Registered    size    Embedded\tName\n";
        for (const auto& [number, data] : classes) {
            if (!data.known) continue;
            *text += Format("%4d   %8u  %8" PRIu64 "  %8u       %s\n", number, data.records, data.bytes,
                            data.embedded, data.name.c_str());
        }
        for (const auto& [number, data] : classes) {
            if (!data.known || !data.hasFields) continue;
            *text += Format("Field Definitions for class %s (%d).\n", data.name.c_str(), number);
            *text += "Offset Type Size   Variable Name\n";
            for (const std::vector<Member>* table : {&data.members, &data.statics}) {
                for (const Member& m : *table) {
                    const std::string offset = m.offset == 0xFFFFFFFFu ? " stat" : Format("%5u", m.offset);
                    *text +=
                        Format("%s %4d %4u     %s\n", offset.c_str(), m.type, m.byteCount, m.name.c_str());
                }
            }
        }
    }
    *text += objects;
    return true;
}

// Lists the spans in record order and, within a record, by rising offset. A queue that ScanClasses
// refuses gives an empty list, as does one without secret members.
std::vector<SecretSpan> FindSecretSpans(const RecordQueue& queue) {
    std::vector<SecretSpan> spans;
    Classes classes;
    std::string error;
    if (!ScanClasses(queue, &classes, &error)) return spans;
    for (size_t i = 1; i < queue.Count(); ++i) {
        RecordHeader header;
        const uint8_t* record = queue.Record(i);
        const size_t length = queue.RecordLength(i);
        if (!DecodeRecordHeader(record, length, &header)) continue;
        if (header.type != kObjectRecord && header.type != kStaticRecord) continue;
        const ClassData& data = classes[header.typeWord];
        // Without a member table there is no telling where a member lies.
        if (!data.hasFields) continue;
        uint8_t* at = const_cast<uint8_t*>(record) + kRecordHeaderSize;
        MemberWalker walker(classes, data, header.typeWord, at,
                            at + std::min<size_t>(header.payloadLength, length - kRecordHeaderSize));
        // With out and mask left unset, the walk only reports positions and changes nothing.
        walker.spans = &spans;
        // The queue's own index, with the start record at 0, unlike the numbers in ListRecords,
        // which begin at 1.
        walker.recordIndex = static_cast<uint32_t>(i);
        walker.recordStart = record;
        walker.Walk(header.type == kObjectRecord ? data.members : data.statics);
    }
    return spans;
}

// Blanks the secrets in the queue itself and returns the number of members blanked, not of bytes.
// Record lengths stay as they were, so no record has to be laid out anew.
int MaskSecretMembers(RecordQueue& queue) {
    Classes classes;
    std::string error;
    if (!ScanClasses(queue, &classes, &error)) return 0;
    int masked = 0;
    for (size_t i = 1; i < queue.Count(); ++i) {
        RecordHeader header;
        uint8_t* record = queue.MutableRecord(i);
        const size_t length = queue.RecordLength(i);
        if (!DecodeRecordHeader(record, length, &header)) continue;
        if (header.type != kObjectRecord && header.type != kStaticRecord) continue;
        const ClassData& data = classes[header.typeWord];
        if (!data.hasFields) continue;
        uint8_t* at = record + kRecordHeaderSize;
        MemberWalker walker(classes, data, header.typeWord, at,
                            at + std::min<size_t>(header.payloadLength, length - kRecordHeaderSize));
        walker.mask = true;
        walker.Walk(header.type == kObjectRecord ? data.members : data.statics);
        masked += walker.masked;
    }
    return masked;
}

// Replaces the content of a file with text. False covers a failure at any step, after which the
// file may be left partly written.
bool WriteDumpFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open counts only for a file it creates, so an existing one is brought to
    // owner-only access here, before any text goes in.
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A signal that came before any byte was written is no failure; the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // write may take fewer bytes than asked, so done moves on by what it took. A result of 0
        // counts as a failure, since trying again might go on without end.
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace transfer
