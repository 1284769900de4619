// Builders of bindata images for tests: entries written byte by byte as the image format lays them out,
// so that tests state their input independently of the builder under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/central/ecc/ecc_config_management.h"
#include "messages/central/ecc/expanded_call_context.h"

namespace ecc_test {

class Image {
  public:
    Image& I32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Image& Byte(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Image& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return *this;
    }
    Image& Raw(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // A scalar entry: id, value, NUL.
    Image& Scalar(int32_t id, const std::string& value) { return I32(static_cast<uint32_t>(id)).Text(value); }
    // An array entry: minus the id, the count byte, the values.
    Image& Array(int32_t id, const std::vector<std::string>& values) {
        I32(0u - static_cast<uint32_t>(id)).Byte(static_cast<uint8_t>(values.size()));
        for (const std::string& v : values) Text(v);
        return *this;
    }
    int32_t size() const { return static_cast<int32_t>(bytes.size()); }
    const uint8_t* data() const { return bytes.data(); }

    std::vector<uint8_t> bytes;
};

// The configuration holds only the scalar variable "Account" (id 1); the bindata of a call context that
// gives it `value` (empty when the context refuses it).
inline std::vector<uint8_t> AccountBindata(const std::string& value) {
    ecc::ECCConfigManagement::DeleteAllVariables();
    if (ecc::ECCConfigManagement::AddVariable(1, "Account", 300, 0, 0) != 0) return {};
    ecc::ExpandedCallContext context;
    if (context.SetScalarValueByName("Account", value.c_str()) != 0) return {};
    int32_t size = 0;
    const uint8_t* image = nullptr;
    if (context.GetECCBindata(size, image) != 0 || image == nullptr) return {};
    return std::vector<uint8_t>(image, image + size);
}

}  // namespace ecc_test
