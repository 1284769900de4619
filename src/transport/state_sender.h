// State-transfer sender: the running side's answer to a GetInSync request (class 6, type 1, the process's
// own synchronised input) of a side that starts without the handshake. The state is built on the calling
// (main) thread, at the point of the input where the request arrived, and delivered by a thread of its own:
// through the XRB state channel when the process's input comes from XRB, else through the requester's
// state pipe.
//
// Request fields read, little-endian:
//   0   32 bytes  requester's computer name, NUL-terminated within the field
//   32  u32       requester's process id
//   40  32 bytes  requester's state pipe name, NUL-terminated within the field, beginning "_p"
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TransferBuilder;

namespace state_request {
inline constexpr size_t kComputerOffset = 0;
inline constexpr size_t kNameField = 32;
inline constexpr size_t kProcessIdOffset = 32;
inline constexpr size_t kPipeOffset = 40;
inline constexpr size_t kMinSize = kPipeOffset + kNameField;
static_assert(kProcessIdOffset + 4 <= kPipeOffset);
inline constexpr uint16_t kBuildVersion = 1;
}  // namespace state_request

struct StateRequest {
    std::string computer;
    uint32_t processId = 0;
    std::string pipeName;
};

// Reads a request → 1, or 0 with *reason (short body, a name without its NUL in its field, a pipe name
// without the "_p" prefix; the pipe name is checked only when `needPipe`).
int ParseStateRequest(const uint8_t* body, uint32_t length, bool needPipe, StateRequest* request,
                      std::string* reason);

// What the sender needs from the process; the defaults deliver through the XRB state channel and pipes.
class StateSenderHooks {
  public:
    virtual ~StateSenderHooks() = default;
    // The process's input comes from XRB (else from a pipe).
    virtual bool InputIsXrb() = 0;
    // Seeds the model's random generator from the current time (a member of the state built next).
    virtual void Reseed() = 0;
    // Delivery on the send thread → 1 when every record went.
    virtual int DeliverState(TransferBuilder* builder);
    virtual int DeliverPipe(TransferBuilder* builder, const std::string& pipeName);
    // Runs fn(arg) on a detached thread → false when it cannot start.
    virtual bool StartSendThread(void (*fn)(void*), void* arg);
};

class StateSender {
  public:
    // `myHandle`/`mySideA`: this process's XRB client handle and side; requests are taken only from the
    // partner side of the same pair, which names itself by this process's handle or by the pair's handle
    // (`pairHandle`, the PairClientHandle of both sides; kXrbNoHandle when there is none).
    StateSender(StateSenderHooks* hooks, uint8_t myHandle, bool mySideA, uint8_t pairHandle = 0xFF);
    ~StateSender();

    // Handles one request with the XRB header's source handle and flags → 1 when a send thread started.
    // At most one send runs per requester (computer name and process id): a request of a requester whose
    // send still runs is traced and dropped. A send ends when its delivery ends (the state channel's wait
    // for the acknowledgement is bounded).
    int HandleGetInSync(uint8_t sourceHandle, uint8_t flags, const uint8_t* body, uint32_t length);

    // The requesters whose send runs now (shared with the send threads, which outlive no sender's use).
    struct Running;

  private:
    StateSenderHooks* m_Hooks;
    uint8_t m_Handle;
    bool m_SideA;
    uint8_t m_PairHandle;
    std::shared_ptr<Running> m_Running;
};
