#include "package/copy.h"

#include "failure/failure.h"

namespace package {

copy_result copy_stream(platform::stream* source, platform::stream* destination,
                        unsigned char* buffer) {
    // The system copies between files without the bytes passing through the
    // buffer; where it can't, the rest goes block by block as before. Either
    // way the end of the file is met by a read, as the plain loop meets it.
    bool by_system = true;
    while (!platform::at_eof(source)) {
        failure::check_interrupt();
        if (by_system) {
            std::uint64_t moved = 0;
            switch (platform::system_copy(source, destination, SYSTEM_COPY_STEP, &moved)) {
            case platform::system_copy_result::progress: continue;
            case platform::system_copy_result::failed:
                return platform::has_error(source) ? copy_result::read_error : copy_result::short_write;
            case platform::system_copy_result::fallback: by_system = false; break;
            }
        }
        const std::size_t n = platform::read(source, buffer, BLOCK_SIZE);
        if (platform::has_error(source))
            return copy_result::read_error; // never taken for the end of the file
        if (platform::write(destination, buffer, n) != n)
            return copy_result::short_write;
    }
    return copy_result::complete;
}

} // namespace package
