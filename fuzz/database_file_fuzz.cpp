// Damages a small real database file and then uses it as the program would,
// once in each access type: opens it, walks every table, runs indexed and
// unindexed queries and, where the access type may write, adds, removes and
// updates records, rolls back, commits and closes. Whatever the damage, the
// engine refuses the file or reports an error, or reads a consistent state:
// it never crashes, hangs (libFuzzer's -timeout) or reads outside the file
// (the sanitizers); a file it refuses is left byte for byte as it was, and
// so is every file an access type that may not write has opened.
//
// The seed file has one table with a hashed and T-tree indexed integer, a
// T-tree indexed 8-bit text, a hashed wide text, a plain real and an R-tree
// indexed rectangle, 60 records, committed and cleanly closed.
//
// Input: a list of 8-byte changes, each {uint32 place, uint8 what, uint8 a,
// uint16 b}. The top two bits of `what` aim the place at the header, the
// index entries in use, the objects, or anywhere; its low bits pick the
// change: flip the bits a of a byte, set a 32-bit word to an extreme value or
// b, cut the file short, or copy a word from elsewhere in the file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/error.h"
#include "engine/field_descriptor.h"
#include "engine/file_header.h"
#include "engine/query.h"
#include "engine/rectangle.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "fuzz/sandbox.h"

namespace fs = std::filesystem;

namespace {

struct Row {
    int32_t key;
    const char* code;
    const char16_t* name;
    double amount;
    dbRectangle area;
    static dbTableDescriptor dbDescriptor;
};

template <class T>
dbFieldDescriptor* field(const char* name, size_t offset, uint32_t flags) {
    return new dbFieldDescriptor(name, offset, sizeof(T), flags);
}

dbTableDescriptor Row::dbDescriptor("Row", nullptr, sizeof(Row), [] {
    dbFieldDescriptor* list = describeInt4Field(field<int32_t>("key", offsetof(Row, key), fieldHashed | fieldIndexed));
    list = joinFieldLists(list, describeStringField(field<const char*>("code", offsetof(Row, code), fieldIndexed)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("name", offsetof(Row, name), fieldHashed)));
    list = joinFieldLists(list, describeReal8Field(field<double>("amount", offsetof(Row, amount), 0)));
    return joinFieldLists(list, describeRectangleField(field<dbRectangle>("area", offsetof(Row, area), fieldIndexed)));
});

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void addRow(dbDatabase& db, int32_t key) {
    const std::string code = "c" + std::to_string(key * 7 % 61);
    std::u16string name = u"n";
    for (char c : std::to_string(key % 13)) name += char16_t(c);
    Row row{key, code.c_str(), name.c_str(), key * 1.5, dbRectangle{key, key, key + 3, key + 2}};
    dbAnyReference ref;
    db.addRecord(&Row::dbDescriptor, &ref, &row);
}

// Puts bytes into the file at path over what it held, keeping its pages.
void overwrite(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) abort();
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
        ::ftruncate(fd, off_t(bytes.size())) != 0) {
        abort();
    }
    ::close(fd);
}

// The seed image, and where its parts lie.
struct Seed {
    std::string bytes;
    uint32_t indexOffset[2];
    uint32_t idsUsed;
    uint32_t objectsStart;
    uint32_t used;
};

const Seed& seed() {
    static const Seed s = [] {
        const fs::path path = sandbox() / "seed.kvx";
        {
            dbDatabase db(dbDatabase::accessReadWrite, 0, 1048576, 0, 1);
            if (!db.open("seed", path.c_str())) abort();
            for (int32_t key = 0; key < 60; key++) addRow(db, key);
            db.commit();
            db.close();
        }
        Seed made;
        made.bytes = readFile(path);
        fs::remove(path);
        fs::remove(path.string() + ".lock");
        dbFileHeader h;
        memcpy(&h, made.bytes.data(), sizeof h);
        made.indexOffset[0] = h.roots[0].indexOffset;
        made.indexOffset[1] = h.roots[1].indexOffset;
        made.idsUsed = h.roots[h.currentRoot].idsUsed;
        made.objectsStart = h.roots[1].indexOffset + 4 * h.roots[1].indexCapacity;
        made.used = h.used;
        return made;
    }();
    return s;
}

uint32_t extreme(uint8_t a, uint16_t b, uint32_t fileSize) {
    const uint32_t values[] = {0,    1,    2,       0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, fileSize,         fileSize + 16,
                               8194, 8193, 0x10000, 125,        126,        b,          uint32_t(b) << 16};
    return values[a % (sizeof values / sizeof values[0])];
}

