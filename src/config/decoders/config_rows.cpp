/*
 * Turns the raw rows of configuration table sections into plain records. ReadSection in the header
 * calls a record's Read once per row; Read takes the fixed fields by offset and then the strings
 * in section order through a RowCursor, and moves the caller's cursor only once the row is
 * complete, so the next call starts on the next row. Byte offsets and fixed sizes are written out
 * by hand here and must agree with the layouts described at the record classes. Refusals reach a
 * RowReporter, whose default implementation raises an event.
 */
#include "config/decoders/config_rows.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "config/decoders/row_cursor.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "platform/byte_order.h"

namespace config_rows {

void EventRowReporter::RowRefused(uint16_t table, const char* reason) {
    LNQ::ReportEventI1S1(config_events::kEventShortMessage, 0, 0, table, reason);
}

// The reporter is built on the first call, which C++ makes safe when several threads arrive
// together, and lives until the process exits. Callers share it by reference and must not delete
// it.
RowReporter& DefaultRowReporter() {
    static EventRowReporter reporter;
    return reporter;
}

// Both outputs are written only after the last check, which is what leaves them unchanged on a
// refusal. For a length word of 5, the string takes 2 + 5 + 1 = 8 bytes, and FloatingStringSize
// gives (5 + 6) & ~3 = 8.
const char* ReadFloatingString(const uint8_t* at, const uint8_t* end, std::string* text, uint32_t* size) {
    // A reversed range has to be caught before the subtraction: a negative difference cast to
    // size_t would become a huge count and pass the size checks below.
    if (at == nullptr || end == nullptr || at > end) return "string length past the end of the section";
    const size_t left = static_cast<size_t>(end - at);
    // The length word itself takes two bytes, so with 0 or 1 left it can't be loaded.
    if (left < 2) return "string length past the end of the section";
    const uint32_t length = platform::LoadU16(at);
    // A 16-bit length can't overflow this sum: the largest, 65535, gives 65540 bytes.
    const uint32_t occupied = FloatingStringSize(length);
    if (left < occupied) return "string past the end of the section";
    const char* characters = reinterpret_cast<const char*>(at + 2);
    // This read stays inside the range checked above. The occupied size is at least length + 3,
    // which covers the length word, the characters and this NUL. Padding bytes after the NUL are
    // not examined.
    if (characters[length] != '\0') return "string without its NUL";
    // An earlier NUL cuts the text but not the space it takes: with length 5 and the characters
    // "ab", NUL, "cd", the text is "ab" while the size stays 8, so the next field is still found.
    text->assign(characters, strnlen(characters, length));
    *size = occupied;
    return nullptr;
}

// ReadSection calls this when the cursor reaches the end before the count is used up: a count of 5
// with data for 3 rows gives "section of 5 rows holds 3".
void ReportShortSection(RowReporter& reporter, uint16_t table, uint16_t rowCount, uint16_t present) {
    // The longest text, with both numbers at 65535, is 33 characters and a NUL, so it is not
    // truncated.
    char reason[96];
    std::snprintf(reason, sizeof reason, "section of %u rows holds %u", static_cast<unsigned>(rowCount),
                  static_cast<unsigned>(present));
    // The reason points into this stack buffer, so a reporter that keeps it beyond the call must
    // copy it.
    reporter.RowRefused(table, reason);
}

// Each decoder: the fixed part is checked whole first, the strings one by one; the record is filled in a
// local and handed out only when the whole row was read.

bool DefaultRouteConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                    DefaultRouteConfigRecord& out, RowReporter& reporter) {
    // The fixed size must cover the highest offset read below: here I32(8) ends at byte 12. A
    // field added further on needs a larger size as well.
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    // Read is a static member of the record class, so it can fill the private fields directly,
    // while other code has only the getters.
    DefaultRouteConfigRecord r;
    r.m_Operation = operation;
    r.m_PeripheralID = row.I32(0);
    r.m_RouteID = row.I32(4);
    r.m_ThirdValue = row.I32(8);
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool DialedNumberConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                    DialedNumberConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 16, reporter);
    if (!row.Fits()) return false;
    DialedNumberConfigRecord r;
    r.m_Operation = operation;
    r.m_DialedNumberID = row.I32(0);
    // Zero extension keeps large ids positive: 0xFFFF arrives as 65535 and can't be mistaken for
    // the initial -1.
    r.m_RoutingClientID = row.U16(4);
    r.m_ReservedByIVR = row.U8(6);
    r.m_PermitApplicationRouting = row.U8(7);
    r.m_MRDomainID = row.I32(8);
    // Text takes no offset, so the calls must follow the order of the strings in the row. Swapping
    // them would exchange the two values without any refusal.
    if (!row.Text(r.m_DialedNumberString) || !row.Text(r.m_DefaultLabel)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool DialedNumberPlanConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                        DialedNumberPlanConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 16, reporter);
    if (!row.Fits()) return false;
    DialedNumberPlanConfigRecord r;
    r.m_Operation = operation;
    r.m_DialedNumberPlanID = row.I32(0);
    r.m_DialedNumberPlanType = row.I32(4);
    r.m_DialedNumberID = row.I32(8);
    r.m_RoutingClientID = row.U16(12);
    if (!row.Text(r.m_WildcardPattern) || !row.Text(r.m_DialString)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool DeviceTargetConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                    DeviceTargetConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    DeviceTargetConfigRecord r;
    r.m_Operation = operation;
    r.m_NetworkTargetID = row.I32(0);
    r.m_DeviceTargetType = row.I32(4);
    r.m_DeviceAddressType = row.I32(8);
    if (!row.Text(r.m_GlobalAddress) || !row.Text(r.m_ConfigParam)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool ExpandedCallVariableConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                            ExpandedCallVariableConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    ExpandedCallVariableConfigRecord r;
    r.m_Operation = operation;
    r.m_ExpandedCallVariableID = row.I32(0);
    // Sign extension means 0xFFFF on the wire becomes -1, the same value as a field that was not
    // read.
    r.m_MaximumLength = row.I16(4);
    r.m_MaximumArraySize = row.I16(6);
    r.m_Array = row.U8(8);
    r.m_Enabled = row.U8(9);
    r.m_KestrowProvided = row.U8(10);
    if (!row.Text(r.m_EnterpriseName)) return false;
    out = std::move(r);
    // The step depends on the string: a name of 6 characters occupies 12 bytes, so this row is 12
    // + 12 = 24 bytes long.
    cursor = row.Next();
    return true;
}

bool InterPeripheralPortMapConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                              InterPeripheralPortMapConfigRecord& out,
                                              RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 16, reporter);
    if (!row.Fits()) return false;
    InterPeripheralPortMapConfigRecord r;
    r.m_Operation = operation;
    r.m_VRUTrunkID = row.I32(0);
    r.m_MapType = row.I16(4);
    std::string port;
    // The string is read into a local before the map type is looked at, because the row's length
    // includes it for every type. A malformed string therefore refuses the row even when the type
    // makes no use of the port.
    if (!row.Text(port)) return false;
    // The type decides which fields are taken. Type 0 leaves the peripheral at -1 and the port
    // empty, whatever the row carries there; type 1 leaves the trunk at -1. With another type,
    // such as 2, the row is still accepted, with all three at their initial values.
    if (r.m_MapType == 0) {
        r.m_ACDTrunkID = row.I32(8);
    } else if (r.m_MapType == 1) {
        r.m_ACDPeripheralID = row.I32(12);
        r.m_ACDPortID = std::move(port);
    }
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool DialerPortMapConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                     DialerPortMapConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    DialerPortMapConfigRecord r;
    r.m_Operation = operation;
    r.m_DialerID = row.I32(0);
    r.m_PortNumber = row.I32(4);
    r.m_PeripheralID = row.U16(8);
    if (!row.Text(r.m_Station)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool ApplicationInstanceConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                           ApplicationInstanceConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    ApplicationInstanceConfigRecord r;
    r.m_Operation = operation;
    r.m_ApplicationInstanceID = row.I32(0);
    r.m_PermissionLevel = row.I32(4);
    r.m_ApplicationType = row.I32(8);
    if (!row.Text(r.m_ApplicationKey)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool ApplicationPathConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                       ApplicationPathConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 8, reporter);
    if (!row.Fits()) return false;
    ApplicationPathConfigRecord r;
    r.m_Operation = operation;
    r.m_ApplicationPathID = row.I32(0);
    r.m_ApplicationInstanceID = row.I32(4);
    out = r;
    cursor = row.Next();
    return true;
}

