#include "failure/progress.h"

#ifndef ZORBEK_NO_PROGRESS
#include "failure/failure.h"
#include "platform/console.h"

namespace progress {
namespace {

constexpr std::uint64_t SHOW_AFTER_MS = 1000; // a quicker run never shows the line
constexpr std::uint64_t REDRAW_MS = 200;      // at most five times a second

bool allowed = false;      // by the user, and standard error is a terminal
bool running = false;      // a stage has begun
std::uint64_t stage_total = 0;
bool stage_total_known = false;
std::uint64_t started_at = 0;
std::uint64_t drawn_at = 0;
std::size_t shown = 0; // columns of the line that hold text now

char* put_text(char* out, const char* text) {
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

// "1.02 GB": three digits (cut, not rounded) and a decimal unit, as disk
// sizes are given.
char* put_size(char* out, std::uint64_t bytes) {
    unsigned cut = 0; // digits cut off
    for (; bytes >= 1000; bytes /= 10)
        ++cut;
    const unsigned unit = (cut + 2) / 3;
    out = failure::put_number(out, static_cast<unsigned>(bytes), unit * 3 - cut);
    *out++ = ' ';
    if (unit != 0)
        *out++ = " KMGTPE"[unit];
    *out++ = 'B';
    return out;
}

// line[0] is for CR, and the text (`length` characters) stands behind it:
// writes them, and blanks over what is left of a longer line before; with
// no text, blanks over the line and CR again.
void draw(char* line, std::size_t length) {
    line[0] = '\r';
    char* out = line + 1 + length;
    for (std::size_t i = length; i < shown; ++i)
        *out++ = ' ';
    if (length == 0)
        *out++ = '\r';
    if (length != 0 || shown != 0)
        platform::write_status(line, static_cast<std::size_t>(out - line), length);
    shown = length;
}

} // namespace

std::size_t format_status(char* text, std::size_t width, std::uint64_t done, std::uint64_t total,
                          bool total_known, std::uint64_t elapsed_ms) {
    // The line is made part by part; as many as fit are kept.
    std::size_t fits = 0;
    char* out = put_text(text, "zorbek: ");
    const auto part_ends = [&] {
        if (static_cast<std::size_t>(out - text) <= width)
            fits = static_cast<std::size_t>(out - text);
    };
    if (!total_known) {
        out = put_size(out, done);
        part_ends();
        out = put_text(out, " so far");
    } else {
        const bool passed = done >= total;
        std::uint64_t percent = 100;
        if (!passed)
            percent = total > UINT64_MAX / 100 ? done / (total / 100) : done * 100 / total;
        out = put_text(failure::put_number(out, static_cast<unsigned>(percent)), "%");
        part_ends();
        out = put_size(put_text(out, " of "), total);
        // Bytes a millisecond so far: the rest at the same pace. (At less
        // than that, no guess.)
        const std::uint64_t pace = elapsed_ms == 0 ? 0 : done / elapsed_ms;
        if (!passed && pace != 0) {
            part_ends();
            std::uint64_t left = ((total - done) / pace + 999) / 1000; // seconds, the last one shown as 1
            const char* unit = " s left";
            if (left >= 100) {
                left = (left + 59) / 60;
                unit = " min left";
            }
            if (left > UINT32_MAX)
                left = UINT32_MAX;
            out = put_text(failure::put_number(put_text(out, ", "), static_cast<unsigned>(left)), unit);
        }
    }
    part_ends();
    return fits;
}

void setup(bool wanted) { allowed = wanted && platform::status_columns() != 0; }

void begin(std::uint64_t total, bool total_known) {
    if (!allowed)
        return;
    running = true;
    stage_total = total;
    stage_total_known = total_known;
    started_at = drawn_at = platform::clock_ms();
}

void update(std::uint64_t done) {
    if (!running)
        return;
    const std::uint64_t now = platform::clock_ms();
    if (now - started_at < SHOW_AFTER_MS || now - drawn_at < REDRAW_MS)
        return;
    drawn_at = now;
    // Read each time: the window may have been resized. The last column is
    // left free, since a terminal that wraps there would start a new line.
    const unsigned columns = platform::status_columns();
    std::size_t width = columns == 0 ? 0 : columns - 1;
    if (width > MAX_WIDTH)
        width = MAX_WIDTH;
    char line[1 + STATUS_ROOM + 1];
    draw(line, format_status(line + 1, width, done, stage_total, stage_total_known, now - started_at));
}

void erase() {
    char line[1 + MAX_WIDTH + 1];
    draw(line, 0);
}

} // namespace progress
#endif
