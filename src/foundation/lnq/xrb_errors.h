// Result codes of the XRB client library (facility 0x104): one constant per code and the table of their
// names and texts. They live here, below the client, because the LNQ library answers with them while no
// client is installed; the client in transport and every caller use these constants.
#pragma once

#include <cstdint>

#include "platform/error_table.h"

inline constexpr uint32_t kXrbErrorNotRegistered = 0xE1043F00;
inline constexpr uint32_t kXrbErrorCaptureOn = 0xE1043F01;
inline constexpr uint32_t kXrbErrorCaptureOff = 0xE1043F02;
inline constexpr uint32_t kXrbErrorClientKey = 0xE1043F03;
inline constexpr uint32_t kXrbErrorBadVersion = 0xE1043F04;
inline constexpr uint32_t kXrbErrorAlreadyRegistered = 0xE1043F05;
inline constexpr uint32_t kXrbErrorProcessConfig = 0xE1043F06;
inline constexpr uint32_t kXrbErrorOutputThread = 0xE1043F07;
inline constexpr uint32_t kXrbStatusRegistered = 0x61043F08;
inline constexpr uint32_t kXrbErrorNoResponse = 0xE1043F09;
inline constexpr uint32_t kXrbErrorMessageTooLong = 0xE1043F0A;
inline constexpr uint32_t kXrbErrorUnexpectedResponse = 0xE1043F0B;
inline constexpr uint32_t kXrbErrorBadPriority = 0xE1043F0D;

inline constexpr platform::ErrorInfo kXrbErrors[] = {
    {kXrbErrorNotRegistered, "kXrbErrorNotRegistered", "no client registered"},
    {kXrbErrorCaptureOn, "kXrbErrorCaptureOn", "message capture already on"},
    {kXrbErrorCaptureOff, "kXrbErrorCaptureOff", "message capture not on"},
    {kXrbErrorClientKey, "kXrbErrorClientKey",
     "client registry key or a value in it cannot be read; unknown client name"},
    {kXrbErrorBadVersion, "kXrbErrorBadVersion", "registration record of a version other than 1"},
    {kXrbErrorAlreadyRegistered, "kXrbErrorAlreadyRegistered", "client already registered"},
    {kXrbErrorProcessConfig, "kXrbErrorProcessConfig", "XRB process configuration cannot be read"},
    {kXrbErrorOutputThread, "kXrbErrorOutputThread", "output thread cannot be started"},
    {kXrbStatusRegistered, "kXrbStatusRegistered", "registered (informational status of the XRB process)"},
    {kXrbErrorNoResponse, "kXrbErrorNoResponse", "no response from the XRB process"},
    {kXrbErrorMessageTooLong, "kXrbErrorMessageTooLong", "message body longer than 4012 bytes"},
    {kXrbErrorUnexpectedResponse, "kXrbErrorUnexpectedResponse",
     "unexpected response or packet from the XRB process"},
    {kXrbErrorBadPriority, "kXrbErrorBadPriority", "priority 3 or higher"},
};

// The entry of an XRB code, or null for a code of another facility.
constexpr const platform::ErrorInfo* FindXrbError(uint32_t code) {
    return platform::FindError(kXrbErrors, code);
}
