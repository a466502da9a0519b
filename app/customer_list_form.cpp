#include "app/customer_list_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/program_start.h"
#include "backup/backup_form.h"
#include "backup/damaged_database_form.h"
#include "cheques/cheque_hk_print_form.h"
#include "cheques/cheque_layouts.h"
#include "cheques/cheque_payee.h"
#include "cheques/cheque_recorder.h"
#include "cheques/customer_form.h"
#include "cheques/payee_query.h"
#include "engine/ansi_codec.h"
#include "engine/error.h"
#include "expenses/category_book.h"
#include "money/amount_text.h"
#include "platform/report_painter.h"
#include "platform/wide_string.h"
#include "register/cheque_hk_report_form.h"
#include "settings/setting_form.h"
#include "store/cheque_layout.h"
#include "store/column_widths.h"
#include "store/database_failure.h"
#include "store/live_record.h"
#include "store/named_rows.h"
#include "store/password.h"
#include "store/record_names.h"
#include "store/records.h"
#include "store/the_database.h"
#include "transfer/payee_import.h"
#include "ui/database_failure_notice.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/filter_list.h"
#include "ui/help_page.h"
#include "ui/help_pages.h"
#include "ui/input_form.h"
#include "ui/login_form.h"
#include "ui/outcome_notice.h"
#include "ui/print_preview_form.h"
#include "widgets/action_list.h"
#include "widgets/application.h"
#include "widgets/enter_key.h"
#include "widgets/focus_edit.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/printers.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

namespace {

constexpr int payeeGridType = 0;
constexpr int gridColumns = 8;

struct Column {
    const char16_t* title;
    int widthPx;
};
const Column columns[gridColumns] = {
    {u"ID", 1},
    {payeeListTitles[0], 100},
    {payeeListTitles[1], 80},
    {payeeListTitles[2], 200},
    {payeeListTitles[3], 200},
    {payeeListTitles[4], 100},
    {payeeListTitles[5], 100},
    {payeeListTitles[6], 80},
};

QString fromAnsi(const std::string& text) { return QString::fromStdU16String(AnsiCodec::toWide(text)); }

// The listed payees as the grid shows them, each cell made when it is drawn
// or read; the names of categories and layouts converted once each.
class PayeeGridRows : public GridRows {
public:
    explicit PayeeGridRows(PayeeList payees)
        : payees_(std::move(payees)), names_(payees_.names().size()), converted_(payees_.names().size()) {}

    // The list, for a new listing to be made in its room.
    PayeeList release() { return std::move(payees_); }

    int count() const override { return int(payees_.size()); }

    QString cell(int col, int row) const override {
        const size_t at = size_t(row);
        switch (col) {
            case 0: return QString::number(payees_.id(at));
            case 1: return name(payees_.category(at));
            case 2: return QString::fromStdU16String(AnsiCodec::toWide(payees_.number(at)));
            case 3: return qstringOf(payees_.name(at));
            case 4: return qstringOf(payees_.remark(at));
            case 5: return name(payees_.layout(at));
            case 6: return name(payees_.expenseCategory(at));
            case 7: return fromAnsi(storedAmountText(payees_.amount(at)));
            default: return {};
        }
    }

private:
    const QString& name(uint32_t index) const {
        if (!converted_[index]) {
            names_[index] = fromAnsi(payees_.names()[index]);
            converted_[index] = true;
        }
        return names_[index];
    }

