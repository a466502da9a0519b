// Randomized crash test: a child inserts, updates and removes ledger entries
// at random, commits and rolls back, and logs every operation; the parent
// kills it with SIGKILL at a random moment, opens the file again and checks
// it against the log. A commit may finish before its "C" line is written, so
// the file must hold either the last logged committed state or, when the
// child had logged "c" (commit started), that state with the transaction in
// flight applied; nothing else, with whole chains and a consistent bitmap.
//
// With readers: reader processes of the read-only or concurrent-read access
// type keep the database open and read it in a loop across all the cycles,
// so each killed writer dies while others hold the file; after each kill a
// new reader of that type opens it (while nobody has recovered it yet) and
// must find one of the allowed states, and the next writer opens it while
// the readers still have it open. The readers' every read must be whole. At
// the end, with everyone gone, a lone process opens the file and checks it.
//
// The CI run is short; VELLARO_TORTURE_CYCLES=500 runs 500 kill cycles of
// each access type.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/ledger_database.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

std::string payeeOf(int32_t amount, size_t length) {
    std::string text = "payee" + std::to_string(amount);
    while (text.size() < length) text += char('a' + text.size() % 26);
    text.resize(length);
    return text;
}

class OperationLog {
public:
    explicit OperationLog(const std::string& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600)) {}
    ~OperationLog() { ::close(fd); }
    // One write per line, so a kill loses at most the line being written.
    void line(const std::string& text) {
        std::string withEnd = text + "\n";
        if (::write(fd, withEnd.data(), withEnd.size()) != ssize_t(withEnd.size())) _exit(98);
    }

private:
    int fd;
};

// The child: random work on the ledger until it is killed.
int runWorker(const std::string& dbPath, const std::string& logPath, uint32_t seed, dbDatabase::dbAccessType access) {
    LedgerDatabase ledger(access);
    if (!ledger.open(dbPath)) return 1;
    std::string faults;
    LedgerState state = ledger.read(faults);
    std::vector<oid_t> ids;
    for (const auto& entry : state) ids.push_back(entry.first);
    std::vector<oid_t> committedIds = ids;
    OperationLog log(logPath);
    std::mt19937 random(seed);
    auto length = [&] { return random() % 50 == 0 ? 3000 + random() % 3000 : random() % 200; };
    for (;;) {
        const uint32_t dice = random() % 100;
        if (dice < 40 && ids.size() < 1500) {
            int32_t amount = int32_t(random() % 100000);
            size_t n = length();
            oid_t id = ledger.insert(amount, payeeOf(amount, n));
            ids.push_back(id);
            log.line("I " + std::to_string(id) + " " + std::to_string(amount) + " " + std::to_string(n));
        } else if (dice < 65 && !ids.empty()) {
            oid_t id = ids[random() % ids.size()];
            int32_t amount = int32_t(random() % 100000);
            size_t n = length();
            ledger.update(id, amount, payeeOf(amount, n));
            log.line("U " + std::to_string(id) + " " + std::to_string(amount) + " " + std::to_string(n));
        } else if (dice < 85 && !ids.empty()) {
            size_t k = random() % ids.size();
            ledger.remove(ids[k]);
            log.line("R " + std::to_string(ids[k]));
            ids.erase(ids.begin() + long(k));
        } else if (dice < 95) {
            log.line("c");
            ledger.db.commit();
            log.line("C");
            committedIds = ids;
        } else {
            ledger.db.rollback();
            log.line("B");
            ids = committedIds;
        }
    }
}

struct Operation {
    char kind;
    oid_t id;
    int32_t amount;
    size_t length;
};

void replay(LedgerState& state, const std::vector<Operation>& operations) {
    for (const Operation& op : operations) {
        if (op.kind == 'R') {
            state.erase(op.id);
        } else {
            state[op.id] = LedgerValue{op.amount, payeeOf(op.amount, op.length)};
        }
    }
}

