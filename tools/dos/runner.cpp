// RUNNER.EXE: runs a list of DOS programs and keeps what each one did, for
// the tests that drive DOSBox from the host. DOS's own shell can't send
// standard error to a file, and a console read would wait for ever, so the
// runner gives each program files for its standard handles itself:
//
//   RUNNER LIST RESULTS
//
// LIST has one line per run: an id, the directory to run in (with its
// drive), the program's path, and the rest of the line as its command line:
//
//   001 C:\T001 C:\BIN\ZORBEK.EXE INFILE=A OUTFILE=B
//
// The run's standard output goes to RESULTS\id.OUT and its standard error to
// RESULTS\id.ERR; standard input is an empty file. RESULTS\id.ST gets
// "TYPE CODE TICKS": DOS's termination type (0 normal, 1 Ctrl-C, 2 critical
// error, 3 resident), the exit code, and the run's time in timer ticks (18.2
// a second, by the BIOS clock), or "exec ERROR" when DOS could not start it.
// RESULTS\DONE is written once every run has ended.
#include "platform/dos/runtime.h"
#include "platform/dos/services.h"

#include <cstdio>
#include <cstring>

extern "C" std::uint16_t runner_exec(const char* path, void* parameter_block);

namespace {

namespace dos = platform::dos;

char list[16384];
char results[64];

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "RUNNER: %s\n", what);
    dos::exit_process(2);
}

// Creates (or truncates) a file; 3Ch.
bool create_file(const char* name, std::uint16_t* handle) {
    dos::registers r;
    r.ax = 0x3C00;
    r.dx = dos::offset_of(name);
    if (dos::call_fails(r))
        return false;
    *handle = r.ax;
    return true;
}

bool force_duplicate(std::uint16_t handle, std::uint16_t target) {
    dos::registers r;
    r.ax = 0x4600;
    r.bx = handle;
    r.cx = target;
    return !dos::call_fails(r);
}

bool change_directory(const char* directory) {
    if (directory[0] != '\0' && directory[1] == ':') {
        dos::registers r;
        r.ax = 0x0E00;
        r.dx = static_cast<std::uint16_t>((directory[0] | 0x20) - 'a');
        dos::call_fails(r);
    }
    dos::registers r;
    r.ax = 0x3B00;
    r.dx = dos::offset_of(directory);
    return !dos::call_fails(r);
}

// Timer ticks since midnight (int 1Ah, 00h).
std::uint32_t ticks() {
    std::uint16_t ax = 0, cx = 0, dx = 0;
    asm volatile("int $0x1A" : "+a"(ax), "=c"(cx), "=d"(dx) : : "memory");
    return static_cast<std::uint32_t>(cx) << 16 | dx;
}
constexpr std::uint32_t TICKS_A_DAY = 0x1800B0;

