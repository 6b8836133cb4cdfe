// corpus-real OUTDIR [--packages LIST]: a corpus of real files from this machine, beside the
// generated one: C headers, manual pages, documentation, executables, shared
// libraries, JSON and compressed files as Debian installs them, and logs from
// a generator (this machine keeps few real logs; the generator is compared
// with them on every run). Writes OUTDIR/KIND/NNN-NAME and OUTDIR/MANIFEST,
// one line per file: path, kind, source, FNV-1a fingerprint (tab-separated),
// and prints the same list, per-kind totals and the log comparison.
//
// Deterministic on a given system: every kind walks fixed roots, keeps the
// regular files that its rule accepts, orders them by a hash of their path
// (so the picks spread over the whole tree, and a package added later moves
// no other pick), and takes them in that order under the kind's byte cap:
// first files of 64 KiB and more (the files the per-file targets are about)
// up to 70% of the cap, then smaller ones up to the cap and a file count.
// A Debian update that changes a picked file shows as a changed fingerprint.
//
// corpus-real OUTDIR --packages LIST freezes the corpus to the Debian
// packages that LIST names (one a line; bench/run gives
// bench/corpus-packages.txt): the files of every other installed package are
// left out, so packages installed later move no pick.
#include "corpus.h"
#include "hash.h"
#include "files.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corpus::bytes;

constexpr std::uint64_t KiB = 1024, MB = 1000000;
constexpr std::uint64_t LARGE = 64 * KiB;

