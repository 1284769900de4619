// What every Zelvo payload and every payload writer and reader agree on. A payload class describes its JSON
// members once in a PayloadFieldList (payload_fields.h); writers and readers walk that list and never know
// the payload class. Payloads are shared through std::shared_ptr; a queued payload is not changed any more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace QEX {

class PayloadFieldList;

// Every payload object: its class's field list (built once, shared by every object of the class).
class PayloadInterface {
  public:
    virtual ~PayloadInterface() = default;
    virtual const PayloadFieldList& GetFieldList() const = 0;
};

// A payload that can be queued for publication; the name of its field list is the event's msgType.
class EventInterface : public PayloadInterface {};

// Receives the members of a payload in order. Commas, colons and nesting are the writer's business.
class PayloadWriterInterface {
  public:
    virtual ~PayloadWriterInterface() = default;
    virtual void WriteKey(std::string_view name) = 0;
    virtual void WriteDouble(double value) = 0;  // printf "%g" form
    virtual void WriteBool(bool value) = 0;
    virtual void WriteUint64(uint64_t value) = 0;
    virtual void WriteInt64(int64_t value) = 0;
    virtual void WriteUint(uint32_t value) = 0;
    virtual void WriteInt(int32_t value) = 0;
    virtual void WriteString(std::string_view value) = 0;
    // A nested object holding the payload's members in field-list order.
    virtual void WritePayload(const PayloadInterface& payload) = 0;
    virtual void WriteNull() = 0;
    virtual void StartArray() = 0;
    virtual void EndArray() = 0;
};

// Typed members of a received payload. A member that is missing or of another type is refused: the call
// returns false with the reason in *error ("no value associated with [name]").
class PayloadReaderInterface {
  public:
    virtual ~PayloadReaderInterface() = default;
    virtual bool HasMember(std::string_view name) const = 0;
    virtual bool GetString(std::string_view name, std::string* out, std::string* error) const = 0;
    // An integer from 0 to 2^63 - 1.
    virtual bool GetUint64(std::string_view name, uint64_t* out, std::string* error) const = 0;
};

}  // namespace QEX
