/*
 * Turns payload objects into JSON text and received JSON back into payload objects, driven in both
 * directions by the field list of the payload's class. For writing, WritePayload opens an object
 * and lets each field write itself through the writer. For reading, Decode hands the reader to
 * each field in turn, and the reader resolves names inside applicationData using the member
 * readers, which also supply the refusal text.
 */
#include "zelvo/payload/json_payload.h"

#include <cmath>
#include <cstdio>

#include "foundation/lnq/lnq.h"
#include "zelvo/payload/json_members.h"

namespace QEX {

namespace {

constexpr size_t kInitialCapacity = 256;

rapidjson::SizeType Length(std::string_view text) {
    return static_cast<rapidjson::SizeType>(text.size());
}

}  // namespace

RapidJsonPayloadWriter::RapidJsonPayloadWriter() : buffer_(nullptr, kInitialCapacity), writer_(buffer_) {}

void RapidJsonPayloadWriter::Clear() {
    buffer_.Clear();
    // The writer remembers that it has finished a root value. Without the reset it would treat the
    // next payload as a second root in the same text.
    writer_.Reset(buffer_);
}

void RapidJsonPayloadWriter::WriteKey(std::string_view name) {
    writer_.Key(name.data(), Length(name));
}

void RapidJsonPayloadWriter::WriteDouble(double value) {
    // %g would print nan or inf here, and neither is a JSON number.
    if (!std::isfinite(value)) {
        writer_.Null();
        return;
    }
    char text[32];
    // %g keeps six significant digits: 0.1 gives 0.1, and 1234567 gives 1.23457e+06. Even
    // -1.23457e-308 takes 13 characters, well within the 32.
    int length = std::snprintf(text, sizeof(text), "%g", value);
    writer_.RawValue(text, static_cast<size_t>(length), rapidjson::kNumberType);
}

void RapidJsonPayloadWriter::WriteBool(bool value) {
    writer_.Bool(value);
}
void RapidJsonPayloadWriter::WriteUint64(uint64_t value) {
    writer_.Uint64(value);
}
void RapidJsonPayloadWriter::WriteInt64(int64_t value) {
    writer_.Int64(value);
}
void RapidJsonPayloadWriter::WriteUint(uint32_t value) {
    writer_.Uint(value);
}
void RapidJsonPayloadWriter::WriteInt(int32_t value) {
    writer_.Int(value);
}
void RapidJsonPayloadWriter::WriteString(std::string_view value) {
    writer_.String(value.data(), Length(value));
}
void RapidJsonPayloadWriter::WriteNull() {
    writer_.Null();
}
void RapidJsonPayloadWriter::StartArray() {
    writer_.StartArray();
}
void RapidJsonPayloadWriter::EndArray() {
    writer_.EndArray();
}

void RapidJsonPayloadWriter::WritePayload(const PayloadInterface& payload) {
    writer_.StartObject();
    // A class's list is built once and never changed: its fields need no reference of their own here.
    for (const auto& field : payload.GetFieldList().Writers()) field->Write(*this, payload);
    writer_.EndObject();
}

RapidJsonPayloadReader::RapidJsonPayloadReader(std::shared_ptr<const rapidjson::Document> document)
    : document_(std::move(document)) {}

const rapidjson::Value& RapidJsonPayloadReader::Data() const {
    // A JSON null shared by all readers. It outlives the call, so returning a reference is fine,
    // and since it is not an object every lookup in it finds nothing.
    static const rapidjson::Value kNone;
    if (!document_) return kNone;
    const rapidjson::Value* data = FindMember(*document_, "applicationData");
    return data != nullptr ? *data : kNone;
}

bool RapidJsonPayloadReader::HasMember(std::string_view name) const {
    return FindMember(Data(), name) != nullptr;
}

bool RapidJsonPayloadReader::GetString(std::string_view name, std::string* out, std::string* error) const {
    return GetMemberString(Data(), name, out, error);
}

bool RapidJsonPayloadReader::GetUint64(std::string_view name, uint64_t* out, std::string* error) const {
    int64_t value = 0;
    // Goes through the signed reader, so the accepted range is 0 to 2^63 - 1 and the cast below
    // cannot change the value.
    if (!GetMemberInt64(Data(), name, &value, error)) return false;
    *out = static_cast<uint64_t>(value);
    return true;
}

QexOpaquePayload::QexOpaquePayload(std::shared_ptr<const rapidjson::Document> document)
    : reader_(std::move(document)) {}

bool QexOpaquePayload::Decode(PayloadInterface& payload) const {
    // Checked up front because a payload class with an empty reader list would otherwise decode
    // successfully from a message that has no data.
    if (!reader_.HasData()) {
        LNQTraceMessage("Failed to decode payload: %s", MissingMemberText("applicationData").c_str());
        return false;
    }
    for (const auto& field : payload.GetFieldList().Readers()) {
        std::string error;
        if (!field->Read(reader_, payload, &error)) {
            LNQTraceMessage("Failed to decode payload: %s", error.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace QEX
