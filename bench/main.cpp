// vellaro_bench: runs the workloads on our engine, SQLite and LMDB and prints
// the fsync floor, the syncs per commit and the result table (Markdown).
//
//   vellaro_bench [--large] [--quick] [--folder=PATH]
//     --large   adds the 1,000,000-record size (a full run then takes longer)
//     --quick   10,000 records only and fewer commits, to try the program out
//     --folder  scratch folder on the disk to measure (default: $TMPDIR or /var/tmp)
//     --peer    runs one peer only (ours, SQLite or LMDB), for a profiler
//     --size=N  runs at N records only (may be given more than once)
//     --no-single  skips workload 2 (10,000 synced commits) and the commit latencies, for a profiler
//     --latency-only  only the commit latencies beside the disk's floor
//     --pairs-only    only the reads on ours and LMDB side by side
#include <sys/utsname.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/fsync_floor.h"
#include "bench/result_table.h"
#include "bench/workloads.h"

namespace {

void usage() {
    fprintf(
        stderr,
        "usage: vellaro_bench [--large] [--quick] [--peer=ours|SQLite|LMDB] [--size=N]... [--no-single] [--latency-only] [--pairs-only] [--folder=PATH]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    const char* tmp = getenv("TMPDIR");
    std::string root = tmp != nullptr && *tmp != '\0' ? tmp : "/var/tmp";
    bool sizeGiven = false;
    bool pairsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--large") {
            options.sizes.push_back(1000000);
        } else if (arg == "--quick") {
            options.sizes = {10000};
            options.singleCommits = 1000;
            options.changeCommits = 200;
            options.latencyCommits = 500;
        } else if (arg.rfind("--peer=", 0) == 0) {
            for (int p = 0; p < peerCount; ++p) {
                if (arg.substr(7) == peerNames[p]) options.onlyPeer = p;
            }
            if (options.onlyPeer < 0) usage();
        } else if (arg.rfind("--size=", 0) == 0) {
            const long n = strtol(arg.c_str() + 7, nullptr, 10);
            if (n <= 0) usage();
            if (!sizeGiven) options.sizes.clear();
            sizeGiven = true;
            options.sizes.push_back(size_t(n));
        } else if (arg == "--no-single") {
            options.singleCommits = 0;
            options.latencyCommits = 0;
        } else if (arg == "--latency-only") {
            options.sizes.clear();
            options.singleCommits = 0;
        } else if (arg == "--pairs-only") {
            options.singleCommits = 0;
            options.latencyCommits = 0;
            pairsOnly = true;
        } else if (arg.rfind("--folder=", 0) == 0) {
            root = arg.substr(9);
        } else {
            usage();
        }
    }
    options.folder = root + "/vellaro-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(options.folder);

    const FsyncFloor floor = measureFsyncFloor(options.folder, 1000);
    ResultTable table;
    SyncFigures syncs;
    CommitLatency latencies[peerCount];
    if (options.latencyCommits > 0) {
        fprintf(stderr, "commit latency: %d commits per peer beside the floor...\n", options.latencyCommits);
        measureCommitLatencies(options, latencies);
    }
    std::vector<ReadPair> pairs;
    if (options.pairRounds > 0 && options.onlyPeer < 0) pairs = measureReadPairs(options);
    if (!pairsOnly) runWorkloads(options, table, syncs);
    std::filesystem::remove_all(options.folder);

    utsname host{};
    uname(&host);
    printf("Scratch folder: %s (%s %s, %ld processors)\n\n", root.c_str(), host.sysname, host.release,
           sysconf(_SC_NPROCESSORS_ONLN));
    printf("fsync floor: %.0f us per one-byte write + fdatasync (%d loops)\n\n", floor.microsecondsPerSync,
           floor.loops);
    if (options.singleCommits > 0) {
        printf("Syncs per commit (fsync, fdatasync, msync with MS_SYNC), measured over workload 2:\n\n");
        printf("| peer | measured | by design |\n|---|---:|---|\n");
        for (int p = 0; p < peerCount; ++p) {
            printf("| %s | %.2f | %s |\n", peerNames[p], syncs.measured[p], syncs.byDesign[p].c_str());
        }
    }
    if (options.latencyCommits > 0) {
        printf(
            "\nOne-insert synced commits timed one by one, each beside a 4 KB write + fdatasync of another\n"
            "file (the floor), alternating (%d each); median and tenth percentile (quiet moments), us,\n"
            "and the median of each commit's time over the floor's just before it:\n\n",
            options.latencyCommits);
        printf(
            "| peer | median | floor median | median / floor | quiet | floor quiet | quiet / floor | "
            "median of pairs |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
        for (int p = 0; p < peerCount; ++p) {
            const CommitLatency& l = latencies[p];
            if (!l.measured) continue;
            printf("| %s | %.0f | %.0f | %.2f | %.0f | %.0f | %.2f | %.2f |\n", peerNames[p], l.median, l.floorMedian,
                   l.median / l.floorMedian, l.quiet, l.floorQuiet, l.quiet / l.floorQuiet, l.pairedRatio);
        }
    }
    if (!pairs.empty()) {
        printf(
            "\nReads on ours and LMDB side by side, %d rounds, each read on one and then the other\n"
            "(who goes first alternating); medians per query, and the median of the rounds' ratios:\n\n",
            options.pairRounds);
        printf("| workload | records | ours | LMDB | LMDB/ours |\n|---|---:|---:|---:|---:|\n");
        for (const ReadPair& pair : pairs) {
            printf("| %s | %zu | %.3g us | %.3g us | %.2f |\n", pair.workload.c_str(), pair.records, pair.ours * 1e6,
                   pair.lmdb * 1e6, pair.ratio);
        }
    }
    printf("\nTimes (per query or per commit where the workload says so); a ratio above 1 means ours is faster.\n\n");
    table.print(stdout, peerNames);
    return 0;
}
