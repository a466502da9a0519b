// The engine from end to end: three record types of the program's kind
// (categories, payees that reference them, cheques with a date), thousands of
// records inserted and committed, the file closed and opened again by a new
// process, which answers the program's query shapes: LIKE with "%" around a
// bound 8-bit or wide text, a comparison through a reference, "order by id
// desc", and a date range with a LIKE ordered by the date descending. Every
// answer is checked against the rows the generator made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/datetime.h"
#include "engine/field_descriptor.h"
#include "engine/query.h"
#include "engine/reference.h"
#include "engine/table_descriptor.h"
#include "tests/engine/test_field.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace end_to_end_test {

struct Category {
    const char* name;
    static dbTableDescriptor dbDescriptor;
};

// The text members are bare pointers, so whoever fills a Payee for an insert must keep the strings
// alive until addRecord returns.
struct Payee {
    const char* id;
    const char16_t* name;
    dbReference<Category> category;
    double amount;
    static dbTableDescriptor dbDescriptor;
};

struct Cheque {
    const char* chequeNo;
    const char16_t* customerName;
    dbDateTime transDate;
    double amount;
    dbReference<Payee> payee;
    static dbTableDescriptor dbDescriptor;
};

dbTableDescriptor Category::dbDescriptor("Category", nullptr, sizeof(Category), [] {
    return describeStringField(field<const char*>("name", offsetof(Category, name)));
});
// Each describe call yields a list for one member, and joinFieldLists appends it to those before,
// so the columns follow the order of the struct. A new member needs its own entry here with its
// own offsetof.
dbTableDescriptor Payee::dbDescriptor("Payee", nullptr, sizeof(Payee), [] {
    dbFieldDescriptor* list = describeStringField(field<const char*>("id", offsetof(Payee, id)));
    list = joinFieldLists(list, describeWStringField(field<const char16_t*>("name", offsetof(Payee, name))));
    list = joinFieldLists(
        list, describeReferenceField<Category>(field<dbReference<Category>>("category", offsetof(Payee, category))));
    return joinFieldLists(list, describeReal8Field(field<double>("amount", offsetof(Payee, amount))));
});
dbTableDescriptor Cheque::dbDescriptor("Cheque", nullptr, sizeof(Cheque), [] {
    dbFieldDescriptor* list = describeStringField(field<const char*>("chequeNo", offsetof(Cheque, chequeNo)));
    list = joinFieldLists(list,
                          describeWStringField(field<const char16_t*>("customerName", offsetof(Cheque, customerName))));
    list = joinFieldLists(list, describeDateTimeField(field<dbDateTime>("transDate", offsetof(Cheque, transDate))));
    list = joinFieldLists(list, describeReal8Field(field<double>("amount", offsetof(Cheque, amount))));
    return joinFieldLists(list,
                          describeReferenceField<Payee>(field<dbReference<Payee>>("payee", offsetof(Cheque, payee))));
});

// ---- the generated data ----

constexpr int categories = 20;
constexpr int payees = 3000;
constexpr int cheques = 5000;
// The last slot is 1700000000 + 4999 * 25200 = 1825974800, which still fits a signed 32-bit stamp.
constexpr int32_t firstStamp = 1700000000;  // 2023-11-14
constexpr int32_t stampStep = 7 * 3600;

