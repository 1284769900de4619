/*
 * Turns a fatal signal into a text report and, if the settings allow it, a dump file, then lets
 * the signal end the process. InstallCrashHandler prepares what the handler needs: it copies
 * settings and hooks, opens the dump directory, fills the module table, warms up libunwind and
 * registers HandleFault. On a fault, BuildReport fills g_report first, GenerateDump then writes
 * that text and the raw stack to a new file, and the report goes to a hook or to standard error.
 * Both phases share the globals below, so these must be filled before the signals are registered.
 */
#include "platform/crash_handler.h"

#define UNW_LOCAL_ONLY
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {

namespace {

// The handler runs on a fault anywhere, the allocator and the loader included: from the fault on it only
// calls functions that are safe in a signal handler (write, open, pread, close, clock_gettime, raise) and
// libunwind's local walk of the stack (warmed up at installation), formats its text by hand into buffers
// prepared before any fault, and reads the modules and symbols from a table made at installation.

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Registers and call stack share this space; Text drops whatever goes beyond it.
constexpr size_t kReportBytes = 16384;
constexpr size_t kSmallStackBytes = 16 * 1024;
constexpr size_t kLargeStackBytes = 256 * 1024;
constexpr int kMaxFrames = 64;
// Four digits of year, two each for month, day, hour, minute and second, and three of
// milliseconds: 4 + 10 + 3 = 17.
constexpr size_t kNameDigits = 17;
constexpr const char kDumpSuffix[] = ".mdmp";
constexpr size_t kMaxModules = 128;
// Symbols per read. At 24 bytes an entry the static buffer takes 49152 bytes, so big symbol tables
// need neither the heap nor much stack.
constexpr size_t kSymbolChunk = 2048;
constexpr size_t kSymbolNameBytes = 512;

// A loaded module: its file, where it lies and where its symbol table lies in the file.
struct Module {
    // Subtracting this from a run-time address gives the address used in the file's symbol table.
    uintptr_t bias = 0;  // load address minus link address
    uintptr_t base = 0;  // the first mapped byte (the offset printed is from here)
    // Half-open range over the loadable segments: low belongs to the module, high does not.
    uintptr_t low = 0, high = 0;
    uint64_t symbolsOffset = 0, symbolsSize = 0;
    uint64_t namesOffset = 0, namesSize = 0;
    char path[512] = {};
};

// Everything the handler reads, fixed at installation.
std::atomic<bool> g_installed{false};
std::atomic<uint32_t> g_keep{kCrashDefaultKeep};
uint32_t g_controlWord = 1;
bool g_dumpsAllowed = false;
// Stays open for the life of the process, so the handler creates files in the directory that was
// checked, even if its path later names another one.
int g_directoryFd = -1;
// Stays 0, which means UTC, when the local time cannot be found at installation.
long g_utcOffsetSeconds = 0;
char g_directory[4096];
char g_program[256];
CrashHooks g_hooks;
Module g_modules[kMaxModules];
size_t g_moduleCount = 0;

// The handler's buffers.
char g_report[kReportBytes];
// Length of the report without its terminator, set by BuildReport and read when the report is
// written out.
size_t g_reportUsed = 0;
char g_message[kReportBytes];
Elf64_Sym g_symbols[kSymbolChunk];
char g_symbolName[kSymbolNameBytes];
// Static memory for the handler to run on, since a fault from stack overflow leaves no room on the
// thread's own stack.
alignas(16) char g_altStack[256 * 1024];

// Goes on after partial writes and interrupted calls. Any other failure drops the rest silently,
// as a handler has nowhere better to report it.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Text built by hand into a fixed buffer, always terminated; what does not fit is dropped.
class Text {
  public:
    // The terminator is written at once, so the capacity must be at least 1.
    Text(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) { buffer_[0] = '\0'; }

    Text& Put(const char* text) {
        while (*text != '\0') Char(*text++);
        return *this;
    }
    Text& Char(char c) {
        // The last byte is kept for the terminator: a 64-byte buffer holds 63 characters.
        if (used_ + 1 < capacity_) {
            buffer_[used_++] = c;
            buffer_[used_] = '\0';
        }
        return *this;
    }
    // Upper-case hexadecimal with at least width digits.
    Text& Hex(uint64_t value, int width = 1) {
        // Digits are gathered from the lowest up and put out in reverse; 16 are enough for 64
        // bits. Hex(0x1F, 4) gathers F and 1, pads with two zeros and gives 001F. The do-while
        // makes 0 print as one digit.
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (int i = n; i < width; ++i) Char('0');
        while (n > 0) Char(digits[--n]);
        return *this;
    }
    // Decimal with at least width digits (zero-padded), a minus sign before them when negative.
    Text& Dec(int64_t value, int width = 1) {
        // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit
        // in int64_t.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        if (value < 0) Char('-');
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        for (int i = n; i < width; ++i) Char('0');
        while (n > 0) Char(digits[--n]);
        return *this;
    }

    const char* Data() const { return buffer_; }
    size_t Size() const { return used_; }

  private:
    char* buffer_;
    size_t capacity_;
    size_t used_ = 0;
};

// One message of the handler by the output rule: the report hook, else standard error with a newline; an
// error code not 0 is added as " Error code: 0x%.8X".
void Emit(bool detail, int error, Text& text) {
    // Detail messages need a detailOn hook that returns true; without the hook they are dropped.
    if (detail && (g_hooks.detailOn == nullptr || !g_hooks.detailOn())) return;
    if (error != 0) text.Put(" Error code: 0x").Hex(static_cast<uint32_t>(error), 8);
    // A report hook that returns false has not taken the message, so it still goes to standard
    // error.
    if (g_hooks.report != nullptr && g_hooks.report(text.Data())) return;
    WriteAll(2, text.Data(), text.Size());
    WriteAll(2, "\n", 1);
}

// The text is copied to a stack buffer so that the error code can be appended without touching the
// heap, which lets the handler use this overload as well.
void Emit(bool detail, int error, const char* message) {
    char buffer[1024];
    Text text(buffer, sizeof buffer);
    text.Put(message);
    Emit(detail, error, text);
}

// A formatted message, outside the handler only (installation and pruning).
void EmitFormatted(bool detail, int error, const char* format, ...) __attribute__((format(printf, 3, 4)));
void EmitFormatted(bool detail, int error, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // A message too long for the buffer is cut at 1023 characters; a negative result means a
    // formatting error, and nothing is emitted.
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    Emit(detail, error, buffer);
}

// Reads exactly size bytes or returns false, so reaching the end of the file early counts as
// failure. pread takes the offset as an argument and leaves the file position alone.
bool ReadAt(int fd, void* to, size_t size, uint64_t offset) {
    char* at = static_cast<char*>(to);
    while (size > 0) {
        ssize_t n = pread(fd, at, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// --- At installation: the module table -----------------------------------------------------------------

// Where the module's symbol table (else its dynamic one) and their names lie in its file.
void FindSymbolTable(Module& module) {
    int fd = open(module.path, O_RDONLY | O_CLOEXEC);
    // Without the file symbolsSize stays 0, and FindSymbol later reports no name for this module.
    if (fd < 0) return;
    Elf64_Ehdr header{};
    // The headers are read straight into the 64-bit structures, so the file has to be 64-bit ELF
    // with section entries of exactly that size.
    if (ReadAt(fd, &header, sizeof header, 0) && memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr)) {
        // The full table is tried first because it also names local functions; a stripped file has
        // just the dynamic one. A non-zero symbolsSize ends the search.
        for (int wanted : {SHT_SYMTAB, SHT_DYNSYM}) {
            for (unsigned i = 0; i < header.e_shnum && module.symbolsSize == 0; ++i) {
                Elf64_Shdr section{}, names{};
                if (!ReadAt(fd, &section, sizeof section, header.e_shoff + uint64_t{i} * sizeof section))
                    break;
                // For a symbol table, sh_link is the section index of its string table, so it is
                // checked against the section count before it is used to find that header.
                if (section.sh_type != static_cast<Elf64_Word>(wanted) ||
                    section.sh_entsize != sizeof(Elf64_Sym) || section.sh_link >= header.e_shnum)
                    continue;
                if (!ReadAt(fd, &names, sizeof names,
                            header.e_shoff + uint64_t{section.sh_link} * sizeof names))
                    break;
                module.symbolsOffset = section.sh_offset;
                module.symbolsSize = section.sh_size;
                module.namesOffset = names.sh_offset;
                module.namesSize = names.sh_size;
            }
            if (module.symbolsSize != 0) break;
        }
    }
    close(fd);
}

// Callback of dl_iterate_phdr: returning 1 stops the walk when the table is full, 0 goes on to the
// next object. The count rises at the very end, so the slot of a skipped object is used again.
int AddModule(dl_phdr_info* info, size_t, void*) {
    if (g_moduleCount >= kMaxModules) return 1;
    Module& module = g_modules[g_moduleCount];
    // An object skipped earlier may have left values in this slot.
    module = Module{};
    module.bias = info->dlpi_addr;
    bool first = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const uintptr_t low = info->dlpi_addr + segment.p_vaddr;
        const uintptr_t high = low + segment.p_memsz;
        module.low = first ? low : std::min(module.low, low);
        module.high = first ? high : std::max(module.high, high);
        first = false;
    }
    // Still true when no loadable segment was seen, so there is no address range to record.
    if (first) return 0;
    // Rounds down to a page start, as mapping does: with 4096-byte pages, 0x401234 becomes
    // 0x401000.
    module.base = module.low & ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        // The program itself (the loader gives it no name), or the kernel's shared page, which has no file.
        if (g_moduleCount != 0) return 0;
        ssize_t n = readlink("/proc/self/exe", module.path, sizeof module.path - 1);
        // readlink adds no terminator, hence the byte held back above. On failure the path becomes
        // empty and the object is left out below.
        module.path[n > 0 ? n : 0] = '\0';
    } else {
        snprintf(module.path, sizeof module.path, "%s", name);
    }
    if (module.path[0] == '\0') return 0;
    FindSymbolTable(module);
    ++g_moduleCount;
    return 0;
}

// Walks the installing thread's stack once, so that libunwind's first-use set-up (its caches, its memory
// pool, its check of readable memory) is done before any fault.
__attribute__((noinline)) void WarmUpStackWalk() {
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) return;
    for (int frame = 0; frame < kMaxFrames && unw_step(&cursor) > 0; ++frame) {
    }
}

// --- In the handler --------------------------------------------------------------------------------------

const Module* FindModule(uintptr_t address) {
    for (size_t i = 0; i < g_moduleCount; ++i) {
        if (address >= g_modules[i].low && address < g_modules[i].high) return &g_modules[i];
    }
    return nullptr;
}

// "module+0xoffset" of an address, or "?".
void PutModuleAddress(Text& text, uintptr_t address) {
    const Module* module = FindModule(address);
    if (module == nullptr) {
        text.Put("?");
        return;
    }
    // Counted from the first mapped byte, not from the bias: with base 0x400000, address 0x401234
    // prints as +0x1234.
    text.Put(module->path).Put("+0x").Hex(address - module->base);
}

// The name of the function holding the address and the address's offset in it → false when there is none.
// The module's symbol table is read from its file in chunks into the handler's buffer.
bool FindSymbol(uintptr_t address, uintptr_t lookup, const char** name, uintptr_t* offset) {
    // lookup selects the function while address gives the printed offset. They differ by one for
    // return addresses, since a call at the very end of a function returns to an address that may
    // belong to the next.
    const Module* module = FindModule(lookup);
    if (module == nullptr || module->symbolsSize == 0) return false;
    int fd = open(module->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const uintptr_t linked = lookup - module->bias;
    uint64_t bestValue = 0;
    uint32_t bestName = 0;
    bool found = false;
    const uint64_t count = module->symbolsSize / sizeof(Elf64_Sym);
    for (uint64_t first = 0; first < count; first += kSymbolChunk) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kSymbolChunk, count - first));
        // A failed read ends the search, but a match from an earlier chunk still stands.
        if (!ReadAt(fd, g_symbols, chunk * sizeof(Elf64_Sym),
                    module->symbolsOffset + first * sizeof(Elf64_Sym)))
            break;
        for (size_t i = 0; i < chunk; ++i) {
            const Elf64_Sym& symbol = g_symbols[i];
            const unsigned type = ELF64_ST_TYPE(symbol.st_info);
            // Keeps functions defined in this module that have a name and start at or below the
            // address.
            if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF ||
                symbol.st_name == 0 || symbol.st_value > linked)
                continue;
            // A symbol with size 0, as hand-written assembly can have, is taken to cover one byte,
            // so it matches its exact start.
            const bool inside = linked < symbol.st_value + std::max<uint64_t>(symbol.st_size, 1);
            // Where symbols overlap, the one starting closest below the address wins; of several
            // with the same start, the first is kept.
            if (inside && (!found || symbol.st_value > bestValue)) {
                bestValue = symbol.st_value;
                bestName = symbol.st_name;
                found = true;
            }
        }
    }
    // The name's offset must lie inside the string table before it is added to a file position.
    if (found && bestName < module->namesSize) {
        const size_t size =
            static_cast<size_t>(std::min<uint64_t>(sizeof g_symbolName - 1, module->namesSize - bestName));
        // Reads up to 511 bytes from the name's start. Later names may come along, but the zero
        // after the first ends the string; a longer name is cut.
        ssize_t n = pread(fd, g_symbolName, size, static_cast<off_t>(module->namesOffset + bestName));
        g_symbolName[n > 0 ? n : 0] = '\0';
        found = n > 0;
    } else {
        found = false;
    }
    close(fd);
    // On success name points into g_symbolName, which the next call overwrites, so the caller has
    // to print it first.
    if (!found) return false;
    *name = g_symbolName;
    *offset = address - (bestValue + module->bias);
    return true;
}

