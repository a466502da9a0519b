// A rectangle field's R-tree on a real file: it follows its declaration
// across opens (declaring the index builds the tree over the stored records,
// a reopen keeps it, dropping the flag frees every page), and random record
// changes with commits and rollbacks leave it equal to a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/index_hooks.h"
#include "engine/open_hooks.h"
#include "engine/reference.h"
#include "engine/rtree.h"
#include "engine/schema_load.h"
#include "engine/search_context.h"
#include "engine/table_descriptor.h"
#include "tests/engine/rtree_checks.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace {

// describePlate takes no arguments, so the flags of the area field reach it through this global.
// withPlates sets it before building the table descriptor.
uint32_t plateAreaFlags = 0;

struct Plate {
    int32_t number;
    dbRectangle area;
};
dbFieldDescriptor* describePlate() {
    return joinFieldLists(describeInt4Field(new dbFieldDescriptor("number", offsetof(Plate, number), sizeof(int32_t))),
                          describeRectangleField(new dbFieldDescriptor("area", offsetof(Plate, area),
                                                                       sizeof(dbRectangle), plateAreaFlags)));
}

// Null when no field has that name. Callers dereference the result unchecked, so describePlate
// must keep a field called "area".
dbFieldDescriptor* areaOf(dbTableDescriptor& table) {
    for (dbFieldDescriptor* fd = table.firstField; fd != nullptr; fd = fd->nextField) {
        if (strcmp(fd->name, "area") == 0) return fd;
    }
    return nullptr;
}

// The records whose area overlaps the key, through the field's tree.
std::vector<oid_t> overlapping(dbDatabase& db, dbFieldDescriptor& area, const dbRectangle& key) {
    rtree_checks::Collector collector;
    dbSearchContext sc;
    sc.db = &db;
    // The search sees only an opaque cursor pointer; Collector::add casts it back. This holds as
    // long as the cursor is used only by passing it to addToCursor.
    sc.cursor = reinterpret_cast<dbAnyCursor*>(&collector);
    sc.addToCursor = &rtree_checks::Collector::add;
    sc.firstKey = &key;
    sc.firstKeyInclusion = rectOverlaps;
    sc.field = &area;
    EXPECT_TRUE(rtreeFind(db, area.tTree, sc));
    // Hits arrive in tree order, while all() lists ids in ascending order, so they are sorted
    // before the two are compared.
    std::sort(collector.ids.begin(), collector.ids.end());
    return collector.ids;
}

// The file and the plates model both outlive a single withPlates call, so a test can close the
// file, open it under other flags and still compare it with what earlier sessions stored.
class RtreeFile : public testing::Test {
protected:
    void SetUp() override {
        dbOpenHookTable.createMetatable = &dbCreateMetatable;
        dbOpenHookTable.loadSchema = &dbLoadSchema;
        dbInstallIndexSchemaHooks();
    }
    void TearDown() override {
        dbSchemaIndexHooksOf() = nullptr;
        dbOpenHookTable.createMetatable = nullptr;
        dbOpenHookTable.loadSchema = nullptr;
        plateAreaFlags = 0;
    }

    // Opens the file with Plate declared under the given flags; run(db,
    // table) works inside, then the work is committed and the file closed.
    template <class Work>
    void withPlates(uint32_t flags, Work run) {
        // Must come before the descriptor is built, because describePlate reads the flags from the
        // global.
        plateAreaFlags = flags;
        auto table = std::make_unique<dbTableDescriptor>("Plate", nullptr, sizeof(Plate), &describePlate);
        dbDatabase db;
        dbIndexStorageHooks hooks;
        dbInstallIndexHooks(db, hooks);
        // On failure this returns from withPlates alone: run is skipped, and the test goes on
        // after the call.
        ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
        run(db, *table);
        // A return or fatal assertion inside run leaves only the lambda, so this commit still
        // happens. It also stores changes made since the last commit in run.
        db.commit();
        db.close();
    }

    oid_t insert(dbDatabase& db, dbTableDescriptor& table, const dbRectangle& r) {
        // The number is the model's size, so it can repeat: with three plates, removing one makes
        // the next insert number 2 again. Records are told apart by oid, not by number.
        Plate plate{int32_t(plates.size()), r};
        dbAnyReference ref;
        db.addRecord(&table, &ref, &plate);
        plates[ref.getOid()] = r;
        return ref.getOid();
    }

    std::vector<oid_t> all() {
        std::vector<oid_t> ids;
        for (const auto& [id, r] : plates) ids.push_back(id);
        return ids;
    }
    void update(dbDatabase& db, dbTableDescriptor& table, oid_t id, const dbRectangle& r) {
        Plate plate{};
        // The stored fields are read first, so the update changes the area and keeps the number.
        dbFieldDescriptor::fetchRecordFields(table.columns, &plate, testStorage(db).getObject(id));
        plate.area = r;
        testStorage(db).updateRecord(id, &table, &plate);
        plates[id] = r;
    }
    void remove(dbDatabase& db, dbTableDescriptor& table, oid_t id) {
        testStorage(db).removeRecord(&table, id);
        plates.erase(id);
    }
    dbRectangle box() {
        // Both ranges are inclusive: a side of 0 gives a rectangle without extent, and the largest
        // high coordinate is 10040.
        std::uniform_int_distribution<int32_t> position(0, 10000), side(0, 40);
        const int32_t x = position(random), y = position(random);
        return {x, y, x + side(random), y + side(random)};
    }
    // The tree's invariants and records against the model, and no page the
    // tree does not reach.
    void expectModel(dbDatabase& db, dbFieldDescriptor& area, const std::string& when) {
        const rtree_checks::TreeFacts facts =
            rtree_checks::TreeWalk(db, testStorage(db).workingIndex()).walk(area.tTree);
        // This check comes first because a walk stops at a broken invariant, leaving its records
        // and page count incomplete.
        ASSERT_EQ(facts.problem, "") << when;
        ASSERT_TRUE(facts.records == plates) << when << ": the tree holds other records than the model";
        // liveObjects counts pages of the whole database, so the equality needs area to be the
        // only R-tree in the file.
        ASSERT_EQ(rtree_checks::liveObjects(db, dbRtreePageObject), facts.pages) << when << ": pages leaked or lost";
    }

