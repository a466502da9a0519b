// Counts the calls that make written data durable (fsync, fdatasync, msync,
// sync_file_range) made anywhere in the benchmark process, the peers'
// libraries included, so that the table can say how many syncs one commit of
// each peer makes. The calls are interposed by the benchmark program and go
// on to the C library; while syncs are suppressed they return 0 at once,
// which is how our engine's "no sync" rows are run (the engine has no such
// setting of its own; the other peers use theirs).
#pragma once

#include <cstdint>

namespace syncCounter {

uint64_t calls();
void setSuppressed(bool suppressed);

}  // namespace syncCounter
