// WZURecordList: a table update held as data, a list of records each holding a list of integer, scaled
// percentage or string elements, for code that gathers a whole update before writing it (or reads one
// whole). Records keep the order they were added in; an element added to an existing record id joins that
// record. Strings keep at most 40 characters, as on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/central/wzu/wzu_msg.h"

struct WZURecordElement {
    int id = 0;
    int valueType = 0;  // 1 integer, 2 scaled percentage, 3 string
    int32_t value = 0;
    std::string text;
};

struct WZURecord {
    int32_t recordId = -1;
    std::vector<WZURecordElement> elements;
    const WZURecordElement* FindElement(int elementId) const;
};

class WZURecordList {
  public:
    // Each adds the element to the record of that id (a new record at the end when none has it).
    void AddIntegerElement(int32_t recordId, int elementId, int32_t value);
    void AddScaledPercentageElement(int32_t recordId, int elementId, int32_t value);
    void AddStringElement(int32_t recordId, int elementId, const char* text, int textLength);
    // A record of that id, empty when new → the record.
    WZURecord& AddRecord(int32_t recordId);
    // The record of that id, or null.
    const WZURecord* FindRecord(int32_t recordId) const;
    const std::vector<WZURecord>& Records() const { return m_Records; }
    bool Empty() const { return m_Records.empty(); }
    // Empties the list.
    void Clear() { m_Records.clear(); }

    // Writes every record (its elements, then EOR) into the table update being built, then EOT → 1; 0 (the
    // message unchanged) when not every record with EOT fits behind the cursor.
    int WriteTo(WZUMsg& msg, int tableType) const;
    // Reads the rest of the table update being read into the list (the element-coded record-id element is
    // not kept as an element) → the records read.
    int ReadFrom(WZUMsg& msg);

  private:
    std::vector<WZURecord> m_Records;
};
