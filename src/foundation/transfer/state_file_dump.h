// StateFileDump: a state file (or any record sequence) as readable text, from the records alone: the
// record listing, and the whole state (class table, member tables, every object and every class's static
// members) decoded with the member tables the sender wrote in its class field records. Members marked
// secret print masked, and MaskSecretMembers blanks their bytes in the records themselves (before a state
// is written as a diagnostic dump). Dump files are created readable by their user only.
//
// A reader of outside bytes: a record that runs short or names an unknown class is reported in the text
// and the rest of that record skipped; nothing is read past a record's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/state_records/transfer_record.h"

namespace transfer {

// Marks a member (class name, member name as the member table names it, "outer.inner" for members of an
// embedded object) as secret: its value never appears in a dump.
void SetSecretMember(const std::string& className, const std::string& memberName);
bool IsSecretMember(const std::string& className, const std::string& memberName);
inline constexpr const char* kMaskedValue = "<masked>";

// Lays a dump line out on its tab stops: 2 x depth, 2 x depth + 2, 40 and 40. Each tab takes the next
// stop of its line: blanks up to it, or one blank when the line is there already.
std::string ExpandDumpTabs(const std::string& text, int depth);

class StateFileDump {
  public:
    explicit StateFileDump(const RecordQueue& queue) : m_Queue(queue) {}

    // "%5d %08X %04X %04X  %s\n" per record (number from 1, payload length, type, type word, the first 24
    // payload bytes in hex by groups of 4), the rest of the payload 24 bytes a line, a blank line after each.
    std::string ListRecords() const;
    // The whole state; with classNumber >= 0 only the object of that class and instance. False (the reason
    // in the text) when the sequence does not begin with a start record of format 2.
    bool Dump(std::string* text, bool classTable, int32_t classNumber = -1, uint32_t instance = 0) const;

  private:
    const RecordQueue& m_Queue;
};

// Blanks the bytes of every secret member in the object and static records of `queue` (numbers and raw
// bytes to zero, texts to '*'; a string array keeps its count and lengths, each string's characters go to
// '*'), using the class field records → the number of members masked.
int MaskSecretMembers(RecordQueue& queue);

// The bytes of every secret member in the object and static records of `queue`: record index, offset in
// the record, length, and whether they are a text's characters (the rest of a text member is its length;
// a string array gives one span per non-empty string).
struct SecretSpan {
    uint32_t record = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    bool text = false;
};
std::vector<SecretSpan> FindSecretSpans(const RecordQueue& queue);

// Writes text to a file created with mode 0600 (an existing file is truncated and set to 0600) → false
// (errno kept) when it cannot be written.
bool WriteDumpFile(const std::string& path, const std::string& text);

}  // namespace transfer
