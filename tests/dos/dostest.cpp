// DOSTEST.EXE: the DOS build's run-time support and services, exercised
// inside DOS. The first argument names a check; each prints what it found,
// and the host's test compares the lines, the status and the files left.
#include "platform/dos/errors.h"
#include "platform/dos/runtime.h"
#include "platform/dos/services.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

namespace dos = platform::dos;

// Must have run before main (a volatile keeps it from being done at compile
// time), and .bss must be zero.
volatile int seed = 1;
struct constructed {
    int value;
    constructed() : value(seed + 1233) {}
};
constructed constructed_object;
std::uint32_t zeroed[64];

const char* text_for(int number) {
    const char* text = dos::error_text(number);
    return text != nullptr ? text : "Unknown error";
}

// ---- start: segments, registers, .bss, constructors, arguments ------------
int check_start(int argc, char** argv) {
    std::uint16_t cs = 0, ds = 0, es = 0, ss = 0;
    std::uint32_t esp = 0, ebp = 0;
    asm volatile("movw %%cs, %0\n\tmovw %%ds, %1\n\tmovw %%es, %2\n\tmovw %%ss, %3\n\t"
                 "movl %%esp, %4\n\tmovl %%ebp, %5"
                 : "=r"(cs), "=r"(ds), "=r"(es), "=r"(ss), "=r"(esp), "=r"(ebp));
    std::printf("segments %s\n", ds == ss && es == ss && cs != ds ? "DS=ES=SS" : "differ");
    std::printf("upper halves %s\n", (esp >> 16) == 0 && (ebp >> 16) == 0 ? "clear" : "set");
    bool zero = true;
    for (std::uint32_t z : zeroed)
        zero = zero && z == 0;
    std::printf("bss %s\n", zero ? "zeroed" : "not zeroed");
    std::printf("constructor %d\n", constructed_object.value);
    std::printf("argc %d\n", argc);
    for (int i = 0; i < argc; ++i)
        std::printf("argv[%d] [%s]\n", i, argv[i]);
    return 0;
}

// ---- arith: the 64-bit helpers, against values worked out on the host ------
int check_arith(int, char**) {
    volatile std::uint64_t big = 0xFEDCBA9876543210ull;
    volatile std::uint64_t small = 1000000007u;
    volatile std::uint64_t wide = 0x123456789ull;
    volatile std::int64_t negative = -9000000000000000001ll;
    volatile std::int64_t seven = 7;
    std::printf("udiv %llu\n", big / small);
    std::printf("umod %llu\n", big % small);
    std::printf("udiv wide %llu\n", big / wide);
    std::printf("umod wide %llu\n", big % wide);
    std::printf("div %lld\n", negative / seven);
    std::printf("mod %lld\n", negative % seven);
    std::printf("ctz %d\n", __builtin_ctzll(big & 0xFFFFFF0000000000ull));
    std::printf("clz %d\n", __builtin_clzll(wide));
    std::printf("mul %llx\n", big * wide);
    std::printf("shift %llx %llx\n", big >> 36, wide << 28);
    std::printf("hex %08x %x\n", 0xBEEFu, 0u);
    return 0;
}

// ---- errors: DOS codes to errno and its text; failures met for real --------
int check_errors(int, char**) {
    static const std::uint16_t codes[] = {2, 3, 4, 5, 6, 8, 15, 19, 21, 29, 32, 39, 80, 83, 87, 1};
    for (std::uint16_t code : codes)
        std::printf("%u: %s\n", code, text_for(dos::errno_for(code)));
    std::printf("errno 999: %s\n", text_for(999));
    std::uint16_t handle = 0;
    if (!dos::open_file("MISSING.TXT", dos::ACCESS_READ, &handle))
        std::printf("open missing: %u %s\n", dos::last_error(), text_for(errno));
    if (!dos::open_file("NODIR\\A.TXT", dos::ACCESS_READ, &handle))
        std::printf("open in missing directory: %u %s\n", dos::last_error(), text_for(errno));
    if (!dos::create_new_file("EXISTS.TXT", 0, &handle))
        std::printf("create existing: %u %s\n", dos::last_error(), text_for(errno));
    if (!dos::create_new_file("lower.txt", 0, &handle))
        std::printf("create beside lower case: %u %s\n", dos::last_error(), text_for(errno));
    if (!dos::delete_file("MISSING.TXT"))
        std::printf("delete missing: %u %s\n", dos::last_error(), text_for(errno));
    if (!dos::close_file(77))
        std::printf("close bad handle: %u %s\n", dos::last_error(), text_for(errno));
    return 0;
}