void PutRegisters(Text& text, const ucontext_t* uc) {
    const greg_t* r = uc->uc_mcontext.gregs;
    auto put = [&text, r](const char* name, int index) {
        text.Put(name).Char(':').Hex(static_cast<uint64_t>(r[index]), 16);
    };
    text.Put("\nRegisters:\n");
    // The comma operator runs its operands from left to right, so registers and separators come
    // out in the written order.
    put("RAX", REG_RAX), text.Char(' '), put("RBX", REG_RBX), text.Char(' '), put("RCX", REG_RCX);
    text.Char(' '), put("RDX", REG_RDX), text.Char('\n');
    put("RSI", REG_RSI), text.Char(' '), put("RDI", REG_RDI), text.Char(' '), put("RBP", REG_RBP);
    text.Char(' '), put("RSP", REG_RSP), text.Char('\n');
    put("R8", REG_R8), text.Char(' '), put("R9", REG_R9), text.Char(' '), put("R10", REG_R10);
    text.Char(' '), put("R11", REG_R11), text.Char('\n');
    put("R12", REG_R12), text.Char(' '), put("R13", REG_R13), text.Char(' '), put("R14", REG_R14);
    text.Char(' '), put("R15", REG_R15), text.Char('\n');
    // One saved 64-bit value holds the segment selectors in 16-bit fields: CS lowest, then GS,
    // then FS.
    const uint64_t csgsfs = static_cast<uint64_t>(r[REG_CSGSFS]);
    put("RIP", REG_RIP);
    text.Put(" CS:").Hex(csgsfs & 0xFFFF, 4).Put(" GS:").Hex((csgsfs >> 16) & 0xFFFF, 4);
    text.Put(" FS:").Hex((csgsfs >> 32) & 0xFFFF, 4).Char('\n');
    text.Put("Flags:").Hex(static_cast<uint64_t>(r[REG_EFL]), 8).Char('\n');
}

