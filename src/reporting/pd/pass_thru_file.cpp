/*
 * Keeps a peripheral's records in a stdio stream, the header in front and the records appended
 * behind it. Open settles the path, checks the header and leaves the stream where the mode needs
 * it. WriteNextRecord appends and then ends through WriteHeader, while ReadNextRecord walks
 * forward from where Open or SeekTo put the position. Reading and writing share that one position,
 * so both writers seek before they write, and WriteHeader goes back to the end.
 */
#include "reporting/pd/pass_thru_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "reporting/hist/hist_file.h"

namespace pass_thru_file {

std::string Directory() {
    return platform::RuntimePath("passthru");
}

// For peripheral 5000 the owner id "00000005" is followed by "00" and "00", which gives
// 000000050000.ppt. The precision cuts a longer id at eight characters, so 16 characters and the
// terminator fit the 32 bytes.
std::string PathOf(int32_t peripheralID) {
    char name[32];
    std::snprintf(name, sizeof name, "%.8s%.2d%.2d.%s", hist::OwnerID(peripheralID).c_str(), 0, 0, "ppt");
    return Directory() + "/" + name;
}

}  // namespace pass_thru_file

namespace {

void StoreU64(uint8_t* at, uint64_t value) {
    platform::StoreU32(at, static_cast<uint32_t>(value));
    platform::StoreU32(at + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t LoadU64(const uint8_t* at) {
    // Both halves are widened first, because shifting a 32-bit value by 32 is undefined in C++.
    return static_cast<uint64_t>(platform::LoadU32(at)) | static_cast<uint64_t>(platform::LoadU32(at + 4))
                                                              << 32;
}

}  // namespace

void PassThruFile::Close() {
    if (m_File != nullptr) std::fclose(m_File);
    m_File = nullptr;
}

bool PassThruFile::ReadHeader() {
    uint8_t bytes[pass_thru_file::kHeaderSize] = {};
    // Reset before the read, so that a short file leaves version -1 and not the values of an
    // earlier one.
    m_Header = pass_thru_file::Header{};
    if (std::fread(bytes, 1, sizeof bytes, m_File) != sizeof bytes) return false;
    m_Header.version = static_cast<int32_t>(platform::LoadU32(bytes));
    m_Header.dateTime = platform::LoadU32(bytes + 4);
    m_Header.lastQtfUpdate = LoadU64(bytes + 8);
    m_Header.lastRouterTransmit = LoadU64(bytes + 16);
    return true;
}

bool PassThruFile::WriteFreshHeader() {
    m_Header = pass_thru_file::Header{};
    m_Header.version = static_cast<int32_t>(pass_thru_file::kVersion);
    return WriteHeader(0, 0);
}

bool PassThruFile::WriteHeader(uint64_t lastQtfUpdate, uint64_t lastRouterTransmit) {
    if (m_File == nullptr) return false;
    if (lastQtfUpdate != pass_thru_file::kKeepTime) m_Header.lastQtfUpdate = lastQtfUpdate;
    if (lastRouterTransmit != pass_thru_file::kKeepTime) m_Header.lastRouterTransmit = lastRouterTransmit;
    uint8_t bytes[pass_thru_file::kHeaderSize] = {};
    platform::StoreU32(bytes, pass_thru_file::kVersion);
    platform::StoreU32(bytes + 4, 0);
    StoreU64(bytes + 8, m_Header.lastQtfUpdate);
    StoreU64(bytes + 16, m_Header.lastRouterTransmit);
    if (std::fseek(m_File, 0, SEEK_SET) != 0) return false;
    const bool written =
        std::fwrite(bytes, 1, sizeof bytes, m_File) == sizeof bytes && std::fflush(m_File) == 0;
    m_LastOperation = 1;
    return written && std::fseek(m_File, 0, SEEK_END) == 0;
}

bool PassThruFile::Open(Mode mode) {
    Close();
    m_Path = pass_thru_file::PathOf(m_PeripheralID);
    // The result is not needed: an existing folder is the normal case, and one that cannot be made
    // shows up as a failing fopen.
    if (mode != kRead) ::mkdir(pass_thru_file::Directory().c_str(), 0700);
    const char* how = mode == kRewrite ? "w+b" : mode == kUpdate ? "r+b" : "rb";
    m_File = std::fopen(m_Path.c_str(), how);
    // "r+b" does not create a file. The truncating "w+b" follows only when the file is missing,
    // because after another error the path may still hold records.
    if (m_File == nullptr && mode == kUpdate && errno == ENOENT) m_File = std::fopen(m_Path.c_str(), "w+b");
    if (m_File == nullptr) {
        if (mode != kRead) LNQ::ReportEventI2S1(kEventHistOpenFailed, 0, 0, errno, mode, m_Path.c_str());
        return false;
    }
    m_OpenMode = mode;
    if (std::fseek(m_File, 0, SEEK_SET) != 0) {
        LNQ::ReportEventI3S1(kEventHistSeekStartFailed, 0, 0, errno, 0, 0, m_Path.c_str());
        Close();
        return false;
    }
    // A file that "w+b" has just created or emptied has no header yet, so this read fails for it
    // too, and the branch below writes its first one. A rewrite gets its header this way.
    const bool read = ReadHeader();
    if (!read || m_Header.version != static_cast<int32_t>(pass_thru_file::kVersion) ||
        m_Header.dateTime != 0) {
        if (mode == kRead) {
            Close();
            return false;
        }
        // A foreign or damaged file is started afresh.
        Close();
        m_File = std::fopen(m_Path.c_str(), "w+b");
        if (m_File == nullptr || !WriteFreshHeader()) {
            LNQ::ReportEventI3S1(kEventHistNotOpen, 0, 0, errno, 0, 0, m_Path.c_str());
            Close();
            return false;
        }
        m_OpenMode = kRewrite;
    }
    if (mode == kRead) return true;
    // Besides finding the end, this is the positioning call that C requires on an update stream
    // between the header's read and the next write.
    if (std::fseek(m_File, 0, SEEK_END) != 0) {
        LNQ::ReportEventI1S1(kEventHistSeekEndFailed, 0, 0, errno, m_Path.c_str());
        Close();
        return false;
    }
    return true;
}

bool PassThruFile::WriteNextRecord(int32_t type, int32_t length, const uint8_t* data, uint64_t now) {
    if ((LNQGetTraceMask() & 0x10) != 0)
        LNQTraceMessage(
            "PassThru::WriteNextRecord - Adding record for peripheral %d (Type=%d NumBytes=%d FD=0x%x).",
            m_PeripheralID, type, length, m_File != nullptr ? static_cast<unsigned>(fileno(m_File)) : 0u);
    // The length field has 16 bits, so 65,535 is the most it can carry. A length of 65,536 would
    // be stored as 0, and its data would be read back as record heads.
    if (m_File == nullptr || length < 0 || length > 0xFFFF) return false;
    if (std::fseek(m_File, 0, SEEK_END) != 0) return false;
    uint8_t head[pass_thru_file::kRecordHeadSize];
    StoreU64(head, now);
    platform::StoreU16(head + 8, static_cast<uint16_t>(type));
    platform::StoreU16(head + 10, static_cast<uint16_t>(length));
    std::memset(head + 12, pass_thru_file::kFiller, 4);
    if (std::fwrite(head, 1, sizeof head, m_File) != sizeof head) return false;
    if (length > 0 &&
        std::fwrite(data, 1, static_cast<size_t>(length), m_File) != static_cast<size_t>(length))
        return false;
    m_LastOperation = 1;
    return WriteHeader(pass_thru_file::kKeepTime, pass_thru_file::kKeepTime);
}

PassThruFile::ReadResult PassThruFile::ReadNextRecord(uint8_t* data, int32_t* length, int32_t* type,
                                                      uint64_t* time) {
    if (m_File == nullptr) return kReadError;
    uint8_t head[pass_thru_file::kRecordHeadSize];
    const size_t got = std::fread(head, 1, sizeof head, m_File);
    m_LastOperation = 2;
    // Nothing read at the end of the file is a clean end, while 1 to 15 bytes are a head cut
    // short.
    if (got == 0 && std::feof(m_File)) return kEnd;
    if (got != sizeof head) return kReadError;
    const int32_t stored = platform::LoadU16(head + 10);
    // Checked before any data is read, so the buffer stays untouched. The position is then behind
    // the head and not at the next record, so reading on would take data for a head.
    if (stored > *length) {
        LNQ::ReportEventI1S2(kEventHistWrongLength, 0, 0, *length, m_Path.c_str(),
                             "PassThru::ReadNextRecord");
        *length = stored;
        return kTooLong;
    }
    if (stored > 0 && std::fread(data, 1, static_cast<size_t>(stored), m_File) != static_cast<size_t>(stored))
        return kReadError;
    *time = LoadU64(head);
    *type = platform::LoadU16(head + 8);
    *length = stored;
    return kRecord;
}

long PassThruFile::Position() const {
    return m_File != nullptr ? std::ftell(m_File) : -1;
}

bool PassThruFile::SeekTo(long offset) {
    // An offset below 24 would have header bytes read as a record. One in the middle of a record
    // is not noticed, so callers pass what Position gave them between records.
    return m_File != nullptr && offset >= static_cast<long>(pass_thru_file::kHeaderSize) &&
           std::fseek(m_File, offset, SEEK_SET) == 0;
}

int PassThruFile::Delete() {
    Close();
    const std::string path = m_Path.empty() ? pass_thru_file::PathOf(m_PeripheralID) : m_Path;
    return std::remove(path.c_str()) == 0 ? 0 : errno;
}
