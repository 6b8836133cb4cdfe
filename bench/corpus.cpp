// The benchmark corpus's generators and its MANIFEST reader (see corpus.h).
#include "corpus.h"

#include <string_view>

namespace corpus {

// The state moves by a fixed odd step and the shifts and multiplications only scramble a copy of
// it, so the sequence depends on the seed alone. Unsigned overflow wraps by definition, which
// makes the results the same on each platform. Changing a constant or a shift changes every byte
// of generated data.
std::uint64_t rng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The modulo bias is irrelevant here.
unsigned rng::below(unsigned n) { return static_cast<unsigned>(next() % n); }
// Both ends are included: range(2, 8) calls below(7), which gives 0 to 6, and so returns 2 to 8.
// It needs lo <= hi, and the full span of unsigned would make hi - lo + 1 wrap to 0, a division by
// zero in below.
unsigned rng::range(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }
// True for p values out of 100, so 0 is never true and 100 always is. A draw is consumed either
// way, so even a test with a fixed outcome moves the generator on.
bool rng::percent(unsigned p) { return below(100) < p; }
// Takes the top eight bits of one whole draw; the other 56 are dropped.
std::uint8_t rng::byte() { return static_cast<std::uint8_t>(next() >> 56); }

// Builds a table of running totals in which index i has the weight 2^20 / (i + 8), rounded down.
// The 8 flattens the head: index 0 weighs 131072, index 1 weighs 116508 and index 8 still weighs
// 65536, half of the first. n must not be 0, as pick reads the last total.
zipf::zipf(std::size_t n) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += (1u << 20) / (i + 8);
        cumulative_.push_back(total);
    }
}

