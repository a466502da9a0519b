// Randomized crash test: a child inserts, updates and removes ledger entries
// at random, commits and rolls back, and logs every operation; the parent
// kills it with SIGKILL at a random moment, opens the file again and checks
// it against the log. A commit may finish before its "C" line is written, so
// the file must hold either the last logged committed state or, when the
// child had logged "c" (commit started), that state with the transaction in
// flight applied; nothing else, with whole chains and a consistent bitmap.
//
// The CI run is short; VELLARO_TORTURE_CYCLES=500 runs 500 kill cycles.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/child_process.h"
#include "tests/engine/ledger_database.h"
#include "tests/engine/temp_folder.h"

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
int runWorker(const std::string& dbPath, const std::string& logPath, uint32_t seed) {
    LedgerDatabase ledger;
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

int cycleCount() {
    const char* text = getenv("VELLARO_TORTURE_CYCLES");
    return text != nullptr ? atoi(text) : 40;
}

TEST(CommitTorture, RandomKillsLeaveALoggedState) {
    useLedgerSchema();
    TempFolder dir;
    const std::string dbPath = dir.file("Ledger.kvx");
    const std::string logPath = dir.file("operations.log");
    std::mt19937 random(testing::UnitTest::GetInstance()->random_seed());
    LedgerState committed;
    int inFlightSeen = 0;
    const int cycles = cycleCount();
    for (int cycle = 0; cycle < cycles; cycle++) {
        const uint32_t seed = uint32_t(random());
        SCOPED_TRACE("cycle " + std::to_string(cycle) + ", seed " + std::to_string(seed));
        pid_t child = startChild([&] { return runWorker(dbPath, logPath, seed); });
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 60000));
        kill(child, SIGKILL);
        ASSERT_EQ(waitChild(child), 128 + SIGKILL) << "the worker stopped by itself";

        std::vector<LedgerState> allowed = allowedStates(committed, logPath);
        LedgerDatabase ledger;
        ASSERT_TRUE(ledger.open(dbPath));
        std::string faults;
        LedgerState found = ledger.read(faults);
        ledger.checkSpace(faults);
        ASSERT_EQ(faults, "");
        bool matched = false;
        for (size_t i = 0; i < allowed.size() && !matched; i++) {
            if (found == allowed[i]) {
                matched = true;
                inFlightSeen += int(i);
            }
        }
        ASSERT_TRUE(matched) << found.size() << " entries; the last committed state has "
                             << allowed[0].size();
        committed = found;
        ledger.db.close();  // the next worker is the first opener again
    }
    printf("%d kill cycles, %d ended with the commit in flight done\n", cycles, inFlightSeen);
}

}  // namespace
