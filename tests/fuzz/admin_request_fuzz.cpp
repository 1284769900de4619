// Fuzz target for the admin tool's requests (class 133) as the channel takes them: the first input byte is
// the subtype, the second the sender's XRB handle, the rest the body (the 8-byte sub-header, then the
// record). A model (the GlobalObject, the control block with two peripherals) answers them; the replies go to
// a double that reads every chunk's worth of text. Requests that end the process, write files or the
// registry, or start a duplex test are checked but not run. The rest of the input is also read as a reply
// chunk and as a state file name.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller/autocheck/admin_reply_seam.h"
#include "controller/global_information.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/peripheral_model.h"
#include "operations/admin/admin_channel.h"
#include "operations/admin/admin_reply.h"
#include "operations/admin/state_file_name.h"

namespace {

constexpr uint64_t kStart = 133000000000000000ull;

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct ReadingReply : AdminReply {
    void DumpStructReply(uint32_t, uint32_t, const std::string& text) override {
        volatile size_t n = text.size();
        (void)n;
    }
};

struct Model {
    Model() {
        LNQSetOutputs(&outputs);
        SetAdminReply(&reply);
        GlobalInformation* info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 64, kStart, kStart);
        RegisterPeripheralMaker(&MakeModelPeripheral);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        QVOCtrlBlock* block = info->GetQVOCB();
        block->AddPeripheral(5000, "switch", 30);
        block->AddPeripheral(5001, "vru", 13);
    }
    SilentOutputs outputs;
    ReadingReply reply;
};

// Subtypes whose handlers reach beyond the model: exit, state files, the duplex test, the registry, timers.
bool RunsHere(uint8_t subtype) {
    for (uint8_t outside : {1, 3, 5, 6, 10, 71, 73}) {
        if (subtype == outside) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model* model = new Model;
    (void)model;
    if (size < 2 || size - 2 > 0xFFFF) return 0;
    // A copy of exactly the body's bytes, so that reading past it is seen by the sanitizer.
    const size_t length = size - 2;
    const std::unique_ptr<uint8_t[]> body(new uint8_t[length > 0 ? length : 1]);
    std::copy(data + 2, data + size, body.get());
    XrbHeader header;
    header.messageClass = admin::kClassAdmin;
    header.messageType = data[0];
    header.source = data[1];
    header.bodyLength = static_cast<uint16_t>(length);
    const std::vector<uint8_t> tools = {40};
    const admin::Refusal refusal = admin::Check(header, tools, false);
    if (refusal == admin::Refusal::kNone && data[1] != 40) __builtin_trap();
    if (RunsHere(data[0])) admin::ProcessQVOAdminMsgs(header, body.get());

    admin_reply::Chunk chunk;
    if (admin_reply::ReadChunk(body.get(), body.get() + length, &chunk) && chunk.text.size() + 12 > length)
        __builtin_trap();
    std::string name;
    if (state_file_name::Read(body.get(), length, &name) == nullptr &&
        (name.empty() || name.size() > state_file_name::kMaxName || name.find('/') != std::string::npos))
        __builtin_trap();
    return 0;
}
