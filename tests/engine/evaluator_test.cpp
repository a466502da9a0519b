// Condition evaluator: real query texts compiled against small record types
// and evaluated on records laid out in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/comparators.h"
#include "engine/database.h"
#include "engine/evaluator.h"
#include "engine/file_header.h"
#include "engine/method_trampoline.h"
#include "engine/symbol_table.h"
#include "engine/unaligned.h"
#include "tests/engine/query_test_support.h"
#include "tests/engine/storage_fixture.h"
#include "tests/support/database_test_access.h"

namespace {

// Records by object id, each a stored record image (header included).
class MemoryRecords : public dbRecordSource {
public:
    template <class T>
    oid_t add(T& object) {
        dbTableDescriptor& table = T::dbDescriptor;
        size_t size = table.recordSize(&object);
        std::vector<char> image(size, 0);
        dbFieldDescriptor::storeRecordFields(table.columns, image.data(), &object, size_t(table.fixedSize),
                                             dbFieldDescriptor::Insert);
        storeUnaligned<uint32_t>(image.data(), uint32_t(size));
        oid_t id = nextId++;
        images[id] = std::move(image);
        return id;
    }

    // A copy of a record's image, changed by damage, under a new id.
    oid_t addDamaged(oid_t id, const std::function<void(std::vector<char>&)>& damage) {
        std::vector<char> image = images.at(id);
        damage(image);
        oid_t copy = nextId++;
        images[copy] = std::move(image);
        return copy;
    }

    const char* recordBytes(oid_t id) override {
        auto it = images.find(id);
        if (it == images.end()) throw dbException(dbErrorCode::DeletedObject);
        return it->second.data();
    }
    oid_t firstRow() override { return first; }
    oid_t lastRow() override { return last; }

    oid_t first = 0;
    oid_t last = 0;

private:
    std::map<oid_t, std::vector<char>> images;
    oid_t nextId = 100;
};

// A table with a case-insensitive text next to a plain one.
struct QNoCase {
    const char* code;
    const char* plain;
    static dbTableDescriptor dbDescriptor;
};
dbFieldDescriptor* describeQNoCase() {
    return joinFieldLists(describeStringField(new dbFieldDescriptor("code", offsetof(QNoCase, code),
                                                                    sizeof(const char*), fieldCaseInsensitive)),
                          describeStringField(Q_FIELD(QNoCase, plain)));
}
dbTableDescriptor QNoCase::dbDescriptor("QNoCase", nullptr, sizeof(QNoCase), describeQNoCase);

// Method fields whose accessor returns a new text (allocated with new[]):
// the record's code in angle brackets, as 8-bit or wide text.
template <class Unit>
class BracketedCode : public dbAnyMethodTrampoline {
public:
    using dbAnyMethodTrampoline::dbAnyMethodTrampoline;
    void invoke(const void* record, void* result) override {
        const char* pair = static_cast<const char*>(record) + cls->storedOffset;
        const char* code = static_cast<const char*>(record) + loadUnaligned<int32_t>(pair + 4);
        size_t length = strlen(code);
        Unit* text = new Unit[length + 3];
        text[0] = '<';
        for (size_t i = 0; i < length; i++) text[i + 1] = Unit(code[i]);
        text[length + 1] = '>';
        text[length + 2] = 0;
        memcpy(result, &text, sizeof text);
    }
    dbAnyMethodTrampoline* optimize() override { return this; }
};

struct QLabel {
    const char* code;
    static dbTableDescriptor dbDescriptor;
};
template <class Unit>
dbFieldDescriptor* describeTextMethod(const char* name, int32_t type) {
    auto* fd = new dbFieldDescriptor(name);
    fd->type = fd->appType = type;
    fd->storedSize = 0;
    fd->method = new BracketedCode<Unit>(fd);
    return fd;
}
dbFieldDescriptor* describeQLabel() {
    return joinFieldLists(joinFieldLists(describeStringField(Q_FIELD(QLabel, code)),
                                         describeTextMethod<char>("bracketed", dbField::tpMethodString)),
                          describeTextMethod<char16_t>("wideBracketed", dbField::tpMethodWString));
}
dbTableDescriptor QLabel::dbDescriptor("QLabel", nullptr, sizeof(QLabel), describeQLabel);

class Evaluator : public ::testing::Test {
protected:
    // "true", "false", or the formatted error.
    std::string run(dbQuery& query, oid_t id, dbTableDescriptor& table = QPayee::dbDescriptor,
                    const void* parameterBase = nullptr) {
        if (query.tree == nullptr) {
            CompileResult compiled = compileQuery(query, table);
            if (!compiled.message.empty()) return "compile error: " + compiled.message;
        }
        try {
            return evaluateCondition(&db, records, query.tree, id, parameterBase) ? "true" : "false";
        } catch (const dbException& e) {
            char text[256];
            db.formatError(text, sizeof text, e.code(), e.getMessage(), e.argument);
            return text;
        }
    }
    std::string run(const char* text, oid_t id, dbTableDescriptor& table = QPayee::dbDescriptor) {
        dbQuery query(text);
        return run(query, id, table);
    }

