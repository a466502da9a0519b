// LMDB as a peer: a key-value store has no query language, so each workload is
// the code an application would write on it. Records live under 32-bit
// integer keys handed out in increasing order (bulk loads append); the indexed
// table keeps three secondary databases from key to record key: id (unique),
// amount (8 bytes that sort like the double) and name (UTF-16 big-endian, so
// byte order is code-unit order and a prefix is a key range). Scans walk the
// records with a cursor and test each one; ORDER BY collects, sorts and visits
// (with LIMIT it keeps only the best rows, in a bounded heap).
// A commit syncs the data and then the meta page (MDB_NOSYNC for no sync).
#include <lmdb.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/peers.h"

namespace {

// A stored record: fixed part, then id bytes, name and remark units.
struct StoredHeader {
    double amount;
    int32_t stamp;
    uint32_t category;
    // idLength counts bytes; nameLength and remarkLength count 16-bit units, so decode doubles
    // them to step through the bytes.
    uint16_t idLength, nameLength, remarkLength;
};

// The string members point into LMDB's own memory instead of owning a copy, so a view may be used
// only until its transaction ends.
struct RecordView {
    double amount;
    int32_t stamp;
    uint32_t category;
    std::string_view id;
    std::u16string_view name;
    std::u16string_view remark;
};

// Lays a record out as one value without separators, since the header's lengths tell decode where
// each part starts. With a 24-byte header, an id of 8 characters, a name of 3 and a remark of 10
// take 24 + 8 + 2 * 13 = 58 bytes.
std::string encode(const PayeeData& p) {
    StoredHeader h{
        p.amount, p.stamp, p.category + 1, uint16_t(p.id.size()), uint16_t(p.name.size()), uint16_t(p.remark.size())};
    std::string bytes(sizeof h + p.id.size() + 2 * (p.name.size() + p.remark.size()), '\0');
    char* out = bytes.data();
    memcpy(out, &h, sizeof h);
    out += sizeof h;
    memcpy(out, p.id.data(), p.id.size());
    out += p.id.size();
    memcpy(out, p.name.data(), 2 * p.name.size());
    out += 2 * p.name.size();
    memcpy(out, p.remark.data(), 2 * p.remark.size());
    return bytes;
}

// LMDB keeps values at even addresses and the header and ids have even
// lengths, so the wide views are aligned.
RecordView decode(const MDB_val& value) {
    // The header is copied out because the value is sure of even alignment only, too little for
    // reading a double in place.
    StoredHeader h;
    memcpy(&h, value.mv_data, sizeof h);
    const char* p = static_cast<const char*>(value.mv_data) + sizeof h;
    RecordView v{h.amount, h.stamp, h.category, {p, h.idLength}, {}, {}};
    p += h.idLength;
    v.name = {reinterpret_cast<const char16_t*>(p), h.nameLength};
    p += 2 * h.nameLength;
    v.remark = {reinterpret_cast<const char16_t*>(p), h.remarkLength};
    return v;
}

// Turns a double into 8 bytes whose memcmp order is numeric order. A positive number gets its sign
// bit set, which puts it above the negatives; a negative one has all its bits flipped, because a
// larger magnitude must sort lower. So -2.0 (C000...) becomes 3FFF..., -1.0 (BFF0...) becomes
// 400F... and 1.0 (3FF0...) becomes BFF0..., in rising order.
std::string amountKey(double amount) {
    uint64_t bits;
    memcpy(&bits, &amount, 8);
    bits = (bits & (1ull << 63)) ? ~bits : bits | (1ull << 63);
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i) key[i] = char(bits >> (56 - 8 * i));
    return key;
}

// Writes each unit high byte first: U+5F20 gives 5F 20. On a little-endian machine the raw units
// would give 20 5F and sort by the wrong byte.
std::string nameKey(std::u16string_view name) {
    std::string key(2 * name.size(), '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        key[2 * i] = char(name[i] >> 8);
        key[2 * i + 1] = char(name[i] & 0xFF);
    }
    return key;
}