std::string categoryName(int i) {
    char text[16];
    snprintf(text, sizeof text, "CAT%02d", i);
    return text;
}
// 7919 shares no factor with 100000, so the ids are distinct, and the remainder scatters them:
// payee 1 is P07919 and payee 13 is P02947. Insertion order is therefore not id order, and "order
// by id" has real sorting to do. The fixed width makes text order equal number order.
std::string payeeId(int i) {
    char text[16];
    snprintf(text, sizeof text, "P%05d", (i * 7919) % 100000);
    return text;
}
// The prefix lies outside 8-bit text, and the decimal digits are widened one by one, so payee 12
// ends in "12".
std::u16string payeeName(int i) {
    std::u16string name = u"收款人";
    for (char c : std::to_string(i)) name += char16_t(c);
    return name;
}
// 7 shares no factor with 20, so the 3000 payees spread evenly, 150 to a category.
int payeeCategory(int i) { return (i * 7) % categories; }
// Distinct for the same reason as the payee ids; cheque 222 gives 222 * 4513 = 1001886, cut to
// "001886".
std::string chequeNo(int i) {
    char text[16];
    snprintf(text, sizeof text, "%06d", (i * 4513) % 1000000);
    return text;
}
// Cheques are not inserted in date order.
int32_t chequeStamp(int i) { return firstStamp + ((i * 2777) % cheques) * stampStep; }
int chequePayee(int i) { return (i * 13) % payees; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

// Inserts the targets before the records that refer to them, because a reference is built from the
// oid that addRecord hands back. The id vectors are filled in generator order, so index i is the
// record of generator number i. The texts live for one loop pass while the commit comes after all
// loops, so this relies on addRecord having taken them by the time it returns.
void fill(dbDatabase& db) {
    std::vector<oid_t> categoryIds, payeeIds;
    for (int i = 0; i < categories; i++) {
        const std::string name = categoryName(i);
        Category category{name.c_str()};
        dbAnyReference ref;
        db.addRecord(&Category::dbDescriptor, &ref, &category);
        categoryIds.push_back(ref.getOid());
    }
    for (int i = 0; i < payees; i++) {
        const std::string id = payeeId(i);
        const std::u16string name = payeeName(i);
        Payee payee{id.c_str(), name.c_str(), dbReference<Category>(categoryIds[size_t(payeeCategory(i))]), i * 1.5};
        dbAnyReference ref;
        db.addRecord(&Payee::dbDescriptor, &ref, &payee);
        payeeIds.push_back(ref.getOid());
    }
    for (int i = 0; i < cheques; i++) {
        const std::string no = chequeNo(i);
        const std::u16string name = payeeName(chequePayee(i));
        Cheque cheque{no.c_str(), name.c_str(), dbDateTime(chequeStamp(i)), i * 0.25,
                      dbReference<Payee>(payeeIds[size_t(chequePayee(i))])};
        dbAnyReference ref;
        db.addRecord(&Cheque::dbDescriptor, &ref, &cheque);
    }
    db.commit();
}

// ---- the child: every query shape against the generator ----

class Checker {
public:
    // Compares content and order together, so a right set of rows in the wrong order fails too.
    // Equal counts in the message mean wrong values or order, or that both sides are empty.
    template <class Found, class Expected>
    void check(const char* what, const Found& found, const Expected& expected) {
        // Every shape is built to match some rows, so an empty answer is no pass.
        if (found == expected && !expected.empty()) return;
        fprintf(stderr, "%s: %zu rows found, %zu expected\n", what, found.size(), expected.size());
        failures++;
    }

    // Runs the query and returns the ids in cursor order. An empty selection returns before fetch
    // and get, as there is no row to read. Each id is copied into a std::string before next()
    // moves the cursor.
    std::vector<std::string> payeeIds(dbQuery& query) {
        dbCursor<Payee> cursor;
        std::vector<std::string> ids;
        if (cursor.select(query) == 0) return ids;
        cursor.fetch();
        ids.push_back(cursor.get()->id);
        while (Payee* p = cursor.next()) ids.push_back(p->id);
        return ids;
    }

    // Returns the number of failed checks, which becomes the child's result. With six checks it
    // stays well apart from the 100 that stands for a failed open.
    int run() {
        // An 8-bit LIKE with "%" around the bound text, order by id desc.
        std::string part = "12";
        std::string pattern = "%" + part + "%";
        dbQuery byId;
        byId.addText("id like ").addStringParam(pattern.c_str()).addText(" order by id desc");
        std::vector<std::string> expected;
        for (int i = 0; i < payees; i++) {
            if (contains(payeeId(i), part)) expected.push_back(payeeId(i));
        }
        // Sorting through reverse iterators gives descending order.
        std::sort(expected.rbegin(), expected.rend());
        check("id like", payeeIds(byId), expected);

        // The whole list, "order by id desc".
        dbQuery all("order by id desc");
        expected.clear();
        for (int i = 0; i < payees; i++) expected.push_back(payeeId(i));
        std::sort(expected.rbegin(), expected.rend());
        check("order by id desc", payeeIds(all), expected);

        // A wide LIKE with "%" around the bound text.
        const std::u16string widePart = u"人12";
        // The pattern includes the last character of the name's prefix, so the digits must begin
        // with 12: payees 12, 120 to 129 and 1200 to 1299, 111 rows.
        const std::u16string widePattern = u"%" + widePart + u"%";
        dbQuery byName;
        byName.addText("name like ").addWStringParam(widePattern.c_str());
        byName.addText(" order by id");
        expected.clear();
        for (int i = 0; i < payees; i++) {
            if (contains(payeeName(i), widePart)) expected.push_back(payeeId(i));
        }
        std::sort(expected.begin(), expected.end());
        check("name like", payeeIds(byName), expected);

        // A comparison through a reference, with and without a LIKE beside it.
        const std::string wanted = categoryName(7);
        dbQuery byCategory;
        byCategory.addText("category.name = ").addStringParam(wanted.c_str());
        byCategory.addText(" order by id desc");
        dbQuery byBoth;
        byBoth.addText("category.name = ").addStringParam(wanted.c_str());
        byBoth.addText(" and id like ").addStringParam(pattern.c_str()).addText(" order by id desc");
        expected.clear();
        std::vector<std::string> expectedBoth;
        for (int i = 0; i < payees; i++) {
            if (payeeCategory(i) != 7) continue;
            expected.push_back(payeeId(i));
            if (contains(payeeId(i), part)) expectedBoth.push_back(payeeId(i));
        }
        std::sort(expected.rbegin(), expected.rend());
        std::sort(expectedBoth.rbegin(), expectedBoth.rend());
        check("category.name =", payeeIds(byCategory), expected);
        check("category.name = and id like", payeeIds(byBoth), expectedBoth);

        // A date range and a LIKE on the cheque number, newest first.
        const dbDateTime from(firstStamp + 1000 * stampStep);
        const dbDateTime till(firstStamp + 2500 * stampStep);
        const std::string noPattern = "%3%";
        dbQuery range;
        range.addFragment(dbDateTimeBetween("transDate", from, till));
        range.addText(" and chequeNo like ").addStringParam(noPattern.c_str());
        range.addText(" order by ").addFragment(dbDateTimeDescendingOrder("transDate"));
        std::vector<std::pair<int32_t, std::string>> rows;
        for (int i = 0; i < cheques; i++) {
            const int32_t stamp = chequeStamp(i);
            if (stamp >= from.getStamp() && stamp <= till.getStamp() && contains(chequeNo(i), "3")) {
                rows.emplace_back(stamp, chequeNo(i));
            }
        }
        // Pairs compare by stamp first, giving newest first. 2777 shares no factor with 5000, so
        // chequeStamp gives each cheque a slot of its own.
        std::sort(rows.rbegin(), rows.rend());
        std::vector<std::pair<int32_t, std::string>> found;
        dbCursor<Cheque> cursor;
        if (cursor.select(range) != 0) {
            cursor.fetch();
            for (Cheque* c = cursor.get(); c != nullptr; c = cursor.next()) {
                found.emplace_back(c->transDate.getStamp(), c->chequeNo);
            }
        }
        // Stamps are distinct, so the order is fully decided.
        check("date range and like", found, rows);
        return failures;
    }

private:
    int failures = 0;
};

TEST(EndToEnd, ANewProcessAnswersTheProgramsQueriesFromTheCommittedFile) {
    TempFolder dir;
    const std::string path = dir.file("EndToEnd.kvx");
    // The process id keeps runs at the same time from sharing a database name. The child uses this
    // string, not one made from its own id.
    const std::string name = "endtoend" + std::to_string(getpid());
    {
        dbDatabase db(dbDatabase::accessReadWrite, 1048576, 4 * 1048576, 524288, 1);
        ASSERT_TRUE(db.open(name.c_str(), path.c_str()));
        fill(db);
        // Closed before the child starts, so the child's answers come from what was committed to
        // the file.
        db.close();
    }
    const pid_t child = startChild([&] {
        dbDatabase db(dbDatabase::accessReadWrite, 1048576, 4 * 1048576, 524288, 1);
        if (!db.open(name.c_str(), path.c_str())) return 100;
        Checker checker;
        const int failures = checker.run();
        db.close();
        return failures;
    });
    // Zero means the open and all checks succeeded; the details of a failure are on the child's
    // stderr.
    EXPECT_EQ(waitChild(child), 0);
}

}  // namespace end_to_end_test
