/*
 * Keeps a table update in memory as records with their elements, and moves it to and from a
 * WZUMsg. The add methods and ReadFrom all reach their record through AddRecord, so elements that
 * share a record id end up together even when they arrive interleaved. WriteTo then sends the
 * records in the order they were first added, after checking that the whole update fits. Lookups
 * are linear scans, and the pointers and references handed out point into vectors that later
 * additions can move.
 */
#include "messages/central/wzu/wzu_record_list.h"

#include "messages/central/wzu/wzu_catalogue.h"

// Gives the first match: the add methods append without looking for the same element id, so a
// record can hold duplicates and the later ones are not seen here.
const WZURecordElement* WZURecord::FindElement(int elementId) const {
    for (const WZURecordElement& element : elements) {
        if (element.id == elementId) return &element;
    }
    return nullptr;
}

// The reference is good only until another record is added, since push_back may move the whole
// vector.
WZURecord& WZURecordList::AddRecord(int32_t recordId) {
    for (WZURecord& record : m_Records) {
        if (record.recordId == recordId) return record;
    }
    m_Records.push_back(WZURecord{recordId, {}});
    return m_Records.back();
}

const WZURecord* WZURecordList::FindRecord(int32_t recordId) const {
    for (const WZURecord& record : m_Records) {
        if (record.recordId == recordId) return &record;
    }
    return nullptr;
}

void WZURecordList::AddIntegerElement(int32_t recordId, int elementId, int32_t value) {
    AddRecord(recordId).elements.push_back(WZURecordElement{elementId, wzu::WZU_INTEGER, value, {}});
}

void WZURecordList::AddScaledPercentageElement(int32_t recordId, int elementId, int32_t value) {
    AddRecord(recordId).elements.push_back(
        WZURecordElement{elementId, wzu::WZU_SCALED_PERCENTAGE, value, {}});
}

void WZURecordList::AddStringElement(int32_t recordId, int elementId, const char* text, int textLength) {
    // A negative length must become 0 here, because std::string takes it as an unsigned size and
    // would see a huge number.
    if (text == nullptr || textLength < 0) textLength = 0;
    if (textLength > kWZUMaxStringLength) textLength = kWZUMaxStringLength;
    AddRecord(recordId).elements.push_back(WZURecordElement{
        elementId, wzu::WZU_STRING, 0, std::string(text == nullptr ? "" : text, textLength)});
}

namespace {

// Bytes an element takes at most on the wire: tag, extension byte, value or text with NUL and padding.
uint32_t LongestElement(const WZURecordElement& element) {
    // For "abc" this is 2 + 3 + 1 + 3 = 9 bytes; padding is counted at its largest, so the sum is
    // an upper bound.
    return element.valueType == wzu::WZU_STRING ? 2 + static_cast<uint32_t>(element.text.size()) + 1 + 3 : 6;
}

}  // namespace

int WZURecordList::WriteTo(WZUMsg& msg, int tableType) const {
    uint32_t room = 1;  // EOT
    for (const WZURecord& record : m_Records) {
        room += 6 + 1;  // record-id element, EOR
        for (const WZURecordElement& element : record.elements) room += LongestElement(element);
    }
    // The check stands before the first write because records are added piece by piece and nothing
    // here takes them back. The bound can refuse an update that would just have fitted.
    if (!msg.HasRoom(room)) return 0;
    for (const WZURecord& record : m_Records) {
        for (const WZURecordElement& element : record.elements) {
            if (element.valueType == wzu::WZU_STRING) {
                msg.QuickAddUpdateRecordStringElement(tableType, record.recordId, element.id,
                                                      element.text.c_str(),
                                                      static_cast<int>(element.text.size()));
            } else if (element.valueType == wzu::WZU_SCALED_PERCENTAGE) {
                msg.QuickAddUpdateRecordScaledPercentageElement(tableType, record.recordId, element.id,
                                                                element.value);
            } else {
                msg.QuickAddUpdateRecordIntegerElement(tableType, record.recordId, element.id, element.value);
            }
        }
        msg.QuickAddEndOfRecord(tableType, record.recordId);
    }
    msg.QuickAddEndOfTable(tableType);
    return 1;
}

// Adds to what the list already holds. Anything but 1 from the reader ends the loop, so the result
// does not tell a refused element from the normal end.
int WZURecordList::ReadFrom(WZUMsg& msg) {
    const size_t before = m_Records.size();
    int table = 0;
    int32_t recordId = -1;
    WZUElement element;
    WZURecord* open = nullptr;
    while (msg.ReadNextUpdateElement(&table, &recordId, &element) == 1) {
        if (element.tag == kWZUEndOfRecord || element.tag == kWZUEndOfTable) {
            open = nullptr;
            continue;
        }
        // Looks the record up only when the id changes or a record has ended. AddRecord may move
        // the vector, but `open` is replaced by its result at once, so no old pointer is used.
        if (open == nullptr || open->recordId != recordId) open = &AddRecord(recordId);
        WZURecordElement kept{element.id, element.valueType, element.value, {}};
        if (element.valueType == wzu::WZU_STRING) kept.text.assign(element.text, element.length);
        open->elements.push_back(std::move(kept));
    }
    // Counts records appended to the list: elements that joined a record already present before
    // the call do not raise it.
    return static_cast<int>(m_Records.size() - before);
}
