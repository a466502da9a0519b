// The whole-file check an open makes before its first change
// (dbDatabase::checkFileNow: every object of the committed root, every
// table's record chain both ways, every record's texts and arrays), timed on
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: file_check_bench FOLDER [walks]\n");
        return 2;
    }
    const int walks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> times;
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
        const int64_t start = nowNs();
        theDatabase.checkFileNow();
        const double ms = double(nowNs() - start) / 1e6;
        theDatabase.commit();
        theDatabase.close();
        if (i > 0) times.push_back(ms);
    }
    std::printf("whole-file check, ms:");
    for (double t : times) std::printf(" %.1f", t);
    std::sort(times.begin(), times.end());
    std::printf("\nbest %.1f, median %.1f, worst %.1f\n", times.front(), times[times.size() / 2], times.back());
    return 0;
}
