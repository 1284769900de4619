/*
 * Keeps the entries that pair a call-manager call with an IVR dialogue and files them under a
 * trunk number, a CTI port name or both. CallMatrices owns the entries in m_Owned while its two
 * bucket tables hold plain pointers, so adding, renaming and removing must keep tables and owner
 * in step. An entry holds a reference on its call through SetCall, which also makes a queue report
 * left waiting for that call. CollapseIntoCallMatrix joins entries that turn out to hold the same
 * call. An entry received from the partner side comes in through TransferComplete and Adopt.
 */
#include "routing/ivr_link/call_matrix.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"
#include "routing/ivr_link/ivr_link_trace.h"
#include "routing/ivr_link/linked_calls.h"
#include "routing/ivr_link/linked_node.h"

using ivr_link::Address;
using ivr_link::PIDOf;

namespace {

// The cast to unsigned keeps the remainder within 0 to 36 even for a negative number, which would
// otherwise index before the table. Trunk 65539 falls in bucket 12, as 37 * 1771 is 65527.
int32_t TrunkBucket(int32_t trunkNumber) {
    return static_cast<int32_t>(static_cast<uint32_t>(trunkNumber) % CallMatrices::kBuckets);
}

// Drops the pointer from one bucket and leaves the entry itself alive; an entry that is not in the
// list changes nothing.
void Erase(CallMatrices::MatrixList& list, const CallMatrix* matrix) {
    auto found = std::find(list.begin(), list.end(), matrix);
    if (found != list.end()) list.erase(found);
}

const char* PortText(const std::string& port) {
    return port.empty() ? "\"\"" : port.c_str();
}

}  // namespace

IMPLEMENT_STD_CLASS(CallMatrix, StdObject)

void CallMatrix::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, withStatics);
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_CTIPort, FT_STD_STRING);
    STD_FIELD(m_TrunkNumber, FT_LONG);
    STD_FIELD(m_Call, FT_OBJECT_REF);
    STD_FIELD(m_DialogID, FT_LONG);
    STD_FIELD(m_BirthTime, FT_TIME);
    STD_FIELD(m_Status, FT_ULONG);
    STD_FIELD(m_NumQueueObjects, FT_LONG);
    // The queue points travel as one block, all twenty slots whatever the count; m_NumQueueObjects
    // tells the receiver how many are in use.
    AddField(m_QueueObjects, FT_OPAQUE, static_cast<int32_t>(sizeof m_QueueObjects), "m_QueueObjects");
}

void CallMatrix::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The count comes in with the transfer, and QueueObjects uses it as the end of a pointer
    // range, so a value above 20 or below 0 would read outside the array.
    m_NumQueueObjects = std::clamp<int32_t>(m_NumQueueObjects, 0, static_cast<int32_t>(kMaxQueuePoints));
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("CallMatrix::TransferComplete - invalid state transfer!");
        return;
    }
    // Filing waits until now because the trunk number and port name that choose the buckets have
    // just been received.
    if (CallMatrices* matrices = NodeCallMatrices(*m_Peripheral)) matrices->Adopt(this);
}

std::vector<int32_t> CallMatrix::QueueObjects() const {
    return {m_QueueObjects, m_QueueObjects + m_NumQueueObjects};
}

void CallMatrix::SetQueueObjects(const std::vector<int32_t>& points) {
    // Points beyond the first 20 are cut: 23 given leave the count at 20. Unused slots are zeroed
    // so that no earlier points stay in the block that is transferred.
    m_NumQueueObjects = static_cast<int32_t>(std::min(points.size(), kMaxQueuePoints));
    std::fill(std::begin(m_QueueObjects), std::end(m_QueueObjects), 0);
    std::copy_n(points.begin(), m_NumQueueObjects, m_QueueObjects);
}

// Releases the reference on the call. After AbandonCall there is no call left, so nothing is
// touched.
CallMatrix::~CallMatrix() {
    SetCall(nullptr);
}

void CallMatrix::SetCall(Call* call) {
    // Setting the same call again must not drop and retake the reference, since the release could
    // let the pool free the very call that is to be kept.
    if (call == m_Call) return;
    if (m_Call != nullptr) m_Call->RemoveReference(kHolderCallMatrix);
    m_Call = call;
    if (call == nullptr) return;
    call->AddReference(kHolderCallMatrix);
    // A call whose cross-reference id is -1 leaves the dialog id as it was, and so does letting a
    // call go, so an id learned earlier survives both.
    if (call->GetRoutingCrossRefID() != -1) m_DialogID = call->GetRoutingCrossRefID();
    // The queue event came while no call was known, and its points were stored then. The bit is
    // cleared before the report so that it is made once.
    if ((m_Status & kQueueReportPending) != 0) {
        m_Status &= ~kQueueReportPending;
        ivr_link::ReportQueueEvent(*call, QueueObjects(), true,
                                   m_CTIPort.empty() ? nullptr : m_CTIPort.c_str());
    }
}

