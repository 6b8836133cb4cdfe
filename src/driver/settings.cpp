#include "driver/settings.h"

#include "platform/platform.h"

#include <cstring>

namespace driver {

codec::level level_from(const char* value) {
    if (value != nullptr && std::strcmp(value, "1") == 0)
        return codec::level::compact;
    if (value != nullptr && std::strcmp(value, "3") == 0)
        return codec::level::smallest;
    return codec::level::standard;
}

unsigned threads_from(const char* value) {
    if (value == nullptr || *value == '\0')
        return 1;
    unsigned n = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 1; // not a number: as if unset
        n = n * 10 + static_cast<unsigned>(*c - '0');
        if (n > platform::MAX_THREADS)
            n = platform::MAX_THREADS;
    }
    if (n == 0)
        n = platform::online_cpus();
    return n < platform::MAX_THREADS ? n : platform::MAX_THREADS;
}

codec::packing packing_settings() {
    codec::packing how;
    // A system that runs no threads (DOS) has the memory of one coder alone:
    // neither variable has a choice to offer there.
    if (platform::MAX_THREADS > 1) {
        how.coder_level = level_from(platform::environment("ZORBEK_LEVEL"));
        how.threads = threads_from(platform::environment("ZORBEK_THREADS"));
    }
    return how;
}

bool status_line_wanted() {
    const char* value = platform::environment("ZORBEK_PROGRESS");
    return value == nullptr || value[0] != '0' || value[1] != '\0';
}

} // namespace driver
