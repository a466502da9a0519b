// The workloads of the benchmark, run on every peer one after the other on
// the same generated data:
//  1. bulk insert in one transaction, then commit (plain and indexed table);
//  2. single-insert transactions, each committed;
//  3. lookup by key (object id / primary key);
//  4. equality on the hashed field; range and prefix on ordered fields;
//  5. full scans with an int predicate, an 8-bit and a wide substring LIKE;
//  6. ORDER BY on an int and a text key, and ORDER BY with LIMIT 10;
//  7. update and remove of single records, each committed;
//  8. a fresh query object per select against a reused compiled one.
// Commits run at each peer's full durability, and once more without syncs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/result_table.h"

struct BenchOptions {
    std::vector<size_t> sizes{10000, 100000};
    int singleCommits = 10000;   // workload 2
    int changeCommits = 1000;    // workload 7, each of update and remove
    size_t maxLookups = 100000;  // workload 3
    int keyQueries = 10000;      // workloads 4 (equality) and 8
    int rangeQueries = 1000;     // workload 4 (range, prefix)
    int scanRepeats = 3;         // workloads 5 and 6: time per query is the mean
    int topTenRepeats = 20;
    std::string folder;  // scratch space; each database in a folder of its own
    uint64_t seed = 20261217;
    int onlyPeer = -1;          // -1: all peers; else the index of the one to run
    int latencyCommits = 2000;  // commits timed one by one beside the floor
    int pairRounds = 15;        // rounds of the reads side by side (0: none)
};

// Syncs per commit of each peer, measured over workload 2.
struct SyncFigures {
    double measured[peerCount] = {};
    std::string byDesign[peerCount];
};

void runWorkloads(const BenchOptions& options, ResultTable& table, SyncFigures& syncs);

// One-insert synced commits timed one by one, each beside one operation of
// the disk's floor (a 4 KB pwrite and fdatasync of a file of its own in the
// same folder), the two alternating so that both meet the disk's load of the
// same moments. Microseconds: the median, and the tenth percentile (the
// quiet moments); the ratio of the peer's figure to the floor's, each.
struct CommitLatency {
    bool measured = false;
    double median = 0, quiet = 0;
    double floorMedian = 0, floorQuiet = 0;
    // The median of each commit's time over the floor's just before it: a
    // burst of load on the disk weighs on both sides of a pair alike.
    double pairedRatio = 0;
};
void measureCommitLatencies(const BenchOptions& options, CommitLatency (&latencies)[peerCount]);

// The reads of workloads 4 and 6 on ours and LMDB side by side: both filled
// with the same records, then rounds in which each read runs on one and then
// on the other (which goes first alternates), so that both meet the load of
// the same moments. Per read and size: the median time of each (per query)
// and the median of the rounds' LMDB/ours ratios.
struct ReadPair {
    std::string workload;
    size_t records = 0;
    double ours = 0, lmdb = 0;  // seconds per query, medians
    double ratio = 0;           // median of LMDB/ours
};
std::vector<ReadPair> measureReadPairs(const BenchOptions& options);

extern const char* const peerNames[peerCount];