bool ApplicationPathMemberConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                             ApplicationPathMemberConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    ApplicationPathMemberConfigRecord r;
    r.m_Operation = operation;
    r.m_ApplicationPathID = row.I32(0);
    r.m_MRDomainID = row.I32(4);
    r.m_PeripheralID = row.I32(8);
    out = r;
    cursor = row.Next();
    return true;
}

bool AttributeConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                 AttributeConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 12, reporter);
    if (!row.Fits()) return false;
    AttributeConfigRecord r;
    r.m_Operation = operation;
    r.m_AttributeID = row.I32(0);
    r.m_AttributeDataType = row.I32(4);
    r.m_DepartmentID = row.I32(8);
    if (!row.Text(r.m_EnterpriseName) || !row.Text(r.m_Description)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

bool MediaClassConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                  MediaClassConfigRecord& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, 16, reporter);
    if (!row.Fits()) return false;
    MediaClassConfigRecord r;
    r.m_Operation = operation;
    r.m_MediaClassID = row.I32(0);
    r.m_TaskLife = row.I32(4);
    r.m_TaskStartTimeout = row.I32(8);
    r.m_MaxTaskDuration = row.I32(12);
    out = r;
    cursor = row.Next();
    return true;
}

bool MediaRoutingDomainConfigRecord::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                          MediaRoutingDomainConfigRecord& out, RowReporter& reporter) {
    // The last number starts at byte 40 and ends at 44, where the first string begins. The gaps
    // after the one-byte and two-byte fields count towards this size.
    RowCursor row(kTable, cursor, end, 44, reporter);
    if (!row.Fits()) return false;
    MediaRoutingDomainConfigRecord r;
    r.m_Operation = operation;
    r.m_MRDomainID = row.I32(0);
    r.m_MediaClassID = row.I32(4);
    r.m_Interruptible = row.U8(8);
    r.m_TaskLife = row.I32(12);
    r.m_TaskStartTimeout = row.I32(16);
    r.m_ServiceLevelThreshold = row.I32(20);
    r.m_ServiceLevelType = row.I16(24);
    r.m_MaxTaskDuration = row.I32(28);
    r.m_MaxCallsInQueue = row.I32(32);
    r.m_MaxCallsInQueuePerCallType = row.I32(36);
    r.m_MaxTimeInQueue = row.I32(40);
    // A bad Description refuses the row even though EnterpriseName was already read; that name is
    // dropped with the local record.
    if (!row.Text(r.m_EnterpriseName) || !row.Text(r.m_Description)) return false;
    out = std::move(r);
    cursor = row.Next();
    return true;
}

}  // namespace config_rows
