/*
 * Installs a signal handler that writes a crash report file, then re-raises the signal with its
 * default action. install builds a Prepared block on the heap (file name prefix, the JSON header
 * line and the opening of the body already serialized, and the loaded images with their address
 * spans) and publishes it through an atomic pointer. refreshImages publishes a copy with a fresh
 * image list when the loader's counts have changed. The handler only reads the published block,
 * writes text and numbers through a fixed buffer, and turns each backtrace address into an image
 * index and offset.
 */
#include "Brimtone/Diagnostics/CrashHandler.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Diagnostics/CrashReport.hpp"
#include "Brimtone/Diagnostics/Diagnostics.hpp"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QSysInfo>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

namespace brimtone::CrashHandler {

namespace {

using Json = nlohmann::ordered_json;

// Each of these gets the same handler in install; signalName and codeName name exactly these five.
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int maximumFrames = 128;
// The handler runs on this stack (SA_ONSTACK), so it can still run when the fault came from the
// thread's own stack running out.
constexpr std::size_t alternateStackSize = 256 * 1024;

// One loaded object's address span; writeReport uses it to turn a frame address into imageIndex
// and imageOffset.
struct Image {
    std::uintptr_t low = 0;   // lowest loaded address
    std::uintptr_t high = 0;  // one past the highest
    std::uintptr_t base = 0;  // load bias: address minus offset in the file
};

// Made at install and again whenever the loaded images change; only read by
// the handler. A published one is never freed: a handler on another thread
// may be reading it.
struct Prepared {
    std::string filePrefix;  // "<folder>/Brimtone-"
    std::string header;      // first line, line feed included
    std::string bodyStart;   // the body up to "captureTime"'s value
    std::string arch;
    std::string usedImages;  // JSON array
    std::vector<Image> images;
    std::uint64_t loads = 0;    // the loader's counts of loads and unloads
    std::uint64_t unloads = 0;  // when the images were read
};

// Stored with release and loaded with acquire, so a handler sees a fully built block; a replaced
// block stays allocated.
std::atomic<const Prepared*> prepared{nullptr};
std::mutex preparing;  // one refresh at a time
// Set by the first handler call and never cleared, so a later crash on any thread, or a fault
// inside the handler, skips the report and goes straight to the default action.
std::atomic_flag handling = ATOMIC_FLAG_INIT;

// Writes `value` in `base` (10 or 16, lower case), at least `width` digits,
// into `out`; returns the number of characters. Async-signal-safe.
std::size_t formatNumber(char* out, std::uint64_t value, unsigned base = 10, std::size_t width = 0) {
    // Only bases 10 and 16 are used, so a 64-bit value needs at most 20 digits; the caller keeps
    // width at most 64 as well. Example: 255 in base 16, width 4, writes "00ff" and returns 4.
    char reversed[64];
    std::size_t n = 0;
    // A do-while, so the value 0 still writes the digit "0".
    do {
        reversed[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    while (n < width) reversed[n++] = '0';
    for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

// A small buffered writer to a file descriptor, async-signal-safe.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    // Flushes on destruction; writeReport ends the writer's scope before it closes the descriptor.
    ~Writer() { flush(); }

    void text(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            // Flushing when the buffer is full lets text of any length pass through 4096 bytes
            // without allocating.
            if (used_ == sizeof buffer_) flush();
            buffer_[used_++] = s[i];
        }
    }
    void text(const char* s) { text(s, std::strlen(s)); }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void number(std::uint64_t value, unsigned base = 10, std::size_t width = 0) {
        char digits[64];
        text(digits, formatNumber(digits, value, base, width));
    }
    // A JSON string: quotes, backslashes and control bytes escaped, bytes
    // outside ASCII shown as "?" so the text stays valid UTF-8.
    void jsonString(const char* s) {
        text("\"");
        for (; *s; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            // Quotes and backslashes get a backslash in front; control bytes and every byte
            // outside ASCII become "?" rather than an escape sequence.
            if (c == '"' || c == '\\') {
                const char escaped[2] = {'\\', static_cast<char>(c)};
                text(escaped, 2);
            } else if (c < 0x20 || c >= 0x7f) {
                text("?");
            } else {
                text(s, 1);
            }
        }
        text("\"");
    }
    void flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
            // An error or a zero-byte write ends the loop and the unwritten rest is dropped; the
            // handler has no way to report or retry.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }

private:
    int fd_;
    char buffer_[4096];
    std::size_t used_ = 0;
};

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
    }
}

// The kernel's reason for the signal, by its si_code.
const char* codeName(int signal, int code) {
    // Codes sent from user space are checked before the per-signal ones, as they apply to any
    // signal; an unknown code yields nullptr and writeReport then leaves out the "type" field.
    if (code == SI_USER) return "SI_USER";
    if (code == SI_QUEUE) return "SI_QUEUE";
    if (code == SI_TKILL) return "SI_TKILL";
    switch (signal) {
    case SIGSEGV:
        if (code == SEGV_MAPERR) return "SEGV_MAPERR";
        if (code == SEGV_ACCERR) return "SEGV_ACCERR";
        break;
    case SIGBUS:
        if (code == BUS_ADRALN) return "BUS_ADRALN";
        if (code == BUS_ADRERR) return "BUS_ADRERR";
        if (code == BUS_OBJERR) return "BUS_OBJERR";
        break;
    case SIGILL:
        if (code == ILL_ILLOPC) return "ILL_ILLOPC";
        if (code == ILL_PRVOPC) return "ILL_PRVOPC";
        break;
    case SIGFPE:
        if (code == FPE_INTDIV) return "FPE_INTDIV";
        if (code == FPE_FLTDIV) return "FPE_FLTDIV";
        break;
    default: break;
    }
    return nullptr;
}

// Only a signal the kernel raised for a fault carries its address (a positive
// si_code); one sent by a process (kill, sigqueue, tgkill) holds the
// sender's pid where the address would be.
bool hasFaultAddress(int signal, int code) {
    return code > 0 && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE);
}

