// Fuzz target for the CNFG messages and their relay. The first byte picks the path: even, the rest is a
// QTF's configuration message ({int32 CNFG type; body}) relayed towards the central controller; odd, the
// rest is an answer of the central controller whose type is 30 + (first byte >> 1) % 6. Whatever is sent
// on must fit the 4000-byte body and read back as the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "messages/central/cnfg/cnfg_msg.h"
#include "messages/central/cnfg/cnfg_relay.h"

namespace {

class CheckingLink : public cnfg::CnfgRelayLink {
  public:
    void SendToCentral(int32_t type, const uint8_t* body, size_t length) override {
        Check(type, body, length);
    }
    void SendToQtf(int32_t, const uint8_t* frame, size_t length) override {
        if (length < 8) std::abort();
        int32_t type;
        std::memcpy(&type, frame + 4, 4);
        Check(type, frame + 8, length - 8);
    }
    void Trace(const char*) override {}

  private:
    static void Check(int32_t type, const uint8_t* body, size_t length) {
        if (length > cnfg::kMaxBodySize) std::abort();
        auto again = cnfg::CNFGBaseMSG::Copy(type, body, length);
        if (!again || again->GetLength() != length) std::abort();
        std::vector<uint8_t> copy(length);
        again->CopyBody(copy.data());
        if (std::memcmp(copy.data(), body, length) != 0) std::abort();
        std::string text;
        again->Print(text);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CheckingLink link;
    cnfg::CnfgRelay relay(link, [](int32_t id) { return id % 2 == 0; });
    cnfg::CnfgRelaySettings settings{true, 3.25};
    std::vector<uint8_t> rest(data + 1, data + size);  // exactly the received bytes, nothing after them
    if ((data[0] & 1) == 0) {
        const int32_t sender = rest.size() >= 8 ? (rest[6] | (rest[7] << 8)) : 0;
        relay.FromQtf(sender, rest.data(), rest.size(), settings);
    } else {
        relay.FromCentral(30 + (data[0] >> 1) % 6, rest.data(), rest.size(), settings);
    }
    // The wrapper over the same bytes in place.
    if (rest.size() >= 4) {
        auto msg = cnfg::CNFGBaseMSG::Wrap(rest.data(), rest.size() - 4);
        if (msg) {
            std::vector<uint8_t> body(msg->GetLength());
            msg->CopyBody(body.data());
            std::string text;
            msg->Print(text);
        }
    }
    return 0;
}
