// SendKVQMsg: one KVQ message to every present CTI server connection, each on XRB class 17 with the
// connection's CTI number in front of the image.
//
// The CTI control blocks belong to a higher layer; until it installs itself, the sender asks a
// CTICtrlBlockList, a small interface with a plain record (no blocks, no traces) as the default and as the
// test double.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/peripheral/kvq/kvq_msg.h"

// What the sender needs of one CTI control block.
struct CTICtrlBlockEntry {
    bool present = false;     // active, or side A or side B of its CTI server present
    int32_t ctiNumber = 0;    // stands in front of every class-17 record of this CTI server
    uint8_t xrbHandle = 255;  // the CTI server's XRB client handle, 255 when there is none
    bool active = false;      // in CTI_ACTIVE
};

class CTICtrlBlockList {
  public:
    virtual ~CTICtrlBlockList() = default;
    // Every CTI control block, in the order of the controller's list.
    virtual void GetCTICtrlBlockList(std::vector<CTICtrlBlockEntry>& blocks) = 0;
    // True when a sent KVQ message is traced: DisplayAgentChanges (or TraceDefault) or TraceCTIMsg is set.
    virtual bool TraceKVQMessages() = 0;
};

// A list held in place (the default, tools and tests).
class CTICtrlBlockListRecord : public CTICtrlBlockList {
  public:
    void GetCTICtrlBlockList(std::vector<CTICtrlBlockEntry>& out) override { out = blocks; }
    bool TraceKVQMessages() override { return trace; }

    std::vector<CTICtrlBlockEntry> blocks;
    bool trace = false;
};

// The installed list (not owned); null restores the default record.
void SetCTICtrlBlockList(CTICtrlBlockList* list);
CTICtrlBlockList& GetCTICtrlBlockList();

inline constexpr uint8_t kKVQMessageClass = 17;
inline constexpr uint8_t kKVQSubHeaderType = 2;

// How a sent KVQ message is traced. Both programs share this library, so the program entry chooses its
// flavour at start-up (EnableKVQSendFlavour): qvo-tvl names the type ("SendKVQMsg: <type name>-- <text>"),
// qvo-tdm traces the text alone ("SendKVQMsg -- <text>"). The default is the qvo-tvl form.
enum class KVQSendFlavour : uint8_t { TVL, TDM };
void SetKVQSendFlavour(KVQSendFlavour flavour);
KVQSendFlavour GetKVQSendFlavour();

// Whether the message is an answer (its type's name ends in _RESP).
bool IsKVQResponse(const KVQMsg& message);
// In the TDM flavour an answer carries the request's invoke id (and session id) only: its client invoke id
// becomes 0 and its unique instance id empty → true when that changed the message.
bool ReduceKVQAnswer(KVQMsg& message);

// In the TDM flavour an answer goes out without the client's invoke id and unique instance id (0 and empty),
// and only blocks in CTI_ACTIVE are sent to (a block with only a side present gets nothing).
// Sends the message once per present block with an XRB handle (a block without one gets nothing, though
// the message is built for it) and traces it once, in the flavour's form, when the flags ask. An
// image longer than 4008 bytes fits no class-17 body: it is traced and sent nowhere. Returns the number of
// messages sent.
int32_t SendKVQMsg(const KVQMsg& message);