    // Members are initialised in declaration order, so dir must stay above path, which is built
    // from it.
    TempFolder dir;
    const std::string name = "rtreeSchema" + std::to_string(getpid());
    const std::string path = dir.file("Plates.kvx");
    std::map<oid_t, dbRectangle> plates;
    std::mt19937 random{126};
};

TEST_F(RtreeFile, DeclaringTheIndexBuildsTheTreeAndDroppingItFreesEveryPage) {
    const dbRectangle everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

    withPlates(0, [&](dbDatabase& db, dbTableDescriptor& table) {
        for (int i = 0; i < 600; i++) insert(db, table, box());
        EXPECT_EQ(areaOf(table)->tTree, 0u);
    });

    oid_t tree = 0;
    withPlates(fieldIndexed, [&](dbDatabase& db, dbTableDescriptor& table) {
        dbFieldDescriptor& area = *areaOf(table);
        tree = area.tTree;
        ASSERT_NE(tree, 0u) << "the load built the declared tree";
        EXPECT_EQ(overlapping(db, area, everything), all()) << "every stored record entered it";
        // A leaf holds 102 to 204 branches, so 600 records need three to five leaves, which fit
        // under one root: two levels.
        EXPECT_EQ(reinterpret_cast<const dbRtree*>(testStorage(db).getInternalObject(tree))->height, 2);

        // Inserts and removals of this session keep it.
        for (int i = 0; i < 100; i++) insert(db, table, box());
        // all() returns a separate vector, so remove can erase from plates during the loop.
        for (oid_t id : all()) {
            if (id % 3 == 0) remove(db, table, id);
        }
        EXPECT_EQ(overlapping(db, area, everything), all());
    });

    withPlates(fieldIndexed, [&](dbDatabase& db, dbTableDescriptor& table) {
        EXPECT_EQ(areaOf(table)->tTree, tree) << "an unchanged declaration keeps the tree";
        EXPECT_EQ(overlapping(db, *areaOf(table), everything), all());
    });

    withPlates(0, [&](dbDatabase& db, dbTableDescriptor& table) {
        EXPECT_EQ(areaOf(table)->tTree, 0u);
        EXPECT_EQ(rtree_checks::liveObjects(db, dbRtreeObject), 0u);
        EXPECT_EQ(rtree_checks::liveObjects(db, dbRtreePageObject), 0u);
    });
}

TEST_F(RtreeFile, RandomChangesAgreeWithTheModelAcrossCommitsAndRollbacks) {
    // The model as of the last commit. It starts empty, so a rollback before the first commit
    // expects no records.
    std::map<oid_t, dbRectangle> committed;
    withPlates(fieldIndexed, [&](dbDatabase& db, dbTableDescriptor& table) {
        dbFieldDescriptor& area = *areaOf(table);
        ASSERT_NE(area.tTree, 0u);
        std::uniform_int_distribution<int> percent(0, 99);
        int32_t tallest = 0;
        int commits = 0, rollbacks = 0;
        for (int step = 0; step < 2000; step++) {
            const int roll = percent(random);
            std::string what;
            // Below 600 plates, rolls split into 55% inserts, 20% updates and 25% removals; from
            // 600 on, 30%, 45% and 25%. An empty model always inserts, which also keeps size() - 1
            // below from wrapping around.
            if (plates.empty() || roll < (plates.size() < 600 ? 55 : 30)) {
                insert(db, table, box());
                what = "insert";
            } else {
                auto it = plates.begin();
                std::advance(it, std::uniform_int_distribution<size_t>(0, plates.size() - 1)(random));
                // The text is built before the change, since remove erases the entry that the
                // iterator points to.
                what = (roll < 75 ? "update of " : "removal of ") + std::to_string(it->first);
                if (roll < 75)
                    update(db, table, it->first, box());
                else
                    remove(db, table, it->first);
            }
            const int end = percent(random);
            if (end < 3) {
                db.commit();
                committed = plates;
                commits++;
                what += " and commit";
            } else if (end < 6) {
                db.rollback();
                plates = committed;
                rollbacks++;
                what += " and rollback";
            }
            expectModel(db, area, "step " + std::to_string(step) + " (" + what + ")");
            // A fatal failure in expectModel returns only from that method, so the loop has to
            // stop itself.
            if (HasFatalFailure()) return;
            tallest = std::max(tallest,
                               reinterpret_cast<const dbRtree*>(testStorage(db).getInternalObject(area.tTree))->height);
        }
        // More than 204 records force a second level. A third needs at least two inner pages of
        // 102 leaves with 102 records each, 20808 records, far beyond 2000 steps.
        EXPECT_EQ(tallest, 2) << "leaves split and merged back";
        EXPECT_GT(commits, 10);
        EXPECT_GT(rollbacks, 10);
    });
    // The comparison is with plates, not committed, because withPlates committed the remaining
    // changes before closing.
    withPlates(fieldIndexed,
               [&](dbDatabase& db, dbTableDescriptor& table) { expectModel(db, *areaOf(table), "after reopening"); });
}

}  // namespace
