/*
 * Shows expense presets in a grid and adds, changes, deletes or picks them by the selected row.
 * refreshList reads the filter and the search box, asks findPresets for the matching rows and
 * rebuilds the grid; chosenPreset turns the selected row back into an object id, by which the
 * actions reach the record. Editing runs through a modal TExpenseForm that has to live until the
 * record is stored. pickExpensePreset opens the same window with actionPanel hidden, which alone
 * turns the handlers to picking.
 */
#include "expenses/expense_list_form.h"

#include "engine/ansi_codec.h"
#include "expenses/category_book.h"
#include "expenses/expense_form.h"
#include "expenses/expense_presets.h"
#include "platform/fonts.h"
#include "platform/wide_string.h"
#include "store/live_record.h"
#include "store/record_names.h"
#include "ui/dialog_design.h"
#include "ui/dialogs.h"
#include "ui/filter_list.h"
#include "ui/help_page.h"
#include "ui/outcome_notice.h"
#include "widgets/action_list.h"
#include "widgets/enter_key.h"
#include "widgets/glyph_button.h"
#include "widgets/modal.h"
#include "widgets/string_grid.h"
#include "widgets/wide_controls.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

TExpenseListForm::TExpenseListForm(QWidget* owner) : TLForm(owner, QStringLiteral("ExpenseListForm")) {
    const ListWindowFrame frame = designListWindow(*this, QStringLiteral("支出摘要列表"));
    QVBoxLayout* layout = frame.layout;
    actionPanel = frame.actionPanel;
    AddBtn = addGlyphButton(actionPanel, QStringLiteral("AddBtn"), QRect(8, 10, 120, 45), QStringLiteral("加入 F2"));
    EditBtn =
        addGlyphButton(actionPanel, QStringLiteral("EditBtn"), QRect(136, 10, 120, 45), QStringLiteral("更改 F3"));
    DelBtn = addGlyphButton(actionPanel, QStringLiteral("DelBtn"), QRect(264, 10, 120, 45), QStringLiteral("刪除 F4"));
    ShowBtn =
        addGlyphButton(actionPanel, QStringLiteral("ShowBtn"), QRect(392, 10, 120, 45), QStringLiteral("說明 F1"));
    CloseBtn =
        addGlyphButton(actionPanel, QStringLiteral("CloseBtn"), QRect(520, 10, 120, 45), QStringLiteral("關閉 Esc"));

    searchPanel = new QWidget(this);
    searchPanel->setObjectName(QStringLiteral("searchPanel"));
    searchPanel->setFixedHeight(56);
    addFieldLabel(searchPanel, QStringLiteral("Label1"), QRect(8, 16, 90, 24), QStringLiteral("支出類別:"));
    category = new QComboBox(searchPanel);
    category->setObjectName(QStringLiteral("category"));
    category->setGeometry(104, 14, 200, 28);
    addFieldLabel(searchPanel, QStringLiteral("Label2"), QRect(316, 16, 60, 24), QStringLiteral("摘要:"));
    description = new WideEdit(searchPanel);
    description->setObjectName(QStringLiteral("description"));
    description->setGeometry(382, 14, 280, 28);
    description->installEventFilter(this);
    FindBtn = addGlyphButton(searchPanel, QStringLiteral("FindBtn"), QRect(676, 10, 100, 36), QStringLiteral("尋找"));
    layout->addWidget(searchPanel);

    grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setFont(chineseFont(13));
    grid->setSelectedRowColors(Qt::red, Qt::yellow);
    grid->verticalHeader()->setDefaultSectionSize(21);
    grid->setColCount(3);
    // setCell takes the column first, then the row: the titles fill row 0, so presets start at row
    // 1.
    grid->setCell(0, 0, QStringLiteral("ID"));
    grid->setCell(1, 0, translateText(QStringLiteral("支出類別")));
    grid->setCell(2, 0, translateText(QStringLiteral("支出摘要")));
    grid->setColWidth(0, 1);
    grid->setColWidth(1, 200);
    grid->setColWidth(2, 400);
    layout->addWidget(grid, 1);

    actions = new ActionList(this);
    ActionList::bind(AddBtn,
                     actions->add(QStringLiteral("insertAction"), Qt::Key_F2, [this] { insertActionExecute(); }));
    ActionList::bind(EditBtn,
                     actions->add(QStringLiteral("updateAction"), Qt::Key_F3, [this] { updateActionExecute(); }));
    ActionList::bind(DelBtn,
                     actions->add(QStringLiteral("deleteAction"), Qt::Key_F4, [this] { deleteActionExecute(); }));
    ActionList::bind(CloseBtn,
                     actions->add(QStringLiteral("closeAction"), Qt::Key_Escape, [this] { closeActionExecute(); }));
    ActionList::bind(ShowBtn, actions->add(QStringLiteral("helpAction"), Qt::Key_F1, [this] { helpActionExecute(); }));
    // The keys go on in the grid once a window an action opened closes
    // (connected after the handlers, so run after them).
    for (QAction* a : actions->actions()) connect(a, &QAction::triggered, grid, [this] { grid->setFocus(); });
    connect(FindBtn, &QAbstractButton::clicked, this, [this] { searchButtonClick(); });
    connect(grid, &StringGrid::cellDoubleClicked, this, [this](int, int) { gridDblClick(); });
    // Enter in the list does what a double click does: picks, or changes.
    connect(grid, &StringGrid::enterPressed, this, [this] { gridDblClick(); });

    loadCaptions();

    // Filled before the signal is connected; the rows themselves wait for showEvent, when the mode
    // is settled.
    refillCategoryFilter(0);
    connect(category, &QComboBox::currentIndexChanged, this, [this] { searchButtonClick(); });
}

