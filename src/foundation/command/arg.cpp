/*
 * Turns the words of a command line into typed argument values. The number and date arguments
 * parse into a local variable and store the value and mark themselves given after the parse
 * succeeds, so a refused word leaves the former value or default in place. The parsers hand back
 * errors as text, which the argument objects pass to the command's Reader. Dates are read by small
 * helpers that move one shared pointer through the text, then range-checked and converted with
 * mktime as local time.
 */
#include "foundation/command/arg.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "foundation/command/command.h"
#include "foundation/command/reader.h"

namespace {

std::string FormatText(const char* format, long long a, long long b) {
    char text[256];
    std::snprintf(text, sizeof(text), format, static_cast<int>(a), static_cast<int>(b));
    return text;
}

// One C library long conversion of the whole text. Returns 1 when at least one digit was taken and
// nothing remains; the value is held to the 32-bit range.
int ConvertWhole(const char* text, int base, int32_t* value) {
    char* end = nullptr;
    errno = 0;
    // strtoll itself stops at LLONG_MAX or LLONG_MIN on overflow, so the clamp below gives the
    // right limit for longer numbers too. It skips leading blanks, while a trailing blank stays at
    // end and fails the whole-text test.
    long long result = std::strtoll(text, &end, base);
    if (end == text || *end != '\0') {
        return 0;
    }
    if (result > INT32_MAX) {
        result = INT32_MAX;
    } else if (result < INT32_MIN) {
        result = INT32_MIN;
    }
    *value = static_cast<int32_t>(result);
    return 1;
}

bool IsDateSeparator(char c) {
    return c == '_' || std::isspace(static_cast<unsigned char>(c));
}

void SkipDateSeparators(const char*& p) {
    while (*p != '\0' && IsDateSeparator(*p)) {
        ++p;
    }
}

// Reads up to 9 decimal digits; returns 0 when there is none.
int ReadDateNumber(const char*& p, int* value) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return 0;
    }
    int result = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // Nine digits stay at or below 999999999, so the sum cannot overflow int; a tenth digit
        // fails the read.
        if (++digits > 9) {
            return 0;
        }
        result = result * 10 + (*p - '0');
        ++p;
    }
    *value = result;
    return 1;
}

// Separators may stand on both sides of c. On failure p may already be past some of them, so a
// caller that wants to go on must restore it.
int ExpectDateChar(const char*& p, char c) {
    SkipDateSeparators(p);
    if (*p != c) {
        return 0;
    }
    ++p;
    SkipDateSeparators(p);
    return 1;
}

struct DateFields {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
};

int ReadTimeOfDay(const char*& p, DateFields* f) {
    if (!ReadDateNumber(p, &f->hour)) {
        return 1;  // no time given
    }
    // In "7 PM" the search for ':' runs past the blank and stops at P; going back to save leaves
    // the rest for ReadMeridiem, and minute and second keep 0. Once a colon is found a number must
    // follow, so "10:" fails.
    const char* save = p;
    if (!ExpectDateChar(p, ':')) {
        p = save;
        return 1;
    }
    if (!ReadDateNumber(p, &f->minute)) {
        return 0;
    }
    save = p;
    if (!ExpectDateChar(p, ':')) {
        p = save;
        return 1;
    }
    return ReadDateNumber(p, &f->second);
}

// "AM"/"PM" in either letter case; returns 0 for any other text.
int ReadMeridiem(const char*& p, DateFields* f) {
    char first = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    if ((first != 'A' && first != 'P') || std::toupper(static_cast<unsigned char>(p[1])) != 'M') {
        return 0;
    }
    // 11 PM becomes 23, 12 PM stays 12 and 12 AM becomes 0.
    if (first == 'P' && f->hour < 12) {
        f->hour += 12;
    } else if (first == 'A' && f->hour == 12) {
        f->hour = 0;
    }
    p += 2;
    return 1;
}

// Checks the form alone and requires that the whole text is consumed; ParseDateTime checks the
// ranges.
int ParseDateFields(const char* text, DateFields* f) {
    const char* p = text;
    SkipDateSeparators(p);
    if (!ReadDateNumber(p, &f->month) || !ExpectDateChar(p, '/') || !ReadDateNumber(p, &f->day) ||
        !ExpectDateChar(p, '/') || !ReadDateNumber(p, &f->year)) {
        return 0;
    }
    SkipDateSeparators(p);
    if (!ReadTimeOfDay(p, f)) {
        return 0;
    }
    SkipDateSeparators(p);
    if (*p != '\0' && !ReadMeridiem(p, f)) {
        return 0;
    }
    SkipDateSeparators(p);
    return *p == '\0';
}

}  // namespace

