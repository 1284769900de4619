// The events of the intake, each code once: the class dispatch, the XRB service handlers and the
// interface-controller handler (their namespaces qvo_input, xrb_service and ic_handler name them too). A
// received record shorter than its layout raises the configuration's config_events::kEventShortMessage.
#pragma once

#include <cstdint>

namespace intake_events {

// The class dispatch.
inline constexpr uint32_t kEventXRBTypeUnhandled = 0xE1080007;  // class 0
inline constexpr uint32_t kEventVKTTypeUnhandled = 0xE1080005;  // class 3
inline constexpr uint32_t kEventQVOTypeUnhandled = 0xE1080024;  // classes 6 and 78: class and type
inline constexpr uint32_t kEventNoClassHandler = 0xE1080025;    // a class without a handler: class and type
inline constexpr uint32_t kEventUnexpectedChecksum = 0xA108C025;

// The XRB service handlers.
inline constexpr uint32_t kEventVKTStatus = 0x61080003;
inline constexpr uint32_t kEventVKTInitialize = 0x61080004;
inline constexpr uint32_t kEventInService = 0x61080008;
inline constexpr uint32_t kEventOutOfService = 0x61080009;

// The interface-controller handler.
inline constexpr uint32_t kEventICErrorReceived = 0xA108800F;
inline constexpr uint32_t kEventSystemTimeAdjusted = 0x61080036;
inline constexpr uint32_t kEventICErrorSent = 0x21080064;            // the rejected type
inline constexpr uint32_t kEventPreRoutedCallReleased = 0x21080075;  // router call key, 1

}  // namespace intake_events
