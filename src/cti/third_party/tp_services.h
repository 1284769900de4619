// TPServices: the one map of the process's pending third-party requests, held by the controller block. Every
// call-control request that goes to a QTF on behalf of a CTI client, the console or the process itself is
// filed as one TPCSTAInvocation under a QVO invoke id of its own (0xF0000000 or-ed with a 28-bit counter), so
// that ids chosen by different CTI clients never meet at the QTF; the QTF's confirmation carries that id and
// is answered to the originator under the originator's ids.
//
// Two tables of 32 buckets: the QVO table (every invocation, by the QVO invoke id's low five bits) and the
// CTI table (the invocations of CTI clients and the console, by the originator's invoke id's low five bits).
// An originator is the CTI server that sent the request (its CTI number) with its invoke id: two CTI servers
// may use the same invoke id at once. New entries join a bucket at its tail. The map owns the invocations;
// the tables are not transferred: a receiving side files the received invocations again.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/router_call_key.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/object/std_object.h"

class Peripheral;
class TPCSTARequestMsg;
class TPServices;

inline constexpr int32_t kTPInvocationBuckets = 32;
// Invoke ids of the CTI channel below this are the console's (source 3); the CTI server's are above.
inline constexpr uint32_t kTPConsoleInvokeIDLimit = 0x1000000;

class TPCSTAInvocation : public StdObject, public TPInvocation {
    DECLARE_STD_CLASS(TPCSTAInvocation)
  public:
    TPCSTAInvocation();
    TPCSTAInvocation(Peripheral& peripheral, const TPCSTARequestMsg& request);
    ~TPCSTAInvocation() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    StdObjectBase* AsObject() override { return this; }

    // The invocation record of qvo-tdm (process-wide, chosen before any invocation is made or received;
    // the class's member table is built again): it keeps neither the CTI client's own invoke id nor its
    // unique instance id, so an invocation filed or received there holds neither (0 and empty).
    static void SetTDMMembers(bool tdm);
    static bool HasTDMMembers();

    int32_t GetPeripheralID() const;
    uint16_t GetEventClass() const { return m_CSTAEvent.EventClass(); }
    int32_t GetCTINumber() const { return m_CTINumber; }
    int32_t GetCTIInvokeIDHashIndex() const { return m_CTIInvokeIDHashIndex; }
    int32_t GetQVOInvokeIDHashIndex() const { return m_QVOInvokeIDHashIndex; }
    uint64_t GetDateTimeAdded() const { return m_DateTimeAdded; }
    void SetInvokeSource(TPInvokeSource source) { m_InvokeSource = source; }
    bool IsInCTITable() const { return m_InCTITable; }
    bool IsInQVOTable() const { return m_InQVOTable; }

  private:
    friend class TPServices;
    // qvo-tdm's record: the client's ids are no members (see SetTDMMembers).
    void KeepTDMClientIDs();
    int32_t m_CTIInvokeIDHashIndex = -1;
    int32_t m_QVOInvokeIDHashIndex = -1;
    uint64_t m_DateTimeAdded = 0;
    int32_t m_CTINumber = 0;  // the CTI server of a CTI client's request; 0 for the console and the process
    // Table membership and the map that holds the invocation (not transferred).
    bool m_InCTITable = false;
    bool m_InQVOTable = false;
    TPServices* m_Owner = nullptr;
};

class TPServices : public StdObject {
    DECLARE_STD_CLASS(TPServices)
  public:
    TPServices();
    ~TPServices() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Files every received invocation again (the tables are not part of the state).
    void TransferComplete(int16_t version) override;

    // Empties both tables (the invocations in them are left to their caller); 1.
    int32_t Init();

