// Our engine as a peer, used as the program uses it: static table descriptors,
// records inserted with dbDatabase::addRecord, read through cursors (by object
// id with positionOn, otherwise through text queries with bound parameters),
// changed and removed through update cursors, each change committed. The
// database is made with the program's settings (1 MB initial file, 4 MB
// growth, 524,288 initial index entries, one thread); open loads the schema
// and keeps the indexed table's hash and T-tree indexes.
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "bench/peers.h"
#include "bench/sync_counter.h"
#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/datetime.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"

namespace {

struct BenchCategory {
    const char* name;
};

// Row layout shared by both payee tables, so one record buffer and one visit() serve either. The
// texts are bare pointers: the struct owns nothing, and whoever fills it must keep the strings
// alive while it is in use.
struct BenchPayee {
    const char* id;
    const char16_t* name;
    const char16_t* remark;
    double amount;
    dbReference<BenchCategory> category;
    dbDateTime created;
};

// Takes the field's size from T, so T must be the member's exact type; nothing here compares it
// with the member found at offset.
template <class T>
dbFieldDescriptor* field(const char* name, size_t offset, uint32_t indexFlags = 0) {
    return new dbFieldDescriptor(name, offset, sizeof(T), indexFlags);
}

dbFieldDescriptor* describeCategory() {
    return describeStringField(field<const char*>("name", offsetof(BenchCategory, name)));
}

// Defined ahead of the payee tables because their category field refers to it, and objects of one
// file are constructed in the order of their definitions.
dbTableDescriptor categoryTable("BenchCategory", nullptr, sizeof(BenchCategory), &describeCategory);

// Builds the same field list for both payee tables, so that they differ in indexes alone: idFlags
// reaches id, orderedFlags reaches name and amount, and the other fields carry no index in either
// table.
dbFieldDescriptor* describePayee(uint32_t idFlags, uint32_t orderedFlags) {
    dbFieldDescriptor* list = describeStringField(field<const char*>("id", offsetof(BenchPayee, id), idFlags));
    list = joinFieldLists(
        list, describeWStringField(field<const char16_t*>("name", offsetof(BenchPayee, name), orderedFlags)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("remark", offsetof(BenchPayee, remark))));
    list =
        joinFieldLists(list, describeReal8Field(field<double>("amount", offsetof(BenchPayee, amount), orderedFlags)));
    list = joinFieldLists(
        list, describeReferenceField(field<dbReference<BenchCategory>>("category", offsetof(BenchPayee, category)),
                                     &categoryTable));
    return joinFieldLists(list, describeDateTimeField(field<dbDateTime>("created", offsetof(BenchPayee, created))));
}

dbTableDescriptor plainTable("BenchPayee", nullptr, sizeof(BenchPayee), [] { return describePayee(0, 0); });
dbTableDescriptor indexedTable("BenchIndexedPayee", nullptr, sizeof(BenchPayee),
                               [] { return describePayee(fieldHashed, fieldIndexed); });

// create() has to come first, since the other operations use db unchecked. Keys are object ids of
// the plain table; the methods that search by id, amount or name prefix read the indexed table and
// throw NotAvailable when it has no hash table.
class EnginePeer : public BenchPeer {
public:
    ~EnginePeer() override { close(); }
    const char* name() const override { return "ours"; }
    const char* syncsByDesign() const override { return "2"; }

    void create(const std::string& folder, Durability durability) override {
        static std::atomic<int> serial{0};
        // The process id and a running number keep names distinct between processes and between
        // databases of one process: process 4711 makes VellaroBench4711_1, then
        // VellaroBench4711_2.
        const std::string name = "VellaroBench" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        db = std::make_unique<dbDatabase>(dbDatabase::accessReadWrite, 1048576, 4 * 1048576, 524288, 1);
        noSync = durability == Durability::noSync;
        // Set before open, so that the syncs of opening fall under the same setting as those of
        // the measured work. The member remembers it for close() to undo.
        syncCounter::setSuppressed(noSync);
        if (!db->open(name.c_str(), (folder + "/bench.kvx").c_str())) {
            // With db gone, close() skips the database that never opened but still lifts the
            // suppression of syncs.
            db.reset();
            throw std::runtime_error("our engine: open failed");
        }
        // Can only be judged after open, which loads the schema.
        indexed = indexedTable.hashedFields != nullptr && indexedTable.hashedFields->hashTable != 0;
        for (uint32_t i = 0; i < categoryCount; ++i) {
            BenchCategory c{categoryNames[i]};
            dbAnyReference ref;
            db->addRecord(&categoryTable, &ref, &c);
            // Payees are stored with a reference to their category, so the categories must exist
            // first; position i here is the number that PayeeData::category holds.
            categories[i] = dbReference<BenchCategory>(ref.getOid());
        }
        db->commit();
    }

