// zorbek: one executable that packs a file into a self-extracting package, or,
// when its own file already carries a payload, unpacks it.
#include "driver/arguments.h"
#include "driver/settings.h"
#include "failure/failure.h"
#include "failure/progress.h"
#include "package/marker.h"
#include "package/package.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The running executable, found through the system rather than argv[0],
// which need not name a file.
platform::stream* open_own_image() { return platform::open_own_executable(); }

} // namespace

// Process-wide because it is never released: it lives until the process ends.
char* name_buffer = nullptr;

int main(int argc, char** argv) {
    const bool ready = platform::init_process();
    const int setup_error = errno;
    failure::print_line(failure::MSG_BANNER);
    // Without its signal handling an interrupt or a full disk would kill the
    // run halfway, leaving a partial OUTFILE behind.
    if (!ready) {
        errno = setup_error;
        failure::system_failure(argv[0], failure::MSG_INTERNAL);
    }
    if (argc != 3)
        failure::usage_error(); // before anything is opened or created
    progress::setup(driver::status_line_wanted());
    platform::stream* own = open_own_image();
    if (own == nullptr)
        failure::system_failure(argv[0], failure::MSG_INTERNAL);
    // Lives until the process ends.
    name_buffer = static_cast<char*>(std::malloc(driver::MAX_NAME_LENGTH + 1));
    if (name_buffer == nullptr)
        failure::fatal_error(failure::MSG_NO_MEMORY);
    const driver::open_files files = driver::process_arguments(argv + 1, argc - 1, name_buffer);

    const package::search_result payload = package::locate_payload(own);
    if (payload.found == 1)
        package::unpack_package(own, payload.offset, files);
    else
        package::pack_package(own, files, driver::packing_settings());
    return 0;
}