// The result borrows the string's bytes, so the string has to stay alive and unchanged until the
// LMDB call is done.
MDB_val valueOf(const std::string& bytes) { return {bytes.size(), const_cast<char*>(bytes.data())}; }

// Inserts go through put, while updates and removals change the plain table directly; each commit
// ends one write transaction. Reads hold a ReadTransaction for their whole length: key lookups use
// get, full passes use scan or ordered, and index queries find record keys through byId or
// walkIndex and then call get. create has to run first, since it opens the environment and the
// database handles.
class LmdbPeer : public BenchPeer {
public:
    ~LmdbPeer() override { close(); }
    const char* name() const override { return "LMDB"; }
    const char* syncsByDesign() const override { return "2 (the second an O_DSYNC write)"; }

    void create(const std::string& folder, Durability durability) override {
        check(mdb_env_create(&env));
        check(mdb_env_set_maxdbs(env, 8));
        // The map size, 16 GiB here, is the most the database can grow to; a write that needs more
        // fails with MDB_MAP_FULL.
        check(mdb_env_set_mapsize(env, size_t(16) << 30));
        check(mdb_env_open(env, folder.c_str(), durability == Durability::noSync ? MDB_NOSYNC : 0, 0600));
        MDB_txn* txn = begin(0);
        check(mdb_dbi_open(txn, "payee", MDB_CREATE | MDB_INTEGERKEY, &plain));
        check(mdb_dbi_open(txn, "ipayee", MDB_CREATE | MDB_INTEGERKEY, &indexed));
        check(mdb_dbi_open(txn, "ipayee.id", MDB_CREATE, &byId));
        // MDB_DUPSORT lets several records share one amount or name, and MDB_DUPFIXED fits because
        // each entry is a 4-byte record key. byId has neither, as an id names one record.
        check(mdb_dbi_open(txn, "ipayee.amount", MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED, &byAmount));
        check(mdb_dbi_open(txn, "ipayee.name", MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED, &byName));
        // Later transactions can use the new handles only once this one has committed.
        check(mdb_txn_commit(txn));
        nextKey = 1;
    }

    void close() override {
        // With env cleared, the destructor's call after an explicit close does nothing.
        if (env != nullptr) mdb_env_close(env);
        env = nullptr;
    }

    void insertAll(const std::vector<PayeeData>& payees, bool indexedTable, std::vector<uint64_t>& keysOut) override {
        MDB_txn* txn = begin(0);
        keysOut.clear();
        keysOut.reserve(payees.size());
        for (const PayeeData& p : payees) keysOut.push_back(put(txn, p, indexedTable));
        check(mdb_txn_commit(txn));
    }

    void insertOne(const PayeeData& payee) override {
        MDB_txn* txn = begin(0);
        put(txn, payee, false);
        check(mdb_txn_commit(txn));
    }

    void updateOne(uint64_t key, double amount) override {
        MDB_txn* txn = begin(0);
        uint32_t k = uint32_t(key);
        MDB_val keyValue{sizeof k, &k}, value;
        check(mdb_get(txn, plain, &keyValue, &value));
        // The value from mdb_get lies in LMDB's map, which is read-only here, and holds only until
        // the next write in the transaction, so the amount is changed in a copy of the whole
        // record.
        std::string bytes(static_cast<const char*>(value.mv_data), value.mv_size);
        memcpy(bytes.data() + offsetof(StoredHeader, amount), &amount, sizeof amount);
        MDB_val changed = valueOf(bytes);
        check(mdb_put(txn, plain, &keyValue, &changed, 0));
        check(mdb_txn_commit(txn));
    }

    void removeOne(uint64_t key) override {
        MDB_txn* txn = begin(0);
        uint32_t k = uint32_t(key);
        MDB_val keyValue{sizeof k, &k};
        check(mdb_del(txn, plain, &keyValue, nullptr));
        check(mdb_txn_commit(txn));
    }

    ReadResult lookupByKey(const std::vector<uint64_t>& keys) override {
        ReadTransaction txn(*this);
        ReadResult r;
        for (uint64_t key : keys) r += get(txn.txn, plain, uint32_t(key));
        return r;
    }