// isHidden looks at the panel's own state; isVisible would also be false while the whole window is
// not on screen.
bool TExpenseListForm::selectionMode() const { return actionPanel->isHidden(); }

void TExpenseListForm::refillCategoryFilter(int select) {
    // Keeps the refill from firing currentIndexChanged, which would start a search in the middle
    // of it; callers that want new rows call refreshList afterwards.
    const QSignalBlocker quiet(category);
    fillFilterList(*category, recordNames<ExpenseCategory>(), select);
}

void TExpenseListForm::refreshList() {
    std::optional<std::u16string> categoryName;
    // With no name chosen categoryName stays empty, and findPresets then returns presets of every
    // category, also those without one.
    if (std::optional<std::string> name = chosenFilterName(*category)) categoryName = AnsiCodec::toWide(*name);
    const std::vector<PresetRow> rows = findPresets(categoryName, wideOf(description->text()));
    // Drops the old data rows and keeps title row 0; two presets found then make rowCount 3.
    grid->setRowCount(1);
    for (const PresetRow& row : rows) {
        const int r = grid->addRow();
        grid->setCell(0, r, QString::number(row.id));
        grid->setCell(1, r, qstringOf(row.category));
        grid->setWideCell(2, r, row.description);
    }
    if (grid->rowCount() > 1) grid->setRowSelected(1, true);
}

void TExpenseListForm::searchButtonClick() { refreshList(); }

oid_t TExpenseListForm::chosenPreset() const {
    const int row = grid->topSelectedRow();
    // Row 0 is the title row and gives 0, the same answer as no selection.
    return row > 0 ? grid->objectId(row) : 0;
}

void TExpenseListForm::insertActionExecute() {
    // Hiding actionPanel takes the button out of view but not the F2 action, so the mode is tested
    // here too.
    if (selectionMode()) return;
    auto editor = std::make_unique<TExpenseForm>(this);
    if (editor->showModal() != mrOk) return;
    Expense preset;
    editor->saveToExpense(preset);
    // preset points into the editor's text buffer, so the editor must outlive this call.
    if (!showOutcome(addRecord(preset), this)) return;
    // The editor may have added or renamed categories, so the filter is refilled. Its item 0
    // stands for all, hence the + 1: the editor's first category, index 0, is filter item 1. The
    // list then shows the category of the new preset.
    refillCategoryFilter(editor->category->currentIndex() + 1);
    refreshList();
}

void TExpenseListForm::updateActionExecute() {
    if (selectionMode()) return;
    const oid_t id = chosenPreset();
    if (id == 0) {
        showInfo(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    auto editor = std::make_unique<TExpenseForm>(this);
    // The preset on the grid may have gone meanwhile (another window of the
    // same data): then the list is refreshed and nothing else happens.
    if (!readLiveRecord<Expense>(id, [&](const Expense& preset) { editor->loadFromExpense(preset); })) {
        refreshList();
        return;
    }
    if (editor->showModal() != mrOk) return;
    // The record is looked up again by id, since it may have changed or gone while the editor was
    // open; the editor's fields go into the record as it is now.
    const Outcome changed = changeLiveRecord<Expense>(id, [&](Expense& preset) { editor->saveToExpense(preset); });
    if (!showOutcome(changed, this)) {
        refreshList();
        return;
    }
    refillCategoryFilter(editor->category->currentIndex() + 1);
    refreshList();
    // refreshList has just selected row 1; this moves the choice back to the changed preset, so it
    // must come last.
    grid->selectRowOf(id);
}

void TExpenseListForm::deleteActionExecute() {
    if (selectionMode()) return;
    const oid_t id = chosenPreset();
    if (id == 0) {
        showInfo(QStringLiteral("沒有選擇資料."), this);
        return;
    }
    if (!askYesNo(QStringLiteral("刪除嗎?"), this)) return;
    showOutcome(removeLiveRecords<Expense>({id}), this);
    refreshList();
}

void TExpenseListForm::closeActionExecute() { setModalResult(mrCancel); }

void TExpenseListForm::helpActionExecute() { openHelpPage(QStringLiteral("expense.htm"), this); }

void TExpenseListForm::gridDblClick() {
    if (selectionMode()) {
        // An empty list has only the title row, which must not end the window with OK.
        if (grid->topSelectedRow() > 0) setModalResult(mrOk);
        return;
    }
    updateActionExecute();
}

void TExpenseListForm::showEvent(QShowEvent* event) {
    TLForm::showEvent(event);
    // Ready for the keys: the first preset chosen, Up and Down move, Enter picks
    // (or changes), F3 and F4 act on it.
    refreshList();
    grid->setFocus();
}

bool TExpenseListForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == description && isEnterPress(event)) {
        // The search reads the box, so it runs before the clear; the other way round it would
        // match every description. The text is gone afterwards, so a later refresh searches
        // without it. Returning true stops the key here.
        refreshList();
        description->clear();
        return true;
    }
    return TLForm::eventFilter(watched, event);
}

std::optional<PickedPreset> pickExpensePreset(QWidget* owner) {
    auto list = std::make_unique<TExpenseListForm>(owner);
    // Must come before showModal: the handlers ask selectionMode while the window is open.
    list->actionPanel->hide();
    if (list->showModal() != mrOk) return std::nullopt;
    const int row = list->grid->topSelectedRow();
    if (row <= 0) return std::nullopt;
    PickedPreset picked;
    picked.preset = list->grid->objectId(row);
    // Read from the database now, and null if the preset has gone meanwhile, while the name and
    // description are the texts the grid showed.
    picked.category = presetCategory(picked.preset);
    picked.categoryName = list->grid->cell(1, row);
    picked.description = list->grid->wideCell(2, row);
    return picked;
}
