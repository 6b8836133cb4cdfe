// The data segment's budget (small_model.ld, checked at every link) counts
// one large heap block of ZORBEK_DOS_LARGEST_HEAP_BLOCK bytes beside static
// data and the stack: every block the program takes at once must fit it.
// Nothing but these checks; built into ZORBEK.EXE only.
#include "codec/codec_stage.h"
#include "package/copy.h"

static_assert(implode::IMPLODE_WORK_SIZE <= ZORBEK_DOS_LARGEST_HEAP_BLOCK, "the coder's work area is over the budget");
static_assert(implode::EXPLODE_WORK_SIZE <= ZORBEK_DOS_LARGEST_HEAP_BLOCK,
              "the decoder's work area is over the budget");
static_assert(package::BLOCK_SIZE <= ZORBEK_DOS_LARGEST_HEAP_BLOCK, "the copy buffer is over the budget");
