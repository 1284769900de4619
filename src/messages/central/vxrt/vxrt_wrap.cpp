/*
 * Builds message objects from a type number, either new or wrapped around a received buffer.
 * Wrapping checks from the outside in: header, type, fixed body, count fields, tail, then context
 * image. Each check relies on the lengths proved before it, so the order matters. The first
 * failure is reported and ends the call with null; only a buffer that passes them all reaches the
 * class's create function.
 */
#include "messages/central/vxrt/vxrt_wrap.h"

#include <algorithm>

#include "foundation/lnq/lnq_trace.h"
#include "messages/central/ecc/bindata.h"
#include "messages/central/vxrt/vxrt_catalogue.h"
#include "platform/byte_order.h"

namespace vxrt {
namespace {

class TracingReporter : public VXRTReporter {
  public:
    void Refused(uint32_t reason, int32_t type, size_t length) override {
        const platform::ErrorInfo* info = platform::FindError(kVXRTRefusals, reason);
        LNQTraceMessage("VXRT message refused: %s (type %d, %u bytes)", info ? info->text : "unknown reason",
                        type, static_cast<unsigned>(length));
    }
};

// An integer field of a body the caller has checked to hold it.
int32_t ReadInt(const uint8_t* body, const VXRTField& field) {
    const uint8_t* p = body + field.offset;
    switch (field.kind) {
        case FieldKind::Int32:
            return static_cast<int32_t>(platform::LoadU32(p));
        case FieldKind::Int16:
            return static_cast<int16_t>(platform::LoadU16(p));
        case FieldKind::UInt16:
            return platform::LoadU16(p);
        // Remaining kinds are read as one unsigned byte, so they give 0 to 255 and can't fail the
        // negative count check.
        default:
            return p[0];
    }
}

}  // namespace

VXRTReporter& DefaultVXRTReporter() {
    // Constructed on the first call and kept until the program exits, so the returned reference
    // stays usable.
    static TracingReporter reporter;
    return reporter;
}

std::unique_ptr<VXRTBaseMSG> NewVXRTMessage(int32_t type) {
    const VXRTClassInfo* info = FindVXRTClass(type);
    if (!info || !info->create) return nullptr;
    return std::unique_ptr<VXRTBaseMSG>(info->create(nullptr));
}

std::unique_ptr<VXRTBaseMSG> WrapVXRTMessage(uint8_t* buffer, size_t length, VXRTReporter& reporter) {
    if (!buffer || length < kHeaderSize) {
        reporter.Refused(kVXRTShortHeader, 0, length);
        return nullptr;
    }
    const int32_t type = static_cast<int32_t>(platform::LoadU32(buffer + kHeaderType));
    const VXRTClassInfo* info = FindVXRTClass(type);
    if (!info || !info->create) {
        reporter.Refused(kVXRTUnknownType, type, length);
        return nullptr;
    }
    // Can't wrap, because length is already known to be at least kHeaderSize.
    if (length - kHeaderSize < info->fixedLength) {
        reporter.Refused(kVXRTShortBody, type, length);
        return nullptr;
    }
    const uint8_t* body = buffer + kHeaderSize;
    for (const VXRTField* count : info->counts) {
        if (ReadInt(body, *count) < 0) {
            reporter.Refused(kVXRTNegativeCount, type, length);
            return nullptr;
        }
    }
    if (info->serviceCount) {
        size_t capacity = (kMaxBodySize - info->fixedLength) / 2;
        // Clamped before it is doubled, so a huge count asks for no more than the capacity. A
        // count of 3 needs 6 bytes behind the fixed body.
        size_t services = std::min(static_cast<size_t>(ReadInt(body, *info->serviceCount)), capacity);
        if (length - kHeaderSize - info->fixedLength < 2 * services) {
            reporter.Refused(kVXRTShortTail, type, length);
            return nullptr;
        }
    }
    if (info->eccLength) {
        int32_t eccLength = ReadInt(body, *info->eccLength);
        // The range test comes first, so the image check never gets a negative or oversized
        // length. The image starts 4 bytes after the offset of its length field.
        if (eccLength < 0 || eccLength > ecc::kMaxBindataSize ||
            ecc::CheckECCBindata(eccLength, body + info->eccLength->offset + 4) != ecc::ECC_ERROR_SUCCESS) {
            reporter.Refused(kVXRTBadContext, type, length);
            return nullptr;
        }
    }
    return std::unique_ptr<VXRTBaseMSG>(info->create(buffer));
}

}  // namespace vxrt
