/*
 * Checks how dbDateTime turns a 32-bit stamp into local calendar fields and back. fieldsOf gathers
 * what the accessors return and expectFields compares it with literal values, printing the stamp
 * on a mismatch. The fixture sets the zone before each test, because the literals hold only at
 * UTC+8. The last test walks the field list that describes the type and runs one method field
 * through its trampoline, before and after optimize.
 */
#include "engine/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "engine/field_descriptor.h"
#include "engine/method_trampoline.h"

namespace {

struct Fields {
    int year, month, day, dayOfYear, dayOfWeek, hour, minute, second;
};

Fields fieldsOf(const dbDateTime& t) {
    return {t.year(), t.month(), t.day(), t.dayOfYear(), t.dayOfWeek(), t.hour(), t.minute(), t.second()};
}

void expectFields(const dbDateTime& t, const Fields& f) {
    Fields got = fieldsOf(t);
    EXPECT_EQ(got.year, f.year) << t.stamp;
    EXPECT_EQ(got.month, f.month) << t.stamp;
    EXPECT_EQ(got.day, f.day) << t.stamp;
    EXPECT_EQ(got.dayOfYear, f.dayOfYear) << t.stamp;
    EXPECT_EQ(got.dayOfWeek, f.dayOfWeek) << t.stamp;
    EXPECT_EQ(got.hour, f.hour) << t.stamp;
    EXPECT_EQ(got.minute, f.minute) << t.stamp;
    EXPECT_EQ(got.second, f.second) << t.stamp;
}

class DateTime : public ::testing::Test {
protected:
    // ctest sets TZ; running the binary by hand must give the same answers.
    void SetUp() override {
        setenv("TZ", "Asia/Hong_Kong", 1);
        tzset();
    }
};

TEST_F(DateTime, NoDateAnswersFixedValues) {
    // Day of week 0 is outside the range that counts from Sunday as 1, so it cannot be mistaken
    // for a real day: the true 1970-01-01, a Thursday, gives 5 below.
    const Fields noDate = {1970, 1, 1, 1, 0, 0, 0, 0};
    expectFields(dbDateTime(), noDate);
    expectFields(dbDateTime(0), noDate);  // not 08:00 of Hong Kong's 1970-01-01
    expectFields(dbDateTime(-5), noDate);
    EXPECT_EQ(dbDateTime().stamp, -1);
    // One second after the epoch is a real time, shown in local time (UTC+8).
    expectFields(dbDateTime(1), {1970, 1, 1, 1, 5, 8, 0, 1});
}

TEST_F(DateTime, LocalRoundTrip) {
    dbDateTime leap(2024, 2, 29, 10, 20, 30);
    // 2024-02-29 10:20:30 in Hong Kong is 02:20:30 UTC.
    EXPECT_EQ(leap.stamp, 1709173230);
    // Day 60 of the year is January's 31 days plus 29.
    expectFields(leap, {2024, 2, 29, 60, 5, 10, 20, 30});  // a Thursday
    // A year of 124 counts from 1900, as tm_year does: 1900 + 124 = 2024.
    EXPECT_EQ(dbDateTime(124, 2, 29, 10, 20, 30).stamp, leap.stamp);

    dbDateTime next(2024, 3, 1, 10, 20, 30);
    EXPECT_EQ(next - leap, 86400);
    EXPECT_TRUE(leap < next);
    EXPECT_TRUE(leap != next);
    EXPECT_FALSE(leap != dbDateTime(leap.stamp));
}

TEST_F(DateTime, TimesBeyondTheStampGiveNoDate) {
    // 2038-01-19 03:14:07 UTC is the last second a signed 32-bit stamp holds.
    EXPECT_EQ(dbDateTime(2038, 1, 19, 11, 14, 7).stamp, 2147483647);
    EXPECT_EQ(dbDateTime(2038, 1, 19, 11, 14, 8).stamp, -1);
    EXPECT_EQ(dbDateTime(2100, 1, 1).stamp, -1);
}

TEST_F(DateTime, DescribedAsStampAndMethodFields) {
    dbFieldDescriptor* list = dbDateTime::describeComponents();
    const char* expected[] = {"stamp", "year", "month", "day", "dayOfYear", "dayOfWeek", "hour", "minute", "second"};
    dbFieldDescriptor* fd = list;
    for (const char* name : expected) {
        EXPECT_STREQ(fd->name, name);
        fd = fd->next;
    }
    // The list is circular: nine steps from the stamp field lead back to it.
    EXPECT_EQ(fd, list);
    EXPECT_EQ(list->type, dbField::tpInt4);
    EXPECT_EQ(list->indexFlags, uint32_t(fieldHashed | fieldIndexed));
    EXPECT_EQ(list->next->type, dbField::tpMethodInt4);

    // The copying trampoline reads the stamp from a record's bytes.
    dbFieldDescriptor* year = list->next;
    // Offsets are set by hand, as no table lays out this record; the stamp takes bytes 16 to 19 of
    // the 24.
    list->storedOffset = 16;
    year->components = list;
    year->storedOffset = 16;
    alignas(8) unsigned char record[24] = {};
    int32_t stamp = dbDateTime(2024, 2, 29, 10, 20, 30).stamp;
    memcpy(record + 16, &stamp, 4);
    int result = 0;
    year->method->invoke(record, &result);
    EXPECT_EQ(result, 2024);
    year->method = year->method->optimize();
    using Fast = dbMethodFastTrampoline<dbDateTime, int>;
    ASSERT_NE(dynamic_cast<Fast*>(year->method), nullptr);
    // Cleared so that the 2024 left by the first call cannot pass for the second call's answer.
    result = 0;
    year->method->invoke(record, &result);
    EXPECT_EQ(result, 2024);

    auto* holder = new dbFieldDescriptor("when", 0, sizeof(dbDateTime));
    holder->type = dbField::tpStruct;
    holder->components = list;
    delete holder;  // frees the method fields with their trampolines
    // The stamp field is freed separately and last, since the holder's components still point at
    // it while the holder is deleted.
    delete list;
}

}  // namespace
