/*
 * Classifies the private data of a made-up event by event kind and client type, and lays out the
 * vendor record for the types that have one. FormOf only answers which form applies;
 * WriteVendorRecord makes its own checks, maps the type to a vendor, reserves a record in area 2,
 * zeroes it and fills in fields whose offsets depend on the vendor and the kind. Neither keeps
 * state between calls, and neither calls the other. The offsets must agree with the layouts behind
 * AcdRecordMinimumLength, which sets how many bytes are reserved.
 */
#include "flavour/tdm/requests/tdm_nct_events.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "flavour/tdm/peripheral/acd_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/data/connection_id.h"
#include "platform/byte_order.h"

namespace tdm_requests {

namespace {

using F = NCTPrivateForm;
using K = NCTEventKind;

bool In(int32_t type, std::initializer_list<int32_t> types) {
    for (int32_t each : types)
        if (each == type) return true;
    return false;
}

// The generic private data: client types 19, 26 to 30, 32, 49 to 52, 54 and 55.
bool Generic(int32_t type) {
    return In(type, {19, 32, 54, 55}) || (type >= 26 && type <= 30) || (type >= 49 && type <= 52);
}

bool MediaRouting(int32_t type) {
    return type == 47 || type == 48;
}

// Types without a vendor layout, the generic and media routing ones among them, give kNone, which
// makes WriteVendorRecord return before it touches the area.
AcdInterpretation VendorOf(int32_t type) {
    switch (type) {
        case 1:
        case 12:
            return AcdInterpretation::kATT;
        case 4:
            return AcdInterpretation::kAspect;
        case 5:
            return AcdInterpretation::kNT;
        case 11:
            return AcdInterpretation::kSpectrum;
        case 18:
            return AcdInterpretation::kDMS100;
        default:
            return AcdInterpretation::kNone;
    }
}

AcdEventKind AcdKindOf(NCTEventKind kind) {
    switch (kind) {
        case K::kConferenced:
            return AcdEventKind::kConferenced;
        case K::kEstablished:
            return AcdEventKind::kEstablished;
        case K::kServiceInitiated:
            return AcdEventKind::kServiceInitiated;
        case K::kOriginated:
            return AcdEventKind::kOriginated;
        case K::kConnectionCleared:
            return AcdEventKind::kConnectionCleared;
        case K::kRetrieved:
            return AcdEventKind::kRetrieved;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new kind is left out.
    return AcdEventKind::kConferenced;
}

// A record's fields as this form writes them.
class Record {
  public:
    explicit Record(uint8_t* at) : m_At(at) {}
    void Int(size_t offset, int32_t value) {
        platform::StoreU32(m_At + offset, static_cast<uint32_t>(value));
    }
    // Copies at most width - 1 bytes and writes no terminator itself: the zeroed record supplies
    // it. With width 16, a 20-character text keeps its first 15 characters and byte 15 stays zero.
    // The width must be at least 1, since width - 1 would wrap at 0.
    void Text(size_t offset, size_t width, const std::string& text) {
        std::memcpy(m_At + offset, text.data(), std::min(text.size(), width - 1));
    }
    // An empty extension becomes -1, to differ from a number. Otherwise the leading decimal digits
    // count: "4001" gives 4001, and a text that starts with no number gives 0.
    void ExtensionNumber(size_t offset, const std::string& extension) {
        Int(offset,
            extension.empty() ? -1 : static_cast<int32_t>(std::strtol(extension.c_str(), nullptr, 10)));
    }
    void Connection(size_t offset, const CSTAConnectionRecord& connection) {
        WriteConnectionRecord(connection, m_At + offset);
    }

  private:
    uint8_t* m_At;
};

}  // namespace

// The type lists differ by kind, so a type's form can't be carried over from one event to another:
// type 4 is kVendor for conferenced, established and service initiated, kInvalid for originated
// and connection cleared, and kEmpty for retrieved.
NCTPrivateForm TdmNCTEventForm::FormOf(NCTEventKind kind, int32_t type) {
    switch (kind) {
        case K::kConferenced:
        case K::kEstablished:
            if (In(type, {1, 4, 5, 11, 12, 18})) return F::kVendor;
            if (Generic(type)) return F::kGeneric;
            return MediaRouting(type) ? F::kUnsupported : F::kInvalid;
        case K::kServiceInitiated:
            if (In(type, {1, 4, 5, 11, 12, 18})) return F::kVendor;
            if (Generic(type)) return F::kGeneric;
            // Only this kind answers kSilent for types 47 and 48.
            return MediaRouting(type) ? F::kSilent : F::kInvalid;
        case K::kOriginated:
            if (In(type, {1, 5, 11, 12, 18})) return F::kVendor;
            if (Generic(type)) return F::kGeneric;
            // Type 13 is named for this kind alone; for the others it falls through to kInvalid.
            return MediaRouting(type) || type == 13 ? F::kUnsupported : F::kInvalid;
        case K::kConnectionCleared:
            if (In(type, {1, 5, 11, 12, 18}) || Generic(type)) return F::kEmpty;
            return MediaRouting(type) ? F::kUnsupported : F::kInvalid;
        case K::kRetrieved:
            // The retrieved event splits the generic types: these four keep the generic data,
            // while 19, 26 to 29, 32, 49, 50 and 55 go to kEmpty below, together with 47 and 48.
            if (In(type, {30, 51, 52, 54})) return F::kGeneric;
            if (In(type, {1, 4, 5, 11, 12, 18, 19, 32, 55}) || (type >= 26 && type <= 29) ||
                (type >= 47 && type <= 50))
                return F::kEmpty;
            return F::kInvalid;
    }
    return F::kInvalid;
}

void TdmNCTEventForm::WriteVendorRecord(NCTEventKind kind, int32_t type, const NCTPrivateValues& values,
                                        uint8_t* area2) {
    const AcdInterpretation vendor = VendorOf(type);
    // The connection cleared and retrieved events carry no vendor record.
    if (vendor == AcdInterpretation::kNone || area2 == nullptr || kind == K::kConnectionCleared ||
        kind == K::kRetrieved)
        return;
    // The record as long as the TDM reader needs it (its last fixed field's end).
    const size_t length = AcdRecordMinimumLength(vendor, AcdKindOf(kind));
    // A zero length means there is no layout to fill, so nothing is reserved and the area stays as
    // it was.
    if (length == 0) return;
    uint8_t* at = ReservePrivateData(area2, length, kPrivateArea2Size);
    if (at == nullptr) return;
    // Gaps that no case below fills must read as zero, and Text relies on this for its terminator.
    // Record checks no bounds, so the length has to cover the last write: the ATT established
    // record, with its word at 72, needs 76 bytes.
    std::memset(at, 0, length);
    Record record(at);
    const bool att = vendor == AcdInterpretation::kATT;
    switch (kind) {
        case K::kConferenced:
            record.Int(0, values.skillGroup);
            record.Int(4, values.lineHandle);
            record.Int(8, values.lineType);
            return;
        case K::kEstablished:
            if (att) {
                record.Int(0, values.skillGroup);
                record.Int(4, values.lineHandle);
                record.Int(8, values.lineType);
                // Set explicitly because the zeroed record would otherwise hold 0, not -1, in
                // these two words.
                record.Int(68, -1);
                record.Int(72, -1);
                return;
            }
            // The service comes first here, which moves the other three fields four bytes further
            // than in the ATT record.
            record.Int(0, values.service);
            record.Int(4, values.skillGroup);
            record.Int(8, values.lineHandle);
            record.Int(12, values.lineType);
            return;
        case K::kServiceInitiated:
            if (att) {
                record.Text(0, 16, values.extension);
                record.Int(16, values.lineHandle);
                record.Int(20, values.lineType);
                record.Int(24, values.skillGroup);
                return;
            }
            record.ExtensionNumber(0, values.extension);
            record.Int(4, values.skillGroup);
            record.Int(8, values.lineHandle);
            record.Int(12, values.lineType);
            // The words above end at 16, so bytes 16 to 19 stay zero, or 16 to 23 for NT, before
            // the connection starts.
            record.Connection(vendor == AcdInterpretation::kNT ? 24 : 20, values.origConn);
            return;
        case K::kOriginated:
            if (att || vendor == AcdInterpretation::kNT) {
                record.Int(0, values.skillGroup);
                record.Int(4, values.lineHandle);
                record.Int(8, values.lineType);
                record.Connection(16, values.origConn);
                return;
            }
            // Bytes 0 to 3 are left zero in this layout, and no connection is written.
            record.Int(4, values.skillGroup);
            record.Int(8, values.lineHandle);
            record.Int(12, values.lineType);
            return;
        // The guard at the top has already returned for these kinds; they are listed to keep the
        // switch complete.
        case K::kConnectionCleared:
        case K::kRetrieved:
            return;
    }
}

}  // namespace tdm_requests
