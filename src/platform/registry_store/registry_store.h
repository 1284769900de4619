// The machine registry: a tree of keys with typed values, kept in one human-readable text file per simulated
// machine below the runtime directory (see registry_text.h for the form). Every process of the machine shares
// the file; each process keeps the tree in memory, reloads it when the file changes (inotify) and writes it
// atomically (temporary file and rename under a lock file). Key and value names compare without regard to
// letter case and are stored as first given. Callers reach keys through handles (RegHandle); RegistryKey in
// foundation/registry_key.h is the usual way in.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_table.h"

namespace platform {

// Value types, with the numbers the store file's hex(N) form and every caller use.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

// Change notification filters: which changes wake a watch.
inline constexpr uint32_t REG_NOTIFY_CHANGE_NAME = 0x1;        // a subkey was added or deleted
inline constexpr uint32_t REG_NOTIFY_CHANGE_ATTRIBUTES = 0x2;  // never raised by this store; accepted
inline constexpr uint32_t REG_NOTIFY_CHANGE_LAST_SET = 0x4;    // a value was set or deleted
inline constexpr uint32_t REG_NOTIFY_CHANGE_SECURITY = 0x8;    // never raised by this store; accepted

// Access rights of a handle (bit values as the registry's). Only setting values, deleting and creating
// subkeys are checked: a handle without kKeySetValue cannot write values.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyNotify = 0x0010;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWrite = 0x20006;
inline constexpr uint32_t kKeyAllAccess = 0xF003F;

// Result codes (0 = done); the numbers are those registry callers print and compare. One line per code:
// constant, number, text.
#define QVO_REGISTRY_ERROR_LIST(X)                                                           \
    X(kRegOk, 0, "done")                                                                     \
    X(kRegNotFound, 2, "the key or value does not exist")                                    \
    X(kRegAccessDenied, 5, "the handle lacks the right the call needs")                      \
    X(kRegInvalidHandle, 6, "null or closed handle")                                         \
    X(kRegWriteFailed, 29, "the store file could not be written")                            \
    X(kRegInvalidParameter, 87, "bad name, type or size")                                    \
    X(kRegAlreadyExists, 183, "the save target exists")                                      \
    X(kRegMoreData, 234, "the caller's buffer is too small; the size holds the size needed") \
    X(kRegTimeout, 258, "a watch's wait timed out")                                          \
    X(kRegNoMoreItems, 259, "the enumeration index is past the end")                         \
    X(kRegBadStore, 1009, "the store (or restore) file is malformed; writes are refused")    \
    X(kRegKeyDeleted, 1018, "the handle's key was deleted")                                  \
    X(kRegCancelled, 1223, "the watch was cancelled or its store closed")                    \
    X(kRegTypeMismatch, 1629, "a typed reader found a value of another type")

#define QVO_REGISTRY_ERROR_CONSTANT(name, code, text) inline constexpr uint32_t name = code;
QVO_REGISTRY_ERROR_LIST(QVO_REGISTRY_ERROR_CONSTANT)
#undef QVO_REGISTRY_ERROR_CONSTANT

#define QVO_REGISTRY_ERROR_ENTRY(name, code, text) ErrorInfo{code, #name, text},
inline constexpr ErrorInfo kRegistryErrors[] = {QVO_REGISTRY_ERROR_LIST(QVO_REGISTRY_ERROR_ENTRY)};
#undef QVO_REGISTRY_ERROR_ENTRY

// The entry of a registry result code, or null for a code the store does not name.
constexpr const ErrorInfo* FindRegistryError(uint32_t code) {
    return FindError(kRegistryErrors, code);
}

class RegistryStore;

// An open key: the store and the key's path from the store's root. A handle stays valid until it is closed;
// when its key is deleted, calls on it answer kRegKeyDeleted. Handles of a store must be closed before the
// store is destroyed. The predefined root handles (RegistryStore::Root, kLocalMachine) are never freed.
struct RegistryKeyHandle {
    RegistryStore* store = nullptr;  // null only for kLocalMachine, resolved to MachineRegistry()
    std::vector<std::string> path;   // key names from the root, as given when opened
    uint32_t access = kKeyAllAccess;
    bool predefined = false;
    uint32_t magic = 0;
};
using RegHandle = RegistryKeyHandle*;

// Marker of the local machine's root: stands for MachineRegistry().Root().
extern RegistryKeyHandle local_machine_root_marker;
inline constexpr RegHandle kLocalMachine = &local_machine_root_marker;

// Numbers of a key (QueryRegistryKeyInfo); lengths in characters, without terminator.
struct RegistryKeyInfo {
    uint32_t subkeys = 0;
    uint32_t max_subkey_name = 0;
    uint32_t values = 0;
    uint32_t max_value_name = 0;
    uint32_t max_value_data = 0;  // bytes
};

struct RegistryNode;
struct RegistryChange;

// One store file. All methods are thread-safe. Creating the object loads the file (a missing file is an
// empty registry) and starts a thread that watches the file's directory.
class RegistryStore {
  public:
    // `reporter` receives load errors (see SetErrorReporter); null writes them to the standard error stream.
    explicit RegistryStore(std::string file_path, std::function<void(const std::string&)> reporter = nullptr);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Predefined handle of the store's root (the machine-wide tree); never closed.
    RegHandle Root() { return &root_handle_; }
    const std::string& FilePath() const { return path_; }
    // Per-installation key file of the protected values, beside the store file (created on first use).
    std::string KeyFilePath() const;

