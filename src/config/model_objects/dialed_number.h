// DialedNumber and DialedNumberPlan: the dialed numbers and dialed number plan entries the central
// controller configures for a routing client (tables 12 and 16), held by the peripheral that is that
// routing client in its own DialedNumberTables (three 37-bucket hashes: numbers by id, numbers by string,
// plan entries by id; keys taken as unsigned). Transferred with the model; the hashes are rebuilt from the
// objects. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/decoders/config_rows.h"
#include "controller/bucket_table.h"
#include "foundation/object/std_object.h"
#include "foundation/object/text_index.h"

class DialedNumberTables;
class PeripheralBase;

class DialedNumber : public StdObject {
    DECLARE_STD_CLASS(DialedNumber)
  public:
    static constexpr int32_t kTableSize = 37;

    DialedNumber() = default;
    // Default state, the holding peripheral, SetConfiguration, then both buckets.
    DialedNumber(const config_rows::DialedNumberConfigRecord& record, PeripheralBase* peripheral);
    // Frees the label; unhashes itself when still filed.
    ~DialedNumber() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferSetup(int16_t /*version*/) override {}
    // Without peripheral: traced and not filed. Else the buckets and the peripheral's two hashes.
    void TransferComplete(int16_t version) override;

    // Copies every configured field (no id comparison); m_Seized stays. A seized number that may no
    // longer be routed by applications is traced on a simplified KQ with its trace flags on.
    void SetConfiguration(const config_rows::DialedNumberConfigRecord& record);
    void ComputeBuckets();

    int32_t GetDialedNumberID() const { return m_DialedNumberID; }
    int32_t GetMRDomainID() const { return m_MRDomainID; }
    const std::string& GetDialedNumberString() const { return m_DialedNumberString; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    int32_t GetReservedByIVR() const { return m_ReservedByIVR; }
    int32_t GetPermitApplicationRouting() const { return m_PermitApplicationRouting; }
    int32_t GetSeized() const { return m_Seized; }
    void SetSeized(int32_t on) { m_Seized = on ? 1 : 0; }
    // The application control value of a CTI application's route register request, kept as given.
    void SetApplicationControl(uint16_t value) { m_Seized = value; }
    const char* GetDefaultLabel() const { return m_DefaultLabel; }
    int32_t GetIDBucket() const { return m_IDBucket; }
    int32_t GetStringBucket() const { return m_StringBucket; }
    // The string hash's bucket of a text: its last character (unsigned) mod 37; bucket 0 for "".
    static int32_t StringBucketOf(const std::string& text);

    using StdObject::Dump;
    // "%8d                     %c/%c/%c                  %s\n": id, Y/N for ReservedByIVR,
    // PermitApplicationRouting and Seized, the string.
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    ObjectLink m_IDLink;      // the id hash; not described
    ObjectLink m_StringLink;  // the string hash; not described

  private:
    int32_t m_DialedNumberID = -1;
    int32_t m_MRDomainID = -1;
    std::string m_DialedNumberString;
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_ReservedByIVR = 0;
    int32_t m_PermitApplicationRouting = 0;
    int32_t m_Seized = 0;
    char* m_DefaultLabel = nullptr;
    // Not described.
    int32_t m_IDBucket = -1;
    int32_t m_StringBucket = -1;
    friend class DialedNumberTables;
    DialedNumberTables* m_FiledIn = nullptr;
};

class DialedNumberPlan : public StdObject {
    DECLARE_STD_CLASS(DialedNumberPlan)
  public:
    static constexpr int32_t kTableSize = 37;

    DialedNumberPlan() = default;
    DialedNumberPlan(const config_rows::DialedNumberPlanConfigRecord& record, PeripheralBase* peripheral);
    // Unhashes itself when still filed (a received object destroyed by a refused state transfer).
    ~DialedNumberPlan() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferSetup(int16_t /*version*/) override {}
    void TransferComplete(int16_t version) override;

    // Copies id, type, dialed number id, pattern and dial string (no id comparison).
    void SetConfiguration(const config_rows::DialedNumberPlanConfigRecord& record);

