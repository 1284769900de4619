/*
 * Seals and opens registry values with libsodium's secretbox, and refuses a key file that other
 * users could reach. ProtectValue and UnprotectValue both derive a box key from the key file and
 * the caller's context; the file is read on each call, checked for owner and mode before its bytes
 * are used, and created when absent. The result code of the key step passes unchanged to the
 * caller, so an exposed key file can be told from a missing or malformed one. The only state
 * shared between calls is the reporter for refusals, guarded by its own mutex.
 */
#include "platform/registry_store/protected_value.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/event_log.h"

namespace platform {

namespace {

constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
static_assert(kKeySize == 32);
static_assert(crypto_secretbox_NONCEBYTES == 24 && crypto_secretbox_MACBYTES == 16);
static_assert(kProtectedOverhead == 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);

std::mutex g_reporter_mu;
std::function<void(const std::string&)> g_reporter;

// The reporter is copied under the lock and called without it, so it may itself call
// SetProtectedValueReporter without a deadlock, and a slow one does not hold up other threads.
void ReportRefusal(const std::string& text) {
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> lock(g_reporter_mu);
        reporter = g_reporter;
    }
    if (reporter) {
        reporter(text);
        return;
    }
    if (!WriteEventLogEntry(EventLogType::kError, 0, 0, text, 0)) std::fprintf(stderr, "%s\n", text.c_str());
}

// The key must be private to this process's user: owned by it, no group or other permission bits.
bool KeyFileIsPrivate(const std::string& path, const struct stat& st) {
    // The mask drops the file type bits and keeps the permissions: for mode 0640, 0640 & 077 =
    // 040, so the file is refused; 0600 leaves 0 and passes if the owner matches.
    const unsigned mode = static_cast<unsigned>(st.st_mode & 07777);
    if (st.st_uid == geteuid() && (mode & 077) == 0) return true;
    // The buffer holds only fixed words and three numbers. The path is joined as a std::string, so
    // a long one is not cut off.
    char text[160];
    std::snprintf(text, sizeof text, ": mode %04o, owner uid %u (this process runs as uid %u)", mode,
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
    ReportRefusal("Protected-value key file " + path + " refused, it must be private to its owner" + text);
    return false;
}

// kExposed is kept apart from kUnusable because only an unusable result may lead to creating a
// key.
enum class KeyRead { kOk, kUnusable, kExposed };

KeyRead ReadKey(const std::string& path, uint8_t key[kKeySize]) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return KeyRead::kUnusable;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return KeyRead::kUnusable;
    }
    // The check uses the status of the open descriptor, not of the path, so it describes the very
    // file that is read below even if the name is replaced meanwhile. It comes before the size
    // check, so an exposed file is reported whatever its length.
    if (!KeyFileIsPrivate(path, st)) {
        close(fd);
        return KeyRead::kExposed;
    }
    bool ok = S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
    size_t got = 0;
    while (ok && got < kKeySize) {
        ssize_t n = read(fd, key + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            got += static_cast<size_t>(n);
    }
    close(fd);
    // A read that stopped halfway leaves key bytes in the caller's buffer, so they are wiped.
    if (!ok) sodium_memzero(key, kKeySize);
    return ok ? KeyRead::kOk : KeyRead::kUnusable;
}

// Creates the key file with fresh random bytes unless another writer was first (link fails then). The
// temporary name is unique, so that threads and processes creating it at once never collide.
bool CreateKey(const std::string& path) {
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    uint8_t key[kKeySize];
    randombytes_buf(key, sizeof key);
    bool ok = fchmod(fd, 0600) == 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
              fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    close(fd);
    // link fails when the name exists, where rename would replace the file. EEXIST counts as
    // success, as another writer's key is then ready to be read.
    if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    unlink(temp.c_str());
    return ok;
}

// kProtectOk, kProtectKeyFile or kProtectKeyFileExposed.
int LoadOrCreateKey(const std::string& path, uint8_t key[kKeySize]) {
    KeyRead read = ReadKey(path, key);
    // A key is created only when nothing exists at the path. The second ReadKey fetches what is
    // really in the file, perhaps another writer's bytes, and runs the privacy check on it as
    // well.
    if (read == KeyRead::kUnusable && access(path.c_str(), F_OK) != 0 && CreateKey(path))
        read = ReadKey(path, key);  // present but unusable files are never replaced
    if (read == KeyRead::kExposed) return kProtectKeyFileExposed;
    return read == KeyRead::kOk ? kProtectOk : kProtectKeyFile;
}

// The box key: BLAKE2b keyed with the installation key over the context.
int BoxKey(const std::string& key_file, const uint8_t* context, size_t context_size, uint8_t box[kKeySize]) {
    uint8_t master[kKeySize];
    const int rc = LoadOrCreateKey(key_file, master);
    if (rc != kProtectOk) return rc;
    // The context is hashed in, so values sealed under different contexts have different box keys
    // although the key file is the same.
    crypto_generichash(box, kKeySize, context, context_size, master, sizeof master);
    sodium_memzero(master, sizeof master);
    return kProtectOk;
}

}  // namespace

