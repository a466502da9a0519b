/*
 * Runs the same generated records and queries through each storage peer and times them.
 * runWorkloads fills the result table, opening a new PeerSession per peer and database and passing
 * each timed step through measure, which turns an exception into a note in the cell.
 * measureCommitLatencies sets each commit against a bare write and fdatasync, and measureReadPairs
 * alternates two peers on identical reads. Random values come from seeds derived from the options,
 * so all peers are asked the same questions and their results can be compared.
 */
#include "bench/workloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "bench/payee_data.h"
#include "bench/peers.h"
#include "bench/sync_counter.h"

// The position is the peer's index throughout: in makePeer, in the cells of a row and in onlyPeer.
// The names also become part of the folder names.
const char* const peerNames[peerCount] = {"ours", "SQLite", "LMDB"};

namespace {

std::unique_ptr<BenchPeer> makePeer(int index) {
    switch (index) {
        case 0: return makeEnginePeer();
        case 1: return makeSqlitePeer();
        default: return makeLmdbPeer();
    }
}

// Runs f, storing its time (or why it did not run) in cell; a read's result
// is kept for the comparison of the peers.
template <class Work>
void measure(ResultCell& cell, Work work) {
    try {
        const auto start = std::chrono::steady_clock::now();
        // Work that returns a ReadResult is told apart at compile time. Writes return nothing and
        // leave hasResult false, which keeps them out of the comparison between peers.
        if constexpr (std::is_same_v<decltype(work()), ReadResult>) {
            cell.result = work();
            cell.hasResult = true;
        } else {
            work();
        }
        cell.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Set last, so work that throws leaves the cell unmeasured with seconds at its former
        // value, 0 in a new cell.
        cell.measured = true;
    } catch (const NotAvailable& e) {
        cell.note = std::string("n/a: ") + e.what();
    } catch (const std::exception& e) {
        cell.note = "failed";
        fprintf(stderr, "failed: %s\n", e.what());
    }
}

// A fresh peer in a folder of its own, removed again when the scope ends.
class PeerSession {
public:
    PeerSession(int index, const std::string& root, const std::string& tag, Durability durability)
        : peer(makePeer(index)), folder(root + "/" + peerNames[index] + "-" + tag) {
        // Clears whatever an interrupted run left under the same name, so that the peer starts on
        // an empty folder.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        peer->create(folder, durability);
    }
    ~PeerSession() {
        // The peer lets go of its files before their folder is deleted.
        peer->close();
        std::filesystem::remove_all(folder);
    }
    BenchPeer& operator*() { return *peer; }
    BenchPeer* operator->() { return peer.get(); }

private:
    std::unique_ptr<BenchPeer> peer;
    std::string folder;
};

template <class T>
std::vector<T> sample(const std::vector<T>& from, size_t count, BenchRandom& random) {
    std::vector<T> out;
    out.reserve(count);
    // Draws with replacement, so an element can appear more than once, and count may exceed the
    // size of from. from must not be empty.
    for (size_t i = 0; i < count; ++i) out.push_back(from[random.below(uint32_t(from.size()))]);
    return out;
}

void singleCommits(const BenchOptions& options, ResultTable& table, SyncFigures& syncs) {
    // The offset on the seed gives this workload other records than the filled databases, which
    // use the plain seed.
    const std::vector<PayeeData> payees = generatePayees(size_t(options.singleCommits), options.seed + 1);
    for (Durability durability : {Durability::full, Durability::noSync}) {
        const bool full = durability == Durability::full;
        // This reference is held across all peers, which works because nothing in the loop below
        // adds a row to the table.
        ResultRow& row =
            table.row(full ? "2 one insert per transaction, commit" : "2 one insert per transaction, commit (no sync)",
                      payees.size());
        for (int p = 0; p < peerCount; ++p) {
            if (options.onlyPeer >= 0 && p != options.onlyPeer) continue;
            std::unique_ptr<PeerSession> session;
            // Opening the database happens outside measure, so a failure there is caught here. It
            // costs this peer its cell and the others go on.
            try {
                session = std::make_unique<PeerSession>(p, options.folder, "single", durability);
            } catch (const std::exception& e) {
                row.cells[p].note = "failed";
                fprintf(stderr, "%s: %s\n", peerNames[p], e.what());
                continue;
            }
            // Read after the session is set up, so the syncs made while creating the database do
            // not count towards the commits.
            const uint64_t before = syncCounter::calls();
            measure(row.cells[p], [&] {
                for (const PayeeData& payee : payees) (*session)->insertOne(payee);
            });
            if (full) {
                // The average per commit: 1000 inserts that caused 2000 syncs give 2.0. The time
                // in the cell, by contrast, stays the total for all the commits.
                syncs.measured[p] = double(syncCounter::calls() - before) / double(payees.size());
                syncs.byDesign[p] = (*session)->syncsByDesign();
            }
        }
    }
}

// The values the queries of workload 4 look for: ids of stored records,
// amount ranges 10.00 wide and name prefixes of two characters.
struct QueryValues {
    std::vector<std::string> ids;
    std::vector<AmountRange> ranges;
    std::vector<std::u16string> prefixes;
};
QueryValues queryValues(const std::vector<PayeeData>& payees, size_t idCount, const BenchOptions& options,
                        BenchRandom& random) {
    QueryValues v;
    // The ids are taken from stored records, so each search has something to find. The same id can
    // be drawn twice.
    for (size_t i = 0; i < idCount; ++i) v.ids.push_back(payees[random.below(uint32_t(payees.size()))].id);
    for (int i = 0; i < options.rangeQueries; ++i) {
        // Draws whole cents and scales them: 1234567 becomes 12345.67, for a range up to 12355.67.
        const double low = double(random.below(9999000)) / 100.0;
        v.ranges.push_back({low, low + 10.0});
        v.prefixes.push_back(
            {surnameCharacter(random.below(surnameCount)), givenNameCharacter(random.below(givenNameCount))});
    }
    return v;
}

// Everything that runs on one filled database at full durability.
void filledDatabase(const BenchOptions& options, const std::vector<PayeeData>& payees, int p, ResultTable& table) {
    const size_t n = payees.size();
    PeerSession peer(p, options.folder, std::to_string(n), Durability::full);
    // Seeded alike for each peer at a given size. As the draws below also follow the same order,
    // the peers get the same queries, without which checkText would report differences.
    BenchRandom random(options.seed + n);
    std::vector<uint64_t> keys, indexedKeys;
    // Looks the cell up on each use instead of keeping a reference, because a new workload adds a
    // row and may move the earlier ones.
    auto cell = [&](const char* workload) -> ResultCell& { return table.row(workload, n).cells[p]; };

    measure(cell("1 bulk insert, one commit"), [&] { peer->insertAll(payees, false, keys); });
    measure(cell("1 bulk insert, one commit (indexed table)"), [&] { peer->insertAll(payees, true, indexedKeys); });
    // The lookups, updates and removals below need a key for each record, so a plain insert that
    // fell short ends this peer's run here.
    if (keys.size() != n) return;

    // Keys are picked by position, so peers that number their records differently still look up
    // the same payees.
    std::vector<uint64_t> lookups = sample(keys, std::min(n, options.maxLookups), random);
    measure(cell("3 lookup by key, per 1000"), [&] {
        ReadResult r = peer->lookupByKey(lookups);
        return r;
    });
    // Scales the total to 1000 lookups: 50000 lookups in 0.1 s become 0.1 * 1000 / 50000 = 0.002
    // s.
    table.row("3 lookup by key, per 1000", n).cells[p].seconds *= 1000.0 / double(lookups.size());

    const QueryValues values = queryValues(payees, size_t(options.keyQueries), options, random);
    const std::vector<std::string>& ids = values.ids;
    const std::vector<AmountRange>& ranges = values.ranges;
    const std::vector<std::u16string>& prefixes = values.prefixes;
    auto perQuery = [&](const char* workload, size_t queries, auto work) {
        measure(cell(workload), work);
        // Only the time is divided. The result stays the sum over all queries, which is what the
        // peers are compared on. After a failure measured is false, so the table shows the note
        // instead of this quotient.
        cell(workload).seconds /= double(queries);
    };
    perQuery("4 hashed id = value, per query", ids.size(), [&] { return peer->findById(ids); });
    perQuery("4 amount between (T-tree), per query", ranges.size(), [&] { return peer->amountBetween(ranges); });
    perQuery("4 name like 'xy%' (T-tree), per query", prefixes.size(), [&] { return peer->namePrefix(prefixes); });

    // Halfway through the span of generated stamps. Adding half the difference avoids summing two
    // large int32_t values, which could overflow.
    const int32_t middle = firstStamp + (lastStamp - firstStamp) / 2;
    const std::string idPart = "123";
    const std::u16string namePart(1, givenNameCharacter(7));
    auto repeated = [&](const char* workload, int repeats, auto work) {
        measure(cell(workload), [&] {
            ReadResult r;
            // Each repeat overwrites the result, so the cell holds the rows of a single run while
            // the time is the average over all repeats.
            for (int i = 0; i < repeats; ++i) r = work();
            return r;
        });
        cell(workload).seconds /= repeats;
    };
    repeated("5 scan created.stamp > value", options.scanRepeats, [&] { return peer->scanStampAfter(middle); });
    repeated("5 scan id like '%123%' (8-bit)", options.scanRepeats, [&] { return peer->scanIdContaining(idPart); });
    repeated("5 scan name like '%x%' (wide)", options.scanRepeats, [&] { return peer->scanNameContaining(namePart); });
    repeated("6 order by created.stamp", options.scanRepeats, [&] { return peer->orderByStamp(); });
    repeated("6 order by id", options.scanRepeats, [&] { return peer->orderById(); });
    repeated("6 order by id desc limit 10", options.topTenRepeats, [&] { return peer->orderByIdDescendingFirstTen(); });

    // Both workloads search for the ids already used in workload 4, so the two differ in how the
    // query is prepared and not in what it finds.
    perQuery("8 reused compiled query, per select", ids.size(), [&] { return peer->findById(ids); });
    perQuery("8 fresh query per select, per select", ids.size(), [&] { return peer->findByIdFreshQuery(ids); });

    // The changes come last, since removing records earlier would alter what the scans and
    // orderings return. The first keys are taken, at most one per stored record.
    std::vector<uint64_t> changed(keys.begin(), keys.begin() + ptrdiff_t(std::min(n, size_t(options.changeCommits))));
    perQuery("7 update one record, commit, per commit", changed.size(), [&] {
        // Record i gets the amount i + 0.5, so the third one is set to 2.5.
        for (size_t i = 0; i < changed.size(); ++i) peer->updateOne(changed[i], double(i) + 0.5);
    });
    perQuery("7 remove one record, commit, per commit", changed.size(), [&] {
        // Removes the same records that were just updated, one transaction each.
        for (uint64_t key : changed) peer->removeOne(key);
    });
}

// The write workloads once more without syncs.
void unsyncedWrites(const BenchOptions& options, const std::vector<PayeeData>& payees, int p, ResultTable& table) {
    const size_t n = payees.size();
    PeerSession peer(p, options.folder, std::to_string(n) + "-nosync", Durability::noSync);
    std::vector<uint64_t> keys;
    auto cell = [&](const char* workload) -> ResultCell& { return table.row(workload, n).cells[p]; };
    measure(cell("1 bulk insert, one commit (no sync)"), [&] { peer->insertAll(payees, false, keys); });
    if (keys.size() != n) return;
    // The same choice as in filledDatabase, the first records inserted, so the rows with and
    // without syncs describe the same changes.
    std::vector<uint64_t> changed(keys.begin(), keys.begin() + ptrdiff_t(std::min(n, size_t(options.changeCommits))));
    measure(cell("7 update one record, commit, per commit (no sync)"), [&] {
        for (size_t i = 0; i < changed.size(); ++i) peer->updateOne(changed[i], double(i) + 0.5);
    });
    cell("7 update one record, commit, per commit (no sync)").seconds /= double(changed.size());
    measure(cell("7 remove one record, commit, per commit (no sync)"), [&] {
        for (uint64_t key : changed) peer->removeOne(key);
    });
    cell("7 remove one record, commit, per commit (no sync)").seconds /= double(changed.size());
}

}  // namespace

