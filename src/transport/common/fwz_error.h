// The result codes of the FWZ library: its own codes (facility 0x103) and the socket and system codes it
// returns. Each code's constant, name and text are written once, in FWZ_ERROR_LIST; the constants and the
// table kFwzErrors are both made from that list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/error_table.h"

// X(constant, code, text)
#define FWZ_ERROR_LIST(X)                                                                                   \
    X(FWZ_E_NOT_STARTED, 0xE1030002, "the library is not started")                                          \
    X(FWZ_E_NO_CONNECTION, 0xE1030003, "no connection has this identifier")                                 \
    X(FWZ_E_NOT_ACCEPTING, 0xE1030004, "the identifier is not a listening connection that accepts")         \
    X(FWZ_E_THREAD, 0xE1030005, "thread creation failed")                                                   \
    X(FWZ_E_BUFFER_TOO_SMALL, 0xE1030006, "the buffer is too small for the packet (the packet stays)")      \
    X(FWZ_E_INVALID_HANDSHAKE, 0xE1030007, "invalid handshake or invalid GJV connect message")              \
    X(FWZ_E_BAD_SERVICE, 0xE1030008, "a service name that is neither known nor decimal")                    \
    X(FWZ_E_HANDSHAKE_TIMEOUT, 0xE1030009, "the handshake did not arrive in time")                          \
    X(FWZ_E_CLEANUP, 0xE103000A, "closed by FWZCleanup")                                                    \
    X(FWZ_E_NO_FIRST_HEARTBEAT, 0xE103000B, "the first heartbeat did not arrive")                           \
    X(FWZ_E_DISCONNECTED, 0xE103000C, "disconnected by the caller, or the block vanished during a call")    \
    X(FWZ_E_HEARTBEAT_SEND, 0xE103000D, "heartbeat send error")                                             \
    X(FWZ_E_HEARTBEAT_RECV, 0xE103000E, "heartbeat receive error")                                          \
    X(FWZ_E_HEARTBEAT_LOSS, 0xE103000F, "heartbeat loss")                                                   \
    X(FWZ_E_NO_HEARTBEAT_PORT, 0xE1030010, "no free UDP heartbeat port")                                    \
    X(FWZ_E_ACCEPT_QUEUE_FULL, 0xE1030011, "the listener's accept queue is full")                           \
    X(FWZ_E_LISTEN_ENDED, 0xE1030012, "a listen thread has ended")                                          \
    X(FWZ_E_GJV_PEER_ENDED, 0xE1030013, "the GJV peer process has ended")                                   \
    X(FWZ_E_GJV_PEER_CLOSED, 0xE1030014, "the GJV peer closed its socket")                                  \
    X(FWZ_E_GJV_LOCAL_CLOSED, 0xE1030015, "the local GJV socket was closed")                                \
    X(FWZ_E_GJV_CLOSED, 0xE1030016, "a GJV socket is closed")                                               \
    X(FWZ_E_GJV_ABANDONED, 0xE1030017, "a GJV socket mutex was abandoned")                                  \
    X(FWZ_E_GJV_ALREADY_OPEN, 0xE1030018, "a GJV socket object is already open")                            \
    X(FWZ_E_BAD_RTT_PACKET, 0xE1030019, "a malformed RTT packet")                                           \
    X(FWZ_E_SHORT_SEND, 0xE103001A, "an overlapped send transferred fewer bytes than asked")                \
    X(FWZ_E_BROKEN, 0xE103001F, "the connection was broken while waiting, or closed without an error code") \
    X(FWZ_E_OVERLAPPED_BREAK, 0xE1030023, "an overlapped break has been started")                           \
    X(FWZ_WSAEFAULT, 10014, "bad address or length")                                                        \
    X(FWZ_WSAEINVAL, 10022, "invalid argument")                                                             \
    X(FWZ_WSAEWOULDBLOCK, 10035, "the send would have to wait")                                             \
    X(FWZ_WSAEOPNOTSUPP, 10045, "operation not supported on this connection")                               \
    X(FWZ_WSAENOBUFS, 10055, "no buffer space")                                                             \
    X(FWZ_WSAENOTCONN, 10057, "not connected")                                                              \
    X(FWZ_WSAETIMEDOUT, 10060, "timed out")                                                                 \
    X(FWZ_WSAEDISCON, 10101, "the peer closed the connection")                                              \
    X(FWZ_ERROR_INVALID_HANDLE, 6, "invalid handle")                                                        \
    X(FWZ_ERROR_NOT_ENOUGH_MEMORY, 8, "not enough memory")                                                  \
    X(FWZ_ERROR_BAD_ENVIRONMENT, 10, "the pool or timer manager is not started, or already started")        \
    X(FWZ_ERROR_BAD_ARGUMENTS, 160, "bad arguments")                                                        \
    X(FWZ_WAIT_TIMEOUT, 258, "a wait for a thread to report timed out")

// Turns one row of the list into a typed constant, for example FWZ_WSAEINVAL into an inline
// constexpr uint32_t of value 10022; the text is ignored here. The constants are inline so that
// each source including this header may hold the same definition without a clash at link time. The
// library's own codes do not fit a signed 32-bit integer, so code that stores or compares them
// must stay with uint32_t. In 0xE1030002 the facility 0x103 sits in bits 16 to 27 and the code's
// own number, 2, in the low 16 bits.
#define FWZ_ERROR_CONSTANT(name, code, text) inline constexpr uint32_t name = code;
// Expands the whole list once for the constants; the table below expands it again with another
// macro, so a new row gets its constant and its table entry together, and the two cannot drift
// apart. A name used twice stops the build as a redefinition, but a number used twice under
// different names compiles, so a new code has to be checked against the list by hand. The table
// takes each name from the spelling of the constant, so renaming a constant also changes the name
// reported for it.
FWZ_ERROR_LIST(FWZ_ERROR_CONSTANT)
#undef FWZ_ERROR_CONSTANT

#define FWZ_ERROR_ENTRY(name, code, text) platform::ErrorInfo{code, #name, text},
inline constexpr platform::ErrorInfo kFwzErrors[] = {FWZ_ERROR_LIST(FWZ_ERROR_ENTRY)};
#undef FWZ_ERROR_ENTRY

// The entry of an FWZ result code, or null for a code the library does not name.
constexpr const platform::ErrorInfo* FwzFindError(uint32_t code) {
    // One search covers both kinds of code, because their ranges lie apart: the system and socket
    // codes end at 10101 and the library's own begin at 0xE1030002. Success, 0, has no row, so
    // callers must expect null for it as well. The socket codes use the Winsock numbers, not the
    // errno values of Linux: a timeout is 10060 here, while ETIMEDOUT is 110. A raw errno
    // therefore has to be translated first, or it may match an unrelated row, as ENXIO, which is
    // 6, would match the invalid handle entry.
    return platform::FindError(kFwzErrors, code);
}