    // A request of a CTI client (the CTI server `ctiNumber`) or of the console: the request's invoke id is
    // kept as the originator's, the request (object and image) takes a new QVO invoke id, and a copy is
    // filed. An invocation already filed for the same originator and invoke id is answered with a
    // universal failure and dropped first. The source is the console's when the originator's invoke id is
    // below 0x1000000, a CTI client's otherwise, unless `source` names the console.
    TPCSTAInvocation* AddInvocationByCTIInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request,
                                                 const std::string& uniqueInstanceID, bool traceFlag,
                                                 int32_t ctiNumber = 0,
                                                 TPInvokeSource source = TPInvokeSource::kCTIClient);
    // A request of the process's own under the QVO invoke id it carries (from NextQVOInvokeID) → 1.
    int32_t AddInvocationByQVOInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request);
    // The next QVO invoke id: 0xF0000000 | the 28-bit counter, passing over ids still pending.
    int32_t NextQVOInvokeID();

    TPCSTAInvocation* FindInvocationByQVOInvokeID(int32_t invokeID) const;
    // The invocation of the originator's invoke id (the CTI server `ctiNumber`); -1 never matches.
    TPCSTAInvocation* FindInvocationByCTIInvokeID(int32_t invokeID, int32_t ctiNumber = 0) const;
    TPCSTAInvocation* FindInvocationByPLQCallID(const RouterCallKey& key) const;
    TPCSTAInvocation* FindInvocationByAgentSkillTargetID(int32_t agentSkillTargetID) const;
    // Removes and deletes the invocation → false when none was found.
    bool RemoveInvocation(int32_t qvoInvokeID);
    void RemoveInvocationByCTIInvokeID(int32_t ctiInvokeID, int32_t ctiNumber = 0);
    // Every pending invocation of the peripheral (-1: all) is answered with a universal failure
    // RESOURCE_OUT_OF_SERVICE (34) as if its QTF had answered, then dropped.
    void AbortInvocations(int32_t peripheralID);
    void AbortPeripheralInvocations(int32_t peripheralID) { AbortInvocations(peripheralID); }
    // Files an invocation received by state transfer → 1.
    int32_t RestoreInvocation(TPCSTAInvocation& invocation);
    // The counters line and two lines per invocation of the QVO table.
    std::string Dump() const;

    int32_t GetInvocationsPending() const { return m_InvocationsPending; }
    int32_t GetInvocationsRequested() const { return m_InvocationsRequested; }
    int32_t GetInvocationsAborted() const { return m_InvocationsAborted; }
    int32_t GetQVOInvokeIDCounter() const { return m_QVOInvokeIDCounter; }
    // The counter the next QVO invoke id takes (its low 28 bits).
    void SetQVOInvokeIDCounter(int32_t counter) { m_QVOInvokeIDCounter = counter & 0x0FFFFFFF; }
    // The invocations of one bucket, in list order (tests and the dump).
    const std::vector<TPCSTAInvocation*>& QVOBucket(int32_t index) const { return m_QVOTable[index]; }
    const std::vector<TPCSTAInvocation*>& CTIBucket(int32_t index) const { return m_CTITable[index]; }

  private:
    friend class TPCSTAInvocation;
    using Table = std::array<std::vector<TPCSTAInvocation*>, kTPInvocationBuckets>;
    void Unlink(TPCSTAInvocation& invocation);
    void Delete(TPCSTAInvocation* invocation);
    // Answers an invocation that a new request of the same originator displaces.
    void AnswerDisplaced(TPCSTAInvocation& invocation);

    int32_t m_InvocationsPending = 0;
    int32_t m_InvocationsRequested = 0;
    int32_t m_InvocationsAborted = 0;
    int32_t m_QVOInvokeIDCounter = 0;
    Table m_CTITable;
    Table m_QVOTable;
};

// The map of the process (the controller block's), or none before the block is made.
TPServices* CurrentTPServices();

// The provider of the invocation map the request handlers, the confirmations and the routing client reach,
// and of the failing of a peripheral's pending requests; installed by InstallTPServices.
void InstallTPServices();
