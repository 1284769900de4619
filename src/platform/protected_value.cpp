/*
 * Seals byte strings with libsodium's secretbox and opens them again, under a key made from a key
 * file and the caller's context. Both directions check the input, start libsodium, read the key
 * file (creating it when absent), derive the box key, and then encrypt, or verify and decrypt. No
 * key stays in memory between calls: the file is read each time and the derived key is wiped after
 * use.
 */
#include "platform/protected_value.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr size_t kKeySize = crypto_secretbox_KEYBYTES;
static_assert(kKeySize == 32);
static_assert(crypto_secretbox_NONCEBYTES == 24 && crypto_secretbox_MACBYTES == 16);
// Ties the header's constant to the library's sizes: 1 + 24 + 16 = 41 bytes added to each text.
static_assert(kProtectedOverhead == 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);

bool ReadKey(const std::string& path, uint8_t key[kKeySize]) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
    size_t got = 0;
    while (ok && got < kKeySize) {
        ssize_t n = read(fd, key + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 means that the file became shorter after fstat; a partial key counts as a
        // failure.
        if (n <= 0)
            ok = false;
        else
            got += static_cast<size_t>(n);
    }
    close(fd);
    return ok;
}

// Creates the key file with fresh random bytes unless another writer was first (link fails then). The
// temporary name is unique, so that threads and processes creating it at once never collide.
bool CreateKey(const std::string& path) {
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    uint8_t key[kKeySize];
    randombytes_buf(key, sizeof key);
    // The bytes are synced before link gives them the final name, so that name does not appear on
    // a key still unwritten. A short write counts as a failure.
    bool ok = fchmod(fd, 0600) == 0 && write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
              fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    close(fd);
    // Unlike rename, link does not replace an existing file. EEXIST is a success here, because the
    // winner's key is then in place.
    if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    unlink(temp.c_str());
    return ok;
}

bool LoadOrCreateKey(const std::string& path, uint8_t key[kKeySize]) {
    if (ReadKey(path, key)) return true;
    if (access(path.c_str(), F_OK) == 0) return false;  // present but unusable: never replaced
    // The key is read back instead of taken from CreateKey, since the file may hold the bytes of
    // another writer that was first.
    return CreateKey(path) && ReadKey(path, key);
}

// The box key: BLAKE2b keyed with the installation key over the context.
bool BoxKey(const std::string& key_file, const uint8_t* context, size_t context_size, uint8_t box[kKeySize]) {
    uint8_t master[kKeySize];
    if (!LoadOrCreateKey(key_file, master)) return false;
    crypto_generichash(box, kKeySize, context, context_size, master, sizeof master);
    sodium_memzero(master, sizeof master);
    return true;
}

}  // namespace

int ProtectValue(const std::string& key_file, const uint8_t* plain, size_t size, const uint8_t* context,
                 size_t context_size, std::vector<uint8_t>* sealed) {
    if (plain == nullptr || size == 0) return kProtectEmpty;
    // sodium_init returns 1 when the library is already started, so only a negative result is a
    // failure.
    if (sodium_init() < 0) return kProtectLibrary;
    uint8_t box[kKeySize];
    if (!BoxKey(key_file, context, context_size, box)) return kProtectKeyFile;
    sealed->assign(kProtectedOverhead + size, 0);
    (*sealed)[0] = kProtectedVersion;
    uint8_t* nonce = sealed->data() + 1;
    // A new nonce for each call makes two sealings of the same text differ; it is stored in the
    // clear because opening needs it.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain, size, nonce, box);
    sodium_memzero(box, sizeof box);
    return kProtectOk;
}

int UnprotectValue(const std::string& key_file, const uint8_t* sealed, size_t size, const uint8_t* context,
                   size_t context_size, std::vector<uint8_t>* plain) {
    if (sealed == nullptr || size == 0) return kProtectEmpty;
    // Exactly 41 bytes would be an empty text, which ProtectValue does not seal, so that size is
    // refused too.
    if (size <= kProtectedOverhead || sealed[0] != kProtectedVersion) return kProtectSealed;
    if (sodium_init() < 0) return kProtectLibrary;
    uint8_t box[kKeySize];
    if (!BoxKey(key_file, context, context_size, box)) return kProtectKeyFile;
    const uint8_t* nonce = sealed + 1;
    plain->assign(size - kProtectedOverhead, 0);
    // The length covers tag and cipher text: a 5-byte text is sealed in 46 bytes, and 46 - 1 - 24
    // = 21 = 16 + 5.
    int rc = crypto_secretbox_open_easy(plain->data(), nonce + crypto_secretbox_NONCEBYTES,
                                        size - 1 - crypto_secretbox_NONCEBYTES, nonce, box);
    sodium_memzero(box, sizeof box);
    if (rc != 0) {
        sodium_memzero(plain->data(), plain->size());
        plain->clear();
        return kProtectSealed;
    }
    return kProtectOk;
}

void Sha256(const uint8_t* data, size_t size, uint8_t out[32]) {
    if (sodium_init() < 0) return;
    crypto_hash_sha256(out, data, size);
}

void WipeBytes(void* data, size_t size) {
    if (data != nullptr && size != 0) sodium_memzero(data, size);
}

}  // namespace platform
