#pragma once

namespace varnhold {

// Keeps freed heap memory in the process for reuse instead of handing it back to the kernel after
// every large free. Reading hundreds of roster files builds and drops one document per file; with
// the C library's default trim threshold each drop returns the heap top and the next parse faults
// it back in, which costs several times the parse itself. Blocks up to 32 MiB (a game-data file,
// its parse buffer) come from the heap too, reused instead of mapped afresh for each read. Call
// once, first thing in main().
void tuneAllocator();

} // namespace varnhold
