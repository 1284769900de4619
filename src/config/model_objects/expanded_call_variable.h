// ExpandedCallVariable: one named call variable (a scalar or an array) that the central controller
// defines in table 21. The control block's expanded call variable table (37 buckets, key taken as
// unsigned) owns the objects; every change is mirrored into the process-wide definition list
// (ECCConfigManagement) and passed on to the peripherals' QTFs and the CTI servers. Transferred with the
// model; a received variable files itself and re-adds its definition. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "foundation/object/std_object.h"

class BucketTable;
class QVOCtrlBlock;

class ExpandedCallVariable : public StdObject {
    DECLARE_STD_CLASS(ExpandedCallVariable)
  public:
    static constexpr int32_t kTableSize = 37;

    ExpandedCallVariable() = default;
    explicit ExpandedCallVariable(const config_rows::ExpandedCallVariableConfigRecord& record);
    // Unfiles itself when still filed (a received object destroyed by a refused state transfer).
    ~ExpandedCallVariable() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferSetup(int16_t /*version*/) override {}
    // Recomputes the bucket, files the object into the control block's table and adds the definition.
    void TransferComplete(int16_t version) override;

    // Same id: copies every other field. Another id: traced, nothing changes.
    void SetConfiguration(const config_rows::ExpandedCallVariableConfigRecord& record);

    int32_t GetExpandedCallVariableID() const { return m_ExpandedCallVariableID; }
    int32_t GetMaximumLength() const { return m_MaximumLength; }
    int32_t GetMaximumArraySize() const { return m_MaximumArraySize; }
    int32_t GetArray() const { return m_Array; }
    int32_t GetEnabled() const { return m_Enabled; }
    int32_t GetKestrowProvided() const { return m_KestrowProvided; }
    const std::string& GetEnterpriseName() const { return m_EnterpriseName; }
    int32_t GetBucket() const { return m_Bucket; }

    using StdObject::Dump;
    // "  %8d    %6d     %6d        %c      %c        %c    %s\n": id, maximum length, maximum array
    // size, Y/N for Array, Enabled and KestrowProvided, the name.
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    ObjectLink m_Link;  // chains the object into its bucket; not described

  private:
    friend void FileExpandedCallVariable(QVOCtrlBlock& block, ExpandedCallVariable* variable);
    friend void UnfileExpandedCallVariable(ExpandedCallVariable* variable);

    int32_t m_ExpandedCallVariableID = -1;
    int32_t m_MaximumLength = -1;
    int32_t m_MaximumArraySize = -1;
    int32_t m_Array = 0;
    int32_t m_Enabled = 0;
    int32_t m_KestrowProvided = 0;
    std::string m_EnterpriseName;
    // Not described: rebuilt on the receiving side.
    int32_t m_Bucket = -1;
    BucketTable* m_FiledIn = nullptr;
};

// Events of the table 21 handler: duplicate add, delete and update of an unknown id (id,
// "ExpandedCallVariable ID"), unknown operation (operation, "ExpandedCallVariable").

// Walks bucket (id mod 37) for the id.
ExpandedCallVariable* FindExpandedCallVariable(QVOCtrlBlock& block, int32_t id);
// A known id is traced and left; else a new registered variable is filed, counted and its definition
// added (a non-zero result of the definition list is traced).
void AddExpandedCallVariable(QVOCtrlBlock& block,
                             const config_rows::ExpandedCallVariableConfigRecord& record);
// Unfiles and destroys the variable when known; the definition is deleted in every case.
void RemoveExpandedCallVariable(QVOCtrlBlock& block, int32_t id);
// Bucket by bucket, removes the first variable until the bucket is empty.
void RemoveAllExpandedCallVariables(QVOCtrlBlock& block);
int32_t CountExpandedCallVariables(QVOCtrlBlock& block);

// One row of table 21 (add, delete, update; events for the refused ones), then the row passed on to the
// QTF of every peripheral past QTF_NULL and to every CTI server.
void ConfigureExpandedCallVariable(QVOCtrlBlock& block,
                                   const config_rows::ExpandedCallVariableConfigRecord& record);
// The handler of a table 21 section; a refused row ends the section. Returns the number of rows applied.
uint16_t ConfigureExpandedCallVariables(
    QVOCtrlBlock& block, int32_t operation, uint16_t rowCount, const uint8_t* rows, const uint8_t* end,
    config_rows::RowReporter& reporter = config_rows::DefaultRowReporter());

// The entry of the CTI update, 24 + ((L + 6) & ~3) bytes, L = name length: @0 id, @4 MaximumLength,
// @8 MaximumArraySize, @12 Array, @16 Enabled, @20 KestrowProvided (32-bit each), @24 the name as
// floating string. The values are the row's.
std::vector<uint8_t> BuildExpandedCallVariableConfigEntry(
    const config_rows::ExpandedCallVariableConfigRecord& record);