void PutStack(Text& text, ucontext_t* uc) {
    text.Put("\nCall stack:\nAddress           Frame\n");
    unw_cursor_t cursor;
    // The walk starts from the registers saved at the fault, not from the handler's own frames. On
    // x86-64 Linux libunwind's context is a ucontext_t, which makes the cast valid, and the flag
    // says that the first address is the faulting instruction and not a return address.
    if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(uc), UNW_INIT_SIGNAL_FRAME) != 0) {
        text.Put("(the stack could not be walked)\n");
        return;
    }
    for (int frame = 0; frame < kMaxFrames; ++frame) {
        unw_word_t ip = 0, sp = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        // A zero instruction pointer marks the end of the chain.
        if (ip == 0) break;
        text.Hex(ip, 16).Put("  ").Hex(sp, 16).Put("  ");
        // A caller's address is the return address: the call lies just before it.
        const uintptr_t lookup = frame == 0 || unw_is_signal_frame(&cursor) > 0 ? ip : ip - 1;
        const char* name = nullptr;
        uintptr_t offset = 0;
        // Without a symbol the line still carries the module and offset, which can be resolved
        // later from the file.
        if (FindSymbol(ip, lookup, &name, &offset)) text.Put(name).Put("+0x").Hex(offset).Char(' ');
        text.Char('(');
        PutModuleAddress(text, ip);
        text.Put(")\n");
        // Zero means the outermost frame and a negative value an error; the frames printed so far
        // are kept either way.
        if (unw_step(&cursor) <= 0) break;
    }
}