// ---- files: every primitive once on a file of its own ----------------------
int check_files(int, char**) {
    std::uint16_t handle = 0;
    std::uint16_t count = 0;
    std::uint32_t position = 0;
    const char data[] = "hello, dos";
    const std::uint16_t length = sizeof data - 1;
    bool ok = dos::create_new_file("NEW.TXT", 0, &handle);
    std::printf("create %d\n", ok);
    ok = dos::write_file(handle, data, length, &count);
    std::printf("write %d %u\n", ok, count);
    ok = dos::write_file(handle, data, 0, &count); // must not truncate
    std::printf("write none %d %u\n", ok, count);
    ok = dos::seek_file(handle, 0, dos::seek_from::end, &position);
    std::printf("seek end %d %lu\n", ok, static_cast<unsigned long>(position));
    ok = dos::seek_file(handle, 7, dos::seek_from::start, &position);
    char back[16] = {};
    ok = ok && dos::read_file(handle, back, sizeof back, &count);
    std::printf("read %d %u [%s]\n", ok, count, back);
    ok = dos::read_file(handle, back, sizeof back, &count);
    std::printf("read at end %d %u\n", ok, count);
    bool device = true;
    ok = dos::is_device(handle, &device);
    std::printf("file is device %d %d\n", ok, device);
    ok = dos::is_device(dos::STANDARD_OUTPUT, &device);
    std::printf("redirected output is device %d %d\n", ok, device);
    std::printf("close %d\n", dos::close_file(handle));
    std::uint16_t attributes = 0;
    ok = dos::get_attributes("NEW.TXT", &attributes);
    std::printf("attributes %d %x\n", ok, attributes);
    ok = dos::set_attributes("NEW.TXT", dos::ATTRIBUTE_READ_ONLY);
    ok = ok && dos::get_attributes("NEW.TXT", &attributes);
    std::printf("read-only %d %x\n", ok, attributes);
    ok = dos::open_file("NEW.TXT", dos::ACCESS_READ_WRITE, &handle) &&
         dos::seek_file(handle, -3, dos::seek_from::end, &position) &&
         dos::write_file(handle, "DOS", 3, &count) && dos::close_file(handle);
    std::printf("rewrite end %d %lu\n", ok, static_cast<unsigned long>(position));
    ok = dos::set_attributes("NEW.TXT", 0) && dos::delete_file("KEEP.TXT");
    std::printf("clear, delete other %d\n", ok);
    char own[128];
    ok = dos::own_path(own, sizeof own);
    std::printf("own path %d [%s]\n", ok, own);
    ok = dos::own_path(own, 6);
    std::printf("own path in 6 bytes %d %s\n", ok, text_for(errno));
    ok = dos::read_file(dos::STANDARD_INPUT, back, sizeof back, &count);
    std::printf("standard input %d %u\n", ok, count);
    return 0;
}

// ---- heap: the budget's largest block, and an allocator that fails --------
int check_heap(int, char**) {
    const std::size_t largest = dos::largest_free_block();
    std::printf("largest block holds the work area %d\n", largest >= 35256);
    void* work = std::malloc(35256);
    void* small = std::malloc(13);
    std::printf("work area %d, small block %d\n", work != nullptr, small != nullptr);
    void* more = std::malloc(largest);
    std::printf("more than is left %d\n", more != nullptr);
    std::free(work);
    void* again = std::malloc(35256);
    std::printf("work area again %d, same place %d\n", again != nullptr, again == work);
    std::free(again);
    std::free(small);
    std::printf("everything back %d\n", dos::largest_free_block() == largest);
    std::printf("too large %d\n", std::malloc(65000) != nullptr);
    return 0;
}

// ---- guard: a stack that outgrows its reserve fails the run ----------------
// Recursion with a frame the compiler can't shrink, about 8 KiB deep in all.
int deep(int level) {
    volatile char frame[512];
    for (volatile char& c : frame)
        c = static_cast<char>(level);
    return level == 0 ? frame[3] : deep(level - 1) + frame[5];
}

int check_guard_at_exit(int, char**) {
    std::printf("deep %d\n", deep(16) != 0);
    std::printf("returned\n");
    return 0; // the exit finds the guard overwritten
}

int check_guard_at_allocation(int, char**) {
    std::printf("deep %d\n", deep(16) != 0);
    void* p = std::malloc(16);
    std::printf("allocated %d\n", p != nullptr);
    return 0;
}

int check_null_write(int, char**) {
    // A stray write to offset 2, as a null pointer's member would be written.
    asm volatile("movb $0x78, 2" : : : "memory");
    std::printf("written\n");
    return 0;
}

// ---- break and critical: the int 23h and int 24h handlers ------------------
bool delete_created() {
    std::printf("break: deleting CREATED.TXT\n");
    dos::delete_file("CREATED.TXT");
    return false; // end the run
}

int check_break(int, char**) {
    dos::install_handlers(delete_created);
    std::uint16_t handle = 0;
    std::printf("created %d\n", dos::create_new_file("CREATED.TXT", 0, &handle));
    asm volatile("int $0x23" : : : "memory");
    std::printf("not reached\n");
    return 0;
}

