// Damaged copies of a small real database, one of each class that once
// crashed, hung or wiped: truncations, header fields at extreme values, bit
// flips in the object index, in the allocation bitmap, in index objects (hash
// table, T-tree, R-tree), in the table descriptions and in records. Each is
// refused at open or ends the use that meets it (reading or writing) with a
// "Database file was corrupted" error, or reads as data; none crashes, hangs,
// loses the file or makes it unopenable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/file.h"
#include "engine/file_check.h"
#include "engine/file_header.h"
#include "engine/hash_index.h"
#include "engine/metatable.h"
#include "engine/query.h"
#include "engine/rectangle.h"
#include "engine/reference.h"
#include "engine/rtree.h"
#include "engine/table_descriptor.h"
#include "engine/table_row.h"
#include "engine/transaction_locks.h"
#include "engine/ttree.h"
#include "tests/engine/test_field.h"
#include "tests/support/child_process.h"
#include "tests/support/database_test_access.h"
#include "tests/support/temp_folder.h"

namespace damaged_file_test {

struct Row {
    int32_t key;
    const char* code;
    const char16_t* name;
    dbRectangle area;
    static dbTableDescriptor dbDescriptor;
};

dbTableDescriptor Row::dbDescriptor("Row", nullptr, sizeof(Row), [] {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("key", offsetof(Row, key), fieldHashed | fieldIndexed));
    list = joinFieldLists(list, describeStringField(field<const char*>("code", offsetof(Row, code), fieldIndexed)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("name", offsetof(Row, name), 0)));
    return joinFieldLists(list, describeRectangleField(field<dbRectangle>("area", offsetof(Row, area), fieldIndexed)));
});

// A second table, so that the table of tables has a chain to cut.
struct Note {
    int32_t number;
    static dbTableDescriptor dbDescriptor;
};

dbTableDescriptor Note::dbDescriptor("Note", nullptr, sizeof(Note), [] {
    return describeInt4Field(field<int32_t>("number", offsetof(Note, number), 0));
});

// A table whose records refer to the notes, one each.
struct Link {
    dbReference<Note> note;
    static dbTableDescriptor dbDescriptor;
};

dbTableDescriptor Link::dbDescriptor("Link", nullptr, sizeof(Link), [] {
    return describeReferenceField<Note>(field<dbReference<Note>>("note", offsetof(Link, note), 0));
});

constexpr int32_t rows = 40;
constexpr int32_t notes = 3;

class DamagedFile : public testing::Test {
protected:
    void SetUp() override { addRows(0, rows); }

    // Adds the records of keys [from, to) to the file, committed, and takes
    // the file as the undamaged image.
    void addRows(int32_t from, int32_t to) {
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        for (int32_t number = 0; from == 0 && number < notes; number++) {
            Note note{number};
            dbAnyReference ref;
            db.addRecord(&Note::dbDescriptor, &ref, &note);
            Link link{dbReference<Note>(ref.getOid())};
            dbAnyReference linkRef;
            db.addRecord(&Link::dbDescriptor, &linkRef, &link);
        }
        for (int32_t key = from; key < to; key++) {
            const std::string code = "c" + std::to_string(key);
            Row row{key, code.c_str(), u"name", dbRectangle{key, 0, key + 2, 2}};
            dbAnyReference ref;
            db.addRecord(&Row::dbDescriptor, &ref, &row);
        }
        db.commit();
        db.close();
        image = bytes();
    }

    std::string path() const { return dir.file("Damaged.kvx"); }
    std::string bytes() const {
        std::ifstream in(path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& content) { std::ofstream(path(), std::ios::binary | std::ios::trunc) << content; }

    const dbFileHeader& header() const { return *reinterpret_cast<const dbFileHeader*>(image.data()); }
    uint32_t entry(oid_t id) const {
        const dbIndexRoot& root = header().roots[header().currentRoot];
        uint32_t e;
        memcpy(&e, image.data() + root.indexOffset + 4 * id, 4);
        return e;
    }
    // The offset of the first object of a kind in the committed index.
    uint32_t objectOf(uint32_t kind) const {
        for (oid_t id = dbFirstUserId; id < header().roots[header().currentRoot].idsUsed; id++) {
            const uint32_t e = entry(id);
            if (!(e & dbFreeHandleMarker) && (e & dbInternalObjectMarker) == kind) {
                return e & ~dbInternalObjectMarker;
            }
        }
        return 0;
    }
    uint32_t rowOf(int32_t key) const {
        for (oid_t id = dbFirstUserId; id < header().roots[header().currentRoot].idsUsed; id++) {
            const uint32_t e = entry(id);
            if ((e & (dbFreeHandleMarker | dbInternalObjectMarker)) == 0 && e != 0) {
                int32_t k;
                uint32_t size;
                memcpy(&size, image.data() + e, 4);
                memcpy(&k, image.data() + e + 12, 4);
                if (size > 48 && size < 80 && k == key) return e;
            }
        }
        return 0;
    }
    // Where the table of tables' row of the named table lies.
    uint32_t tableRowAt(const char* name) const {
        oid_t id;
        memcpy(&id, image.data() + entry(dbMetatableId) + offsetof(dbTable, firstRow), 4);
        for (; id != 0; memcpy(&id, image.data() + entry(id) + offsetof(dbRecord, next), 4)) {
            if (strcmp(dbMetatableRow(image.data() + entry(id)).name(), name) == 0) return entry(id);
        }
        return 0;
    }
    // Where the hash item of the record with the key lies; 0 for none.
    uint32_t hashItemOf(int32_t key) const {
        for (oid_t id = dbFirstUserId; id < header().roots[header().currentRoot].idsUsed; id++) {
            const uint32_t e = entry(id);
            if (!(e & dbFreeHandleMarker) && (e & dbInternalObjectMarker) == dbHashItemObject &&
                get((e & ~dbInternalObjectMarker) + offsetof(dbHashItem, indexedRecord)) == idOf(rowOf(key))) {
                return e & ~dbInternalObjectMarker;
            }
        }
        return 0;
    }
    // The id whose committed entry is e.
    oid_t idOf(uint32_t e) const {
        for (oid_t id = dbFirstUserId; id < header().roots[header().currentRoot].idsUsed; id++) {
            if (entry(id) == e) return id;
        }
        return 0;
    }
    void put(std::string& content, size_t offset, uint32_t value) { memcpy(&content[offset], &value, 4); }
    uint32_t get(size_t offset) const {
        uint32_t value;
        memcpy(&value, image.data() + offset, 4);
        return value;
    }
    // An entry of the object index set alike in both roots (a clean file's
    // two indexes are equal, which open checks).
    void inBothRoots(std::string& f, oid_t id, uint32_t value) {
        for (const dbIndexRoot& root : header().roots) put(f, root.indexOffset + 4 * id, value);
    }
    // The records of a table, along its chain.
    std::vector<oid_t> chainOf(const char* table) const {
        std::vector<oid_t> ids;
        for (oid_t id = get(tableRowAt(table) + offsetof(dbTable, firstRow)); id != 0;
             id = get(entry(id) + offsetof(dbRecord, next))) {
            ids.push_back(id);
        }
        return ids;
    }
    // The table row at `row` made to agree with a chain of `count` records
    // from first to last (a cut that left nothing to see in the row).
    void describeChain(std::string& f, uint32_t row, oid_t first, oid_t last, int32_t count) {
        put(f, row + offsetof(dbTable, firstRow), first);
        put(f, row + offsetof(dbTable, lastRow), last);
        put(f, row + offsetof(dbTable, nRows), uint32_t(count));
    }
    // Row's chain cut after the record of key 5, its row made to agree: the
    // 34 records after it are still in the object index, on no chain.
    void cutRowsAfterKey5(std::string& f) {
        const uint32_t row5 = rowOf(5);
        put(f, row5 + offsetof(dbRecord, next), 0);
        describeChain(f, tableRowAt("Row"), idOf(rowOf(0)), idOf(row5), 6);
    }
    // Row's row counting one record less than its chain holds.
    void countOneRowLess(std::string& f) { put(f, tableRowAt("Row") + offsetof(dbTable, nRows), rows - 1); }
    // Writes the file, opens it read-write and expects it refused as damaged
    // and left byte for byte as it was.
    void expectRefusedAsItWas(const std::string& damaged) {
        write(damaged);
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(db.open("Damaged", path().c_str()));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("Database file was corrupted"), std::string::npos) << printed;
        EXPECT_TRUE(bytes() == damaged) << "a refused file is left as it was";
    }