    struct Case {
        const char* text;
        const char* outcome;
    };
    void expectOutcomes(const Case* cases, size_t count, oid_t id) {
        for (size_t i = 0; i < count; i++) {
            EXPECT_EQ(run(cases[i].text, id), cases[i].outcome) << cases[i].text;
        }
    }

    // A payee with every field set; category and next as given.
    oid_t addPayee(oid_t category = 0, std::vector<signed char> bytes = {1, 2, 3}) {
        QPayee payee{};
        payee.category = dbReference<QCategory>(category);
        payee.id = "abc";
        payee.name = u"Caf\u00e9";
        payee.amount = 2.5;
        payee.type = 1;
        payee.transDate = dbDateTime(2024, 3, 15, 10, 30);
        payee.bytes.assign(bytes.data(), bytes.size());
        payee.active = true;
        payee.big = INT64_MIN;
        int32_t box[4] = {0, 0, 10, 10};
        memcpy(payee.box, box, sizeof box);
        memcpy(payee.raw, "rawbytes", 8);
        return records.add(payee);
    }

    dbDatabase db;
    MemoryRecords records;
};

TEST_F(Evaluator, ArithmeticValuesAndMessages) {
    oid_t id = addPayee();
    const Case cases[] = {
        // The sign belongs to the term.
        {"-2^2 = 4", "true"},
        {"2^10 = 1024 and 2^-1 = 0 and (-1)^-3 = -1 and 3^0 = 1", "true"},
        {"0^-1 = 0", "Raise zero to negative power"},
        {"0.0^-1 = 0", "Raise zero to negative power"},
        {"0.0^-1.0 = 0", "Raise zero to negative power"},
        {"(-8.0)^2.0 = 64", "Power operator returns complex result"},
        {"(-8.0)^2 = 64", "true"},
        {"2.0^-2 = 0.25 and 4.0^0.5 = 2", "true"},
        {"7/0 = 1", "Division by zero"},
        {"7.0/0 = 1", "Division by zero"},
        {"-7/2 = -3 and 7/-2 = -3", "true"},
        {"integer(-2.7) = -2 and integer(2.7) = 2", "true"},
        {"abs(-3) = 3 and abs(-2.5) = 2.5", "true"},
        {"(6 and 3) = 2 and (6 or 3) = 7 and (not 0) = -1", "true"},
        {"real(7) / 2 = 3.5", "true"},
    };
    expectOutcomes(cases, std::size(cases), id);
}

// Wrapping 64-bit arithmetic: none of these may trap, hang or be undefined.
TEST_F(Evaluator, IntegerEdgesWrap) {
    oid_t id = addPayee();  // big holds the most negative value
    const Case cases[] = {
        {"big / -1 = big", "true"},
        {"#8000000000000000 / -1 = #8000000000000000", "true"},
        {"-big = big", "true"},
        {"abs(big) = big", "true"},
        {"big - 1 = #7fffffffffffffff", "true"},
        {"#7fffffffffffffff + 1 = big", "true"},
        {"#7fffffffffffffff * 2 = -2", "true"},
        {"big * -1 = big", "true"},
        {"2 ^ #8000000000000000 = 0", "true"},
        {"1 ^ big = 1 and (-1) ^ big = 1 and (-1) ^ (big + 1) = -1", "true"},
        {"2 ^ 64 = 0 and 2 ^ 63 = big and 3 ^ #7fffffffffffffff <> 0", "true"},
        {"0.5 ^ big > 1e300", "true"},
        {"integer(1e300) = #7fffffffffffffff", "true"},
        {"integer(-1e300) = big", "true"},
        {"integer(9223372036854775807.0) = #7fffffffffffffff", "true"},
        {"integer(-9223372036854775808.0) = big", "true"},
    };
    expectOutcomes(cases, std::size(cases), id);
}

TEST_F(Evaluator, FieldsReferencesAndIndexes) {
    QCategory food{"Food", 7};
    oid_t category = records.add(food);
    oid_t withCategory = addPayee(category);
    oid_t without = addPayee(0);
    const Case linked[] = {
        {"category.name = 'Food' and category.kind = 7", "true"},
        {"category is null", "false"},
        {"category is not null", "true"},
        {"id = 'abc' and name = 'Caf\xC3\xA9' and amount = 2.5 and type = 1", "true"},
        {"active = true and active != false", "true"},
        {"transDate.year = 2024 and transDate.month = 3 and transDate.day = 15", "true"},
        {"transDate.hour = 10 and transDate.minute = 30", "true"},
        {"length(bytes) = 3 and bytes[0] = 1 and bytes[2] = 3", "true"},
        {"bytes[3] = 0", "Index 3 is out of range"},
        {"'abc'[3] = 0", "Index 3 is out of range"},
        {"'abc'[-1] = 0", "Index -1 is out of range"},
        {"id[2] = 99 and name[3] = 233 and length(name) = 4", "true"},
        {"box[2] = 10.0", "true"},
        {"box[4] = 0", "Index 4 is out of range"},
        {"area(box) = 100 and box overlaps (10, 10, 20, 20) and (1, 1, 2, 2) in box", "true"},
        {"box overlaps (11, 0, 20, 20)", "false"},
        {"box >= (0, 0, 5, 5) and not box > box and box <= box and box = (0, 0, 10, 10)", "true"},
        {"box + (5, -5, 20, 3) = (0, -5, 20, 10)", "true"},
        {"257 in bytes and 2 in bytes and not 4 in bytes", "true"},
        {"raw = raw and not raw < raw", "true"},
        {"bytes = bytes and bytes between bytes and bytes", "true"},
    };
    expectOutcomes(linked, std::size(linked), withCategory);

    const Case unlinked[] = {
        {"category is null", "true"},
        {"category = null", "true"},
        {"category.name = 'Food'", "Null object reference is accessed"},
        {"category is null or category.name = 'Food'", "true"},
    };
    expectOutcomes(unlinked, std::size(unlinked), without);
}

TEST_F(Evaluator, CurrentFirstAndLast) {
    oid_t id = addPayee();
    EXPECT_EQ(run("current = 100", id), "true");
    // FIRST on an empty table is the null reference.
    EXPECT_EQ(run("first is null and last is null", id), "true");
    records.first = id;
    records.last = id + 7;
    EXPECT_EQ(run("first = current and last = 107", id), "true");
}

// AND, OR and BETWEEN evaluate their later operands only when needed: the
// division by zero on the skipped side is never reached.
TEST_F(Evaluator, ShortCircuits) {
    oid_t id = addPayee();  // type 1
    const Case cases[] = {
        {"type = 2 and type / 0 = 1", "false"},
        {"type = 1 or type / 0 = 1", "true"},
        {"type = 1 and type / 0 = 1", "Division by zero"},
        {"type between 5 and type / 0", "false"},
        {"type between 0 and type / 0", "Division by zero"},
        {"amount between 5.0 and amount / 0", "false"},
        {"id between 'b' and string(type / 0)", "false"},
        {"type between 1 and 1 and amount between 2.5 and 3 and id between 'abc' and 'abd'", "true"},
    };
    expectOutcomes(cases, std::size(cases), id);
}

TEST_F(Evaluator, TextOperationsInQueries) {
    oid_t id = addPayee();  // id 'abc', name u"Café"
    const Case cases[] = {
        {"string(1.5) = '1.500000' and string(-3) = '-3'", "true"},
        {"string(big) = '-9223372036854775808'", "true"},
        {"upper(id) = 'ABC' and lower('AbC') = 'abc'", "true"},
        {"upper(name) = 'CAF\xC3\x89'", "true"},
        {"id || 'def' = 'abcdef' and length(id || '0123456789') = 13", "true"},
        {"name + id = 'Caf\xC3\xA9"
         "abc'",
         "true"},
        {"string(name) = 'Caf\xC3\xA9' and wstring(id) = 'abc'", "true"},
        {"id like 'a%' and id like '_b_' and id like '%c' and id like '%'", "true"},
        {"id like 'b%' or id like '__' or id like 'abc_'", "false"},
        {"id like '%b%' and 'b' in id and not 'x' in id", "true"},
        {"name like '%f_' and name like 'Caf%'", "true"},
        {"id like 'a!%' escape '!'", "false"},
        {"id > 'abb' and id < 'abd' and id >= 'abc' and id <= 'abc' and id <> 'ab'", "true"},
        {"name > 'Caf' and name < 'Cag'", "true"},
        {"'abc' = 'ABC'", "false"},
    };
    expectOutcomes(cases, std::size(cases), id);
}

TEST_F(Evaluator, CaseInsensitiveFieldsCompareWithoutCase) {
    QNoCase row{"abc", "abc"};
    oid_t id = records.add(row);
    const Case cases[] = {
        {"code = 'ABC'", "true"},
        {"'ABC' = code", "true"},
        {"plain = 'ABC'", "false"},
        {"code like 'A_C'", "true"},
        {"plain like 'A_C'", "false"},
        {"code between 'ABA' and 'ABD'", "true"},
        // The substring test is exact.
        {"'B' in code", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, id, QNoCase::dbDescriptor), c.outcome) << c.text;
}

TEST_F(Evaluator, ExistsLoops) {
    oid_t none = addPayee(0, {});
    oid_t third = addPayee(0, {7, 8, 3});
    oid_t pairs = addPayee(0, {1, 5, 2});
    oid_t noPairs = addPayee(0, {1, 5, 9});
    EXPECT_EQ(run("exists i: (bytes[i] = 3)", none), "false");
    EXPECT_EQ(run("exists i: (bytes[i] = 3)", third), "true");
    EXPECT_EQ(run("exists i: (bytes[i] = 4)", third), "false");
    // The inner loop runs out of range and gives false; the outer one goes on.
    const char* nested = "exists i: exists j: (bytes[i] + 1 = bytes[j])";
    EXPECT_EQ(run(nested, pairs), "true");
    EXPECT_EQ(run(nested, noPairs), "false");
    // A body that never reads its variable (type is 1) ends as false.
    EXPECT_EQ(run("exists i: (type = 2 and bytes[i] = 3)", third), "false");
    EXPECT_EQ(run("exists i: (type = 1 and bytes[i] = 3)", third), "true");
    // An index out of range that is not the variable's is an error.
    EXPECT_EQ(run("exists i: (bytes[i] = 8 and bytes[5] = 1)", third), "Index 5 is out of range");
}

// The body runs once per element until it is true: three times when the third
// element matches, once for an empty array.
TEST_F(Evaluator, ExistsStopsAtTheFirstTrueBody) {
    oid_t third = addPayee(0, {7, 8, 3});
    oid_t none = addPayee(0, {});
    dbQuery query("exists i: (bytes[i] = 3)");
    ASSERT_EQ(compileQuery(query).message, "");
    for (auto [id, expectedCounter, expected] : {std::tuple{third, 2, 1}, {none, 0, 0}}) {
        dbInheritedAttribute context(&db, records, id, records.recordBytes(id), nullptr);
        dbExprValue value;
        evaluate(query.tree, context, value);
        EXPECT_EQ(value.boolValue, expected);
        EXPECT_EQ(context.existsSlots[0].counter, expectedCounter);
    }
}

// Parameters are read through their address at every evaluation.
TEST_F(Evaluator, ParametersAreReadAtEveryEvaluation) {
    oid_t id = addPayee();
    int32_t type = 1;
    char16_t name[8] = u"Caf\u00e9";
    dbQuery query("type =");
    query.addInt4Param(type).addText("and name =").addWStringParam(name);
    EXPECT_EQ(run(query, id), "true");
    type = 2;
    EXPECT_EQ(run(query, id), "false");
    type = 1;
    name[0] = u'K';
    EXPECT_EQ(run(query, id), "false");

    // Every kind the program binds, and a few it does not.
    std::string stdId = "abc";
    const char* idPointer = "abc";
    int64_t big = INT64_MIN;
    double amount = 2.5;
    float amount4 = 2.5f;
    bool active = true;
    dbReference<QCategory> nullCategory;
    dbQuery kinds("id =");
    kinds.addStringParam("abc")
        .addText("and id =")
        .addElement(elemStdStringParam, &stdId)
        .addText("and id =")
        .addElement(elemStringPtrParam, &idPointer)
        .addText("and big =")
        .addElement(elemInt8Param, &big)
        .addText("and amount =")
        .addElement(elemReal8Param, &amount)
        .addText("and amount =")
        .addElement(elemReal4Param, &amount4)
        .addText("and active =")
        .addElement(elemBoolParam, &active)
        .addText("and category =")
        .addReferenceParam(nullCategory, &QCategory::dbDescriptor);
    EXPECT_EQ(run(kinds, id), "true");
    idPointer = nullptr;  // a null text pointer reads as the empty text
    EXPECT_EQ(run(kinds, id), "false");
}

// With a parameter base, bound addresses are offsets from it.
TEST_F(Evaluator, ParameterBaseIsAddedToBoundAddresses) {
    struct Bound {
        int64_t pad;
        int32_t type;
    };
    oid_t id = addPayee();
    dbQuery query("type =");
    query.addElement(elemInt4Param, reinterpret_cast<const void*>(offsetof(Bound, type)));
    ASSERT_EQ(compileQuery(query).message, "");
    Bound one{0, 1}, two{0, 2};
    EXPECT_EQ(run(query, id, QPayee::dbDescriptor, &one), "true");
    EXPECT_EQ(run(query, id, QPayee::dbDescriptor, &two), "false");
}

TEST_F(Evaluator, MembershipInArrayParameters) {
    oid_t id = addPayee();  // type 1, category 0
    int32_t small[] = {5, 1};
    int64_t wide[] = {INT64_MIN};
    oid_t refs[] = {0};
    dbArray<int32_t> fours(small, 2);
    dbArray<int64_t> eights(wide, 1);
    dbArray<oid_t> references(refs, 1);
    const dbArray<int32_t>* foursPointer = &fours;
    dbQuery query("type in");
    query.addElement(elemInt4ArrayParam, &fours)
        .addText("and big in")
        .addElement(elemInt8ArrayParam, &eights)
        .addText("and category in")
        .addElement(elemRefArrayParam, &references)
        .addText("and type in")
        .addElement(elemInt4ArrayPtrParam, &foursPointer);
    EXPECT_EQ(run(query, id), "true");
    small[1] = 2;
    EXPECT_EQ(run(query, id), "false");
}

// A text or array whose stored pair leaves its record, or a text without its
// terminator, is damage: a condition that reads it holds for no record, as
// the scan filter decides, instead of reading past the record (each record
// here is a heap block of its own size, so ASan stops such a read). The
// conditions are ones the scan filter does not take, each true on the intact
// record. An ORDER BY key that reads one reports the damage.
TEST_F(Evaluator, TextsOutsideTheirRecordMatchNothing) {
    QNote notes[] = {{1, "first", u"one"}, {2, "second", u"two"}};
    const char16_t* tags[] = {u"red", u"blue"};
    QSheet sheet{"abc", u"Title", {}, {}};
    sheet.tags.assign(tags, 2, false);
    sheet.notes.assign(notes, 2, false);
    const oid_t intact = records.add(sheet);
    dbTableDescriptor& table = QSheet::dbDescriptor;
    auto field = [&](const char* name) {
        dbSymbolTable::add(name, 0, false);  // findField takes the interned name
        return table.findField(name);
    };
    auto pair = [&](const char* name) { return size_t(field(name)->storedOffset); };
    auto get = [](const std::vector<char>& r, size_t at) { return loadUnaligned<uint32_t>(r.data() + at); };
    auto put = [](std::vector<char>& r, size_t at, uint32_t value) { storeUnaligned(r.data() + at, value); };
    // The pair of element i of an array; element pairs count from the element.
    auto element = [&](const std::vector<char>& r, const char* array, size_t i, size_t size) {
        return size_t(get(r, pair(array) + 4)) + i * size;
    };
    const dbFieldDescriptor* note = field("notes")->components;
    const size_t noteSize = note->storedSize;
    const size_t notePair = size_t(note->components->next->storedOffset);  // "note", after "qty"
    struct Damage {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
        const char* condition;
    };
    const Damage damages[] = {
        {"8-bit text placed at the record's end",
         [&](std::vector<char>& r) { put(r, pair("code") + 4, uint32_t(r.size())); }, "upper(code) like 'AB%'"},
        {"8-bit text running past the record", [&](std::vector<char>& r) { put(r, pair("code"), uint32_t(r.size())); },
         "not code || 'x' = 'zz'"},
        {"8-bit text without its terminator", [&](std::vector<char>& r) { r[get(r, pair("code") + 4) + 3] = 'x'; },
         "code like 'abc%'"},
        {"wide text starting at the record's last byte",
         [&](std::vector<char>& r) { put(r, pair("title") + 4, uint32_t(r.size() - 1)); }, "title like 'T%'"},
        {"array of texts whose elements run past the record",
         [&](std::vector<char>& r) { put(r, pair("tags"), 0x10000); }, "not 'green' in tags"},
        {"text of an array element placed at the record's end",
         [&](std::vector<char>& r) {
             const size_t at = element(r, "tags", 1, 8);
             put(r, at + 4, uint32_t(r.size() - at));
         },
         "exists i: (tags[i] = 'blue')"},
        {"8-bit text of a structure in an array running past the record",
         [&](std::vector<char>& r) { put(r, element(r, "notes", 1, noteSize) + notePair, uint32_t(r.size())); },
         "exists i: (notes[i].note || '!' = 'second!')"},
        {"array of structures placed at the record's end",
         [&](std::vector<char>& r) { put(r, pair("notes") + 4, uint32_t(r.size())); }, "exists i: (notes[i].qty = 2)"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        ASSERT_EQ(run(d.condition, intact, table), "true") << d.condition;
        const oid_t damaged = records.addDamaged(intact, d.damage);
        EXPECT_EQ(run(d.condition, damaged, table), "false") << d.condition;
    }

    dbQuery key("upper(code) like 'AB%'");
    ASSERT_EQ(compileQuery(key, table).message, "");
    const oid_t damaged = records.addDamaged(intact, damages[0].damage);
    dbInheritedAttribute context(&db, records, damaged, records.recordBytes(damaged), nullptr);
    dbExprValue value;
    try {
        evaluate(key.tree->operand[0], context, value);
        ADD_FAILURE() << "a key was read past its record";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::DeletedObject));
        EXPECT_NE(std::string(e.getMessage()).find("Database file was corrupted"), std::string::npos);
    }
}

