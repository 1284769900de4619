/*
 * Answers Zelvo's questions about a written record: numbers are decoded from fixed offsets in the
 * record bytes, low byte first, while the texts, the peripheral id and the start time come from
 * the call, so both must outlive the package.
 */
#include "model/call/termination/tcd_data_package.h"

#include "model/call/call.h"
#include "model/call/termination/termination_support.h"

namespace {

using termination::Text;

}  // namespace

int32_t TCDDataPackage::Int(size_t offset) const {
    // Each byte is widened unsigned before its shift, so a high top byte sets the sign bit without
    // signed overflow: FF FF FF FF gives -1.
    const uint32_t value =
        static_cast<uint32_t>(m_Record[offset]) | static_cast<uint32_t>(m_Record[offset + 1]) << 8 |
        static_cast<uint32_t>(m_Record[offset + 2]) << 16 | static_cast<uint32_t>(m_Record[offset + 3]) << 24;
    return static_cast<int32_t>(value);
}

// The date-time pair: high half first.
uint64_t TCDDataPackage::GetDateTime() const {
    return static_cast<uint64_t>(static_cast<uint32_t>(Int(124))) << 32 | static_cast<uint32_t>(Int(128));
}

int32_t TCDDataPackage::GetUniqueKey() const {
    // Summed unsigned so overflow wraps; a negative peripheral id is left out.
    uint32_t sum = static_cast<uint32_t>(Int(148)) + static_cast<uint32_t>(Int(8));
    const int32_t peripheralID = m_Call.GetPeripheralID();
    if (peripheralID >= 0) sum += static_cast<uint32_t>(peripheralID);
    return static_cast<int32_t>(sum);
}

int32_t TCDDataPackage::GetPeripheralID() const {
    return m_Call.GetPeripheralID();
}

uint64_t TCDDataPackage::GetCallInitTime() const {
    return m_Call.GetCallInitTime();
}

std::string TCDDataPackage::GetANI() const {
    return Text(m_Call.GetANI());
}

std::string TCDDataPackage::GetDNIS() const {
    return Text(m_Call.GetDNIS());
}

std::string TCDDataPackage::GetDigitsDialed() const {
    return Text(m_Call.GetDigitsDialed());
}

std::string TCDDataPackage::GetWrapupData() const {
    return Text(m_Call.GetWrapupData());
}
