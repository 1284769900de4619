/*
 * Finishes, reads, checks and converts event records held in plain byte buffers. A raw record goes
 * through LnqCheckRecord first, or through LnqConvertVersion5 when it is in the older format;
 * LnqReadRecordTexts then walks its data area, and LnqConsoleLinePrefix uses that walk for the
 * names. Builders call LnqFinishRecord last, once they know where the data ends. The functions
 * share no changing state, and the texts read out point into the caller's record, which must
 * outlive them.
 */
#include "foundation/lnq/lnq_record.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {
const char kArgumentTruncated[] = "<Event Argument Truncated>";
}  // namespace

// Adds 3 and clears the two low bits, so 69 becomes 72 and 72 stays 72.
size_t LnqAlignUp4(size_t value) {
    return (value + 3) & ~static_cast<size_t>(3);
}

// Fixed fields, trailing length and final padding of a record whose data area ends at dataEnd.
void LnqFinishRecord(uint8_t* record, size_t dataEnd) {
    // For dataEnd 70 the padded end is 72, the length 76, the data length 34, and the trailing
    // copy sits at offset 72. The padding bytes are not written here, so the caller must have
    // zeroed them. dataEnd may be 2084 at most, which gives exactly 2088.
    const size_t length = LnqAlignUp4(dataEnd) + lnq_record::kTrailerSize;
    platform::StoreU32(record + lnq_record::kLength, static_cast<uint32_t>(length));
    platform::StoreU16(record + lnq_record::kDataLength,
                       static_cast<uint16_t>(dataEnd - kLnqRecordHeaderSize));
    platform::StoreU32(record + length - lnq_record::kTrailerSize, static_cast<uint32_t>(length));
}

std::string LnqConsoleLinePrefix(const uint8_t* record, int withNames, int localTime) {
    const uint64_t fileTime = platform::LoadU64(record + lnq_record::kTime);
    platform::CalendarTime cal;
    const bool converted = localTime ? platform::FileTimeToLocalCalendar(fileTime, &cal)
                                     : platform::FileTimeToCalendar(fileTime, &cal);
    std::string line;
    char part[96];
    // A zero time is treated as no time at all, even if the conversion succeeded.
    if (fileTime == 0 || !converted) {
        line = "[Bad time value] ";
    } else {
        std::snprintf(part, sizeof part, "%.2d:%.2d:%.2d ", cal.hour, cal.minute, cal.second);
        line = part;
    }
    if (withNames) {
        LnqRecordTexts texts;
        LnqReadRecordTexts(record, &texts);
        // The widths 15 and 6 only pad; a longer name is not cut to them, only by the size of the
        // buffer.
        std::snprintf(part, sizeof part, "%-*s Proc: %-6s", 15, texts.computerName, texts.processName);
        line += part;
    }
    return line;
}

void LnqReadRecordTexts(const uint8_t* record, LnqRecordTexts* out) {
    *out = LnqRecordTexts();
    size_t dataLength = platform::LoadU16(record + lnq_record::kDataLength);
    // Keeps the walk inside the buffer whatever length the record claims: 2088 - 36 - 4 leaves
    // 2048 data bytes, so end is at most 2084.
    if (dataLength > kLnqRecordMaxSize - kLnqRecordHeaderSize - lnq_record::kTrailerSize)
        dataLength = kLnqRecordMaxSize - kLnqRecordHeaderSize - lnq_record::kTrailerSize;
    const size_t end = kLnqRecordHeaderSize + dataLength;
    size_t pos = kLnqRecordHeaderSize;
    // The next text, or null when it would start beyond the data area or runs past it.
    auto nextText = [&]() -> const char* {
        if (pos >= end) return nullptr;
        const void* nul = std::memchr(record + pos, '\0', end - pos);
        // A text without a NUL before the end is not returned, and moving pos to the end makes
        // each later call return null as well.
        if (nul == nullptr) {
            pos = end;
            return nullptr;
        }
        const char* text = reinterpret_cast<const char*>(record + pos);
        pos = static_cast<size_t>(static_cast<const uint8_t*>(nul) - record) + 1;
        return text;
    };
    const char* name = nextText();
    out->processName = name != nullptr ? name : "";
    name = nextText();
    out->computerName = name != nullptr ? name : "";
    int count = record[lnq_record::kIntegerCount] + record[lnq_record::kStringCount];
    // The arguments array has 10 places, and the two counts can add up to more: 7 integers and 5
    // strings are read as 10.
    if (count > 10) count = 10;
    out->argumentCount = count;
    for (int i = 0; i < count; ++i) {
        const char* text = nextText();
        out->arguments[i] = text != nullptr ? text : kArgumentTruncated;
    }
    const size_t userDataStart = LnqAlignUp4(pos);
    uint16_t userDataLength = platform::LoadU16(record + lnq_record::kUserDataLength);
    // User data is reported only when it lies wholly inside the data area; otherwise the pointer
    // stays null and the length 0.
    if (userDataStart + userDataLength <= end && userDataLength > 0) {
        out->userData = record + userDataStart;
        out->userDataLength = userDataLength;
    }
}

