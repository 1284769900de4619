// The JSON side of Zelvo payloads. RapidJsonPayloadWriter renders a payload as the compact text of one JSON
// object (the applicationData of a published event). RapidJsonPayloadReader reads typed members of the
// "applicationData" object of a received message, and QexOpaquePayload stands for such a payload until an
// observer decodes it into the payload class it expects.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <string>
#include <string_view>

#include "zelvo/payload/payload_fields.h"
#include "zelvo/payload/payload_interfaces.h"

namespace QEX {

// Writes into a string buffer that starts with room for 256 characters and grows; no white space, standard
// JSON escaping. A non-finite double (which JSON cannot hold) is written as null.
class RapidJsonPayloadWriter : public PayloadWriterInterface {
  public:
    RapidJsonPayloadWriter();

    void WriteKey(std::string_view name) override;
    void WriteDouble(double value) override;
    void WriteBool(bool value) override;
    void WriteUint64(uint64_t value) override;
    void WriteInt64(int64_t value) override;
    void WriteUint(uint32_t value) override;
    void WriteInt(int32_t value) override;
    void WriteString(std::string_view value) override;
    void WritePayload(const PayloadInterface& payload) override;
    void WriteNull() override;
    void StartArray() override;
    void EndArray() override;

    // The text written so far.
    std::string_view GetText() const { return {buffer_.GetString(), buffer_.GetSize()}; }
    // Empties the text so that the writer renders the next payload into the same buffer.
    void Clear();

  private:
    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

// Reads members of the "applicationData" object of one received document; the shared document stays alive
// as long as the reader. A document without that object has no members: every read is refused.
class RapidJsonPayloadReader : public PayloadReaderInterface {
  public:
    explicit RapidJsonPayloadReader(std::shared_ptr<const rapidjson::Document> document);

    bool HasMember(std::string_view name) const override;
    bool GetString(std::string_view name, std::string* out, std::string* error) const override;
    bool GetUint64(std::string_view name, uint64_t* out, std::string* error) const override;
    // Whether the document holds an "applicationData" object.
    bool HasData() const { return Data().IsObject(); }

  private:
    const rapidjson::Value& Data() const;

    std::shared_ptr<const rapidjson::Document> document_;
};

class OpaquePayloadInterface {
  public:
    virtual ~OpaquePayloadInterface() = default;
    // Fills `payload` from the received data through its class's readers → false (traced) on a refusal.
    virtual bool Decode(PayloadInterface& payload) const = 0;
};

// A received application payload not yet given a type.
class QexOpaquePayload : public OpaquePayloadInterface {
  public:
    explicit QexOpaquePayload(std::shared_ptr<const rapidjson::Document> document);
    // Reads every reader of the payload's list in order; at the first refusal traces
    // "Failed to decode payload: %s" and returns false (members read before it keep their values). A message
    // without an "applicationData" object is refused the same way before any member is read.
    bool Decode(PayloadInterface& payload) const override;
    const PayloadReaderInterface& GetReader() const { return reader_; }

  private:
    RapidJsonPayloadReader reader_;
};

}  // namespace QEX
