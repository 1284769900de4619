/*
 * Looks up members of a JSON object and checks their type before handing out the value. Each typed
 * reader goes through FindMember and, on a missing or unsuitable member, through Refuse, so both
 * cases give the same text. On refusal the caller's output is left as it was.
 */
#include "zelvo/payload/json_members.h"

namespace QEX {

std::string MissingMemberText(std::string_view name) {
    std::string text = "no value associated with [";
    text.append(name);
    text.push_back(']');
    return text;
}

const rapidjson::Value* FindMember(const rapidjson::Value& object, std::string_view name) {
    if (!object.IsObject()) return nullptr;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        const rapidjson::Value& key = it->name;
        // Comparing the lengths first rules out prefixes and keeps names with embedded zero bytes
        // distinct. If a name occurs twice, the first one wins.
        if (key.GetStringLength() == name.size() &&
            name.compare(0, name.size(), key.GetString(), name.size()) == 0)
            return &it->value;
    }
    return nullptr;
}

namespace {

bool Refuse(std::string_view name, std::string* error) {
    // Callers that need only the answer may pass a null error.
    if (error != nullptr) *error = MissingMemberText(name);
    return false;
}

}  // namespace

bool GetMemberString(const rapidjson::Value& object, std::string_view name, std::string* out,
                     std::string* error) {
    const rapidjson::Value* value = FindMember(object, name);
    if (value == nullptr || !value->IsString()) return Refuse(name, error);
    out->assign(value->GetString(), value->GetStringLength());
    return true;
}

bool GetMemberInt64(const rapidjson::Value& object, std::string_view name, int64_t* out, std::string* error) {
    const rapidjson::Value* value = FindMember(object, name);
    // IsInt64 is false for 1.0 and for 2^63; the sign test then refuses -1, which
    // GetMemberSignedInt64 accepts.
    if (value == nullptr || !value->IsInt64() || value->GetInt64() < 0) return Refuse(name, error);
    *out = value->GetInt64();
    return true;
}

bool GetMemberSignedInt64(const rapidjson::Value& object, std::string_view name, int64_t* out,
                          std::string* error) {
    const rapidjson::Value* value = FindMember(object, name);
    if (value == nullptr || !value->IsInt64()) return Refuse(name, error);
    *out = value->GetInt64();
    return true;
}

}  // namespace QEX