// Texts beyond the 8,192-byte space spill to the heap; the blocks are freed
// when the evaluation ends, also by an error (the leak checker watches).
TEST_F(Evaluator, LongTextsSpillAndAreReleased) {
    std::string longId(3000, 'x');
    QPayee payee{};
    payee.id = longId.c_str();
    payee.name = u"";
    oid_t id = records.add(payee);
    EXPECT_EQ(run("length(id || id || id || id || id) = 15000 and "
                  "(id || id || id || id || 'y') like '%xy'",
                  id),
              "true");
    EXPECT_EQ(run("length(id || id || id || id) = type / 0", id), "Division by zero");
}

// A text a method returns is copied into the evaluation's space and freed
// (new[] / delete[]; the address checker watches both).
TEST_F(Evaluator, MethodTextsAreCopiedAndFreed) {
    QLabel label{"ab"};
    oid_t id = records.add(label);
    for (const char* text :
         {"bracketed = '<ab>' and length(bracketed) = 4", "wideBracketed = '<ab>' and wideBracketed[3] = 62",
          "bracketed || wstring(bracketed) = wideBracketed + '<ab>'"}) {
        EXPECT_EQ(run(text, id, QLabel::dbDescriptor), "true") << text;
    }
}

// The tallest tree the compiler accepts evaluates without exhausting the stack.
TEST_F(Evaluator, TallTreesEvaluate) {
    oid_t id = addPayee();  // type 1
    std::string text = "type";
    for (int i = 0; i < 990; i++) text += " + 1";
    text += " = 991";
    EXPECT_EQ(run(text.c_str(), id), "true");
}

