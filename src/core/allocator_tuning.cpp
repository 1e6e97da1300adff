#include "core/allocator_tuning.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnhold {

void tuneAllocator()
{
#if defined(__GLIBC__)
    // 16 MiB kept at the heap top, grown 4 MiB at a time: enough for a large roster document and
    // its parse tree, small beside the game data the app holds anyway.
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TOP_PAD, 4 * 1024 * 1024);
#endif
}

} // namespace varnhold