void BuildReport(int signalNumber, siginfo_t* info, ucontext_t* uc) {
    Text text(g_report, sizeof g_report);
    // Gives the name without its SIG prefix, which is added below, or null for a number it does
    // not know.
    const char* abbrev = sigabbrev_np(signalNumber);
    text.Put("Exception code: ").Dec(signalNumber).Char(' ').Put(CrashFaultName(signalNumber, info->si_code));
    text.Put(" (SIG").Put(abbrev != nullptr ? abbrev : "?").Put(", code ").Dec(info->si_code);
    // For a bad memory access this is the address that was touched; the fault address printed next
    // is the instruction that touched it.
    text.Put(", address ").Hex(reinterpret_cast<uintptr_t>(info->si_addr), 16).Put(")\n");
    const uintptr_t ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    text.Put("Fault address:  ").Hex(ip, 16).Char(' ');
    PutModuleAddress(text, ip);
    text.Char('\n');
    PutRegisters(text, uc);
    PutStack(text, uc);
    text.Char('\n');
    g_reportUsed = text.Size();
}

void CopyFile(int to, const char* path) {
    int from = open(path, O_RDONLY | O_CLOEXEC);
    if (from < 0) return;
    char buffer[4096];
    // Files under /proc do not give their length in advance, so the copy runs until read returns 0
    // or fails.
    for (ssize_t n; (n = read(from, buffer, sizeof buffer)) > 0;)
        WriteAll(to, buffer, static_cast<size_t>(n));
    close(from);
}

