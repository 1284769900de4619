// Protected registry values: a text sealed with libsodium's crypto_secretbox under a per-installation key,
// so that a secret never lies in the store file in the clear. The key (32 random bytes) lives in a key file
// of mode 0600 beside the store file, created on first use. Used by RegistryKey for the "SQLLogin" value.
// Neither function logs the text; callers must not trace the plain text either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Results of the two functions.
inline constexpr int kProtectOk = 0;
inline constexpr int kProtectEmpty = -1;    // empty input
inline constexpr int kProtectKeyFile = -2;  // key file missing and not creatable, or not 32 bytes
inline constexpr int kProtectSealed = -3;   // sealed bytes malformed, forged, or sealed under another key
inline constexpr int kProtectLibrary = -4;  // libsodium could not start
// The key file lets other users read or write it (any group or other permission bit) or belongs to another
// user: it is refused and reported (see SetProtectedValueReporter), never used and never replaced.
inline constexpr int kProtectKeyFileExposed = -5;

// Sealed layout: byte 0 version 1; bytes 1..24 nonce; then the secretbox (16-byte tag, then the cipher text,
// as long as the plain text). The box key is BLAKE2b(key = installation key, message = context), so the
// caller's context (for instance a digest of a fixed text) is bound in: opening needs the same context.
inline constexpr uint8_t kProtectedVersion = 1;
inline constexpr size_t kProtectedOverhead = 1 + 24 + 16;

int ProtectValue(const std::string& key_file, const uint8_t* plain, size_t size, const uint8_t* context,
                 size_t context_size, std::vector<uint8_t>* sealed);
// On success *plain holds the text; the caller wipes it when done (WipeBytes).
int UnprotectValue(const std::string& key_file, const uint8_t* sealed, size_t size, const uint8_t* context,
                   size_t context_size, std::vector<uint8_t>* plain);

// Where a refused key file is reported (one text naming the file, its mode and owner). The default writes a
// system log error entry (WriteEventLogEntry) when an event source is open, else a line on standard error.
// Null restores the default.
void SetProtectedValueReporter(std::function<void(const std::string&)> reporter);

// SHA-256 of `size` bytes into out[32].
void Sha256(const uint8_t* data, size_t size, uint8_t out[32]);
// Overwrites memory in a way the compiler keeps.
void WipeBytes(void* data, size_t size);

}  // namespace platform