std::uint64_t fnv(const std::string& s) {
    return test::fnv1a(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// A whole gzip file (all members) expanded; false when it is not one.
bool gunzip(const bytes& in, bytes& out) {
    out.clear();
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    unsigned char buffer[65536];
    int code = Z_OK;
    while (code != Z_STREAM_END || z.avail_in > 0) {
        if (code == Z_STREAM_END)
            inflateReset(&z);
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        code = inflate(&z, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END)
            break;
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return code == Z_STREAM_END && z.avail_in == 0;
}

std::size_t gzip_size(const std::string& text) {
    uLongf n = compressBound(static_cast<uLong>(text.size()));
    bytes out(n);
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6);
    return n;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Files that come from implementations of the stream format (our test peers)
// never go into a corpus that measures ours.
// The cloud SDK of some images is not from Debian's archive, and its
// thousands of generated pages would crowd out the rest: left out too.
bool from_a_peer(const std::string& path) {
    const std::string p = lower(path);
    for (const char* word : {"storm", "dynamite", "pkware", "pklib", "blast", "implode", "explode", "gcloud",
                             "google-cloud"})
        if (p.find(word) != std::string::npos)
            return true;
    return false;
}

bool ends_with(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Files of the Debian packages installed after the corpus was frozen, which
// are left out, so that a package another program needs moves no pick: the
// paths that the package lists of /var/lib/dpkg/info name for every package
// not in the frozen list (bench/corpus-packages.txt). Files of no package
// (the image's own Node.js, say) stay. Empty when no list is given.
std::set<std::string> newer_files;

// /bin, /sbin, /lib and /lib64 are links into /usr on Debian 12, and a
// package lists a file under either spelling.
std::string merged_usr(const std::string& path) {
    for (const char* top : {"/bin/", "/sbin/", "/lib/", "/lib64/"})
        if (path.compare(0, std::strlen(top), top) == 0)
            return "/usr" + path;
    return path;
}

bool load_frozen_packages(const std::string& list) {
    bytes text;
    if (!test::append_file(list, text))
        return false;
    std::set<std::string> frozen, frozen_files;
    corpus::for_each_line(std::string(text.begin(), text.end()), [&](const std::string& line) {
        if (!line.empty() && line[0] != '#')
            frozen.insert(line);
    });
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/var/lib/dpkg/info", ec)) {
        const std::string file = e.path().filename().string();
        if (!ends_with(file, ".list"))
            continue;
        const std::string package = file.substr(0, std::min(file.find(':'), file.size() - 5));
        std::set<std::string>& into = frozen.count(package) ? frozen_files : newer_files;
        bytes paths;
        if (!test::append_file(e.path(), paths))
            continue;
        corpus::for_each_line(std::string(paths.begin(), paths.end()),
                              [&](const std::string& line) { into.insert(merged_usr(line)); });
    }
    // A folder or file that a frozen package lists too stays.
    for (const std::string& path : frozen_files)
        newer_files.erase(path);
    return true;
}

bool left_out(const std::string& path) { return from_a_peer(path) || newer_files.count(path) != 0; }

bool starts_with_bytes(const bytes& b, const char* head, std::size_t n) {
    return b.size() >= n && std::memcmp(b.data(), head, n) == 0;
}

bool looks_like_text(const bytes& b) {
    const std::size_t n = std::min<std::size_t>(b.size(), 8192);
    return std::find(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), 0) == b.begin() + static_cast<std::ptrdiff_t>(n);
}

struct picked {
    std::string name;   // relative to OUTDIR
    std::string kind;
    std::string source; // where it came from
    bytes data;
};

struct kind_rule {
    const char* kind;
    std::vector<const char*> roots;
    std::function<bool(const std::string&)> accept_path;
    // Turns the file's bytes into the corpus file; false leaves it out.
    std::function<bool(const bytes&, bytes&)> take;
    std::uint64_t cap;         // bytes of the kind
    std::uint64_t largest;     // no file above this (after take)
    unsigned small_files;      // at most this many files under 64 KiB
    unsigned expansion = 1;    // how much larger take() can make a file
};

bool as_is(const bytes& in, bytes& out) {
    out = in;
    return true;
}

bool elf(const bytes& in, bytes& out) {
    if (!starts_with_bytes(in, "\x7f" "ELF", 4))
        return false;
    out = in;
    return true;
}

bool text(const bytes& in, bytes& out) {
    if (!looks_like_text(in))
        return false;
    out = in;
    return true;
}

bool manual_page(const bytes& in, bytes& out) { return gunzip(in, out) && looks_like_text(out); }

std::string safe_name(const std::string& path) {
    std::string base = fs::path(path).filename().string();
    for (char& c : base)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+'))
            c = '_';
    return base.substr(0, 40);
}

void collect(const kind_rule& rule, std::set<std::uint64_t>& seen, std::vector<picked>& out) {
    std::vector<std::string> candidates;
    for (const char* root : rule.roots) {
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::file_status st = it->symlink_status(ec);
            if (ec || !fs::is_regular_file(st))
                continue;
            const std::string path = it->path().string();
            if (!left_out(path) && rule.accept_path(path))
                candidates.push_back(path);
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
        const std::uint64_t ha = fnv(a), hb = fnv(b);
        return ha != hb ? ha < hb : a < b;
    });
    std::uint64_t total = 0;
    unsigned small = 0, index = 0;
    bytes raw, data;
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint64_t limit = pass == 0 ? rule.cap * 7 / 10 : rule.cap;
        for (const std::string& path : candidates) {
            if (total >= limit || (pass == 1 && small >= rule.small_files))
                break;
            std::error_code ec;
            const std::uint64_t on_disk = fs::file_size(path, ec);
            if (ec || on_disk == 0 || on_disk > rule.largest ||
                (pass == 0 && on_disk * rule.expansion * 2 < LARGE) || (pass == 1 && on_disk >= LARGE))
                continue;
            raw.clear();
            if (!test::append_file(path, raw) || !rule.take(raw, data))
                continue;
            const bool large = data.size() >= LARGE;
            if (large != (pass == 0) || data.size() < 512 || data.size() > rule.largest || total + data.size() > limit)
                continue;
            const std::uint64_t print = test::fnv1a(data.data(), data.size());
            if (!seen.insert(print).second)
                continue; // the same bytes under another name
            char name[96];
            std::snprintf(name, sizeof name, "%s/%03u-%s", rule.kind, index++, safe_name(path).c_str());
            out.push_back({name, rule.kind, path, data});
            total += data.size();
            small += large ? 0 : 1;
        }
    }
}

