/*
 * Applies configuration rows for dialed numbers and plan entries to the tables of a routing-client
 * peripheral, and lets both kinds of object travel in a state transfer. A row enters through
 * ConfigureDialedNumber or ConfigureDialedNumberPlan, which gets the peripheral's tables from the
 * installed lookup, adds, updates or destroys the object, then hands the row to the change
 * listener. A filed object remembers its tables in m_FiledIn, so filing or unfiling twice does
 * nothing and a destructor can take the object out of the lists. A dialed number has to be
 * unhashed before its string changes, because removal goes by the current string and bucket.
 */
#include "config/model_objects/dialed_number.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/model_objects/dialed_number_changes.h"
#include "config/model_objects/model_object_support.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"

IMPLEMENT_STD_CLASS(DialedNumber, StdObject)
IMPLEMENT_STD_CLASS(DialedNumberPlan, StdObject)

QVO_SEAM_DEFINE(DialedNumberChanges)

namespace {

// SetConfiguration traces a number that is still seized only when the client type is one of these
// two.
constexpr int32_t kClientTypeSimplifiedA = 51;
constexpr int32_t kClientTypeSimplifiedB = 52;

// Declared apart from the definition to carry the printf attribute: the compiler then checks the
// arguments from position 4 on against the format at position 3.
void AppendFormatted(std::string& text, size_t variableLength, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void AppendFormatted(std::string& text, size_t variableLength, const char* format, ...) {
    // 160 bytes hold the fixed columns and the terminator; the caller adds the length of the one
    // text without a width limit. Should a line still be longer, vsnprintf cuts it off rather than
    // writing past the buffer.
    std::vector<char> line(160 + variableLength);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line.data(), line.size(), format, args);
    va_end(args);
    text += line.data();
}

}  // namespace

// ---- DialedNumber ----

DialedNumber::DialedNumber(const config_rows::DialedNumberConfigRecord& record, PeripheralBase* peripheral)
    : m_Peripheral(peripheral) {
    // The buckets are derived from the id and string copied here, so they are computed second. The
    // constructor does not file the number; that is left to the caller.
    SetConfiguration(record);
    ComputeBuckets();
}

DialedNumber::~DialedNumber() {
    // The tables hold plain pointers to this object, so it has to leave them while its id and
    // string still exist. After an explicit unhash m_FiledIn is null and nothing is left to do.
    if (m_FiledIn != nullptr) m_FiledIn->UnhashDialedNumber(this);
    FreeFieldBlock(m_DefaultLabel);
    m_DefaultLabel = nullptr;
}

// Names the members that travel in a state transfer, m_Seized among them. The links, the buckets
// and m_FiledIn describe a place in this process's lists and stay out; TransferComplete sets them
// anew.
void DialedNumber::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // For version 0 or below only the base class fields are described.
    if (version <= 0) return;
    STD_FIELD(m_DialedNumberID, FT_LONG);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_DialedNumberString, FT_STD_STRING);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_ReservedByIVR, FT_BOOL);
    STD_FIELD(m_PermitApplicationRouting, FT_BOOL);
    STD_FIELD(m_Seized, FT_BOOL);
    STD_FIELD(m_DefaultLabel, FT_C_STRING);
    (void)withStatics;
}

void DialedNumber::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // Neither link nor m_FiledIn arrives with the transfer. They are put into the unfiled state
    // first, because HashInDialedNumber returns at once when m_FiledIn is set.
    m_IDLink.Reset();
    m_StringLink.Reset();
    m_FiledIn = nullptr;
    if (m_Peripheral == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "DialedNumber::TransferComplete - Peripheral pointer is NULL!");
        return;
    }
    ComputeBuckets();
    if (DialedNumberTables* tables = DialedNumberTablesOf(*m_Peripheral)) tables->HashInDialedNumber(this);
}

