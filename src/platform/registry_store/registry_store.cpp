/*
 * Keeps a tree of keys and values in memory, backed by one text file that several processes may
 * share. The handle functions resolve a handle to its store and then read the tree under mu_, or
 * change it through Modify, which locks out other processes, reloads, edits a copy, writes the
 * file and only then adopts the copy. A thread watches the directory and reloads when the file
 * changes. Each reload or write is compared with the tree before it, and the differences select
 * the watches to wake. Reports and callbacks run after mu_ is released.
 */
#include "platform/registry_store/registry_store.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/machine/runtime_dir.h"
#include "platform/registry_store/registry_text.h"
#include "platform/registry_store/registry_tree.h"
#include "platform/thread.h"

namespace platform {

// With its null store and zero magic this object would fail the check in Access::Resolve;
// kLocalMachine is exchanged for the machine store's root handle before that check.
RegistryKeyHandle local_machine_root_marker{nullptr, {}, kKeyAllAccess, true, 0};

namespace {

constexpr uint32_t kHandleMagic = 0x52454748;  // "REGH"

// On false errno still holds the cause from read, which SyncLocked puts into its message; *out may
// then hold part of the file.
bool ReadWholeFd(int fd, std::string* out) {
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buf, static_cast<size_t>(n));
    }
}

// write may take fewer bytes than asked, so the loop goes on from the first byte not yet written.
bool WriteAllFd(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes each level in turn: "/var/lib/x" tries "/var", "/var/lib" and "/var/lib/x". The search
// starts at pos + 1, which passes over the leading slash. The results are ignored because a
// directory that exists makes mkdir fail as well.
void MakeDirectories(const std::string& dir) {
    if (dir.empty()) return;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (!partial.empty()) mkdir(partial.c_str(), 0755);
    }
}

// Splits a key path on '\\'; empty names are skipped. False for a name the store refuses
// (RegistryKeyNameFault).
bool SplitPath(const char* path, std::vector<std::string>* parts) {
    parts->clear();
    // A null path gives no names and is no error; DeleteRegistryKey refuses the empty list itself.
    if (path == nullptr) return true;
    std::string current;
    // The terminating NUL is handled like a separator, so the last name is checked and stored
    // before the return.
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!current.empty()) {
                if (RegistryKeyNameFault(current) != nullptr) return false;
                parts->push_back(current);
            }
            current.clear();
            if (*p == '\0') return true;
            continue;
        }
        current.push_back(*p);
    }
}

std::vector<std::string> Folded(const std::vector<std::string>& path) {
    std::vector<std::string> folded;
    folded.reserve(path.size());
    for (const std::string& part : path) folded.push_back(FoldRegistryName(part));
    return folded;
}

// Compares whole names, so {"a", "bc"} is not under {"a", "b"}. A path counts as under itself.
bool IsUnder(const std::vector<std::string>& path, const std::vector<std::string>& top) {
    if (path.size() < top.size()) return false;
    for (size_t i = 0; i < top.size(); ++i) {
        if (path[i] != top[i]) return false;
    }
    return true;
}

}  // namespace

// Shared by a RegistryChangeWatch and its store's list through shared_ptr, so Wake can still use a
// state whose watch was disarmed meanwhile. mu guards the fields that Wait looks at. The callback
// has its own mutex so that it can run without mu being held; as Wake holds callback_mu during the
// call, a callback must not set the callback of its own watch or destroy that watch.
struct RegistryStore::WatchState {
    std::mutex mu;
    std::condition_variable cv;
    RegistryStore* store = nullptr;  // set while armed
    std::vector<std::string> path;   // folded; fixed while registered with a store
    bool subtree = false;
    uint32_t filter = 0;
    bool pending = false;
    bool cancelled = false;
    uint64_t signals = 0;
    std::mutex callback_mu;
    std::function<void()> callback;
};

// What has to run after the store's lock is released: watches to wake and load errors to report.
struct RegistryStore::Access {
    std::vector<std::shared_ptr<WatchState>> wake;
    std::vector<std::string> reports;

    // Each handle function passes through here. The null test comes first, as key is dereferenced
    // below; using kLocalMachine opens the machine store if it is not open yet.
    static uint32_t Resolve(RegHandle key, RegistryStore** store) {
        if (key == nullptr) return kRegInvalidHandle;
        if (key == kLocalMachine) key = MachineRegistry().Root();
        if (key->magic != kHandleMagic || key->store == nullptr) return kRegInvalidHandle;
        *store = key->store;
        return kRegOk;
    }
    static RegHandle Real(RegHandle key) { return key == kLocalMachine ? MachineRegistry().Root() : key; }
    static std::mutex& Mutex(RegistryStore* s) { return s->mu_; }
    static RegistryNode& Tree(RegistryStore* s) { return *s->root_; }
    static uint32_t Modify(RegistryStore* s, const std::function<uint32_t(RegistryNode&)>& mutate) {
        return s->Modify(mutate);
    }
};