// Applies the changes of data to image; the size the file is cut to, if any.
size_t damage(std::string& image, const uint8_t* data, size_t size) {
    const Seed& s = seed();
    size_t length = image.size();
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint32_t place;
        memcpy(&place, data + at, 4);
        const uint8_t what = data[at + 4], a = data[at + 5];
        uint16_t b;
        memcpy(&b, data + at + 6, 2);
        switch (what >> 6) {
            case 0: place %= sizeof(dbFileHeader); break;
            case 1: {
                const uint32_t root = place & 1;
                place = s.indexOffset[root] + 4 * ((place >> 1) % s.idsUsed) + (place >> 20) % 4;
                break;
            }
            case 2: place = s.objectsStart + place % (s.used - s.objectsStart); break;
            default: place %= uint32_t(image.size()); break;
        }
        switch (what & 3) {
            case 0: image[place] = char(image[place] ^ (a == 0 ? 1 : a)); break;
            case 1: {
                const uint32_t word = extreme(a, b, uint32_t(image.size()));
                const size_t aligned = std::min<size_t>(place & ~3u, image.size() - 4);
                memcpy(&image[aligned], &word, 4);
                break;
            }
            case 2: length = std::min<size_t>(length, place); break;
            default: {
                const size_t from = (size_t(b) << 4) % (image.size() - 4);
                const size_t aligned = std::min<size_t>(place & ~3u, image.size() - 4);
                memmove(&image[aligned], &image[from], 4);
                break;
            }
        }
    }
    return length;
}

// Runs one use; an engine error ends it and rolls back.
template <class Use>
void attempt(dbDatabase& db, Use use) {
    try {
        use();
    } catch (const dbException&) {
        try {
            db.rollback();
        } catch (const dbException&) {
        }
    }
}

int countQuery(dbDatabase& db, const char* text) {
    dbQuery query(text);
    dbCursor<Row> cursor;
    int n = 0;
    if (cursor.select(query) > 0) {
        do {
            n++;
        } while (cursor.next() != nullptr);
    }
    return n;
}

// Opens the file at path in one access type and uses it; the file is left
// as `image` where the open was refused or may not write.
void openAndUse(const fs::path& path, std::string_view image, dbDatabase::dbAccessType access) {
    const bool writable = access == dbDatabase::accessReadWrite || access == dbDatabase::accessConcurrentUpdate;
    dbDatabase db(access, 0, 1048576, 0, 1);
    if (!db.open("damaged", path.c_str())) {
        // A refused file is left exactly as it was found.
        if (readFile(path) != image) abort();
        return;
    }
    attempt(db, [&] {
        dbCursor<Row> all;
        if (all.selectAll() > 0) {
            while (all.next() != nullptr) {
            }
        }
    });
    attempt(db, [&] { countQuery(db, "key = 17"); });
    attempt(db, [&] { countQuery(db, "key between 10 and 30 order by key desc"); });
    attempt(db, [&] { countQuery(db, "code like 'c1%'"); });
    attempt(db, [&] { countQuery(db, "name = 'n5'"); });
    attempt(db, [&] { countQuery(db, "amount > 20 order by code"); });
    attempt(db, [&] { countQuery(db, "key > 40 and amount < 80"); });
    // Texts read by the evaluator itself, in a condition and a sort key.
    attempt(db, [&] { countQuery(db, "upper(code) like 'C1%' or name || 'x' = 'n5x' order by upper(code)"); });
    if (!writable) {
        attempt(db, [&] { db.close(); });
        db.closeIfOpened();
        if (readFile(path) != image) abort();
        return;
    }
    attempt(db, [&] {
        addRow(db, 1000);
        dbQuery three("key = 3");
        dbCursor<Row> first(cursorForUpdate);
        if (first.select(three) > 0) first.removeCurrent();
        db.commit();
    });
    // Updates move every index key of the rows (hash, T-tree, R-tree) and
    // change their sizes; taken back once, then committed.
    for (const bool keep : {false, true}) {
        attempt(db, [&] {
            dbQuery some("key between 20 and 24");
            dbCursor<Row> rows(cursorForUpdate);
            if (rows.select(some) > 0) {
                do {
                    Row* row = rows.get();
                    const std::string code = std::string(row->code) + "-updated";
                    row->key += 100;
                    row->code = code.c_str();
                    row->name = u"moved";
                    row->area = dbRectangle{row->key, 0, row->key + 1, 1};
                    rows.update();
                } while (rows.next() != nullptr);
            }
            if (keep) {
                db.commit();
            } else {
                db.rollback();
            }
        });
    }
    attempt(db, [&] { db.close(); });
    db.closeIfOpened();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    seed();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both the image and the file are reused from run to run: a fresh 1 MB
    // buffer and a file written from nothing cost more page faults than the
    // engine's work on them.
    static std::string image;
    image.assign(seed().bytes);
    const size_t length = damage(image, data, size);
    const std::string_view damaged(image.data(), length);
    const fs::path path = sandbox() / "damaged.kvx";
    // The writable types last: their writes change the file.
    for (const dbDatabase::dbAccessType access : {dbDatabase::accessReadOnly, dbDatabase::accessConcurrentRead,
                                                  dbDatabase::accessReadWrite, dbDatabase::accessConcurrentUpdate}) {
        overwrite(path, damaged);
        openAndUse(path, damaged, access);
    }
    return 0;
}
