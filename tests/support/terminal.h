// A pseudo-terminal for a child's standard streams (run_options' output_fd
// and error_fd), what it received and when, and the screen a terminal shows
// for those bytes: the test of anything drawn for a person watching.
#ifndef ZORBEK_TEST_TERMINAL_H
#define ZORBEK_TEST_TERMINAL_H

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace test {

struct pseudo_terminal {
    int master = -1;
    int slave = -1; // for the child; closed by read_until_closed
    std::string received;
    // When each byte of `received` arrived, counted from the call of read_until_closed.
    std::vector<std::chrono::milliseconds> arrived;

    // A terminal of that many columns (and 24 rows), with the line
    // discipline's defaults: a line end is sent as CR LF.
    explicit pseudo_terminal(unsigned short columns) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            std::abort();
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        winsize size{24, columns, 0, 0};
        if (slave < 0 || ioctl(slave, TIOCSWINSZ, &size) != 0)
            std::abort();
    }
    ~pseudo_terminal() {
        if (slave >= 0)
            close(slave);
        close(master);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    // From run_options' while_running, once the child holds the terminal:
    // reads what arrives until every holder of the terminal has closed it
    // (the child has ended), at most for a minute. `on_bytes`, if given, is
    // called after each piece and may act on the child.
    void read_until_closed(const std::function<void()>& on_bytes = {}) {
        close(slave);
        slave = -1;
        const auto start = std::chrono::steady_clock::now();
        char chunk[4096];
        while (std::chrono::steady_clock::now() - start < std::chrono::minutes(1)) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                continue;
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0)
                return; // EIO: no one holds the terminal any more
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            received.append(chunk, static_cast<std::size_t>(n));
            arrived.insert(arrived.end(), static_cast<std::size_t>(n), at);
            if (on_bytes)
                on_bytes();
        }
    }
};

// The rows of the screen a terminal of `columns` columns shows after these
// bytes, each without its trailing blanks: CR goes back to the row's start,
// LF one row down, a character at the last column wraps the next one to a
// new row. Any other control character is no part of what the program may
// send: it is counted in *stray and shown as '?'. With `console_sequences`,
// the few escape sequences that Wine's console sends to a terminal are
// obeyed (on a screen that never scrolls): ESC [ K blanks the rest of the
// row, ESC [ n C and D move the cursor on and back, ESC [ r;c H to a row and
// column, and showing or hiding the cursor and setting colours change
// nothing here. Any other sequence counts as a stray.
inline std::vector<std::string> screen_rows(const std::string& bytes, unsigned columns,
                                            std::size_t* stray = nullptr, bool console_sequences = false) {
    std::vector<std::string> rows(1);
    std::size_t row = 0;
    std::size_t column = 0;
    std::size_t strays = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (console_sequences && c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < bytes.size() && (bytes[end] == '?' || bytes[end] == ';' || std::isdigit(static_cast<unsigned char>(bytes[end]))))
                ++end;
            const std::string parameters = bytes.substr(i + 2, end - i - 2);
            const char final = end < bytes.size() ? bytes[end] : '\0';
            const std::size_t n = parameters.empty() || parameters[0] == '?' ? 1 : std::stoul(parameters);
            if (final == 'K' && (parameters.empty() || parameters == "0")) {
                if (rows[row].size() > column)
                    rows[row].resize(column);
            } else if (final == 'C') {
                column = std::min<std::size_t>(column + n, columns - 1);
            } else if (final == 'D') {
                column = column > n ? column - n : 0;
            } else if (final == 'H') {
                const std::size_t semicolon = parameters.find(';');
                row = (n > 0 ? n : 1) - 1;
                column = semicolon == std::string::npos ? 0 : std::stoul(parameters.substr(semicolon + 1)) - 1;
                if (rows.size() <= row)
                    rows.resize(row + 1);
            } else if (!(final == 'm' || ((final == 'h' || final == 'l') && parameters == "?25"))) {
                ++strays;
            }
            i = end;
            continue;
        }
        if (c == '\r') {
            column = 0;
            continue;
        }
        if (c == '\n') {
            if (++row == rows.size())
                rows.emplace_back();
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            ++strays;
            c = '?';
        }
        if (column == columns) {
            column = 0;
            if (++row == rows.size())
                rows.emplace_back();
        }
        std::string& line = rows[row];
        if (line.size() <= column)
            line.resize(column + 1, ' ');
        line[column++] = c;
    }
    for (std::string& line : rows)
        line.erase(line.find_last_not_of(' ') + 1);
    if (stray != nullptr)
        *stray = strays;
    return rows;
}

} // namespace test

#endif