// Comparisons with a real that is not a number are false, except "<>";
// converting it to an integer gives 0.
TEST_F(Evaluator, NotANumberComparesUnequal) {
    QPayee payee{};
    payee.id = "";
    payee.name = u"";
    payee.amount = std::nan("");
    oid_t id = records.add(payee);
    const Case cases[] = {
        {"amount = amount or amount < 1 or amount >= 1", "false"},
        {"amount <> amount", "true"},
        {"amount between 0 and 1 or 0.5 between 0 and amount", "false"},
        {"integer(amount) = 0", "true"},
        {"1 / amount = 1", "Division by zero"},
        {"amount ^ 2.0 = 1", "Power operator returns complex result"},
    };
    expectOutcomes(cases, std::size(cases), id);
}

// A node with a reserved opcode is never built by the compiler; meeting one
// is an internal error, not undefined behaviour.
TEST_F(Evaluator, ReservedOpcodesAreAssertions) {
    oid_t id = addPayee();
    for (int opcode : {173, 185, 201, 235, 237}) {
        dbExprNode* node = new dbExprNode(opcode);
        try {
            evaluateCondition(&db, records, node, id);
            ADD_FAILURE() << opcode;
        } catch (const dbException& e) {
            EXPECT_EQ(e.errorCode, int(dbErrorCode::AssertionFailed)) << opcode;
        }
        dbExprNode::destroyTree(node);
    }
}