// ---- the store ----

RegistryStore::RegistryStore(std::string file_path, std::function<void(const std::string&)> reporter)
    : path_(std::move(file_path)), root_(new RegistryNode), reporter_(std::move(reporter)) {
    size_t slash = path_.rfind('/');
    // "/a/b.reg" gives the directory "/a", "/b.reg" gives "/", and a bare "b.reg" gives ".".
    dir_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
    base_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // The root handle is a member of the store and is marked predefined, so CloseRegistryKey does
    // not delete it.
    root_handle_ = RegistryKeyHandle{this, {}, kKeyAllAccess, true, kHandleMagic};
    MakeDirectories(dir_);

    Access deferred;
    {
        std::lock_guard<std::mutex> lock(mu_);
        SyncLocked(&deferred.wake);
        if (refused_) deferred.reports.push_back(refusal_);
    }
    // Report takes mu_ itself, so the texts wait until the block above has released it.
    for (const std::string& text : deferred.reports) Report(text);

    // Without the watch thread the store still serves and writes; only changes made by other processes
    // are then not seen until this process writes.
    inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The directory is watched, not the file: each write replaces the file by rename, and a watch
    // on the file would stay with the old inode.
    if (inotify_fd_ < 0 || wake_fd_ < 0 ||
        inotify_add_watch(inotify_fd_, dir_.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
        Report("registry store " + path_ +
               ": cannot watch the directory for changes: " + std::strerror(errno));
        return;
    }
    if (!LaunchThread(&thread_, [this] { WatchThread(); })) {
        Report("registry store " + path_ + ": cannot start the thread that watches for changes");
        return;
    }
    ListForFork(this, true);
}

RegistryStore::~RegistryStore() {
    if (thread_.joinable()) {
        // Taken off the fork list first, so that a fork from another thread does not lock the
        // mutex of a store being destroyed.
        ListForFork(this, false);
        uint64_t one = 1;
        ssize_t n = write(wake_fd_, &one, sizeof one);
        (void)n;
        // The thread polls both descriptors, so it must have ended before they are closed.
        thread_.join();
    }
    if (inotify_fd_ >= 0) close(inotify_fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
    std::vector<std::shared_ptr<WatchState>> watches;
    {
        std::lock_guard<std::mutex> lock(mu_);
        watches.swap(watches_);
    }
    for (const auto& w : watches) {
        std::lock_guard<std::mutex> lock(w->mu);
        // The watch objects may outlive the store. With the pointer cleared, a later Disarm does
        // not touch the store, and a thread in Wait returns with kRegCancelled unless a change is
        // still pending.
        w->store = nullptr;
        w->cancelled = true;
        w->cv.notify_all();
    }
}

std::string RegistryStore::KeyFilePath() const {
    return path_ + ".key";
}

// Answers from the last sync and does not look at the file again.
uint32_t RegistryStore::LoadState(std::string* reason) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (reason != nullptr) *reason = refused_ ? refusal_ : std::string();
    return refused_ ? kRegBadStore : kRegOk;
}

void RegistryStore::SetErrorReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard<std::mutex> lock(mu_);
    reporter_ = std::move(reporter);
}

uint64_t RegistryStore::LoadCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return load_count_;
}