// The stack from sp up, page by page, until the limit or the first page that cannot be read.
void WriteStackBytes(int fd, uintptr_t sp, size_t limit) {
    char buffer[64];
    Text header(buffer, sizeof buffer);
    header.Put("\nStack bytes from ").Hex(sp, 16).Put(":\n");
    WriteAll(fd, header.Data(), header.Size());
    uintptr_t at = sp;
    const uintptr_t end = sp + limit;
    while (at < end) {
        // The next page boundary above at: 0x1234 gives 0x2000, and 0x2000 gives 0x3000. Stopping
        // there keeps an unreadable page from spoiling the write of the readable bytes before it.
        const uintptr_t pageEnd = (at | 4095) + 1;
        const size_t size = static_cast<size_t>(std::min(pageEnd, end) - at);
        // The raw system call: the kernel reads the bytes (EFAULT past the stack), so no sanitizer's check of
        // the stack's guard zones stands in the way.
        ssize_t written = syscall(SYS_write, fd, reinterpret_cast<const void*>(at), size);
        // After a short write the loop goes on from where it stopped.
        if (written <= 0) break;
        at += static_cast<uintptr_t>(written);
    }
}

// The local civil time of a UTC instant by the offset from UTC taken at installation.
struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second;
};
// localtime_r may take locks and load time zone data, which a signal handler must not do, so the
// date is worked out by plain arithmetic.
CivilTime LocalCivilTime(int64_t utcSeconds) {
    const int64_t seconds = utcSeconds + g_utcOffsetSeconds;
    int64_t days = seconds / 86400;
    int64_t inDay = seconds % 86400;
    // Makes the remainder non-negative: -1 second becomes second 86399 of day -1.
    if (inDay < 0) inDay += 86400, --days;
    // Days since 1970-01-01 to the proleptic Gregorian date (eras of 400 years from 0000-03-01).
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March as 0, so 10 and 11 are January and February, which belong to
    // the following calendar year.
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    CivilTime civil{};
    civil.day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    civil.month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = static_cast<int>(inDay / 3600);
    civil.minute = static_cast<int>(inDay / 60 % 60);
    civil.second = static_cast<int>(inDay % 60);
    return civil;
}

