// The start-up's work on the data: the data folder and file of a first
// start, the single-copy rule between live processes, the schema upgrades,
// and payees committed before a kill -9 found by the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/program_start.h"
#include "engine/ansi_codec.h"
#include "engine/cursor.h"
#include "engine/file_header.h"
#include "engine/metatable.h"
#include "engine/table_descriptor.h"
#include "store/cheque_layout.h"
#include "store/korvex_buffer.h"
#include "store/korvex_cursor.h"
#include "store/records.h"
#include "store/the_database.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

const UpgradeTexts texts{AnsiCodec::fromWide(u"支出"), u"日用支出"};

// Opens the program's database under folder in this process; closed at the end.
class ProgramDatabase {
public:
    explicit ProgramDatabase(const TempFolder& folder) : outcome(openProgramDatabase(folder.path().string())) {}
    ~ProgramDatabase() {
        theDatabase.closeIfOpened();
        theDatabase.setDataFolder("");
    }
    OpenOutcome outcome;
};

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
int countRows() {
    dbCursor<T> rows;
    return rows.selectAll();
}

// The settings row of a database at a schema version, without a password.
void storeSettings(int32_t version) {
    AboutConfig config;
    config.version = version;
    insertRecord(theDatabase, config);
}

int32_t int32At(const std::string& file, size_t at) {
    const std::string bytes = fileBytes(file);
    return loadUnaligned<int32_t>(bytes.data() + at);
}

// Where the field element of the table's field named longName lies in the
// file's description of the table (a clean file: its committed index).
size_t fieldElementAt(const std::string& file, const dbTableDescriptor& table, const char* longName) {
    const std::string bytes = fileBytes(file);
    const auto* h = reinterpret_cast<const dbFileHeader*>(bytes.data());
    const dbIndexRoot& root = h->roots[h->currentRoot];
    auto at = [&](oid_t id) { return size_t(loadUnaligned<uint32_t>(bytes.data() + root.indexOffset + 4 * id)); };
    oid_t id = dbMetatableRow(bytes.data() + at(dbMetatableId)).firstRow();
    while (id != 0 && strcmp(dbMetatableRow(bytes.data() + at(id)).name(), table.name) != 0) {
        id = dbMetatableRow(bytes.data() + at(id)).next();
    }
    EXPECT_NE(id, 0u) << table.name;
    size_t element = at(id) + dbMetatableLayout::header;
    for (const dbFieldDescriptor* fd = table.firstField; strcmp(fd->longName, longName) != 0; fd = fd->nextField) {
        element += dbMetatableLayout::elementSize;
    }
    return element;
}

int32_t storedVersion() {
    dbCursor<AboutConfig> config;
    return config.selectAll() == 1 ? config.get()->version : -1;
}

}  // namespace