// The time of a durable commit depends heavily on the storage device, so each peer's commits are
// given next to a floor: one page written and synced with no database involved.
void measureCommitLatencies(const BenchOptions& options, CommitLatency (&latencies)[peerCount]) {
    const std::string floorPath = options.folder + "/commit_floor.bin";
    const int fd = ::open(floorPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + floorPath);
    std::vector<char> page(4096, 'x');
    const auto floorOnce = [&](int i) {
        // Changes one byte, so that successive writes to the same place differ in content.
        page[0] = char(i);
        if (pwrite(fd, page.data(), page.size(), 0) != ssize_t(page.size()) || fdatasync(fd) != 0) {
            throw std::runtime_error("write or fdatasync failed on " + floorPath);
        }
    };
    const auto microseconds = [](auto work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    const auto percentile = [](std::vector<double> values, double p) {
        std::sort(values.begin(), values.end());
        // Picks an element of the sorted copy without interpolating: of 200 values, p = 0.5 takes
        // index 100 and p = 0.1 index 20. The min keeps p = 1 inside the vector. values must not
        // be empty.
        return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
    };
    // The extra 100 records are the untimed inserts that come before the measured ones.
    const std::vector<PayeeData> payees = generatePayees(size_t(options.latencyCommits) + 100, options.seed + 2);
    for (int p = 0; p < peerCount; ++p) {
        if (options.onlyPeer >= 0 && p != options.onlyPeer) continue;
        try {
            PeerSession session(p, options.folder, "latency", Durability::full);
            for (size_t i = 0; i < 100; ++i) session->insertOne(payees[i]);  // past the first growths
            std::vector<double> floor, peer;
            // A floor write and a commit take turns, so a slow spell of the device tends to touch
            // both halves of a pair. Timing all of one and then all of the other would lose that.
            for (int i = 0; i < options.latencyCommits; ++i) {
                floor.push_back(microseconds([&] { floorOnce(i); }));
                peer.push_back(microseconds([&] { session->insertOne(payees[100 + size_t(i)]); }));
            }
            std::vector<double> ratios;
            // Ratios are formed pair by pair and the median is taken afterwards, which need not
            // equal the quotient of the two medians.
            for (size_t i = 0; i < peer.size(); ++i) ratios.push_back(peer[i] / floor[i]);
            latencies[p] = {true,
                            percentile(peer, 0.5),
                            percentile(peer, 0.1),
                            percentile(floor, 0.5),
                            percentile(floor, 0.1),
                            percentile(ratios, 0.5)};
        } catch (const std::exception& e) {
            // The entry of a peer that failed is left as the caller passed it, and the next peer
            // still gets its turn.
            fprintf(stderr, "%s: %s\n", peerNames[p], e.what());
        }
    }
    ::close(fd);
    ::unlink(floorPath.c_str());
}

std::vector<ReadPair> measureReadPairs(const BenchOptions& options) {
    constexpr int lmdbIndex = 2;
    std::vector<ReadPair> pairs;
    for (size_t n : options.sizes) {
        if (n > 100000) continue;  // the reads the targets name
        fprintf(stderr, "reads side by side, %zu records...\n", n);
        const std::vector<PayeeData> payees = generatePayees(n, options.seed);
        // Both databases stay open together so that the reads can alternate. Only reads are timed
        // here, so the inserts that fill them can do without syncs.
        PeerSession ours(0, options.folder, "pair-" + std::to_string(n), Durability::noSync);
        PeerSession lmdb(lmdbIndex, options.folder, "pair-" + std::to_string(n), Durability::noSync);
        // Just a place for insertAll to put its keys. The reads below search by value.
        std::vector<uint64_t> keys;
        for (PeerSession* peer : {&ours, &lmdb}) {
            (*peer)->insertAll(payees, false, keys);
            (*peer)->insertAll(payees, true, keys);
        }
        BenchRandom random(options.seed + n);
        const QueryValues values = queryValues(payees, 1000, options, random);
        const std::vector<std::string>& ids = values.ids;
        const std::vector<AmountRange>& ranges = values.ranges;
        const std::vector<std::u16string>& prefixes = values.prefixes;
        struct Read {
            const char* workload;
            size_t queries;
            std::function<ReadResult(BenchPeer&)> run;
        };
        const Read reads[] = {
            {"4 hashed id = value, per query", ids.size(), [&](BenchPeer& p) { return p.findById(ids); }},
            {"4 amount between (T-tree), per query", ranges.size(),
             [&](BenchPeer& p) { return p.amountBetween(ranges); }},
            {"4 name like 'xy%' (T-tree), per query", prefixes.size(),
             [&](BenchPeer& p) { return p.namePrefix(prefixes); }},
            {"6 order by id desc limit 10", 1, [&](BenchPeer& p) { return p.orderByIdDescendingFirstTen(); }},
        };
        for (const Read& read : reads) {
            std::vector<double> oursTimes, lmdbTimes, ratios;
            for (int round = 0; round < options.pairRounds; ++round) {
                double seconds[2] = {};
                for (int k = 0; k < 2; ++k) {
                    // The peer that goes first changes each round: ours in round 0, LMDB in round
                    // 1. Neither one always runs on caches the other has just left behind.
                    const int which = (round + k) % 2;  // 0 ours, 1 LMDB
                    BenchPeer& peer = which == 0 ? *ours : *lmdb;
                    const auto start = std::chrono::steady_clock::now();
                    // The result is dropped, as this function compares times only.
                    read.run(peer);
                    seconds[which] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                                     double(read.queries);
                }
                oursTimes.push_back(seconds[0]);
                lmdbTimes.push_back(seconds[1]);
                // Above 1 means ours was faster: 3 us for LMDB against 2 us for ours gives 1.5.
                ratios.push_back(seconds[1] / seconds[0]);
            }
            const auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                // With an even count this is the upper of the two middle values: index 2 of 4.
                // There has to be at least one round.
                return v[v.size() / 2];
            };
            pairs.push_back({read.workload, n, median(oursTimes), median(lmdbTimes), median(ratios)});
        }
    }
    return pairs;
}

void runWorkloads(const BenchOptions& options, ResultTable& table, SyncFigures& syncs) {
    if (options.singleCommits > 0) {
        fprintf(stderr, "workload 2: %d single-insert commits per peer...\n", options.singleCommits);
        singleCommits(options, table, syncs);
    }
    for (size_t n : options.sizes) {
        // Generated once per size and shared, so all peers store identical records.
        const std::vector<PayeeData> payees = generatePayees(n, options.seed);
        for (int p = 0; p < peerCount; ++p) {
            if (options.onlyPeer >= 0 && p != options.onlyPeer) continue;
            fprintf(stderr, "%zu records: %s...\n", n, peerNames[p]);
            // Failures inside a workload are already handled by measure. What arrives here is
            // mostly a session that could not be set up; it skips the rest for this peer at this
            // size, and the loop goes on.
            try {
                filledDatabase(options, payees, p, table);
                unsyncedWrites(options, payees, p, table);
            } catch (const std::exception& e) {
                fprintf(stderr, "%s at %zu records: %s\n", peerNames[p], n, e.what());
            }
        }
    }
}