// ---------------------------------------------------------------- logs

// Package names as a real package log names them: the documentation folders
// of the installed packages.
std::vector<std::string> package_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/share/doc", ec))
        if (!left_out(e.path().string()))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty())
        names = {"libc6", "bash", "coreutils", "tar", "gzip"};
    return names;
}

std::string version(corpus::rng& r) {
    char v[64];
    int n = 0;
    auto put = [&](const char* format, unsigned value) {
        n += std::snprintf(v + n, sizeof v - static_cast<std::size_t>(n), format, value);
    };
    if (r.percent(15))
        put("%u:", r.range(1, 3));
    put("%u", r.range(0, 12));
    put(".%u", r.range(0, 40));
    if (r.percent(50))
        put(".%u", r.range(0, 30));
    if (r.percent(80)) {
        put("-%u", r.range(1, 9));
        if (r.percent(40))
            put("+deb12u%u", r.range(1, 12));
        else if (r.percent(20))
            put("~deb12u%u", r.range(1, 4));
    }
    return v;
}

struct clock_text {
    std::uint64_t t = 1735000000; // seconds since 1970
    std::string stamp() const {
        // Civil date from days (Howard Hinnant's algorithm, integers only).
        const std::int64_t z = static_cast<std::int64_t>(t / 86400) + 719468;
        const std::int64_t era = z / 146097, doe = z - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::int64_t mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1;
        const std::int64_t m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
        const unsigned s = static_cast<unsigned>(t % 86400);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02u:%02u:%02u", static_cast<int>(y), static_cast<int>(m),
                      static_cast<int>(d), s / 3600, s / 60 % 60, s % 60);
        return text;
    }
};

// A package manager's log: sessions that unpack, then configure, a handful
// of packages each, with state lines per package and trigger runs, seconds
// apart within a session and hours or days between sessions.
bytes package_log(std::size_t size, std::uint64_t seed, const std::vector<std::string>& names) {
    corpus::rng r(seed);
    const corpus::zipf popular(names.size());
    static const char* const triggers[] = {"libc-bin", "man-db", "mailcap", "desktop-file-utils", "fontconfig",
                                           "hicolor-icon-theme", "shared-mime-info", "install-info"};
    clock_text clock;
    std::string out;
    auto line = [&](const std::string& rest) {
        if (r.percent(30))
            clock.t += r.range(1, 3);
        out += clock.stamp() + " " + rest + "\n";
    };
    while (out.size() < size) {
        clock.t += r.percent(50) ? r.range(60, 3600) : r.range(3600, 4 * 86400);
        struct pkg {
            std::string name, old_version, new_version;
        };
        std::vector<pkg> session;
        // Mostly small sessions, and now and then a large one (a new system, a
        // release upgrade) whose configure phase is far from its unpacking.
        const unsigned count = r.percent(50) ? r.range(1, 3) : r.percent(70) ? r.range(4, 30) : r.range(30, 150);
        for (unsigned i = 0; i < count; ++i) {
            const std::string arch = r.percent(70) ? ":amd64" : ":all";
            const std::string name = names[r.percent(50) ? popular.pick(r) : r.below(static_cast<unsigned>(names.size()))] + arch;
            if (std::none_of(session.begin(), session.end(), [&](const pkg& p) { return p.name == name; }))
                session.push_back({name, r.percent(90) ? "<none>" : version(r), version(r)});
        }
        line("startup archives unpack");
        for (const pkg& p : session) {
            if (p.old_version == "<none>") {
                line("install " + p.name + " <none> " + p.new_version);
            } else {
                line("upgrade " + p.name + " " + p.old_version + " " + p.new_version);
                line("status half-configured " + p.name + " " + p.old_version);
                line("status unpacked " + p.name + " " + p.old_version);
            }
            line("status half-installed " + p.name + " " + (p.old_version == "<none>" ? p.new_version : p.old_version));
            if (r.percent(4)) {
                const std::string t = std::string(triggers[r.below(8)]) + ":amd64 " + "2.36-9+deb12u" + std::to_string(r.range(1, 10));
                line("status triggers-pending " + t);
            }
            line("status unpacked " + p.name + " " + p.new_version);
        }
        line("startup packages configure");
        for (const pkg& p : session) {
            line("configure " + p.name + " " + p.new_version + " <none>");
            line("status unpacked " + p.name + " " + p.new_version);
            line("status half-configured " + p.name + " " + p.new_version);
            line("status installed " + p.name + " " + p.new_version);
        }
        for (unsigned k = r.percent(40) ? r.range(1, 2) : 0; k > 0; --k) {
            const std::string t = std::string(triggers[r.below(8)]) + ":amd64 " + "2.36-9+deb12u" + std::to_string(r.range(1, 10));
            line("trigproc " + t + " <none>");
            line("status half-configured " + t);
            line("status installed " + t);
        }
    }
    out.resize(size);
    return bytes(out.begin(), out.end());
}