// The scan filter gives what the evaluator gives, on every record of a set
// whose texts hold Big5 bytes, "%" and "_" of their own, the needle at either
// end, in part at the end, or nothing; whose numbers include NaN and the
// ends of their ranges. The forms it does not take are left to the evaluator.
TEST_F(Evaluator, ScanFilterAgreesWithTheEvaluator) {
    struct Texts {
        const char* id;
        const char16_t* name;
    };
    const Texts texts[] = {
        {"P0123456", u"\u9673\u5927\u6587"},
        {"123", u"ab"},
        {"P1212312", u"xab"},
        {"12", u"a"},
        {"", u""},
        {nullptr, nullptr},
        {"\xA4\x40\xB1\x69", u"\uFFFFa\u0100"},
        {"a%b_c", u"a%b_c"},
        {"A\xB1\x69%", u"%_%"},
        {"xx1", u"b\u00e9ab"},
    };
    struct Numbers {
        double amount;
        int32_t type;
        int64_t big;
        int32_t stamp;
    };
    const Numbers numbers[] = {
        {2.5, 3, INT64_MIN, 100},
        {std::nan(""), -1, INT64_MAX, -1},
        {-0.0, 0, 0, 101},
        {1e300, INT32_MIN, -1, INT32_MAX},
    };
    std::vector<oid_t> ids;
    for (const Texts& t : texts) {
        for (const Numbers& n : numbers) {
            QPayee payee{};
            payee.id = t.id;
            payee.name = t.name;
            payee.amount = n.amount;
            payee.type = n.type;
            payee.big = n.big;
            payee.transDate = dbDateTime(n.stamp);
            ids.push_back(records.add(payee));
        }
    }

    const char* boundId = "%12%";
    const char16_t* boundName = u"%ab%";
    int32_t boundType = 0;
    struct FilterCase {
        dbQuery* query;
        bool usable;
        std::string label;
    };
    std::vector<std::unique_ptr<dbQuery>> queries;
    std::vector<FilterCase> cases;
    auto add = [&](dbQuery* q, bool usable, const char* label) {
        queries.emplace_back(q);
        cases.push_back({q, usable, label});
    };
    for (const char* t : {"id like '%12%'",
                          "id like '%%1%%%'",
                          "id like '%\xA4\x40%'",
                          "id like '%\xB1\x69%'",
                          "id like '%a%'",
                          "id like '%P0123456%'",
                          "id like '%P01234567%'",
                          "name like '%ab%'",
                          "name like '%\xEF\xBF\xBF%'",
                          "name like '%\xC3\xA9"
                          "ab%'",
                          "name like '%a%'",
                          "amount > 2.5",
                          "amount <= 0",
                          "amount = 0",
                          "amount <> 2.5",
                          "2.5 < amount",
                          "type >= 0",
                          "0 > type",
                          "type = -2147483648",
                          "big < 0",
                          "big >= 9223372036854775807",
                          "transDate.stamp > 100",
                          "100 >= transDate.stamp",
                          "amount between 0 and 2.5",
                          "amount between 2.5 and 0",
                          "type between -1 and 3",
                          "big between -1 and 9223372036854775807",
                          "transDate.stamp between 100 and 101",
                          "id = '123'",
                          "id <> '123'",
                          "id > 'P0'",
                          "id <= '12'",
                          "id < ''",
                          "id like ''",
                          "'12' < id",
                          "name = 'ab'",
                          "name >= 'ab'",
                          "name < '\xEF\xBF\xBF'",
                          "type > 2 and amount > 1",
                          "id like '%12%' and amount <> 2.5",
                          "type >= 0 and name like '%a%' and transDate.stamp between 100 and 101",
                          "(amount > 0 and big < 0) and (id <> '' and name = 'ab')"}) {
        add(new dbQuery(t), true, t);
    }
    for (const char* t : {"id like '%%'", "'12' in id", "'' in name", "'\xC3\xA9' in name"}) {
        add(new dbQuery(t), true, t);
    }
    for (const char* t :
         {"id like '12%'", "id like '%12'", "id like '%1_%'", "id like '%'", "id like '%a\\%%' escape '\\'",
          "name like '%a%b%'", "type + 0 > 2", "amount > type", "type > 2 and amount > type", "type > 0 or amount > 1",
          "id = id", "upper(id) like '%A%'", "amount > 1 and (type > 0 or big > 0)", "type between 0 and type"}) {
        add(new dbQuery(t), false, t);
    }
    add(&(new dbQuery())->addText("id like ").addStringParam(boundId), true, "id like ?");
    add(&(new dbQuery())->addText("name like ").addWStringParam(boundName), true, "name like ?");
    add(&(new dbQuery())->addStringParam(boundId).addText("in id"), true, "? in id");
    add(&(new dbQuery())->addText("type <= ").addInt4Param(boundType), true, "type <= ?");
    add(&(new dbQuery())->addText("type between ").addInt4Param(boundType).addText("and 5"), true,
        "type between ? and 5");
    add(&(new dbQuery())->addText("id >= ").addStringParam(boundId), true, "id >= ?");
    add(&(new dbQuery())->addInt4Param(boundType).addText("< type"), true, "? < type");

    // The records again as a table's chain in one image, for collect: each at
    // base + index[id], linked through its header in the order of ids.
    std::vector<char> image(8);
    std::vector<uint32_t> index(ids.back() + 1, 0);
    for (size_t i = 0; i < ids.size(); i++) {
        const char* bytes = records.recordBytes(ids[i]);
        const uint32_t size = loadUnaligned<uint32_t>(bytes);
        index[ids[i]] = uint32_t(image.size());
        image.insert(image.end(), bytes, bytes + size);
        storeUnaligned<oid_t>(image.data() + index[ids[i]] + offsetof(dbRecord, next),
                              i + 1 < ids.size() ? ids[i + 1] : 0);
        image.resize((image.size() + 7) / 8 * 8);
    }

    for (const FilterCase& c : cases) {
        ASSERT_EQ(compileQuery(*c.query).message, "");
        const dbScanFilter filter(c.query->tree, nullptr);
        EXPECT_EQ(filter.usable(), c.usable) << c.label;
        if (!filter.usable()) continue;
        std::vector<oid_t> expected;
        for (oid_t id : ids) {
            const bool holds = evaluateCondition(&db, records, c.query->tree, id);
            EXPECT_EQ(filter.matches(records.recordBytes(id)), holds) << c.label << " on record " << id;
            if (holds) expected.push_back(id);
        }
        // In batches of 7 records, so that batches end inside the chain.
        std::vector<oid_t> collected;
        size_t testedAll = 0;
        for (oid_t next = ids.front(); next != 0;) {
            oid_t found[7];
            size_t tested = 0, matched = 0;
            next = filter.collect(image.data(), index.data(), next, 7, found, tested, matched);
            ASSERT_LE(matched, tested);
            collected.insert(collected.end(), found, found + matched);
            testedAll += tested;
        }
        EXPECT_EQ(collected, expected) << c.label;
        EXPECT_EQ(testedAll, ids.size()) << c.label;
    }
}