    ReadResult scanStampAfter(int32_t stamp) override {
        return scan([stamp](const RecordView& v) { return v.stamp > stamp; });
    }
    ReadResult scanIdContaining(const std::string& part) override {
        return scan([&part](const RecordView& v) { return v.id.find(part) != std::string_view::npos; });
    }
    ReadResult scanNameContaining(const std::u16string& part) override {
        return scan([&part](const RecordView& v) { return v.name.find(part) != std::u16string_view::npos; });
    }

    ReadResult orderByStamp() override {
        return ordered([](const RecordView& a, const RecordView& b) { return a.stamp < b.stamp; }, 0);
    }
    ReadResult orderById() override {
        return ordered([](const RecordView& a, const RecordView& b) { return a.id < b.id; }, 0);
    }
    ReadResult orderByIdDescendingFirstTen() override {
        return ordered([](const RecordView& a, const RecordView& b) { return a.id > b.id; }, 10);
    }

    ReadResult findById(const std::vector<std::string>& ids) override {
        ReadTransaction txn(*this);
        ReadResult r;
        // Each id takes two lookups: byId gives the record key, then indexed gives the record. An
        // unknown id adds nothing.
        for (const std::string& id : ids) {
            MDB_val key = valueOf(id), value;
            if (mdb_get(txn.txn, byId, &key, &value) == MDB_NOTFOUND) continue;
            uint32_t k;
            memcpy(&k, value.mv_data, sizeof k);
            r += get(txn.txn, indexed, k);
        }
        return r;
    }

    ReadResult findByIdFreshQuery(const std::vector<std::string>&) override { throw NotAvailable("no query language"); }

    ReadResult amountBetween(const std::vector<AmountRange>& ranges) override {
        ReadTransaction txn(*this);
        ReadResult r;
        for (const AmountRange& range : ranges) {
            const std::string low = amountKey(range.low), high = amountKey(range.high);
            r += walkIndex(txn.txn, byAmount, low,
                           [&high](const MDB_val& key) { return memcmp(key.mv_data, high.data(), 8) <= 0; });
        }
        return r;
    }

    ReadResult namePrefix(const std::vector<std::u16string>& prefixes) override {
        ReadTransaction txn(*this);
        ReadResult r;
        for (const std::u16string& prefix : prefixes) {
            const std::string low = nameKey(prefix);
            r += walkIndex(txn.txn, byName, low, [&low](const MDB_val& key) {
                // The length test comes first so that memcmp never reads past a key shorter than
                // the prefix.
                return key.mv_size >= low.size() && memcmp(key.mv_data, low.data(), low.size()) == 0;
            });
        }
        return r;
    }

private:
    // Keeps one read snapshot open for a whole query and ends it in the destructor, also when a
    // check throws on the way. Abort is enough, since a read has nothing to commit.
    struct ReadTransaction {
        explicit ReadTransaction(LmdbPeer& peer) : txn(peer.begin(MDB_RDONLY)) {}
        ~ReadTransaction() { mdb_txn_abort(txn); }
        MDB_txn* txn;
    };