// Touches neither the buckets nor the hashes. For a filed number the caller must unhash before and
// recompute the buckets after, as UpdateNumber does.
void DialedNumber::SetConfiguration(const config_rows::DialedNumberConfigRecord& record) {
    m_DialedNumberID = record.GetDialedNumberID();
    m_MRDomainID = record.GetMRDomainID();
    m_DialedNumberString = record.GetDialedNumberString();
    // Any non-zero value in the row becomes 1, so both flags hold only 0 or 1.
    m_ReservedByIVR = record.GetReservedByIVR() != 0 ? 1 : 0;
    m_PermitApplicationRouting = record.GetPermitApplicationRouting() != 0 ? 1 : 0;
    // The number owns its label block, so the old one is released before the pointer is
    // overwritten; otherwise each update would leak a label.
    FreeFieldBlock(m_DefaultLabel);
    m_DefaultLabel = CopyFieldText(record.GetDefaultLabel());
    // All fields are set by now. What follows only decides whether to trace, and ends here unless
    // the number is seized and the row denies application routing.
    if (m_Seized == 0 || m_PermitApplicationRouting != 0) return;
    GlobalInformation* info = GetGlobalInformation();
    const int32_t clientType = info->GetClientType();
    if (clientType != kClientTypeSimplifiedA && clientType != kClientTypeSimplifiedB) return;
    GlobalObject* global = info->PeekGlobalObject();
    if (global == nullptr || global->GetTraceSimplified() == 0) return;  // also on with m_TraceDefault
    LNQTraceMessage("DialedNumber::SetConfiguration - !INFORM! - DialNum:%s(%d) on PID:%d is still SEIZED.\n",
                    m_DialedNumberString.c_str(), m_DialedNumberID,
                    m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1);
}

int32_t DialedNumber::StringBucketOf(const std::string& text) {
    if (text.empty()) return 0;
    // The cast avoids a negative remainder where char is signed: byte 0xE9 counts as 233 and gives
    // bucket 11, while as -23 it would give -23, which is no bucket.
    return static_cast<unsigned char>(text.back()) % kTableSize;
}

// Has to follow every change of the id or string, and only while the number is unfiled:
// UnhashDialedNumber goes to the list that m_StringBucket names.
void DialedNumber::ComputeBuckets() {
    m_IDBucket = BucketTable::BucketOf(m_DialedNumberID, kTableSize);
    m_StringBucket = StringBucketOf(m_DialedNumberString);
}

void DialedNumber::Dump(std::string& text) const {
    // The string is the only column without a fixed upper width, so its size is what the line
    // buffer grows by.
    AppendFormatted(text, m_DialedNumberString.size(),
                    "%8d                     %s/%s/%s                  %s\n", m_DialedNumberID,
                    model_objects::YesNo(m_ReservedByIVR), model_objects::YesNo(m_PermitApplicationRouting),
                    model_objects::YesNo(m_Seized), m_DialedNumberString.c_str());
}

void DialedNumber::DumpHeader(std::string& text) {
    text += "Dialed#ID   ReservedByIVR/PermitAppRouting/Seized   DialedNumberString\n";
}

// ---- DialedNumberPlan ----

DialedNumberPlan::DialedNumberPlan(const config_rows::DialedNumberPlanConfigRecord& record,
                                   PeripheralBase* peripheral)
    : m_Peripheral(peripheral) {
    SetConfiguration(record);
    // The id is the only key of a plan entry and later rows find the entry by that same id, so the
    // bucket is computed just here and after a transfer.
    m_Bucket = BucketTable::BucketOf(m_DialedNumberPlanID, kTableSize);
}

DialedNumberPlan::~DialedNumberPlan() {
    // Takes a still filed entry out of its list, which would otherwise keep a pointer to freed
    // memory.
    if (m_FiledIn != nullptr) m_FiledIn->UnhashDialedNumberPlan(this);
}

// Leaves out m_Link, m_Bucket and m_FiledIn, which TransferComplete rebuilds on the receiving
// side.
void DialedNumberPlan::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_DialedNumberPlanID, FT_LONG);
    STD_FIELD(m_DialedNumberPlanType, FT_LONG);
    STD_FIELD(m_DialedNumberID, FT_LONG);
    STD_FIELD(m_WildcardPattern, FT_STD_STRING);
    STD_FIELD(m_DialString, FT_STD_STRING);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    (void)withStatics;
}

void DialedNumberPlan::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // As with numbers, the entry must count as unfiled here or HashInDialedNumberPlan would skip
    // it.
    m_Link.Reset();
    m_FiledIn = nullptr;
    if (m_Peripheral == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "DialedNumberPlan::TransferComplete - Peripheral pointer is NULL!");
        return;
    }
    m_Bucket = BucketTable::BucketOf(m_DialedNumberPlanID, kTableSize);
    if (DialedNumberTables* tables = DialedNumberTablesOf(*m_Peripheral))
        tables->HashInDialedNumberPlan(this);
}