// Must be called without mu_, which it locks to copy the reporter. The reporter then runs unlocked
// and may call the store.
void RegistryStore::Report(const std::string& text) {
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> lock(mu_);
        reporter = reporter_;
    }
    if (reporter) {
        reporter(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

RegistryStore::FileIdentity RegistryStore::IdentityOf(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = static_cast<uint64_t>(st.st_size);
    id.mtime_sec = st.st_mtim.tv_sec;
    id.mtime_nsec = st.st_mtim.tv_nsec;
    return id;
}

// A file that cannot be examined gets the default identity, the same one that SyncLocked records
// when it loads a missing file.
RegistryStore::FileIdentity RegistryStore::StatFile() const {
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) return FileIdentity{};
    return IdentityOf(st);
}

// Brings the tree up to date with the file; the caller holds mu_. On a refusal root_ keeps the
// last good tree, so reads go on while Modify fails with kRegBadStore. Watches to wake are only
// collected, for the caller to wake after unlocking.
uint32_t RegistryStore::SyncLocked(std::vector<std::shared_ptr<WatchState>>* wake) {
    FileIdentity now = StatFile();
    // Before the first load loaded_ may equal the identity of a missing file, so the load count
    // decides whether a load is still due.
    if (!refused_ && now == loaded_ && load_count_ != 0) return kRegOk;
    // A refused file is not parsed again until its identity changes.
    if (refused_ && now == refused_file_) return kRegBadStore;

    // Read through one descriptor so that the identity recorded is that of the bytes parsed.
    std::string text;
    FileIdentity id;
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        bool ok = fstat(fd, &st) == 0 && ReadWholeFd(fd, &text);
        // Saved before close, which may overwrite errno.
        int err = errno;
        close(fd);
        if (!ok) {
            refused_ = true;
            // The identity from StatFile is recorded, because the fstat on the descriptor may be
            // what failed.
            refused_file_ = now;
            refusal_ = "registry store " + path_ + ": cannot read: " + std::strerror(err);
            return kRegBadStore;
        }
        id = IdentityOf(st);
    } else if (errno != ENOENT) {
        int err = errno;
        refused_ = true;
        refused_file_ = now;
        refusal_ = "registry store " + path_ + ": cannot open: " + std::strerror(err);
        return kRegBadStore;
    }

    // Parsed into a separate tree, so a file with an error halfway through leaves root_ untouched.
    // A missing file takes this path too, with an empty text.
    auto fresh = std::make_unique<RegistryNode>();
    std::string error;
    if (!ParseRegistryText(text, fresh.get(), &error)) {
        refused_ = true;
        refused_file_ = id;
        refusal_ = "registry store " + path_ + ": " + error + " (file refused and left as it is)";
        return kRegBadStore;
    }
    std::vector<RegistryChange> changes;
    std::vector<std::string> path;
    // The comparison must come before the move below, which destroys the old tree.
    DiffRegistryTrees(root_.get(), fresh.get(), &path, &changes);
    root_ = std::move(fresh);
    loaded_ = id;
    refused_ = false;
    refusal_.clear();
    ++load_count_;
    CollectWatchesLocked(changes, wake);
    return kRegOk;
}

void RegistryStore::CollectWatchesLocked(const std::vector<RegistryChange>& changes,
                                         std::vector<std::shared_ptr<WatchState>>* wake) {
    for (const auto& w : watches_) {
        for (const RegistryChange& c : changes) {
            // path, subtree and filter are read without the watch's own mutex: Arm sets them under
            // mu_ before it lists the watch, and they do not change while it is listed.
            bool here = c.path == w->path;
            bool below = w->subtree && IsUnder(c.path, w->path);
            if ((here || below) && (c.kinds & w->filter)) {
                wake->push_back(w);
                // One matching change is enough: a save that alters ten values adds the watch once
                // and signals it once.
                break;
            }
        }
    }
}

// The callback runs before a waiter is woken, so a waiter that wakes sees the callback's work done.
void RegistryStore::Wake(const std::vector<std::shared_ptr<WatchState>>& wake) {
    for (const auto& w : wake) {
        {
            // Held during the call, so the destructor of the watch waits for a running callback
            // before it clears it.
            std::lock_guard<std::mutex> lock(w->callback_mu);
            if (w->callback) w->callback();
        }
        std::lock_guard<std::mutex> lock(w->mu);
        // pending is a flag and signals a counter: two changes before the next Wait make one Wait
        // return, while SignalCount gives 2.
        w->pending = true;
        ++w->signals;
        w->cv.notify_all();
    }
}

// The new text goes to a temporary file that is synced and then renamed, so a reader finds either
// the old file or the new one whole. The temporary name is fixed; the file lock taken in Modify
// keeps two processes from writing it together.
uint32_t RegistryStore::WriteFileLocked(const RegistryNode& root, FileIdentity* written) {
    std::string text = FormatRegistryText(root);
    std::string temp = path_ + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return kRegWriteFailed;
    struct stat st;
    // The identity is taken before the rename, which keeps inode, size and modification time, so
    // it equals what StatFile finds afterwards under the final name.
    bool ok = WriteAllFd(fd, text) && fsync(fd) == 0 && fstat(fd, &st) == 0;
    close(fd);
    if (!ok || rename(temp.c_str(), path_.c_str()) != 0) {
        unlink(temp.c_str());
        return kRegWriteFailed;
    }
    // Syncing the directory makes the rename itself last through a power loss. A failure here is
    // not reported, as the new file is already in place.
    int dfd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    *written = IdentityOf(st);
    return kRegOk;
}