    static void check(int rc) {
        if (rc != MDB_SUCCESS) throw std::runtime_error(std::string("LMDB: ") + mdb_strerror(rc));
    }
    MDB_txn* begin(unsigned flags) {
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(env, nullptr, flags, &txn));
        return txn;
    }

    uint64_t put(MDB_txn* txn, const PayeeData& p, bool indexedTable) {
        // Both tables draw from one counter, so a table may have gaps in its keys, but they still
        // rise within it, as MDB_APPEND demands.
        uint32_t k = nextKey++;
        const std::string bytes = encode(p);
        MDB_val key{sizeof k, &k}, value = valueOf(bytes);
        check(mdb_put(txn, indexedTable ? indexed : plain, &key, &value, MDB_APPEND));
        if (indexedTable) {
            MDB_val recordKey{sizeof k, &k};
            MDB_val idKey = valueOf(p.id);
            // A second record with the same id gets MDB_KEYEXIST here, and check throws before the
            // commit; without the flag it would quietly take over the id's entry.
            check(mdb_put(txn, byId, &idKey, &recordKey, MDB_NOOVERWRITE));
            const std::string amount = amountKey(p.amount), name = nameKey(p.name);
            MDB_val amountValue = valueOf(amount), nameValue = valueOf(name);
            check(mdb_put(txn, byAmount, &amountValue, &recordKey, 0));
            check(mdb_put(txn, byName, &nameValue, &recordKey, 0));
        }
        return k;
    }

    static ReadResult visit(const RecordView& v) { return {1, v.amount}; }

    ReadResult get(MDB_txn* txn, MDB_dbi dbi, uint32_t k) {
        MDB_val key{sizeof k, &k}, value;
        if (mdb_get(txn, dbi, &key, &value) == MDB_NOTFOUND) return {};
        return visit(decode(value));
    }

    template <class Predicate>
    ReadResult scan(Predicate matches) {
        ReadTransaction txn(*this);
        MDB_cursor* cursor = nullptr;
        check(mdb_cursor_open(txn.txn, plain, &cursor));
        ReadResult r;
        MDB_val key, value;
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
            const RecordView v = decode(value);
            if (matches(v)) r += visit(v);
        }
        // The end of a read-only transaction does not free its cursors, so this one is closed by
        // hand first.
        mdb_cursor_close(cursor);
        return r;
    }

    template <class Less>
    ReadResult ordered(Less less, size_t limit) {
        // The collected rows are views, so the transaction has to stay open through the sort and
        // the final visits.
        ReadTransaction txn(*this);
        MDB_cursor* cursor = nullptr;
        check(mdb_cursor_open(txn.txn, plain, &cursor));
        std::vector<RecordView> rows;
        MDB_val key, value;
        // With a limit only the best `limit` rows are kept, in a heap whose
        // top is the worst of them, as an application would write it.
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
            const RecordView v = decode(value);
            if (limit == 0 || rows.size() < limit) {
                rows.push_back(v);
                if (limit != 0) std::push_heap(rows.begin(), rows.end(), less);
            } else if (less(v, rows.front())) {
                // The new row comes before the worst one kept. pop_heap moves that worst row to
                // the back, where it is overwritten, and push_heap restores the heap. With
                // P0000001 to P0000010 held in descending order, P0000001 is on top, and P0000011
                // takes its place.
                std::pop_heap(rows.begin(), rows.end(), less);
                rows.back() = v;
                std::push_heap(rows.begin(), rows.end(), less);
            }
        }
        mdb_cursor_close(cursor);
        if (limit != 0) {
            std::sort_heap(rows.begin(), rows.end(), less);
        } else {
            std::sort(rows.begin(), rows.end(), less);
        }
        ReadResult r;
        for (const RecordView& v : rows) r += visit(v);
        return r;
    }

    // Visits the records named by an index from the first key at or after
    // low while inRange holds.
    template <class InRange>
    ReadResult walkIndex(MDB_txn* txn, MDB_dbi index, const std::string& low, InRange inRange) {
        MDB_cursor* cursor = nullptr;
        check(mdb_cursor_open(txn, index, &cursor));
        ReadResult r;
        MDB_val key = valueOf(low), value;
        // MDB_NEXT also steps through the record keys stored under one index key, so records with
        // equal amounts are each visited. The cursor overwrites key with the one it found, and
        // that is what inRange tests.
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_SET_RANGE); rc == MDB_SUCCESS && inRange(key);
             rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
            uint32_t k;
            memcpy(&k, value.mv_data, sizeof k);
            r += get(txn, indexed, k);
        }
        mdb_cursor_close(cursor);
        return r;
    }

    MDB_env* env = nullptr;
    MDB_dbi plain = 0, indexed = 0, byId = 0, byAmount = 0, byName = 0;
    uint32_t nextKey = 1;
};

}  // namespace

std::unique_ptr<BenchPeer> makeLmdbPeer() { return std::make_unique<LmdbPeer>(); }