    // kRegOk, or kRegBadStore with the reason (naming the file and line) while the file on disk is malformed.
    // While malformed, the last good tree (or an empty one) is served and every write is refused, so that the
    // file is never overwritten.
    uint32_t LoadState(std::string* reason) const;
    // Where load errors are reported; by default they are written to the standard error stream.
    void SetErrorReporter(std::function<void(const std::string&)> reporter);
    // Number of times the tree was (re)loaded from the file, the first load included.
    uint64_t LoadCount() const;

    // Access for the handle functions below and the change watches; not for general use.
    struct Access;

  private:
    friend struct Access;
    struct FileIdentity {
        bool exists = false;
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtime_sec = 0, mtime_nsec = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct WatchState;

    static FileIdentity IdentityOf(const struct stat& st);
    FileIdentity StatFile() const;
    // Reloads when the file differs from what was loaded; signals the watches of what changed (outside the
    // lock the caller holds: the matched watches are appended to `wake`). Returns kRegOk or kRegBadStore.
    uint32_t SyncLocked(std::vector<std::shared_ptr<WatchState>>* wake);
    // Runs `mutate` on a copy of the tree and, when it answers kRegOk and the copy differs, writes the copy
    // and makes it the tree. Handles the lock file, reload and notification.
    uint32_t Modify(const std::function<uint32_t(RegistryNode& root)>& mutate);
    uint32_t WriteFileLocked(const RegistryNode& root, FileIdentity* written);
    void Report(const std::string& text);
    void CollectWatchesLocked(const std::vector<RegistryChange>& changes,
                              std::vector<std::shared_ptr<WatchState>>* wake);
    static void Wake(const std::vector<std::shared_ptr<WatchState>>& wake);
    void WatchThread();
    // A fork (a death test's child, say) must not copy a tree's lock while a watch thread holds it: the
    // stores with a watch thread are listed, and each fork takes their locks first and lets go of them in
    // both processes after (pthread_atfork).
    static void ListForFork(RegistryStore* store, bool listed);
    static void LockForFork();
    static void UnlockAfterFork();

    std::string path_;
    std::string dir_;
    std::string base_;
    RegistryKeyHandle root_handle_;

    mutable std::mutex mu_;
    std::unique_ptr<RegistryNode> root_;
    FileIdentity loaded_;        // identity of the file the tree came from (or was written as)
    FileIdentity refused_file_;  // identity of the malformed file, when refused_
    bool refused_ = false;
    std::string refusal_;
    uint64_t load_count_ = 0;
    std::function<void(const std::string&)> reporter_;
    std::vector<std::shared_ptr<WatchState>> watches_;

    int inotify_fd_ = -1;
    int wake_fd_ = -1;
    std::thread thread_;