// Draws one number below the grand total and finds by binary search the first index whose running
// total exceeds it, so an index is hit in proportion to its weight. With the totals starting at
// 131072, a draw of 131071 gives index 0 and 131072 gives index 1.
std::size_t zipf::pick(rng& r) const {
    const std::uint64_t x = r.next() % cumulative_.back();
    // The last index is a valid upper bound from the start, because x is below the last total. An
    // answer therefore exists and the search needs no "not found" case.
    std::size_t lo = 0, hi = cumulative_.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        // The comparison must be strict: a draw equal to a running total already belongs to the
        // next index.
        if (cumulative_[mid] > x)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

namespace {

// Splits at spaces only; tabs and line breaks would stay inside a word. Runs of spaces and spaces
// at either end give no empty words, which matters because callers read the first character of a
// word unchecked.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ')
            ++j;
        // When only spaces were left, i and j both stand at the end of the text and nothing is
        // added.
        if (j > i)
            out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// The most common English words, roughly in order of frequency.
const std::vector<std::string>& english_words() {
    // Split once, on the first call, and kept until the program ends, so callers may hold the
    // reference. The order of the list is part of the output: zipf favours low indices, and the
    // log and JSON generators draw from the first 200, 300 or 400 words only, so the list must not
    // become shorter than that. Each literal but the last ends in a space, without which two words
    // would join across the line break.
    static const std::vector<std::string> words = split_words(
        "the of and to a in is it you that he was for on are with as his they be at one have "
        "this from or had by not word but what some we can out other were all there when up use "
        "your how said an each she which do their time if will way about many then them write "
        "would like so these her long make thing see him two has look more day could go come did "
        "number sound no most people my over know water than call first who may down side been "
        "now find any new work part take get place made live where after back little only round "
        "man year came show every good me give our under name very through just form sentence "
        "great think say help low line differ turn cause much mean before move right boy old too "
        "same tell does set three want air well also play small end put home read hand port large "
        "spell add even land here must big high such follow act why ask men change went light "
        "kind off need house picture try us again animal point mother world near build self earth "
        "father head stand own page should country found answer school grow study still learn "
        "plant cover food sun four between state keep eye never last let thought city tree cross "
        "farm hard start might story saw far sea draw left late run while press close night real "
        "life few north open seem together next white children begin got walk example ease paper "
        "group always music those both mark often letter until mile river car feet care second "
        "book carry took science eat room friend began idea fish mountain stop once base hear "
        "horse cut sure watch color face wood main enough plain girl usual young ready above ever "
        "red list though feel talk bird soon body dog family direct pose leave song measure door "
        "product black short numeral class wind question happen complete ship area half rock "
        "order fire south problem piece told knew pass since top whole king space heard best hour "
        "better true during hundred five remember step early hold west ground interest reach fast "
        "verb sing listen six table travel less morning ten simple several vowel toward war lay "
        "against pattern slow center love person money serve appear road map rain rule govern "
        "pull cold notice voice unit power town fine certain fly fall lead cry dark machine note "
        "wait plan figure star box noun field rest correct able pound done beauty drive stood "
        "contain front teach week final gave green oh quick develop ocean warm free minute strong "
        "special mind behind clear tail produce fact street inch multiply nothing course stay "
        "wheel full force blue object decide surface deep moon island foot system busy test "
        "record boat common gold possible plane stead dry wonder laugh thousand ago ran check game "
        "shape equate hot miss brought heat snow tire bring yes distant fill east paint language "
        "among grand ball yet wave drop heart present heavy dance engine position arm wide sail "
        "material size vary settle speak weight general ice matter circle pair include divide "
        "syllable felt perhaps pick sudden count square reason length represent art subject region "
        "energy hunt probable bed brother egg ride cell believe fraction forest sit race window "
        "store summer train sleep prove lone exercise wall catch mount wish sky board joy winter "
        "sat written wild instrument kept glass grass cow job edge sign visit past soft fun bright "
        "gas weather month million bear finish happy hope flower clothe strange gone jump baby "
        "eight village meet root buy raise solve metal whether push seven paragraph third shall "
        "held hair describe cook floor either result burn hill safe cat century consider type law "
        "bit coast copy phrase silent tall sand soil roll temperature finger industry value fight "
        "lie beat excite natural view sense ear else quite broke case middle kill son lake moment "
        "scale loud spring observe child straight consonant nation dictionary milk speed method "
        "organ pay age section dress cloud surprise quiet stone tiny climb cool design poor lot "
        "experiment bottom key iron single stick flat twenty skin smile crease hole trade melody "
        "trip office receive row mouth exact symbol die least trouble shout except wrote seed tone "
        "join suggest clean break lady yard rise bad blow oil blood touch grew cent mix team wire "
        "cost lost brown wear garden equal sent choose fell fit flow fair bank collect save "
        "control decimal gentle woman captain practice separate difficult doctor please protect "
        "noon whose locate ring character insect caught period indicate radio spoke atom human "
        "history effect electric expect crop modern element hit student corner party supply bone "
        "rail imagine provide agree thus capital chair danger fruit rich thick soldier process "
        "operate guess necessary sharp wing create neighbor wash bat rather crowd corn compare "
        "poem string bell depend meat rub tube famous dollar stream fear sight thin triangle "
        "planet hurry chief colony clock mine tie enter major fresh search send yellow gun allow "
        "print dead spot desert suit current lift rose continue block chart hat sell success "
        "company subtract event particular deal swim term opposite wife shoe shoulder spread "
        "arrange camp invent cotton born determine quart nine truck noise level chance gather shop "
        "stretch throw shine property column molecule select wrong gray repeat require broad "
        "prepare salt nose plural anger claim continent oxygen sugar death pretty skill women "
        "season solution magnet silver thank branch match suffix especially fig afraid huge sister "
        "steel discuss forward similar guide experience score apple bought led pitch coat mass "
        "card band rope slip win dream evening condition feed tool total basic smell valley nor "
        "double seat arrive master track parent shore division sheet substance favor connect post "
        "spend chord fat glad original share station dad bread charge proper bar offer segment "
        "slave duck instant market degree populate chick dear enemy reply drink occur support "
        "speech nature range steam motion path liquid log meant quotient teeth shell neck");
    return words;
}

// Changes ASCII letters only and ignores the locale, so digits and the bytes of multi-byte
// characters pass through unchanged and the output is the same on every machine.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

} // namespace

// ---------------------------------------------------------------- prose
//
// Determinism note: C++ leaves the order of the operands of + unspecified,
// so every statement below draws from the generator at most once (or in a
// sequenced context such as ?:, && or a separate statement).

bytes prose(std::size_t size, std::uint64_t seed) {
    // Everything random comes from this one generator, so adding, removing or reordering a draw
    // below changes all the text after it.
    rng r(seed);
    const auto& words = english_words();
    // The table has as many entries as the word list, so an index it picks is valid in words.
    const zipf pick(words.size());
    static const char* const names[] = {"Alice", "Bertram", "Clara", "Dmitri", "Eleanor", "Farid",
        "Greta", "Hollis", "Ingrid", "Jonas", "Katya", "Lorenzo", "Marguerite", "Nils", "Odette",
        "Pieter", "London", "Vienna", "Lisbon", "Kraków", "the Thames", "Mr. Harrow", "Dr. Quill"};
    const unsigned name_count = sizeof names / sizeof names[0];
    std::vector<std::vector<std::string>> phrases; // recent phrases, which recur
    std::string out;
    out.reserve(size + 256);
    // Bytes already on the current output line; 0 means that the next word needs no separator
    // before it.
    std::size_t column = 0;
    unsigned chapter = 1;
    // Appends a word with the separator it needs and wraps at 72 bytes, the newline taking the
    // place of the space. At column 60 a word of 11 bytes still fits (60 + 1 + 11 = 72), while one
    // of 12 starts a new line. A name with a space in it counts as one word and isn't split.
    auto emit_word = [&](const std::string& w) {
        if (column > 0 && column + 1 + w.size() > 72) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += w;
        column += w.size();
    };
    // Works in whole paragraphs and tests the size only between them, so the text overshoots and
    // is trimmed at the end.
    while (out.size() < size) {
        if (r.percent(3)) {
            out += "\nChapter ";
            out += std::to_string(chapter++);
            out += "\n\n";
            // The heading was written past emit_word, so the column has to be reset by hand or the
            // paragraph would start with a space or a line break.
            column = 0;
        }
        const unsigned sentences = r.range(2, 8);
        for (unsigned s = 0; s < sentences; ++s) {
            const unsigned length = r.range(5, 24);
            std::vector<std::string> sentence;
            std::size_t fresh = 0; // sentence[fresh..] are drawn word by word
            // length is a minimum: a phrase of three words added one word short of it makes the
            // sentence two words longer than drawn.
            while (sentence.size() < length) {
                // Phrases recur only once 64 have been collected. Until then && stops at the size
                // test and no draw is made. Each later percent in the chain is a fresh draw, so
                // its share is of the cases left over by those before it.
                if (phrases.size() >= 64 && r.percent(4)) {
                    const auto& phrase = phrases[r.below(static_cast<unsigned>(phrases.size()))];
                    sentence.insert(sentence.end(), phrase.begin(), phrase.end());
                    // Moves the mark past the copied phrase, so that a new phrase is cut from
                    // newly drawn words and not from a repeat.
                    fresh = sentence.size();
                } else if (r.percent(4)) {
                    sentence.emplace_back(names[r.below(name_count)]);
                } else if (r.percent(2)) {
                    sentence.push_back(std::to_string(r.range(2, 1999)));
                } else {
                    sentence.push_back(words[pick.pick(r)]);
                }
            }
            // Four fresh words are the least that work: below(size - fresh - 3) then has an
            // argument of at least 1, and the unsigned subtraction can't wrap.
            if (sentence.size() >= fresh + 4 && r.percent(30)) {
                // With 10 words and fresh at 3, below(4) puts the start at 3 to 6, so a phrase of
                // up to three words ends at index 8 at the latest. The range stays inside the
                // sentence and leaves out its last word.
                const std::size_t start = fresh + r.below(static_cast<unsigned>(sentence.size() - fresh - 3));
                const std::size_t count = r.range(2, 3);
                // Copied before the capital, quotes and punctuation are added below, so the phrase
                // can recur in the middle of another sentence and still match byte for byte.
                std::vector<std::string> phrase(sentence.begin() + static_cast<std::ptrdiff_t>(start),
                    sentence.begin() + static_cast<std::ptrdiff_t>(start + count));
                // The store grows to 1000 phrases, after which a new one replaces an old one at
                // random. That keeps memory bounded and lets old phrases fade out, so repeats
                // occur at varying distances.
                if (phrases.size() < 1000)
                    phrases.push_back(phrase);
                else
                    phrases[r.below(1000)] = phrase;
            }
            // Must come before the opening quote is inserted, or the first character would be the
            // quote and the letter would stay small. The sentence has at least five words and none
            // is empty, so both indices are valid.
            sentence[0][0] = upper(sentence[0][0]);
            const bool quoted = r.percent(8);
            if (quoted)
                sentence[0].insert(0, 1, '"');
            for (std::size_t i = 0; i < sentence.size(); ++i) {
                std::string w = sentence[i];
                // The first two words and the last never take a comma or semicolon; the last gets
                // its closing mark below.
                if (i + 1 < sentence.size() && i > 1 && r.percent(7))
                    w += r.percent(85) ? "," : ";";
                if (i + 1 == sentence.size()) {
                    const unsigned p = r.below(100);
                    // One draw decides among three marks: 0 to 83 a full stop, 84 to 93 a question
                    // mark, 94 to 99 an exclamation mark.
                    w += p < 84 ? "." : p < 94 ? "?" : "!";
                    if (quoted)
                        w += "\"";
                }
                emit_word(w);
            }
        }
        out += "\n\n";
        column = 0;
    }
    // Cuts to the exact size, which may fall inside a word or a multi-byte character.
    out.resize(size);
    return bytes(out.begin(), out.end());
}

// ---------------------------------------------------------------- source code

namespace {

// Writes text that looks like C++ by walking a small random grammar: file emits comments,
// includes, structs and functions, block emits statements, and expr and call emit what stands
// inside them. The methods return nothing and append to out_, so the order of calls is the order
// of the text, and all of them draw from r_. Names follow no declarations; the aim is the
// repetition of source code, not code that compiles.
class source_writer {
public:
    explicit source_writer(std::uint64_t seed)
        : r_(seed), pick_part_(sizeof parts_ / sizeof parts_[0]), pick_word_(english_words().size()) {}

    // Appends whole files until the size is reached, then trims. out_ and functions_ aren't
    // cleared, so an object is meant for one call, as source uses it.
    bytes make(std::size_t size) {
        out_.reserve(size + 4096);
        while (out_.size() < size)
            file();
        out_.resize(size);
        return bytes(out_.begin(), out_.end());
    }

private:
    static constexpr const char* parts_[] = {"buffer", "size", "count", "index", "offset", "length",
        "data", "header", "stream", "block", "node", "value", "key", "table", "entry", "state",
        "result", "status", "flags", "mode", "limit", "next", "prev", "first", "last", "begin",
        "end", "total", "input", "output", "source", "target", "window", "match", "code", "bits",
        "word", "item", "list", "queue", "cache", "page", "file", "path", "name", "text", "line",
        "token", "parser", "reader", "writer", "context", "config", "option", "error", "handle"};
    static constexpr const char* verbs_[] = {"read", "write", "find", "make", "init", "reset",
        "update", "parse", "emit", "load", "store", "check", "compute", "insert", "remove", "copy",
        "fill", "flush", "open", "close", "get", "set", "is", "has", "push", "pop", "scan",
        "encode", "decode", "append", "clear", "visit"};
    static constexpr const char* types_[] = {"int", "unsigned", "std::size_t", "std::uint32_t",
        "std::uint8_t", "bool", "char", "const char*", "double", "std::string", "std::vector<int>",
        "std::uint64_t", "long"};
    static constexpr const char* headers_[] = {"<cstddef>", "<cstdint>", "<cstring>", "<string>",
        "<vector>", "<algorithm>", "<memory>", "<map>", "<stdexcept>", "<cstdio>", "<array>"};
    static constexpr const char* ops_[] = {" + ", " - ", " * ", " / ", " & ", " | ", " << ",
        " >> ", " == ", " != ", " < ", " >= ", " && ", " || ", " % "};
    // Takes the array by reference so that its length N is deduced and the draw always fits the
    // list. The choice is uniform, unlike the weighted picks from parts_.
    template <std::size_t N> const char* any(const char* const (&list)[N]) { return list[r_.below(N)]; }

    // Appends one part, or in 45 of 100 cases two joined by an underscore. Both come from the
    // weighted table, so the early entries of parts_ turn up far more often and the same part may
    // appear twice.
    void ident() {
        out_ += parts_[pick_part_.pick(r_)];
        if (r_.percent(45)) {
            out_ += '_';
            out_ += parts_[pick_part_.pick(r_)];
        }
    }
    // Appends a new name and also remembers it, which is what lets call repeat it later. Past 300
    // names a random old one is overwritten.
    void function_name() {
        std::string name = any(verbs_);
        name += '_';
        name += parts_[pick_part_.pick(r_)];
        out_ += name;
        if (functions_.size() < 300)
            functions_.push_back(name);
        else
            functions_[r_.below(300)] = name;
    }
    // Appends 3 to 12 words as a sentence without a line break, so it can follow // on any line.
    // The caller writes the slashes and the newline.
    void comment() {
        const auto& english = english_words();
        std::string c;
        for (unsigned n = r_.range(3, 12); n > 0; --n) {
            if (!c.empty())
                c += ' ';
            c += english[pick_word_.pick(r_)];
        }
        c[0] = upper(c[0]);
        out_ += c;
        out_ += '.';
    }
    void type() { out_ += any(types_); }

    // Cases 0 to 2 are leaves, 3 to 5 join two expressions with an operator, and 6 and 7 are
    // calls. Deeper than 2 only the leaves can be drawn, which is what ends the recursion; without
    // that limit most draws would branch again.
    void expr(unsigned depth) {
        const unsigned k = r_.below(depth > 2 ? 3 : 8);
        if (k == 0) {
            ident();
        } else if (k == 1) {
            // Mostly small numbers from 0 to 16, otherwise anything below 65536. Only the chosen
            // branch draws.
            out_ += std::to_string(r_.percent(70) ? r_.below(17) : r_.below(65536));
        } else if (k == 2) {
            ident();
            if (r_.percent(50)) {
                out_ += ".size()";
            } else {
                out_ += '[';
                ident();
                out_ += ']';
            }
        } else if (k <= 5) {
            expr(depth + 1);
            out_ += any(ops_);
            expr(depth + 1);
        } else {
            call(depth);
        }
    }

    // Prefers a name already defined and makes one up in 30 of 100 cases, or when none exists yet.
    // An invented name isn't remembered. Arguments are built one level deeper than the call, so
    // nested calls run into the limit in expr.
    void call(unsigned depth) {
        if (functions_.empty() || r_.percent(30)) {
            out_ += any(verbs_);
            out_ += '_';
            out_ += parts_[pick_part_.pick(r_)];
        } else {
            out_ += functions_[r_.below(static_cast<unsigned>(functions_.size()))];
        }
        out_ += '(';
        // The count, 0 to 3, is drawn once in the loop's initialiser; drawing it in the condition
        // would use up a number on each pass.
        for (unsigned a = r_.below(4), i = 0; i < a; ++i) {
            if (i)
                out_ += ", ";
            expr(depth + 1);
        }
        out_ += ')';
    }

    // Emits 2 to 9 statements at the outer level and 2 to 5 in nested blocks. From depth 3 on only
    // cases 0 to 4 can be drawn, none of which opens a block, so nesting ends there. Started with
    // indent 4, the deepest lines are indented by 16.
    void block(unsigned indent, unsigned depth) {
        const std::string pad(indent, ' ');
        for (unsigned n = r_.range(2, depth == 0 ? 9 : 5); n > 0; --n) {
            const unsigned k = r_.below(depth >= 3 ? 5 : 10);
            out_ += pad;
            // When the 50 percent test fails, case 0 falls through to the next branch and becomes
            // a declaration.
            if (k == 0 && r_.percent(50)) {
                out_ += "// ";
                comment();
            } else if (k <= 1) {
                type();
                out_ += ' ';
                ident();
                out_ += " = ";
                expr(0);
                out_ += ';';
            } else if (k <= 3) {
                ident();
                out_ += r_.percent(50) ? " = " : " += ";
                expr(0);
                out_ += ';';
            } else if (k == 4) {
                call(1);
                out_ += ';';
            } else if (k <= 6) {
                out_ += "if (";
                expr(1);
                out_ += ") {\n";
                block(indent + 4, depth + 1);
                if (r_.percent(30)) {
                    out_ += pad + "} else {\n";
                    block(indent + 4, depth + 1);
                }
                out_ += pad + "}";
            } else if (k == 7) {
                std::string i = "i";
                // ident can only append to out_, so for a loop variable other than i its text is
                // written there, copied out and cut off again. The name is needed three times in
                // the loop header and has to be the same each time.
                if (!r_.percent(60)) {
                    const std::size_t at = out_.size();
                    ident();
                    i = out_.substr(at);
                    out_.resize(at);
                }
                out_ += "for (std::size_t " + i + " = 0; " + i + " < ";
                ident();
                out_ += ".size(); ++" + i + ") {\n";
                block(indent + 4, depth + 1);
                out_ += pad + "}";
            } else if (k == 8) {
                out_ += "while (";
                expr(1);
                out_ += ") {\n";
                block(indent + 4, depth + 1);
                out_ += pad + "}";
            } else {
                out_ += "return ";
                expr(1);
                out_ += ';';
            }
            out_ += '\n';
        }
    }

    void file() {
        out_ += "// ";
        comment();
        out_ += "\n// ";
        comment();
        out_ += "\n\n";
        for (unsigned n = r_.range(2, 6); n > 0; --n) {
            out_ += "#include ";
            out_ += any(headers_);
            out_ += '\n';
        }
        // Kept in a variable because the closing comment at the end of the file has to repeat the
        // same name.
        const std::string ns = any(parts_);
        out_ += "\nnamespace " + ns + " {\n\n";
        for (unsigned items = r_.range(4, 14); items > 0; --items) {
            if (r_.percent(25)) {
                out_ += "struct ";
                ident();
                out_ += "_t {\n";
                for (unsigned m = r_.range(2, 7); m > 0; --m) {
                    out_ += "    ";
                    type();
                    out_ += ' ';
                    ident();
                    out_ += ';';
                    if (r_.percent(30)) {
                        out_ += " // ";
                        comment();
                    }
                    out_ += '\n';
                }
                out_ += "};\n\n";
            } else {
                if (r_.percent(50)) {
                    out_ += "// ";
                    comment();
                    out_ += '\n';
                }
                if (r_.percent(30))
                    out_ += "static ";
                type();
                out_ += ' ';
                // Records the name before the body is written, so a function can contain calls to
                // itself.
                function_name();
                out_ += '(';
                for (unsigned a = r_.below(4), i = 0; i < a; ++i) {
                    if (i)
                        out_ += ", ";
                    type();
                    out_ += ' ';
                    ident();
                }
                out_ += ") {\n";
                block(4, 0);
                out_ += "}\n\n";
            }
        }
        out_ += "} // namespace " + ns + "\n\n";
    }

    rng r_;
    // pick_part_ is sized for parts_ and pick_word_ for the English words; an index from one must
    // not be used with the other list.
    zipf pick_part_, pick_word_;
    std::vector<std::string> functions_; // names already defined, so calls recur
    std::string out_;
};

} // namespace

bytes source(std::size_t size, std::uint64_t seed) { return source_writer(seed).make(size); }

// ---------------------------------------------------------------- log lines

namespace {

// Writes exactly two digits, padding with a zero and dropping higher places: 7 gives 07 and 123
// gives 23.
void two(std::string& out, unsigned v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}
// Makes one draw per digit, so the number of digits also decides how far the generator moves on.
void hex(std::string& out, rng& r, unsigned digits) {
    static const char d[] = "0123456789abcdef";
    for (unsigned i = 0; i < digits; ++i)
        out += d[r.below(16)];
}
void num(std::string& out, std::uint64_t v) { out += std::to_string(v); }

// "YYYY-MM-DDThh:mm:ss", as the logs and the JSON records write a time.
void date_time(std::string& out, unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
               unsigned second) {
    num(out, year);
    out += '-';
    two(out, month);
    out += '-';
    two(out, day);
    out += 'T';
    two(out, hour);
    out += ':';
    two(out, minute);
    out += ':';
    two(out, second);
}

} // namespace

bytes logs(std::size_t size, std::uint64_t seed) {
    rng r(seed);
    // The entries are repeated to weight them, four in eight being INFO, and padded to five
    // characters so that the following column lines up. Their order matters too: the request
    // branch below tests for an index under 6.
    static const char* const levels[] = {"INFO ", "INFO ", "INFO ", "INFO ", "DEBUG", "DEBUG", "WARN ", "ERROR"};
    static const char* const components[] = {"http", "db", "auth", "cache", "scheduler", "mailer", "storage"};
    static const char* const methods[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
    static const char* const paths[] = {"/api/v1/users/", "/api/v1/orders/", "/api/v2/items/",
        "/static/img/", "/login", "/logout", "/api/v1/search?q=", "/health", "/api/v1/files/"};
    static const char* const agents[] = {"Mozilla/5.0 (X11; Linux x86_64)", "curl/7.88.1",
        "Go-http-client/1.1", "python-requests/2.28.1", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"};
    static const char* const messages[] = {"connection pool exhausted, waiting for a free connection",
        "slow query detected", "cache miss for key", "token refreshed for user", "job finished",
        "retrying after timeout", "disk usage above threshold", "session expired for user",
        "message queued for delivery", "checkpoint written"};
    // A fixed starting point in milliseconds instead of the real clock, so that equal seeds give
    // equal logs.
    std::uint64_t ms = 1700000000000ull;
    std::string out;
    out.reserve(size + 512);
    while (out.size() < size) {
        // Steps of 0 to 39 ms with a longer gap of up to about 4 s in one case out of ten. Time
        // never runs backwards, though two lines may share a stamp.
        ms += r.below(r.percent(90) ? 40 : 4000);
        const std::uint64_t s = ms / 1000;
        // Year and month are fixed, and the day is the day count modulo 28 plus 1, so it is valid
        // without calendar rules and returns to 1 after 28. The starting value gives
        // 2023-11-20T22:13:20.
        date_time(out, 2023, 11, static_cast<unsigned>(s / 86400 % 28 + 1), static_cast<unsigned>(s / 3600 % 24),
                  static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
        out += '.';
        // The hundreds digit and then two padded digits make three places: 45 ms is written as
        // 045.
        out += static_cast<char>('0' + ms / 100 % 10);
        two(out, static_cast<unsigned>(ms % 100));
        out += "Z ";
        const unsigned level = r.below(8);
        out += levels[level];
        const unsigned c = r.below(7);
        out += " [";
        out += components[c];
        out += '-';
        num(out, r.below(8));
        out += "] ";
        // Component 0 is http, and levels 0 to 5 are INFO and DEBUG. Warnings and errors therefore
        // take the message form even for http.
        if (c == 0 && level < 6) {
            const unsigned p = r.below(9);
            out += methods[r.below(6)];
            out += ' ';
            out += paths[p];
            // The paths at 0 to 2 and 8 end where an id belongs and 6 is the search query, which
            // takes a word. The others are written as they are. Reordering paths means changing
            // these numbers.
            if (p < 3 || p == 8)
                num(out, r.range(1, 99999));
            else if (p == 6)
                out += english_words()[r.below(300)];
            out += ' ';
            // Each percent draws anew from what is left: 85 percent are 200, 7.5 are 404, and 302
            // and 500 get 3.75 each.
            num(out, r.percent(85) ? 200 : r.percent(50) ? 404 : r.percent(50) ? 302 : 500);
            out += ' ';
            num(out, r.below(900));
            out += '.';
            num(out, r.below(10));
            out += "ms client=10.";
            num(out, r.below(4));
            out += '.';
            num(out, r.below(256));
            out += '.';
            num(out, r.below(256));
            out += " req_id=";
            hex(out, r, 16);
            if (r.percent(30)) {
                out += " ua=\"";
                out += agents[r.below(5)];
                out += '"';
            }
        } else {
            out += messages[r.below(10)];
            // Chosen independently of the message, so any message can carry any of the four
            // endings.
            const unsigned k = r.below(4);
            if (k == 0) {
                out += " user=";
                num(out, r.range(1, 99999));
            } else if (k == 1) {
                out += " duration=";
                num(out, r.below(30000));
                out += "ms";
            } else if (k == 2) {
                out += " key=";
                out += components[r.below(7)];
                out += ':';
                hex(out, r, 8);
            } else {
                out += " attempt=";
                num(out, r.range(1, 5));
                out += "/5";
            }
        }
        out += '\n';
    }
    out.resize(size);
    return bytes(out.begin(), out.end());
}

// ---------------------------------------------------------------- JSON

bytes json(std::size_t size, std::uint64_t seed) {
    rng r(seed);
    static const char* const first[] = {"Anna", "Ben", "Carla", "David", "Eva", "Felix", "Gina",
        "Hugo", "Iris", "Jakob", "Kim", "Lena", "Marco", "Nora", "Omar", "Paula", "Quentin", "Rosa"};
    static const char* const last[] = {"Schmidt", "Garcia", "Novak", "Okafor", "Larsen", "Rossi",
        "Dubois", "Kowalski", "Tanaka", "Silva", "Nguyen", "Miller", "Smith", "Ivanova"};
    static const char* const cities[] = {"Berlin", "Madrid", "Prague", "Lagos", "Oslo", "Rome",
        "Lyon", "Warsaw", "Osaka", "Porto", "Hanoi", "Zürich", "Leeds", "Sofia"};
    static const char* const tags[] = {"admin", "beta", "premium", "trial", "verified", "legacy",
        "staff", "partner", "newsletter", "mobile"};
    const auto& english = english_words();
    // Opens an array that the loop fills with records, each ending in a comma. Nothing closes it,
    // as the text is cut at the requested size, so the result is a stretch of JSON and not a
    // complete document.
    std::string out = "[\n";
    out.reserve(size + 1024);
    unsigned id = 1000;
    while (out.size() < size) {
        // Steps of 1 to 3 make the ids rise with small gaps.
        id += r.range(1, 3);
        // Both names are stored because the name and the email field each use them.
        const std::string f = first[r.below(18)];
        const std::string l = last[r.below(14)];
        out += "  {\n    \"id\": ";
        num(out, id);
        out += ",\n    \"name\": \"" + f + " " + l + "\",\n    \"email\": \"";
        std::string mail = f + "." + l;
        for (char& ch : mail)
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch + 32);
        out += mail;
        num(out, r.below(100));
        out += "@example.com\",\n    \"active\": ";
        out += r.percent(80) ? "true" : "false";
        out += ",\n    \"score\": ";
        num(out, r.below(1000));
        out += '.';
        num(out, r.below(100));
        // Drawn one by one into variables, since C++ doesn't fix the order in which function
        // arguments are evaluated; draws inside the date_time call could land in different fields
        // with another compiler. Days stop at 28 so that every month is valid.
        const unsigned year = 2000 + r.range(15, 23);
        const unsigned month = r.range(1, 12);
        const unsigned day = r.range(1, 28);
        const unsigned hour = r.below(24);
        const unsigned minute = r.below(60);
        const unsigned second = r.below(60);
        out += ",\n    \"created\": \"";
        date_time(out, year, month, day, hour, minute, second);
        out += "Z\",\n    \"tags\": [";
        // Between 0 and 3 tags, so the array may be empty. Each is drawn separately and can
        // repeat.
        for (unsigned t = r.below(4), i = 0; i < t; ++i) {
            out += i ? ", \"" : "\"";
            out += tags[r.below(10)];
            out += '"';
        }
        out += "],\n    \"address\": {\n      \"street\": \"";
        num(out, r.range(1, 200));
        out += ' ';
        out += english[r.below(200)];
        out += " Street\",\n      \"city\": \"";
        out += cities[r.below(14)];
        out += "\",\n      \"zip\": \"";
        num(out, r.range(10000, 99999));
        out += "\"\n    },\n    \"orders\": [";
        for (unsigned o = r.below(4), i = 0; i < o; ++i) {
            out += i ? ", {\"sku\": \"" : "{\"sku\": \"";
            hex(out, r, 6);
            out += "\", \"qty\": ";
            num(out, r.range(1, 9));
            out += ", \"price\": ";
            num(out, r.range(1, 500));
            out += '.';
            // Padded, so that 7 cents is written as .07 and not .7.
            two(out, r.below(100));
            out += '}';
        }
        out += "],\n    \"note\": \"";
        // Up to nine words, or an empty note. The list holds only plain letters, so nothing needs
        // JSON escaping.
        for (unsigned n = r.below(10), i = 0; i < n; ++i) {
            if (i)
                out += ' ';
            out += english[r.below(400)];
        }
        out += "\"\n  },\n";
    }
    out.resize(size);
    return bytes(out.begin(), out.end());
}

// ---------------------------------------------------------------- binary kinds

bytes random_bytes(std::size_t size, std::uint64_t seed) {
    rng r(seed);
    bytes out(size);
    for (std::size_t i = 0; i < size; i += 8) {
        // One draw fills eight bytes, lowest first. Shifting instead of copying memory makes the
        // result independent of the machine's byte order. For a size of 10 the second draw
        // supplies only two bytes, which the test on j ensures.
        std::uint64_t v = r.next();
        for (std::size_t j = i; j < i + 8 && j < size; ++j, v >>= 8)
            out[j] = static_cast<std::uint8_t>(v);
    }
    return out;
}

bytes runs(std::size_t size, std::uint64_t seed) {
    rng r(seed);
    bytes out;
    // The longest single append is 65536 bytes and begins below size, so this reserve covers the
    // overshoot and the buffer isn't reallocated.
    out.reserve(size + 70000);
    while (out.size() < size) {
        // Of ten pieces, on average five are runs of one byte, three are repeated short patterns
        // and two are short stretches of random bytes.
        const unsigned k = r.below(10);
        if (k < 5) {
            // Half of the runs are zeros, a quarter 0xFF and a quarter a random value.
            const std::uint8_t v = r.percent(50) ? 0 : r.percent(50) ? 0xFF : r.byte();
            // Lengths are mostly short: 70 percent up to 600, 24 percent up to 8000 and 6 percent
            // up to 65536.
            const unsigned n = r.percent(70)   ? r.range(3, 600)
                               : r.percent(80) ? r.range(600, 8000)
                                               : r.range(8000, 65536);
            out.insert(out.end(), n, v);
        } else if (k < 8) {
            std::uint8_t pattern[16];
            // The period is at most 16, the size of pattern; raising one means raising the other.
            const unsigned period = r.range(2, 16);
            for (unsigned i = 0; i < period; ++i)
                pattern[i] = r.byte();
            // At least two full periods are written, so the pattern does repeat; the last one may
            // be cut short.
            for (unsigned n = r.range(period * 2, 3000), i = 0; i < n; ++i)
                out.push_back(pattern[i % period]);
        } else {
            for (unsigned n = r.range(1, 64); n > 0; --n)
                out.push_back(r.byte());
        }
    }
    out.resize(size);
    return out;
}

// ---------------------------------------------------------------- corpus files

void for_each_line(const std::string& text, const std::function<void(const std::string&)>& each) {
    // Passes each line without its newline. Empty lines in the middle are passed too, but a
    // newline at the very end adds no extra one: "a\n\nb\n" gives a, an empty line and b. Empty
    // text gives no calls.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        // The last line may lack a newline. at then becomes size + 1, which also ends the loop.
        if (end == std::string::npos)
            end = text.size();
        each(text.substr(at, end - at));
        at = end + 1;
    }
}

// Reads the name and the kind, the first two tab-separated fields, and ignores the rest of the
// line. Entries keep the order of the text, and duplicates are kept.
std::vector<manifest_entry> parse_manifest(const std::string& text) {
    std::vector<manifest_entry> entries;
    for_each_line(text, [&](const std::string& line) {
        const std::size_t tab = line.find('\t');
        manifest_entry e;
        // Without a tab the position is npos, and substr then takes the whole line as the name.
        e.name = line.substr(0, tab);
        // The return leaves only the lambda, so a blank line or one that starts with a tab is
        // skipped and reading goes on.
        if (e.name.empty())
            return;
        // For "a.txt\ttext\t123" the tabs stand at 5 and 10, so 10 - 5 - 1 = 4 characters are
        // taken from 6, giving "text". Without a second tab, npos makes the count huge and substr
        // stops at the end of the line. Without a first tab, kind keeps its initial value.
        if (tab != std::string::npos)
            e.kind = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        entries.push_back(std::move(e));
    });
    return entries;
}

} // namespace corpus
