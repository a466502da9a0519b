// The floor of the payee list's start-up: what a minimal Qt program pays to
// show the same rows. It reads a flat file (UTF-8, one row a line, cells
// separated by tabs, the payee list's eight columns as the list shows them)
// into a QAbstractTableModel and paints a QTableView, its id column hidden.
// No database, no window around the list, no filters.
//
// The model keeps the whole file as one UTF-16 text and the start of each
// cell, so it makes two large allocations and converts each character once;
// that is the least a program holding every row's texts can do.
//
// Started by program_speed_bench, never by hand:
//   list_floor FILE SPAWNED_NS
// prints one line when the filled list is first drawn, with the events it
// left handled: "floor SPAWN_MS MAIN_MS PROCESSOR_MS ROWS RSS_KB HWM_KB".
#include "bench/program/process_measures.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QTableView>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int columns = 8;

class FlatModel : public QAbstractTableModel {
public:
    explicit FlatModel(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        text_ = QString::fromUtf8(file.readAll());
        starts_.reserve(size_t(text_.size() / 6));
        const char16_t* chars = reinterpret_cast<const char16_t*>(text_.utf16());
        const qsizetype n = text_.size();
        starts_.push_back(0);
        for (qsizetype i = 0; i < n; ++i) {
            if (chars[i] == u'\t' || chars[i] == u'\n') starts_.push_back(uint32_t(i + 1));
        }
        rows_ = int((starts_.size() - 1) / columns);
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const size_t cell = size_t(index.row()) * columns + size_t(index.column());
        const uint32_t start = starts_[cell];
        return text_.mid(start, qsizetype(starts_[cell + 1] - 1 - start));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return QStringLiteral("C%1").arg(section);
    }

private:
    QString text_;
    std::vector<uint32_t> starts_;  // the start of each cell, then one past the last
    int rows_ = 0;
};

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QTableView& view) : view_(view) { view.viewport()->installEventFilter(this); }
    int64_t at = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && at == 0 && view_.model()->rowCount() > 0) at = nowNs();
        return false;
    }

private:
    QTableView& view_;
};

}  // namespace

int main(int argc, char** argv) {
    const int64_t entered = nowNs();
    if (argc != 3) {
        std::fprintf(stderr, "usage: list_floor FILE SPAWNED_NS\n");
        return 2;
    }
    const int64_t spawned = std::stoll(argv[2]);
    QApplication app(argc, argv);
    FlatModel model(QString::fromLocal8Bit(argv[1]));
    QTableView view;
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.verticalHeader()->hide();
    view.setModel(&model);
    view.setColumnHidden(0, true);
    view.resize(1000, 600);
    FirstPaint painted(view);
    view.show();
    while (painted.at == 0 && view.isVisible()) app.processEvents(QEventLoop::AllEvents, 10);
    app.processEvents();
    std::printf("floor %.1f %.1f %.1f %d %ld %ld\n", double(painted.at - spawned) / 1e6,
                double(painted.at - entered) / 1e6, processorMilliseconds(), model.rowCount(),
                statusKilobytes("VmRSS:"), statusKilobytes("VmHWM:"));
    return 0;
}
