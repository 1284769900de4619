// The members of one application path (pairs of MRD id and peripheral id) as APP_PATH_UP_RESP carries
// them. Copies of a message share one list.
//
// Bytes: int32 count n, then n int32 MRD ids, then n int32 peripheral ids (4 + 8 n bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AppPathMemberList {
  public:
    void AddMember(int32_t mrdID, int32_t peripheralID);
    void Reserve(int32_t n);
    int32_t Count() const { return static_cast<int32_t>(m_MRDIDs.size()); }
    int32_t GetMRDID(int32_t i) const { return m_MRDIDs[static_cast<size_t>(i)]; }
    int32_t GetPeripheralID(int32_t i) const { return m_PeripheralIDs[static_cast<size_t>(i)]; }
    void Clear();

    int32_t GetLength() const { return 4 + 8 * Count(); }
    // Writes GetLength bytes.
    void Write(uint8_t* out) const;
    // Reads a list from [p, end): false (the list unchanged) when the count is negative or the members
    // reach past end; else *next is the byte after the list.
    bool Read(const uint8_t* p, const uint8_t* end, const uint8_t** next);
    // "appPathMember count = n" and, with members, " MRDID/PeripheralID = (m/p,m/p)".
    std::string Text() const;

  private:
    std::vector<int32_t> m_MRDIDs;
    std::vector<int32_t> m_PeripheralIDs;
};
