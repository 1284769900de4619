// The event trace of the CSTA events (CSTADisplayCallEventReports).
#include <cstdio>
#include <cstring>
#include <string>

#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/csta_names.h"

namespace {

// Maps a local connection state to its trace name. The names start at state -1, so the index is
// the state plus one: -1 gives CS_NONE, 3 gives kNames[4], CS_CONNECT. The range check must stay
// in step with the table, because the state comes straight from the event body and would otherwise
// index outside it.
const char* LocalStateName(int32_t state) {
    static const char* const kNames[] = {"CS_NONE",    "CS_NULL", "CS_INITIATE", "CS_ALERTING",
                                         "CS_CONNECT", "CS_HOLD", "CS_QUEUED",   "CS_FAIL"};
    if (state < -1 || state > 6) return "UnkownState";
    return kNames[state + 1];
}

const char* ConnectionTypeName(int32_t type) {
    return type == 0 ? "Static" : type == 1 ? "Dynamic" : "Unknown";
}

// The account info and the authorisation code of a call information event: 32 characters each.
constexpr size_t kCallInformationTextSize = 32;

// Appends one connection with a leading blank, so calls can be chained onto the same text in trace
// order. The fixed buffer holds a short name, the number and a device id of up to 64 characters;
// snprintf cuts off a longer result rather than overrunning it.
void AppendConnection(std::string& text, const char* name, const CSTAConnectionRecord& connection) {
    char part[160];
    std::snprintf(part, sizeof part, " %s=(CID=%d,Dev=%s,Type=%s)", name, connection.callID,
                  connection.deviceID, ConnectionTypeName(connection.deviceIDType));
    text += part;
}

// A plain part: a blank, the name, "=" and the text (a field of 64 characters, read to its first NUL).
void AppendPlain(std::string& text, const char* name, const uint8_t* field) {
    text += " ";
    text += name;
    text += "=";
    text.append(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), 64));
}

// Appends a device as its id followed directly by a tag for its type: id 0x1c of type 70 under the
// name X becomes " X=0x1c(TRUNK)".
void AppendDevice(std::string& text, const char* name, const CSTAExtendedDevice& device) {
    text += " ";
    text += name;
    text += "=";
    // The status decides before the id or type is looked at: when the id is not marked as
    // provided, neither is printed, whatever those fields hold.
    if (device.deviceIDStatus != kDeviceIDProvided) {
        text += "ID_NOT_KNOWN ";
        return;
    }
    text += device.deviceID;
    switch (device.deviceIDType) {
        case 0:
            text += "(DEV)";
            break;
        case 70:
            text += "(TRUNK)";
            break;
        case 71:
            text += "(TRKGRP)";
            break;
        case 72:
            text += "(IPPHONE)";
            break;
        case 73:
            text += "(CTIPORT)";
            break;
        case 74:
            text += "(RTEPOINT)";
            break;
        case 75:
            text += "(EXTRNAL)";
            break;
        case 76:
            text += "(AGENT)";
            break;
        case 77:
            text += "(QUEUE)";
            break;
        case 78:
            text += "(NADEV)";
            break;
        default: {
            char unknown[32];
            std::snprintf(unknown, sizeof unknown, "(\?\?\?%d\?\?\?)", device.deviceIDType);
            text += unknown;
        }
    }
}

}  // namespace

