// Secrets in capture records. A captured message that carries a password (the agent rows of a
// configuration section: Password and Enc2Password; the agent records of the CTI and QTF configuration
// messages; the password of a third-party set-agent-state request from a CTI client and to the QTF) is
// written with those bytes zeroed in place and sealed under the installation key
// (platform/registry_store/protected_value.h) in a trailer behind the message, so the capture file never
// holds the clear text while a playback on the same installation reads the exact input.
//
// Protected record: the reserved word at offset 4 is kSecretsSealed, and the record (32 + L bytes as
// usual) is followed by the trailer:
//   n x {u32 offset in the record, u32 length}   the secret ranges, in order, not overlapping
//   S bytes                                        the sealed secret bytes, concatenated in range order
//   @-12 u32 n  @-8 u32 S  @-4 u32 "QVOS" (0x534F5651)
// When the key cannot be used the secrets are only zeroed (reserved word kSecretsRemoved, no trailer): the
// clear text is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

inline constexpr uint32_t kSecretsSealed = 0x53434553;   // "SECS"
inline constexpr uint32_t kSecretsRemoved = 0x52434553;  // "SECR"
inline constexpr uint32_t kSecretsTrailerMagic = 0x534F5651;

struct SecretRange {
    uint32_t offset = 0;  // in the body
    uint32_t length = 0;
};

// The ranges of the body of a message (header: the 16-byte XRB or frame header) that hold secrets, in
// order; none for a message without secrets or one that cannot be read (it is captured as it is).
std::vector<SecretRange> FindSecrets(bool input, const uint8_t* header16, const uint8_t* body,
                                     size_t bodyLength);

// Seals the secrets of one capture record (record layout of qvo_capture.h) in place; a record without
// secrets is left as it is.
void ProtectRecordSecrets(bool input, std::vector<uint8_t>* record);

enum class RestoreResult { kPlain, kRestored, kRemoved, kRefused };
// A record read back (buffer of `*length` bytes): a protected record gets its secrets back and *length
// becomes 32 + L. kRemoved: the secrets were not kept (the record is usable without them, zeroed);
// kRefused: a malformed trailer or one sealed under another key (the caller drops the record).
RestoreResult RestoreRecordSecrets(uint8_t* record, size_t* length);

// The key file (default: the machine registry's key file); empty restores the default.
void SetCaptureKeyFile(const std::string& path);

}  // namespace capture