// The single path for changes made through this store. mutate works on a copy and may fail at any
// point: memory and file change only when it returns kRegOk, the trees differ and the write
// succeeds. It runs with mu_ and the file lock held, so it must not call a handle function on the
// same store.
uint32_t RegistryStore::Modify(const std::function<uint32_t(RegistryNode& root)>& mutate) {
    Access deferred;
    uint32_t rc = kRegOk;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The lock has a file of its own, because the store file is replaced at each write and a
        // lock on it would stay with the old inode.
        std::string lock_path = path_ + ".lock";
        int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock_fd < 0) return kRegWriteFailed;
        while (flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        bool was_refused = refused_;
        // Syncing under the file lock takes in what another process wrote last; otherwise the
        // write below would undo that change.
        rc = SyncLocked(&deferred.wake);
        if (refused_ && !was_refused) deferred.reports.push_back(refusal_);
        if (rc == kRegOk) {
            std::unique_ptr<RegistryNode> copy = root_->Clone();
            rc = mutate(*copy);
            std::vector<RegistryChange> changes;
            std::vector<std::string> path;
            if (rc == kRegOk) DiffRegistryTrees(root_.get(), copy.get(), &path, &changes);
            // An edit that changes nothing writes no file and wakes no watch.
            if (rc == kRegOk && !changes.empty()) {
                FileIdentity written;
                rc = WriteFileLocked(*copy, &written);
                if (rc == kRegOk) {
                    root_ = std::move(copy);
                    // With the new identity recorded, the watch thread finds nothing to reload
                    // when the event for this rename arrives.
                    loaded_ = written;
                    CollectWatchesLocked(changes, &deferred.wake);
                }
            }
        }
        flock(lock_fd, LOCK_UN);
        close(lock_fd);
    }
    for (const std::string& text : deferred.reports) Report(text);
    // Runs even if rc is an error, since the sync may have found changes by another process that
    // the watches have to hear of.
    Wake(deferred.wake);
    return rc;
}

void RegistryStore::WatchThread() {
    alignas(struct inotify_event) char buf[8192];
    for (;;) {
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // The destructor's write to wake_fd_ ends the thread.
        if (n < 0 || (fds[0].revents & POLLIN)) return;
        bool ours = false;
        // Reads until the non-blocking descriptor is empty, so a burst of events leads to one
        // sync.
        for (;;) {
            ssize_t len = read(inotify_fd_, buf, sizeof buf);
            if (len <= 0) break;
            for (char* p = buf; p < buf + len;) {
                auto* ev = reinterpret_cast<struct inotify_event*>(p);
                // The directory also reports the .tmp and .lock files; only events with the store
                // file's own name count.
                if (ev->len > 0 && base_ == ev->name) ours = true;
                // After an overflow events are lost, so the file is taken as changed; if it was
                // not, SyncLocked finds the same identity and returns.
                if (ev->mask & IN_Q_OVERFLOW) ours = true;
                // Records differ in length: the header is followed by len bytes of name, padding
                // included. "registry.reg" is padded to 16 bytes, so its record takes 16 + 16 =
                // 32.
                p += sizeof(struct inotify_event) + ev->len;
            }
        }
        if (!ours) continue;
        Access deferred;
        {
            std::lock_guard<std::mutex> lock(mu_);
            bool was_refused = refused_;
            FileIdentity before = refused_file_;
            SyncLocked(&deferred.wake);
            // Reports once for each refused file: when the store becomes refused, or when a
            // different refused file has taken the place of the last.
            if (refused_ && (!was_refused || !(before == refused_file_)))
                deferred.reports.push_back(refusal_);
        }
        for (const std::string& text : deferred.reports) Report(text);
        Wake(deferred.wake);
    }
}

namespace {

struct ForkList {
    std::mutex lock;
    std::vector<RegistryStore*> stores;
};

// Never destroyed: a fork may come while static objects are destroyed.
ForkList& TheForkList() {
    static auto* list = new ForkList;
    return *list;
}

}  // namespace

void RegistryStore::ListForFork(RegistryStore* store, bool listed) {
    static std::once_flag once;
    // Handlers given to pthread_atfork cannot be taken back, so they are installed once and work
    // through the list.
    std::call_once(once, [] { pthread_atfork(&LockForFork, &UnlockAfterFork, &UnlockAfterFork); });
    ForkList& list = TheForkList();
    std::lock_guard<std::mutex> hold(list.lock);
    if (listed) {
        list.stores.push_back(store);
    } else {
        list.stores.erase(std::remove(list.stores.begin(), list.stores.end(), store), list.stores.end());
    }
}