    // May be called repeatedly, and the destructor calls it again. Syncs are allowed again only
    // after the database has closed, and clearing noSync keeps a second call from touching the
    // setting.
    void close() override {
        if (db) db->close();
        db.reset();
        if (noSync) syncCounter::setSuppressed(false);
        noSync = false;
    }

    // Loads all rows in a single transaction. keysOut receives one key per payee in the same
    // order; it is left alone when the indexes are not available.
    void insertAll(const std::vector<PayeeData>& payees, bool indexedTarget, std::vector<uint64_t>& keysOut) override {
        if (indexedTarget && !indexed) throw NotAvailable("no indexes");
        dbTableDescriptor* table = indexedTarget ? &indexedTable : &plainTable;
        keysOut.clear();
        keysOut.reserve(payees.size());
        for (const PayeeData& p : payees) keysOut.push_back(insert(table, p));
        db->commit();
    }

    void insertOne(const PayeeData& payee) override {
        insert(&plainTable, payee);
        db->commit();
    }

    void updateOne(uint64_t key, double amount) override {
        BenchPayee record;
        dbAnyCursor cursor(plainTable, cursorForUpdate, &record);
        // Fills record with the stored row, so that update() writes the other fields back
        // unchanged along with the new amount.
        cursor.positionOn(oid_t(key));
        record.amount = amount;
        cursor.update();
        db->commit();
    }

    void removeOne(uint64_t key) override {
        BenchPayee record;
        dbAnyCursor cursor(plainTable, cursorForUpdate, &record);
        cursor.positionOn(oid_t(key));
        cursor.removeCurrent();
        db->commit();
    }

    ReadResult lookupByKey(const std::vector<uint64_t>& keys) override {
        BenchPayee record;
        dbAnyCursor cursor(plainTable, cursorReadOnly, &record);
        ReadResult r;
        for (uint64_t key : keys) {
            // Every key overwrites the same record, so it has to be visited before the next
            // positionOn.
            cursor.positionOn(oid_t(key));
            r += visit(record);
        }
        finishReading();
        return r;
    }

    ReadResult scanStampAfter(int32_t stamp) override {
        dbQuery q;
        q.addText("created.stamp > ").addInt4Param(stamp);
        return selectOnce(plainTable, q);
    }
    ReadResult scanIdContaining(const std::string& part) override {
        // A named variable, because the query is given a pointer into it and runs only in
        // selectOnce.
        const std::string pattern = "%" + part + "%";
        dbQuery q;
        q.addText("id like ").addStringParam(pattern.c_str());
        return selectOnce(plainTable, q);
    }
    ReadResult scanNameContaining(const std::u16string& part) override {
        const std::u16string pattern = u"%" + part + u"%";
        dbQuery q;
        q.addText("name like ").addWStringParam(pattern.c_str());
        return selectOnce(plainTable, q);
    }
    ReadResult orderByStamp() override {
        dbQuery q("order by created.stamp");
        return selectOnce(plainTable, q);
    }
    ReadResult orderById() override {
        dbQuery q("order by id");
        return selectOnce(plainTable, q);
    }
    ReadResult orderByIdDescendingFirstTen() override {
        dbQuery q("order by id desc limit 10");
        return selectOnce(plainTable, q);
    }

    ReadResult findById(const std::vector<std::string>& ids) override {
        const char* id = nullptr;
        dbQuery q;
        // Binds the address of id rather than a text. Each item only redirects the pointer, and
        // the one query object is reused for all ids.
        q.addText("id = ").addElement(elemStringPtrParam, &id);
        return selectForEach(q, ids, [&id](const std::string& wanted) { id = wanted.c_str(); });
    }

