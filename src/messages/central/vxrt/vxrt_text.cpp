/*
 * Turns fixed-width message fields into strings and back, names protocol codes, and formats media
 * specifiers and call ids for the trace. The print functions append to a string the caller owns,
 * so several can build one trace text, and VXRTPrintLongText then splits such a text into messages
 * of limited size. The only state kept between calls is the per-thread buffer of
 * OperationCodeName.
 */
#include "messages/central/vxrt/vxrt_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"

namespace vxrt {

// A field filled to the end without a NUL gives exactly width characters, because strnlen stops at
// the field's edge.
std::string VXRTFieldToString(const uint8_t* field, size_t width) {
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, width));
}

// Zero width must return first, since width - 1 would wrap to a huge length. The text counts only
// up to its first NUL. With width 41, a text of 50 characters is stored as 40 characters and one
// NUL.
void VXRTSetStringField(uint8_t* field, size_t width, const std::string& text) {
    if (width == 0) return;
    size_t length = std::min(std::strlen(text.c_str()), width - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, width - length);
}

// Width is what one field may hold and stride is the distance between fields; bytes between the
// two are left alone. Texts beyond count are ignored.
void VXRTCopyStringArray(const std::vector<std::string>& texts, uint8_t* field, size_t width, size_t stride,
                         size_t count) {
    for (size_t i = 0; i < count; ++i)
        VXRTSetStringField(field + i * stride, width, i < texts.size() ? texts[i] : "");
}

// The longest result, "-2147483648", needs 12 bytes with its NUL.
void VXRTIntToText(int32_t value, uint8_t* field) {
    std::snprintf(reinterpret_cast<char*>(field), 33, "%d", value);
}

const char* OperationCodeName(uint16_t code) {
    switch (code) {
        case 0:
            return "CLASSIC";
        case 1:
            return "BLIND_TRANSFER";
        case 2:
            return "CONSULT";
        case 4:
            return "RONA";
        case 5:
            return "CONSULT_RONA";
        default:
            break;
    }
    // The longest text, "INVALID OPCODE <65535>", takes 23 bytes with its NUL and fits.
    thread_local char invalid[32];
    std::snprintf(invalid, sizeof(invalid), "INVALID OPCODE <%d>", code);
    return invalid;
}

// Only bit 0 decides once the flag is not zero: 3 gives "COOP_DROP", 2 gives "INVALID_COOP_FLAG".
const char* CooperationFlagName(uint16_t flag) {
    if (flag == 0) return "COOP_NONE";
    return (flag & 1) ? "COOP_DROP" : "INVALID_COOP_FLAG";
}

std::string MediaProtocolName(uint8_t protocol) {
    switch (protocol) {
        case 0:
            return "NULL";
        case 'D':
            return "DATA";
        case 'F':
            return "FILE";
        case 'H':
            return "HTTP";
        case 'O':
            return "OTHER";
        case 'S':
            return "STREAMING";
        case 'T':
            return "TEXT";
        default:
            return "Unknown(" + std::to_string(protocol) + ")";
    }
}

void PrintMediaSpecifier(const uint8_t* specifier, std::string& text) {
    uint8_t protocol = specifier[0];
    text += "Media Specifier: Protocol=" + MediaProtocolName(protocol);
    // The longest case is 'D': two 11-character numbers and 246 characters of text make 286
    // characters, so nothing is cut.
    char piece[300];
    if (protocol == 'D') {
        std::snprintf(piece, sizeof(piece), ": Type=%d Format=%d '%s'",
                      static_cast<int32_t>(platform::LoadU32(specifier + 1)),
                      static_cast<int32_t>(platform::LoadU32(specifier + 5)),
                      VXRTFieldToString(specifier + 9, kMediaSpecifierSize - 9).c_str());
        text += piece;
    } else if (protocol == 'T') {
        text += ": '" + VXRTFieldToString(specifier + 1, kMediaSpecifierSize - 1) + "'";
    } else if (protocol != 0) {
        // A NUL printed through %c would end the piece early and lose the text after it, so a
        // blank stands in.
        char library = specifier[1] ? static_cast<char>(specifier[1]) : ' ';
        std::snprintf(piece, sizeof(piece), ": Library=%c '%s'", library,
                      VXRTFieldToString(specifier + 2, kMediaSpecifierSize - 2).c_str());
        text += piece;
    }
    text += "\n";
}

namespace {

// The cast through int16_t keeps the sign: 0xFFFF prints as -1, not 65535.
int32_t I16(const uint8_t* p) {
    return static_cast<int16_t>(platform::LoadU16(p));
}
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(platform::LoadU32(p));
}

}  // namespace

void VXRTPrintCallIDs(std::string& text, const char* label, const uint8_t* ids) {
    char piece[256];
    // PCID alone decides; with PCID 0 the other ids are not printed even if they are set.
    if (I16(ids) == 0) {
        std::snprintf(piece, sizeof(piece), " %s={N/A}", label);
    } else {
        std::snprintf(
            piece, sizeof(piece),
            " %s={PCID=%d,RCID=%d,Remote=%d,%d,DID=0x%x,RemDID=0x%x,Grp=%d,Data=%d,RtrData=%d,CCID=x%8.8x/"
            "x%8.8x}",
            label, I16(ids), I16(ids + 2), I16(ids + 4), I16(ids + 6), platform::LoadU32(ids + 8),
            platform::LoadU32(ids + 12), I32(ids + 16), I32(ids + 20), I32(ids + 24),
            platform::LoadU32(ids + 28), platform::LoadU32(ids + 32));
    }
    text += piece;
}

void VXRTPrintShortCallID(std::string& text, const char* label, const uint8_t* id) {
    char piece[256];
    if (I16(id) == 0) {
        std::snprintf(piece, sizeof(piece), " %s={N/A}", label);
    } else {
        std::snprintf(piece, sizeof(piece), " %s={PCID=%d,RCID=%d,DID=0x%x}", label, I16(id), I16(id + 2),
                      platform::LoadU32(id + 4));
    }
    text += piece;
}

void VXRTPrintLongText(const char* name, const std::string& text) {
    const size_t nameLength = std::strlen(name);
    if (text.size() + nameLength < 1100) {
        LNQTraceMessage("%s: %s", name, text.c_str());
        return;
    }
    // A part holds at most 1100 - length(name) characters; a name too long for that still gets parts of
    // two characters, so that every step moves on.
    const size_t most = nameLength + 2 < 1100 ? 1100 - nameLength : 2;
    // Offset of the last character a part may hold. With a name of 8 characters, most is 1092 and
    // limit 1091.
    const size_t limit = most - 1;
    int part = 1;
    size_t at = 0;
    while (text.size() - at > most) {
        size_t length = limit + 1;
        size_t skip = 0;
        // Searches backwards, so the last break point in reach wins. A line feed is dropped
        // through skip, while an equals sign stays at the end of its part; with neither, the part
        // is cut at full length. Stopping at n = 1 keeps every part from being empty.
        for (size_t n = limit; n >= 1; --n) {
            char c = text[at + n];
            if (c == '\n') {
                length = n;
                skip = 1;
                break;
            }
            if (c == '=') {
                length = n + 1;
                break;
            }
        }
        LNQTraceMessage("%s (part %d):\n%s", name, part++, text.substr(at, length).c_str());
        at += length + skip;
    }
    // An empty text reaches this point only under a name of 1100 or more characters, and then
    // nothing is traced.
    if (at < text.size()) LNQTraceMessage("%s (part %d):\n%s", name, part, text.substr(at).c_str());
}

}  // namespace vxrt
