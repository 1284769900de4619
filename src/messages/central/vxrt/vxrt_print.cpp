// The trace printer of the VXRT messages: walks the pieces of a type's description.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "messages/central/vxrt/vxrt_msg.h"
#include "messages/central/vxrt/vxrt_text.h"

namespace vxrt {
namespace {

// A NUL also matches, because strchr finds the terminator, so the caller must test for the end of
// the format first, as the scan in Format does.
bool IsConversion(char c) {
    return std::strchr("diuxXcs", c) != nullptr;
}

// Keeps what a buffer of bufferSize bytes could hold beside its terminator: 8 leaves at most 7
// characters. A size of 0 means no limit.
std::string Cut(std::string text, size_t bufferSize) {
    if (bufferSize > 0 && text.size() > bufferSize - 1) text.resize(bufferSize - 1);
    return text;
}

// One printf conversion with one value.
template <class T>
std::string FormatOne(const std::string& spec, T value, size_t room) {
    // The 64 spare bytes leave space for padding and digits. A 10-character text gets 74 bytes, so
    // a wider field is cut at 73 characters.
    std::vector<char> out(room + 64);
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    return out.data();
}

}  // namespace

namespace print_detail {

// The message's view that the printer needs; a friend-free helper over the public accessors.
struct Renderer {
    const VXRTBaseMSG& msg;
    int32_t loop;  // the entry of a counted piece, -1 outside one

    // The loop entry replaces the argument's own element only for array fields, so a scalar field
    // can stand in a counted piece and repeat the same value in each entry.
    int32_t Element(const VXRTArg& arg) const {
        return loop >= 0 && arg.field && arg.field->count > 1 ? loop : arg.element;
    }
    // Index counts from 0 and Number from 1, so entry 0 gives 0 and 1. For Constant, the element
    // is itself the value to print. A missing or non-integer field reads as 0.
    int32_t IntOf(const VXRTArg& arg) const {
        switch (arg.style) {
            case ArgStyle::Index:
                return loop;
            case ArgStyle::Number:
                return loop + 1;
            case ArgStyle::Constant:
                return arg.element;
            default:
                break;
        }
        if (!arg.field || !arg.field->IsInteger()) return 0;
        return msg.GetInt(*arg.field, Element(arg));
    }
    std::string TextOf(const VXRTArg& arg) const {
        switch (arg.style) {
            case ArgStyle::OperationCode:
                return OperationCodeName(
                    static_cast<uint16_t>(IntOf({arg.field, ArgStyle::Value, arg.element})));
            case ArgStyle::CooperationFlag:
                return CooperationFlagName(
                    static_cast<uint16_t>(IntOf({arg.field, ArgStyle::Value, arg.element})));
            default:
                break;
        }
        // A %s on an integer field prints its decimal form, so 12 becomes "12".
        if (!arg.field || arg.field->kind != FieldKind::Text) return std::to_string(IntOf(arg));
        return msg.GetText(*arg.field, Element(arg));
    }
    int CharOf(const VXRTArg& arg) const {
        int32_t value = IntOf({arg.field, ArgStyle::Value, arg.element});
        if (arg.style == ArgStyle::FlagTF) return value ? 'T' : 'F';
        if (arg.style == ArgStyle::FlagYN) return value ? 'Y' : 'N';
        return value;
    }

    // The format with one argument taken per conversion; "%%" is a percent sign.
    std::string Format(const VXRTPiece& piece) const {
        std::string out;
        size_t next = 0;
        for (const char* p = piece.format; *p;) {
            if (*p != '%') {
                out += *p++;
                continue;
            }
            if (p[1] == '%') {
                out += '%';
                p += 2;
                continue;
            }
            std::string spec = "%";
            ++p;
            while (*p && !IsConversion(*p)) {
                // The length modifiers are dropped because the value is passed as a 32-bit int:
                // "%ld" becomes "%d", which keeps snprintf from reading a long that was not
                // passed.
                if (*p != 'l' && *p != 'h') spec += *p;
                ++p;
            }
            // A format that ends inside a conversion loses that fragment: "ab%5" yields "ab".
            if (!*p) break;
            char conversion = *p++;
            spec += conversion;
            // With more conversions than arguments, a default argument is used instead of reading
            // past the end of args.
            VXRTArg arg = next < piece.args.size() ? piece.args[next] : VXRTArg{};
            ++next;
            if (conversion == 's') {
                std::string text = TextOf(arg);
                out += FormatOne(spec, text.c_str(), text.size());
            } else if (conversion == 'c') {
                out += FormatOne(spec, CharOf(arg), 0);
            } else {
                out += FormatOne(spec, IntOf(arg), 0);
            }
        }
        return out;
    }