    // Counterpart of findById that builds a new query for every id, while the cursor is still
    // shared. It does not go through selectForEach and so checks the indexes and ends the
    // transaction itself.
    ReadResult findByIdFreshQuery(const std::vector<std::string>& ids) override {
        requireIndexes();
        BenchPayee record;
        dbAnyCursor cursor(indexedTable, cursorReadOnly, &record);
        ReadResult r;
        for (const std::string& wanted : ids) {
            dbQuery q;
            q.addText("id = ").addStringParam(wanted.c_str());
            r += selectAndVisit(cursor, q, record);
        }
        finishReading();
        return r;
    }

    ReadResult amountBetween(const std::vector<AmountRange>& ranges) override {
        double low = 0, high = 0;
        dbQuery q;
        // The query keeps the addresses of low and high, so both must outlive it and be set before
        // each select.
        q.addText("amount between ").addElement(elemReal8Param, &low);
        q.addText(" and ").addElement(elemReal8Param, &high);
        return selectForEach(q, ranges, [&](const AmountRange& range) {
            low = range.low;
            high = range.high;
        });
    }

    ReadResult namePrefix(const std::vector<std::u16string>& prefixes) override {
        const char16_t* pattern = nullptr;
        std::u16string text;
        dbQuery q;
        q.addText("name like ").addElement(elemWStringPtrParam, &pattern);
        return selectForEach(q, prefixes, [&](const std::u16string& prefix) {
            text = prefix + u"%";
            // Fetched anew for each prefix, since assigning to text may move its buffer. Prefix
            // "Ab" searches for "Ab%".
            pattern = text.c_str();
        });
    }

private:
    // The order fixes the category numbers: index 2 is "Utilities" for create() and for every
    // payee.
    static constexpr const char* categoryNames[categoryCount] = {"Rent",   "Salary",  "Utilities", "Supplies",
                                                                 "Travel", "Repairs", "Taxes",     "Other"};

    // Counts one row and its amount, so that adding up the results gives the number of rows and
    // their total. Looking at both texts also makes sure that the row really was delivered.
    static ReadResult visit(const BenchPayee& record) {
        if (record.id == nullptr || record.name == nullptr)
            throw std::runtime_error("ours: a record without its texts");
        return {1, record.amount};
    }

    // Leaves the commit to the caller, which lets insertAll group many rows and insertOne commit a
    // single one. The record borrows the strings of p, which outlive the call; p.category must be
    // below categoryCount. The object id returned is the key for later calls.
    uint64_t insert(dbTableDescriptor* table, const PayeeData& p) {
        BenchPayee record{p.id.c_str(), p.name.c_str(),         p.remark.c_str(),
                          p.amount,     categories[p.category], dbDateTime(p.stamp)};
        dbAnyReference ref;
        db->addRecord(table, &ref, &record);
        return ref.getOid();
    }

    void requireIndexes() {
        if (!indexed) throw NotAvailable("no indexes");
    }

    ReadResult selectAndVisit(dbAnyCursor& cursor, dbQuery& q, BenchPayee& record) {
        ReadResult r;
        const int count = cursor.select(q);
        // Without a match record holds no row, and visit() must not look at it.
        if (count == 0) return r;
        // The select has already placed the first row in record, so fetchNext starts with the
        // second: three matches mean one visit here and two in the loop.
        r += visit(record);
        while (cursor.fetchNext() != nullptr) r += visit(record);
        return r;
    }

    // One select of the indexed table per item, after bind(item) has set the
    // query's bound variables.
    template <class Item, class Bind>
    ReadResult selectForEach(dbQuery& q, const std::vector<Item>& items, Bind bind) {
        // Checked before a cursor is opened on a table without its indexes.
        requireIndexes();
        BenchPayee record;
        dbAnyCursor cursor(indexedTable, cursorReadOnly, &record);
        ReadResult r;
        for (const Item& item : items) {
            bind(item);
            r += selectAndVisit(cursor, q, record);
        }
        finishReading();
        return r;
    }

    ReadResult selectOnce(dbTableDescriptor& table, dbQuery& q) {
        BenchPayee record;
        dbAnyCursor cursor(table, cursorReadOnly, &record);
        const ReadResult r = selectAndVisit(cursor, q, record);
        finishReading();
        return r;
    }

    // Ends the read transaction, as a window's handler does with its commit.
    void finishReading() { db->commit(); }

    std::unique_ptr<dbDatabase> db;
    dbReference<BenchCategory> categories[categoryCount];
    bool indexed = false;
    bool noSync = false;
};

}  // namespace

std::unique_ptr<BenchPeer> makeEnginePeer() { return std::make_unique<EnginePeer>(); }
