// DeviceTarget: a network-addressable device on which agents can be reached, as the central controller
// configures it (table 20). The control block's device target table (1031 buckets, key taken as unsigned)
// owns the device targets; an agent may hold one (the agent model sets it). Transferred with the model;
// the table is rebuilt from the objects. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/decoders/config_rows.h"
#include "foundation/object/std_object.h"

class Agent;  // of the agent model, which sets it
class BucketTable;
class QVOCtrlBlock;

class DeviceTarget : public StdObject {
    DECLARE_STD_CLASS(DeviceTarget)
  public:
    static constexpr int32_t kTableSize = 1031;

    DeviceTarget() = default;
    explicit DeviceTarget(const config_rows::DeviceTargetConfigRecord& record);
    // Tells the agent on it (if any) that it has no network target any more; unfiles itself when still
    // filed (a received object destroyed by a refused state transfer).
    ~DeviceTarget() override;

    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferSetup(int16_t /*version*/) override {}
    // Recomputes the bucket and files the object into the control block's table.
    void TransferComplete(int16_t version) override;

    // Same id: copies type, address type and both texts. Another id: traced, nothing changes.
    void SetConfiguration(const config_rows::DeviceTargetConfigRecord& record);

    int32_t GetNetworkTargetID() const { return m_NetworkTargetID; }
    int32_t GetDeviceTargetType() const { return m_DeviceTargetType; }
    int32_t GetDeviceAddressType() const { return m_DeviceAddressType; }
    const char* GetGlobalAddress() const { return m_GlobalAddress; }
    const char* GetConfigParam() const { return m_ConfigParam; }
    Agent* GetAgent() const { return m_Agent; }
    void SetAgent(Agent* agent) { m_Agent = agent; }
    void MarkDeleted() { m_Deleted = 1; }
    bool IsDeleted() const { return m_Deleted != 0; }
    int32_t GetBucket() const { return m_Bucket; }

    using StdObject::Dump;
    // "   %8d      %8d  %8d     %8d   %-16.16s  %s\n": id, the agent's skill target id (-1 without
    // agent), type, address type, global address, configuration text.
    void Dump(std::string& text) const;
    static void DumpHeader(std::string& text);

    ObjectLink m_Link;  // chains the object into its bucket; not described

  private:
    friend void FileDeviceTarget(QVOCtrlBlock& block, DeviceTarget* target);
    friend void UnfileDeviceTarget(DeviceTarget* target);

    int32_t m_NetworkTargetID = -1;
    int32_t m_DeviceTargetType = -1;
    int32_t m_DeviceAddressType = -1;
    char* m_GlobalAddress = nullptr;
    char* m_ConfigParam = nullptr;
    // Transferred as a reference to a StdObjectBase (the agent model's Agent derives from it first).
    Agent* m_Agent = nullptr;
    int32_t m_Deleted = 0;
    // Not described: rebuilt on the receiving side.
    int32_t m_Bucket = -1;
    BucketTable* m_FiledIn = nullptr;
};

// ---- the control block's device target table ----
// Events of the table 20 handler: duplicate add, delete and update of an unknown id (id, "DeviceTarget
// ID"), unknown operation (operation, "DeviceTarget").

// Walks bucket (id mod 1031) for the id.
DeviceTarget* FindDeviceTarget(QVOCtrlBlock& block, int32_t networkTargetID);
// A known id is traced and left; else a new registered device target is filed and counted.
void AddDeviceTarget(QVOCtrlBlock& block, const config_rows::DeviceTargetConfigRecord& record);
// Unknown id: nothing. Held by an agent: only marked deleted. Else unfiled and destroyed.
void RemoveDeviceTarget(QVOCtrlBlock& block, int32_t networkTargetID);
// Empties the table bucket by bucket; an agent on a device target leaves it first.
void RemoveAllDeviceTargets(QVOCtrlBlock& block);
// The agent model's answer when an agent leaves its device target: the agent is cleared and a device
// target marked deleted is removed now.
void DeviceTargetLeftByAgent(QVOCtrlBlock& block, DeviceTarget* target);
// The number of device targets filed in the block's table.
int32_t CountDeviceTargets(QVOCtrlBlock& block);

// One row of table 20 (add, delete, update; events for the refused ones), then the row passed on to the
// QTF of every peripheral past QTF_NULL and to every CTI server.
void ConfigureDeviceTarget(QVOCtrlBlock& block, const config_rows::DeviceTargetConfigRecord& record);
// The handler of a table 20 section: each row read and applied in order; a refused row ends the section.
// Returns the number of rows applied.
uint16_t ConfigureDeviceTargets(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                const uint8_t* rows, const uint8_t* end,
                                config_rows::RowReporter& reporter = config_rows::DefaultRowReporter());

// The DN of a configuration text: split at spaces (a run of spaces separates like one), the token after
// the first token equal to "/DN" or "-DN" (any case); empty when there is none or nothing follows it.
std::string DeviceTargetDN(const std::string& configParam);
// The device configuration entry of the CTI update, 28 + ((n + 6) & ~3) bytes, n = DN length:
// @0 NetworkTargetID i32, @4 u16 4, @6 2 reserved bytes (zero), @8 i32 0, @12 i32 0, @16 empty floating
// string, @20 empty floating string, @24 the DN as floating string, then an empty floating string.
std::vector<uint8_t> BuildDeviceConfigEntry(int32_t networkTargetID, const std::string& dn);