// The interrupted instruction's address from the saved register context; 0 without a context or on
// other architectures, and writeReport then keeps every captured frame.
std::uintptr_t programCounter(const void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

// "2027-01-15 10:00:00 UTC" from seconds since 1970, without the C library's
// time functions (they may take locks).
void writeUtc(Writer& out, std::int64_t seconds) {
    // Floor division, so a negative time falls on the previous day with a non-negative second of
    // day: -1 gives day -1 and second 86399.
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    std::int64_t secondOfDay = seconds - days * 86400;
    // Howard Hinnant's civil-from-days.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, hence the +1 for them.
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    out.number(static_cast<std::uint64_t>(year), 10, 4);
    out.text("-");
    out.number(static_cast<std::uint64_t>(month), 10, 2);
    out.text("-");
    out.number(static_cast<std::uint64_t>(day), 10, 2);
    out.text(" ");
    out.number(static_cast<std::uint64_t>(secondOfDay / 3600), 10, 2);
    out.text(":");
    out.number(static_cast<std::uint64_t>(secondOfDay / 60 % 60), 10, 2);
    out.text(":");
    out.number(static_cast<std::uint64_t>(secondOfDay % 60), 10, 2);
    out.text(" UTC");
}

void writeReport(const Prepared& facts, int signal, const siginfo_t* info, const void* context) {
    void* frames[maximumFrames];
    // backtrace was already called once at install, so this call only fills the stack array.
    const int count = backtrace(frames, maximumFrames);
    // Start at the crashing instruction: the frames before it are this handler's.
    int first = 0;
    const std::uintptr_t pc = programCounter(context);
    // The frame equal to the saved program counter becomes the first one written; with none found,
    // or a pc of 0, first stays 0 and the handler's own frames are kept too.
    for (int i = 0; i < count && pc; ++i)
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
            first = i;
            break;
        }

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char path[4096];
    std::size_t length = facts.filePrefix.size();
    // Leaves room for up to 20 digits of seconds, a dash, up to 20 digits of pid and ".ips" with
    // its terminator; a longer prefix writes no report.
    if (length + 64 > sizeof path) return;
    std::memcpy(path, facts.filePrefix.data(), length);
    // "<seconds>-<pid>.ips"
    length += formatNumber(path + length, static_cast<std::uint64_t>(now.tv_sec));
    path[length++] = '-';
    length += formatNumber(path + length, static_cast<std::uint64_t>(getpid()));
    // Five bytes, so the terminating NUL that open needs comes along.
    std::memcpy(path + length, ".ips", 5);
    // O_EXCL never overwrites an existing file: a second report from the same pid in the same
    // second is not written.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    {
        // The writer lives in its own block so its destructor flushes while the descriptor is
        // still open.
        Writer out(fd);
        out.text(facts.header);
        out.text(facts.bodyStart);
        // bodyStart ends inside the "captureTime" string, so the date completes that value and the
        // next text closes it.
        writeUtc(out, now.tv_sec);
        out.text("\",\"exception\":{");
        if (const char* code = info ? codeName(signal, info->si_code) : nullptr) {
            out.text("\"type\":\"");
            out.text(code);
            out.text("\",");
        }
        out.text("\"signal\":\"");
        out.text(signalName(signal));
        out.text("\"");
        if (info && hasFaultAddress(signal, info->si_code)) {
            out.text(",\"subtype\":\"address 0x");
            out.number(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
            out.text("\"");
        }
        // The crashed thread is written as the only thread, at index 0, which faultingThread
        // names.
        out.text("},\"faultingThread\":0,\"threads\":[{");
        // The kernel's thread name is at most 16 bytes with its terminator; the extra zeroed byte
        // keeps the buffer terminated.
        char threadName[17] = {};
        if (prctl(PR_GET_NAME, threadName, 0, 0, 0) == 0 && threadName[0]) {
            out.text("\"name\":");
            out.jsonString(threadName);
            out.text(",");
        }
        out.text("\"frames\":[");
        for (int i = first; i < count; ++i) {
            const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
            if (i > first) out.text(",");
            out.text("{");
            std::uintptr_t base = 0;
            // A linear search by address span; a frame in no known image gets no imageIndex and,
            // with base left at 0, its raw address as imageOffset.
            for (std::size_t index = 0; index < facts.images.size(); ++index) {
                const Image& image = facts.images[index];
                if (address >= image.low && address < image.high) {
                    out.text("\"imageIndex\":");
                    out.number(index);
                    out.text(",");
                    base = image.base;
                    break;
                }
            }
            out.text("\"imageOffset\":");
            // Offset from the load bias, written in decimal: address 0x7f0000001234 in an image
            // with base 0x7f0000000000 gives 4660.
            out.number(address - base);
            out.text("}");
        }
        out.text("]}],\"usedImages\":");
        out.text(facts.usedImages);
        // Closes the body object that bodyStart left open, then ends the file with a line feed.
        out.text("}\n");
    }
    ::close(fd);
}