    friend class RegistryChangeWatch;
};

// The store of this machine: "registry.reg" in the runtime directory, opened on its first use there.
RegistryStore& MachineRegistry();

// ---- handle functions: each returns kRegOk or a result code ----

// The store a handle belongs to (kLocalMachine: MachineRegistry()); null for an invalid handle.
RegistryStore* StoreOfKey(RegHandle key);

// Opens `path` (names separated by '\'; empty names are skipped; null or empty = the parent itself) below
// `parent`. The new handle must be closed with CloseRegistryKey.
uint32_t OpenRegistryKey(RegHandle parent, const char* path, uint32_t access, RegHandle* out);
// As OpenRegistryKey, creating the missing keys on the way; *created (when given) tells whether the last one
// was new.
uint32_t CreateRegistryKey(RegHandle parent, const char* path, uint32_t access, RegHandle* out,
                           bool* created = nullptr);
uint32_t CloseRegistryKey(RegHandle key);
// Type and data of a value (null or empty name = the key's default value). With data null only type and size
// are answered. With a buffer smaller than the value: kRegMoreData and *size = the size needed.
uint32_t QueryRegistryValue(RegHandle key, const char* name, uint32_t* type, void* data, uint32_t* size);
// Stores the bytes as given (REG_SZ data is expected to hold its terminating NUL).
uint32_t SetRegistryValue(RegHandle key, const char* name, uint32_t type, const void* data, uint32_t size);
uint32_t DeleteRegistryValue(RegHandle key, const char* name);
// Deletes the subkey `path` below `key` with everything under it.
uint32_t DeleteRegistryKey(RegHandle key, const char* path);
uint32_t QueryRegistryKeyInfo(RegHandle key, RegistryKeyInfo* info);
// Subkeys enumerate in name order (letter case ignored), values in the order they were created.
uint32_t EnumRegistrySubKey(RegHandle key, uint32_t index, std::string* name);
uint32_t EnumRegistryValue(RegHandle key, uint32_t index, std::string* name, uint32_t* type);
// Writes are on disk when the call returns; this only checks the handle.
uint32_t FlushRegistryKey(RegHandle key);
// Writes the key's subtree to `file` in the store's text form, paths relative to the key ("[]" is the key
// itself); kRegAlreadyExists when the file exists.
uint32_t SaveRegistryKey(RegHandle key, const std::string& file);
// Replaces the key's values and subkeys by those of a file written by SaveRegistryKey (or by hand).
// A malformed file is refused with kRegBadStore and changes nothing.
uint32_t RestoreRegistryKey(RegHandle key, const std::string& file);

// Change notification of one key's values (or, with `subtree`, of everything below the key). A watch stays
// armed: a change caught while nobody waits is kept (once) and answered by the next Wait, so no change is
// lost between two waits. Changes made by any process through the store file, by hand edits of the file, and
// by this process are caught.
class RegistryChangeWatch {
  public:
    RegistryChangeWatch();
    ~RegistryChangeWatch();
    RegistryChangeWatch(const RegistryChangeWatch&) = delete;
    RegistryChangeWatch& operator=(const RegistryChangeWatch&) = delete;

    // Starts watching (a watch armed before is disarmed first). `filter` holds REG_NOTIFY_CHANGE_* bits.
    uint32_t Arm(RegHandle key, bool subtree, uint32_t filter);
    void Disarm();
    // Called once for every caught change on the thread that caught it (the writer, or the store's watch
    // thread), outside the store's lock, before a waiter is woken for that change. Must not destroy the
    // watch.
    void SetCallback(std::function<void()> callback);
    // Blocks until a change was caught since arming or since the last Wait answered; clears it. timeout_ms <
    // 0 waits without limit. kRegOk, kRegTimeout, kRegCancelled (Cancel, or the store closed) or
    // kRegInvalidHandle (not armed).
    uint32_t Wait(int32_t timeout_ms = -1);
    // Wakes a waiter with kRegCancelled; later waits answer kRegCancelled until the next Arm.
    void Cancel();
    // Changes caught since arming.
    uint64_t SignalCount() const;

  private:
    std::shared_ptr<RegistryStore::WatchState> state_;
    RegistryStore* store_ = nullptr;
};

}  // namespace platform
