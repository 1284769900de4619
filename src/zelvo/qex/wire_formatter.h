// The QEX line format: one message is one compact JSON object followed by "\n". Encode writes a message's
// members through the serializer interface; Decode turns one received line (without its "\n") back into a
// message. Decode keeps no state and may run on any thread; Encode reuses one buffer per thread.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <string>
#include <string_view>

#include "zelvo/qex/qex_message.h"

namespace QEX {

// Told why a line that is JSON text was refused: "unknown message class", "unknown message type", or the
// missing-member text "no value associated with [name]".
class LineDecodeReporter {
  public:
    virtual ~LineDecodeReporter() = default;
    virtual void Refused(const std::string& reason) = 0;
};

}  // namespace QEX

class WireFormatter : public QEX::QexSimpleSerializerInterface {
  public:
    using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

    WireFormatter() = default;
    WireFormatter(JsonWriter* writer, rapidjson::StringBuffer* buffer) : writer_(writer), buffer_(buffer) {}

    void WriteInt64(std::string_view name, int64_t value) override;
    void WriteString(std::string_view name, std::string_view value) override;
    void WriteRaw(std::string_view name, std::string_view json) override;

    // The line of a message: its JSON object and "\n".
    static std::string Encode(const QEX::QexMessage& message);
    // The same, appended to *line.
    static void EncodeTo(const QEX::QexMessage& message, std::string* line);

    // The message of one line. Not JSON text: nothing, and the reporter hears nothing. JSON text that is no
    // QEX message (not an object, an unknown msgClass or protocol msgType, a required member missing or of
    // another type): nothing, and the reporter (when given) hears the reason.
    std::shared_ptr<QEX::QexMessage> Decode(std::string_view line, QEX::LineDecodeReporter* reporter) const;

  private:
    JsonWriter* writer_ = nullptr;
    rapidjson::StringBuffer* buffer_ = nullptr;  // the writer's buffer: raw values are copied in one piece
};
