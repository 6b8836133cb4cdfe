// The few C library functions the program's sources call, for a build that
// has no C library: memory and string functions, a heap, and console output
// (printf's conversions %c %s %d %u %x with 0, a width and l or ll). The
// declarations are the C library headers' own, so every caller sees the
// usual interface.
#include "platform/dos/runtime.h"
#include "platform/dos/services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

// ---- Memory and strings -----------------------------------------------------
// The string instructions with 32-bit registers (addr32), as the compiler's
// code addresses the data segment; ES is DS.

void* memcpy(void* destination, const void* source, std::size_t count) noexcept {
    void* d = destination;
    asm volatile("addr32 rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) noexcept {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    if (d <= s || d >= s + count)
        return memcpy(destination, source, count);
    d += count - 1;
    s += count - 1;
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, std::size_t count) noexcept {
    void* d = destination;
    asm volatile("addr32 rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, std::size_t count) noexcept {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < count; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

// C++ declares two overloads with the C symbol's name; this is its definition.
extern "C++" const void* memchr(const void* data, int value, std::size_t count) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i)
        if (p[i] == static_cast<unsigned char>(value))
            return p + i;
    return nullptr;
}

std::size_t strlen(const char* text) noexcept {
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

char* strcpy(char* destination, const char* source) noexcept {
    return static_cast<char*>(memcpy(destination, source, strlen(source) + 1));
}

char* strcat(char* destination, const char* source) noexcept {
    strcpy(destination + strlen(destination), source);
    return destination;
}

int strncmp(const char* a, const char* b, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            break;
    }
    return 0;
}

int strcmp(const char* a, const char* b) noexcept { return strncmp(a, b, static_cast<std::size_t>(-1)); }

// ---- The heap ---------------------------------------------------------------
// From the end of .bss to the stack guard (small_model.ld): blocks in a row,
// each behind a header with its size and a tag, taken first-fit; free blocks
// are joined as the search passes them. A tag that is neither means the
// heap was overwritten, which ends the run, as a damaged stack guard does.

extern char __heap_start[];
extern char __heap_end[];

} // extern "C"

namespace {

struct block_header {
    std::uint16_t size; // of the whole block, header included
    std::uint16_t tag;
};
constexpr std::uint16_t TAG_FREE = 0xF4EE;
constexpr std::uint16_t TAG_USED = 0xB10C;
constexpr std::size_t HEADER = sizeof(block_header);

bool heap_ready = false;

block_header* first_block() { return reinterpret_cast<block_header*>(__heap_start); }
block_header* next_block(block_header* b) {
    return reinterpret_cast<block_header*>(reinterpret_cast<char*>(b) + b->size);
}
bool at_end(const block_header* b) { return reinterpret_cast<const char*>(b) >= __heap_end; }

[[noreturn]] void heap_damaged() { platform::dos::fault("zorbek: heap damaged"); }

void check_tag(const block_header* b) {
    if (b->tag != TAG_FREE && b->tag != TAG_USED)
        heap_damaged();
}

void prepare_heap() {
    block_header* b = first_block();
    b->size = static_cast<std::uint16_t>(__heap_end - __heap_start);
    b->tag = TAG_FREE;
    heap_ready = true;
}

// Joins the free blocks that follow a free block into it.
void join_following(block_header* b) {
    for (block_header* n = next_block(b); !at_end(n); n = next_block(b)) {
        check_tag(n);
        if (n->tag != TAG_FREE)
            break;
        b->size = static_cast<std::uint16_t>(b->size + n->size);
    }
}

} // namespace

namespace platform::dos {

std::size_t largest_free_block() {
    if (!heap_ready)
        prepare_heap();
    std::size_t largest = 0;
    for (block_header* b = first_block(); !at_end(b); b = next_block(b)) {
        check_tag(b);
        if (b->tag == TAG_FREE) {
            join_following(b);
            if (b->size - HEADER > largest)
                largest = b->size - HEADER;
        }
    }
    return largest;
}

} // namespace platform::dos