    int32_t GetDialedNumberPlanID() const { return m_DialedNumberPlanID; }
    int32_t GetDialedNumberPlanType() const { return m_DialedNumberPlanType; }
    int32_t GetDialedNumberID() const { return m_DialedNumberID; }
    const std::string& GetWildcardPattern() const { return m_WildcardPattern; }
    const std::string& GetDialString() const { return m_DialString; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    int32_t GetBucket() const { return m_Bucket; }
    // "International", "National", "Local", "PrivateNet", "OperatorAssisted", "PBX" for 0 to 5, else
    // "INVALID PLAN TYPE".
    static const char* GetPlanTypeName(int32_t type);

    using StdObject::Dump;
    // "%8d %2d - %16.16s  %32.32s  %8d   %s\n": id, type, type name, pattern, dialed number id, dial string.
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    ObjectLink m_Link;  // the plan hash; not described

  private:
    int32_t m_DialedNumberPlanID = -1;
    int32_t m_DialedNumberPlanType = -1;
    int32_t m_DialedNumberID = -1;
    std::string m_WildcardPattern;
    std::string m_DialString;
    PeripheralBase* m_Peripheral = nullptr;
    int32_t m_Bucket = -1;  // not described
    friend class DialedNumberTables;
    DialedNumberTables* m_FiledIn = nullptr;
};

// The dialed number and plan hashes of one routing-client peripheral. Owns the objects filed in it:
// RemoveAll (and the destructor) destroys them.
class DialedNumberTables {
  public:
    DialedNumberTables();
    ~DialedNumberTables();
    DialedNumberTables(const DialedNumberTables&) = delete;
    DialedNumberTables& operator=(const DialedNumberTables&) = delete;

    void HashInDialedNumber(DialedNumber* number);
    void UnhashDialedNumber(DialedNumber* number);
    DialedNumber* FindDialedNumber(int32_t dialedNumberID);
    DialedNumber* FindDialedNumberByString(const std::string& text);
    void HashInDialedNumberPlan(DialedNumberPlan* plan);
    void UnhashDialedNumberPlan(DialedNumberPlan* plan);
    DialedNumberPlan* FindDialedNumberPlan(int32_t dialedNumberPlanID);
    int32_t GetNumDialedNumbers() const { return m_NumbersByID.GetCount(); }
    int32_t GetNumDialedNumberPlans() const { return m_Plans.GetCount(); }
    // The bucket lists, for walks (bucket 0 upwards, each chain from its head).
    BucketTable& NumbersByID() { return m_NumbersByID; }
    BucketTable& NumbersByString() { return m_NumbersByString; }
    BucketTable& Plans() { return m_Plans; }
    // Destroys every dialed number and plan entry.
    void RemoveAll();

  private:
    BucketTable m_NumbersByID{DialedNumber::kTableSize};
    BucketTable m_NumbersByString{DialedNumber::kTableSize};
    BucketTable m_Plans{DialedNumberPlan::kTableSize};
    // The numbers by their string (numbers that share a string are ordered by their bucket).
    TextIndex<DialedNumber, &DialedNumber::GetDialedNumberString> m_StringIndex;
};

// Where a peripheral keeps its DialedNumberTables: the peripheral model installs the lookup of a
// peripheral's own tables (they go with the peripheral). Without a lookup, or for a peripheral that keeps
// none, the answer is none: the rows are then traced and dropped, and a transferred number stays unfiled.
using DialedNumberTablesLookup = std::function<DialedNumberTables*(PeripheralBase&)>;
void SetDialedNumberTablesLookup(DialedNumberTablesLookup lookup);
DialedNumberTables* DialedNumberTablesOf(PeripheralBase& peripheral);

// Events of the handlers, inserts the row's ID and the peripheral's routing client ID: dialed numbers
// 0xA108805A add of a present ID (the row then updates it), 0xA108805B delete and 0xA108805C update of a
// missing one; plan entries 0xA108806A, 0xA108806B and 0xA108806C alike. Another operation is traced
// ("ConfigureDialedNumberTable: Invalid CFG OP specified %d on Routing Client %d." or the plan table's
// text), as are the completed rows, under trace bit 0x80.
inline constexpr uint32_t kEventDialedNumberPresent = 0xA108805A;
inline constexpr uint32_t kEventDialedNumberDeleteMissing = 0xA108805B;
inline constexpr uint32_t kEventDialedNumberUpdateMissing = 0xA108805C;
inline constexpr uint32_t kEventDialedNumberPlanPresent = 0xA108806A;
inline constexpr uint32_t kEventDialedNumberPlanDeleteMissing = 0xA108806B;
inline constexpr uint32_t kEventDialedNumberPlanUpdateMissing = 0xA108806C;

// One row of table 12 for the routing-client peripheral the caller found for the row's RoutingClientID
// (add, delete, update of the peripheral's dialed number of that id).
void ConfigureDialedNumber(PeripheralBase& routingClient,
                           const config_rows::DialedNumberConfigRecord& record);
// One row of table 16, likewise for the peripheral's plan entry.
void ConfigureDialedNumberPlan(PeripheralBase& routingClient,
                               const config_rows::DialedNumberPlanConfigRecord& record);
