/*
 * Checks a printf-style format and its arguments before they are formatted, so that a bad text
 * pointer can be reported instead of read. LnqFormatReadable probes the format itself;
 * LnqFormatArgumentsReadable then walks it, taking one argument of the right type for each
 * conversion and probing those that are texts. The walk reads the format directly, so the format
 * has to be checked first.
 */
#include "foundation/lnq/lnq_format_check.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "platform/memory/memory_probe.h"

namespace {

constexpr size_t kMaxFormatLength = 64 * 1024;
constexpr size_t kMaxTextArgumentLength = 1024 * 1024;

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kLongDouble };

const char* SkipDigits(const char* p) {
    while (*p >= '0' && *p <= '9') ++p;
    return p;
}

// Returns the position behind the length modifier, or p itself with kNone when there is none.
// Two-letter forms are tried first, since "hh" would otherwise be read as "h" with a stray
// conversion letter.
const char* ParseLength(const char* p, Length* length) {
    *length = Length::kNone;
    switch (*p) {
        case 'h':
            if (p[1] == 'h') {
                *length = Length::kChar;
                return p + 2;
            }
            *length = Length::kShort;
            return p + 1;
        case 'l':
            if (p[1] == 'l') {
                *length = Length::kLongLong;
                return p + 2;
            }
            *length = Length::kLong;
            return p + 1;
        // "q" is an older spelling of "ll", as "Z" below is of "z".
        case 'q':
            *length = Length::kLongLong;
            return p + 1;
        case 'L':
            *length = Length::kLongDouble;
            return p + 1;
        case 'j':
            *length = Length::kIntMax;
            return p + 1;
        case 'z':
        case 'Z':
            *length = Length::kSize;
            return p + 1;
        case 't':
            *length = Length::kPtrDiff;
            return p + 1;
        default:
            return p;
    }
}

// Takes an integer argument of the given length off the list. The size must be right, or the
// arguments after it would be read from the wrong place.
void SkipInteger(Length length, va_list* ap) {
    switch (length) {
        case Length::kLong:
            (void)va_arg(*ap, long);
            break;
        case Length::kLongLong:
            (void)va_arg(*ap, long long);
            break;
        case Length::kIntMax:
            (void)va_arg(*ap, intmax_t);
            break;
        case Length::kSize:
            (void)va_arg(*ap, size_t);
            break;
        case Length::kPtrDiff:
            (void)va_arg(*ap, ptrdiff_t);
            break;
        // char and short arguments are promoted to int when passed, so they are taken as int like
        // those without a modifier.
        default:
            (void)va_arg(*ap, int);
            break;
    }
}

bool TextReadable(const char* text, int precision) {
    if (text == nullptr) return true;  // printed as "(null)"
    // A precision bounds what will be read: "%.5s" needs five readable characters at most and no
    // NUL. Without one, the text must end before the limit. A negative precision from "*" counts
    // as none, as in printf.
    size_t limit = precision >= 0 ? static_cast<size_t>(precision) : kMaxTextArgumentLength;
    size_t length = 0;
    if (!platform::ReadableTextLength(text, limit, &length)) return false;
    return precision >= 0 || length < limit;
}

bool WideTextReadable(const wchar_t* text, int precision) {
    if (text == nullptr) return true;
    size_t limit = precision >= 0 ? static_cast<size_t>(precision) : kMaxTextArgumentLength;
    size_t length = 0;
    if (!platform::ReadableWideTextLength(text, limit, &length)) return false;
    return precision >= 0 || length < limit;
}

bool WalkArguments(const char* format, va_list* ap);

}  // namespace

bool LnqFormatReadable(const char* format) {
    size_t length = 0;
    // A length equal to the limit means that no NUL was found within it, so the format is refused.
    return platform::ReadableTextLength(format, kMaxFormatLength, &length) && length < kMaxFormatLength;
}

bool LnqFormatArgumentsReadable(const char* format, va_list args) {
    va_list ap;
    // Walks a copy, so that the caller can still format with its own list afterwards.
    va_copy(ap, args);
    const bool readable = WalkArguments(format, &ap);
    va_end(ap);
    return readable;
}

namespace {
// Returns false when a text argument cannot be read or "%n" occurs, and true when the walk reaches
// its end. The list is passed by pointer so that what SkipInteger takes also moves it on here.
bool WalkArguments(const char* format, va_list* ap) {
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        const char* afterDigits = SkipDigits(p);
        if (*afterDigits == '$') return true;  // positional arguments: not walked
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'' || *p == 'I') ++p;
        // A width given as "*" takes an int of its own ahead of the value; missing it would shift
        // the arguments that follow.
        if (*p == '*') {
            (void)va_arg(*ap, int);
            ++p;
        } else {
            p = SkipDigits(p);
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                precision = va_arg(*ap, int);
                ++p;
            } else {
                // A point without digits means precision 0, and digits are gathered from the left:
                // "12" gives 1, then 1 * 10 + 2 = 12.
                precision = 0;
                while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
            }
        }
        Length length;
        p = ParseLength(p, &length);
        switch (*p) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                SkipInteger(length, ap);
                break;
            case 'c':  // a char or, with "l", a wint_t: both are passed as int
            case 'C':
                (void)va_arg(*ap, int);
                break;
            // A float is promoted to double when passed, so only "L" needs a different type.
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (length == Length::kLongDouble) {
                    (void)va_arg(*ap, long double);
                } else {
                    (void)va_arg(*ap, double);
                }
                break;
            // The pointer is printed as a value and not followed, so there is nothing to probe.
            case 'p':
                (void)va_arg(*ap, void*);
                break;
            case 's':
                if (length == Length::kLong) {
                    if (!WideTextReadable(va_arg(*ap, const wchar_t*), precision)) return false;
                } else if (!TextReadable(va_arg(*ap, const char*), precision)) {
                    return false;
                }
                break;
            case 'S':
                if (!WideTextReadable(va_arg(*ap, const wchar_t*), precision)) return false;
                break;
            // "%n" would write through its argument, so a format that contains it is refused
            // outright.
            case 'n':
                return false;
            // Prints the text of errno and takes no argument.
            case 'm':
                break;
            // The format ends after a lone "%", as in "100%". Returning here keeps the loop from
            // stepping past the NUL.
            case '\0':
                return true;
            default:
                return true;  // unknown conversion: nothing further can be walked
        }
    }
    return true;
}
}  // namespace