void GenerateDump(int signalNumber, const ucontext_t* uc) {
    const uint32_t mode = g_controlWord & kCrashDumpModeMask;
    if (mode != kCrashDumpSmall && mode != kCrashDumpLarge) {
        Emit(true, 0, "CExceptionHandlerEx::GenerateMiniDump -- User disabled minidump.");
        return;
    }
    if ((g_controlWord & kCrashNoDumpOnBreakpoint) != 0 && signalNumber == SIGTRAP) {
        Emit(true, 0,
             "CExceptionHandlerEx::GenerateMiniDump -- User disabled minidump on Debug Break and this is an "
             "EXCEPTION_BREAKPOINT.");
        return;
    }
    // Quiet here, because a refused directory was already reported at installation; an empty
    // setting gives no message at all.
    if (!g_dumpsAllowed) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime local = LocalCivilTime(now.tv_sec);
    // The 32 extra bytes hold the underscore, 17 digits, the suffix and the terminator.
    char nameBuffer[sizeof g_program + 32];
    Text name(nameBuffer, sizeof nameBuffer);
    name.Put(g_program).Char('_').Dec(local.year, 4).Dec(local.month, 2).Dec(local.day, 2);
    // With the date above, 2026-12-13 13:28:47.005 gives the digits 20261213132847005. The layout
    // has to match CrashDumpFileName and the length tested in MatchesDumpName.
    name.Dec(local.hour, 2).Dec(local.minute, 2).Dec(local.second, 2).Dec(now.tv_nsec / 1000000, 3);
    name.Put(kDumpSuffix);
    // O_EXCL makes an existing file or link of that name an error instead of overwriting it, and
    // 0600 keeps the dump readable by its owner alone.
    int fd = openat(g_directoryFd, name.Data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Emit(false, errno, "CExceptionHandlerEx::GenerateMiniDump -- ::CreateFile() failed.");
        return;
    }
    WriteAll(fd, "QVO crash dump (", 16);
    // Both endings are 7 bytes long, so one count serves; a change of text needs a change of
    // count.
    WriteAll(fd, mode == kCrashDumpLarge ? "large)\n" : "small)\n", 7);
    WriteAll(fd, g_report, g_reportUsed);
    if (mode == kCrashDumpLarge) {
        WriteAll(fd, "\nMemory map:\n", 13);
        CopyFile(fd, "/proc/self/maps");
    }
    // Starts at the stack pointer of the faulting code, not the handler's, and goes up towards the
    // callers.
    WriteStackBytes(fd, static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]),
                    mode == kCrashDumpLarge ? kLargeStackBytes : kSmallStackBytes);
    close(fd);
    Text message(g_message, sizeof g_message);
    message.Put("CExceptionHandlerEx::GenerateMiniDump -- A Mini Dump File is available at ");
    message.Put(g_directory).Char('/').Put(name.Data());
    Emit(false, 0, message);
}

