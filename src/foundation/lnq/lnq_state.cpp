/*
 * Keeps the process-wide state of the LNQ library: identity, switches, levels, trace mask,
 * registry root and the LNQ lock. Setters that touch the identity work under its own mutex and
 * publish copies of the names and product base that can be read without it. Changes to the
 * initialised and display switches go through ChangeSwitches, which also updates the flag derived
 * from them. The other settings are independent atomics. The LNQ lock is separate from these
 * mutexes, and callers take it around longer sequences.
 */
#include "foundation/lnq/lnq_state.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "foundation/registry/registry_key.h"

namespace {

constexpr size_t kPathChars = 259;

struct LibraryIdentity {
    char registryBase[kPathChars + 1] = {};
    char logDirectory[kPathChars + 1] = {};
    char processName[kLnqNameMaxChars + 1] = {};
    char computerName[kLnqNameMaxChars + 1] = {};
    uint8_t systemId = 0;
    char sideLetter = 0;
    uint32_t productBase = 0;
    LnqCrashCallback crashCallback = nullptr;
};

LibraryIdentity g_identity;
std::mutex g_identityMutex;  // guards the names while they are copied
// The product base as every trace reads it: kept beside the identity so that a trace takes no lock.
std::atomic<uint32_t> g_productBase{0};

std::atomic<int> g_initialized{0};
std::atomic<int> g_display{0};
std::atomic<int> g_displayExplicit{0};
// Guards the changes of the three switches above with LnqOutputsTakeEvents, which follows them.
std::mutex g_switchMutex;
std::atomic<int> g_debugBreak{0};
std::atomic<int> g_breakOnInit{0};
std::atomic<int> g_breakOnExit{0};
std::atomic<uint32_t> g_forwardLevel{1};
std::atomic<int> g_readForwardLevel{1};
std::atomic<uint8_t> g_systemType{0};
std::atomic<RegHandle> g_registryRoot{HKEY_LOCAL_MACHINE};

// Recursive, so a function that holds the LNQ lock can call another that takes it. As a local
// static the mutex is built on first use, which makes it usable during the start-up of other
// static objects.
std::recursive_mutex& LnqMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The target needs maxChars + 1 bytes. A null source gives an empty string, and a longer one is
// cut; bytes after the NUL keep their old values.
void CopyBounded(char* target, const char* source, size_t maxChars) {
    if (source == nullptr) source = "";
    const size_t length = strnlen(source, maxChars);
    std::memcpy(target, source, length);
    target[length] = '\0';
}

// Changes the switches, then what follows from them: initialised, or else LnqShowsOnConsole (the display
// not explicitly set, or switched on).
template <class Change>
void ChangeSwitches(Change change) {
    // Covers the change and the derived flag as one step. Without it two threads could change
    // switches at once, and the flag computed from the older values could be stored last.
    std::lock_guard<std::mutex> guard(g_switchMutex);
    change();
    // Example: before initialisation, LNQSetDisplayToScreen(0) makes all three terms false and the
    // flag goes off; LnqSetInitialized(1) turns it on again, though the display stays off.
    lnq_state_detail::g_outputsTakeEvents.store(g_initialized.load() != 0 || g_display.load() != 0 ||
                                                g_displayExplicit.load() == 0);
}

}  // namespace

// As the switches start: the display not explicitly set.
std::atomic<bool> lnq_state_detail::g_outputsTakeEvents{true};

void LnqSetInitialized(int on) {
    ChangeSwitches([on] { g_initialized.store(on); });
}

// The process and computer names again as words, which a fault handler reads without the identity lock
// (LnqCopyNamesForSignal); written with the identity, under its lock.
static std::atomic<uint64_t> g_nameWords[4];

// Call with g_identityMutex held, after each change to a name. Words 0 and 1 carry the process
// name, words 2 and 3 the computer name; LnqCopyNamesForSignal relies on this split.
static void PublishNames() {
    uint64_t words[4];
    std::memcpy(words, g_identity.processName, 16);
    std::memcpy(words + 2, g_identity.computerName, 16);
    for (size_t i = 0; i < 4; ++i) g_nameWords[i].store(words[i], std::memory_order_relaxed);
}

// Replaces the identity except the computer name, which LnqSetComputerName supplies separately.
// Null texts are stored as empty ones.
void LnqSetIdentity(const char* registryBase, const char* logDirectory, const char* processName,
                    uint8_t systemId, char sideLetter, uint32_t productBase, LnqCrashCallback crashCallback) {
    std::lock_guard<std::mutex> guard(g_identityMutex);
    g_identity.productBase = productBase;
    g_productBase.store(productBase, std::memory_order_release);
    CopyBounded(g_identity.registryBase, registryBase, kPathChars);
    CopyBounded(g_identity.logDirectory, logDirectory, kPathChars);
    CopyBounded(g_identity.processName, processName, kLnqNameMaxChars);
    g_identity.systemId = systemId;
    g_identity.sideLetter = sideLetter;
    g_identity.crashCallback = crashCallback;
    PublishNames();
}

void LnqSetComputerName(const char* computerName) {
    std::lock_guard<std::mutex> guard(g_identityMutex);
    CopyBounded(g_identity.computerName, computerName, kLnqNameMaxChars);
    PublishNames();
}

int LnqIsInitialized() {
    return g_initialized.load();
}