TEST(ProgramStart, FirstStartMakesTheFolderTheFileAndTheCurrentVersion) {
    TempFolder folder;
    {
        ProgramDatabase db(folder);
        ASSERT_EQ(db.outcome, OpenOutcome::Opened);
        struct stat info {};
        ASSERT_EQ(stat(folder.file("db").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(std::string(theDatabase.dataFolder), folder.file("db"));
        EXPECT_TRUE(std::filesystem::exists(folder.file("db/Vellaro.kvx")));

        int printersAsked = 0;
        const PrinterNames printers([&] {
            ++printersAsked;
            return std::vector<std::u16string>{u"VellaroPDF"};
        });
        EXPECT_EQ(upgradeSchema(texts, printers), 0);
        theDatabase.commit();
        EXPECT_EQ(storedVersion(), currentSchemaVersion);
        EXPECT_EQ(printersAsked, 1);
        EXPECT_EQ(storedPassword(), "");
        dbCursor<ExpenseCategory> categories;
        ASSERT_EQ(categories.selectAll(), 1);
        EXPECT_EQ(AnsiCodec::toWide(categories.get()->name), u"支出");
        dbCursor<Expense> presets;
        ASSERT_EQ(presets.selectAll(), 1);
        EXPECT_EQ(wideText(presets.get()->description), u"日用支出");
        EXPECT_EQ(presets.get()->category.getOid(), categories.getOid());
        EXPECT_EQ(countRows<Customer>(), 0);

        // A start at the current version runs no upgrade, and does not ask
        // the print system for its printers.
        EXPECT_EQ(upgradeSchema(texts, printers), currentSchemaVersion);
        EXPECT_EQ(countRows<ExpenseCategory>(), 1);
        EXPECT_EQ(printersAsked, 1);
    }
}

TEST(ProgramStart, DataFolderThatIsAFileFailsTheOpen) {
    TempFolder folder;
    FILE* f = fopen(folder.file("db").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ProgramDatabase db(folder);
    EXPECT_EQ(db.outcome, OpenOutcome::OpenFailed);
    EXPECT_FALSE(theDatabase.isOpen());
}

// A database that does not open says why, and is left as it was: a damaged
// file, one of a newer format version (a newer program's), one of another
// format (another mode word).
TEST(ProgramStart, TellsWhyTheDatabaseDidNotOpen) {
    struct Refused {
        const char* what;
        std::function<void(const std::string& file)> make;
        OpenOutcome outcome;
    };
    auto put = [](const std::string& file, size_t offset, int32_t value) {
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pwrite(fd, &value, sizeof value, off_t(offset)), ssize_t(sizeof value));
        ::close(fd);
    };
    // The value of a field element of the table's description, from what it
    // holds to another value.
    auto describedAs = [&](const dbTableDescriptor& table, const char* field, size_t value, int32_t from, int32_t to) {
        return [&, field, value, from, to](const std::string& file) {
            const size_t at = fieldElementAt(file, table, field) + value;
            ASSERT_EQ(int32At(file, at), from);
            put(file, at, to);
        };
    };
    const Refused refused[] = {
        {"cut to half",
         [](const std::string& file) {
             ASSERT_EQ(truncate(file.c_str(), off_t(std::filesystem::file_size(file) / 2)), 0);
         },
         OpenOutcome::Damaged},
        {"format 99.0", [&](const std::string& file) { put(file, offsetof(dbFileHeader, majorVersion), 99); },
         OpenOutcome::NewerVersion},
        {"another mode", [&](const std::string& file) { put(file, offsetof(dbFileHeader, mode), 0); },
         OpenOutcome::OtherFormat},
        // Table descriptions damaged within their rows: once every payee was
        // converted through the damaged layout (its amount read as 0, its
        // expense category lost) and the file then read as sound; and once
        // a layout's field took a bitmap page's id for its hash index.
        {"a payee's stored amount offset one bit off",
         describedAs(Customer::dbDescriptor, "amount", dbMetatableLayout::elementOffset, 48, 50), OpenOutcome::Damaged},
        {"a layout field's hash index id turned from 0 into 2048",
         describedAs(ChequeHKSetup::dbDescriptor, "name", dbMetatableLayout::elementHashTable, 0, 2048),
         OpenOutcome::Damaged},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        TempFolder folder;
        { ProgramDatabase db(folder); }
        const std::string file = folder.file("db/Vellaro.kvx");
        r.make(file);
        const std::string before = fileBytes(file);
        {
            ProgramDatabase db(folder);
            EXPECT_EQ(db.outcome, r.outcome);
            EXPECT_FALSE(theDatabase.isOpen());
        }
        EXPECT_TRUE(fileBytes(file) == before);
    }

    // Folders the user may only read: the data folder, or the folder it would
    // be made in. Root may write anywhere: the child gives its rights up.
    TempFolder readOnly;
    const std::string sound = readOnly.file("sound"), empty = readOnly.file("empty");
    std::filesystem::create_directory(sound);
    std::filesystem::create_directory(empty);
    ASSERT_EQ(openProgramDatabase(sound), OpenOutcome::Opened);
    theDatabase.close();
    theDatabase.setDataFolder("");
    std::filesystem::remove(sound + "/db/Vellaro.kvx.lock");
    chmod(readOnly.path().c_str(), 0755);
    chmod(sound.c_str(), 0755);
    chmod((sound + "/db/Vellaro.kvx").c_str(), 0644);
    chmod((sound + "/db").c_str(), 0555);
    chmod(empty.c_str(), 0555);
    for (const std::string& where : {sound, empty}) {
        const pid_t child = startChild([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
            return int(openProgramDatabase(where));
        });
        EXPECT_EQ(waitChild(child), int(OpenOutcome::NoPermission)) << where;
    }
    chmod((sound + "/db").c_str(), 0755);

    // What the start says, and whether a restore may mend the file: not
    // where a restore could not write either, nor beside a running copy, nor
    // over a file that is no database of the engine.
    struct Case {
        OpenOutcome outcome;
        const char* text;
        bool restorable;
    };
    const Case cases[] = {
        {OpenOutcome::Damaged, "資料庫檔案已損壞, 不能開啟.", true},
        {OpenOutcome::NewerVersion, "資料庫檔案是較新版本的程式建立的, 這個版本不能開啟. 請使用較新版本的程式.", true},
        {OpenOutcome::OpenFailed, "資料庫開啟錯誤.", true},
        {OpenOutcome::NoPermission, "沒有權限讀寫資料庫檔案, 不能開啟 (資料夾或檔案可能是唯讀的).", false},
        {OpenOutcome::AlreadyOpen, "資料庫不能同時開啟.", false},
        {OpenOutcome::OtherFormat, "資料庫檔案不是本程式的格式, 不能開啟. 請把它移到別的資料夾, 再開啟程式.", false},
        {OpenOutcome::Full,
         "資料庫檔案已達到最大容量 (2 GB), 開啟時要轉換的資料沒有空間, 不能開啟. 請用原來版本的程式刪除不再需要的資料, "
         "再開啟.",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(openFailureText(c.outcome), c.text);
        EXPECT_EQ(restoreMayMend(c.outcome), c.restorable) << c.text;
    }
}

// An open that must write more than the file has room for is refused as a
// full file (a sound one: no restore is offered for it). Here a first start
// whose new file has no room past its indexes; the next start, with room,
// lays the file out.
TEST(ProgramStart, AnOpenTheFileHasNoRoomForIsToldAsAFullFile) {
    TempFolder folder;
    {
        const AllocationLimit none(dbBytesPerBitmapPage);
        ProgramDatabase db(folder);
        EXPECT_EQ(db.outcome, OpenOutcome::Full);
        EXPECT_FALSE(theDatabase.isOpen());
    }
    ProgramDatabase db(folder);
    EXPECT_EQ(db.outcome, OpenOutcome::Opened);
    EXPECT_EQ(countRows<AboutConfig>(), 0);
}

TEST(ProgramStart, UpgradeFromVersion3) {
    TempFolder folder;
    ProgramDatabase db(folder);
    ASSERT_EQ(db.outcome, OpenOutcome::Opened);
    korvexBuffer narrow;
    korvexWBuffer wide;
    AboutConfig config;
    config.version = 3;
    config.password = "abc";
    insertRecord(theDatabase, config);
    for (int i = 0; i < 2; i++) {
        ChequeHKSetup layout;
        layout.name = narrow.store("L" + std::to_string(i));
        layout.cross = "OLD";
        layout.dollar1Width = 300 + i;
        layout.dollar2Width = 5;
        insertRecord(theDatabase, layout);
        ChequeHKTemplate saved;
        saved.name = layout.name;
        saved.dollar1Width = 70000 + i;  // narrowed to 16 bits in a template
        insertRecord(theDatabase, saved);
        Customer payee;
        payee.id = narrow.store(std::to_string(10001 + i));
        payee.name = wide.store(u"陳");
        insertRecord(theDatabase, payee);
        ChequeHKRecord cheque;
        cheque.chequeNo = "000001";
        insertRecord(theDatabase, cheque);
    }
    theDatabase.commit();

    EXPECT_EQ(upgradeSchema(texts), 3);
    theDatabase.commit();
    EXPECT_EQ(storedVersion(), currentSchemaVersion);
    EXPECT_EQ(storedPassword(), "abc");
    dbCursor<ExpenseCategory> categories;
    ASSERT_EQ(categories.selectAll(), 1);
    const oid_t category = categories.getOid();

    dbCursor<ChequeHKSetup> layouts;
    ASSERT_EQ(layouts.selectAll(), 2);
    for (ChequeHKSetup* l = layouts.get(); l != nullptr; l = layouts.next()) {
        EXPECT_STREQ(l->cross, "XXXXXX");
        EXPECT_EQ(l->dollar2Width, l->dollar1Width);
        EXPECT_FALSE(l->manYear);
    }
    dbCursor<ChequeHKTemplate> templates;
    ASSERT_EQ(templates.selectAll(), 2);
    for (ChequeHKTemplate* t = templates.get(); t != nullptr; t = templates.next()) {
        EXPECT_EQ(t->dollar2Width, int16_t(t->dollar1Width));
        EXPECT_FALSE(t->manYear);
    }
    dbCursor<Customer> payees;
    ASSERT_EQ(payees.selectAll(), 2);
    for (Customer* p = payees.get(); p != nullptr; p = payees.next()) EXPECT_EQ(p->expenseCategory.getOid(), category);
    dbCursor<ChequeHKRecord> cheques;
    ASSERT_EQ(cheques.selectAll(), 2);
    for (ChequeHKRecord* c = cheques.get(); c != nullptr; c = cheques.next()) EXPECT_EQ(c->category.getOid(), category);
}

TEST(ProgramStart, Version6OrAboveRunsOnlyTheLaterUpgrades) {
    TempFolder folder;
    ProgramDatabase db(folder);
    ASSERT_EQ(db.outcome, OpenOutcome::Opened);
    storeSettings(6);
    ChequeHKSetup layout;
    layout.name = "L";
    layout.cross = "MINE";
    layout.manYear = true;
    layout.dollar1Width = 250;
    insertRecord(theDatabase, layout);
    theDatabase.commit();

    EXPECT_EQ(upgradeSchema(texts), 6);
    EXPECT_EQ(countRows<ExpenseCategory>(), 0);
    dbCursor<ChequeHKSetup> layouts;
    ASSERT_EQ(layouts.selectAll(), 1);
    EXPECT_STREQ(layouts.get()->cross, "MINE");
    EXPECT_FALSE(layouts.get()->manYear);
    EXPECT_EQ(layouts.get()->dollar2Width, 250);
}

// The layouts of a version 8 database get their printer's name from its
// place in the printers' list; nothing else of theirs changes.
TEST(ProgramStart, Version9NamesEachLayoutsPrinterFromItsPlace) {
    TempFolder folder;
    ProgramDatabase db(folder);
    ASSERT_EQ(db.outcome, OpenOutcome::Opened);
    storeSettings(8);
    struct Stored {
        const char* name;
        int8_t place;
        const char16_t* printerName;
    };
    const Stored stored[] = {
        {"FIRST", 0, u"LaserJet"}, {"SECOND", 1, u"VellaroPDF"}, {"GONE", 5, u""}, {"NONE", -1, u""}};
    for (const Stored& s : stored) {
        ChequeHKSetup layout;
        layout.name = s.name;
        layout.printer = s.place;
        layout.payeeLeft = 123;
        layout.dollar1Width = 456;
        layout.leftMargin = 12.5f;
        insertRecord(theDatabase, layout);
        ChequeHKTemplate saved;
        saved.name = s.name;
        saved.printer = s.place;
        saved.yearTop = 77;
        insertRecord(theDatabase, saved);
    }
    theDatabase.commit();

    EXPECT_EQ(upgradeSchema(texts, {u"LaserJet", u"VellaroPDF"}), 8);
    theDatabase.commit();
    EXPECT_EQ(storedVersion(), 9);
    dbCursor<ChequeHKSetup> layouts;
    ASSERT_EQ(layouts.selectAll(), 4);
    dbCursor<ChequeHKTemplate> templates;
    ASSERT_EQ(templates.selectAll(), 4);
    for (const Stored& s : stored) {
        const ChequeHKSetup* layout = layouts.get();
        EXPECT_STREQ(layout->name, s.name);
        EXPECT_EQ(wideText(layout->printerName), s.printerName) << s.name;
        EXPECT_EQ(layout->printer, s.place) << s.name;
        EXPECT_EQ(layout->payeeLeft, 123);
        EXPECT_EQ(layout->dollar1Width, 456);
        EXPECT_EQ(layout->leftMargin, 12.5f);
        EXPECT_EQ(wideText(templates.get()->printerName), s.printerName) << s.name;
        EXPECT_EQ(templates.get()->yearTop, 77);
        layouts.next();
        templates.next();
    }
}

// The layouts table as the program declared it before the printer's name:
// the 48 columns without the last.
dbFieldDescriptor* describeLayoutsWithoutPrinterName() {
    dbFieldDescriptor* fields = describeChequeHKSetup();
    dbFieldDescriptor* printerName = fields->prev;
    EXPECT_STREQ(printerName->name, "printerName");
    printerName->prev->next = fields;
    fields->prev = printerName->prev;
    return fields;
}

// A file written before the printer's name opens, its layouts converted with
// every stored field kept, and the upgrade names their printers.
TEST(ProgramStart, FileOfLayoutsWithoutAPrinterNameOpensAndKeepsThem) {
    TempFolder folder;
    const std::string where = folder.path().string();
    const pid_t writer = startChild([&] {
        dbTableDescriptor::unregisterDescriptor(&ChequeHKSetup::dbDescriptor);
        dbTableDescriptor earlier("ChequeHKSetup", nullptr, sizeof(ChequeHKSetup), &describeLayoutsWithoutPrinterName);
        if (openProgramDatabase(where) != OpenOutcome::Opened) return 1;
        storeSettings(8);
        ChequeHKSetup layout;
        layout.name = "HSBC";
        layout.printer = 1;
        layout.payeeLeft = 200;
        layout.payeeTop = 240;
        layout.dollar1Width = 401;
        layout.chequeNo = 31;
        layout.cross = "XXXXXX";
        dbAnyReference added;
        theDatabase.addRecord(&earlier, &added, &layout);
        theDatabase.commit();
        theDatabase.close();
        return 0;
    });
    ASSERT_EQ(waitChild(writer), 0);

    ProgramDatabase db(folder);
    ASSERT_EQ(db.outcome, OpenOutcome::Opened);
    EXPECT_EQ(upgradeSchema(texts, {u"LaserJet", u"VellaroPDF"}), 8);
    theDatabase.commit();
    dbCursor<ChequeHKSetup> layouts;
    ASSERT_EQ(layouts.selectAll(), 1);
    const ChequeHKSetup* layout = layouts.get();
    EXPECT_STREQ(layout->name, "HSBC");
    EXPECT_EQ(layout->payeeLeft, 200);
    EXPECT_EQ(layout->payeeTop, 240);
    EXPECT_EQ(layout->dollar1Width, 401);
    EXPECT_EQ(layout->chequeNo, 31);
    EXPECT_STREQ(layout->cross, "XXXXXX");
    EXPECT_EQ(layout->printer, 1);
    EXPECT_EQ(wideText(layout->printerName), u"VellaroPDF");
}

// A second copy started while the first runs is refused and closes again; a
// copy killed with SIGKILL never blocks the next start.
TEST(ProgramStart, SecondCopyRefusedWhileTheFirstLives) {
    TempFolder folder;
    const std::string where = folder.path().string();
    auto start = [&] { return int(openProgramDatabase(where)); };
    ChildSignal opened, never;
    const pid_t first = startChild([&] {
        if (openProgramDatabase(where) != OpenOutcome::Opened) return 1;
        upgradeSchema(texts);
        theDatabase.commit();
        opened.notify();
        never.await();  // runs until killed
        return 0;
    });
    ASSERT_TRUE(opened.await());
    EXPECT_EQ(waitChild(startChild(start)), int(OpenOutcome::AlreadyOpen));

    kill(first, SIGKILL);
    EXPECT_EQ(waitChild(first), 128 + SIGKILL);
    EXPECT_EQ(waitChild(startChild(start)), int(OpenOutcome::Opened));
}

// Payees are committed one by one while the start-up and list run; the
// process is killed at several instants, from the first open onwards. The
// next start finds every payee whose commit had returned.
TEST(ProgramStart, StartAfterKillFindsEveryCommittedPayee) {
    TempFolder folder;
    const std::string where = folder.path().string();
    int committedBefore = 0;
    for (int round = 0; round < 6; round++) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t writer = startChild([&] {
            close(fds[0]);
            if (openProgramDatabase(where) != OpenOutcome::Opened) return 1;
            upgradeSchema(texts);
            theDatabase.commit();
            korvexBuffer narrow;
            for (int i = 0;; i++) {
                Customer payee;
                payee.id = narrow.store(std::to_string(round) + "-" + std::to_string(i));
                insertRecord(theDatabase, payee);
                theDatabase.commit();
                narrow.rewind();
                const int done = i + 1;
                if (write(fds[1], &done, sizeof done) != sizeof done) return 2;
            }
        });
        close(fds[1]);
        usleep(useconds_t(round * 40000));  // round 0 kills during the open
        kill(writer, SIGKILL);
        waitChild(writer);
        int committed = 0, n = 0;
        while (read(fds[0], &n, sizeof n) == sizeof n) committed = n;
        close(fds[0]);

        const pid_t reader = startChild([&] {
            if (openProgramDatabase(where) != OpenOutcome::Opened) return 200;
            return std::min(countRows<Customer>() - committedBefore - committed, 100) + 100;
        });
        const int status = waitChild(reader);
        ASSERT_GE(status, 100) << "round " << round;
        ASSERT_LE(status, 101) << "round " << round;  // the commit under way may have landed
        committedBefore += committed + (status - 100);
    }
}
