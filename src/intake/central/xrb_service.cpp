/*
 * Turns messages of classes 0 and 3 into calls on the XRBServiceActions passed in and keeps no
 * state of its own. Where a body is needed, it is decoded up to the end given by the header's
 * length, and a failed decode leads to RefuseShort before any other action. The side and the
 * synchronized state come from the header's flags, not from the body.
 */
#include "intake/central/xrb_service.h"

namespace xrb_service {
namespace {

void RefuseShort(XRBServiceActions& actions, const XrbHeader& header) {
    actions.Event(kEventShortMessage,
                  {std::to_string(header.messageClass), std::to_string(header.messageType),
                   std::to_string(header.bodyLength)});
}

}  // namespace

void ProcessXRBMsgs(XRBServiceActions& actions, const XrbHeader& header, const uint8_t* body) {
    const uint8_t* end = body + header.bodyLength;
    switch (header.messageType) {
        case ic::kXRBInService:
            actions.SetXRBInService(true);
            actions.Event(kEventInService, {});
            return;
        case ic::kXRBOutOfService:
            actions.SetXRBInService(false);
            actions.Event(kEventOutOfService, {});
            // Comes last, so that the state and the event are already out if this call does not
            // return.
            actions.ExitOutOfService(kOutOfServiceExitCode);
            return;
        case ic::kXRBClockTick: {
            ic::ClockTick tick;
            if (!ic::Decode(body, end, &tick)) return RefuseShort(actions, header);
            actions.ClockTick(tick.time, tick.zoneDelta);
            // Set on every decoded tick, so a tick without the flag also takes the synchronized
            // state back to false.
            actions.SetSynchronized((header.flags & kFlagSynchronized) != 0);
            return;
        }
        case ic::kXRBClientStatus: {
            ic::XRBClientStatus status;
            if (!ic::Decode(body, end, &status)) return RefuseShort(actions, header);
            // The status is not acted on here but rebuilt as class 6, type 6 and sent to the
            // process's own input. Any nonzero status becomes kInService; the side is added from
            // the header.
            ic::QVOClientStatus out;
            out.sideA = (header.flags & kFlagSideA) != 0 ? 1 : 0;
            out.handle = status.handle;
            out.status =
                status.status == 0 ? ic::QVOClientStatus::kOutOfService : ic::QVOClientStatus::kInService;
            uint8_t bytes[ic::QVOClientStatus::kSize];
            ic::Encode(out, bytes);
            // `bytes` is a local array, so the pointer is good only until this case returns.
            actions.SendToOwnInput(ic::kClassQVO, 6, bytes, sizeof bytes);
            return;
        }
        case ic::kXRBOtherSideStatus: {
            ic::OtherSideStatus status;
            if (!ic::Decode(body, end, &status)) return RefuseShort(actions, header);
            // Only a report that the other side is down has an effect. It is passed on directly as
            // a client going out of service, with the opposite side but this process's own handle.
            if (status.up == 0) {
                actions.ProcessXRBClientStatus(!actions.OwnSideA(), actions.OwnXRBHandle(),
                                               ic::QVOClientStatus::kOutOfService);
            }
            return;
        }
        default:
            actions.Event(kEventXRBTypeUnhandled,
                          {std::to_string(header.messageClass), std::to_string(header.messageType)});
            return;
    }
}

void ProcessVKTMsgs(XRBServiceActions& actions, const XrbHeader& header, const uint8_t* body) {
    const bool sideA = (header.flags & kFlagSideA) != 0;
    switch (header.messageType) {
        case 130:
            actions.Event(kEventVKTInitialize, {});
            return;
        case 132: {
            ic::VKTStatus status;
            if (!ic::Decode(body, body + header.bodyLength, &status)) return RefuseShort(actions, header);
            // The event shows any nonzero link value as connected, while VKTServiceState below
            // receives the numbers as decoded.
            auto link = [](uint32_t v) { return v != 0 ? "CONNECTED" : "DISCONNECTED"; };
            actions.Event(kEventVKTStatus,
                          {sideA ? "A" : "B", status.inService != 0 ? "In-Service" : "Out-Of-Service",
                           link(status.link1), link(status.link2)});
            actions.VKTServiceState(sideA, status.inService, status.link1, status.link2);
            return;
        }
        default:
            actions.Event(kEventVKTTypeUnhandled,
                          {std::to_string(header.messageClass), std::to_string(header.messageType)});
            return;
    }
}

}  // namespace xrb_service