void handle(int signal, siginfo_t* info, void* context) {
    // test_and_set runs even when nothing is published yet, so the flag is taken on the first call
    // in any case.
    const Prepared* ready = prepared.load(std::memory_order_acquire);
    if (!handling.test_and_set() && ready) {
        // errno is kept across the report, as open and write inside it may change it.
        const int savedErrno = errno;
        writeReport(*ready, signal, info, context);
        errno = savedErrno;
    }
    // The default action: the signal is blocked while we run and taken as
    // soon as we return (a fault re-executes and faults again).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

// Walks the PT_NOTE segments in memory for a note of type NT_GNU_BUILD_ID named "GNU" and returns
// its bytes as lower-case hex; empty when there is none, and the image then gets no "uuid" field.
std::string buildId(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) continue;
        auto at = static_cast<std::uintptr_t>(info->dlpi_addr + header.p_vaddr);
        const std::uintptr_t end = at + header.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const std::uintptr_t name = at + sizeof(ElfW(Nhdr));
            // (n + 3) & ~3 rounds up to a multiple of 4, the padding of note names and
            // descriptors: 4 stays 4, 5 becomes 8.
            const std::uintptr_t desc = name + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0 && desc + note->n_descsz <= end) {
                std::string id;
                const auto* bytes = reinterpret_cast<const unsigned char*>(desc);
                for (std::size_t b = 0; b < note->n_descsz; ++b) {
                    id += "0123456789abcdef"[bytes[b] >> 4];
                    id += "0123456789abcdef"[bytes[b] & 15];
                }
                return id;
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return {};
}

