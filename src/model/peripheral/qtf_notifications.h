// What a peripheral sends its QTF besides the link requests and the configuration download: CSTA frames
// (QTF message type 7) of its own images, QVO's notifications (a CSTA private event with a coded area-2
// block, messages/peripheral/qtf_notify), and the single kind-22 configuration entry of a media routing
// domain change. The senders are members of Peripheral (qtf_notifications.cpp). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/peripheral/qtf_config_message.h"

namespace qtf_updates {

// Kind 22, media routing domain (8 bytes): @0 MRDomainID, @4 MediaClassID (int32 each).
struct MediaRoutingDomainEntry {
    static constexpr int32_t kKind = qtf_config::kEntryMediaRoutingDomain;
    static constexpr size_t kFixedSize = 8;
    static constexpr size_t kMRDomainID = 0;
    static constexpr size_t kMediaClassID = 4;
    size_t Size() const { return kFixedSize; }
    void Write(qtf_config::EntryWriter& writer) const {
        writer.PutI32(kMRDomainID, m_MRDomainID);
        writer.PutI32(kMediaClassID, m_MediaClassID);
    }

    int32_t m_MRDomainID = -1;
    int32_t m_MediaClassID = -1;
};

}  // namespace qtf_updates