// No thread takes the list's lock while it holds a tree's lock, so the order here cannot deadlock.
void RegistryStore::LockForFork() {
    ForkList& list = TheForkList();
    list.lock.lock();
    // Holding each listed tree's lock across the fork means that the child does not inherit one
    // locked by a thread that does not exist there.
    for (RegistryStore* store : list.stores) store->mu_.lock();
}

// Runs in the parent and in the child. The list's lock is held since LockForFork, so the same
// stores are still listed.
void RegistryStore::UnlockAfterFork() {
    ForkList& list = TheForkList();
    for (auto it = list.stores.rbegin(); it != list.stores.rend(); ++it) (*it)->mu_.unlock();
    list.lock.unlock();
}

RegistryStore& MachineRegistry() {
    // One store per runtime directory, opened when it is first used there: a process sets its directory once,
    // a test program runs its tests in directories of their own. Never destroyed: threads that watch a store
    // may outlive static destruction, and handles opened in a store keep it.
    static std::mutex mu;
    static std::map<std::string, RegistryStore*>* stores = new std::map<std::string, RegistryStore*>;
    const std::string path = RuntimePath("registry.reg");
    std::lock_guard<std::mutex> lock(mu);
    // A reference to the map slot: a new path gives a null pointer, filled in place on the next
    // line. mu stays held during the opening, so two first users get the same store.
    RegistryStore*& store = (*stores)[path];
    if (store == nullptr) store = new RegistryStore(path);
    return *store;
}

// ---- handle functions ----

namespace {

using Access = RegistryStore::Access;

// Runs `body` on the key's node under the store's lock.
template <typename Body>
uint32_t WithNode(RegHandle key, Body body) {
    RegistryStore* store = nullptr;
    uint32_t rc = Access::Resolve(key, &store);
    if (rc != kRegOk) return rc;
    RegHandle real = Access::Real(key);
    std::lock_guard<std::mutex> lock(Access::Mutex(store));
    // A handle keeps a path, not a node pointer, because a reload or an edit replaces the whole
    // tree. The key is looked up at each use, and a deleted one answers kRegKeyDeleted.
    RegistryNode* node = Access::Tree(store).Find(real->path);
    if (node == nullptr) return kRegKeyDeleted;
    // The body runs with mu_ held, so it must not call Modify or another handle function on this
    // store, and the node must not be kept after it returns.
    return body(*node);
}

// The handle is allocated here and freed by CloseRegistryKey. Its path is absolute within the
// store: the parent's names followed by the new ones.
RegHandle NewHandle(RegistryStore* store, const std::vector<std::string>& base,
                    const std::vector<std::string>& parts, uint32_t access) {
    auto* h = new RegistryKeyHandle;
    h->store = store;
    h->path = base;
    h->path.insert(h->path.end(), parts.begin(), parts.end());
    h->access = access;
    h->magic = kHandleMagic;
    return h;
}

}  // namespace

RegistryStore* StoreOfKey(RegHandle key) {
    RegistryStore* store = nullptr;
    return Access::Resolve(key, &store) == kRegOk ? store : nullptr;
}

namespace {

// The common start of opening and creating: *out cleared, the path split, the parent resolved.
uint32_t StartOpen(RegHandle parent, const char* path, RegHandle* out, std::vector<std::string>* parts,
                   RegistryStore** store, RegHandle* real) {
    if (out == nullptr) return kRegInvalidParameter;
    *out = nullptr;
    if (!SplitPath(path, parts)) return kRegInvalidParameter;
    const uint32_t rc = Access::Resolve(parent, store);
    if (rc != kRegOk) return rc;
    *real = Access::Real(parent);
    return kRegOk;
}

}  // namespace

uint32_t OpenRegistryKey(RegHandle parent, const char* path, uint32_t access, RegHandle* out) {
    std::vector<std::string> parts;
    RegistryStore* store = nullptr;
    RegHandle real = nullptr;
    uint32_t rc = StartOpen(parent, path, out, &parts, &store, &real);
    if (rc != kRegOk) return rc;
    // Only the existence is checked. If the key is deleted right afterwards, the new handle
    // answers kRegKeyDeleted at its next use.
    rc = WithNode(real, [&](RegistryNode& node) { return node.Find(parts) ? kRegOk : kRegNotFound; });
    if (rc != kRegOk) return rc;
    *out = NewHandle(store, real->path, parts, access);
    return kRegOk;
}