std::string executablePath() {
    char buffer[4096];
    // readlink does not add a terminator; the string is built from the length it returns, and a
    // failure gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

struct ImageList {
    std::vector<Image> images;
    Json json = Json::array();
    std::string arch;
    std::uint64_t loads = 0;
    std::uint64_t unloads = 0;
};

// The loader's record holds dlpi_adds and dlpi_subs only when the size it passes reaches past
// dlpi_subs, the later field.
bool hasLoadCounts(std::size_t size) {
    return size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(dl_phdr_info::dlpi_subs);
}

// Called by dl_iterate_phdr once per loaded object; returning 0 continues the walk. The object's
// span is the union of its PT_LOAD segments, and an object with none is left out.
int addImage(dl_phdr_info* info, std::size_t size, void* data) {
    auto& list = *static_cast<ImageList*>(data);
    if (hasLoadCounts(size)) {
        list.loads = info->dlpi_adds;
        list.unloads = info->dlpi_subs;
    }
    // low starts at the largest address so the first segment sets it.
    Image image{UINTPTR_MAX, 0, static_cast<std::uintptr_t>(info->dlpi_addr)};
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const auto start = static_cast<std::uintptr_t>(info->dlpi_addr + header.p_vaddr);
        image.low = std::min(image.low, start);
        image.high = std::max(image.high, static_cast<std::uintptr_t>(start + header.p_memsz));
    }
    if (image.high == 0) return 0;
    std::string path = info->dlpi_name ? info->dlpi_name : "";
    // The first object with an empty name is taken as the program itself, whose path comes from
    // /proc/self/exe.
    if (path.empty() && list.images.empty()) path = executablePath();
    // For a path without "/", find_last_of gives npos and npos + 1 wraps to 0, so the whole path
    // becomes the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    Json entry;
    entry["name"] = name;
    entry["path"] = path;
    entry["base"] = static_cast<std::uint64_t>(image.base);
    if (const std::string id = buildId(info); !id.empty()) entry["uuid"] = id;
    // Every entry repeats the process architecture; the report lists an architecture for each
    // image.
    entry["arch"] = list.arch;
    list.images.push_back(image);
    list.json.push_back(entry);
    return 0;
}

// Compact output; bytes that are not valid UTF-8 are replaced instead of making dump throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The images loaded now, into `made`.
void readImages(Prepared& made) {
    ImageList list;
    list.arch = made.arch;
    // Runs only at install and in refreshImages, outside any signal handler.
    dl_iterate_phdr(addImage, &list);
    made.images = std::move(list.images);
    made.usedImages = dump(list.json);
    made.loads = list.loads;
    made.unloads = list.unloads;
}