void Arg::ReportError(const std::string& text) const {
    Reader* reader = m_Command ? m_Command->GetReader() : nullptr;
    if (reader != nullptr) {
        // The text goes in as an argument, not as the format, because it can hold a typed word
        // with a % in it.
        reader->ReportError("%s", text.c_str());
        return;
    }
    std::printf("%s\n", text.c_str());
}

int ArgString::SetValue(const char* text) {
    m_Value = text;
    MarkGiven();
    return 1;
}

int ArgStringArray::SetValue(const char* text) {
    m_Values.emplace_back(text);
    MarkGiven();
    return 1;
}

int Arg::ParseNumberValue(const char* text, int useRange, int32_t minimum, int32_t maximum,
                          int32_t* value) const {
    std::string error;
    if (!ParseNumber(text, useRange, minimum, maximum, value, &error)) {
        ReportError(error);
        return 0;
    }
    return 1;
}

int ArgNumber::SetValue(const char* text) {
    int32_t value = 0;
    if (!ParseNumberValue(text, m_HasRange, m_Min, m_Max, &value)) {
        return 0;
    }
    m_Value = value;
    MarkGiven();
    return 1;
}

int ArgNumberArray::SetValue(const char* text) {
    int32_t value = 0;
    if (!ParseNumberValue(text, m_HasRange, m_Min, m_Max, &value)) {
        return 0;
    }
    m_Values.push_back(value);
    MarkGiven();
    return 1;
}

int ArgBOOL::SetValue(const char* text) {
    ReportError(std::string("Illegal to set a boolean argument. ") + text);
    return 0;
}

void ArgBOOL::SetBool(int value) {
    m_Value = value ? 1 : 0;
    MarkGiven();
}

int ArgDateTime::SetValue(const char* text) {
    std::string error;
    int64_t seconds = 0;
    if (!ParseDateTime(text, &seconds, &error)) {
        ReportError(error);
        return 0;
    }
    m_Value = seconds;
    MarkGiven();
    return 1;
}

int ParseNumber(const char* text, int useRange, int32_t minimum, int32_t maximum, int32_t* value,
                std::string* error) {
    int32_t result = 0;
    // Decimal goes first, so "10" is ten; "ff" and "0x10" fail there at a letter and are then read
    // as 255 and 16.
    if (!ConvertWhole(text, 10, &result) && !ConvertWhole(text, 16, &result)) {
        *error = std::string("Invalid number: ") + text;
        return 0;
    }
    // The test sees the clamped value: 99999999999 against a maximum of 255 is reported as
    // 2147483647.
    if (useRange && result < minimum) {
        *error = FormatText("Value of %d too small. Minimum is %d.", result, minimum);
        return 0;
    }
    if (useRange && result > maximum) {
        *error = FormatText("Value of %d too large. Maximum is %d.", result, maximum);
        return 0;
    }
    *value = result;
    return 1;
}

int ParseDateTime(const char* text, int64_t* seconds, std::string* error) {
    DateFields f;
    int valid = ParseDateFields(text, &f);
    // The year 39 gives 2039 and 40 gives 1940. This must precede the range test, which refuses
    // years below 1900.
    if (valid && f.year < 100) {
        f.year += f.year < 40 ? 2000 : 1900;
    }
    valid = valid && f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 && f.hour <= 23 &&
            f.minute <= 59 && f.second <= 59 && f.year >= 1900 && f.year <= 9999;
    if (valid) {
        std::tm local{};
        local.tm_year = f.year - 1900;
        local.tm_mon = f.month - 1;
        local.tm_mday = f.day;
        local.tm_hour = f.hour;
        local.tm_min = f.minute;
        local.tm_sec = f.second;
        // A negative value lets mktime work out whether daylight saving time applies on that date.
        local.tm_isdst = -1;
        std::time_t t = std::mktime(&local);
        // mktime moves a day that does not exist (2/30) into the next month.
        valid = t != static_cast<std::time_t>(-1) && local.tm_mday == f.day && local.tm_mon == f.month - 1;
        if (valid) {
            *seconds = static_cast<int64_t>(t);
            return 1;
        }
    }
    *error = std::string("Invalid date/time: ") + text;
    return 0;
}