// SA_RESETHAND restores the default just for the signal that arrived, so the loop does it for the
// others as well; a second fault then ends the process instead of coming back here.
void HandleFault(int signalNumber, siginfo_t* info, void* context) {
    // No fault inside the handler is handled again: every fault signal takes its default action from here.
    for (int s : kFaultSignals) signal(s, SIG_DFL);
    static const char kBanner[] = "UNHANDLED EXCEPTION ********* STACK TRACE TO FOLLOW:\n";
    // Written directly and first, so there is some output even if a hook or the stack walk faults.
    WriteAll(2, kBanner, sizeof kBanner - 1);
    // The hooks run inside the signal handler and are bound by the same limits on what may be
    // called.
    if (g_hooks.onCrash != nullptr) g_hooks.onCrash();
    auto* uc = static_cast<ucontext_t*>(context);
    // Has to come before GenerateDump, which copies g_report into the file.
    BuildReport(signalNumber, info, uc);
    GenerateDump(signalNumber, uc);
    if (g_hooks.report == nullptr || !g_hooks.report(g_report)) WriteAll(2, g_report, g_reportUsed);
    // The last hook to run. The signal raised next is blocked while its own handler runs, so it
    // stays pending and takes its default action on return.
    if (g_hooks.onEnd != nullptr) g_hooks.onEnd();
    // The signal ends the process as it would have without the handler.
    raise(signalNumber);
}

bool MatchesDumpName(const char* name, const std::string& program) {
    const size_t length = strlen(name);
    // sizeof counts the terminator, so this is 5.
    const size_t suffix = sizeof kDumpSuffix - 1;
    // For a program named app the length must be 3 + 1 + 17 + 5 = 26. Testing it first keeps the
    // index and the suffix offset below inside the name.
    if (length != program.size() + 1 + kNameDigits + suffix) return false;
    if (program.compare(0, program.size(), name, program.size()) != 0 || name[program.size()] != '_')
        return false;
    return strcmp(name + length - suffix, kDumpSuffix) == 0;
}

// Makes the dump directory (0700 when missing) and opens it for the handler → whether dumps may be written
// there: a directory of this user that no one else may write.
bool PrepareDirectory(const char* directory) {
    if (directory[0] == '\0') return false;
    // An existing path is no failure here; the checks below decide whether it can be used.
    if (mkdir(directory, 0700) != 0 && errno != EEXIST) {
        EmitFormatted(false, errno, "CExceptionHandlerEx -- dump directory %s could not be created.",
                      directory);
        return false;
    }
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // The checks are made on the opened descriptor, so they hold for the very directory the
    // handler writes to. 022 covers the write bits of group and others.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 022) != 0) {
        if (fd >= 0) close(fd);
        EmitFormatted(
            false, 0,
            "CExceptionHandlerEx -- dump directory %s may be written by others: no dumps are written.",
            directory);
        return false;
    }
    g_directoryFd = fd;
    return true;
}

}  // namespace

// Builds with snprintf the name that GenerateDump puts together by hand, since the handler avoids
// the formatting functions.
std::string CrashDumpFileName(const std::string& programName, int year, int month, int day, int hour,
                              int minute, int second, int millisecond) {
    char suffix[64];
    snprintf(suffix, sizeof suffix, "_%.4d%.2d%.2d%.2d%.2d%.2d%.3d%s", year, month, day, hour, minute, second,
             millisecond, kDumpSuffix);
    return programName + suffix;
}

// Returns string literals and allocates nothing, because BuildReport calls it inside the handler.
const char* CrashFaultName(int signalNumber, int code) {
    switch (signalNumber) {
        case SIGSEGV:
            return "ACCESS_VIOLATION";
        case SIGBUS:
            return code == BUS_ADRALN ? "DATATYPE_MISALIGNMENT" : "IN_PAGE_ERROR";
        case SIGILL:
            return code == ILL_PRVOPC || code == ILL_PRVREG ? "PRIV_INSTRUCTION" : "ILLEGAL_INSTRUCTION";
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    return "INT_DIVIDE_BY_ZERO";
                case FPE_INTOVF:
                    return "INT_OVERFLOW";
                case FPE_FLTDIV:
                    return "FLT_DIVIDE_BY_ZERO";
                case FPE_FLTOVF:
                    return "FLT_OVERFLOW";
                case FPE_FLTUND:
                    return "FLT_UNDERFLOW";
                case FPE_FLTRES:
                    return "FLT_INEXACT_RESULT";
                case FPE_FLTSUB:
                    return "ARRAY_BOUNDS_EXCEEDED";
                default:
                    return "FLT_INVALID_OPERATION";
            }
        case SIGTRAP:
            return code == TRAP_TRACE ? "SINGLE_STEP" : "BREAKPOINT";
        case SIGABRT:
            return "ABORT";
        default:
            return "UNKNOWN";
    }
}