int32_t CallMatrix::GetAge(uint64_t now) const {
    // A birth time at or after `now` gives age 0 instead of wrapping around in unsigned
    // arithmetic. A difference of 25000000 units gives 2 seconds, the fraction being dropped.
    return now > m_BirthTime ? static_cast<int32_t>((now - m_BirthTime) / 10000000ull) : 0;
}

void CallMatrix::DumpHeader(std::string& text) {
    text +=
        "  CTIPort         CallObj(ID)        TrunkGrp       Trunk#        TrunkObj     IVRPeripheral        "
        " Age  "
        "       Flags\n";
    text +=
        "-----------   --------------------   --------   --------------   ----------   ----------------   "
        "-----------   ----------\n";
}

void CallMatrix::Dump(std::string& text, uint64_t now) const {
    // Each lookup rests on the one before: owner, trunk, trunk group, then the IVR peripheral the
    // group names. Where one fails the later ones stay null, and the line is still printed.
    auto* owner = dynamic_cast<Peripheral*>(m_Peripheral);
    const Trunk* trunk =
        owner != nullptr && m_TrunkNumber >= 0 ? owner->FindTrunkByPeripheralNumber(m_TrunkNumber) : nullptr;
    const auto* group =
        trunk != nullptr ? dynamic_cast<const TrunkGroupPerform*>(trunk->GetTrunkGroupPerform()) : nullptr;
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    const PeripheralBase* ivr =
        group != nullptr && block != nullptr ? block->FindPeripheral(group->GetIVRPeripheralID()) : nullptr;
    // The trunk columns: the number's upper bits are its group, the low 15 bits the trunk in it.
    const int32_t number = m_TrunkNumber >= 0 ? m_TrunkNumber : 0;
    const int32_t age = GetAge(now);
    char ageText[32];
    // Hours, minutes and seconds: an age of 3725 prints as 00001:02:05.
    std::snprintf(ageText, sizeof ageText, "%05d:%02d:%02d", age / 3600, age / 60 % 60, age % 60);
    char line[256];
    // Trunk number 65539 prints as group 2 and trunk 3, since it is 2 * 32768 + 3. An entry
    // without a trunk shows 0 here, just like trunk number 0.
    std::snprintf(line, sizeof line,
                  "%11s   0x%08x(%08d)   %08d   %08d(%04d)   0x%08x   0x%08x(%04d)   %s   0x%08x\n",
                  PortText(m_CTIPort), Address(m_Call), m_Call != nullptr ? m_Call->GetCallID() : 0,
                  number >> 15, number, number & 0x7FFF, Address(trunk), Address(ivr),
                  ivr != nullptr ? ivr->GetPeripheralID() : 0, ageText, m_Status);
    text += line;
}

// Masking with 0x1F drops the bit that separates upper from lower case, so A1 and a1 both give 1 +
// 17 = 18. FindCallMatrixByCTIPort compares without case but searches one bucket, and would miss
// entries if the two spellings landed apart.
int32_t CTIPortBucket(const std::string& name) {
    uint32_t sum = 0;
    for (unsigned char c : name) sum += c & 0x1Fu;
    return static_cast<int32_t>(sum % CallMatrices::kBuckets);
}

CallMatrices::~CallMatrices() {
    // The entries are destroyed right after this loop, and their destructor releases a call that
    // is still set. Abandoning it first turns that release into nothing.
    for (auto& matrix : m_Owned) matrix->AbandonCall();
}

CallMatrix* CallMatrices::AddCallMatrix(int32_t trunkNumber, uint64_t now) {
    // Callers must expect null. An existing entry of the same trunk is not looked for here, so a
    // lookup has to come first to avoid a second one.
    if (!m_Used || trunkNumber < 0) return nullptr;
    auto matrix = std::make_unique<CallMatrix>();
    matrix->m_Peripheral = &m_Owner;
    matrix->Register();
    matrix->m_TrunkNumber = trunkNumber;
    matrix->m_BirthTime = now;
    // This pointer stays valid while m_Owned grows, because the entry lives on the heap and just
    // its unique_ptr moves. It ends with RemoveCallMatrix or with the tables.
    CallMatrix* raw = matrix.get();
    m_Owned.push_back(std::move(matrix));
    m_ByTrunk[TrunkBucket(trunkNumber)].push_back(raw);
    ++m_NumCallMatrices;
    LNQTraceMessage(
        "Peripheral::AddCallMatrix - !INFORM! - CallMatrix (0x%x) is ADDED for Trunk:%d(0x%x) on PID:%d.",
        Address(raw), trunkNumber, static_cast<unsigned>(trunkNumber), PIDOf(&m_Owner));
    return raw;
}