    // Adds a record and commits: the message of the damage that refused the
    // change, empty when it went through.
    static std::string damageOfAChange(dbDatabase& db) {
        try {
            Row row{1000, "new", u"new", dbRectangle{1, 1, 2, 2}};
            dbAnyReference ref;
            db.addRecord(&Row::dbDescriptor, &ref, &row);
            db.commit();
        } catch (const dbException& e) {
            EXPECT_TRUE(dbIsDamage(e)) << e.what();
            return e.getMessage() ? e.getMessage() : "(no message)";
        }
        return "";
    }

    TempFolder dir;
    std::string image;  // the undamaged file
};

// Every use the program makes, each in its own transaction (the writes only
// when `writes`); the messages of the errors met, empty when all went through.
std::string use(dbDatabase& db, bool writes) {
    std::string errors;
    auto attempt = [&](const std::function<void()>& step) {
        try {
            step();
        } catch (const dbException& e) {
            errors += std::string(e.getMessage() ? e.getMessage() : "(no message)") + ";";
            try {
                db.rollback();
            } catch (const dbException&) {
            }
        }
    };
    auto query = [&](const char* text) {
        attempt([&] {
            dbQuery q(text);
            dbCursor<Row> cursor;
            if (cursor.select(q) > 0) {
                while (cursor.next() != nullptr) {
                }
            }
        });
    };
    attempt([&] {
        dbCursor<Row> all;
        if (all.selectAll() > 0) {
            while (all.next() != nullptr) {
            }
        }
    });
    query("key = 17");
    query("key between 5 and 30 order by key");
    query("key < 30");
    query("code like 'c1%'");
    query("name = 'name' and key > 3");
    if (!writes) return errors;
    // Writes: an added record, a removed one and updates that move every
    // index key and change the records' sizes, committed.
    attempt([&] {
        const std::string code = "added";
        Row added{1000, code.c_str(), u"added", dbRectangle{5, 5, 6, 6}};
        dbAnyReference ref;
        db.addRecord(&Row::dbDescriptor, &ref, &added);
        dbQuery three("key = 3");
        dbCursor<Row> removed(cursorForUpdate);
        if (removed.select(three) > 0) removed.removeCurrent();
        dbQuery some("key between 20 and 24");
        dbCursor<Row> rows(cursorForUpdate);
        if (rows.select(some) > 0) {
            do {
                Row* row = rows.get();
                row->key += 100;
                row->code = "a longer code than before";
                row->area = dbRectangle{row->key, 1, row->key + 1, 3};
                rows.update();
            } while (rows.next() != nullptr);
        }
        db.commit();
    });
    return errors;
}

// What a damaged file gives: refused at open; refused by an open that may
// write (it builds an index over the damage) and an error in the reads of
// one that may not; an error in the uses that meet it; an error only in a
// write (reads go through); or no error.
// refusedTablesMissingWhereReadOnly: refused as damage where writable; an
// open that may not write refuses it for the tables it would have to add.
// refusedAsNewer: refused as a file of a newer format version, not as damage.
enum class Expect {
    refused,
    refusedAsNewer,
    refusedWhereWritable,
    refusedTablesMissingWhereReadOnly,
    error,
    errorOnWrite,
    reads
};