bool LnqCheckRecord(const uint8_t* record, std::string* problem) {
    char text[128];
    const uint32_t length = platform::LoadU32(record + lnq_record::kLength);
    // The length is tested before the version, so a record that fails both reports its size.
    if (length > kLnqRecordMaxSize) {
        std::snprintf(text, sizeof(text), "Size %d of event message > max size %d", static_cast<int>(length),
                      static_cast<int>(kLnqRecordMaxSize));
        *problem = text;
        return false;
    }
    const uint8_t version = record[lnq_record::kVersion];
    if (version != kLnqRecordVersion) {
        std::snprintf(text, sizeof(text), "Version %d of event message does not match current version %d.",
                      version, kLnqRecordVersion);
        *problem = text;
        return false;
    }
    return true;
}

// The 28 fixed bytes at v5 must be readable whatever `available` says; it limits only the data
// bytes that follow them.
void LnqConvertVersion5(const uint8_t* v5, size_t available, uint8_t* out) {
    namespace v = lnq_record_v5;
    std::memset(out, 0, kLnqRecordMaxSize);
    out[lnq_record::kVersion] = kLnqRecordVersion;
    out[lnq_record::kSystemType] = v5[v::kSystemType];
    out[lnq_record::kSystemId] = v5[v::kSystemId];
    out[lnq_record::kErrorKind] = v5[v::kErrorKind];
    platform::StoreU32(out + lnq_record::kErrorCode, platform::LoadU32(v5 + v::kErrorCode));
    platform::StoreU32(out + lnq_record::kVirtualTime, platform::LoadU32(v5 + v::kVirtualTime));
    // The cast keeps the sign, so 0xFFFFFFFF means one second before 1970 and not a date in 2106.
    const int64_t seconds = static_cast<int32_t>(platform::LoadU32(v5 + v::kTime));
    platform::StoreU64(out + lnq_record::kTime, platform::FileTimeFromTimeT(seconds));
    platform::StoreU32(out + lnq_record::kMessageId, platform::LoadU32(v5 + v::kMessageId));
    size_t dataLength = platform::LoadU16(v5 + v::kDataLength);
    if (dataLength > v::kMaxDataCopied) dataLength = v::kMaxDataCopied;
    // Raising a small value to 28 keeps the subtraction below from wrapping round. With 100 bytes
    // available at most 72 data bytes are copied, with 10 none.
    if (available < v::kData) available = v::kData;
    if (dataLength > available - v::kData) dataLength = available - v::kData;
    // Taken over unchanged even when the data was cut; LnqReadRecordTexts leaves out user data
    // that runs past the end.
    platform::StoreU16(out + lnq_record::kUserDataLength, platform::LoadU16(v5 + v::kUserDataLength));
    out[lnq_record::kIntegerCount] = v5[v::kIntegerCount];
    out[lnq_record::kStringCount] = v5[v::kStringCount];
    out[lnq_record::kSideLetter] = v5[v::kSideLetter];
    out[lnq_record::kFlags] = v5[v::kFlags];
    std::memcpy(out + lnq_record::kData, v5 + v::kData, dataLength);
    LnqFinishRecord(out, kLnqRecordHeaderSize + dataLength);
}