// A LIKE over a text compared without case is not a plain substring test;
// the filter leaves it to the evaluator. A comparison of such a text goes
// through its comparator, as the evaluator's does.
TEST_F(Evaluator, ScanFilterLeavesCaseInsensitiveTexts) {
    std::vector<oid_t> ids;
    for (const char* code : {"abc", "ABC", "abd", "B", "", "\xA4\x40"}) {
        QNoCase record{code, code};
        ids.push_back(records.add(record));
    }
    for (const char* text :
         {"code = 'ABC'", "code <> 'abc'", "code > 'AbC'", "code <= 'b'", "plain = 'ABC'", "plain < 'abc'"}) {
        dbQuery query(text);
        ASSERT_EQ(compileQuery(query, QNoCase::dbDescriptor).message, "");
        const dbScanFilter filter(query.tree, nullptr);
        ASSERT_TRUE(filter.usable()) << text;
        for (oid_t id : ids) {
            EXPECT_EQ(filter.matches(records.recordBytes(id)), evaluateCondition(&db, records, query.tree, id))
                << text << " on record " << id;
        }
    }
    const char* pattern = "%a%";
    dbQuery noCase;
    noCase.addText("code like ").addStringParam(pattern);
    ASSERT_EQ(compileQuery(noCase, QNoCase::dbDescriptor).message, "");
    EXPECT_FALSE(dbScanFilter(noCase.tree, nullptr).usable());
    dbQuery plain;
    plain.addText("plain like ").addStringParam(pattern);
    ASSERT_EQ(compileQuery(plain, QNoCase::dbDescriptor).message, "");
    EXPECT_TRUE(dbScanFilter(plain.tree, nullptr).usable());
}