    PayeeList payees_;
    mutable std::vector<QString> names_;
    mutable std::vector<bool> converted_;
};

QLabel* addLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

TCustomerListForm::TCustomerListForm(QWidget* owner) : TLForm(owner, QStringLiteral("CustomerListForm")) {
    setWindowTitle(QStringLiteral("維拉羅"));
    // Whatever window meets a damaged or lost database file, the user is
    // told so in the program's words.
    tellUncaughtDatabaseFailures();
    resize(1010, 700);
    setSizeGripEnabled(true);
    setWindowFlags(Qt::Window);

    auto* layout = new QVBoxLayout(this);
    auto* actionPanel = new QWidget(this);
    actionPanel->setObjectName(QStringLiteral("actionPanel"));
    auto* bar = new QHBoxLayout(actionPanel);
    bar->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const char* objectName, const QString& caption) {
        auto* b = new GlyphButton(caption, actionPanel);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setMinimumSize(100, 36);
        bar->addWidget(b);
        return b;
    };
    AddBtn = button("AddBtn", QStringLiteral("加入 F2"));
    EditBtn = button("EditBtn", QStringLiteral("更改 F3 "));
    DelBtn = button("DelBtn", QStringLiteral("刪除 F4"));
    ChequeBtn = button("ChequeBtn", QStringLiteral("支票 F5"));
    TableBtn = button("TableBtn", QStringLiteral("報表 F6"));
    ColPriBtn = button("ColPriBtn", QStringLiteral("列印 F7"));
    SetBtn = button("SetBtn", QStringLiteral("設定 F8"));
    ShowBtn = button("ShowBtn", QStringLiteral("說明 F1"));
    CloseBtn = button("CloseBtn", QStringLiteral("關閉 F12"));
    bar->addStretch();
    layout->addWidget(actionPanel);

    Label1 = addLabel(this, "Label1", QStringLiteral("收款人列表"));
    QFont heading = Label1->font();
    heading.setPixelSize(20);
    heading.setBold(true);
    Label1->setFont(heading);
    layout->addWidget(Label1);

