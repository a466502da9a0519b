// The whole-file check an open makes before its first change
// (dbDatabase::checkFileNow: every object of the committed root, every
// table's record chain both ways, every record's packing and references,
// every index), timed on
// the database of a program_speed_bench folder (kept with --keep). Each walk
// is made in an open of its own, the file opened as the program opens it;
// the first, which also reads the payees and the cheques once, warms the
// page cache and is not counted.
// Run by hand:
//   build-bench/bench/file_check_bench FOLDER [walks]
// FOLDER holds db/Vellaro.kvx (e.g. /var/tmp/vellaro-program-bench/1000000).
#include "app/program_start.h"

#include "bench/program/process_measures.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: file_check_bench FOLDER [walks]\n");
        return 2;
    }
    const int walks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Wall clock, and the processor time of the thread that walks: on a
    // machine others load, the second is the steadier measure of the walk.
    std::vector<double> times, processor;
    auto threadNs = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    for (int i = 0; i <= walks; ++i) {
        if (openProgramDatabase(argv[1]) != OpenOutcome::Opened) {
            std::fprintf(stderr, "the database of %s did not open\n", argv[1]);
            return 1;
        }
        if (i == 0) {
            dbCursor<Customer> payees;
            dbCursor<ChequeHKRecord> cheques;
            std::printf("%d payees, %d cheques\n", payees.selectAll(), cheques.selectAll());
            theDatabase.commit();
        }
        const int64_t start = nowNs(), startProcessor = threadNs();
        theDatabase.checkFileNow();
        const double ms = double(nowNs() - start) / 1e6;
        const double processorMs = double(threadNs() - startProcessor) / 1e6;
        theDatabase.commit();
        theDatabase.close();
        if (i > 0) {
            times.push_back(ms);
            processor.push_back(processorMs);
        }
    }
    for (auto [what, values] : {std::pair{"whole-file check", &times}, std::pair{"its processor time", &processor}}) {
        std::printf("%s, ms:", what);
        for (double t : *values) std::printf(" %.1f", t);
        std::sort(values->begin(), values->end());
        std::printf("\nbest %.1f, median %.1f, worst %.1f\n", values->front(), (*values)[values->size() / 2],
                    values->back());
    }
    return 0;
}
