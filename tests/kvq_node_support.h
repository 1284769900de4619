// What the node tests of KVQ multichannel messages share: the KVQ messages of one type that cti-sim received,
// decoded from its "@ recv 17 <type> ... <hex>" lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/peripheral/kvq/kvq_msg.h"
#include "platform/hex_text.h"

namespace kvq_node_support {

// The cti-sim line that sends `m` as it stands, behind the CTI header's peripheral word.
inline std::string RawLine(const KVQMsg& m) {
    std::vector<uint8_t> body(4 + static_cast<size_t>(m.GetLength()), 0);
    body[0] = 1;
    m.Serialize(body.data() + 4);
    return "raw " + std::to_string(m.GetMsgType()) + " " + platform::HexText(body.data(), body.size());
}

// The messages of `type` among cti-sim's lines, in the order received; a line that does not decode is left
// out.
inline std::vector<KVQMsg> ReceivedKVQ(const std::vector<std::string>& ctiLines, int32_t type) {
    std::vector<KVQMsg> out;
    const std::string head = "@ recv 17 " + std::to_string(type) + " ";
    for (const std::string& line : ctiLines) {
        if (line.rfind(head, 0) != 0) continue;
        const std::string hex = line.substr(line.rfind(' ') + 1);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        KVQMsg m(type);
        if (bytes.size() >= 4 && m.Read(bytes.data() + 4, bytes.data() + bytes.size(), nullptr))
            out.push_back(m);
    }
    return out;
}

}  // namespace kvq_node_support
