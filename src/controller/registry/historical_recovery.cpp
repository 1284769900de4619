/*
 * Turns an operator's date text into missing-data indications for the controller and its
 * peripherals. Recover drives the work: it parses the text into a packed time, then builds a
 * record for each receiver that the installed MissingDataRecovery reports as able to take one. A
 * receiver with an indication already queued gets no second one. Parsing comes first, so a bad
 * date sends nothing at all.
 */
#include "controller/registry/historical_recovery.h"

#include <cstring>

#include "controller/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/registry/missing_data_recovery.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

QVO_SEAM_DEFINE(MissingDataRecovery)

bool MissingDataRecovery::ControllerIndicationQueued(const QVOCtrlBlock& block) {
    // The default answer comes from the control block's own flag; a provider may override it.
    return block.IsLoggerMissingDataQueued();
}

namespace historical_recovery {

namespace {

constexpr uint8_t kControllerFlags = 4;
constexpr uint8_t kPeripheralFlags = 5;

void FormatWarning() {
    LNQTraceMessage(
        "WARNING!!! Correct format of setting the registry key DateTimeForHistoricalDataRecovery is "
        "MM/DD/YYYY/HH/MM");
}

// The leading decimal digits of a field (0 when there are none); large values saturate.
uint32_t LeadingNumber(const std::string& field) {
    uint32_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') break;
        // Once above 100000 the value stops growing, so it stays at or below 1000009 and cannot
        // wrap into a valid range. "12ab" gives 12.
        value = value > 100000 ? value : value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

std::string Trim(const std::string& text) {
    // Strips spaces only; a leading tab stays and makes the first field read as 0.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

bool ParseRecoveryTime(const std::string& text, uint32_t* packed) {
    const std::string trimmed = Trim(text);
    std::string fields[5];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t slash = trimmed.find('/', start);
        if (slash == std::string::npos) return false;
        fields[i] = trimmed.substr(start, slash - start);
        start = slash + 1;
    }
    // The last field takes everything after the fourth slash, and LeadingNumber stops at the first
    // non-digit, so "30/x" still reads as minute 30.
    fields[4] = trimmed.substr(start);
    const uint32_t month = LeadingNumber(fields[0]);
    const uint32_t day = LeadingNumber(fields[1]);
    const uint32_t year = LeadingNumber(fields[2]);
    const uint32_t hour = LeadingNumber(fields[3]);
    const uint32_t minute = LeadingNumber(fields[4]);
    // An empty month, day or year reads as 0 and fails here, whereas an empty hour or minute
    // passes as 0. The year limits are what fits in seven bits counted from 1980.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || year < 1980 ||
        year > 2107)
        return false;
    *packed = ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | ((minute / 30) * 960);
    return true;
}

void BuildRecord(uint8_t flags, uint16_t physicalControllerID, uint16_t peripheralID, uint32_t packed,
                 uint8_t record[kRecordSize]) {
    // Callers reuse one buffer, and clearing it also zeroes the bytes between the fields.
    std::memset(record, 0, kRecordSize);
    platform::StoreU16(record + kVersion, 1);
    record[kFlags] = flags;
    platform::StoreU16(record + kPhysicalID, physicalControllerID);
    platform::StoreU16(record + kPeripheralID, peripheralID);
    platform::StoreU32(record + kRecoveryTime, packed);
    platform::StoreU32(record + kTables, 0xFFFFFFFFu);
}

void Recover(QVOCtrlBlock& block, const char* text) {
    const std::string value = text != nullptr ? text : "";
    // Compared before trimming, so a template with extra spaces goes on to the parser and is
    // traced as a bad format. Null text becomes an empty string and ends the same way.
    if (value == kTemplate) return;
    uint32_t packed = 0;
    if (!ParseRecoveryTime(value, &packed)) {
        FormatWarning();
        return;
    }
    MissingDataRecovery& recovery = GetMissingDataRecovery();
    const auto physicalID = static_cast<uint16_t>(block.GetPhysicalControllerID());
    // One stack buffer serves every receiver and is overwritten for the next, so a provider that
    // keeps a record must copy it.
    uint8_t record[kRecordSize];
    if (block.GetCDServiceStatus() != 0 && !recovery.ControllerIndicationQueued(block)) {
        BuildRecord(kControllerFlags, physicalID, 0, packed, record);
        recovery.ProcessControllerMissingDataInd(block, record, kRecordSize);
        LNQTraceMessage("Manual recovery of historical data succeeded for KQ since DateTime:%s\n",
                        value.c_str());
    }
    for (int32_t i = 0; i < block.GetPeripheralSlotCount(); ++i) {
        PeripheralBase* peripheral = block.GetPeripheralSlot(i);
        if (peripheral == nullptr) {
            LNQTraceMessage(
                "WARNING!!! Attempt to manually recover historical data failed for PeriphID:%d, "
                "PDService:%s, "
                "LoggerReadyToReceive:%s, AlreadyQueuedMissingData:%s\n",
                -1, "N/A", "N/A", "N/A");
            continue;
        }
        const MissingDataRecovery::PeripheralState state = recovery.StateOf(*peripheral);
        // loggerReadyToReceive does not take part in this decision; it only appears in the warning
        // below.
        if (state.pdServiceActive && !state.alreadyQueued) {
            BuildRecord(kPeripheralFlags, physicalID, static_cast<uint16_t>(peripheral->GetPeripheralID()),
                        packed, record);
            recovery.ProcessPeripheralMissingDataInd(*peripheral, record, kRecordSize);
            continue;
        }
        LNQTraceMessage(
            "WARNING!!! Attempt to manually recover historical data failed for PeriphID:%d, PDService:%s, "
            "LoggerReadyToReceive:%s, AlreadyQueuedMissingData:%s\n",
            peripheral->GetPeripheralID(), state.pdServiceActive ? "YES" : "NO",
            state.loggerReadyToReceive ? "YES" : "NO", state.alreadyQueued ? "YES" : "NO");
    }
}

}  // namespace historical_recovery