void DialedNumberPlan::SetConfiguration(const config_rows::DialedNumberPlanConfigRecord& record) {
    m_DialedNumberPlanID = record.GetDialedNumberPlanID();
    m_DialedNumberPlanType = record.GetDialedNumberPlanType();
    m_DialedNumberID = record.GetDialedNumberID();
    m_WildcardPattern = record.GetWildcardPattern();
    m_DialString = record.GetDialString();
}

const char* DialedNumberPlan::GetPlanTypeName(int32_t type) {
    static const char* const kNames[] = {"International", "National",         "Local",
                                         "PrivateNet",    "OperatorAssisted", "PBX"};
    // The type is copied unchecked from the row and starts at -1, so both ends are tested before
    // it serves as an index. The upper limit follows the length of the array.
    if (type < 0 || type >= static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0])))
        return "INVALID PLAN TYPE";
    return kNames[type];
}

void DialedNumberPlan::Dump(std::string& text) const {
    // The type name and the pattern are padded and cut to 16 and 32 characters, so a longer
    // pattern shows only its start. Just the dial string can lengthen the line.
    AppendFormatted(text, m_DialString.size(), "%8d %2d - %16.16s  %32.32s  %8d   %s\n", m_DialedNumberPlanID,
                    m_DialedNumberPlanType, GetPlanTypeName(m_DialedNumberPlanType),
                    m_WildcardPattern.c_str(), m_DialedNumberID, m_DialString.c_str());
}

void DialedNumberPlan::DumpHeader(std::string& text) {
    text += "DNPlanID  DialedNumberPlanType  WildcardPattern                   Dialed#ID  DialString\n";
}

// ---- DialedNumberTables ----

DialedNumberTables::DialedNumberTables() {
    // The offset tells a table which link member of the object to chain through. A number is in
    // two lists at once and needs a link for each; with a shared one the second filing would break
    // the first chain.
    m_NumbersByID.SetLinkOffset(MemberOffsetOf(&DialedNumber::m_IDLink));
    m_NumbersByString.SetLinkOffset(MemberOffsetOf(&DialedNumber::m_StringLink));
    m_Plans.SetLinkOffset(MemberOffsetOf(&DialedNumberPlan::m_Link));
}

DialedNumberTables::~DialedNumberTables() {
    RemoveAll();
}

// Files the number in the id hash, the string hash and the string index together, and m_FiledIn
// stands for all three. ComputeBuckets must have run before, since m_StringBucket is -1 until
// then.
void DialedNumberTables::HashInDialedNumber(DialedNumber* number) {
    if (number->m_FiledIn != nullptr) return;
    m_NumbersByID.Add(number->GetDialedNumberID(), number);
    // Adding at the tail keeps a bucket in filing order, which decides the answer of
    // FindDialedNumberByString for shared strings.
    m_NumbersByString.GetBucket(number->m_StringBucket).AddTail(number);
    m_StringIndex.Insert(number);
    number->m_FiledIn = this;
}

void DialedNumberTables::UnhashDialedNumber(DialedNumber* number) {
    // A number that is unfiled or filed in other tables is left alone. For the rest, id, string
    // and m_StringBucket must still be the values it was filed with.
    if (number->m_FiledIn != this) return;
    m_NumbersByID.Remove(number->GetDialedNumberID(), number);
    m_NumbersByString.GetBucket(number->m_StringBucket).Unlink(number);
    m_StringIndex.Erase(number);
    number->m_FiledIn = nullptr;
}

DialedNumber* DialedNumberTables::FindDialedNumber(int32_t dialedNumberID) {
    // The id selects the bucket and the predicate then tells apart ids that share one, such as 1
    // and 38, which both leave 1 when divided by 37.
    return static_cast<DialedNumber*>(m_NumbersByID.Find(dialedNumberID, [dialedNumberID](StdObjectBase* e) {
        return static_cast<DialedNumber*>(e)->GetDialedNumberID() == dialedNumberID;
    }));
}

DialedNumber* DialedNumberTables::FindDialedNumberByString(const std::string& text) {
    // The first of the string's bucket with that string.
    bool several = false;
    DialedNumber* found = m_StringIndex.Find(text, &several);
    // A string held by at most one number is settled by the index alone, without walking a bucket.
    if (!several) return found;
    // Equal strings end in the same character, so all candidates are in the bucket of the one
    // found. Walking from the head gives the one filed earliest.
    ObjectList& bucket = m_NumbersByString.GetBucket(found->m_StringBucket);
    for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
        auto* number = static_cast<DialedNumber*>(element);
        // The bucket also holds other strings with the same last character, such as 900 beside
        // 800, so the whole string is compared.
        if (number->GetDialedNumberString() == text) return number;
    }
    return found;
}

