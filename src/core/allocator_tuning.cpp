#include "core/allocator_tuning.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnhold {

void tuneAllocator()
{
#if defined(__GLIBC__)
    // Setting either value below stops the C library from raising its mmap threshold as large
    // blocks come and go, which leaves it at 128 kB: every game-data file, its parse buffer and
    // a large roster's text would be mapped afresh and faulted in page by page each time, and
    // the read of the game data took twice as long. 32 MiB is as far as the library would
    // raise it itself.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // 16 MiB kept at the heap top, grown 4 MiB at a time: enough for a large roster document and
    // its parse tree, small beside the game data the app holds anyway.
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TOP_PAD, 4 * 1024 * 1024);
#endif
}

} // namespace varnhold