// Returns the stored text itself, not a copy, and takes no lock. The pointer stays valid, but the
// text behind it changes with the next LnqSetIdentity; the next two getters work the same way.
const char* LNQGetRegistryPath() {
    return g_identity.registryBase;
}
const char* LnqGetLogDirectory() {
    return g_identity.logDirectory;
}
const char* LnqGetProcessName() {
    return g_identity.processName;
}
uint8_t LnqGetSystemId() {
    std::lock_guard<std::mutex> guard(g_identityMutex);
    return g_identity.systemId;
}
char LnqGetSideLetter() {
    std::lock_guard<std::mutex> guard(g_identityMutex);
    return g_identity.sideLetter;
}
uint32_t LnqGetProductBase() {
    return g_productBase.load(std::memory_order_acquire);
}
LnqCrashCallback LnqGetCrashCallback() {
    std::lock_guard<std::mutex> guard(g_identityMutex);
    return g_identity.crashCallback;
}

void LnqCopyNames(char processName[16], char computerName[16]) {
    std::lock_guard<std::mutex> guard(g_identityMutex);
    std::memcpy(processName, g_identity.processName, sizeof(g_identity.processName));
    std::memcpy(computerName, g_identity.computerName, sizeof(g_identity.computerName));
}

// Uses atomic loads and memory copies only. Waiting for the identity mutex here could hang for
// good if the interrupted thread holds it.
void LnqCopyNamesForSignal(char processName[16], char computerName[16]) {
    uint64_t words[4];
    for (size_t i = 0; i < 4; ++i) words[i] = g_nameWords[i].load(std::memory_order_relaxed);
    std::memcpy(processName, words, 16);
    std::memcpy(computerName, words + 2, 16);
}

void LNQLock() {
    LnqMutex().lock();
}
// Does not wait. It also succeeds when the calling thread already holds the lock, and each success
// needs its own LNQUnlock.
int LNQTryLock() {
    return LnqMutex().try_lock() ? 1 : 0;
}
void LNQUnlock() {
    LnqMutex().unlock();
}

// Marks the display as explicitly set, even for 0, which ends the default of showing lines before
// initialisation.
void LNQSetDisplayToScreen(int on) {
    ChangeSwitches([on] {
        g_display.store(on);
        g_displayExplicit.store(1);
    });
}

void LNQPushDisplayToScreen(int on, LnqDisplayState* saved) {
    if (saved != nullptr) {
        // Read before the switch changes below, so that LNQSetDisplayState can bring back both
        // values. Nested pushes must be undone in reverse order.
        saved->display = g_display.load();
        saved->explicitlySet = g_displayExplicit.load();
    }
    LNQSetDisplayToScreen(on);
}

// Restores the explicit mark as well as the switch. If neither was set before a push of 0,
// restoring makes an uninitialised library show its lines again.
void LNQSetDisplayState(const LnqDisplayState& saved) {
    ChangeSwitches([&saved] {
        g_display.store(saved.display);
        g_displayExplicit.store(saved.explicitlySet);
    });
}

// Changes the switch without the explicit mark, unlike LNQSetDisplayToScreen.
void LnqSetDisplaySwitch(int on) {
    ChangeSwitches([on] { g_display.store(on); });
}
int LnqGetDisplaySwitch() {
    return g_display.load();
}

bool LnqShowsOnConsole() {
    // With the switch off, lines show only while the display was never explicitly set and the
    // library is not initialised. With it on they show in any case.
    return (!g_displayExplicit.load() && !g_initialized.load()) || g_display.load() != 0;
}

void LNQSetDebugBreak(int on) {
    g_debugBreak.store(on);
}
int LnqGetDebugBreak() {
    return g_debugBreak.load();
}
void LnqSetBreakOnInit(int on) {
    g_breakOnInit.store(on);
}
int LnqGetBreakOnInit() {
    return g_breakOnInit.load();
}
void LnqSetBreakOnExit(int on) {
    g_breakOnExit.store(on);
}
int LnqGetBreakOnExit() {
    return g_breakOnExit.load();
}
void LnqSetForwardLevel(uint32_t level) {
    g_forwardLevel.store(level);
}
uint32_t LnqGetForwardLevel() {
    return g_forwardLevel.load();
}
void LnqSetReadForwardLevel(int on) {
    g_readForwardLevel.store(on);
}
int LnqGetReadForwardLevel() {
    return g_readForwardLevel.load();
}
void LnqSetSystemType(uint8_t systemType) {
    g_systemType.store(systemType);
}
uint8_t LnqGetSystemType() {
    return g_systemType.load();
}

std::atomic<uint32_t> lnq_state_detail::g_traceMask{0};

void LnqSetTraceMask(uint32_t mask) {
    lnq_state_detail::g_traceMask.store(mask, std::memory_order_relaxed);
}

void LnqSetSettingsRegistryRoot(RegHandle root) {
    // Null selects HKEY_LOCAL_MACHINE, the value the root starts with.
    g_registryRoot.store(root != nullptr ? root : HKEY_LOCAL_MACHINE);
}

RegHandle LnqSettingsRegistryRoot() {
    return g_registryRoot.load();
}

void LnqResetStateForTest() {
    LNQLock();
    {
        // Held for this block only, so the identity mutex is free again before the switch mutex is
        // taken.
        std::lock_guard<std::mutex> guard(g_identityMutex);
        g_identity = LibraryIdentity();
        // Clears the lock-free copies too; otherwise a fault handler would still read the old
        // names.
        PublishNames();
    }
    // Goes through ChangeSwitches so that the derived flag returns to true, its starting value.
    ChangeSwitches([] {
        g_initialized.store(0);
        g_display.store(0);
        g_displayExplicit.store(0);
    });
    g_debugBreak.store(0);
    g_breakOnInit.store(0);
    g_breakOnExit.store(0);
    g_forwardLevel.store(1);
    g_readForwardLevel.store(1);
    g_systemType.store(0);
    lnq_state_detail::g_traceMask.store(0);
    LNQUnlock();
}
