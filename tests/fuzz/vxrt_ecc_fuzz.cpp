// Fuzz target for the expanded call context and the VXRT message wrapper. The first byte picks the
// reader: even, the rest is an ECC bindata image (checker, parser, walkers, a context over a few
// definitions, its rebuilt image); odd, the rest is a received VXRT internal buffer (header and body)
// wrapped, traced, copied and read field by field when the wrapper takes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_dispatch.h"
#include "messages/central/ecc/bindata.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/central/vxrt/vxrt_messages.h"

namespace {

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct SilentReporter : vxrt::VXRTReporter {
    void Refused(uint32_t, int32_t, size_t) override {}
};

void DefineVariables() {
    static bool done = false;
    if (done) return;
    done = true;
    ecc::ECCConfigManagement::AddVariable(1, "Account", 40, 0, 0);
    ecc::ECCConfigManagement::AddVariable(2, "Items", 10, 5, 1);
    ecc::ECCConfigManagement::AddVariable(3, "Wide", 210, 256, 1);
    ecc::ECCConfigManagement::AddVariable(0x7FFFFFFE, "Top", 5, 0, 0);
}

void Bindata(const uint8_t* data, size_t size) {
    const int32_t length = static_cast<int32_t>(size > 4000 ? 4000 : size);
    int32_t checked = ecc::CheckECCBindata(length, data);
    ecc::ParseBindataBase parser;
    ecc::ScalarList scalars;
    ecc::ArrayList arrays;
    int32_t parsed = parser.ParseECCBindata(data, length, scalars, arrays);
    if (checked != parsed) std::abort();  // checker and parser agree on the structure
    ecc::WalkECCBindata(
        length, data, [](int32_t, int32_t, int32_t, const uint8_t*, int32_t) { return true; },
        [](int32_t, const uint8_t*, int32_t) { return true; });
    std::vector<uint8_t> copy(data, data + length);
    ecc::FilterECCBindata(copy.data(), length, [](int32_t id) { return id % 2 == 0; });

    DefineVariables();
    ecc::ExpandedCallContext context;
    if (context.SetECCBindata(length, data) != ecc::ECC_ERROR_SUCCESS) return;
    std::string text;
    context.FormatVariables(">", text);
    context.SetArrayValue(3, 255, "last");
    context.SetScalarValue(1, "changed");
    int32_t rebuiltSize = 0;
    const uint8_t* rebuilt = nullptr;
    context.GetECCBindata(rebuiltSize, rebuilt);
    if (ecc::CheckECCBindata(rebuiltSize, rebuilt) != ecc::ECC_ERROR_SUCCESS) std::abort();
}

void Message(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buffer(data, data + size);
    SilentReporter reporter;
    std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::WrapVXRTMessage(buffer.data(), buffer.size(), reporter);
    if (!msg) return;
    std::string text;
    msg->Print(text);
    msg->PrintDetail(text, 1, 1);
    std::vector<uint8_t> body(static_cast<size_t>(msg->GetFixedLength() + msg->GetVariableLength()));
    msg->CopyBody(body.data());
    for (const vxrt::VXRTField* field : msg->GetInfo().fields) {
        for (int32_t e = -1; e <= field->count; ++e) {
            if (field->IsInteger()) {
                msg->GetInt(*field, e);
            } else if (field->kind == vxrt::FieldKind::Text) {
                msg->GetText(*field, e);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentOutputs outputs;
    static bool initialised = (LNQSetOutputs(&outputs), true);
    (void)initialised;
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        Bindata(data + 1, size - 1);
    } else {
        Message(data + 1, size - 1);
    }
    return 0;
}