CallMatrix* CallMatrices::AddCallMatrix(const std::string& ctiPort, uint64_t now) {
    if (!m_Used || ctiPort.empty()) return nullptr;
    auto matrix = std::make_unique<CallMatrix>();
    matrix->m_Peripheral = &m_Owner;
    matrix->Register();
    matrix->m_CTIPort = ctiPort;
    matrix->m_BirthTime = now;
    CallMatrix* raw = matrix.get();
    m_Owned.push_back(std::move(matrix));
    // The name must be set before this, since the bucket is computed from it.
    FileByPort(raw);
    ++m_NumCallMatrices;
    LNQTraceMessage("AddCallMatrix(PID=%d): ADDED CallMatrixObj=0x%x CTIPort=%s", PIDOf(&m_Owner),
                    Address(raw), ctiPort.c_str());
    return raw;
}

void CallMatrices::RemoveCallMatrix(CallMatrix* matrix) {
    if (matrix == nullptr) return;
    // The entry leaves both tables before m_Owned, since erasing the unique_ptr destroys it and
    // would leave dangling pointers in the buckets. Its trunk number and name must still be those
    // it was filed under.
    if (matrix->m_TrunkNumber >= 0) Erase(m_ByTrunk[TrunkBucket(matrix->m_TrunkNumber)], matrix);
    if (!matrix->m_CTIPort.empty()) UnfileByPort(matrix);
    auto owned =
        std::find_if(m_Owned.begin(), m_Owned.end(), [&](const auto& p) { return p.get() == matrix; });
    // An entry that is not owned here is neither destroyed nor counted.
    if (owned == m_Owned.end()) return;
    m_Owned.erase(owned);
    --m_NumCallMatrices;
}

CallMatrix* CallMatrices::FindCallMatrixByTrunk(int32_t trunkNumber) const {
    if (trunkNumber < 0) return nullptr;
    for (CallMatrix* matrix : m_ByTrunk[TrunkBucket(trunkNumber)]) {
        if (matrix->m_TrunkNumber == trunkNumber) return matrix;
    }
    return nullptr;
}

CallMatrix* CallMatrices::FindCallMatrixByCTIPort(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (CallMatrix* matrix : m_ByPort[CTIPortBucket(name)]) {
        // Different names can share a bucket (12 and 21 both sum to 35), so the name itself
        // decides.
        if (strcasecmp(matrix->m_CTIPort.c_str(), name.c_str()) == 0) return matrix;
    }
    return nullptr;
}

// An entry with both a trunk and a port name stands in both tables; the trunk test on the port
// side keeps it from being counted twice. A null call would match entries that hold none, so it
// has to be ruled out beforehand.
int32_t CallMatrices::FindCallMatricesByCall(const Call* call, MatrixList& out) const {
    int32_t found = 0;
    for (int32_t bucket = 0; bucket < kBuckets; ++bucket) {
        for (CallMatrix* matrix : m_ByTrunk[bucket]) {
            if (matrix->m_Call == call) {
                out.push_back(matrix);
                ++found;
            }
        }
        for (CallMatrix* matrix : m_ByPort[bucket]) {
            if (matrix->m_TrunkNumber < 0 && matrix->m_Call == call) {
                out.push_back(matrix);
                ++found;
            }
        }
    }
    return found;
}

void CallMatrices::FindCallMatricesByANI(const char* ani, MatrixList& out) const {
    if (ani == nullptr || *ani == '\0') return;
    auto sameANI = [ani](const CallMatrix* matrix) {
        const char* own = matrix->m_Call != nullptr ? matrix->m_Call->GetANI() : nullptr;
        return own != nullptr && strcasecmp(own, ani) == 0;
    };
    for (int32_t bucket = 0; bucket < kBuckets; ++bucket) {
        for (CallMatrix* matrix : m_ByTrunk[bucket])
            if (sameANI(matrix)) out.push_back(matrix);
        for (CallMatrix* matrix : m_ByPort[bucket])
            if (matrix->m_TrunkNumber < 0 && sameANI(matrix)) out.push_back(matrix);
    }
}