TEST_F(DamagedFile, EachClassIsRefusedOrReportedNeverCrashesHangsOrWipes) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        Expect expect;
        const char* refusal = nullptr;  // what a refusal names, when more than damage
    };
    const uint32_t node = objectOf(dbTtreeNodeObject);
    const uint32_t hashHeader = objectOf(dbHashTableObject);
    const uint32_t row5 = rowOf(5);
    // Where that record's name (no key) has its characters: the offset of
    // its (count, offset) pair, which follows the key and the code's pair.
    const uint32_t rowNameBytes = get(row5 + 12 + 4 + 8 + 4);
    const uint32_t item17 = hashItemOf(17);
    ASSERT_NE(node, 0u);
    ASSERT_NE(hashHeader, 0u);
    ASSERT_NE(item17, 0u);
    ASSERT_NE(row5, 0u);
    const uint32_t rowTableAt = tableRowAt("Row");
    uint32_t firstTable = 0;  // the table of tables' first row
    memcpy(&firstTable, image.data() + entry(dbMetatableId) + offsetof(dbTable, firstRow), 4);
    ASSERT_NE(rowTableAt, 0u);
    const uint32_t rtreePage = objectOf(dbRtreePageObject);
    ASSERT_NE(rtreePage, 0u);
    const uint32_t row6 = rowOf(6);
    const dbIndexRoot& committed = header().roots[header().currentRoot];
    auto freeIdHeads = [&](std::string& f, oid_t id) {
        for (size_t r = 0; r < 2; r++) {
            put(f, offsetof(dbFileHeader, roots) + sizeof(dbIndexRoot) * r + offsetof(dbIndexRoot, freeIdHead), id);
        }
    };
    auto zeroed = [](size_t bytes) { return [bytes](std::string& f) { memset(f.data(), 0, bytes); }; };
    auto tableRowSize = [&](uint32_t size) {
        return [&, size](std::string& f) { put(f, rowTableAt + offsetof(dbRecord, size), size); };
    };
    // Row's description and the table of tables' own row: where a value of
    // the row or of its field element i lies, what a word holds, and damage
    // that flips bits of a byte or sets a word.
    using L = dbMetatableLayout;
    auto element = [&](int32_t i, size_t value) {
        return rowTableAt + uint32_t(L::header + size_t(i) * L::elementSize + value);
    };
    auto ownRowElement = [&](int32_t i, size_t value) {
        return entry(dbMetatableId) + uint32_t(L::header + size_t(i) * L::elementSize + value);
    };
    auto word = [&](uint32_t at) {
        uint32_t value;
        memcpy(&value, image.data() + at, 4);
        return value;
    };
    auto flip = [](uint32_t at, uint8_t bits) { return [at, bits](std::string& f) { f[at] = char(f[at] ^ bits); }; };
    auto set = [&](uint32_t at, uint32_t value) { return [&, at, value](std::string& f) { put(f, at, value); }; };
    // Row's fields: key int4 hashed and indexed, code indexed 8-bit text,
    // name wide text, area indexed rectangle.
    const uint32_t keyHashTable = word(element(0, L::elementHashTable));
    const uint32_t codeTtree = word(element(1, L::elementTtree));
    ASSERT_NE(keyHashTable, 0u);
    ASSERT_NE(codeTtree, 0u);
    ASSERT_EQ(word(element(1, L::elementHashTable)), 0u);
    const char* const misplacedTexts = "a table description's texts lie elsewhere than the packing puts them";
    const char* const misplacedField = "a table description's field lies elsewhere than the fields before it end";
    const char* const wrongSize = "a table description's field has another size than its type";
    const char* const wrongIndex = "a table description's index id names no index of its field's kind";
    const Case cases[] = {
        // Once taken for a file a crash left half laid out, and laid out anew.
        {"first 80 bytes zeroed", zeroed(80), Expect::refused},
        {"first 512 bytes zeroed", zeroed(512), Expect::refused},
        {"first 4 KB zeroed", zeroed(4096), Expect::refused},
        {"first 8 KB zeroed", zeroed(8192), Expect::refused},
        {"first 64 KB zeroed", zeroed(65536), Expect::refused},
        {"table of tables cut after its first row (once the tables after it were added anew, empty)",
         [&](std::string& f) { put(f, entry(firstTable) + offsetof(dbRecord, next), 0); }, Expect::refused},
        {"record chain cut short (once read as fewer records without a word)",
         [&](std::string& f) { put(f, row5 + offsetof(dbRecord, next), 0); }, Expect::error},
        {"table of tables row of size 0", tableRowSize(0), Expect::refused},
        {"table of tables row of size 1", tableRowSize(1), Expect::refused},
        {"table of tables row of size 11", tableRowSize(0xb), Expect::refused},
        {"table of tables row of size 0xFFFFFFFF", tableRowSize(0xFFFFFFFF), Expect::refused},
        {"cut in the middle of the objects", [&](std::string& f) { f.resize(header().used - 4096); }, Expect::refused},
        {"version fields at their largest (once a signed overflow)",
         [&](std::string& f) {
             put(f, offsetof(dbFileHeader, majorVersion), 0x7FFFFFFF);
             put(f, offsetof(dbFileHeader, minorVersion), 0x7FFFFFFF);
         },
         Expect::refusedAsNewer},
        // The version chooses the hash function: the hash items' codes are
        // not the keys' hashes by the function of the version it reads.
        {"version fields at their smallest (once a signed overflow)",
         [&](std::string& f) {
             put(f, offsetof(dbFileHeader, majorVersion), 0x80000000u);
             put(f, offsetof(dbFileHeader, minorVersion), 0x80000000u);
         },
         Expect::errorOnWrite},
        {"committed root counts more ids than its index holds",
         [&](std::string& f) {
             put(f,
                 offsetof(dbFileHeader, roots) + sizeof(dbIndexRoot) * size_t(header().currentRoot) +
                     offsetof(dbIndexRoot, idsUsed),
                 0xFFFFFFF0u);
         },
         Expect::refused},
        {"record entry turned into a T-tree node",
         [&](std::string& f) {
             // In both indexes: a clean file's transactions read the working one.
             for (const dbIndexRoot& root : header().roots) {
                 put(f, root.indexOffset + 4 * idOf(row5), row5 | dbTtreeNodeObject);
             }
         },
         Expect::error},
        {"T-tree node holding 65535 items",
         [&](std::string& f) { f[node + offsetof(dbTtreeNode, nItems) + 1] = char(0xFF); }, Expect::error},
        {"T-tree nodes whose left subtree is an id out of range",
         [&](std::string& f) {
             for (oid_t id = dbFirstUserId; id < header().roots[header().currentRoot].idsUsed; id++) {
                 if ((entry(id) & (dbFreeHandleMarker | dbInternalObjectMarker)) == dbTtreeNodeObject) {
                     put(f, (entry(id) & ~dbInternalObjectMarker) + offsetof(dbTtreeNode, left), 0x00FFFFFF);
                 }
             }
         },
         Expect::error},
        {"T-tree node item naming an id past the index",
         [&](std::string& f) { put(f, node + offsetof(dbTtreeNode, item), 0x7FFFFFFF); }, Expect::error},
        {"hash table of 0 buckets (once a division by zero)",
         [&](std::string& f) { put(f, hashHeader + offsetof(dbHashTable, size), 0); }, Expect::error},
        {"hash item of the key searched for that is its own next",
         [&](std::string& f) { put(f, item17 + offsetof(dbHashItem, next), idOf(item17 | dbHashItemObject)); },
         Expect::error},
        {"record whose next link points back at itself (once an endless scan)",
         [&](std::string& f) { put(f, row5 + offsetof(dbRecord, next), idOf(row5)); }, Expect::error},
        {"index to be rebuilt over a chain with a cycle (once an endless open)",
         [&](std::string& f) {
             put(f, row5 + offsetof(dbRecord, next), idOf(row5));
             put(f, rowTableAt + dbMetatableLayout::header + dbMetatableLayout::elementHashTable, 0);
         },
         Expect::refusedWhereWritable},
        // Open reads no record: reading this one, or changing anything, is
        // refused (see RecordsAreCheckedWholeBeforeTheFirstChange).
        {"record whose size runs past the end of the file",
         [&](std::string& f) { put(f, row5 + offsetof(dbRecord, size), 0x7FFFFFF0); }, Expect::error},
        {"text of a record placed outside it", [&](std::string& f) { put(f, row5 + 12 + 4 + 4, 0x00FFFFF0); },
         Expect::error},
        {"table description counting fewer rows than its chain holds",
         [&](std::string& f) { put(f, rowTableAt + offsetof(dbTable, nRows), 3); }, Expect::error},
        {"table description counting INT32_MAX rows (once a signed overflow adding a record)",
         [&](std::string& f) { put(f, rowTableAt + offsetof(dbTable, nRows), 0x7FFFFFFF); }, Expect::error},
        {"table description whose record counter is at its limit (once a signed overflow adding a record)",
         [&](std::string& f) { put(f, rowTableAt + offsetof(dbTable, count), 0x7FFFFFFF); }, Expect::errorOnWrite},
        {"table description whose field name lies outside it",
         [&](std::string& f) {
             put(f, rowTableAt + dbMetatableLayout::header + dbMetatableLayout::elementNameOffset, 0x7FFFFFF0);
         },
         Expect::refused},
        {"table description counting more fields than it holds",
         [&](std::string& f) { put(f, rowTableAt + dbMetatableLayout::fieldsCount, 0x00FFFFFF); }, Expect::refused},
        {"table description placing a column outside its records (once read while converting)",
         [&](std::string& f) {
             put(f, rowTableAt + dbMetatableLayout::header + dbMetatableLayout::elementOffset, 0x00FFFF00);
         },
         Expect::refused},
        // Descriptions damaged inside their rows, each once trusted: matched
        // as an older layout with every record converted through it and
        // committed, its table laid out anew beside its records, opened and
        // written to, or refused as another failure than damage.
        {"a field's stored offset one bit off (once every record converted through it)",
         flip(element(3, L::elementOffset), 0x02), Expect::refused, misplacedField},
        {"the first field's stored offset one bit off", flip(element(0, L::elementOffset), 0x04), Expect::refused,
         misplacedField},
        {"a field's stored size one bit off", flip(element(0, L::elementStoredSize), 0x01), Expect::refused, wrongSize},
        {"a field's type code one bit off (int4 taken for int2)", flip(element(0, L::elementType), 0x01),
         Expect::refused, wrongSize},
        {"a field's type code one bit off (wide text taken for a rectangle)", flip(element(2, L::elementType), 0x01),
         Expect::refused, wrongSize},
        {"a field's type code turned into a method's", flip(element(0, L::elementType), 0x08), Expect::refused,
         "a table description's field has a type the engine does not know"},
        {"a field's index flags holding a flag the engine does not know", flip(element(2, L::elementType + 1), 0x20),
         Expect::refused, "a table description's field has index flags the engine does not know"},
        {"the table's name offset one bit off (once its table laid out anew, empty)",
         flip(rowTableAt + L::nameOffset, 0x01), Expect::refused, misplacedTexts},
        {"a field's name size far past its row (once opened and written to)",
         set(element(0, L::elementNameSize), 0x00FFFF00), Expect::refused, misplacedTexts},
        {"a field's name size one more than its text", set(element(1, L::elementNameSize), 6), Expect::refused,
         misplacedTexts},
        {"a field's name read one byte early (once refused as another failure)",
         set(element(1, L::elementNameOffset), word(element(1, L::elementNameOffset)) - 1), Expect::refused,
         misplacedTexts},
        {"the row one word longer than its texts", tableRowSize(word(rowTableAt) + 4), Expect::refused, misplacedTexts},
        {"the fixed size one bit off", flip(rowTableAt + L::fixedSize, 0x01), Expect::refused,
         "a table description's fixed size is not where its fields end"},
        {"the column count one bit off", flip(rowTableAt + L::nColumns, 0x01), Expect::refused,
         "a table description counts other columns than it holds"},
        {"a field's hash index id turned from 0 into 2048 (once opened, and changes refused as another kind)",
         set(element(1, L::elementHashTable), 2048), Expect::refused, wrongIndex},
        {"a field's hash index id turned from 0 into 524288", set(element(1, L::elementHashTable), 524288),
         Expect::refused, wrongIndex},
        {"a T-tree id naming a hash table", set(element(1, L::elementTtree), keyHashTable), Expect::refused,
         wrongIndex},
        {"a rectangle's R-tree id naming a T-tree", set(element(3, L::elementTtree), codeTtree), Expect::refused,
         wrongIndex},
        {"the table of tables' own row: a field's offset one bit off", flip(ownRowElement(0, L::elementOffset), 0x04),
         Expect::refused, misplacedField},
        {"a bit of a record's own data", [&](std::string& f) { f[row5 + rowNameBytes] ^= 0x40; }, Expect::reads},
        // The key's hash item and T-tree place tell it.
        {"a bit of a record's indexed key", [&](std::string& f) { f[row5 + 12] ^= 0x40; }, Expect::errorOnWrite},
        {"null id's committed entry naming an object (once a read past the file at commit)",
         [&](std::string& f) { put(f, committed.indexOffset, 0x7FFFFFF0); }, Expect::reads},
        {"bitmap page entry with the free bit and an offset",
         [&](std::string& f) { inBothRoots(f, dbBitmapId, entry(dbBitmapId) | dbFreeHandleMarker); }, Expect::refused},
        {"working index placed over the committed one (once an endless copy-on-write)",
         [&](std::string& f) {
             const size_t w = 1 - size_t(header().currentRoot);
             put(f, offsetof(dbFileHeader, roots) + sizeof(dbIndexRoot) * w + offsetof(dbIndexRoot, indexOffset),
                 committed.indexOffset);
         },
         Expect::refused},
        {"bitmap marking a record's space free (once handed out over the header or a record)",
         [&](std::string& f) {
             const uint32_t bitmap = entry(dbBitmapId) & ~dbInternalObjectMarker;
             f[bitmap + row5 / dbAllocationQuantum / 8] = 0;
         },
         Expect::refused},
        {"committed root alone naming no first bitmap page (once a bitmap page laid over the header)",
         [&](std::string& f) { put(f, committed.indexOffset + 4 * dbBitmapId, dbFreeHandleMarker); }, Expect::refused},
        {"free id chain starting in the bitmap page ids", [&](std::string& f) { freeIdHeads(f, dbBitmapId + 100); },
         Expect::refused},
        {"free id chain leading to an id in use (once handed out again over its record)",
         [&](std::string& f) {
             inBothRoots(f, idOf(row5), dbFreeHandleMarker | idOf(row6));
             freeIdHeads(f, idOf(row5));
         },
         Expect::error},
        {"record removed whose previous link names an id past the index (once written through)",
         [&](std::string& f) { put(f, rowOf(3) + offsetof(dbRecord, prev), 0x00FFFFFF); }, Expect::error},
        {"R-tree page counting more branches than its room",
         [&](std::string& f) { put(f, rtreePage + offsetof(dbRtreePage, branchCount), 0xFFFF); }, Expect::errorOnWrite},
        // Chains short but consistent: once read as fewer rows (or none)
        // without a word, and written to. The records cut off stay in the
        // object index, reached by no chain; the first change is refused.
        // The tables the schema load no longer finds are added anew, a change.
        {"table of tables cut after its first row, its count and last row made to agree",
         [&](std::string& f) {
             put(f, entry(firstTable) + offsetof(dbRecord, next), 0);
             describeChain(f, entry(dbMetatableId), firstTable, firstTable, 1);
         },
         Expect::refusedTablesMissingWhereReadOnly},
        {"record chain cut in the middle, its count and last row made to agree",
         [&](std::string& f) { cutRowsAfterKey5(f); }, Expect::errorOnWrite},
        {"record chain emptied, its count and last row made to agree",
         [&](std::string& f) { describeChain(f, rowTableAt, 0, 0, 0); }, Expect::errorOnWrite},
        {"table with a hash index counting one row less than its chain", [&](std::string& f) { countOneRowLess(f); },
         Expect::error},
        // Links the open follows itself, reading the table of tables: once
        // told as "Access to deleted object" or a failed internal check, a
        // failure of another kind than damage.
        {"table of tables' next link naming a free id",
         [&](std::string& f) { put(f, entry(firstTable) + offsetof(dbRecord, next), dbBitmapId + 100); },
         Expect::refused, "a link names no record"},
        {"table of tables' next link naming an internal object",
         [&](std::string& f) { put(f, entry(firstTable) + offsetof(dbRecord, next), idOf(node | dbTtreeNodeObject)); },
         Expect::refused, "a link names no record"},
        {"table of tables' next link naming an id beyond the index",
         [&](std::string& f) { put(f, entry(firstTable) + offsetof(dbRecord, next), 0x00FFFFFF); }, Expect::refused,
         "a link names an id beyond the object index"},
        {"table of tables' own id freed", [&](std::string& f) { inBothRoots(f, dbMetatableId, dbFreeHandleMarker); },
         Expect::refused, "a link names no record"},
        {"table of tables' first row beyond the index",
         [&](std::string& f) { put(f, entry(dbMetatableId) + offsetof(dbTable, firstRow), 0x00FFFFFF); },
         Expect::refused, "a link names an id beyond the object index"},
        {"space in use reaching past the end of a clean file",
         [&](std::string& f) { put(f, offsetof(dbFileHeader, used), uint32_t(f.size()) + 4096); }, Expect::refused,
         "space in use reaches beyond the end of the file"},
        {"record placed inside the file's header",
         [&](std::string& f) { inBothRoots(f, idOf(row5), dbHeaderAreaSize - dbAllocationQuantum); }, Expect::refused,
         "lies inside the file's header"},
    };
    // Each class in every access type: one that may not write never changes
    // the file, whatever it meets.
    const dbDatabase::dbAccessType accessTypes[] = {dbDatabase::accessReadWrite, dbDatabase::accessReadOnly,
                                                    dbDatabase::accessConcurrentRead,
                                                    dbDatabase::accessConcurrentUpdate};
    for (const Case& c : cases) {
        for (const dbDatabase::dbAccessType access : accessTypes) {
            SCOPED_TRACE(std::string(c.what) + ", access type " + std::to_string(int(access)));
            const bool writable = access == dbDatabase::accessReadWrite || access == dbDatabase::accessConcurrentUpdate;
            std::string damaged = image;
            c.damage(damaged);
            write(damaged);
            dbDatabase db(access, 0, 1048576, 0, 1);
            testing::internal::CaptureStderr();
            const bool opened = db.open("Damaged", path().c_str());
            const std::string printed = testing::internal::GetCapturedStderr();
            if (c.expect == Expect::refused || c.expect == Expect::refusedAsNewer ||
                c.expect == Expect::refusedTablesMissingWhereReadOnly ||
                (c.expect == Expect::refusedWhereWritable && writable)) {
                EXPECT_FALSE(opened);
                const bool asMissingTables = c.expect == Expect::refusedTablesMissingWhereReadOnly && !writable;
                EXPECT_NE(printed.find(asMissingTables ? "can not be added to the read-only database"
                                       : c.expect == Expect::refusedAsNewer ? dbNewerVersionMessage
                                                                            : "Database file was corrupted"),
                          std::string::npos)
                    << printed;
                EXPECT_EQ(db.openProblem(), asMissingTables                      ? dbOpenProblem::other
                                            : c.expect == Expect::refusedAsNewer ? dbOpenProblem::newerVersion
                                                                                 : dbOpenProblem::damagedFile);
                if (c.refusal != nullptr && !asMissingTables) {
                    EXPECT_NE(printed.find(c.refusal), std::string::npos) << printed;
                }
                EXPECT_TRUE(bytes() == damaged) << "a refused file is left as it was";
                db.closeIfOpened();
                continue;
            }
            ASSERT_TRUE(opened) << printed;
            // Damage ends the use that meets it; a select writes the errors
            // of its query itself to standard error. Damage only a write
            // meets is not met where nothing is written.
            testing::internal::CaptureStderr();
            std::string errors = use(db, writable);
            errors += testing::internal::GetCapturedStderr();
            const bool meets = c.expect == Expect::error || c.expect == Expect::refusedWhereWritable ||
                               (c.expect == Expect::errorOnWrite && writable);
            EXPECT_EQ(errors != "", meets) << errors;
            db.rollback();
            db.close();
            if (!writable) {
                EXPECT_TRUE(bytes() == damaged) << "an open that may not write changed the file";
                continue;
            }
            // What the writes left opens again: refused writes took nothing
            // with them.
            testing::internal::CaptureStderr();
            dbDatabase again(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
            const bool reopened = again.open("Damaged", path().c_str());
            const std::string reopenPrinted = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(reopened) << reopenPrinted;
            if (reopened) again.close();
        }
    }
}