    auto* filters = new QGridLayout;
    id = new FocusEdit(this);
    id->setObjectName(QStringLiteral("id"));
    id->setFocusColor(fieldFocusColor());
    name = new WideEdit(this);
    name->setObjectName(QStringLiteral("name"));
    remark = new WideEdit(this);
    remark->setObjectName(QStringLiteral("remark"));
    auto list = [this](const char* objectName) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(objectName));
        box->setEditable(false);
        box->setMinimumWidth(130);
        return box;
    };
    category = list("category");
    expenseCategory = list("expenseCategory");
    cheque = list("cheque");
    FindBtn = new GlyphButton(QStringLiteral("查詢"), this);
    FindBtn->setObjectName(QStringLiteral("FindBtn"));
    FindBtn->setMinimumSize(90, 32);
    const std::pair<QLabel*, QWidget*> cells[] = {
        {addLabel(this, "Label2", QStringLiteral("編號:")), id},
        {addLabel(this, "Label3", QStringLiteral("名稱:")), name},
        {addLabel(this, "Label4", QStringLiteral("備註:")), remark},
        {addLabel(this, "Label5", QStringLiteral("收款人類別:")), category},
        {addLabel(this, "Label6", QStringLiteral("支出類別:")), expenseCategory},
        {addLabel(this, "Label7", QStringLiteral("支票格式:")), cheque},
    };
    int column = 0;
    for (const auto& [label, control] : cells) {
        filters->addWidget(label, 0, column);
        filters->addWidget(control, 1, column++);
    }
    filters->setColumnStretch(1, 2);
    filters->setColumnStretch(2, 2);
    filters->addWidget(FindBtn, 1, column);
    layout->addLayout(filters);

    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setColCount(gridColumns);
    for (int col = 0; col < gridColumns; col++) grid->setColWidth(col, columns[col].widthPx);
    grid->setColumnAlignment(7, Qt::AlignRight | Qt::AlignVCenter);
    grid->setSelectedRowColors(Qt::red, Qt::yellow);
    layout->addWidget(grid, 1);

    actions = new ActionList(this);
    helpAction = actions->add(QStringLiteral("helpAction"), QKeySequence(Qt::Key_F1), [this] { helpActionExecute(); });
    insertAction =
        actions->add(QStringLiteral("insertAction"), QKeySequence(Qt::Key_F2), [this] { insertActionExecute(); });
    updateAction =
        actions->add(QStringLiteral("updateAction"), QKeySequence(Qt::Key_F3), [this] { updateActionExecute(); });
    deleteAction =
        actions->add(QStringLiteral("deleteAction"), QKeySequence(Qt::Key_F4), [this] { deleteActionExecute(); });
    chequeAction =
        actions->add(QStringLiteral("chequeAction"), QKeySequence(Qt::Key_F5), [this] { chequeActionExecute(); });
    reportAction =
        actions->add(QStringLiteral("reportAction"), QKeySequence(Qt::Key_F6), [this] { reportActionExecute(); });
    printAction =
        actions->add(QStringLiteral("printAction"), QKeySequence(Qt::Key_F7), [this] { printActionExecute(); });
    settingAction =
        actions->add(QStringLiteral("settingAction"), QKeySequence(Qt::Key_F8), [this] { settingActionExecute(); });
    closeAction =
        actions->add(QStringLiteral("closeAction"), QKeySequence(Qt::Key_F12), [this] { closeActionExecute(); });
    selectAllAction = actions->add(QStringLiteral("selectAllAction"), QKeySequence(Qt::CTRL | Qt::Key_A),
                                   [this] { selectAllActionExecute(); });
    insertAction->setToolTip(QStringLiteral("加入資料"));
    updateAction->setToolTip(QStringLiteral("更改資料"));
    deleteAction->setToolTip(QStringLiteral("刪除資料"));
    printAction->setToolTip(QStringLiteral("列印資料"));
    const std::pair<GlyphButton*, QAction*> bound[] = {
        {AddBtn, insertAction},    {EditBtn, updateAction},  {DelBtn, deleteAction},
        {ChequeBtn, chequeAction}, {TableBtn, reportAction}, {ColPriBtn, printAction},
        {SetBtn, settingAction},   {ShowBtn, helpAction},    {CloseBtn, closeAction},
    };
    // Whatever window an action opened over the list, the keys go on in the
    // grid once it closes (connected after the action's handler, so run after it).
    for (QAction* a : actions->actions()) connect(a, &QAction::triggered, grid, [this] { grid->setFocus(); });
    for (const auto& [b, a] : bound) {
        ActionList::bind(b, a);
        // A button looks as usable as its action is.
        b->setEnabled(a->isEnabled());
        connect(a, &QAction::changed, b, [b = b, a = a] { b->setEnabled(a->isEnabled()); });
    }

    connect(FindBtn, &QPushButton::clicked, this, [this] { searchButtonClick(); });
    for (QComboBox* box : {category, expenseCategory, cheque})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { categoryChange(); });
    for (QWidget* box : std::initializer_list<QWidget*>{id, name, remark}) box->installEventFilter(this);
    connect(grid, &StringGrid::cellDoubleClicked, this, [this](int col, int row) { gridDblClick(col, row); });
    connect(grid, &StringGrid::enterPressed, this, [this] { gridKeyPress(); });
    connect(this, &TLForm::firstShown, this, [this] { FormShow(); });

    loadCaptions();
    for (int col = 1; col < gridColumns; col++)
        grid->setCell(col, 0, translateText(QString::fromStdU16String(columns[col].title)));
    grid->setCell(0, 0, QStringLiteral("ID"));
}

// ---- start-up and shutdown ----

