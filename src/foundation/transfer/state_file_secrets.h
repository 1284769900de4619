// Secrets in state files. A state written to a file keeps the secret members of its objects (agent
// passwords, state_file_dump.h) out of the file in the clear: their bytes are written zeroed, and a last
// record of type kSealedSecretsRecord carries them sealed under the installation key
// (platform/registry_store/protected_value.h). Loading the file on the same installation puts them back
// before the objects are built; elsewhere, or from a damaged record, the secrets stay blank (texts of '*').
// The state sent to the partner side is not sealed: it is never written to a kept file.
//
// Sealed record payload, little-endian:
//   @0 u32 n, then n x {u32 record index, u32 offset in the record, u32 length, u32 flags (bit 0: text)}
//   then the sealed bytes of the spans, concatenated in span order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/state_records/transfer_record.h"

namespace transfer {

// The records of `queue` as a state file holds them: each record with secret members is copied into
// *copies (by record index) with those bytes zeroed, and *sealed becomes the whole sealed record (empty when
// there are no secrets). When the key cannot be used, no sealed record is made and the copies hold the
// texts as '*': the clear text never reaches the file.
void SealStateSecrets(const RecordQueue& queue, std::map<size_t, std::vector<uint8_t>>* copies,
                      std::vector<uint8_t>* sealed);

enum class StateSecretsResult { kRestored, kRefused };
// Puts the sealed secrets of a sealed record's payload back into the records of `queue`. kRefused: a
// malformed payload, or one sealed under another key; the spans that lie inside their records are then
// blanked (texts '*').
StateSecretsResult RestoreStateSecrets(RecordQueue& queue, const uint8_t* payload, size_t length);

// The key file (default: the machine registry's key file); empty restores the default.
void SetStateSecretsKeyFile(const std::string& path);

}  // namespace transfer
