// Fuzz target for the readers of WZU peripheral-data bodies. Input: byte 0 picks the message type (10, 11,
// 13, 18, 24, 25, 27, 36, or byte 0 itself), byte 1 the PD revision (and, for pass-through messages, the
// size of the reader's buffer), the rest is the body as received. Table updates are read to the end and
// the elements of their first table written again into a new update, which must read back the same;
// half-hour and pass-through messages are read record by record (pass-through ones twice: data, then
// whole records); table updates are read a second time into a record list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_dispatch.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/central/wzu/wzu_record_list.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct CountingReporter : WZUReporter {
    void Refused(const char*) override { ++refused; }
    int refused = 0;
};

constexpr int kTypes[] = {10, 11, 13, 18, 24, 25, 27, 36};
constexpr uint16_t kRevisions[] = {0x1261, 0x1151, 0x701, 0x10A, 0x10B, 0x1201, 0x603, 0x110};

struct Element {
    int32_t record;
    int id;
    int32_t value;
    std::string text;
    bool operator==(const Element&) const = default;
};

std::vector<Element> ReadFirstTable(WZUMsg& msg, int* firstTable) {
    std::vector<Element> elements;
    int table = 0;
    int32_t record = 0;
    WZUElement element;
    *firstTable = 0;
    while (msg.ReadNextUpdateElement(&table, &record, &element) == 1) {
        if (*firstTable == 0) *firstTable = table;
        if (table != *firstTable) break;
        if (element.id == kWZUEndOfTable) break;
        if (element.id == kWZUEndOfRecord) continue;
        const bool text = element.valueType == wzu::WZU_STRING;
        if (text && std::strlen(element.text) != static_cast<size_t>(element.length)) __builtin_trap();
        elements.push_back({record, element.id, element.value, text ? element.text : ""});
    }
    return elements;
}

void ReadTableUpdate(WZUMsg& msg, int type, uint16_t revision) {
    int table = 0;
    const std::vector<Element> elements = ReadFirstTable(msg, &table);
    // Drain whatever follows, then write the first table again and read it back.
    int t = 0;
    int32_t r = 0;
    WZUElement e;
    for (int i = 0; i < 70000 && msg.ReadNextUpdateElement(&t, &r, &e) == 1; ++i) {
    }
    if (elements.empty()) return;
    std::vector<uint8_t> buffer(kWZUMsgBufferLength);
    WZUMsg writer;
    writer.InitTableUpdateMsg(revision, type, 7, 1, 5, table, buffer.data(), kWZUMsgBufferLength);
    size_t written = 0;
    for (const Element& element : elements) {
        if (!writer.HasRoom(kWZUMaxStringLength + 16)) break;
        switch (LookupWZUVariableType(table, element.id)) {
            case wzu::WZU_INTEGER:
                writer.QuickAddUpdateRecordIntegerElement(table, element.record, element.id, element.value);
                break;
            case wzu::WZU_SCALED_PERCENTAGE:
                writer.QuickAddUpdateRecordScaledPercentageElement(table, element.record, element.id,
                                                                   element.value);
                break;
            default:
                writer.QuickAddUpdateRecordStringElement(table, element.record, element.id,
                                                         element.text.c_str(),
                                                         static_cast<int>(element.text.size()));
                break;
        }
        ++written;
    }
    writer.QuickAddEndOfRecord(table, 0);
    writer.QuickAddEndOfTable(table);
    WZUMsg reader;
    if (reader.Open(revision, buffer.data(), writer.GetMsgLength(), type) != type) __builtin_trap();
    int again = 0;
    std::vector<Element> back = ReadFirstTable(reader, &again);
    if (back.size() != written || !std::equal(back.begin(), back.end(), elements.begin())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static bool initialised = (LNQSetOutputs(&outputs), true);
    (void)initialised;
    if (size < 2) return 0;
    const int type = data[0] < 8 ? kTypes[data[0]] : data[0];
    const uint16_t revision = kRevisions[data[1] % 8];
    // The body is copied so that reading past its end is seen by the sanitizer.
    const std::vector<uint8_t> body(data + 2, data + size);
    CountingReporter reporter;
    WZUMsg msg(&reporter);
    const int opened = msg.Open(revision, body.empty() ? nullptr : body.data(), body.size(), type);
    if (opened == 0) return 0;
    if (opened != type) __builtin_trap();
    if (type == 18) {
        int recordType = 0;
        uint8_t out[4096];
        int bufferSize = data[1] * 16;
        for (int i = 0; i < 70000; ++i) {
            int s = bufferSize;
            if (msg.ReadNextPassThruRecord(&recordType, &s, out) != 1) break;
            if (s > bufferSize) __builtin_trap();
        }
        // Again, whole records with their headers.
        msg.Open(revision, body.data(), body.size(), type);
        for (int i = 0; i < 70000; ++i) {
            int s = bufferSize;
            if (msg.ReadNextPassThruRecordWhole(out, &s) != 1) break;
            if (s > bufferSize || s < 8) __builtin_trap();
        }
    } else if (type == 13 || type == 27 || type == 36) {
        uint8_t record[kMaxWZUHHRecordSize];
        int table = 0;
        for (int i = 0; i < 70000; ++i) {
            int s = sizeof record;
            if (msg.ReadNextHHRecord(&table, record, &s) != 1) break;
        }
    } else {
        ReadTableUpdate(msg, type, revision);
        // Again, into a record list.
        msg.Open(revision, body.data(), body.size(), type);
        WZURecordList list;
        list.ReadFrom(msg);
    }
    msg.SkipRestOfMessage();
    return 0;
}