// A T-tree whose nodes name a record as their right subtree. Removing the
// smallest keys never descends right, but emptying the leftmost leaf
// rebalances its parent through that subtree: it is refused as damage, where
// the record was once copied as a node and written past.
TEST_F(DamagedFile, RebalancingATtreeRefusesASubtreeThatIsNoNode) {
    constexpr int32_t many = 400;  // about four nodes of 125 keys
    addRows(rows, many);
    auto keyOf = [&](oid_t record) {
        int32_t key;
        memcpy(&key, image.data() + entry(record) + 12, 4);
        return key;
    };
    auto nodeAt = [&](oid_t id) { return entry(id) & ~dbInternalObjectMarker; };
    // The key's tree: the one whose root holds consecutive keys (the code's
    // holds them in text order).
    oid_t root = 0;
    for (oid_t id = dbFirstUserId; id < header().roots[header().currentRoot].idsUsed; id++) {
        if ((entry(id) & (dbFreeHandleMarker | dbInternalObjectMarker)) != dbTtreeObject) continue;
        oid_t top;
        memcpy(&top, image.data() + nodeAt(id), 4);
        dbTtreeNode n;
        memcpy(&n, image.data() + nodeAt(top), sizeof n);
        bool consecutive = n.nItems > 1;
        for (int i = 1; i < n.nItems; i++) consecutive &= keyOf(n.item[i]) == keyOf(n.item[i - 1]) + 1;
        if (consecutive) root = top;
    }
    ASSERT_NE(root, 0u);
    std::string damaged = image;
    const oid_t kept = idOf(rowOf(many - 1));
    int replaced = 0;
    std::function<void(oid_t)> damageRightSubtrees = [&](oid_t node) {
        oid_t left, right;
        memcpy(&left, image.data() + nodeAt(node) + offsetof(dbTtreeNode, left), 4);
        memcpy(&right, image.data() + nodeAt(node) + offsetof(dbTtreeNode, right), 4);
        if (left != 0) damageRightSubtrees(left);
        if (right != 0) {
            put(damaged, nodeAt(node) + offsetof(dbTtreeNode, right), kept);
            replaced++;
        }
    };
    damageRightSubtrees(root);
    ASSERT_GT(replaced, 0);
    write(damaged);

    // Each removal committed on its own: the one that meets the damage
    // takes nothing with it, and the record named as a subtree stays whole.
    dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
    ASSERT_TRUE(db.open("Damaged", path().c_str()));
    std::string message;
    int32_t removed = 0;
    try {
        for (; removed < many / 2; removed++) {
            // The smallest key, through the record chain: a query on the
            // tree would read the damaged subtrees itself.
            dbCursor<Row> first(cursorForUpdate);
            ASSERT_GT(first.selectAll(), 0);
            ASSERT_EQ(first.get()->key, removed);
            first.removeCurrent();
            db.commit();
        }
    } catch (const dbException& e) {
        message = e.getMessage() ? e.getMessage() : "";
        db.rollback();
    }
    EXPECT_NE(message.find("Database file was corrupted"), std::string::npos) << message;
    EXPECT_LT(removed, many / 2);
    db.close();

    dbDatabase again(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
    ASSERT_TRUE(again.open("Damaged", path().c_str()));
    {
        dbCursor<Row> all;
        EXPECT_EQ(all.selectAll(), many - removed);
        int32_t expected = removed;
        for (Row* row = all.get(); row != nullptr; row = all.next(), expected++) {
            ASSERT_EQ(row->key, expected);
            EXPECT_STREQ(row->code, ("c" + std::to_string(expected)).c_str());
        }
        EXPECT_EQ(expected, many);
    }
    again.close();
}

// A text of one record placed far past the file. Conditions the scan filter
// does not take leave that record out, as the filter does (a NOT around the
// text's test too), and find the others; a sort that reads the text as its
// key ends in the damage error, thrown to the select's caller. Neither reads
// the text (which would crash).
TEST_F(DamagedFile, ATextOutsideItsRecordMatchesNoConditionAndStopsASort) {
    struct Case {
        const char* what;
        uint32_t pair;  // the text's (count, offset) pair in the record
        const char* sort;
    };
    const Case cases[] = {
        {"8-bit text", 12 + 4, "key >= 0 order by upper(code)"},
        {"wide text", 12 + 4 + 8, "key >= 0 order by name"},
    };
    const char* conditions[] = {"upper(code) like 'C%' and name like 'n_me'",
                                "not (upper(code) like 'X%' or name like 'x%')"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = image;
        put(damaged, rowOf(5) + c.pair + 4, 0x7FFFFFF0);
        write(damaged);
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        for (const char* condition : conditions) {
            dbQuery q(condition);
            dbCursor<Row> cursor;
            EXPECT_EQ(cursor.select(q), rows - 1) << condition;
            for (Row* row = cursor.get(); row != nullptr; row = cursor.next()) {
                EXPECT_NE(row->key, 5) << condition;
            }
        }
        // The damage reaches the caller, never an empty result taken for
        // no rows; the cursor is left with none.
        dbQuery sort(c.sort);
        dbCursor<Row> sorted;
        try {
            sorted.select(sort);
            ADD_FAILURE() << "the sort met no damage";
        } catch (const dbException& e) {
            EXPECT_TRUE(dbIsDamage(e)) << e.what();
        }
        EXPECT_TRUE(sorted.isEmpty());
        db.rollback();
        db.close();
    }
}

// A record's size is read by open only where the record is read: what
// damage only its size shows is found by the first read of that record, or
// before the first change of the open, which is then refused with nothing
// written; the other records read.
TEST_F(DamagedFile, RecordsAreCheckedWholeBeforeTheFirstChange) {
    const uint32_t row5 = rowOf(5);
    const uint32_t endOfObjects = header().used;
    struct Case {
        const char* what;
        uint32_t size;
        const char* message;
    };
    const Case cases[] = {
        {"size past the end of the file", 0x7FFFFFF0, "index or object lies beyond the end of the file"},
        {"size shorter than a record header", 4, "index or object lies beyond the end of the file"},
        {"size reaching over space the bitmap marks free", endOfObjects - row5 + 4096, "space in use is marked free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = image;
        put(damaged, row5 + offsetof(dbRecord, size), c.size);
        write(damaged);
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        {
            dbQuery q("key = 6");
            dbCursor<Row> other;
            EXPECT_EQ(other.select(q), 1);
        }
        const std::string opened = bytes();
        std::string message;
        try {
            const std::string code = "new";
            Row row{1000, code.c_str(), u"new", dbRectangle{1, 1, 2, 2}};
            dbAnyReference ref;
            db.addRecord(&Row::dbDescriptor, &ref, &row);
        } catch (const dbException& e) {
            message = e.getMessage() ? e.getMessage() : "";
        }
        EXPECT_NE(message.find(std::string("Database file was corrupted: ") + c.message), std::string::npos) << message;
        EXPECT_TRUE(bytes() == opened) << "the refused change wrote";
        db.rollback();
        db.close();
    }
}

// Damage the whole-file check finds refuses the open's first change with
// nothing written, whether the check was made in the background before the
// change, is still running when the change comes, or is made by the change.
//  - Chains short but consistent: a chain cut (or emptied) with its table's
//    row made to agree, or a row count one less than the chain. Reads see
//    nothing wrong (the table reads short); the check finds the records no
//    chain reaches, or the count.
//  - Damage the reads of a record meet (not read here): a previous link
//    naming another record, a text outside its record, a last row linked
//    back into its chain. The check once passed them and the change
//    committed; an insert wrote its own record's id over the loop back and
//    so hid it.
TEST_F(DamagedFile, TheWholeFileCheckRefusesTheFirstChangeIntoDamage) {
    struct Shape {
        const char* what;
        std::function<void(std::string&)> damage;
        int32_t rowsRead;  // -1: not read
        const char* problem;
    };
    auto link = [&](int32_t key, size_t field, int32_t target) {
        return [=, this](std::string& f) { put(f, rowOf(key) + uint32_t(field), idOf(rowOf(target))); };
    };
    constexpr uint32_t codePair = 12 + 4, namePair = codePair + 8;  // Row's (count, offset) pairs
    // The first T-tree node (one tree's only node), where its items start,
    // and its id; the first R-tree page (the only one: a leaf).
    const uint32_t node = objectOf(dbTtreeNodeObject);
    const oid_t nodeId = idOf(node | dbTtreeNodeObject);
    constexpr uint32_t nodeItems = offsetof(dbTtreeNode, item);
    const uint32_t rtreePage = objectOf(dbRtreePageObject);
    ASSERT_NE(node, 0u);
    ASSERT_NE(rtreePage, 0u);
    // The first link's reference to its note, made to name `target`.
    const uint32_t firstLink = entry(chainOf("Link")[0]);
    auto refer = [=, this](oid_t target) { return [=, this](std::string& f) { put(f, firstLink + 12, target); }; };
    constexpr const char* referenceProblem = "a reference names no record of the table it refers to";
    const Shape shapes[] = {
        {"cut after key 5", [&](std::string& f) { cutRowsAfterKey5(f); }, 6, "a record is reached by no table's chain"},
        {"emptied", [&](std::string& f) { describeChain(f, tableRowAt("Row"), 0, 0, 0); }, 0,
         "a record is reached by no table's chain"},
        {"counting one row less", [&](std::string& f) { countOneRowLess(f); }, rows - 1,
         "a table counts other rows than its record chain holds"},
        {"a previous link naming an earlier record", link(10, offsetof(dbRecord, prev), 3), -1,
         "a record's previous link names another record than the one before it"},
        {"the first row's previous link naming a record", link(0, offsetof(dbRecord, prev), 7), -1,
         "a record's previous link names another record than the one before it"},
        {"an 8-bit text placed past its record", [&](std::string& f) { put(f, rowOf(5) + codePair + 4, 0x00FFFFF0); },
         -1, "a text or array lies outside its record"},
        {"a wide text running past its record", [&](std::string& f) { put(f, rowOf(5) + namePair, 0x7FFF); }, -1,
         "a text or array lies outside its record"},
        {"the last row linked back to the first", link(rows - 1, offsetof(dbRecord, next), 0), -1,
         "a table's last row links back into a record chain"},
        {"the last row linked to an index node", [&](std::string& f) { put(f, rowOf(rows - 1) + 4, nodeId); }, -1,
         "a table's last row links past its table's end"},
        {"a record longer than its parts", [&](std::string& f) { put(f, rowOf(5), get(rowOf(5)) + 1); }, -1,
         "a record's size is not the end of its fixed and variable parts"},
        {"an 8-bit text a byte past its packed place",
         [&](std::string& f) {
             put(f, rowOf(5) + codePair, get(rowOf(5) + codePair) - 1);
             put(f, rowOf(5) + codePair + 4, get(rowOf(5) + codePair + 4) + 1);
         },
         -1, "a text or array lies elsewhere than its record's packing places it"},
        {"a reference naming a record of another table", refer(idOf(rowOf(3))), -1, referenceProblem},
        {"a reference naming a table's description", refer(idOf(tableRowAt("Note"))), -1, referenceProblem},
        {"a reference naming an index node", refer(nodeId), -1, referenceProblem},
        {"a reference naming an id past the index", refer(0x00FFFFFF), -1, referenceProblem},
        {"a T-tree's root naming a record", [&](std::string& f) { put(f, objectOf(dbTtreeObject), idOf(rowOf(2))); },
         -1, "an index names an object of another kind"},
        {"a T-tree item naming an id past the index", [&](std::string& f) { put(f, node + nodeItems, 0x00FFFFFF); }, -1,
         "an index names no record of its table"},
        {"a T-tree item naming a free id",
         [&](std::string& f) {
             // One id more in use, free, on no free chain.
             const oid_t freed = header().roots[header().currentRoot].idsUsed;
             for (size_t r = 0; r < 2; r++) {
                 put(f, offsetof(dbFileHeader, roots) + sizeof(dbIndexRoot) * r + offsetof(dbIndexRoot, idsUsed),
                     freed + 1);
             }
             inBothRoots(f, freed, dbFreeHandleMarker);
             put(f, node + nodeItems, freed);
         },
         -1, "an index names no record of its table"},
        {"a T-tree item naming a record of another table",
         [&](std::string& f) { put(f, node + nodeItems, chainOf("Note")[0]); }, -1,
         "an index names no record of its table"},
        {"two T-tree items swapped",
         [&](std::string& f) {
             put(f, node + nodeItems, get(node + nodeItems + 4));
             put(f, node + nodeItems + 4, get(node + nodeItems));
         },
         -1, "a T-tree holds keys out of order"},
        {"a hash item naming the record of the next key",
         [&](std::string& f) { put(f, hashItemOf(17) + offsetof(dbHashItem, indexedRecord), idOf(rowOf(18))); }, -1,
         "a hash item lies in another bucket than its key gives"},
        {"an R-tree leaf's rectangle moved", [&](std::string& f) { put(f, rtreePage + 4, get(rtreePage + 4) + 1); }, -1,
         "an R-tree holds a record under another rectangle than its own"},
        {"a bitmap page's entry naming another's page",
         [&](std::string& f) { inBothRoots(f, dbBitmapId + 1, entry(dbBitmapId)); }, -1, "two bitmap pages overlap"},
    };
    // Notes the reports of damage: the background walk reports what it
    // finds on its own thread, before any change is tried. A report takes a
    // while, as a program's note of it may, so that a walk answering before
    // it has reported is seen.
    struct NotingDatabase : dbDatabase {
        NotingDatabase() : dbDatabase(accessReadWrite, 0, 1048576, 0, 1) {}
        void reportError(dbErrorCode code, const char* message, int argument) override {
            if (dbIsDamage(code, message)) {
                usleep(20000);
                damageReports++;
            }
            dbDatabase::reportError(code, message, argument);
        }
        std::atomic<int> damageReports{0};
    };
    // beforeACopy: asked for at once (checkFileNow), as a backup asks before
    // it copies the file, with the background walk started just before.
    enum class Check { atTheChange, inTheBackground, startedJustBefore, beforeACopy };
    for (const Shape& shape : shapes) {
        for (Check check : {Check::atTheChange, Check::inTheBackground, Check::startedJustBefore, Check::beforeACopy}) {
            SCOPED_TRACE(std::string(shape.what) + ", check " + std::to_string(int(check)));
            std::string damaged = image;
            shape.damage(damaged);
            write(damaged);
            NotingDatabase db;
            ASSERT_TRUE(db.open("Damaged", path().c_str()));
            if (shape.rowsRead >= 0) {
                dbCursor<Row> all;
                const int read = all.selectAll();
                EXPECT_EQ(read, shape.rowsRead);
                while (read > 0 && all.next() != nullptr) {
                }
            }
            db.commit();
            if (check != Check::atTheChange) db.checkFileInBackground();
            if (check == Check::inTheBackground) {
                for (int waited = 0; !db.fileCheckFinished() && waited < 10000; waited += 5) usleep(5000);
                EXPECT_TRUE(db.fileCheckFinished());
                EXPECT_EQ(db.damageReports, 1) << "the walk reports what it found before it answers";
            } else if (check == Check::atTheChange) {
                EXPECT_EQ(db.damageReports, 0) << "reads see nothing wrong";
            } else if (check == Check::beforeACopy) {
                EXPECT_THROW(db.checkFileNow(), dbException);
                EXPECT_GE(db.damageReports, 1) << "the check asked for reports what it found";
                db.rollback();
            }
            const std::string opened = bytes();
            const std::string message = damageOfAChange(db);
            EXPECT_NE(message.find(std::string("Database file was corrupted: ") + shape.problem), std::string::npos)
                << message;
            EXPECT_TRUE(bytes() == opened) << "the refused change wrote";
            db.rollback();
            db.close();
        }
    }
}

// A removal leaves the references to the record it removed as they were (a
// field without an inverse): the link to a removed note names a free id, which
// the check passes, in the background and at the first change. (The change
// takes that id for its own row: each open starts from the file the removal
// left.)
TEST_F(DamagedFile, AReferenceToARemovedRecordIsNoDamage) {
    {
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        dbQuery first("number = 0");
        dbCursor<Note> notes(cursorForUpdate);
        ASSERT_EQ(notes.select(first), 1);
        notes.removeCurrent();
        db.commit();
        db.close();
    }
    const oid_t removed = get(entry(chainOf("Link")[0]) + 12);
    const std::string afterRemoval = bytes();
    ASSERT_NE(afterRemoval.substr(header().roots[header().currentRoot].indexOffset + 4 * removed, 4),
              image.substr(header().roots[header().currentRoot].indexOffset + 4 * removed, 4));
    for (bool inTheBackground : {true, false}) {
        SCOPED_TRACE(inTheBackground ? "in the background" : "at the first change");
        write(afterRemoval);
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        if (inTheBackground) {
            db.checkFileInBackground();
            for (int waited = 0; !db.fileCheckFinished() && waited < 10000; waited += 5) usleep(5000);
            EXPECT_TRUE(db.fileCheckFinished());
            EXPECT_FALSE(db.fileCheckFoundDamage());
        }
        EXPECT_EQ(damageOfAChange(db), "");
        db.close();
    }
}

// The first change takes the answer of a check the background has finished:
// it walks nothing itself, so a chain cut in the image after that walk goes
// unseen by it (a first change that walked would refuse it). A sound file's
// change goes through, whether the walk has finished or is still running.
// Only a read-write open walks; a walk still running is stopped by close.
TEST_F(DamagedFile, TheFirstChangeTakesTheCheckMadeInTheBackground) {
    auto addOne = [](dbDatabase& db, int32_t key) {
        Row row{key, "new", u"new", dbRectangle{1, 1, 2, 2}};
        dbAnyReference ref;
        db.addRecord(&Row::dbDescriptor, &ref, &row);
        db.commit();
    };
    {
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        db.checkFileInBackground();
        for (int waited = 0; !db.fileCheckFinished() && waited < 10000; waited += 5) usleep(5000);
        ASSERT_TRUE(db.fileCheckFinished());
        // Row's chain cut after key 5 in the mapped image, its row made to agree.
        dbStorage& storage = testStorage(db);
        db.beginTransaction(dbExclusiveLock);
        const uint32_t* index = storage.committedIndex();
        const uint32_t rowTable = tableRowAt("Row");
        const oid_t row5 = idOf(rowOf(5));
        ASSERT_EQ(index[row5], rowOf(5));
        reinterpret_cast<dbRecord*>(storage.baseAddress + index[row5])->next = 0;
        auto* table = reinterpret_cast<dbTable*>(storage.baseAddress + rowTable);
        table->lastRow = row5;
        table->nRows = 6;
        EXPECT_NO_THROW(addOne(db, 1000));
        db.close();
    }
    write(image);
    for (int i = 0; i < 20; i++) {
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        db.checkFileInBackground();
        if (i % 2 == 0) {
            EXPECT_NO_THROW(addOne(db, 2000 + i));
        }
        db.close();
    }
    {
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        dbCursor<Row> all;
        EXPECT_EQ(all.selectAll(), rows + 10);
        db.close();
    }
    for (auto access :
         {dbDatabase::accessReadOnly, dbDatabase::accessConcurrentRead, dbDatabase::accessConcurrentUpdate}) {
        dbDatabase db(access, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        db.checkFileInBackground();
        usleep(20000);
        EXPECT_FALSE(db.fileCheckFinished()) << access;
        db.close();
    }
}

// A change asked for while the background walk runs does not wait for the
// walk's end (the walk here lasts until it is stopped, or 5 s): it stops the
// walk and makes the check itself, which refuses it when the file is damaged
// as the walk would have. The stopped walk answers nothing of its own.
TEST_F(DamagedFile, AChangeDuringTheBackgroundWalkStopsItAndChecksItself) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* problem;  // null: sound
    };
    const Case cases[] = {
        {"sound", [](std::string&) {}, nullptr},
        {"cut after key 5, its row made to agree", [&](std::string& f) { cutRowsAfterKey5(f); },
         "a record is reached by no table's chain"},
    };
    static std::atomic<bool> walkHoldsItsLock;
    dbFileCheckWalkHook = [](const std::atomic<bool>& stopping) {
        walkHoldsItsLock = true;
        for (int waited = 0; !stopping && waited < 5000; waited++) usleep(1000);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = image;
        c.damage(damaged);
        write(damaged);
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        walkHoldsItsLock = false;
        db.checkFileInBackground();
        for (int waited = 0; !walkHoldsItsLock && waited < 10000; waited += 5) usleep(5000);
        ASSERT_TRUE(walkHoldsItsLock);
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        const std::string message = damageOfAChange(db);
        testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
            << "the change waited for the walk";
        // A pass the change made counts as the check's answer; damage it
        // found refuses the change instead.
        EXPECT_EQ(db.fileCheckFinished(), c.problem == nullptr);
        EXPECT_FALSE(db.fileCheckFoundDamage()) << "the stopped walk answered";
        if (c.problem != nullptr) {
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, "");
        }
        db.rollback();
        db.close();
    }
    dbFileCheckWalkHook = nullptr;
}