// The loader's counts of loads and unloads so far; both 0 when it keeps none.
std::pair<std::uint64_t, std::uint64_t> loadCounts() {
    std::pair<std::uint64_t, std::uint64_t> counts{0, 0};
    // Stops after the first object, as its counts are enough.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t size, void* data) {
            if (hasLoadCounts(size))
                *static_cast<std::pair<std::uint64_t, std::uint64_t>*>(data) = {info->dlpi_adds, info->dlpi_subs};
            return 1;  // the counts are the same in every entry
        },
        &counts);
    return counts;
}

}  // namespace

bool install(const Settings& settings) {
    std::error_code error;
    // Failure is reported through error rather than thrown; a folder that already exists is no
    // error.
    std::filesystem::create_directories(settings.folder, error);
    if (error || !std::filesystem::is_directory(settings.folder)) return false;

    auto* made = new Prepared;
    made->arch = QSysInfo::currentCpuArchitecture().toStdString();
    // Appending an empty path element adds the trailing separator before the name prefix.
    made->filePrefix = (settings.folder / "").string() + "Brimtone-";
    const std::string& arch = made->arch;
    const std::string system = (QSysInfo::prettyProductName() + ", Linux " + QSysInfo::kernelVersion()).toStdString();

    Json header;
    header["bug_type"] = "309";
    header["app_name"] = settings.appName;
    header["app_version"] = settings.appVersion;
    header["build_version"] = settings.buildVersion;
    header["os_version"] = system;
    header["bundleID"] = settings.bundleID;
    // The header is one line ending in a line feed; CrashReports::parse splits a file at its first
    // line feed.
    made->header = dump(header) + "\n";

    Json start;
    start["procName"] = settings.appName;
    start["procLaunch"] = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm:ss 'UTC'").toStdString();
    if (const auto model = SystemFacts::read().model) start["modelCode"] = *model;
    start["cpuType"] = arch;
    std::string opening = dump(start);
    opening.pop_back();  // the object stays open for what the handler adds
    made->bodyStart = opening + ",\"captureTime\":\"";

    readImages(*made);

    // backtrace() loads its unwinder on first use, which allocates: do it now.
    void* warm[4];
    backtrace(warm, 4);

    // Allocated once per process and kept; a second install reuses it.
    static void* stackMemory = nullptr;
    if (!stackMemory) stackMemory = std::malloc(alternateStackSize);
    if (stackMemory) {
        stack_t stack{};
        stack.ss_sp = stackMemory;
        stack.ss_size = alternateStackSize;
        // The alternate stack is registered for the calling thread only.
        sigaltstack(&stack, nullptr);
    }
    {
        // The lock keeps a concurrent refreshImages from storing a copy of an older block over
        // this one.
        const std::lock_guard lock(preparing);
        prepared.store(made, std::memory_order_release);
    }

    // The block is published before the handler is registered, so a crash right after registration
    // already finds it.
    struct sigaction action {};
    action.sa_sigaction = handle;
    // SA_SIGINFO passes handle the siginfo and the register context; SA_ONSTACK runs it on the
    // alternate stack where the thread has one.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals) sigaction(signal, &action, nullptr);
    return true;
}

void refreshImages() {
    const std::lock_guard lock(preparing);
    const Prepared* current = prepared.load(std::memory_order_acquire);
    if (!current) return;
    const auto [loads, unloads] = loadCounts();
    // Equal counts mean nothing was loaded or unloaded since the last read; counts of 0 mean the
    // loader keeps none, so the list is then read every time.
    if (loads == current->loads && unloads == current->unloads && loads != 0) return;
    // The copy keeps the header and body text and replaces only images and counts; the old block
    // stays allocated for any handler still reading it.
    auto* made = new Prepared(*current);
    readImages(*made);
    prepared.store(made, std::memory_order_release);
}

bool installForApplication() {
    const BuildInfo build = BuildInfo::current();
    return install({CrashReports::folder(), "Brimtone", build.shortVersion().toStdString(),
                    build.buildNumber().toStdString(), std::string(CrashReports::ownBundlePrefix) + "Brimtone"});
}

}  // namespace brimtone::CrashHandler
