// The benchmark's result table: one row per workload and record count, one
// time per peer (ours, SQLite, LMDB), and the ratio of each peer's time to
// ours (above 1: we are faster). Rows print grouped by workload in the order
// the workloads were first recorded, then by record count.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/peer.h"

constexpr int peerCount = 3;  // ours, SQLite, LMDB, in this order

struct ResultCell {
    bool measured = false;
    double seconds = 0;
    std::string note;  // why there is no time
    bool hasResult = false;
    ReadResult result;  // what a read workload found, compared across peers
};

struct ResultRow {
    std::string workload;
    size_t records = 0;
    ResultCell cells[peerCount];
};

class ResultTable {
public:
    // The row of a workload at a record count, made on first use.
    ResultRow& row(const std::string& workload, size_t records);
    void print(FILE* out, const char* const peerNames[peerCount]) const;

private:
    std::vector<std::string> workloadOrder;
    std::vector<ResultRow> rows;
};

// "12.3 ms", "456 us", "1.23 s".
std::string formatDuration(double seconds);