// Another process grows the file while this one has it open and stays idle:
// the walk started afterwards maps the grown file itself and answers (it once
// waited for the owner's next transaction to map it, without an answer for
// as long as the owner stayed idle): sound for a sound file, damaged for
// damage that lies in the grown part.
TEST_F(DamagedFile, TheWalkOfAnIdleOwnerAnswersAfterAnotherProcessGrewTheFile) {
    const uint64_t sizeBefore = image.size();
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a record of the grown part damaged" : "sound");
        write(image);
        // Forked before this process opens: a child forked later would keep
        // its lock file description, and its locks, alive.
        ChildSignal opened, grown;
        const pid_t grower = startChild([&] {
            if (!opened.await()) return 1;
            dbDatabase other(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
            if (!other.open("Damaged", path().c_str())) return 2;
            // Until the file has grown, and as many records again past that.
            for (int32_t key = rows, past = 0; past < 500; key++) {
                if (std::filesystem::file_size(path()) > sizeBefore) past++;
                const std::string code = "c" + std::to_string(key);
                Row row{key, code.c_str(), u"name", dbRectangle{key, 0, key + 2, 2}};
                dbAnyReference ref;
                other.addRecord(&Row::dbDescriptor, &ref, &row);
                if (key % 1000 == 0) other.commit();
            }
            other.commit();
            other.close();
            grown.notify();
            return 0;
        });
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        opened.notify();
        ASSERT_TRUE(grown.await());
        ASSERT_EQ(waitChild(grower), 0);
        if (damaged) {
            // A record past the size this process mapped: its previous link
            // cut, written through the file.
            image = bytes();
            uint32_t at = 0;
            for (int32_t key = rows; rowOf(key) != 0; key++) {
                if (rowOf(key) >= sizeBefore) at = rowOf(key);
            }
            ASSERT_NE(at, 0u);
            const oid_t none = 0;
            const int fd = ::open(path().c_str(), O_WRONLY);
            ASSERT_EQ(pwrite(fd, &none, sizeof none, off_t(at + offsetof(dbRecord, prev))), ssize_t(sizeof none));
            ::close(fd);
        }
        db.checkFileInBackground();
        for (int waited = 0; !db.fileCheckFinished() && waited < 10000; waited += 5) usleep(5000);
        EXPECT_TRUE(db.fileCheckFinished());
        EXPECT_EQ(db.fileCheckFoundDamage(), damaged);
        db.close();
    }
}