// A web server's access log in the combined format, serving a documentation
// tree (the real one of this system, with its real file sizes), to clients
// of which a few make most requests.
bytes access_log(std::size_t size, std::uint64_t seed) {
    corpus::rng r(seed);
    std::vector<std::pair<std::string, std::uint64_t>> pages;
    std::error_code ec;
    fs::recursive_directory_iterator it("/usr/share/doc", fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(it->symlink_status(ec)) && !left_out(it->path().string()))
            pages.push_back({it->path().string().substr(10), fs::file_size(it->path(), ec)});
    std::sort(pages.begin(), pages.end());
    if (pages.empty())
        pages.push_back({"/doc/index.html", 1234});
    std::vector<std::string> clients;
    for (unsigned i = 0; i < 400; ++i)
        clients.push_back(std::to_string(r.range(1, 223)) + "." + std::to_string(r.below(256)) + "." +
                          std::to_string(r.below(256)) + "." + std::to_string(r.range(1, 254)));
    const corpus::zipf client_pick(clients.size()), page_pick(pages.size());
    static const char* const agents[] = {
        "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15",
        "curl/7.88.1", "Wget/1.21.3", "Googlebot/2.1 (+http://www.google.com/bot.html)", "python-requests/2.28.1"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    clock_text clock;
    std::string out;
    while (out.size() < size) {
        clock.t += r.percent(70) ? 0 : r.range(1, 20);
        const std::string stamp = clock.stamp(); // YYYY-MM-DD HH:MM:SS
        const auto& page = pages[page_pick.pick(r)];
        const unsigned client = static_cast<unsigned>(client_pick.pick(r));
        const unsigned status = r.percent(80) ? 200 : r.percent(50) ? 304 : r.percent(70) ? 404 : 206;
        char line[1024];
        std::snprintf(line, sizeof line, "%s - - [%s/%s/%s:%s +0000] \"%s %s HTTP/1.1\" %u %" PRIu64 " \"%s\" \"%s\"\n",
                      clients[client].c_str(), stamp.substr(8, 2).c_str(),
                      months[std::stoi(stamp.substr(5, 2)) - 1], stamp.substr(0, 4).c_str(), stamp.substr(11).c_str(),
                      r.percent(95) ? "GET" : "HEAD", page.first.c_str(), status,
                      status == 200 ? page.second : status == 206 ? page.second / 2 : status == 404 ? 196 : 0,
                      r.percent(40) ? "-" : ("https://docs.example.org" + pages[page_pick.pick(r)].first).c_str(),
                      agents[(client * 7 + r.below(2)) % 7]);
        out += line;
    }
    out.resize(size);
    return bytes(out.begin(), out.end());
}

// What the log generator is checked on: line lengths, fields, how often a
// line's text (after the time stamp) repeats one of the 256 lines before it,
// and how well gzip -6 packs it.
struct log_shape {
    std::size_t lines = 0, bytes = 0;
    double mean_length = 0, mean_fields = 0, repeated = 0, gzip_ratio = 0;
    unsigned p10 = 0, p50 = 0, p90 = 0, p99 = 0;
};

log_shape shape_of(const std::string& text, unsigned stamp_fields) {
    log_shape s;
    std::vector<unsigned> lengths;
    std::vector<std::string> recent;
    std::size_t fields = 0, repeats = 0;
    corpus::for_each_line(text, [&](const std::string& line) {
        lengths.push_back(static_cast<unsigned>(line.size()));
        std::size_t f = 0, skip = 0;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] != ' ' && (i == 0 || line[i - 1] == ' ')) {
                ++f;
                if (f == stamp_fields + 1)
                    skip = i;
            }
        fields += f;
        const std::string rest = line.substr(std::min(skip, line.size()));
        if (std::find(recent.begin(), recent.end(), rest) != recent.end())
            ++repeats;
        recent.push_back(rest);
        if (recent.size() > 256)
            recent.erase(recent.begin());
    });
    s.lines = lengths.size();
    s.bytes = text.size();
    if (s.lines == 0)
        return s;
    std::uint64_t sum = 0;
    for (unsigned l : lengths)
        sum += l;
    std::sort(lengths.begin(), lengths.end());
    auto pct = [&](unsigned p) { return lengths[std::min(lengths.size() - 1, lengths.size() * p / 100)]; };
    s.mean_length = static_cast<double>(sum) / static_cast<double>(s.lines);
    s.p10 = pct(10);
    s.p50 = pct(50);
    s.p90 = pct(90);
    s.p99 = pct(99);
    s.mean_fields = static_cast<double>(fields) / static_cast<double>(s.lines);
    s.repeated = static_cast<double>(repeats) / static_cast<double>(s.lines);
    s.gzip_ratio = static_cast<double>(gzip_size(text)) / static_cast<double>(text.size());
    return s;
}