uint32_t CreateRegistryKey(RegHandle parent, const char* path, uint32_t access, RegHandle* out,
                           bool* created) {
    if (created != nullptr) *created = false;
    std::vector<std::string> parts;
    RegistryStore* store = nullptr;
    RegHandle real = nullptr;
    uint32_t rc = StartOpen(parent, path, out, &parts, &store, &real);
    if (rc != kRegOk) return rc;
    bool exists = false;
    // An existing key is found without taking the file lock or writing, and opening it does not
    // need the right to create subkeys.
    rc = WithNode(real, [&](RegistryNode& node) {
        exists = node.Find(parts) != nullptr;
        return kRegOk;
    });
    if (rc != kRegOk) return rc;
    if (!exists) {
        if ((real->access & kKeyCreateSubKey) == 0) return kRegAccessDenied;
        // The look above and the edit are two steps, and another thread or process may create the
        // key in between. made records whether this call added a key, so *created stays false in
        // that case.
        bool made = false;
        rc = Access::Modify(store, [&](RegistryNode& root) {
            RegistryNode* node = root.Find(real->path);
            if (node == nullptr) return kRegKeyDeleted;
            // Adds each missing level: if only A exists, the path A\B\C adds B and C in one write.
            for (const std::string& part : parts) {
                RegistryNode* next = node->FindSubKey(part);
                if (next == nullptr) {
                    next = node->AddSubKey(part);
                    made = true;
                }
                node = next;
            }
            return kRegOk;
        });
        if (rc != kRegOk) return rc;
        if (created != nullptr) *created = made;
    }
    *out = NewHandle(store, real->path, parts, access);
    return kRegOk;
}

uint32_t CloseRegistryKey(RegHandle key) {
    if (key == nullptr) return kRegInvalidHandle;
    if (key == kLocalMachine) return kRegOk;
    if (key->magic != kHandleMagic) return kRegInvalidHandle;
    if (key->predefined) return kRegOk;
    key->magic = 0;
    delete key;
    return kRegOk;
}

// With null data only the size is returned. If the buffer is too small nothing is copied: for a
// 10-byte value and *size 4 the call sets *size to 10 and returns kRegMoreData, with *type already
// filled in. A null name means the value with the empty name.
uint32_t QueryRegistryValue(RegHandle key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    if (data != nullptr && size == nullptr) return kRegInvalidParameter;
    std::string value_name = name == nullptr ? "" : name;
    return WithNode(key, [&](RegistryNode& node) {
        const RegistryValue* v = node.FindValue(value_name);
        if (v == nullptr) return kRegNotFound;
        if (type != nullptr) *type = v->type;
        uint32_t needed = static_cast<uint32_t>(v->data.size());
        if (data == nullptr) {
            if (size != nullptr) *size = needed;
            return kRegOk;
        }
        if (*size < needed) {
            *size = needed;
            return kRegMoreData;
        }
        // An empty vector may give a null data pointer, which memcpy must not get even for a
        // length of 0.
        if (needed != 0) std::memcpy(data, v->data.data(), needed);
        *size = needed;
        return kRegOk;
    });
}

uint32_t SetRegistryValue(RegHandle key, const char* name, uint32_t type, const void* data, uint32_t size) {
    if (data == nullptr && size != 0) return kRegInvalidParameter;
    RegistryStore* store = nullptr;
    uint32_t rc = Access::Resolve(key, &store);
    if (rc != kRegOk) return rc;
    RegHandle real = Access::Real(key);
    // The right is checked on the handle, before Modify takes any lock.
    if ((real->access & kKeySetValue) == 0) return kRegAccessDenied;
    std::string value_name = name == nullptr ? "" : name;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(bytes, bytes + size);
    return Access::Modify(store, [&](RegistryNode& root) {
        RegistryNode* node = root.Find(real->path);
        if (node == nullptr) return kRegKeyDeleted;
        node->SetValue(value_name, type, copy);
        return kRegOk;
    });
}

uint32_t DeleteRegistryValue(RegHandle key, const char* name) {
    RegistryStore* store = nullptr;
    uint32_t rc = Access::Resolve(key, &store);
    if (rc != kRegOk) return rc;
    RegHandle real = Access::Real(key);
    if ((real->access & kKeySetValue) == 0) return kRegAccessDenied;
    std::string value_name = name == nullptr ? "" : name;
    return Access::Modify(store, [&](RegistryNode& root) {
        RegistryNode* node = root.Find(real->path);
        if (node == nullptr) return kRegKeyDeleted;
        // kRegNotFound makes Modify drop the copy, so a failed delete writes nothing.
        return node->RemoveValue(value_name) ? kRegOk : kRegNotFound;
    });
}