// A record chain cut short (a middle record's next set to 0) once read as
// fewer records without a word; one that loops (a next link back to an
// earlier record or to itself) once gave the caller every row up to the loop
// again before it was reported. Every walk along a damaged chain ends in the
// damage error, and no walk hands its caller a row twice: the whole-table
// cursor forward and backward, a scan the condition filter takes, a scan the
// evaluator tests, a scan a LIMIT ends and a sorted scan. A query answered by
// an index walks no chain and reads every row once. The walk of an index
// built at open refuses the file (below).
TEST_F(DamagedFile, ACutOrLoopedRecordChainIsDamageToEveryWalk) {
    struct Damage {
        const char* what;
        int32_t key;       // the record whose link is changed
        size_t link;       // which link
        int32_t target;    // the key of the record it is set to, -1 for none
        bool metBackward;  // a walk backward from the last record reaches it
    };
    const Damage damages[] = {
        {"cut short", 5, offsetof(dbRecord, next), -1, true},
        {"next link to itself", 5, offsetof(dbRecord, next), 5, true},
        {"next link to an earlier record", 10, offsetof(dbRecord, next), 3, true},
        {"last record linked to the first", rows - 1, offsetof(dbRecord, next), 0, false},
        {"previous link to a later record", 3, offsetof(dbRecord, prev), 10, true},
    };
    // Each walk gives the keys of the rows its caller was handed.
    struct Walk {
        const char* what;
        int32_t reach;  // the records a walk forward reads at most, 0 for no chain walk, -1 backward
        std::function<void(std::vector<int32_t>&)> walk;
    };
    auto query = [](const char* text) {
        return [text](std::vector<int32_t>& keys) {
            dbQuery q(text);
            dbCursor<Row> cursor;
            if (cursor.select(q) == 0) return;
            for (Row* row = cursor.get(); row != nullptr; row = cursor.next()) keys.push_back(row->key);
        };
    };
    const Walk walks[] = {
        {"whole table", rows,
         [](std::vector<int32_t>& keys) {
             dbCursor<Row> all;
             EXPECT_EQ(all.selectAll(), rows);
             for (Row* row = all.get(); row != nullptr; row = all.next()) keys.push_back(row->key);
         }},
        {"whole table backward", -1,
         [](std::vector<int32_t>& keys) {
             dbCursor<Row> all;
             EXPECT_EQ(all.selectAll(), rows);
             for (bool on = all.moveLast(); on; on = all.movePrev()) {
                 all.fetch();
                 keys.push_back(all.get()->key);
             }
         }},
        {"filtered scan", rows, query("name = 'name'")},
        {"evaluated scan", rows, query("upper(code) like 'C%'")},
        {"scan a LIMIT ends", 30, query("name = 'name' limit 30")},
        {"sorted scan", rows, query("name = 'name' order by upper(code)")},
        {"indexed query", 0, query("key between 0 and 100")},
    };
    for (const Damage& d : damages) {
        std::string damaged = image;
        put(damaged, rowOf(d.key) + uint32_t(d.link), d.target < 0 ? 0 : idOf(rowOf(d.target)));
        write(damaged);
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        for (const Walk& w : walks) {
            SCOPED_TRACE(std::string(d.what) + ", " + w.what);
            std::vector<int32_t> keys;
            bool damageMet = false;
            testing::internal::CaptureStderr();
            try {
                w.walk(keys);
            } catch (const dbException& e) {
                damageMet = true;
                EXPECT_TRUE(dbIsDamage(e)) << e.what();
            }
            testing::internal::GetCapturedStderr();
            db.rollback();
            // A walk forward need not read the previous links.
            if (w.reach < 0) {
                EXPECT_EQ(damageMet, d.metBackward);
            } else if (d.link == offsetof(dbRecord, next)) {
                EXPECT_EQ(damageMet, d.key < w.reach);
            }
            std::vector<int32_t> sorted = keys;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
                << keys.size() << " rows handed out, some twice";
            if (w.reach == 0) {
                EXPECT_EQ(keys.size(), size_t(rows));
            }
        }
        db.close();
    }

    std::string cut = image;
    put(cut, rowOf(5) + offsetof(dbRecord, next), 0);
    // The same cut where the key's hash index is to be built anew.
    using L = dbMetatableLayout;
    put(cut, tableRowAt("Row") + L::header + L::elementHashTable, 0);
    expectRefusedAsItWas(cut);
}

