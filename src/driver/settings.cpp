#include "driver/settings.h"

#include "platform/platform.h"

namespace driver {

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
    how.threads = threads_from(platform::environment("ZORBEK_THREADS"));
    return how;
}

bool status_line_wanted() {
    const char* value = platform::environment("ZORBEK_PROGRESS");
    return value == nullptr || value[0] != '0' || value[1] != '\0';
}

} // namespace driver