void TCustomerListForm::FormShow() {
    closeWithoutAsking = false;
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    for (;;) {
        OpenOutcome outcome = error ? OpenOutcome::OpenFailed : setUpDataFolder(current);
        // Past this, a failure is the database file's, which a restore may mend.
        const bool folderSetUp = outcome == OpenOutcome::Opened;
        if (outcome == OpenOutcome::Opened) {
            // What killed backups and restores left shows the program ran
            // here too: looked at before it goes, as it does whatever this
            // start meets.
            const bool ranHereBefore = databaseFileMissing() && dataFolderShowsEarlierRuns();
            removeStaleDataFolderFiles();
            if (!newDatabaseMayBeLaidOut(ranHereBefore)) {
                stopStartUp();
                return;
            }
            outcome = openDatabaseInDataFolder();
        }
        if (outcome == OpenOutcome::Opened) {
            // Help is not needed to work: a page that cannot be written is left out.
            installHelpPages(QString::fromStdString(theDatabase.dataPath("")).chopped(1));
            const StartUp started = startUp();
            if (started == StartUp::started) break;
            if (started != StartUp::damaged) {
                stopStartUp();
                return;
            }
            // Nothing was written into the file: it is closed as it was found,
            // for a restore to put a sound one in its place.
            theDatabase.closeIfOpened();
            outcome = OpenOutcome::Damaged;
        }
        tellOpenFailure(outcome, folderSetUp ? theDatabase.openErrorText() : std::string());
        // The file stays as it is; a restore puts a sound one in its place.
        if (folderSetUp && restoredAfter(outcome)) continue;
        stopStartUp();
        return;
    }
    started_ = true;
    TBackupForm backup(this);
    // Damage the lists met is told once: by the day's backup held back for
    // it, whose words say how to restore too, else on its own.
    const char* heldBack = backup.dailyBackup();
    if (heldBack != nullptr)
        tellHeldBackOnce(heldBack);
    else if (damageListed_)
        showInfo(QString::fromUtf8(damagedDatabaseMessage()), this);
    grid->setFocus();
    checkFileWhileShown();
}

void TCustomerListForm::checkFileWhileShown() {
    // Damage already met has been told (and a walk would find it again); a
    // check already made (by the day's backup) told what it found.
    if (theDatabase.damageMet() || theDatabase.fileCheckFinished()) return;
    // The whole-file check the first change needs is made while the user
    // looks at the list, not when the first change is saved; started once
    // the list is drawn (the drawing is queued before this).
    QTimer::singleShot(0, this, [] { theDatabase.checkFileInBackground(); });
    auto* watch = new QTimer(this);
    watch->setInterval(fileCheckPollMs);
    connect(watch, &QTimer::timeout, this, [this, watch] {
        // Only what the walk found is told here: damage a read or a change met
        // was told with its refusal.
        if (theDatabase.isOpen() && !theDatabase.fileCheckFinished() && !theDatabase.damageMet()) return;
        watch->stop();
        watch->deleteLater();
        if (theDatabase.isOpen() && theDatabase.fileCheckFoundDamage())
            showInfo(QString::fromUtf8(damagedDatabaseMessage()), this);
    });
    watch->start();
}

bool TCustomerListForm::newDatabaseMayBeLaidOut(bool ranHereBefore) {
    if (!databaseFileMissing()) return true;
    const std::vector<std::string> archives = databaseArchivesInDataFolder();
    if (archives.empty() && !ranHereBefore) return true;  // a first start
    // A new database is laid out over a missing one only when the user chose
    // it; until then nothing is written, so no backup of an empty database
    // takes the place of an archive of the user's data, here or in a backup
    // folder the user ticks again.
    return offerRestoreOfMissingDatabase(this, archives.empty() ? std::string() : archives.front()) !=
           MissingDatabaseChoice::stop;
}

void TCustomerListForm::tellOpenFailure(OpenOutcome outcome, const std::string& engineText) {
    const QString text = QString::fromUtf8(openFailureText(outcome));
    // The engine's own words say what the program cannot name.
    if (outcome == OpenOutcome::OpenFailed && !engineText.empty())
        showInfo(translateText(text) + QLatin1Char('\n') + QString::fromStdString(engineText), this);
    else
        showInfo(text, this);
}