// Builds the trace line in one of two ways. A type with a body layout is printed by walking the
// layout's parts; a type without one is read at fixed offsets in the switch. The result tells
// whether the type was known, not whether the text fitted: snprintf cuts it at the capacity. An
// unknown type still leaves a message in the text.
bool FormatCallEventReport(const CSTAImage& image, uint16_t eventType, const uint8_t* area2, char* text,
                           size_t capacity) {
    const int32_t pid = static_cast<int32_t>(CSTAPeripheralID(image));
    const CSTAEventBodyLayout* layout = FindBodyLayout(eventType);
    if (layout == nullptr) {
        switch (eventType) {
            case 83: {
                // The route request: its current route and calling device (plain texts of 64 characters
                // behind the register and cross-reference ids), its routed call, its selection algorithm and
                // its priority (a byte).
                std::string parts;
                // Offsets count from the start of the fixed part: two ids of 4 bytes, then two
                // texts of 64 put the routed call at 136. A connection takes 72 bytes (call id 4,
                // device id 64, type 4), so the algorithm is at 208 and the priority at 212.
                AppendPlain(parts, "currentRoute", image.Fixed() + 8);
                AppendPlain(parts, "callingDevice", image.Fixed() + 72);
                AppendConnection(parts, "routedCall", ReadBodyConnection(image, 136));
                // The priority byte is widened as a signed value, so 0xFF prints as -1 and not
                // 255.
                std::snprintf(
                    text, capacity,
                    "CSTA_ROUTE_REQUEST(PID=%d): %s RoutingCrossRefID=%d RoutedSelAlgorithm=%d Priority=%d",
                    pid, parts.c_str(), ReadBodyInt32(image, 4), ReadBodyInt32(image, 208),
                    static_cast<int>(static_cast<int8_t>(image.Fixed()[212])));
                return true;
            }
            case 87: {
                // The route end: the cross-reference id and the error value behind the register id.
                const int32_t error = ReadBodyInt32(image, 8);
                std::snprintf(text, capacity,
                              "CSTA_ROUTE_END(PID=%d): RoutingCrossRefID=%d ErrorValue(%d)=%s", pid,
                              ReadBodyInt32(image, 4), error, CSTAErrorName(error));
                return true;
            }
            case 155:
                std::snprintf(text, capacity, "CSTA_ALL_CALLS_CLEARED(PID=%d): cause=%d(%s)", pid,
                              ReadBodyInt32(image, 0), CSTAEventCauseName(ReadBodyInt32(image, 0)));
                return true;
            case 96:
            case 97: {
                // The device takes the first 72 bytes, which puts the cause at 72. Only its id is
                // printed here, without the status check or type tag of AppendDevice.
                const CSTAExtendedDevice device = ReadBodyDevice(image, 0);
                const int32_t cause = ReadBodyInt32(image, 72);
                std::snprintf(text, capacity, "%s(PID=%d): Dev=%s cause=%d(%s)",
                              eventType == 96 ? "CSTA_BACK_IN_SERVICE" : "CSTA_OUT_OF_SERVICE", pid,
                              device.deviceID, cause, CSTAEventCauseName(cause));
                return true;
            }
            case 158: {
                // The greeting's call, then its type and event code words.
                std::string parts;
                AppendConnection(parts, "AGCall", ReadBodyConnection(image, 0));
                std::snprintf(text, capacity, "CSTA_CALL_AGENT_GREETING (PID=%d) -  %s type %s eventCode %s",
                              pid, parts.c_str(), GreetingActionName(ReadBodyInt32(image, 72)),
                              GreetingEventCauseName(ReadBodyInt32(image, 76)));
                return true;
            }
            case 205:
            case 206:
            case 207:
            case 208: {
                // Recording connection @0, recording device @72, cause @144.
                static const char* const kNames[] = {
                    "CSTA_RECORDING_STARTED_EVENT", "CSTA_RECORDING_ENDED_EVENT",
                    "CSTA_RECORDING_FAILED_EVENT", "CSTA_RECORDING_TARGET_INFO_EVENT"};
                std::string parts;
                AppendConnection(parts, "RecordingConn", ReadBodyConnection(image, 0));
                AppendDevice(parts, "RecordingDev", ReadBodyDevice(image, 72));
                // Of the four recording events only the failed one (207) prints its cause. The
                // name index is the type less 205, so the table must keep the order of the types.
                if (eventType == 207)
                    std::snprintf(text, capacity, "%s (PID=%d): %s cause=%d", kNames[eventType - 205], pid,
                                  parts.c_str(), ReadBodyInt32(image, 144));
                else
                    std::snprintf(text, capacity, "%s (PID=%d): %s", kNames[eventType - 205], pid,
                                  parts.c_str());
                return true;
            }
            // Reached only by a type that has neither a body layout nor a case above.
            default:
                std::snprintf(text, capacity,
                              "CSTADisplayCallEventReports: Unknown callEventReport %d specified.",
                              eventType);
                return false;
        }
    }
    std::string parts;
    for (int i = 0; i < layout->partCount; ++i) {
        const BodyPart& part = layout->parts[i];
        if (part.kind == BodyPartKind::kConnection) {
            AppendConnection(parts, part.name, ReadBodyConnection(image, PartOffset(*layout, i)));
        } else {
            AppendDevice(parts, part.name, ReadBodyDevice(image, PartOffset(*layout, i)));
        }
    }
    ConnectionList list;
    // The party list is read only for layouts that carry one, and its parties are added only when
    // the read succeeds. They follow the fixed parts, in list order.
    if (layout->connectionList && ReadConnectionList(image, *layout, area2, &list)) {
        for (int32_t i = 0; i < list.count; ++i) AppendConnection(parts, "Party", list.Connection(i));
    }
    // Both words sit where the layout puts them, so their offsets differ between event types. The
    // call information text below prints neither.
    const int32_t state = ReadBodyInt32(image, LocalConnectionInfoOffset(*layout));
    const int32_t cause = ReadBodyInt32(image, CauseOffset(*layout));
    if (eventType == 68) {
        // The account info and the authorisation code (32 characters each) follow the parts.
        const uint8_t* after = image.Fixed() + PartOffset(*layout, layout->partCount);
        // The length is bounded because a text filling all 32 characters has no NUL of its own; an
        // unbounded read would run on into the authorisation code, which starts right behind it.
        const std::string account(reinterpret_cast<const char*>(after),
                                  strnlen(reinterpret_cast<const char*>(after), kCallInformationTextSize));
        const char* code = reinterpret_cast<const char*>(after + kCallInformationTextSize);
        const std::string authorisation(code, strnlen(code, kCallInformationTextSize));
        std::snprintf(text, capacity, "CSTA_CALL_INFORMATION(PID=%d): %s accountInfo=%s authorisationCode=%s",
                      pid, parts.c_str(), account.c_str(), authorisation.c_str());
    } else if (eventType == 67) {
        // ConnCID is the call id of the first listed party, or -1 when the list is empty; the
        // count is tested first so that no missing entry is read.
        std::snprintf(text, capacity, "CSTA_TRANSFERRED(PID=%d): %s ConnCID=%d localConnInfo(%d)=%s cause=%d",
                      pid, parts.c_str(), list.count > 0 ? list.Connection(0).callID : -1, state,
                      LocalStateName(state), cause);
    } else if (eventType == 56) {
        std::snprintf(text, capacity, "CSTA_CONNECTION_CLEARED (PID=%d): %s localConnInfo(%d)=%s cause=%d",
                      pid, parts.c_str(), state, LocalStateName(state), cause);
    } else {
        // Every other event with a layout shares this form and takes its name from the layout.
        std::snprintf(text, capacity, "%s(PID=%d): %s localConnInfo(%d)=%s cause=%d", layout->traceName, pid,
                      parts.c_str(), state, LocalStateName(state), cause);
    }
    return true;
}

// Formats into a stack buffer, so a trace longer than 2047 characters is cut. The result is
// ignored on purpose of the format: for an unknown type the text holds the message saying so, and
// that is traced instead.
void CSTATraceCallEventReport(const CSTAImage& image, uint16_t eventType) {
    char text[2048];
    FormatCallEventReport(image, eventType, image.Area2(), text, sizeof text);
    // The text goes in as an argument, not as the format, since device ids and account texts from
    // the wire may contain percent signs.
    LNQTraceMessage("%s", text);
}