int ProtectValue(const std::string& key_file, const uint8_t* plain, size_t size, const uint8_t* context,
                 size_t context_size, std::vector<uint8_t>* sealed) {
    if (plain == nullptr || size == 0) return kProtectEmpty;
    if (sodium_init() < 0) return kProtectLibrary;
    uint8_t box[kKeySize];
    if (const int rc = BoxKey(key_file, context, context_size, box); rc != kProtectOk) return rc;
    // The vector gets its full size first, because the nonce pointer taken below would dangle
    // after a reallocation.
    sealed->assign(kProtectedOverhead + size, 0);
    (*sealed)[0] = kProtectedVersion;
    uint8_t* nonce = sealed->data() + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain, size, nonce, box);
    sodium_memzero(box, sizeof box);
    return kProtectOk;
}

int UnprotectValue(const std::string& key_file, const uint8_t* sealed, size_t size, const uint8_t* context,
                   size_t context_size, std::vector<uint8_t>* plain) {
    if (sealed == nullptr || size == 0) return kProtectEmpty;
    // At least one byte of cipher text must follow the 41 bytes of overhead; a value of 41 bytes
    // or less is refused before the key file is touched.
    if (size <= kProtectedOverhead || sealed[0] != kProtectedVersion) return kProtectSealed;
    if (sodium_init() < 0) return kProtectLibrary;
    uint8_t box[kKeySize];
    if (const int rc = BoxKey(key_file, context, context_size, box); rc != kProtectOk) return rc;
    const uint8_t* nonce = sealed + 1;
    plain->assign(size - kProtectedOverhead, 0);
    // secretbox checks the tag before it decrypts, so a changed byte, another key or another
    // context all end in the same failure.
    int rc = crypto_secretbox_open_easy(plain->data(), nonce + crypto_secretbox_NONCEBYTES,
                                        size - 1 - crypto_secretbox_NONCEBYTES, nonce, box);
    sodium_memzero(box, sizeof box);
    if (rc != 0) {
        sodium_memzero(plain->data(), plain->size());
        // After a failure the caller gets an empty vector, not a buffer of the expected length.
        plain->clear();
        return kProtectSealed;
    }
    return kProtectOk;
}

void SetProtectedValueReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard<std::mutex> lock(g_reporter_mu);
    g_reporter = std::move(reporter);
}

void Sha256(const uint8_t* data, size_t size, uint8_t out[32]) {
    if (sodium_init() < 0) return;
    crypto_hash_sha256(out, data, size);
}

void WipeBytes(void* data, size_t size) {
    if (data != nullptr && size != 0) sodium_memzero(data, size);
}

}  // namespace platform