// The decimal digits of value, behind p.
char* put_decimal(char* p, std::uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

std::uint16_t exit_code() {
    dos::registers r;
    r.ax = 0x4D00;
    dos::call_fails(r);
    return r.ax;
}

void write_text(const char* name, const char* text) {
    std::uint16_t handle = 0;
    std::uint16_t written = 0;
    if (!create_file(name, &handle) ||
        !dos::write_file(handle, text, static_cast<std::uint16_t>(std::strlen(text)), &written) ||
        !dos::close_file(handle))
        give_up("can't write a result");
}

// The file RESULTS\id.EXT.
const char* result_name(const char* id, const char* extension) {
    static char name[96];
    std::strcpy(name, results);
    std::strcat(name, "\\");
    std::strcat(name, id);
    std::strcat(name, extension);
    return name;
}

// 4B00h's parameter block: an environment segment (0, the runner's own),
// then far pointers to the command tail and the two FCBs.
struct far_pointer {
    std::uint16_t offset;
    std::uint16_t segment;
};
struct parameter_block {
    std::uint16_t environment;
    far_pointer tail, fcb1, fcb2;
};

char tail[128];
unsigned char fcb1[37];
unsigned char fcb2[37];

std::uint16_t data_segment() {
    std::uint16_t ds = 0;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

// One run: standard handles to files, the program started, its status kept.
void run(const char* id, const char* directory, const char* program, const char* arguments) {
    if (!change_directory(directory))
        give_up("no such directory");
    std::uint16_t out = 0, err = 0, in = 0;
    if (!create_file(result_name(id, ".OUT"), &out) || !create_file(result_name(id, ".ERR"), &err) ||
        !dos::open_file(result_name("EMPTY", ""), dos::ACCESS_READ, &in))
        give_up("can't make the standard files");
    std::uint16_t saved[3];
    for (std::uint16_t h = 0; h < 3; ++h)
        if (!dos::duplicate_handle(h, &saved[h]))
            give_up("can't keep a standard handle");
    if (!force_duplicate(in, 0) || !force_duplicate(out, 1) || !force_duplicate(err, 2))
        give_up("can't redirect");
    dos::close_file(in);
    dos::close_file(out);
    dos::close_file(err);

    const std::size_t length = std::strlen(arguments);
    if (length > 125)
        give_up("command line too long");
    tail[0] = static_cast<char>(length + 1);
    tail[1] = ' ';
    std::memcpy(tail + 2, arguments, length);
    tail[2 + length] = '\r';
    const std::uint16_t ds = data_segment();
    parameter_block block = {0, {dos::offset_of(tail), ds}, {dos::offset_of(fcb1), ds}, {dos::offset_of(fcb2), ds}};
    const std::uint32_t start = ticks();
    const std::uint16_t error = runner_exec(program, &block);
    const std::uint32_t end = ticks();
    const std::uint32_t elapsed = end >= start ? end - start : end + TICKS_A_DAY - start;

    for (std::uint16_t h = 0; h < 3; ++h) {
        force_duplicate(saved[h], h);
        dos::close_file(saved[h]);
    }
    char status[32];
    if (error != 0) {
        std::strcpy(status, "exec ");
        char* p = status + 5;
        *p++ = static_cast<char>('0' + error / 10 % 10);
        *p++ = static_cast<char>('0' + error % 10);
        *p = '\0';
    } else {
        const std::uint16_t code = exit_code();
        const unsigned type = code >> 8;
        const unsigned value = code & 0xFF;
        char* p = put_decimal(status, type);
        *p++ = ' ';
        p = put_decimal(p, value);
        *p++ = ' ';
        p = put_decimal(p, elapsed);
        *p = '\0';
    }
    write_text(result_name(id, ".ST"), status);
}

// The next blank-separated word of a line, zero-terminated in place.
char* next_word(char*& p) {
    while (*p == ' ')
        ++p;
    char* word = p;
    while (*p != '\0' && *p != ' ')
        ++p;
    if (*p == ' ')
        *p++ = '\0';
    return word;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        give_up("usage: RUNNER LIST RESULTS");
    if (std::strlen(argv[2]) > 40)
        give_up("results path too long");
    std::strcpy(results, argv[2]);
    write_text(result_name("EMPTY", ""), "");
    std::uint16_t handle = 0;
    std::uint16_t got = 0;
    if (!dos::open_file(argv[1], dos::ACCESS_READ, &handle) ||
        !dos::read_file(handle, list, sizeof list - 1, &got) || !dos::close_file(handle))
        give_up("can't read the list");
    list[got] = '\0';
    for (char* line = list; *line != '\0';) {
        char* end = line;
        while (*end != '\0' && *end != '\n' && *end != '\r')
            ++end;
        char* next = end;
        while (*next == '\n' || *next == '\r')
            ++next;
        *end = '\0';
        char* p = line;
        char* id = next_word(p);
        char* directory = next_word(p);
        char* program = next_word(p);
        if (*id != '\0')
            run(id, directory, program, p);
        line = next;
    }
    write_text(result_name("DONE", ""), "");
    return 0;
}