bool TCustomerListForm::restoredAfter(OpenOutcome outcome) {
    if (!restoreMayMend(outcome)) return false;
    if (outcome == OpenOutcome::Damaged) return offerRestoreOfUnopenedDatabase(this, UnopenedFile::damaged);
    // A file that may be sound is not offered an archive's older data unless
    // the data folder holds one.
    if (databaseArchivesInDataFolder().empty()) return false;
    return offerRestoreOfUnopenedDatabase(
        this, outcome == OpenOutcome::NewerVersion ? UnopenedFile::newerVersion : UnopenedFile::other);
}

void TCustomerListForm::tellHeldBackOnce(const char* why) {
    if (why == nullptr || toldHeldBack_) return;
    toldHeldBack_ = true;
    showInfo(QString::fromUtf8(why), this);
}

TCustomerListForm::StartUp TCustomerListForm::startUp() {
    const auto ansi = [](const QString& text) { return AnsiCodec::fromWide(text.toStdU16String()); };
    const std::string description = ansi(translateText(QStringLiteral("日用支出")));
    const PrinterNames printers([] {
        std::vector<std::u16string> names;
        for (const QString& name : installedPrinterNames()) names.push_back(name.toStdU16String());
        return names;
    });
    const auto login = [this](const std::string& password) {
        if (password.empty()) return true;
        TLoginForm login(this);
        for (;;) {
            if (login.showModal() != mrOk) return false;
            if (passwordMatches(password, login.password->text().toStdU16String())) return true;
            showInfo(QStringLiteral("密碼錯誤"), this);
        }
    };
    // Nothing of a start-up that failed half way is kept, and the window is
    // not left usable without its password.
    const Outcome started =
        startProgram({ansi(translateText(QStringLiteral("支出"))), AnsiCodec::toWide(description)}, printers, login);
    // Damage met before anything was written is told as a damaged file at
    // the open is, with the restore offered.
    if (started.failure() != nullptr && databaseFailureOf(*started.failure()) == DatabaseFailure::damaged)
        return StartUp::damaged;
    if (!showOutcome(started, this)) return StartUp::stopped;
    // The lists are read before the start writes anything (the default column
    // widths): a file whose lists meet damage is left as it was found.
    bool widthsStored = false;
    const Outcome listed = attempt([&] {
        listing_ = true;
        fillCategoryList();
        fillExpenseCategoryList();
        widthsStored = loadColumnWidths();
        fillLayoutList();
        listing_ = false;
        return fillList();
    });
    listing_ = false;
    // Damage met while listing is told after the day's backup, and the
    // window stays for a restore.
    damageListed_ = listed.failure() != nullptr && databaseFailureOf(*listed.failure()) == DatabaseFailure::damaged;
    if (damageListed_) return StartUp::started;
    if (showOutcome(listed, this) && !widthsStored && !theDatabase.damageMet()) storeColumnWidths();
    return StartUp::started;
}

void TCustomerListForm::stopStartUp() {
    closeWithoutAsking = true;
    close();
}

bool TCustomerListForm::FormClose() {
    if (!theDatabase.isOpen()) return true;
    if (!closeWithoutAsking) {
        if (!askYesNo(QStringLiteral("關閉系統?"), this, false)) return false;
        hide();
        actions->setEnabled(false);
        // A refused save is told; the window closes all the same. Nothing is
        // written into a file this run met damage in: it stays as it was found
        // for a restore to keep. Nor is anything tried in a file no longer the
        // one opened: it would be refused, and the exit backup held back for
        // the same reason tells the user once.
        if (!theDatabase.damageMet() && lostDatabaseFile() == LostFile::none) showOutcome(saveColumnWidths(), this);
        TBackupForm backup(this);
        tellHeldBackOnce(backup.exitBackup());
    }
    return true;
}

