// Reference parameters of tables declared for several databases: each open
// attaches a clone of such a table, and a parameter naming the declared
// descriptor stands for this database's clone. START FROM, which takes only a
// reference to the queried table, shows which table a parameter stands for.
#include <gtest/gtest.h>

#include <string>

#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "tests/engine/test_field.h"
#include "tests/support/temp_folder.h"

namespace query_clone_tables_test {

struct Category {
    const char* name;
    static dbTableDescriptor dbDescriptor;
};

struct Payee {
    const char* name;
    dbReference<Category> category;
    static dbTableDescriptor dbDescriptor;
};

dbTableDescriptor Category::dbDescriptor("Category", DETACHED_TABLE, sizeof(Category), [] {
    return describeStringField(field<const char*>("name", offsetof(Category, name)));
});
dbTableDescriptor Payee::dbDescriptor("Payee", DETACHED_TABLE, sizeof(Payee), [] {
    dbFieldDescriptor* list = describeStringField(field<const char*>("name", offsetof(Payee, name)));
    return joinFieldLists(
        list, describeReferenceField<Category>(field<dbReference<Category>>("category", offsetof(Payee, category))));
});

oid_t add(dbDatabase& db, dbTableDescriptor& declared, void* record) {
    dbAnyReference ref;
    db.addRecord(db.findTable(&declared), &ref, record);
    return ref.getOid();
}

TEST(QueryCloneTables, AReferenceParameterStandsForThisDatabasesClone) {
    TempFolder dir;
    dbDatabase db;
    ASSERT_TRUE(db.open("Clones", dir.file("Clones.kvx").c_str()));
    dbTableDescriptor* payees = db.findTable(&Payee::dbDescriptor);
    ASSERT_NE(payees, nullptr);
    ASSERT_NE(payees, &Payee::dbDescriptor);

    Category food{"food"}, rent{"rent"};
    const oid_t foodId = add(db, Category::dbDescriptor, &food);
    const oid_t rentId = add(db, Category::dbDescriptor, &rent);
    Payee grocer{"grocer", dbReference<Category>(foodId)};
    Payee owner{"landlord", dbReference<Category>(rentId)};
    add(db, Payee::dbDescriptor, &grocer);
    const oid_t landlordId = add(db, Payee::dbDescriptor, &owner);
    db.commit();

    // START FROM takes a reference parameter of the queried table only.
    Payee record{};
    dbAnyCursor cursor(*payees, cursorReadOnly, &record);
    dbReference<Payee> landlord(landlordId);
    // Declared after the open: this database has no such table.
    dbTableDescriptor unattached("Unattached", nullptr, sizeof(Payee), Payee::dbDescriptor.describeFunction);
    struct Case {
        dbTableDescriptor* refTable;
        int rows;
    };
    for (const Case c :
         {Case{&Payee::dbDescriptor, 1}, Case{payees, 1}, Case{&Category::dbDescriptor, 0}, Case{&unattached, 0}}) {
        dbQuery started;
        started.addText("start from").addReferenceParam(landlord, c.refTable);
        EXPECT_EQ(cursor.select(started), c.rows) << c.refTable->name;
        if (c.rows != 0) {
            EXPECT_EQ(cursor.getOid(), landlordId);
        }
    }
    db.close();
}

}  // namespace query_clone_tables_test
