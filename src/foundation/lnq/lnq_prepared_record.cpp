/*
 * Builds an error-message record in a member buffer and writes it to a file descriptor. Prepare
 * must run first, since it fills the header fields that Write leaves alone; Write then rebuilds
 * the data area, time and lengths on each call, so one Prepare serves several writes.
 */
#include "foundation/lnq/lnq_prepared_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/lnq/lnq_trace.h"

namespace {

// Copies at most maxChars characters of the text and its NUL at *pos while *pos lies before the data limit
// (the record's rule for every item).
void PutRecordItem(uint8_t* record, size_t* pos, const char* text, size_t maxChars) {
    if (*pos >= kLnqDataAreaLimit) return;
    size_t length = strnlen(text, maxChars);
    // Cuts the text so that its NUL lands at offset 2083 at the latest. At *pos 2000 a text of 239
    // characters keeps 83, and *pos becomes 2084, which shuts out later items.
    if (length > kLnqDataAreaLimit - *pos) length = kLnqDataAreaLimit - *pos;
    std::memcpy(record + *pos, text, length);
    record[*pos + length] = '\0';
    *pos += length + 1;
}

}  // namespace

void LnqPreparedRecord::Prepare() {
    std::memset(m_Record, 0, sizeof m_Record);
    m_Record[lnq_record::kVersion] = kLnqRecordVersion;
    // The getters of the system id and side letter lock the identity mutex, so they belong here
    // and not in Write.
    m_Record[lnq_record::kSystemType] = LnqGetSystemType();
    m_Record[lnq_record::kSystemId] = LnqGetSystemId();
    m_Record[lnq_record::kErrorKind] = static_cast<uint8_t>(kLnqErrorNone);
    platform::StoreU32(m_Record + lnq_record::kVirtualTime, static_cast<uint32_t>(-1));
    platform::StoreU32(m_Record + lnq_record::kMessageId, kLnqErrorMessageId + LnqGetProductBase());
    m_Record[lnq_record::kIntegerCount] = 0;
    m_Record[lnq_record::kStringCount] = static_cast<uint8_t>(kLnqTraceArgumentCount);
    m_Record[lnq_record::kSideLetter] = static_cast<uint8_t>(LnqGetSideLetter());
    m_Prepared = true;
}

bool LnqPreparedRecord::Write(int fd, const char* text, uint64_t fileTime) {
    if (!IsPrepared() || fd < 0) return false;
    if (text == nullptr) text = "";
    // Clears what an earlier, longer text left behind; the padding bytes must be zero too.
    std::memset(m_Record + kLnqRecordHeaderSize, 0, sizeof m_Record - kLnqRecordHeaderSize);
    // The names of the moment (the computer name is known only once the library has started).
    char processName[16];
    char computerName[16];
    LnqCopyNamesForSignal(processName, computerName);
    size_t pos = kLnqRecordHeaderSize;
    PutRecordItem(m_Record, &pos, processName, kLnqNameMaxChars);
    PutRecordItem(m_Record, &pos, computerName, kLnqNameMaxChars);
    const size_t length = strnlen(text, kLnqMessageBufferSize - 1);
    size_t offset = 0;
    // Writes every argument, even an empty one, because the string count is fixed in Prepare. A
    // text of 500 characters gives pieces of 239, 239, 22, 0 and 0.
    for (size_t i = 0; i < kLnqTraceArgumentCount; ++i) {
        char piece[kLnqTraceArgumentLength + 1];
        const size_t take =
            length - offset < kLnqTraceArgumentLength ? length - offset : kLnqTraceArgumentLength;
        std::memcpy(piece, text + offset, take);
        piece[take] = '\0';
        offset += take;
        PutRecordItem(m_Record, &pos, piece, kLnqStringArgMaxChars);
    }
    platform::StoreU64(m_Record + lnq_record::kTime, fileTime);
    platform::StoreU16(m_Record + lnq_record::kUserDataLength, 0);
    LnqFinishRecord(m_Record, LnqAlignUp4(pos));
    const size_t size = platform::LoadU32(m_Record + lnq_record::kLength);
    size_t written = 0;
    // write may take only part of the record, so the loop goes on from there and repeats an
    // interrupted call.
    while (written < size) {
        const ssize_t n = ::write(fd, m_Record + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}