uint32_t DeleteRegistryKey(RegHandle key, const char* path) {
    std::vector<std::string> parts;
    // At least one name is required, since parts.back() and the range up to end() - 1 are
    // undefined on an empty list.
    if (!SplitPath(path, &parts) || parts.empty()) return kRegInvalidParameter;
    RegistryStore* store = nullptr;
    uint32_t rc = Access::Resolve(key, &store);
    if (rc != kRegOk) return rc;
    RegHandle real = Access::Real(key);
    return Access::Modify(store, [&](RegistryNode& root) {
        RegistryNode* node = root.Find(real->path);
        if (node == nullptr) return kRegKeyDeleted;
        std::vector<std::string> parent(parts.begin(), parts.end() - 1);
        RegistryNode* up = node->Find(parent);
        if (up == nullptr) return kRegNotFound;
        // The map is keyed by folded names, so the spelling given need not match the stored one.
        // The key goes together with everything below it.
        return up->subkeys.erase(FoldRegistryName(parts.back())) ? kRegOk : kRegNotFound;
    });
}

// The counts and maxima come from one locked pass and so fit together. Lengths are in bytes
// without a terminating NUL, so a caller using C strings adds one.
uint32_t QueryRegistryKeyInfo(RegHandle key, RegistryKeyInfo* info) {
    if (info == nullptr) return kRegInvalidParameter;
    return WithNode(key, [&](RegistryNode& node) {
        *info = RegistryKeyInfo{};
        info->subkeys = static_cast<uint32_t>(node.subkeys.size());
        for (const auto& [folded, child] : node.subkeys) {
            info->max_subkey_name =
                std::max<uint32_t>(info->max_subkey_name, static_cast<uint32_t>(child->name.size()));
        }
        info->values = static_cast<uint32_t>(node.values.size());
        for (const RegistryValue& v : node.values) {
            info->max_value_name =
                std::max<uint32_t>(info->max_value_name, static_cast<uint32_t>(v.name.size()));
            info->max_value_data =
                std::max<uint32_t>(info->max_value_data, static_cast<uint32_t>(v.data.size()));
        }
        return kRegOk;
    });
}

// Each call locks separately, so keys added or deleted between two calls shift the positions, and
// a loop over the indexes may miss or repeat a name.
uint32_t EnumRegistrySubKey(RegHandle key, uint32_t index, std::string* name) {
    if (name == nullptr) return kRegInvalidParameter;
    return WithNode(key, [&](RegistryNode& node) {
        if (index >= node.subkeys.size()) return kRegNoMoreItems;
        auto it = node.subkeys.begin();
        std::advance(it, index);
        *name = it->second->name;
        return kRegOk;
    });
}

uint32_t EnumRegistryValue(RegHandle key, uint32_t index, std::string* name, uint32_t* type) {
    if (name == nullptr) return kRegInvalidParameter;
    return WithNode(key, [&](RegistryNode& node) {
        if (index >= node.values.size()) return kRegNoMoreItems;
        *name = node.values[index].name;
        if (type != nullptr) *type = node.values[index].type;
        return kRegOk;
    });
}

uint32_t FlushRegistryKey(RegHandle key) {
    // Modify has synced the file before it returns, so there is nothing left to write; the call
    // only checks the handle and its key.
    return WithNode(key, [](RegistryNode&) { return kRegOk; });
}

uint32_t SaveRegistryKey(RegHandle key, const std::string& file) {
    if (file.empty()) return kRegInvalidParameter;
    std::string text;
    // The text is made under the lock and written after it, so slow disk access does not hold up
    // other users of the store.
    uint32_t rc = WithNode(key, [&](RegistryNode& node) {
        text = FormatRegistryText(node);
        return kRegOk;
    });
    if (rc != kRegOk) return rc;
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? kRegAlreadyExists : kRegWriteFailed;
    bool ok = WriteAllFd(fd, text) && fsync(fd) == 0;
    close(fd);
    if (!ok) {
        // O_EXCL showed that this call created the file, so removing it cannot delete anybody
        // else's.
        unlink(file.c_str());
        return kRegWriteFailed;
    }
    return kRegOk;
}