void CallMatrices::SetCTIPort(CallMatrix& matrix, const std::string& name) {
    if (name.empty() || name == matrix.m_CTIPort) return;
    // Unfiling computes the bucket from the old name, so it has to happen before m_CTIPort is
    // overwritten; otherwise the entry could stay behind in its old bucket.
    if (!matrix.m_CTIPort.empty()) UnfileByPort(&matrix);
    matrix.m_CTIPort = name;
    FileByPort(&matrix);
}

// Collects first and removes afterwards, because RemoveCallMatrix changes the very lists being
// walked. Other entries of the call are taken from both tables, those with a trunk included. When
// there is nothing to fold, kCollapsed stays clear and a later attempt can still succeed.
void CallMatrices::CollapseIntoCallMatrix(CallMatrix& trunkMatrix, uint64_t now) {
    MatrixList collected;
    if (trunkMatrix.m_Call != nullptr) {
        auto collect = [&](const MatrixList& list) {
            for (CallMatrix* matrix : list) {
                if (matrix == &trunkMatrix || matrix->m_Call != trunkMatrix.m_Call) continue;
                // An entry filed under both trunk and port comes up twice, and a second copy would
                // make RemoveCallMatrix work on an entry already destroyed.
                if (std::find(collected.begin(), collected.end(), matrix) == collected.end()) {
                    collected.push_back(matrix);
                }
            }
        };
        for (int32_t bucket = 0; bucket < kBuckets; ++bucket) {
            collect(m_ByTrunk[bucket]);
            collect(m_ByPort[bucket]);
        }
    }
    if (collected.empty()) return;
    const int32_t pid = PIDOf(&m_Owner);
    CallMatrix* kept = collected.front();
    if (collected.size() == 1) {
        LNQTraceMessage(
            "CollapseIntoCallMatrix(PID=%d): CallMatrixObj=0x%x CTIPort:%s COLLAPSED INTO "
            "TRK(CallMatrixObj=0x%x,Trk=%d)",
            pid, Address(kept), PortText(kept->m_CTIPort), Address(&trunkMatrix), trunkMatrix.m_TrunkNumber);
    } else {
        for (CallMatrix* matrix : collected) {
            // Ages 40, 12 and 30 leave the entry of age 12. With equal ages the one collected
            // first stays.
            if (matrix == kept || matrix->GetAge(now) < kept->GetAge(now)) {
                kept = matrix;
                LNQTraceMessage(
                    "CollapseIntoCallMatrix(PID=%d): DUPLICATED CallMatrixObj=0x%x CTIPort:%s Age=%d "
                    "TRK(CallMatrixObj=0x%x,Trk=%d)",
                    pid, Address(kept), PortText(kept->m_CTIPort), kept->GetAge(now), Address(&trunkMatrix),
                    trunkMatrix.m_TrunkNumber);
            }
        }
        LNQTraceMessage(
            "CollapseIntoCallMatrix(PID=%d): CallMatrixObj=0x%x CTIPort:%s Age=%d COLLAPSED INTO "
            "TRK(CallMatrixObj=0x%x,Trk=%d)",
            pid, Address(kept), PortText(kept->m_CTIPort), kept->GetAge(now), Address(&trunkMatrix),
            trunkMatrix.m_TrunkNumber);
    }
    // The name is copied because the next step destroys its entry. It is all the trunk entry takes
    // over; status, dialog id and queue points of the removed entries go with them. The trunk
    // entry's own reference keeps the call held meanwhile.
    const std::string port = kept->m_CTIPort;
    for (CallMatrix* matrix : collected) RemoveCallMatrix(matrix);
    SetCTIPort(trunkMatrix, port);
    trunkMatrix.m_Status |= CallMatrix::kCollapsed;
}

void CallMatrices::Adopt(CallMatrix* matrix) {
    if (matrix == nullptr) return;
    // From here on these tables destroy the entry, so it must come from new and have no other
    // owner.
    m_Owned.emplace_back(matrix);
    if (matrix->m_TrunkNumber >= 0) m_ByTrunk[TrunkBucket(matrix->m_TrunkNumber)].push_back(matrix);
    if (!matrix->m_CTIPort.empty()) FileByPort(matrix);
    ++m_NumCallMatrices;
}

void CallMatrices::ForgetCalls() {
    // The entries stay filed with their trunk, port name and dialog id, ready to take another
    // call.
    for (auto& matrix : m_Owned) matrix->SetCall(nullptr);
}

void CallMatrices::FileByPort(CallMatrix* matrix) {
    m_ByPort[CTIPortBucket(matrix->m_CTIPort)].push_back(matrix);
}

void CallMatrices::UnfileByPort(CallMatrix* matrix) {
    Erase(m_ByPort[CTIPortBucket(matrix->m_CTIPort)], matrix);
}
