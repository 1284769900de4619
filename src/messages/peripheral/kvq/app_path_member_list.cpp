/*
 * Keeps the pairs in two parallel vectors and converts them to and from bytes and text. AddMember
 * and Clear change both vectors together, so index i names one pair and Count can go by the first
 * vector alone. Write and Read share one layout.
 */
#include "messages/peripheral/kvq/app_path_member_list.h"

#include "platform/byte_order.h"

void AppPathMemberList::AddMember(int32_t mrdID, int32_t peripheralID) {
    m_MRDIDs.push_back(mrdID);
    m_PeripheralIDs.push_back(peripheralID);
}

void AppPathMemberList::Reserve(int32_t n) {
    if (n <= 0) return;
    m_MRDIDs.reserve(static_cast<size_t>(n));
    m_PeripheralIDs.reserve(static_cast<size_t>(n));
}

void AppPathMemberList::Clear() {
    m_MRDIDs.clear();
    m_PeripheralIDs.clear();
}

void AppPathMemberList::Write(uint8_t* out) const {
    const int32_t n = Count();
    platform::StoreU32(out, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) platform::StoreU32(out + 4 + 4 * i, static_cast<uint32_t>(GetMRDID(i)));
    for (int32_t i = 0; i < n; ++i) {
        platform::StoreU32(out + 4 + 4 * (n + i), static_cast<uint32_t>(GetPeripheralID(i)));
    }
}

bool AppPathMemberList::Read(const uint8_t* p, const uint8_t* end, const uint8_t** next) {
    if (end - p < 4) return false;
    const auto n = static_cast<int32_t>(platform::LoadU32(p));
    // The product is taken in 64 bits so that a huge count cannot wrap past the test. With 20
    // bytes, n = 2 needs the 16 left and passes; n = 3 needs 24 and fails. Clear comes later, so a
    // refused list keeps its old members.
    if (n < 0 || static_cast<int64_t>(n) * 8 > end - p - 4) return false;
    Clear();
    Reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        AddMember(static_cast<int32_t>(platform::LoadU32(p + 4 + 4 * i)),
                  static_cast<int32_t>(platform::LoadU32(p + 4 + 4 * (n + i))));
    }
    *next = p + 4 + 8 * static_cast<int64_t>(n);
    return true;
}

std::string AppPathMemberList::Text() const {
    std::string text = "appPathMember count = " + std::to_string(Count());
    if (Count() == 0) return text;
    text += " MRDID/PeripheralID = (";
    for (int32_t i = 0; i < Count(); ++i) {
        if (i > 0) text += ",";
        text += std::to_string(GetMRDID(i)) + "/" + std::to_string(GetPeripheralID(i));
    }
    text += ")";
    return text;
}
