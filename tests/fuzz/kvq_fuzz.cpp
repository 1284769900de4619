// Fuzz target for the readers of KVQ records from the CTI server: the first byte picks the message class
// (modulo the catalogue's size), the rest is a class-17 record, the CTI number and the image. What a reader
// accepts is printed in every form and written again; the written image must read back and write the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "messages/peripheral/kvq/kvq_msg.h"

namespace {

// Traces are formatted but go nowhere.
struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

void WriteSeed(const std::string& directory, uint8_t which, const KVQMsg& msg) {
    std::vector<uint8_t> seed(5 + static_cast<size_t>(msg.GetLength()), 0);
    seed[0] = which;
    seed[1] = 1;  // CTI number 1
    msg.Serialize(seed.data() + 5);
    std::FILE* file = std::fopen((directory + "/kvq-" + std::to_string(msg.GetMsgType())).c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(seed.data(), 1, seed.size(), file);
    std::fclose(file);
}

// One seed per class: strings, ECC bytes, list entries and a UniqueInstanceID wherever the class has them.
void WriteSeeds(const std::string& directory) {
    const auto& classes = AllKVQClasses();
    for (size_t i = 0; i < classes.size(); ++i) {
        const KVQClassSpec& spec = *classes[i];
        KVQMsg msg(spec.type);
        for (KVQField field : spec.strings) msg.SetText(field, KVQFieldName(field));
        msg.SetUniqueInstanceID("seed");
        const uint8_t ecc[7] = {1, 2, 3, 4, 5, 6, 7};
        msg.SetECC(sizeof ecc, ecc);
        if (spec.list == KVQList::TaskIDs) {
            msg.SetTaskIDs({{1, 2, 3}, {4, 5, 6}});
            msg.SetInt(spec.countField, 2);
        } else if (spec.list == KVQList::MRDIDs) {
            msg.SetMRDIDs({1, 2, 3});
            msg.SetInt(spec.countField, 3);
        } else if (spec.list == KVQList::Members) {
            msg.Members().AddMember(1, 5000);
        }
        WriteSeed(directory, static_cast<uint8_t>(i), msg);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static SilentOutputs outputs;
    LNQSetOutputs(&outputs);
    if (const char* directory = std::getenv("KVQ_FUZZ_WRITE_SEEDS")) WriteSeeds(directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const auto& classes = AllKVQClasses();
    const KVQClassSpec& spec = *classes[data[0] % classes.size()];
    // the exact bytes of the image (behind the CTI number), so that a read past the end is seen
    std::vector<uint8_t> image(data + 5, data + size);
    KVQMsg msg(spec.type);
    if (!msg.Read(image.data(), image.data() + image.size(), nullptr)) return 0;
    msg.ToString();
    msg.ToString(true, true);
    std::vector<uint8_t> written(static_cast<size_t>(msg.GetLength()));
    if (msg.Serialize(written.data()) != msg.GetLength()) std::abort();
    KVQMsg again(spec.type);
    if (!again.Read(written.data(), written.data() + written.size(), nullptr)) std::abort();
    std::vector<uint8_t> rewritten(static_cast<size_t>(again.GetLength()));
    again.Serialize(rewritten.data());
    if (rewritten != written) std::abort();
    return 0;
}