uint32_t CrashDumpsToKeep() {
    return g_keep.load();
}

// Returns the error number when the directory cannot be opened, 1 when no file matches and 0
// otherwise, even if some deletions failed.
int PruneCrashDumps(const std::string& directory, const std::string& programName, uint32_t keep) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        // Saved first, because the calls made by Emit can change errno.
        int error = errno;
        Emit(false, error, "CExceptionHandlerEx::PruneMiniDumpFiles -- ::FindNextFile() failed.");
        return error;
    }
    struct Found {
        timespec modified;
        std::string name;
    };
    std::vector<Found> found;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (!MatchesDumpName(entry->d_name, programName)) continue;
        struct stat st {};
        // Links are not followed and other file types are skipped, so they are neither counted nor
        // deleted.
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        found.push_back(Found{st.st_mtim, entry->d_name});
    }
    closedir(dir);
    if (found.empty()) return 1;
    // Oldest first; files with the same time are ordered by name, which keeps the result the same
    // from run to run.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.name < b.name;
    });
    // Adding keep on the left avoids an unsigned underflow when there are fewer files than keep.
    // With 5 files and keep 3, indexes 0 and 1 are deleted.
    for (size_t i = 0; i + keep < found.size(); ++i) {
        const std::string path = directory + "/" + found[i].name;
        if (unlink(path.c_str()) != 0)
            EmitFormatted(false, errno,
                          "CExceptionHandlerEx::PruneMiniDumpFiles -- ::DeleteFile() failed to delete %s.",
                          path.c_str());
    }
    return 0;
}

int InstallCrashHandler(const CrashSettings& settings, const CrashHooks& hooks) {
    // The exchange lets one caller through, even when several threads arrive at once.
    if (g_installed.exchange(true)) {
        Emit(true, 0,
             "CExceptionHandlerEx::InstallGlobalExceptionHandler -- already installed for this process.");
        return 1;
    }
    g_hooks = hooks;
    g_controlWord = settings.controlWord;
    snprintf(g_directory, sizeof g_directory, "%s", settings.dumpDirectory.c_str());
    snprintf(g_program, sizeof g_program, "%s", settings.programName.c_str());
    g_dumpsAllowed = PrepareDirectory(g_directory);
    // What the handler cannot safely find out after a fault: the local time's offset from UTC, the loaded
    // modules with their symbol tables, and libunwind's set-up.
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) != nullptr) g_utcOffsetSeconds = local.tm_gmtoff;
    g_moduleCount = 0;
    // A snapshot of what is loaded now; addresses in a library loaded later print as "?".
    dl_iterate_phdr(&AddModule, nullptr);
    WarmUpStackWalk();

    stack_t alternate{};
    alternate.ss_sp = g_altStack;
    alternate.ss_size = sizeof g_altStack;
    // Set before the signals are registered, as SA_ONSTACK needs it; it applies to the calling
    // thread.
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &HandleFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kFaultSignals) {
        if (sigaction(s, &action, nullptr) != 0) {
            int error = errno;
            Emit(false, error,
                 "CExceptionHandlerEx::InstallGlobalExceptionHandler -- the handler could not be installed.");
            return error;
        }
    }
    const uint32_t keep = (settings.controlWord >> kCrashKeepShift) & kCrashKeepMask;
    // A count of 0 in the control word leaves the default in place.
    if (keep != 0) g_keep.store(keep);
    // Old dumps are removed here and not after a fault, because pruning allocates memory and reads
    // a directory.
    if (g_dumpsAllowed) PruneCrashDumps(g_directory, g_program, g_keep.load());
    return 0;
}

}  // namespace platform
