// A table listing of the admin dumps: the column header goes before the first row printed and again before
// every 20th (rows a filter skips do not count), so a listing of nothing has no header.
#pragma once

#include <cstdint>
#include <string>

namespace admin {

inline constexpr int32_t kRowsPerHeader = 20;

class Listing {
  public:
    // `header` appends the column header to the text.
    Listing(std::string& text, void (*header)(std::string& text)) : m_Text(text), m_Header(header) {}
    // Before a printed row: the header when the count of printed rows is a multiple of 20.
    std::string& Row() {
        if (m_Rows++ % kRowsPerHeader == 0) m_Header(m_Text);
        return m_Text;
    }
    int32_t Rows() const { return m_Rows; }

  private:
    std::string& m_Text;
    void (*m_Header)(std::string& text);
    int32_t m_Rows = 0;
};

}  // namespace admin