void TCustomerListForm::closeEvent(QCloseEvent* event) {
    if (FormClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- the list ----

bool TCustomerListForm::listsMayHaveChanged() { return lostDatabaseFile() == LostFile::none; }

void TCustomerListForm::fillCategoryList() {
    const bool was = listing_;
    listing_ = true;
    fillFilterList(*category, recordNames<CustomerCategory>(), category->currentIndex());
    listing_ = was;
}

void TCustomerListForm::fillExpenseCategoryList() {
    const bool was = listing_;
    listing_ = true;
    fillFilterList(*expenseCategory, recordNames<ExpenseCategory>(), expenseCategory->currentIndex());
    listing_ = was;
}

void TCustomerListForm::fillLayoutList() {
    const bool was = listing_;
    listing_ = true;
    fillFilterList(*cheque, recordNames<ChequeHKSetup>(), cheque->currentIndex());
    listing_ = was;
}

bool TCustomerListForm::loadColumnWidths() {
    const std::map<int32_t, int32_t> stored = storedColumnWidths(payeeGridType);
    for (const auto& [col, width] : stored) {
        if (col >= 0 && col < gridColumns) grid->setColWidth(col, width > 0 ? width : 1);
    }
    return !stored.empty();
}

void TCustomerListForm::storeColumnWidths() {
    std::map<int32_t, int32_t> current;
    for (int col = 1; col < gridColumns; col++) current[col] = grid->colWidth(col);
    // Storing them is the first start's first change, refused in a damaged
    // file (one whose chains read short without a word too).
    showOutcome(addColumnWidths(payeeGridType, current), this);
}

Outcome TCustomerListForm::saveColumnWidths() {
    return ::saveColumnWidths(payeeGridType,
                              [this](int32_t col) { return col >= 0 && col < gridColumns ? grid->colWidth(col) : 1; });
}

void TCustomerListForm::refreshList() { showOutcome(fillList(), this); }

Outcome TCustomerListForm::fillList() {
    PayeeFilter filter;
    filter.number = AnsiCodec::fromWide(trimBlanksAndControls(id->text()).toStdU16String());
    if (!filter.number.empty() && numberSearchRefused(AnsiCodec::fromWide(id->text().toStdU16String())))
        return Outcome::refused("尋找不能輸入'字.");
    filter.category = chosenFilterName(*category);
    filter.layout = chosenFilterName(*cheque);
    filter.expenseCategory = chosenFilterName(*expenseCategory);
    filter.name = name->text().toStdU16String();
    filter.remark = remark->text().toStdU16String();

    // Damage met while listing is told once the grid is whole again; the list
    // then shows nothing rather than what was listed before, or a part as if
    // it were all.
    Outcome listed;
    {
        StringGrid::Refill refill(*grid);
        // The payees listed until now give their room to the new list.
        PayeeList room;
        const std::unique_ptr<GridRows> listing = grid->setRows(nullptr);
        if (auto* payees = dynamic_cast<PayeeGridRows*>(listing.get())) room = payees->release();
        PayeeList payees;
        listed = attempt([&] {
            payees = listPayees(filter, std::move(room));
            return Outcome();
        });
        grid->setRows(std::make_unique<PayeeGridRows>(std::move(payees)));
    }
    if (listed.done() && grid->rowCount() > 1) grid->setRowSelected(1, true);
    return listed;
}

// ---- handlers ----

void TCustomerListForm::insertActionExecute() {
    auto editor = std::make_unique<TCustomerForm>(this);
    if (category->currentIndex() > 0) editor->category->setCurrentIndex(category->currentIndex() - 1);
    if (cheque->currentIndex() > 0) editor->cheque->setCurrentIndex(cheque->currentIndex() - 1);
    if (expenseCategory->currentIndex() > 0) {
        editor->expenseCategoryRef = ExpenseCategories::refAt(expenseCategory->currentIndex() - 1);
        editor->expenseCategory->setText(qstringOf(ExpenseCategories::nameOf(editor->expenseCategoryRef)));
    }
    editor->id->setText(fromAnsi(proposePayeeNumber()));
    while (editor->showModal() == mrOk) {
        Customer payee;
        editor->saveToCustomer(payee);
        // Saved before the list shows it: a refused save leaves it unlisted.
        const Outcome added = addPayee(payee);
        if (added.isRefused()) {
            showOutcome(added, this);
            editor->id->setFocus();
            continue;
        }
        if (!showOutcome(added, this)) return;
        if (editor->categoriesChanged) fillCategoryList();
        const bool was = listing_;
        listing_ = true;
        category->setCurrentIndex(editor->category->currentIndex() + 1);
        listing_ = was;
        refreshList();
        return;
    }
    if (editor->categoriesChanged) fillCategoryList();
}

void TCustomerListForm::updateActionExecute() {
    const int top = grid->topSelectedRow();
    if (top <= 0) {
        showInfo(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    const oid_t id = grid->objectId(top);
    auto editor = std::make_unique<TCustomerForm>(this);
    if (!readLiveRecord<Customer>(id, [&](const Customer& payee) { editor->loadFromCustomer(payee); })) {
        refreshList();
        return;
    }
    while (editor->showModal() == mrOk) {
        const Outcome changed = changePayee(id, [&](Customer& payee) { editor->saveToCustomer(payee); });
        if (changed.isRefused() && changed.message().empty()) break;  // gone meanwhile
        if (changed.isRefused()) {
            showOutcome(changed, this);
            editor->id->setFocus();
            continue;
        }
        if (!showOutcome(changed, this)) return;
        if (editor->categoriesChanged) {
            fillCategoryList();
            const bool was = listing_;
            listing_ = true;
            category->setCurrentIndex(editor->category->currentIndex() + 1);
            listing_ = was;
        }
        refreshList();
        if (top < grid->rowCount()) {
            grid->setRowSelected(1, false);
            grid->setRowSelected(top, true);
        }
        return;
    }
    if (editor->categoriesChanged) fillCategoryList();
}

void TCustomerListForm::reportActionExecute() {
    auto report = std::make_unique<TChequeHKReportForm>(this);
    report->queryActionExecute();
    report->showModal();
}

void TCustomerListForm::settingActionExecute() {
    const int top = grid->topSelectedRow();
    const oid_t selected = top > 0 ? grid->objectId(top) : 0;
    // The settings' windows may have changed categories, layouts, presets and
    // payees: the lists are filled anew before the export and afterwards.
    const auto refill = [this, selected] {
        fillCategoryList();
        fillExpenseCategoryList();
        fillLayoutList();
        refreshList();
        // The payee selected before stays selected while it is listed.
        if (selected != 0) grid->selectRowOf(selected);
    };
    {
        TSettingForm settings(this);
        settings.payeeGrid = grid;
        settings.refreshPayeeGrid = refill;
        settings.showModal();
    }
    if (listsMayHaveChanged()) refill();
}

void TCustomerListForm::deleteActionExecute() {
    const int top = grid->topSelectedRow();
    if (top <= 0) {
        showInfo(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    if (!askYesNo(QStringLiteral("刪除收款人嗎?"), this)) return;
    std::vector<oid_t> ids;
    for (int row : grid->selectedRows()) ids.push_back(grid->objectId(row));
    showOutcome(removePayees(ids), this);
    if (listsMayHaveChanged()) refreshList();
}

void TCustomerListForm::printActionExecute() {
    TPrintPreviewForm preview(this);
    preview.reportGrid = grid;
    preview.setHeaders(translateText(QStringLiteral("收款人列表")), QString(), QString());
    preview.bindGrid(grid, 6);
    preview.printButtonClick();
}

void TCustomerListForm::chequeActionExecute() {
    if (grid->rowCount() <= 1) {
        TChequeHKPrintForm window(this);
        window.showModal();
        fillLayoutList();
        return;
    }
    const std::vector<int> rows = grid->selectedRows();
    if (rows.empty()) {
        showInfo(QStringLiteral("請先選擇收款人"), this);
        return;
    }
    if (rows.size() > 1) {
        // Asked before a payee is read: a file written over refuses reads too.
        if (!showOutcome(recordingRefusal(), this)) return;
        Cheque cheque(systemPrintQueue());  // one cheque per payee, without a window
        cheque.chooseLayout(0);
        QStringList printed;  // each cheque on paper so far: its payee and number
        for (int row : rows) {
            const std::optional<ChequePayee> payee = chequePayee(grid->objectId(row));
            if (!payee) continue;
            cheque.setPayee(*payee);
            const QString whose = QString::fromStdU16String(payee->name);
            const QString number = QString::fromStdString(cheque.chequeNo());
            const Cheque::PrintOutcome outcome = TChequeHKPrintForm::printCheque(cheque, this, whose);
            if (outcome.printed) printed << whose + QStringLiteral(" (") + number + QLatin1Char(')');
            // A cheque on paper but not recorded, or one whose record could
            // not be made, stops the batch: no later cheque could be recorded.
            if ((outcome.printed && !outcome.done()) || outcome.unrecordable()) {
                if (!printed.isEmpty())
                    showInfo(QStringLiteral("已列印的支票: ") + printed.join(QStringLiteral(", ")) +
                                 QStringLiteral(". 其餘的收款人沒有列印."),
                             this);
                return;
            }
        }
        return;
    }
    const int row = rows.front();
    const oid_t id = grid->objectId(row);
    TChequeHKPrintForm window(this);
    const std::optional<ChequePayee> payee = chequePayee(id);
    if (payee) window.setPayee(*payee);
    const int shownLayout = window.cheque().layoutPosition();
    const std::u16string shownAmount = window.cheque().amountText();
    window.showModal();
    const Cheque& cheque = window.cheque();
    // The window's layout and amount become the payee's defaults however it
    // closes; in a file no longer the one opened they cannot, and a window
    // closed as it opened is no change of the user's to be told as lost.
    const bool changed = cheque.layoutPosition() != shownLayout || cheque.amountText() != shownAmount;
    if (payee && (changed || lostDatabaseFile() == LostFile::none)) {
        std::optional<dbReference<ChequeHKSetup>> layout;
        if (cheque.layoutPosition() >= 0) layout = cheque.layoutRef();
        const KeptChequeDefaults kept = keepChequeDefaults(id, layout, cheque.amountText());
        if (showOutcome(kept.outcome, this)) {
            grid->setAnsiCell(7, row, storedAmountText(kept.storedAmount));
            // The layout became the payee's too: the row says so until the next refresh.
            if (layout) grid->setCell(5, row, window.bank->currentText());
            if (!kept.amountRead) showInfo(QStringLiteral("金額錯誤."), this);
        }
    }
    if (listsMayHaveChanged()) fillLayoutList();
}

void TCustomerListForm::helpActionExecute() { openHelpPage(QStringLiteral("index.htm"), this); }

void TCustomerListForm::closeActionExecute() { close(); }

void TCustomerListForm::selectAllActionExecute() { grid->selectAllRows(); }

void TCustomerListForm::searchButtonClick() { refreshList(); }

void TCustomerListForm::categoryChange() {
    if (!listing_) refreshList();
}

bool TCustomerListForm::searchKeyPress(QObject* box, int key) {
    if (!isEnterKey(key)) return false;
    refreshList();
    static_cast<QLineEdit*>(box)->clear();
    return true;
}

void TCustomerListForm::gridDblClick(int col, int row) {
    if (row < 1 || col < 1) return;
    (col >= 5 ? chequeAction : updateAction)->trigger();
}

void TCustomerListForm::gridKeyPress() { updateAction->trigger(); }

bool TCustomerListForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == id || watched == name || watched == remark))
        return searchKeyPress(watched, static_cast<QKeyEvent*>(event)->key());
    return TLForm::eventFilter(watched, event);
}
