// Test helpers of the configuration row decoders (tests and the fuzz target only): rows written as hex
// text, a reporter that records refusals, and one decoder call for any table number that renders the
// decoded record as "operation|field|field..." in the order of the record's fields.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/decoders/config_rows.h"

namespace config_rows_test {

// "01 0A ff" -> {0x01, 0x0A, 0xFF}; spaces are ignored.
inline std::vector<uint8_t> Hex(const std::string& text) {
    // Digits collect until there are two, so grouping is free: "1 2" gives the single byte 0x12.
    // The text needs an even number of digits, because a lone last one is dropped without an
    // error.
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\n') continue;
        digits.push_back(c);
        if (digits.size() == 2) {
            bytes.push_back(static_cast<uint8_t>(std::strtoul(digits.c_str(), nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

// Rows as the central controller writes them, field by field, little-endian; a floating string is its
// 16-bit length and its text, zero-padded to FloatingStringSize. Hex() is the row as lower-case hex text.
class Row {
  public:
    // The cast keeps the bit pattern, so -1 is written as FF FF FF FF. No method here aligns
    // anything: a U8 or U16 shifts all that follows, so the caller has to add the bytes the row
    // layout skips.
    Row& I32(int32_t v) { return Put(static_cast<uint32_t>(v), 4); }
    Row& U16(uint16_t v) { return Put(v, 2); }
    Row& U8(uint8_t v) { return Put(v, 1); }
    // The length word has 16 bits, so the text may hold at most 65535 characters.
    Row& Str(const std::string& text) {
        U16(static_cast<uint16_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        // The size includes the length word, so the zeroes still to add are size - 2 - L: "ab"
        // takes 8 bytes and gets 4 zeroes, "abcde" also takes 8 and gets just its NUL, and an
        // empty text takes 4 and gets 2.
        const size_t size = config_rows::FloatingStringSize(static_cast<uint32_t>(text.size()));
        bytes.resize(bytes.size() + size - 2 - text.size(), 0);
        return *this;
    }
    // Joins rows back to back with nothing between them, as a section holds them. `next` has to be
    // another Row, since a vector cannot insert a range of itself.
    Row& Then(const Row& next) {
        bytes.insert(bytes.end(), next.bytes.begin(), next.bytes.end());
        return *this;
    }
    // High digit first and without spaces, so the free Hex() turns the result back into the same
    // bytes. Inside this class the plain name Hex means this method.
    std::string Hex() const {
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (uint8_t b : bytes) {
            hex.push_back(kDigits[b >> 4]);
            hex.push_back(kDigits[b & 0x0F]);
        }
        return hex;
    }
    std::vector<uint8_t> bytes;

  private:
    // Emits the lowest byte first: 0x1234 with size 2 becomes 34 12. The size may be at most 4,
    // since a shift of 32 bits on `v` is undefined. Returning the row is what lets the field calls
    // be chained.
    Row& Put(uint32_t v, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// Keeps each refusal as a table and reason pair, in the order reported. The reason is copied into
// a std::string, so a test can compare it by text, and after the decoder has returned.
class RecordingReporter : public config_rows::RowReporter {
  public:
    void RowRefused(uint16_t table, const char* reason) override { refusals.emplace_back(table, reason); }
    std::vector<std::pair<uint16_t, std::string>> refusals;
};

// Ends the recursion of the template below. It has to be declared first: the template's call has
// only standard and built-in argument types, so a later declaration in this namespace would not be
// found.
inline void Join(std::string&) {}
template <class T, class... Rest>
void Join(std::string& out, const T& value, const Rest&... rest) {
    // The branch is chosen at compile time because std::to_string does not accept a string. A
    // uint8_t takes the other branch and prints as a number, not as a character. The bar comes
    // before each value, so two empty strings at the end show as "||".
    if constexpr (std::is_convertible_v<T, std::string>) {
        out += "|" + std::string(value);
    } else {
        out += "|" + std::to_string(value);
    }
    Join(out, rest...);
}

// Declared without a general body: a record type that has no QVO_RENDER line below compiles but
// fails at link time.
template <class Record>
std::string Render(const Record& r);

// The getters passed in must call their record `r`, the parameter name used here. The operation
// comes first and has no bar before it. `inline` is needed because a full specialization in a
// header would otherwise be defined once in every source file that includes it.
#define QVO_RENDER(Record, ...)                             \
    template <>                                             \
    inline std::string Render(const Record& r) {            \
        std::string out = std::to_string(r.GetOperation()); \
        Join(out, __VA_ARGS__);                             \
        return out;                                         \
    }
using namespace config_rows;
// The getter order fixes the rendered text that the golden rows are compared with. Operation 1
// with the values 1, 2 and -1 renders as "1|1|2|-1", so swapping two getters breaks those
// expectations.
QVO_RENDER(DefaultRouteConfigRecord, r.GetPeripheralID(), r.GetRouteID(), r.GetThirdValue())
QVO_RENDER(DialedNumberConfigRecord, r.GetDialedNumberID(), r.GetRoutingClientID(), r.GetReservedByIVR(),
           r.GetPermitApplicationRouting(), r.GetMRDomainID(), r.GetDialedNumberString(), r.GetDefaultLabel())
QVO_RENDER(DialedNumberPlanConfigRecord, r.GetDialedNumberPlanID(), r.GetDialedNumberPlanType(),
           r.GetDialedNumberID(), r.GetRoutingClientID(), r.GetWildcardPattern(), r.GetDialString())
QVO_RENDER(DeviceTargetConfigRecord, r.GetNetworkTargetID(), r.GetDeviceTargetType(),
           r.GetDeviceAddressType(), r.GetGlobalAddress(), r.GetConfigParam())
QVO_RENDER(ExpandedCallVariableConfigRecord, r.GetExpandedCallVariableID(), r.GetMaximumLength(),
           r.GetMaximumArraySize(), r.GetArray(), r.GetEnabled(), r.GetKestrowProvided(),
           r.GetEnterpriseName())
QVO_RENDER(InterPeripheralPortMapConfigRecord, r.GetVRUTrunkID(), r.GetMapType(), r.GetACDTrunkID(),
           r.GetACDPeripheralID(), r.GetACDPortID())
QVO_RENDER(DialerPortMapConfigRecord, r.GetDialerID(), r.GetPortNumber(), r.GetPeripheralID(), r.GetStation())
QVO_RENDER(ApplicationInstanceConfigRecord, r.GetApplicationInstanceID(), r.GetPermissionLevel(),
           r.GetApplicationType(), r.GetApplicationKey())
QVO_RENDER(ApplicationPathConfigRecord, r.GetApplicationPathID(), r.GetApplicationInstanceID())
QVO_RENDER(ApplicationPathMemberConfigRecord, r.GetApplicationPathID(), r.GetMRDomainID(),
           r.GetPeripheralID())
QVO_RENDER(AttributeConfigRecord, r.GetAttributeID(), r.GetAttributeDataType(), r.GetDepartmentID(),
           r.GetEnterpriseName(), r.GetDescription())
QVO_RENDER(MediaClassConfigRecord, r.GetMediaClassID(), r.GetTaskLife(), r.GetTaskStartTimeout(),
           r.GetMaxTaskDuration())
QVO_RENDER(MediaRoutingDomainConfigRecord, r.GetMRDomainID(), r.GetMediaClassID(), r.GetInterruptible(),
           r.GetTaskLife(), r.GetTaskStartTimeout(), r.GetServiceLevelThreshold(), r.GetServiceLevelType(),
           r.GetMaxTaskDuration(), r.GetMaxCallsInQueue(), r.GetMaxCallsInQueuePerCallType(),
           r.GetMaxTimeInQueue(), r.GetEnterpriseName(), r.GetDescription())
#undef QVO_RENDER

template <class Record>
bool DecodeAs(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
              config_rows::RowReporter& reporter, std::string* rendered) {
    // A refused row returns before rendering, so `rendered` keeps its old text. Pass null when
    // only the result, the cursor and the refusals matter.
    Record record;
    if (!Record::Read(operation, cursor, end, record, reporter)) return false;
    if (rendered != nullptr) *rendered = Render(record);
    return true;
}

// Decodes one row of `table` (a table without a decoder here: false, nothing reported).
inline bool DecodeRow(uint16_t table, int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                      config_rows::RowReporter& reporter, std::string* rendered) {
    // A new table needs a case here, a QVO_RENDER line for its record and an entry in
    // kDecodedTables, which is kept by hand.
    switch (table) {
        case kTablePeripheralDefaultRoutes:
            return DecodeAs<DefaultRouteConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableDialedNumbers:
            return DecodeAs<DialedNumberConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableDialNumberPlans:
            return DecodeAs<DialedNumberPlanConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableDeviceTargets:
            return DecodeAs<DeviceTargetConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableExpandedCallVariables:
            return DecodeAs<ExpandedCallVariableConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableInterPeripheralPortMaps:
            return DecodeAs<InterPeripheralPortMapConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableDialerPortMap:
            return DecodeAs<DialerPortMapConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableMediaClass:
            return DecodeAs<MediaClassConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableMediaRoutingDomain:
            return DecodeAs<MediaRoutingDomainConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableApplicationInstance:
            return DecodeAs<ApplicationInstanceConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableApplicationPath:
            return DecodeAs<ApplicationPathConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableApplicationPathMember:
            return DecodeAs<ApplicationPathMemberConfigRecord>(operation, cursor, end, reporter, rendered);
        case kTableAttribute:
            return DecodeAs<AttributeConfigRecord>(operation, cursor, end, reporter, rendered);
        // The cursor stays put and the reporter is not called, so an unknown table differs from a
        // refused row by its empty refusal list.
        default:
            return false;
    }
}

// The table numbers DecodeRow reads.
inline constexpr uint16_t kDecodedTables[] = {8, 12, 16, 20, 21, 23, 25, 27, 28, 29, 30, 31, 38};

}  // namespace config_rows_test