// A read-write open that meets damage after it began writing (recovering a
// transaction a crash cut off, rewriting a table row for an index it drops)
// puts back every byte it wrote: the refused file is left as it was found.
TEST_F(DamagedFile, ARefusedOpenLeavesTheFileAsItFoundIt) {
    // A record added and flushed, never committed: the file is left dirty.
    std::string cutOff;
    {
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        Row row{1000, "cut off", u"cut off", dbRectangle{0, 0, 1, 1}};
        dbAnyReference ref;
        db.addRecord(&Row::dbDescriptor, &ref, &row);
        ASSERT_EQ(testStorage(db).file->flush(), 0);
        cutOff = bytes();
        db.rollback();
        db.close();
    }
    ASSERT_EQ(reinterpret_cast<const dbFileHeader*>(cutOff.data())->dirty, 1);
    using L = dbMetatableLayout;
    const uint32_t codeElement = tableRowAt("Row") + L::header + L::elementSize;  // code: no hash index
    uint32_t firstTable = 0;
    memcpy(&firstTable, image.data() + entry(dbMetatableId) + offsetof(dbTable, firstRow), 4);
    struct Case {
        const char* what;
        const std::string& file;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"hash table handle naming the table of tables, where no hash index is declared", image,
         [&](std::string& f) { put(f, codeElement + L::elementHashTable, dbMetatableId); }},
        {"the same in a dirty file", cutOff,
         [&](std::string& f) { put(f, codeElement + L::elementHashTable, dbMetatableId); }},
        {"hash table handle out of range, where no hash index is declared, in a dirty file", cutOff,
         [&](std::string& f) { put(f, codeElement + L::elementHashTable, 0x7FFFFFF0); }},
        {"table of tables cut after its first row in a dirty file", cutOff,
         [&](std::string& f) { put(f, entry(firstTable) + offsetof(dbRecord, next), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = c.file;
        c.damage(damaged);
        expectRefusedAsItWas(damaged);
    }
}

// The indexes Row declares: each field's index flags, and the fields listed as
// hashed and as indexed.
struct DeclaredIndexes {
    std::vector<uint32_t> flags;
    std::vector<std::string> hashed, indexed;
    bool operator==(const DeclaredIndexes&) const = default;
    friend void PrintTo(const DeclaredIndexes& d, std::ostream* out) {
        *out << "flags " << testing::PrintToString(d.flags) << ", hashed " << testing::PrintToString(d.hashed)
             << ", indexed " << testing::PrintToString(d.indexed);
    }
};
DeclaredIndexes declaredIndexes() {
    DeclaredIndexes d;
    const dbTableDescriptor& t = Row::dbDescriptor;
    for (dbFieldDescriptor* fd = t.firstField; fd != nullptr; fd = fd->nextField) d.flags.push_back(fd->indexFlags);
    for (dbFieldDescriptor* fd = t.hashedFields; fd != nullptr; fd = fd->nextHashedField) d.hashed.push_back(fd->name);
    for (dbFieldDescriptor* fd = t.indexedFields; fd != nullptr; fd = fd->nextIndexedField)
        d.indexed.push_back(fd->name);
    return d;
}

// An open takes an index the file holds for a field the program does not
// index (here name, given the key's hash table) as the field's own. That is
// the file's: once the open failed, or the database closed, the program
// declares only its own indexes, and a sound file opened next is opened as it
// is, with no index built that the program never asked for.
TEST_F(DamagedFile, AnIndexOnlyAFileHeldIsNotBuiltInTheNextFileOpened) {
    using L = dbMetatableLayout;
    const uint32_t rowTable = tableRowAt("Row");
    const uint32_t keyElement = rowTable + L::header;
    const uint32_t nameElement = rowTable + L::header + 2 * L::elementSize;
    uint32_t keyHash = 0;
    memcpy(&keyHash, image.data() + keyElement + L::elementHashTable, 4);
    ASSERT_NE(keyHash, 0u);
    const DeclaredIndexes declared = declaredIndexes();
    ASSERT_EQ(declared.hashed, std::vector<std::string>{"key"});

    struct Case {
        const char* what;
        bool opens;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"refused: the key's hash index to be built anew over a cut record chain", false,
         [&](std::string& f) {
             put(f, nameElement + L::elementHashTable, keyHash);
             put(f, keyElement + L::elementHashTable, 0);
             put(f, rowOf(5) + offsetof(dbRecord, next), 0);
         }},
        {"opened and closed", true, [&](std::string& f) { put(f, nameElement + L::elementHashTable, keyHash); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string other = image;
        c.damage(other);
        if (c.opens) {
            write(other);
            dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
            ASSERT_TRUE(db.open("Damaged", path().c_str()));
            EXPECT_NE(declaredIndexes(), declared) << "the open holds the file's index";
            db.close();
        } else {
            expectRefusedAsItWas(other);
        }
        EXPECT_EQ(declaredIndexes(), declared);

        write(image);
        dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
        ASSERT_TRUE(db.open("Damaged", path().c_str()));
        for (dbFieldDescriptor* fd = Row::dbDescriptor.firstField; fd != nullptr; fd = fd->nextField) {
            EXPECT_EQ(fd->hashTable != 0, (fd->indexFlags & fieldHashed) != 0) << fd->name;
        }
        EXPECT_EQ(declaredIndexes(), declared);
        db.close();
        EXPECT_TRUE(bytes() == image) << "the sound file is opened as it is";
    }
}

}  // namespace damaged_file_test