// A text field with an application's own comparator is compared by the
// evaluator, which calls the comparator only where the tree leads it.
TEST(ScanFilter, LeavesApplicationComparators) {
    auto* field = new dbFieldDescriptor("code", 0, sizeof(const char*));
    field->type = dbField::tpString;
    field->storedOffset = 12;
    field->comparator = [](const void*, const void*, size_t) { return 0; };
    char* chars = new char[2]{'a', 0};
    dbExprNode* tree =
        new dbExprNode(opStrEq, new dbExprNode(opRecString, field, nullptr), dbExprNode::stringConst(chars, 2));
    EXPECT_FALSE(dbScanFilter(tree, nullptr).usable());
    field->comparator = &dbCompareString;
    EXPECT_TRUE(dbScanFilter(tree, nullptr).usable());
    dbExprNode::destroyTree(tree);
    delete field;
}

// Over a real file image: records through the object index, FIRST and LAST
// from the table's Metatable row, and "." through a reference whose record
// was removed.
TEST(EvaluatorOverDatabase, RecordsComeFromTheImage) {
    TestStorage storage;
    storage.attach(QCategory::dbDescriptor);
    storage.attach(QPayee::dbDescriptor);
    dbDatabase& db = storage.db;
    QCategory food{"Food", 7};
    dbReference<QCategory> foodRef;
    db.addRecord(&QCategory::dbDescriptor, &foodRef, &food);
    dbReference<QPayee> ids[2];
    for (dbReference<QPayee>& ref : ids) {
        QPayee payee{};
        payee.id = "abc";
        payee.name = u"Caf\u00e9";
        payee.category = foodRef;
        db.addRecord(&QPayee::dbDescriptor, &ref, &payee);
    }
    const dbTable* row = storage.row(QPayee::dbDescriptor);
    dbQuery query("category.name = 'Food' and name like 'Caf_' and first = current");
    ASSERT_EQ(compileQuery(query).message, "");
    EXPECT_TRUE(evaluateCondition(&db, query.tree, ids[0].getOid(), row, nullptr));
    EXPECT_FALSE(evaluateCondition(&db, query.tree, ids[1].getOid(), row, nullptr));
    dbQuery last("last = current");
    ASSERT_EQ(compileQuery(last).message, "");
    EXPECT_TRUE(evaluateCondition(&db, last.tree, ids[1].getOid(), row, nullptr));

    testStorage(db).removeRecord(&QCategory::dbDescriptor, foodRef.getOid());
    try {
        evaluateCondition(&db, query.tree, ids[0].getOid(), row, nullptr);
        ADD_FAILURE() << "a removed record was read";
    } catch (const dbException& e) {
        EXPECT_EQ(e.errorCode, int(dbErrorCode::DeletedObject));
    }
}

}  // namespace