    bool Holds(const VXRTPiece& piece) const {
        switch (piece.condition) {
            case Condition::Always:
                return true;
            case Condition::AnyText:
                // One non-empty plain text argument is enough. In a counted piece the test reads
                // the current entry, so empty entries drop out one by one.
                return std::any_of(piece.args.begin(), piece.args.end(), [&](const VXRTArg& arg) {
                    return arg.field && arg.field->kind == FieldKind::Text && arg.style == ArgStyle::Value &&
                           !msg.GetText(*arg.field, Element(arg)).empty();
                });
            case Condition::PstnTrunk:
                // Needs two arguments in this order, text then number. The piece is skipped only
                // when the text is empty and the number is -1.
                return !TextOf(piece.args[0]).empty() || IntOf(piece.args[1]) != -1;
            case Condition::HasServices:
                return !msg.GetAgentServices().empty();
        }
        return false;
    }
};

// Entries of a counted piece: below the capacity of its array arguments, and below the count field's
// value when it has one.
int32_t Entries(const VXRTBaseMSG& msg, const VXRTPiece& piece) {
    // INT32_MAX marks that no array argument has been seen. Otherwise the shortest array wins:
    // counts 10 and 4 give 4.
    int32_t capacity = INT32_MAX;
    for (const VXRTArg& arg : piece.args) {
        if (arg.field && arg.field->count > 1) capacity = std::min<int32_t>(capacity, arg.field->count);
    }
    // Without an array argument the piece prints no entries, whatever its count field says.
    if (capacity == INT32_MAX) capacity = 0;
    if (!piece.count) return capacity;
    // The count is read from the message, so it is bounded before it drives indexing: with
    // capacity 10, 12 gives 10 and -1 gives 0.
    return std::clamp(msg.GetInt(*piece.count), 0, capacity);
}

}  // namespace print_detail

// Appends to text and keeps what is already there. The pieceSize limit applies to each formatted
// piece or entry separately, not to the whole text; call IDs, context and media are appended
// without it.
void VXRTBaseMSG::AppendPiece(std::string& text, const VXRTPiece& piece, bool withVariables,
                              bool withContext) const {
    using print_detail::Renderer;
    const size_t size = m_Info.pieceSize;
    switch (piece.kind) {
        case PieceKind::Format: {
            Renderer r{*this, -1};
            if (r.Holds(piece)) text += Cut(r.Format(piece), size);
            return;
        }
        case PieceKind::CallIDs:
            VXRTPrintCallIDs(text, piece.format, FieldAddress(*piece.args[0].field));
            return;
        case PieceKind::PeripheralVariables:
            if (!withVariables) return;
            // Peripheral variables differ from other counted pieces only in the withVariables
            // switch.
            [[fallthrough]];
        case PieceKind::Counted: {
            int32_t entries = print_detail::Entries(*this, piece);
            for (int32_t i = 0; i < entries; ++i) {
                Renderer r{*this, i};
                if (r.Holds(piece)) text += Cut(r.Format(piece), size);
            }
            return;
        }
        case PieceKind::Context:
            if (withContext && Context()) const_cast<VXRTBaseMSG*>(this)->Context()->FormatVariables(text);
            return;
        case PieceKind::Media: {
            // The first argument must exist and have a field, as it is dereferenced unchecked.
            const VXRTField& field = *piece.args[0].field;
            for (int32_t e = 0; e < field.count; ++e) {
                // The format is copied verbatim as a prefix before each element, so a percent sign
                // in it is not interpreted.
                text += piece.format;
                PrintMediaSpecifier(FieldAddress(field, e), text);
            }
            return;
        }
        case PieceKind::AgentServices: {
            if (m_AgentServices.empty()) return;
            std::string list;
            for (size_t i = 0; i < m_AgentServices.size(); ++i) {
                if (i) list += ',';
                list += std::to_string(m_AgentServices[i]);
            }
            // The limit covers the closing bracket too: services 101 and 102 with a size of 20
            // leave " AgentServices=[101".
            text += Cut(" AgentServices=[" + list + "]", size);
            return;
        }
    }
}

}  // namespace vxrt
