// Call matrices of a call-manager peripheral: one entry per CTI port or per trunk of a CTI port group,
// pairing the call-manager call at the port with the IVR dialogue that treats the caller (its dialog id).
// Entries are filed in two tables of 37 buckets: by trunk number (unsigned, modulo 37; only entries with a
// trunk) and by CTI port name (sum of (character AND 0x1F), modulo 37; names compare without case).
// Used when calls are matched by method 0x2222. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/object/std_object.h"

class Call;
class PeripheralBase;

class CallMatrix : public StdObject {
    DECLARE_STD_CLASS(CallMatrix)
  public:
    static constexpr uint32_t kCollapsed = 0x1;
    static constexpr uint32_t kIVRSide1 = 0x2;
    static constexpr uint32_t kIVRSide2 = 0x4;
    static constexpr uint32_t kInQueue = 0x10;
    // A queue report waits for the call-manager call: SetCall makes it.
    static constexpr uint32_t kQueueReportPending = 0x20;
    static constexpr size_t kMaxQueuePoints = 20;

    CallMatrix() = default;
    ~CallMatrix() override;
    // Transferred to the partner side with the peripheral's model; a received entry files itself in its
    // peripheral's tables (the node's) and holds its call as the sending side did.
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    // Holds the call-manager call (none: holds nothing). A held call keeps the holder reference 0x4, so its
    // pool frees it only after the matrix let it go; the matrix takes the call's routing cross-reference id
    // when it has one.
    void SetCall(Call* call);
    // Lets the call go without touching it (its pool is gone).
    void AbandonCall() { m_Call = nullptr; }

    PeripheralBase* m_Peripheral = nullptr;  // the owning call-manager peripheral
    std::string m_CTIPort;                   // empty: none
    int32_t m_TrunkNumber = -1;              // -1: none
    Call* m_Call = nullptr;                  // the call-manager call at the port (set through SetCall)
    int32_t m_DialogID = -1;                 // the router's dialog id of the IVR dialogue
    uint64_t m_BirthTime = 0;                // model time (100 ns units)
    uint32_t m_Status = 0;
    // The queue points of the last VRU_QUEUE_EVENT (at most 20 kept).
    std::vector<int32_t> QueueObjects() const;
    void SetQueueObjects(const std::vector<int32_t>& points);

    // Age in seconds at `now`.
    int32_t GetAge(uint64_t now) const;

    // The operator's listing: the two header lines, then one line per entry (port, call and its id, trunk
    // group and trunk number, trunk, IVR peripheral of the trunk's group, age, status bits).
    static void DumpHeader(std::string& text);
    void Dump(std::string& text, uint64_t now) const;
    bool IsInQueue() const { return (m_Status & kInQueue) != 0; }

  private:
    int32_t m_NumQueueObjects = 0;
    int32_t m_QueueObjects[kMaxQueuePoints] = {};
};

// The bucket of a CTI port name (0 for no name).
int32_t CTIPortBucket(const std::string& name);

class CallMatrices {
  public:
    static constexpr int32_t kBuckets = 37;
    using MatrixList = std::vector<CallMatrix*>;

    // `used` false: the KQ does not match by matrices, and nothing is ever created.
    explicit CallMatrices(PeripheralBase& owner, bool used = true) : m_Owner(owner), m_Used(used) {}
    // The entries let their calls go untouched: the tables go with their peripheral, whose calls may be
    // gone already. RemoveCallMatrix releases the call of one entry.
    ~CallMatrices();
    CallMatrices(const CallMatrices&) = delete;
    CallMatrices& operator=(const CallMatrices&) = delete;

    CallMatrix* AddCallMatrix(int32_t trunkNumber, uint64_t now);
    CallMatrix* AddCallMatrix(const std::string& ctiPort, uint64_t now);
    void RemoveCallMatrix(CallMatrix* matrix);
    CallMatrix* FindCallMatrixByTrunk(int32_t trunkNumber) const;
    CallMatrix* FindCallMatrixByCTIPort(const std::string& name) const;
    // Trunk-table entries of the call, and port-table entries without trunk of the call, in bucket order
    // (trunk table first within a bucket); appended to `out`; returns their number.
    int32_t FindCallMatricesByCall(const Call* call, MatrixList& out) const;
    // Entries whose call has that ANI (case-insensitive): every such entry of the trunk table and the port
    // table's such entries without trunk, in bucket order; appended to `out`.
    void FindCallMatricesByANI(const char* ani, MatrixList& out) const;
    // Gives a matrix its CTI port name, re-filing it in the port table (an empty name changes nothing).
    void SetCTIPort(CallMatrix& matrix, const std::string& name);
    // Folds the port entries of the trunk matrix's call into it (the router call key of the port's call was
    // validated): the youngest port entry gives its name, every collected entry goes; bit 0x1 is set.
    void CollapseIntoCallMatrix(CallMatrix& trunkMatrix, uint64_t now);

    // Takes a received entry of this peripheral and files it.
    void Adopt(CallMatrix* matrix);
    // Every entry of both tables lets its call go (the call manager's QTF restarts).
    void ForgetCalls();

    int32_t GetNumCallMatrices() const { return m_NumCallMatrices; }
    // The listing order of the operator's dumps: every matrix of the trunk table, then those of the port
    // table that have no trunk, bucket by bucket.
    template <class Visit>
    void ForEachListed(Visit&& visit) const {
        for (const MatrixList& bucket : m_ByTrunk)
            for (const CallMatrix* matrix : bucket) visit(*matrix);
        for (const MatrixList& bucket : m_ByPort)
            for (const CallMatrix* matrix : bucket)
                if (matrix->m_TrunkNumber < 0) visit(*matrix);
    }
    PeripheralBase& Owner() const { return m_Owner; }

  private:
    void FileByPort(CallMatrix* matrix);
    void UnfileByPort(CallMatrix* matrix);

    PeripheralBase& m_Owner;
    bool m_Used;
    int32_t m_NumCallMatrices = 0;
    MatrixList m_ByTrunk[kBuckets];
    MatrixList m_ByPort[kBuckets];
    std::vector<std::unique_ptr<CallMatrix>> m_Owned;
};
