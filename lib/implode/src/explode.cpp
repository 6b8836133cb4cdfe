// Placeholder until the expander lands.
#include "implode/implode.h"
namespace implode {
result explode(read_fn, write_fn, void*) { return result::short_input; }
} // namespace implode