uint32_t RestoreRegistryKey(RegHandle key, const std::string& file) {
    RegistryStore* store = nullptr;
    uint32_t rc = Access::Resolve(key, &store);
    if (rc != kRegOk) return rc;
    RegHandle real = Access::Real(key);
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kRegNotFound;
    std::string text;
    bool ok = ReadWholeFd(fd, &text);
    close(fd);
    if (!ok) return kRegNotFound;
    // Read and parsed before Modify, so a bad file fails without taking the store's locks and
    // leaves the key as it was.
    auto loaded = std::make_unique<RegistryNode>();
    std::string error;
    if (!ParseRegistryText(text, loaded.get(), &error)) return kRegBadStore;
    return Access::Modify(store, [&](RegistryNode& root) {
        RegistryNode* node = root.Find(real->path);
        if (node == nullptr) return kRegKeyDeleted;
        std::unique_ptr<RegistryNode> copy = loaded->Clone();
        // Replaces all values and subkeys instead of merging them; the key keeps its own name.
        // Watches still wake only for what really differs.
        node->values = std::move(copy->values);
        node->subkeys = std::move(copy->subkeys);
        return kRegOk;
    });
}

// ---- change watches ----

RegistryChangeWatch::RegistryChangeWatch() : state_(std::make_shared<RegistryStore::WatchState>()) {}

RegistryChangeWatch::~RegistryChangeWatch() {
    Disarm();
    // Waits for a callback that is still running. A Wake that comes later with the shared state
    // finds no callback and does not call into an object already gone.
    std::lock_guard<std::mutex> lock(state_->callback_mu);
    state_->callback = nullptr;
}

uint32_t RegistryChangeWatch::Arm(RegHandle key, bool subtree, uint32_t filter) {
    // Takes the watch off any earlier store first, so that it is listed at most once.
    Disarm();
    RegistryStore* store = nullptr;
    uint32_t rc = Access::Resolve(key, &store);
    if (rc != kRegOk) return rc;
    RegHandle real = Access::Real(key);
    // Held from the check of the key until the watch is listed, so no change can slip in between.
    // The order here is the store's mutex first, then the watch's.
    std::lock_guard<std::mutex> store_lock(store->mu_);
    if (store->root_->Find(real->path) == nullptr) return kRegKeyDeleted;
    {
        std::lock_guard<std::mutex> lock(state_->mu);
        state_->store = store;
        state_->path = Folded(real->path);
        state_->subtree = subtree;
        state_->filter = filter;
        state_->pending = false;
        state_->cancelled = false;
        state_->signals = 0;
    }
    store->watches_.push_back(state_);
    store_ = store;
    return kRegOk;
}

// Releases the watch's mutex before it takes the store's: Arm takes them in the opposite order,
// and holding both here could deadlock. Calling it on a watch that is not armed changes nothing.
void RegistryChangeWatch::Disarm() {
    RegistryStore* store = nullptr;
    {
        std::lock_guard<std::mutex> lock(state_->mu);
        store = state_->store;
        state_->store = nullptr;
    }
    // A thread in Wait sees the cleared store and returns kRegInvalidHandle if neither a change
    // nor a cancel came before.
    state_->cv.notify_all();
    store_ = nullptr;
    if (store == nullptr) return;
    std::lock_guard<std::mutex> store_lock(store->mu_);
    auto& list = store->watches_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == state_) {
            list.erase(it);
            break;
        }
    }
}

void RegistryChangeWatch::SetCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(state_->callback_mu);
    state_->callback = std::move(callback);
}

// A negative timeout waits without limit, and 0 only looks at the present state. A change that
// came before the call is still pending and returns at once.
uint32_t RegistryChangeWatch::Wait(int32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(state_->mu);
    auto ready = [this] { return state_->pending || state_->cancelled || state_->store == nullptr; };
    if (timeout_ms < 0) {
        state_->cv.wait(lock, ready);
    } else if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return kRegTimeout;
    }
    if (state_->pending) {
        // Takes the signal but leaves the watch listed, so it need not be armed again for the next
        // change. pending is tested before cancelled, so a change that came before a cancel is
        // still delivered once.
        state_->pending = false;
        return kRegOk;
    }
    if (state_->cancelled) return kRegCancelled;
    return kRegInvalidHandle;
}

void RegistryChangeWatch::Cancel() {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Stays set until the next Arm, so later calls of Wait return kRegCancelled too once no change
    // is pending.
    state_->cancelled = true;
    state_->cv.notify_all();
}

// Counts since the last Arm, which sets the counter back to 0; Wait does not lower it.
uint64_t RegistryChangeWatch::SignalCount() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->signals;
}

}  // namespace platform
