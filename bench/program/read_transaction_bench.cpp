// An empty read transaction, as every read of a window begins one: the shared
// lock taken, the mapping and the file's identity looked at, the view bound,
// and the commit that finds nothing changed ending it. Timed on the
// program's own database, laid out new in a folder of its own (removed at
// the end), the file opened as the program opens it.
// Run by hand:
//   build-bench/bench/read_transaction_bench [transactions] [rounds]
// Instructions, the loop alone (one line):
//   valgrind --tool=callgrind --toggle-collect='runReadTransactions*'
//       build-bench/bench/read_transaction_bench 100000 1
#include "app/program_start.h"

#include "bench/program/process_measures.h"
#include "engine/transaction_locks.h"
#include "store/the_database.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Not inlined: callgrind's --toggle-collect names it.
__attribute__((noinline)) void runReadTransactions(long transactions) {
    for (long i = 0; i < transactions; ++i) {
        theDatabase.beginTransaction(dbSharedLock);
        theDatabase.commit();
    }
}

int main(int argc, char** argv) {
    const long transactions = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    char folderTemplate[] = "/var/tmp/vellaro-read-transaction-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    if (openProgramDatabase(folder) != OpenOutcome::Opened) {
        std::fprintf(stderr, "the database of %s did not open\n", folder.c_str());
        std::filesystem::remove_all(folder);
        return 1;
    }
    runReadTransactions(transactions / 10 + 1);  // warm
    std::vector<double> times;
    std::printf("empty read transaction, ns:");
    for (int round = 0; round < rounds; ++round) {
        const int64_t start = nowNs();
        runReadTransactions(transactions);
        times.push_back(double(nowNs() - start) / double(transactions));
        std::printf(" %.1f", times.back());
    }
    std::sort(times.begin(), times.end());
    std::printf("\nbest %.1f, median %.1f, worst %.1f\n", times.front(), times[times.size() / 2], times.back());
    theDatabase.close();
    std::filesystem::remove_all(folder);
    return 0;
}
