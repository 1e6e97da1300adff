// Large blocks from the tuned allocator: the heap's, reused, not fresh mappings that are
// faulted in page by page on every read of a game-data file or save of a roster.

#include "core/allocator_tuning.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

#if defined(__GLIBC__)
TEST(AllocatorTuning, BlocksTheSizeOfGameDataFilesComeFromTheHeap)
{
    tuneAllocator();
    // A small roster's text, the largest game-data file, a very large roster export.
    for (const size_t size : {size_t(200) << 10, size_t(4) << 20, size_t(24) << 20}) {
        const size_t mappedBefore = mallinfo2().hblks;
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(mallinfo2().hblks, mappedBefore) << size << " bytes were mapped afresh";
        std::free(block);
    }
}
#endif

} // namespace
