// SQLite as a peer: one file in WAL mode with synchronous=FULL (a durable
// commit syncs the log once; checkpoints sync the database file now and then),
// or synchronous=OFF for the no-sync rows. Tables payee and ipayee share the
// columns; ipayee has indexes on id, amount and name. Text is stored as UTF-8
// (SQLite converts the wide values when they are bound) so that the ordering
// of name is by code point and a prefix is a key range. LIKE is made case
// sensitive, as ours is. Every statement is prepared once and reused, except
// in findByIdFreshQuery.
#include <sqlite3.h>

#include <string>

#include "bench/peers.h"

namespace {

// readRows fetches these by position, 0 for id up to 5 for stamp, so a change of order here has to
// be made there too.
constexpr const char* columns = "id, name, remark, amount, category, stamp";

// create opens the database and prepares the statements, the workloads bind and step them, and
// close finalizes them. Each statement is reset after it has run, which is what lets the next call
// bind it again.
class SqlitePeer : public BenchPeer {
public:
    // close may already have run by now. It leaves null pointers behind, so the second call does
    // nothing.
    ~SqlitePeer() override { close(); }
    const char* name() const override { return "SQLite"; }
    const char* syncsByDesign() const override { return "1 (WAL)"; }

    void create(const std::string& folder, Durability durability) override {
        check(sqlite3_open((folder + "/bench.sqlite").c_str(), &db));
        execute("PRAGMA journal_mode=WAL");
        execute(durability == Durability::full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
        execute("PRAGMA case_sensitive_like=ON");
        // A negative cache_size counts KiB instead of pages: 262144 / 1024 = 256 MB.
        execute("PRAGMA cache_size=-262144");  // 256 MB: every size fits in memory, as ours does
        for (const char* table : {"payee", "ipayee"}) {
            // An INTEGER PRIMARY KEY is SQLite's own rowid under another name. That is why insert
            // can return the last rowid as the key, and why a search by pk needs no index of its
            // own.
            execute(std::string("CREATE TABLE ") + table +
                    " (pk INTEGER PRIMARY KEY, id TEXT, name TEXT, remark TEXT, amount REAL,"
                    " category INTEGER, stamp INTEGER)");
        }
        // The indexes exist before the first row, so a bulk insert into ipayee pays for their
        // upkeep row by row within its measured time.
        execute("CREATE INDEX ipayee_id ON ipayee(id)");
        execute("CREATE INDEX ipayee_amount ON ipayee(amount)");
        execute("CREATE INDEX ipayee_name ON ipayee(name)");
        // Statements are compiled against the schema, so the tables have to exist before this
        // point.
        insertPlain = prepare("INSERT INTO payee (id, name, remark, amount, category, stamp) VALUES (?,?,?,?,?,?)");
        insertIndexed = prepare("INSERT INTO ipayee (id, name, remark, amount, category, stamp) VALUES (?,?,?,?,?,?)");
        byRowid = prepare(select("payee", "WHERE pk = ?"));
        byId = prepare(select("ipayee", "WHERE id = ?"));
        byAmount = prepare(select("ipayee", "WHERE amount BETWEEN ? AND ?"));
        byNameRange = prepare(select("ipayee", "WHERE name >= ? AND name < ?"));
        stampAfter = prepare(select("payee", "WHERE stamp > ?"));
        idLike = prepare(select("payee", "WHERE id LIKE ?"));
        nameLike = prepare(select("payee", "WHERE name LIKE ?"));
        orderStamp = prepare(select("payee", "ORDER BY stamp"));
        orderId = prepare(select("payee", "ORDER BY id"));
        orderIdTop = prepare(select("payee", "ORDER BY id DESC LIMIT 10"));
        updateAmount = prepare("UPDATE payee SET amount = ? WHERE pk = ?");
        removeRow = prepare("DELETE FROM payee WHERE pk = ?");
    }

    void close() override {
        // SQLite refuses to close a connection that still has unfinalized statements, so they go
        // first. A statement added to the class must be added to this list. Finalizing a null
        // pointer is a no-op, which covers a create that stopped halfway.
        for (sqlite3_stmt** s : {&insertPlain, &insertIndexed, &byRowid, &byId, &byAmount, &byNameRange, &stampAfter,
                                 &idLike, &nameLike, &orderStamp, &orderId, &orderIdTop, &updateAmount, &removeRow}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db != nullptr) sqlite3_close(db);
        db = nullptr;
    }

    // keysOut ends up in the order of payees: keysOut[i] is the key of payees[i].
    void insertAll(const std::vector<PayeeData>& payees, bool indexed, std::vector<uint64_t>& keysOut) override {
        execute("BEGIN");
        keysOut.clear();
        keysOut.reserve(payees.size());
        for (const PayeeData& p : payees) keysOut.push_back(insert(indexed ? insertIndexed : insertPlain, p));
        execute("COMMIT");
    }

    void insertOne(const PayeeData& payee) override {
        execute("BEGIN");
        insert(insertPlain, payee);
        execute("COMMIT");
    }

    void updateOne(uint64_t key, double amount) override {
        execute("BEGIN");
        sqlite3_bind_double(updateAmount, 1, amount);
        sqlite3_bind_int64(updateAmount, 2, sqlite3_int64(key));
        stepDone(updateAmount);
        execute("COMMIT");
    }

    void removeOne(uint64_t key) override {
        execute("BEGIN");
        sqlite3_bind_int64(removeRow, 1, sqlite3_int64(key));
        stepDone(removeRow);
        execute("COMMIT");
    }

    ReadResult lookupByKey(const std::vector<uint64_t>& keys) override {
        return forEachInTransaction(byRowid, keys,
                                    [this](uint64_t key) { sqlite3_bind_int64(byRowid, 1, sqlite3_int64(key)); });
    }

    ReadResult scanStampAfter(int32_t stamp) override {
        // There is no BEGIN here: a lone SELECT runs in a read transaction that SQLite opens and
        // ends by itself.
        sqlite3_bind_int(stampAfter, 1, stamp);
        return readRows(stampAfter);
    }
    ReadResult scanIdContaining(const std::string& part) override {
        // The part goes into the pattern unescaped, so a % or _ in it would act as a wildcard.
        const std::string pattern = "%" + part + "%";
        sqlite3_bind_text(idLike, 1, pattern.data(), int(pattern.size()), SQLITE_TRANSIENT);
        return readRows(idLike);
    }
    ReadResult scanNameContaining(const std::u16string& part) override {
        const std::u16string pattern = u"%" + part + u"%";
        bindWide(nameLike, 1, pattern);
        return readRows(nameLike);
    }
    ReadResult orderByStamp() override { return readRows(orderStamp); }
    ReadResult orderById() override { return readRows(orderId); }
    ReadResult orderByIdDescendingFirstTen() override { return readRows(orderIdTop); }

    ReadResult findById(const std::vector<std::string>& ids) override {
        return forEachInTransaction(byId, ids, [this](const std::string& id) {
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying. The id lives in the
            // caller's vector, and readRows clears the binding before the next item.
            sqlite3_bind_text(byId, 1, id.data(), int(id.size()), SQLITE_STATIC);
        });
    }

    ReadResult findByIdFreshQuery(const std::vector<std::string>& ids) override {
        ReadResult r;
        execute("BEGIN");
        const std::string text = select("ipayee", "WHERE id = ?");
        for (const std::string& id : ids) {
            // The SQL text is built once, but compiling and finalizing happen for each id, so the
            // time per select includes the compilation that findById avoids.
            sqlite3_stmt* s = prepare(text);
            sqlite3_bind_text(s, 1, id.data(), int(id.size()), SQLITE_STATIC);
            r += readRows(s);
            sqlite3_finalize(s);
        }
        execute("COMMIT");
        return r;
    }

    ReadResult amountBetween(const std::vector<AmountRange>& ranges) override {
        return forEachInTransaction(byAmount, ranges, [this](const AmountRange& range) {
            sqlite3_bind_double(byAmount, 1, range.low);
            sqlite3_bind_double(byAmount, 2, range.high);
        });
    }

    ReadResult namePrefix(const std::vector<std::u16string>& prefixes) override {
        std::u16string after;
        return forEachInTransaction(byNameRange, prefixes, [&](const std::u16string& prefix) {
            after = prefix;
            // The prefix becomes the half-open key range from itself to the same text with its
            // last character raised by one: "ab" searches from "ab" up to, but not including,
            // "ac". This lets the name index answer it. The prefix must not be empty, since back()
            // needs a character.
            after.back() = char16_t(after.back() + 1);  // no surrogates in the generated names
            bindWide(byNameRange, 1, prefix);
            bindWide(byNameRange, 2, after);
        });
    }

private:
    static std::string select(const char* table, const char* rest) {
        return std::string("SELECT ") + columns + " FROM " + table + " " + rest;
    }

    void check(int rc) {
        // Stepping reports success as ROW or DONE instead of OK, so all three pass and anything
        // else throws.
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            throw std::runtime_error(std::string("SQLite: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        }
    }
    void execute(const std::string& sql) { check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)); }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        // The length passed includes the terminating zero of c_str().
        check(sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()) + 1, &s, nullptr));
        return s;
    }
    void stepDone(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        // The reset comes before the check, so that a failed step does not leave the statement
        // active when check throws.
        sqlite3_reset(s);
        check(rc);
    }
    static void bindWide(sqlite3_stmt* s, int index, const std::u16string& text) {
        // The length is in bytes, two for each char16_t: a name of three units passes 6. SQLite
        // takes its own copy, so text may be a temporary.
        sqlite3_bind_text16(s, index, text.data(), int(text.size() * 2), SQLITE_TRANSIENT);
    }

    uint64_t insert(sqlite3_stmt* s, const PayeeData& p) {
        // stepDone resets the statement but leaves its bindings in place. The pointer to this id
        // is not read again, because each insert binds all six values anew before it steps.
        sqlite3_bind_text(s, 1, p.id.data(), int(p.id.size()), SQLITE_STATIC);
        bindWide(s, 2, p.name);
        bindWide(s, 3, p.remark);
        sqlite3_bind_double(s, 4, p.amount);
        // The stored number is one above the value in PayeeData, so 0 is stored as 1.
        sqlite3_bind_int(s, 5, int(p.category) + 1);
        sqlite3_bind_int(s, 6, p.stamp);
        stepDone(s);
        return uint64_t(sqlite3_last_insert_rowid(db));
    }

    // Runs the statement once per item, after bind(item), in one transaction.
    template <class Item, class Bind>
    ReadResult forEachInTransaction(sqlite3_stmt* s, const std::vector<Item>& items, Bind bind) {
        ReadResult r;
        execute("BEGIN");
        for (const Item& item : items) {
            // Binding is needed for each item, since readRows clears the bindings when it is done.
            bind(item);
            r += readRows(s);
        }
        execute("COMMIT");
        return r;
    }

    // Steps through every row, reading each column as an application would
    // (texts in the stored encoding, so SQLite converts nothing).
    ReadResult readRows(sqlite3_stmt* s) {
        ReadResult r;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const unsigned char* id = sqlite3_column_text(s, 0);
            const unsigned char* name = sqlite3_column_text(s, 1);
            const unsigned char* remark = sqlite3_column_text(s, 2);
            r.amountSum += sqlite3_column_double(s, 3);
            const int category = sqlite3_column_int(s, 4);
            const int stamp = sqlite3_column_int(s, 5);
            r.rows += 1;
            // The inserts fill every column, so a null text or a negative number means a broken
            // read. The test also puts each fetched value to use.
            if (id == nullptr || name == nullptr || remark == nullptr || category < 0 || stamp < 0) {
                throw std::runtime_error("SQLite: a row without its values");
            }
        }
        // Resetting ends the statement's read and makes it ready for the next use. Clearing drops
        // pointers bound as SQLITE_STATIC before their strings can go away. rc was saved earlier,
        // so a failed step is still reported afterwards.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        check(rc);
        return r;
    }

    sqlite3* db = nullptr;
    sqlite3_stmt *insertPlain = nullptr, *insertIndexed = nullptr, *byRowid = nullptr, *byId = nullptr,
                 *byAmount = nullptr, *byNameRange = nullptr, *stampAfter = nullptr, *idLike = nullptr,
                 *nameLike = nullptr, *orderStamp = nullptr, *orderId = nullptr, *orderIdTop = nullptr,
                 *updateAmount = nullptr, *removeRow = nullptr;
};

}  // namespace

std::unique_ptr<BenchPeer> makeSqlitePeer() { return std::make_unique<SqlitePeer>(); }
