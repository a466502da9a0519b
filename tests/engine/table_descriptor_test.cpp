// Table descriptors: the registry chain, clones, field lookup, broken field
// lists and the inverse-reference check.
#include "engine/table_descriptor.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/database.h"
#include "engine/datetime.h"
#include "engine/method_trampoline.h"
#include "engine/symbol_table.h"

namespace {

// Returns the pointer as dbSymbolTable::add leaves it. The lookup test depends on this, because
// findField matches a name by its address and not by its characters.
const char* interned(const char* name) {
    dbSymbolTable::add(name, 0, true);
    return name;
}

// Two 4-byte integers at offsets 0 and 4 fill the record size of 8 that the tests pass. The order
// counts: the lookup test expects "second" at columns->next.
dbFieldDescriptor* describeTwoInts() {
    return joinFieldLists(describeInt4Field(new dbFieldDescriptor("first", 0, 4)),
                          describeInt4Field(new dbFieldDescriptor("second", 4, 4)));
}

TEST(TableRegistry, ChainHoldsLiveDescriptorsNewestFirst) {
    // This program declares no static descriptor.
    EXPECT_TRUE(dbNoTableDescriptorRegistered());
    {
        dbTableDescriptor older("Older", nullptr, 8, &describeTwoInts);
        {
            dbTableDescriptor newer("Newer", nullptr, 8, &describeTwoInts);
            // Declared after newer, so it is released before newer's destructor runs at the end of
            // the scope.
            dbDescriptorRegistryLock lock;
            ASSERT_EQ(dbTableDescriptor::staticDescriptors(), &newer);
            EXPECT_EQ(newer.next, &older);
            EXPECT_TRUE(newer.registered);
            EXPECT_FALSE(dbNoTableDescriptorRegistered());
        }
        dbDescriptorRegistryLock lock;
        EXPECT_EQ(dbTableDescriptor::staticDescriptors(), &older);
        EXPECT_EQ(older.next, nullptr);
    }
    EXPECT_TRUE(dbNoTableDescriptorRegistered());
    // Code 11 is printed, not thrown, while nothing is registered.
    dbDatabase db;
    testing::internal::CaptureStderr();
    db.reportError(dbErrorCode::InconsistentInverseReference, "no tables", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no tables\n");
}

TEST(TableRegistry, CloneIsDetachedWithFieldsOfItsOwn) {
    dbTableDescriptor table("Cloned", nullptr, 8, &describeTwoInts);
    dbTableDescriptor* copy = table.clone();
    EXPECT_FALSE(copy->registered);
    EXPECT_EQ(copy->db, DETACHED_TABLE);
    EXPECT_EQ(copy->clonedFrom, &table);
    EXPECT_EQ(copy->name, table.name);
    EXPECT_NE(copy->columns, table.columns);
    EXPECT_EQ(copy->fixedSize, table.fixedSize);
    {
        dbDescriptorRegistryLock lock;
        EXPECT_EQ(dbTableDescriptor::staticDescriptors(), &table);
    }
    delete copy;
    EXPECT_EQ(table.getDatabase(), nullptr);
}

TEST(TableRegistry, FindFieldComparesInternedNames) {
    dbTableDescriptor table("Lookup", nullptr, 8, &describeTwoInts);
    EXPECT_EQ(table.findField(interned("second")), table.columns->next);
    // The string holds the same characters in a buffer of its own, so only the address differs
    // from the interned name.
    std::string copy = "second";
    EXPECT_EQ(table.findField(copy.c_str()), nullptr);  // not interned: another pointer
    EXPECT_EQ(table.findField(interned("third")), nullptr);
}

dbFieldDescriptor* describeMethodFirst() {
    return joinFieldLists(describeMethodField(new dbFieldDescriptor("year"), &dbDateTime::year),
                          describeInt4Field(new dbFieldDescriptor("stamp", 0, 4)));
}

dbFieldDescriptor* describeInverseOnInt() {
    return describeInt4Field(new dbFieldDescriptor("count", 0, 4, 0, "owner"));
}

TEST(TableRegistry, BrokenFieldListsFailTheCheckAndLeaveNothingBehind) {
    using Describe = dbFieldDescriptor* (*)();
    const Describe broken[] = {&describeMethodFirst, &describeInverseOnInt};
    for (Describe describe : broken) {
        try {
            dbTableDescriptor table("Broken", nullptr, 4, describe);
            // FAIL returns from the test function, so a descriptor that is wrongly accepted ends
            // the test at once and the later list is not tried.
            FAIL() << "constructed";
        } catch (const dbException& e) {
            EXPECT_EQ(e.code(), dbErrorCode::NoError);
        }
        // No destructor runs for an object whose constructor threw, so the constructor itself must
        // leave the chain empty.
        EXPECT_TRUE(dbNoTableDescriptorRegistered());
    }
}

// ---- inverse references: Owner.ref <-> Target.owner ----

dbTableDescriptor* ownerTable;
// Describe functions take no arguments, so the test hands them the tables and inverse names
// through these globals and must set them before it constructs a descriptor.
dbTableDescriptor* targetTable;
const char* ownerInverse = "owner";
const char* targetInverse = "ref";

dbFieldDescriptor* describeOwner() {
    return describeReferenceField(new dbFieldDescriptor("ref", 0, 4, 0, ownerInverse), targetTable);
}
dbFieldDescriptor* describeTarget() {
    return describeReferenceField(new dbFieldDescriptor("owner", 0, 4, 0, targetInverse), ownerTable);
}

TEST(InverseReferences, ConsistentPairsBindAndBrokenOnesReportCode11) {
    struct Case {
        const char* ownerInverse;
        const char* targetInverse;
        bool withTarget;
        const char* message;  // null: consistent
    };
    // Target has one field, owner. The second case looks for Target.nobody, which is not there;
    // the third finds Target.owner, but that names "other" and not ref as its inverse; the last
    // has no target table at all.
    const Case cases[] = {
        {"owner", "ref", true, nullptr},
        {"nobody", "ref", true, "Failed to locate inverse reference field Target.nobody for field Owner.ref"},
        {"owner", "other", true,
         "Inverse references for field Owner.ref is Target.owner, but its inverse reference is other"},
        {"owner", "ref", false, "Failed to locate referenced table <?>"},
    };
    for (const Case& c : cases) {
        ownerInverse = c.ownerInverse;
        targetInverse = c.targetInverse;
        // Each table needs the other's address before describing it.
        alignas(dbTableDescriptor) unsigned char ownerPlace[sizeof(dbTableDescriptor)];
        // The address is fixed before any object lives there. Constructing target may only store
        // this pointer, since Owner is built in that place afterwards.
        ownerTable = reinterpret_cast<dbTableDescriptor*>(ownerPlace);
        dbTableDescriptor target("Target", nullptr, 4, &describeTarget);
        targetTable = c.withTarget ? &target : nullptr;
        ::new (ownerPlace) dbTableDescriptor("Owner", nullptr, 4, &describeOwner);
        dbFieldDescriptor* ref = ownerTable->columns;
        if (c.message == nullptr) {
            EXPECT_TRUE(ownerTable->checkInverseReferences());
            EXPECT_EQ(ref->inverseField, target.columns);
            EXPECT_TRUE(target.checkInverseReferences());
        } else {
            try {
                ownerTable->checkInverseReferences();
                // ADD_FAILURE lets the test go on, where FAIL would return and skip the destructor
                // call below.
                ADD_FAILURE() << "no report: " << c.message;
            } catch (const dbException& e) {
                EXPECT_EQ(e.errorCode, int(dbErrorCode::InconsistentInverseReference));
                EXPECT_STREQ(e.getMessage(), c.message);
            }
        }
        // An object made by placement new is not destroyed with its storage, so the destructor is
        // called by hand, before the next round reuses the array and while target still exists.
        ownerTable->~dbTableDescriptor();
    }
}

}  // namespace
