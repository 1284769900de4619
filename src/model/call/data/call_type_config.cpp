/*
 * Decodes pre-call flags from an event's private data and call type entries from a configuration
 * message. The flags are read one long at a time, and a failed read leaves the old value. The
 * entries are read through a shared cursor that moves only after a whole entry has been accepted,
 * so a refusal is reported and leaves the cursor at the refused entry.
 */
#include "model/call/data/call_type_config.h"

#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace {

// The long at a data offset of the area, when it lies within the used length.
bool ReadLong(const uint8_t* area, size_t offset, int32_t* value) {
    uint8_t bytes[4];
    // The null test comes first, and *value is not written on failure; the callers ignore the
    // result and rely on that.
    if (area == nullptr || ReadPrivateData(area, offset, bytes, sizeof bytes) == 0) return false;
    *value = static_cast<int32_t>(platform::LoadU32(bytes));
    return true;
}

}  // namespace

void PreCallFlags::ReadFromPrivateData(int32_t eventType, const uint8_t* area, int32_t clientType) {
    if (clientType != 5) return;
    switch (eventType) {
        // Each read stands alone: if the used length ends at 12, only the pre-call flag changes.
        case 57:
            ReadLong(area, 8, &m_PreCallFlag);
            ReadLong(area, 12, &m_CTICallFlag);
            ReadLong(area, 16, &m_TerminationCallFlag);
            return;
        // The two ones are set even when the area is null; only the third flag depends on the
        // data.
        case 63:
            m_PreCallFlag = 1;
            m_CTICallFlag = 1;
            ReadLong(area, 12, &m_TerminationCallFlag);
            return;
        case 66:
            m_PreCallFlag = 1;
            m_CTICallFlag = 1;
            ReadLong(area, 20, &m_TerminationCallFlag);
            return;
        default:
            return;
    }
}

std::unique_ptr<CallTypeConfigItem> ReadCallTypeConfigItem(int32_t operation, const uint8_t** cursor,
                                                           const uint8_t* end, uint16_t table,
                                                           config_rows::RowReporter& reporter) {
    const uint8_t* at = *cursor;
    // end < at is tested before the subtraction, since a negative difference cast to size_t would
    // pass as a huge size.
    if (at == nullptr || end < at || static_cast<size_t>(end - at) < CallTypeConfigItem::kFixedSize) {
        reporter.RowRefused(table, "call type entry past the end of the message");
        return nullptr;
    }
    std::string name;
    uint32_t nameSize = 0;
    if (const char* refused =
            config_rows::ReadFloatingString(at + CallTypeConfigItem::kFixedSize, end, &name, &nameSize)) {
        reporter.RowRefused(table, refused);
        return nullptr;
    }
    auto item = std::make_unique<CallTypeConfigItem>();
    item->SetOperation(operation);
    item->SetCallTypeID(static_cast<int32_t>(platform::LoadU32(at)));
    item->SetServiceLevelThreshold(static_cast<int32_t>(platform::LoadU32(at + 4)));
    // The int16_t cast keeps the sign: 0xFFFF becomes -1, not 65535.
    item->SetServiceLevelType(static_cast<int16_t>(platform::LoadU16(at + 8)));
    item->SetPeripheralName(name.c_str());
    // A five-character name takes 8 bytes, so the step is 20. If the last entry's padding is cut
    // short, the cursor stops at end.
    const size_t step = CallTypeConfigItem::kFixedSize + nameSize;
    *cursor = static_cast<size_t>(end - at) < step ? end : at + step;
    return item;
}

int32_t ReadCallTypeConfigItems(int32_t operation, int32_t count, const uint8_t** cursor, const uint8_t* end,
                                uint16_t table, config_rows::RowReporter& reporter,
                                std::vector<std::unique_ptr<CallTypeConfigItem>>* items) {
    int32_t read = 0;
    // A zero or negative count reads nothing.
    for (; read < count; ++read) {
        std::unique_ptr<CallTypeConfigItem> item =
            ReadCallTypeConfigItem(operation, cursor, end, table, reporter);
        // Items already read stay in the list; a result below count tells the caller of the
        // refusal.
        if (item == nullptr) break;
        items->push_back(std::move(item));
    }
    return read;
}
