// The three peers the benchmark compares; each factory makes a closed peer.
#pragma once

#include <memory>

#include "bench/peer.h"

std::unique_ptr<BenchPeer> makeEnginePeer();
std::unique_ptr<BenchPeer> makeSqlitePeer();
std::unique_ptr<BenchPeer> makeLmdbPeer();