// A hook that lets the run go on: DOS's call (here the int 23h itself)
// returns with every register as it was; the second Ctrl-C ends the run.
int breaks_seen = 0;
bool go_on_once() { return ++breaks_seen < 2; }

int check_break_goes_on(int, char**) {
    dos::install_handlers(go_on_once);
    std::uint32_t a = 0x11111111, b = 0x22222222, c = 0x33333333, d = 0x44444444;
    std::uint32_t si = 0x55555555, di = 0x66666666;
    asm volatile("int $0x23" : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(si), "+D"(di) : : "memory");
    std::printf("went on after %d, registers %s\n", breaks_seen,
                a == 0x11111111 && b == 0x22222222 && c == 0x33333333 && d == 0x44444444 &&
                        si == 0x55555555 && di == 0x66666666
                    ? "kept"
                    : "changed");
    asm volatile("int $0x23" : : : "memory");
    std::printf("not reached\n");
    return 0;
}

int check_critical(int, char**) {
    dos::install_handlers(nullptr);
    // As DOS calls it: AH = what failed (a write to a disk), DI = the code
    // (2: drive not ready).
    std::uint16_t ax = 0x0100;
    std::uint16_t di = 0x0002;
    asm volatile("int $0x24" : "+a"(ax) : "D"(di) : "memory");
    const unsigned seen = dos_critical_seen; // before a DOS call clears it
    const unsigned code = dos_critical_code;
    std::printf("answer %u\n", ax & 0xFF);
    std::printf("recorded %u, code %u, %s\n", seen, code,
                text_for(dos::errno_for(static_cast<std::uint16_t>(19 + code))));
    return 0;
}

// ---- full: writes until the disk is full -----------------------------------
// Blocks of a size that no cluster size divides, so that the last write that
// stores anything stores part of its block.
int check_full_disk(int, char**) {
    static char block[3000];
    std::memset(block, 'z', sizeof block);
    std::uint16_t handle = 0;
    if (!dos::create_new_file("FILL.BIN", 0, &handle)) {
        std::printf("create failed %s\n", text_for(errno));
        return 1;
    }
    std::uint32_t total = 0;
    for (;;) {
        std::uint16_t written = 0;
        if (!dos::write_file(handle, block, sizeof block, &written)) {
            std::printf("write failed %u %s\n", dos::last_error(), text_for(errno));
            break;
        }
        total += written;
        if (written != sizeof block) {
            std::printf("short write of %u\n", written);
            break;
        }
    }
    std::uint32_t position = 0;
    bool ok = dos::seek_file(handle, 0, dos::seek_from::end, &position);
    std::printf("stored %lu, file %d %lu\n", static_cast<unsigned long>(total), ok,
                static_cast<unsigned long>(position));
    // A write to the full disk stores nothing; DOSBox's FAT driver then
    // counts one byte more in the file's size than its clusters hold.
    std::uint16_t written = 0;
    ok = dos::write_file(handle, block, sizeof block, &written) &&
         dos::seek_file(handle, 0, dos::seek_from::end, &position) && dos::close_file(handle);
    std::printf("write to the full disk %d %u, file %lu\n", ok, written, static_cast<unsigned long>(position));
    return 0;
}

// ---- status: what goes where, and the exit code ----------------------------
int check_status(int argc, char** argv) {
    std::fputs("to standard output\n", stdout);
    std::fprintf(stderr, "to standard error\n");
    int status = 0;
    for (const char* c = argc > 2 ? argv[2] : ""; *c >= '0' && *c <= '9'; ++c)
        status = status * 10 + (*c - '0');
    return status;
}

// ---- hangs: what a headless DOSBox never ends -------------------------------
// An instruction of the 486 (BSWAP), which the emulated 386 does not have.
int check_486(int, char**) {
    std::uint32_t value = 0x11223344u;
    asm volatile("bswap %0" : "+r"(value));
    std::printf("bswap %x\n", value);
    return 0;
}

// A key from the keyboard, through the BIOS: no one types.
int check_keyboard(int, char**) {
    std::uint16_t ax = 0;
    asm volatile("int $0x16" : "+a"(ax) : : "memory");
    std::printf("key %x\n", ax);
    return 0;
}

struct check {
    const char* name;
    int (*run)(int, char**);
};

const check checks[] = {
    {"start", check_start},       {"arith", check_arith},
    {"errors", check_errors},     {"files", check_files},
    {"heap", check_heap},         {"guard-exit", check_guard_at_exit},
    {"guard-alloc", check_guard_at_allocation}, {"null", check_null_write},
    {"break", check_break},       {"break-goes-on", check_break_goes_on},
    {"critical", check_critical},
    {"full", check_full_disk},    {"status", check_status},
    {"486", check_486},           {"keyboard", check_keyboard},
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2)
        for (const check& c : checks)
            if (std::strcmp(argv[1], c.name) == 0)
                return c.run(argc, argv);
    std::printf("no such check\n");
    return 3;
}