// The states the file may hold after the child's log: the last committed
// one, and (when a commit had started) the one it was committing.
std::vector<LedgerState> allowedStates(LedgerState committed, const std::string& logPath) {
    std::ifstream in(logPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Operation> pending;
    bool commitStarted = false;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::istringstream line(text.substr(start, end - start));
        Operation op{};
        line >> op.kind;
        if (op.kind == 'c') {
            commitStarted = true;
        } else if (op.kind == 'C') {
            replay(committed, pending);
            pending.clear();
            commitStarted = false;
        } else if (op.kind == 'B') {
            pending.clear();
        } else {
            line >> op.id >> op.amount >> op.length;
            pending.push_back(op);
        }
    }
    std::vector<LedgerState> allowed{committed};
    if (commitStarted) {
        replay(committed, pending);
        allowed.push_back(committed);
    }
    return allowed;
}

int cycleCount(int ciCycles) {
    const char* text = getenv("VELLARO_TORTURE_CYCLES");
    return text != nullptr ? atoi(text) : ciCycles;
}

// What the reader processes share with the parent.
struct ReaderBoard {
    std::atomic<int> stop;
    std::atomic<int> reads;
    std::atomic<int> faults;
    char firstFault[512];
};

// A reader kept open across the cycles: whole reads, again and again.
int runReader(const std::string& dbPath, dbDatabase::dbAccessType access, ReaderBoard& board) {
    LedgerDatabase ledger(access);
    if (!ledger.open(dbPath)) return 1;
    auto fail = [&](const std::string& what) {
        if (board.faults++ == 0) snprintf(board.firstFault, sizeof board.firstFault, "%s", what.c_str());
    };
    while (board.stop.load() == 0) {
        std::string faults;
        try {
            ledger.read(faults);
        } catch (const dbException& e) {
            faults = std::string("error ") + std::to_string(e.errorCode) + ": " + e.getMessage();
            ledger.db.rollback();
        }
        if (!faults.empty()) fail(faults);
        board.reads++;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ledger.db.close();
    return 0;
}

// Opens the file in `access` and answers which allowed state it holds (its
// index), or -1 with the faults found.
int matchAllowed(const std::string& dbPath, dbDatabase::dbAccessType access, const std::vector<LedgerState>& allowed,
                 LedgerState& found, std::string& faults) {
    LedgerDatabase ledger(access);
    if (!ledger.open(dbPath)) {
        faults = "the file does not open";
        return -1;
    }
    found = ledger.read(faults);
    ledger.checkSpace(faults);
    ledger.db.close();
    if (!faults.empty()) return -1;
    for (size_t i = 0; i < allowed.size(); i++) {
        if (found == allowed[i]) return int(i);
    }
    faults =
        std::to_string(found.size()) + " entries; the last committed state has " + std::to_string(allowed[0].size());
    return -1;
}

// The child's exit status as waitChild gives it; a child still running after
// `seconds` is killed first (a hang fails the run instead of stalling it).
int waitOrKill(pid_t pid, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The reader processes of one run; whatever ends the run, they are told to
// stop and are waited for (killed when one does not stop within 20 s).
class ReaderGroup {
public:
    ReaderGroup() {
        void* p = mmap(nullptr, sizeof(ReaderBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        board = new (p) ReaderBoard{};
    }
    ~ReaderGroup() {
        stopAll();
        munmap(board, sizeof(ReaderBoard));
    }
    void start(const std::string& dbPath, dbDatabase::dbAccessType access) {
        pids.push_back(startChild([&] { return runReader(dbPath, access, *board); }));
    }
    // The readers' exit statuses.
    std::vector<int> stopAll() {
        board->stop = 1;
        std::vector<int> statuses;
        for (pid_t pid : pids) statuses.push_back(waitOrKill(pid, 20));
        pids.clear();
        return statuses;
    }
    ReaderBoard* board;

private:
    std::vector<pid_t> pids;
};

struct TortureCase {
    dbDatabase::dbAccessType writer;
    dbDatabase::dbAccessType reader;  // accessReadWrite: no readers
    int readers;
    int ciCycles;
    const char* name;
};

class CommitTorture : public testing::TestWithParam<TortureCase> {};

TEST_P(CommitTorture, RandomKillsLeaveALoggedState) {
    const TortureCase tc = GetParam();
    useLedgerSchema();
    TempFolder dir;
    const std::string dbPath = dir.file("Ledger.kvx");
    const std::string logPath = dir.file("operations.log");
    std::mt19937 random(testing::UnitTest::GetInstance()->random_seed());
    LedgerState committed;
    {
        // The file exists before a reader opens it (a read-only opener does
        // not lay one out).
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(dbPath));
        ledger.db.close();
    }
    ReaderGroup readers;
    for (int i = 0; i < tc.readers; i++) readers.start(dbPath, tc.reader);
    int inFlightSeen = 0;
    const int cycles = cycleCount(tc.ciCycles);
    for (int cycle = 0; cycle < cycles; cycle++) {
        const uint32_t seed = uint32_t(random());
        SCOPED_TRACE("cycle " + std::to_string(cycle) + ", seed " + std::to_string(seed));
        pid_t child = startChild([&] { return runWorker(dbPath, logPath, seed, tc.writer); });
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 60000));
        kill(child, SIGKILL);
        ASSERT_EQ(waitChild(child), 128 + SIGKILL) << "the worker stopped by itself";

        const std::vector<LedgerState> allowed = allowedStates(committed, logPath);
        if (tc.readers == 0) {
            LedgerState found;
            std::string faults;
            const int match = matchAllowed(dbPath, dbDatabase::accessReadWrite, allowed, found, faults);
            ASSERT_GE(match, 0) << faults;
            inFlightSeen += match;
            committed = found;
            continue;
        }
        // A new reader while the readers hold the file and nobody recovered it.
        pid_t checker = startChild([&] {
            LedgerState found;
            std::string faults;
            const int match = matchAllowed(dbPath, tc.reader, allowed, found, faults);
            if (match < 0) fprintf(stderr, "new reader: %s\n", faults.c_str());
            return match < 0 ? 10 : match;
        });
        const int match = waitOrKill(checker, 60);
        ASSERT_TRUE(match == 0 || match == 1) << "the new reader ended with " << match;
        inFlightSeen += match;
        committed = allowed[size_t(match)];
    }
    for (int status : readers.stopAll()) EXPECT_EQ(status, 0);
    EXPECT_EQ(readers.board->faults.load(), 0) << readers.board->firstFault;
    if (tc.readers > 0) {
        // Everyone is gone: a lone process opens the file, recovers the last
        // writer's work and finds the last committed state.
        LedgerState found;
        std::string faults;
        EXPECT_EQ(matchAllowed(dbPath, dbDatabase::accessReadWrite, {committed}, found, faults), 0) << faults;
    }
    printf("%s: %d kill cycles, %d ended with the commit in flight done, %d reads beside them\n", tc.name, cycles,
           inFlightSeen, readers.board->reads.load());
}

INSTANTIATE_TEST_SUITE_P(
    AccessTypes, CommitTorture,
    testing::Values(TortureCase{dbDatabase::accessReadWrite, dbDatabase::accessReadWrite, 0, 40, "ReadWrite"},
                    TortureCase{dbDatabase::accessReadWrite, dbDatabase::accessReadOnly, 2, 15,
                                "ReadWriteWithReadOnlyReaders"},
                    TortureCase{dbDatabase::accessConcurrentUpdate, dbDatabase::accessConcurrentRead, 2, 15,
                                "ConcurrentUpdateWithConcurrentReaders"}),
    [](const testing::TestParamInfo<TortureCase>& info) { return std::string(info.param.name); });

}  // namespace
