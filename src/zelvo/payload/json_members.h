// Required-member readers of received JSON objects (QEX lines, their applicationData, WUJ messages). Each
// answers true with the value, or false with the missing-member text in *error when the member is absent, of
// another JSON type, out of range, or when `object` is no JSON object at all.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace QEX {

// "no value associated with [" name "]": the refusal of every required-member reader.
std::string MissingMemberText(std::string_view name);

// The member of that exact name, or null (also when `object` is not an object).
const rapidjson::Value* FindMember(const rapidjson::Value& object, std::string_view name);

bool GetMemberString(const rapidjson::Value& object, std::string_view name, std::string* out,
                     std::string* error);
// An integer (no fraction, no exponent) from 0 to 2^63 - 1.
bool GetMemberInt64(const rapidjson::Value& object, std::string_view name, int64_t* out, std::string* error);
// An integer in the signed 64-bit range.
bool GetMemberSignedInt64(const rapidjson::Value& object, std::string_view name, int64_t* out,
                          std::string* error);

}  // namespace QEX