void DialedNumberTables::HashInDialedNumberPlan(DialedNumberPlan* plan) {
    if (plan->m_FiledIn != nullptr) return;
    m_Plans.Add(plan->GetDialedNumberPlanID(), plan);
    plan->m_FiledIn = this;
}

void DialedNumberTables::UnhashDialedNumberPlan(DialedNumberPlan* plan) {
    if (plan->m_FiledIn != this) return;
    m_Plans.Remove(plan->GetDialedNumberPlanID(), plan);
    plan->m_FiledIn = nullptr;
}

DialedNumberPlan* DialedNumberTables::FindDialedNumberPlan(int32_t dialedNumberPlanID) {
    return static_cast<DialedNumberPlan*>(
        m_Plans.Find(dialedNumberPlanID, [dialedNumberPlanID](StdObjectBase* e) {
            return static_cast<DialedNumberPlan*>(e)->GetDialedNumberPlanID() == dialedNumberPlanID;
        }));
}

void DialedNumberTables::RemoveAll() {
    // Walking the id hash reaches every number, since filing always covers all three structures.
    // Unhashing moves the head on, so the loop reads bucket.first afresh and never follows the
    // link of a destroyed object.
    for (int32_t i = 0; i < m_NumbersByID.GetBucketCount(); ++i) {
        ObjectList& bucket = m_NumbersByID.GetBucket(i);
        while (bucket.first != nullptr) {
            auto* number = static_cast<DialedNumber*>(bucket.first);
            UnhashDialedNumber(number);
            DestroyObject(number);
        }
    }
    for (int32_t i = 0; i < m_Plans.GetBucketCount(); ++i) {
        ObjectList& bucket = m_Plans.GetBucket(i);
        while (bucket.first != nullptr) {
            auto* plan = static_cast<DialedNumberPlan*>(bucket.first);
            UnhashDialedNumberPlan(plan);
            DestroyObject(plan);
        }
    }
}

// ---- where the tables live ----

namespace {

DialedNumberTablesLookup& Lookup() {
    // A local static is built on first use, so the lookup can be installed even during static
    // initialization.
    static DialedNumberTablesLookup lookup;
    return lookup;
}

}  // namespace

// Replaces the lookup installed before; passing nullptr leaves none.
void SetDialedNumberTablesLookup(DialedNumberTablesLookup lookup) {
    Lookup() = std::move(lookup);
}

DialedNumberTables* DialedNumberTablesOf(PeripheralBase& peripheral) {
    // Calling an empty std::function throws, so it is tested first.
    return Lookup() ? Lookup()(peripheral) : nullptr;
}

// ---- tables 12 and 16 ----

namespace {

// Returns null once the dropped row is traced, so the handlers only have to return.
DialedNumberTables* TablesOrTrace(PeripheralBase& routingClient, const char* what, int32_t id) {
    DialedNumberTables* tables = DialedNumberTablesOf(routingClient);
    if (tables == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral %d keeps no %s table: %s ID %d dropped",
                        routingClient.GetPeripheralID(), what, what, id);
    }
    return tables;
}

}  // namespace

namespace {

// Gates the traces of completed rows and unknown operations. The reported events and the trace of
// a dropped row do not depend on it.
bool TraceDone() {
    return (LNQGetTraceMask() & 0x80) != 0;
}

// The number's row applied: the string may change, and with it the string bucket: filed again.
void UpdateNumber(DialedNumberTables& tables, DialedNumber& number,
                  const config_rows::DialedNumberConfigRecord& record) {
    // Unhashing needs the old string and bucket, filing needs the new ones. Going from 1234 to 555
    // moves a number from bucket 15 ('4' is 52) to 16 ('5' is 53). Even with an unchanged string
    // it ends up at the tail of its bucket.
    tables.UnhashDialedNumber(&number);
    number.SetConfiguration(record);
    number.ComputeBuckets();
    tables.HashInDialedNumber(&number);
}

}  // namespace

