/*
 * Moves the secret bytes of a record queue into one sealed record and back again. Sealing leaves
 * the queue untouched: it works on copies of the affected records, gathers the secret bytes in
 * span order and writes a span table followed by the protected box. Restoring checks that table
 * against the queue, opens the box and deals the bytes out in the same order, changing the records
 * in place. Both directions use the same context digest and the same mutex-guarded key file
 * setting, so a box opens under the key file that was in force when it was sealed.
 */
#include "foundation/transfer/state_file_secrets.h"

#include <cstring>
#include <mutex>

#include "foundation/lnq/lnq.h"
#include "foundation/transfer/state_file_dump.h"
#include "platform/byte_order.h"
#include "platform/registry_store/protected_value.h"
#include "platform/registry_store/registry_store.h"

namespace transfer {

namespace {

// Four 32-bit fields: record index, offset, length and flags.
constexpr size_t kSpanEntry = 16;
constexpr uint32_t kSpanText = 1;

std::mutex g_KeyLock;
std::string g_KeyFile;

// Returns a copy made under the lock, so a concurrent SetStateSecretsKeyFile cannot change the
// string while the caller uses it.
std::string KeyFile() {
    std::lock_guard<std::mutex> guard(g_KeyLock);
    return g_KeyFile.empty() ? platform::MachineRegistry().KeyFilePath() : g_KeyFile;
}

// Sealing and restoring must pass the same digest; a changed text gives a digest other than the
// one existing files were sealed with.
void Context(uint8_t digest[32]) {
    const std::string text = "QVO/state-file/secrets/1";
    platform::Sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
}

void Blank(uint8_t* at, const SecretSpan& span) {
    std::memset(at, span.text ? '*' : 0, span.length);
}

}  // namespace

void SetStateSecretsKeyFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_KeyLock);
    g_KeyFile = path;
}

void SealStateSecrets(const RecordQueue& queue, std::map<size_t, std::vector<uint8_t>>* copies,
                      std::vector<uint8_t>* sealed) {
    copies->clear();
    sealed->clear();
    const std::vector<SecretSpan> spans = FindSecretSpans(queue);
    if (spans.empty()) return;
    std::vector<uint8_t> secrets;
    for (const SecretSpan& span : spans) {
        // A record with several spans is copied for the first one only; copying it again would
        // bring back bytes already zeroed.
        auto [it, added] = copies->try_emplace(span.record);
        if (added)
            it->second.assign(queue.Record(span.record),
                              queue.Record(span.record) + queue.RecordLength(span.record));
        uint8_t* at = it->second.data() + span.offset;
        secrets.insert(secrets.end(), at, at + span.length);
        std::memset(at, 0, span.length);
    }
    uint8_t context[32];
    Context(context);
    std::vector<uint8_t> box;
    // Spans that are all of length zero leave nothing to protect, and this takes the failure path
    // below without a trace message.
    const int rc = secrets.empty() ? platform::kProtectEmpty
                                   : platform::ProtectValue(KeyFile(), secrets.data(), secrets.size(),
                                                            context, sizeof context, &box);
    // Wiped before the result is looked at, so success and failure both clear the gathered bytes.
    platform::WipeBytes(secrets.data(), secrets.size());
    if (rc != platform::kProtectOk) {
        if (!secrets.empty())
            LNQTraceMessage("State file: the installation key cannot seal secrets (%d); they are left out.",
                            rc);
        // The copies are already zeroed here; this pass turns the text spans into '*'.
        for (const SecretSpan& span : spans) Blank((*copies)[span.record].data() + span.offset, span);
        return;
    }
    const size_t payload = 4 + kSpanEntry * spans.size() + box.size();
    sealed->resize(kRecordHeaderSize + payload);
    EncodeRecordHeader(sealed->data(), {static_cast<uint32_t>(payload), kSealedSecretsRecord, 0});
    uint8_t* out = sealed->data() + kRecordHeaderSize;
    platform::StoreU32(out, static_cast<uint32_t>(spans.size()));
    out += 4;
    for (const SecretSpan& span : spans) {
        platform::StoreU32(out, span.record);
        platform::StoreU32(out + 4, span.offset);
        platform::StoreU32(out + 8, span.length);
        platform::StoreU32(out + 12, span.text ? kSpanText : 0);
        out += kSpanEntry;
    }
    std::memcpy(out, box.data(), box.size());
}

StateSecretsResult RestoreStateSecrets(RecordQueue& queue, const uint8_t* payload, size_t length) {
    std::vector<SecretSpan> spans;
    bool wellFormed = payload != nullptr && length >= 4;
    uint64_t total = 0;
    if (wellFormed) {
        const uint32_t n = platform::LoadU32(payload);
        // Dividing instead of multiplying keeps a huge count from overflowing. A payload of 40
        // bytes admits (40 - 4) / 16 = 2 entries.
        wellFormed = n <= (length - 4) / kSpanEntry;
        for (uint32_t i = 0; wellFormed && i < n; ++i) {
            const uint8_t* e = payload + 4 + kSpanEntry * i;
            SecretSpan span{platform::LoadU32(e), platform::LoadU32(e + 4), platform::LoadU32(e + 8),
                            (platform::LoadU32(e + 12) & kSpanText) != 0};
            // A span lies inside the payload of a record that came before.
            if (span.record >= queue.Count() || span.offset < kRecordHeaderSize ||
                span.offset > queue.RecordLength(span.record) ||
                span.length > queue.RecordLength(span.record) - span.offset) {
                // Spans accepted before this one stay in the list and are blanked below; the bad
                // one must not be used to write.
                wellFormed = false;
                break;
            }
            spans.push_back(span);
            total += span.length;
        }
    }
    std::vector<uint8_t> plain;
    if (wellFormed) {
        // With two spans the box starts at 4 + 2 * 16 = 36.
        const size_t boxAt = 4 + kSpanEntry * spans.size();
        uint8_t context[32];
        Context(context);
        // The plain size must equal the sum of the span lengths, or the copy loop below would read
        // past its end or leave bytes over.
        wellFormed = platform::UnprotectValue(KeyFile(), payload + boxAt, length - boxAt, context,
                                              sizeof context, &plain) == platform::kProtectOk &&
                     plain.size() == total;
    }
    if (!wellFormed) {
        for (const SecretSpan& span : spans) Blank(queue.MutableRecord(span.record) + span.offset, span);
        platform::WipeBytes(plain.data(), plain.size());
        return StateSecretsResult::kRefused;
    }
    size_t at = 0;
    for (const SecretSpan& span : spans) {
        std::memcpy(queue.MutableRecord(span.record) + span.offset, plain.data() + at, span.length);
        at += span.length;
    }
    platform::WipeBytes(plain.data(), plain.size());
    return StateSecretsResult::kRestored;
}

}  // namespace transfer