extern "C" {

void* malloc(std::size_t size) noexcept {
    platform::dos::check_guards();
    if (!heap_ready)
        prepare_heap();
    if (size > static_cast<std::size_t>(__heap_end - __heap_start))
        return nullptr;
    const std::size_t need = (size + HEADER + 3) & ~std::size_t{3};
    for (block_header* b = first_block(); !at_end(b); b = next_block(b)) {
        check_tag(b);
        if (b->tag != TAG_FREE)
            continue;
        join_following(b);
        if (b->size < need)
            continue;
        if (b->size - need >= HEADER + 4) {
            auto* rest = reinterpret_cast<block_header*>(reinterpret_cast<char*>(b) + need);
            rest->size = static_cast<std::uint16_t>(b->size - need);
            rest->tag = TAG_FREE;
            b->size = static_cast<std::uint16_t>(need);
        }
        b->tag = TAG_USED;
        return b + 1;
    }
    return nullptr;
}

void free(void* p) noexcept {
    platform::dos::check_guards();
    if (p == nullptr)
        return;
    block_header* b = static_cast<block_header*>(p) - 1;
    if (b->tag != TAG_USED)
        heap_damaged(); // freed twice, or not a block
    b->tag = TAG_FREE;
}

} // extern "C"

// ---- Console output ----------------------------------------------------------
// stdout and stderr are DOS handles 1 and 2. Each call goes out in one write
// when it fits the line buffer, so on a console every line stands whole and
// in order, and nothing is lost at exit; '\n' becomes CR LF, as DOS text is.

namespace {

struct line_buffer {
    std::uint16_t handle;
    std::uint16_t length = 0;
    bool failed = false;
    char bytes[160];
};

void flush_line(line_buffer& line) {
    std::uint16_t written = 0;
    if (!platform::dos::write_file(line.handle, line.bytes, line.length, &written) || written != line.length)
        line.failed = true;
    line.length = 0;
}

void put(line_buffer& line, char c) {
    if (c == '\n')
        put(line, '\r');
    if (line.length == sizeof line.bytes)
        flush_line(line);
    line.bytes[line.length++] = c;
}

void put_text(line_buffer& line, const char* text) {
    while (*text != '\0')
        put(line, *text++);
}

void put_number(line_buffer& line, unsigned long long value, unsigned base, bool negative, unsigned width,
                char pad) {
    char digits[24];
    unsigned n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    if (negative)
        digits[n++] = '-';
    while (width > n) {
        put(line, pad);
        --width;
    }
    while (n > 0)
        put(line, digits[--n]);
}

std::uint16_t handle_of(std::FILE* stream) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(stream));
}

int finish(line_buffer& line) {
    if (line.length > 0)
        flush_line(line);
    return line.failed ? EOF : 0;
}

} // namespace

extern "C" {

std::FILE* stdout = reinterpret_cast<std::FILE*>(std::uintptr_t{platform::dos::STANDARD_OUTPUT});
std::FILE* stderr = reinterpret_cast<std::FILE*>(std::uintptr_t{platform::dos::STANDARD_ERROR});

int fputs(const char* text, std::FILE* stream) {
    line_buffer line{handle_of(stream), 0, false, {}};
    put_text(line, text);
    return finish(line);
}

int vfprintf(std::FILE* stream, const char* format, std::va_list arguments) {
    line_buffer line{handle_of(stream), 0, false, {}};
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            put(line, *f);
            continue;
        }
        ++f;
        const char pad = *f == '0' ? '0' : ' ';
        unsigned width = 0;
        for (; *f >= '0' && *f <= '9'; ++f)
            width = width * 10 + static_cast<unsigned>(*f - '0');
        unsigned longs = 0;
        for (; *f == 'l'; ++f)
            ++longs;
        switch (*f) {
        case 'c':
            put(line, static_cast<char>(va_arg(arguments, int)));
            break;
        case 's':
            put_text(line, va_arg(arguments, const char*));
            break;
        case 'd':
        case 'i': {
            const long long v = longs >= 2 ? va_arg(arguments, long long) : va_arg(arguments, long);
            const auto magnitude = v < 0 ? 0 - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            put_number(line, magnitude, 10, v < 0, width, pad);
            break;
        }
        case 'u':
        case 'x': {
            const unsigned long long v =
                longs >= 2 ? va_arg(arguments, unsigned long long) : va_arg(arguments, unsigned long);
            put_number(line, v, *f == 'x' ? 16 : 10, false, width, pad);
            break;
        }
        case '\0':
            --f;
            break;
        default:
            put(line, *f);
            break;
        }
    }
    return finish(line);
}

int printf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int result = vfprintf(stdout, format, arguments);
    va_end(arguments);
    return result;
}

int fprintf(std::FILE* stream, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int result = vfprintf(stream, format, arguments);
    va_end(arguments);
    return result;
}

} // extern "C"