void ConfigureDialedNumber(PeripheralBase& routingClient,
                           const config_rows::DialedNumberConfigRecord& record) {
    const int32_t id = record.GetDialedNumberID();
    const int32_t client = routingClient.GetRCServiceRoutingClientID();
    DialedNumberTables* tables = TablesOrTrace(routingClient, "DialedNumber", id);
    if (tables == nullptr) return;
    DialedNumber* number = tables->FindDialedNumber(id);
    switch (record.GetOperation()) {
        case config_rows::CONFIG_OP_ADD:
            if (number != nullptr) {
                LNQ::ReportEventI2(kEventDialedNumberPresent, 0, 0, id, client);
                // The present object is updated in place, not replaced, so its seized state and
                // pointers to it survive a repeated add.
                UpdateNumber(*tables, *number, record);
            } else {
                number = new DialedNumber(record, &routingClient);
                number->Register();
                // Once filed, the number belongs to the tables, which destroy it in RemoveAll.
                tables->HashInDialedNumber(number);
            }
            if (TraceDone())
                LNQTraceMessage("DialedNumber %d ADDED to Routing Client %d configuration.", id, client);
            break;
        case config_rows::CONFIG_OP_DELETE:
            if (number == nullptr) {
                LNQ::ReportEventI2(kEventDialedNumberDeleteMissing, 0, 0, id, client);
                break;
            }
            tables->UnhashDialedNumber(number);
            DestroyObject(number);
            if (TraceDone())
                LNQTraceMessage("DialedNumber %d REMOVED from Routing Client %d configuration.", id, client);
            break;
        case config_rows::CONFIG_OP_UPDATE:
            if (number == nullptr) {
                LNQ::ReportEventI2(kEventDialedNumberUpdateMissing, 0, 0, id, client);
                break;
            }
            UpdateNumber(*tables, *number, record);
            if (TraceDone())
                LNQTraceMessage("DialedNumber %d Updated in Routing Client %d configuration.", id, client);
            break;
        default:
            if (TraceDone())
                LNQTraceMessage(
                    "ConfigureDialedNumberTable: Invalid CFG OP specified %d on Routing Client %d.",
                    record.GetOperation(), client);
            break;
    }
    // The breaks above lead here even when the number was missing or the operation unknown. After
    // a delete the number is already destroyed, so a listener has to work from the row.
    GetDialedNumberChanges().DialedNumberChanged(routingClient, record);
}

void ConfigureDialedNumberPlan(PeripheralBase& routingClient,
                               const config_rows::DialedNumberPlanConfigRecord& record) {
    const int32_t id = record.GetDialedNumberPlanID();
    const int32_t client = routingClient.GetRCServiceRoutingClientID();
    DialedNumberTables* tables = TablesOrTrace(routingClient, "DialedNumberPlan", id);
    if (tables == nullptr) return;
    DialedNumberPlan* plan = tables->FindDialedNumberPlan(id);
    switch (record.GetOperation()) {
        case config_rows::CONFIG_OP_ADD:
            if (plan != nullptr) {
                LNQ::ReportEventI2(kEventDialedNumberPlanPresent, 0, 0, id, client);
                // No unhash is needed as it is for numbers: the entry was found by the id that the
                // row carries, so its only key and its bucket stay as they are.
                plan->SetConfiguration(record);
            } else {
                plan = new DialedNumberPlan(record, &routingClient);
                plan->Register();
                tables->HashInDialedNumberPlan(plan);
            }
            if (TraceDone())
                LNQTraceMessage("DialedNumberPlan %d ADDED to Routing Client %d configuration.", id, client);
            break;
        case config_rows::CONFIG_OP_DELETE:
            if (plan == nullptr) {
                LNQ::ReportEventI2(kEventDialedNumberPlanDeleteMissing, 0, 0, id, client);
                break;
            }
            // Unhashed before it is destroyed, so the destructor finds m_FiledIn null; the trace
            // below uses the copied id, not the entry.
            tables->UnhashDialedNumberPlan(plan);
            DestroyObject(plan);
            if (TraceDone())
                LNQTraceMessage("DialedNumberPlan %d REMOVED from Routing Client %d configuration.", id,
                                client);
            break;
        case config_rows::CONFIG_OP_UPDATE:
            if (plan == nullptr) {
                LNQ::ReportEventI2(kEventDialedNumberPlanUpdateMissing, 0, 0, id, client);
                break;
            }
            plan->SetConfiguration(record);
            if (TraceDone())
                LNQTraceMessage("DialedNumberPlan %d Updated in Routing Client %d configuration.", id,
                                client);
            break;
        // An unknown operation leaves the tables unchanged, yet the row still goes on to the
        // listener.
        default:
            if (TraceDone())
                LNQTraceMessage(
                    "ConfigureDialedNumberPlanTable: Invalid CFG OP specified %d on Routing Client %d.",
                    record.GetOperation(), client);
            break;
    }
    GetDialedNumberChanges().DialedNumberPlanChanged(routingClient, record);
}