void print_shape(const char* what, const log_shape& s) {
    std::printf("  %-34s %7zu %9zu %6.1f %4u %4u %4u %4u %6.2f %7.1f%% %7.3f\n", what, s.lines, s.bytes, s.mean_length,
                s.p10, s.p50, s.p90, s.p99, s.mean_fields, 100 * s.repeated, s.gzip_ratio);
}

void check_package_log(const bytes& generated) {
    std::printf("\nlog generator against the real logs of this machine (lengths in bytes; p = percentile;\n"
                "repeated = share of lines whose text after the time stamp is one of the 256 lines before)\n");
    std::printf("  %-34s %7s %9s %6s %4s %4s %4s %4s %6s %8s %7s\n", "log", "lines", "bytes", "mean", "p10", "p50",
                "p90", "p99", "fields", "repeated", "gzip-6");
    bool any = false;
    for (const char* path : {"/var/log/dpkg.log", "/var/log/dpkg.log.1"}) {
        bytes real;
        if (test::append_file(path, real) && !real.empty()) {
            print_shape(path, shape_of(std::string(real.begin(), real.end()), 2));
            any = true;
        }
    }
    if (!any)
        std::printf("  (no /var/log/dpkg.log here to compare with)\n");
    print_shape("generated package log", shape_of(std::string(generated.begin(), generated.end()), 2));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--packages") == 0)) {
        std::fprintf(stderr, "usage: corpus-real OUTDIR [--packages LIST]\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (argc == 4 && !load_frozen_packages(argv[3])) {
        std::fprintf(stderr, "corpus-real: cannot read %s\n", argv[3]);
        return 1;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);

    auto suffix = [](std::initializer_list<const char*> tails) {
        return [tails = std::vector<const char*>(tails)](const std::string& p) {
            for (const char* t : tails)
                if (ends_with(p, t))
                    return true;
            return false;
        };
    };
    auto anything = [](const std::string&) { return true; };
    const std::vector<kind_rule> rules = {
        {"headers", {"/usr/include"}, suffix({".h", ".hpp", ".hh", ".tcc"}), text, 4 * MB, 2 * MB, 32},
        {"manpages", {"/usr/share/man"}, suffix({".gz"}), manual_page, 3500 * KiB, 2 * MB, 16, 8},
        {"docs", {"/usr/share/doc", "/usr/share/common-licenses"},
         [](const std::string& p) { return !ends_with(p, ".gz") && !ends_with(p, ".xz") && !ends_with(p, ".bz2"); },
         text, 3 * MB, 2 * MB, 16},
        {"executables", {"/usr/bin"}, anything, elf, 5 * MB, 3 * MB, 8},
        {"libraries", {"/usr/lib/x86_64-linux-gnu"}, [](const std::string& p) { return p.find(".so") != std::string::npos; },
         elf, 5 * MB, 3 * MB, 8},
        {"json", {"/usr/share", "/usr/lib/node_modules"}, suffix({".json"}), text, 3 * MB, 1 * MB, 16},
        {"compressed", {"/usr/share"}, suffix({".gz", ".xz"}), as_is, 3 * MB, 2 * MB, 12},
    };
    std::vector<picked> files;
    std::set<std::uint64_t> seen;
    for (const kind_rule& rule : rules) {
        fs::create_directories(dir + "/" + rule.kind, ec);
        collect(rule, seen, files);
    }

    // Logs: a package manager's log, checked against the real ones here, and
    // a web server's access log; a few sizes each.
    fs::create_directories(dir + "/logs", ec);
    const std::vector<std::string> names = package_names();
    const bytes package_big = package_log(1200 * KiB, 11, names);
    files.push_back({"logs/000-packages.log", "logs", "generated: package log, 1200 KiB", package_big});
    files.push_back({"logs/001-packages.log", "logs", "generated: package log, 300 KiB", package_log(300 * KiB, 12, names)});
    files.push_back({"logs/002-packages.log", "logs", "generated: package log, 20 KiB", package_log(20 * KiB, 13, names)});
    files.push_back({"logs/003-access.log", "logs", "generated: access log, 1000 KiB", access_log(1000 * KiB, 14)});
    files.push_back({"logs/004-access.log", "logs", "generated: access log, 200 KiB", access_log(200 * KiB, 15)});
    files.push_back({"logs/005-access.log", "logs", "generated: access log, 12 KiB", access_log(12 * KiB, 16)});

    std::string manifest;
    std::map<std::string, std::pair<std::size_t, std::uint64_t>> per_kind;
    std::uint64_t total = 0, print = test::FNV1A_START;
    std::printf("real corpus in %s (file, bytes, fnv64, source)\n", dir.c_str());
    for (const picked& p : files) {
        if (!test::try_write_file(dir + "/" + p.name, p.data)) {
            std::fprintf(stderr, "corpus-real: writing %s/%s failed: %s\n", dir.c_str(), p.name.c_str(), std::strerror(errno));
            return 1;
        }
        const std::uint64_t f = test::fnv1a(p.data.data(), p.data.size());
        char line[1024];
        std::snprintf(line, sizeof line, "%s\t%s\t%s\t%016" PRIx64 "\n", p.name.c_str(), p.kind.c_str(), p.source.c_str(), f);
        manifest += line;
        std::printf("  %-44s %9zu %016" PRIx64 "  %s\n", p.name.c_str(), p.data.size(), f, p.source.c_str());
        per_kind[p.kind].first += 1;
        per_kind[p.kind].second += p.data.size();
        total += p.data.size();
        print = test::fnv1a(p.data.data(), p.data.size(), print);
    }
    if (!test::try_write_file(dir + "/MANIFEST", bytes(manifest.begin(), manifest.end())))
        return 1;
    std::printf("real corpus: %zu files, %" PRIu64 " bytes, fnv64 %016" PRIx64 "\n", files.size(), total, print);
    for (const auto& [kind, n] : per_kind)
        std::printf("  %-12s %4zu files %10" PRIu64 " bytes\n", kind.c_str(), n.first, n.second);
    check_package_log(package_big);
    return 0;
}
