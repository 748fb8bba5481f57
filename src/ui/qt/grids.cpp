// The grids: rows and row colours painted from the model without rebuilding what
// is already shown, and columns fitted so every cell shows in full.

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/qt/model_window.h"
#include "ui/qt/model_window_detail.h"

namespace ui::qt {

using detail::q;

QWidget* ModelWindow::createGrid(const Control& c, QWidget* parent) {
    const std::string name = c.name;
    auto* t = new QTableWidget(parent);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->setSortingEnabled(false);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(t->horizontalHeader(), &QHeaderView::sectionClicked, this, [this, name](int column) {
        events_.titleClick(name, column);
        afterEvent();
    });
    connect(t, &QTableWidget::currentCellChanged, this, [this, name](int row, int column) {
        if (syncing_) return;
        model_[name].itemIndex = row;
        model_[name].columnIndex = column < 0 ? 0 : column;
        events_.change(name);
        afterEvent();
    });
    connect(t, &QTableWidget::cellDoubleClicked, this, [this, name](int row) {
        model_[name].itemIndex = row;
        events_.doubleClick(name);
        afterEvent();
    });
    return t;
}

void ModelWindow::applyGrid(const Control& c, QTableWidget* t, bool first) {
    if (t->columnCount() != static_cast<int>(c.columns.size())) {
        t->setColumnCount(static_cast<int>(c.columns.size()));
        QStringList titles;
        for (const GridColumn& col : c.columns) titles << q(col.title);
        t->setHorizontalHeaderLabels(titles);
        for (int i = 0; i < t->columnCount(); ++i)
            t->setColumnWidth(i, px(c.columns[static_cast<std::size_t>(i)].width));
    }
    // The rows as last shown: a day grid grows by a row at the top per animal,
    // and building thousands of cells again for each would cost the station its
    // speed and its memory. A grid that numbers its rows tells what was put on top;
    // another is compared whole with a copy.
    auto& shown = shownRows_[t];
    const bool numbered = c.rowsGeneration != 0 && shown.generation == c.rowsGeneration &&
                          t->rowCount() == static_cast<int>(shown.count);
    bool same = false;
    bool onTop = false;
    std::size_t added = 0;
    if (numbered) {
        same = c.rows.size() == shown.count;
        onTop = c.rows.size() > shown.count;
    } else if (c.rowsGeneration == 0 && shown.generation == 0) {
        same = c.rows == shown.copy;
        onTop = !same && c.rows.size() > shown.copy.size() &&
                t->rowCount() == static_cast<int>(shown.copy.size()) &&
                std::equal(shown.copy.begin(), shown.copy.end(),
                           c.rows.begin() +
                               static_cast<std::ptrdiff_t>(c.rows.size() - shown.copy.size()));
    }
    if (onTop) added = c.rows.size() - static_cast<std::size_t>(t->rowCount());
    auto fill = [&](int r) {
        const auto& row = c.rows[static_cast<std::size_t>(r)];
        for (int k = 0; k < t->columnCount(); ++k)
            t->setItem(r, k,
                       new QTableWidgetItem(k < static_cast<int>(row.size())
                                                ? q(row[static_cast<std::size_t>(k)])
                                                : QString()));
    };
    // Rows put on top leave the view where the operator scrolled it, as a
    // grid filled afresh does.
    const int scrolled = t->verticalScrollBar()->value();
    if (onTop) {
        for (std::size_t r = 0; r < added; ++r) t->insertRow(0);
        for (std::size_t r = 0; r < added; ++r) fill(static_cast<int>(r));
    } else if (!same) {
        t->setRowCount(static_cast<int>(c.rows.size()));
        for (int r = 0; r < t->rowCount(); ++r) fill(r);
    }
    if (!same) {
        shown.generation = c.rowsGeneration;
        shown.count = c.rows.size();
        if (c.rowsGeneration == 0)
            shown.copy = c.rows;
        else
            shown.copy.clear();
    }
    // Colours: every row when anything else changed, else only the rows put on top
    // when the others keep theirs.
    auto& colors = shownColors_[t];
    auto colorOf = [](const std::vector<Rgb>& v, std::size_t r) {
        return r < v.size() ? v[r] : cores::Preto;
    };
    std::size_t toPaint = static_cast<std::size_t>(t->rowCount());
    if (same && c.rowColors == colors) {
        toPaint = 0;
    } else if (onTop) {
        bool shifted = true;
        for (std::size_t r = added;
             shifted && r < std::max(c.rowColors.size(), colors.size() + added); ++r)
            shifted = colorOf(c.rowColors, r) == colorOf(colors, r - added);
        if (shifted) toPaint = added;
    }
    for (std::size_t r = 0; r < toPaint; ++r) {
        const Rgb rgb = colorOf(c.rowColors, r);
        const QColor qcolor(rgb.r, rgb.g, rgb.b);
        for (int k = 0; k < t->columnCount(); ++k)
            if (auto* item = t->item(static_cast<int>(r), k);
                item && item->foreground().color() != qcolor)
                item->setForeground(qcolor);
    }
    if (c.rowColors != colors) colors = c.rowColors;
    // Rows added on top that fit the columns as they are leave the widths alone.
    auto& needed = neededWidths_[t];
    if (first || (!same && !(onTop && fitsColumns(c, t, added, needed))))
        needed = fitGrid(c, t, scale_, fontScale_);
    if (c.itemIndex < t->rowCount() &&
        (t->currentRow() != c.itemIndex || t->currentColumn() != c.columnIndex))
        t->setCurrentCell(c.itemIndex, c.columnIndex);
    if (onTop) t->verticalScrollBar()->setValue(scrolled);
}

bool ModelWindow::fitsColumns(const Control& c, QTableWidget* t, std::size_t rows,
                              const std::vector<int>& needed) {
    if (needed.size() != static_cast<std::size_t>(t->columnCount())) return false;
    const QFontMetrics metrics(t->font());
    for (std::size_t r = 0; r < rows && r < c.rows.size(); ++r) {
        const auto& row = c.rows[r];
        for (int k = 0; k < t->columnCount() && k < static_cast<int>(row.size()); ++k)
            if (metrics.horizontalAdvance(q(row[static_cast<std::size_t>(k)])) + 14 >
                needed[static_cast<std::size_t>(k)])
                return false;
    }
    return true;
}

std::vector<int> ModelWindow::fitGrid(const Control& c, QTableWidget* t, double scale,
                                      double fontScale) {
    const int columns = t->columnCount();
    if (columns == 0) return {};
    QFont font = t->font();
    font.setBold(c.bold);
    for (int size = static_cast<int>(std::lround(c.fontSize * fontScale)); size >= 6; --size) {
        font.setPointSize(size);
        const QFontMetrics metrics(font);
        // Titles may be drawn bold by the style: measure them so.
        QFont titleFont = font;
        titleFont.setBold(true);
        const QFontMetrics titleMetrics(titleFont);
        std::vector<int> needed(static_cast<std::size_t>(columns));
        int total = 0;
        for (int k = 0; k < columns; ++k) {
            int width = titleMetrics.horizontalAdvance(
                t->horizontalHeaderItem(k) ? t->horizontalHeaderItem(k)->text() : QString());
            for (const auto& row : c.rows)
                if (k < static_cast<int>(row.size()))
                    width = std::max(
                        width, metrics.horizontalAdvance(q(row[static_cast<std::size_t>(k)])));
            needed[static_cast<std::size_t>(k)] = width + 14;
            total += needed[static_cast<std::size_t>(k)];
        }
        const int scrollBar = t->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
        const int room = static_cast<int>(c.width * scale) - scrollBar;
        if (total <= room || size == 6) {
            // What is left over goes to the columns in proportion to their designed widths.
            int designed = 0;
            for (const GridColumn& col : c.columns) designed += col.width;
            const int spare = std::max(0, room - total);
            for (int k = 0; k < columns; ++k) {
                const int share =
                    designed > 0 ? spare * c.columns[static_cast<std::size_t>(k)].width / designed
                                 : 0;
                t->setColumnWidth(k, needed[static_cast<std::size_t>(k)] + share);
            }
            if (t->font() != font) t->setFont(font);
            // The style sheets of the panels around draw the titles in a font of their
            // own: the header is told its size in its own sheet, so its titles are drawn as
            // measured.
            const QString headerStyle =
                QString("QHeaderView { font-size: %1pt; font-weight: bold; }").arg(size);
            if (t->horizontalHeader()->styleSheet() != headerStyle)
                t->horizontalHeader()->setStyleSheet(headerStyle);
            if (t->horizontalHeader()->font() != font) t->horizontalHeader()->setFont(font);
            return needed;
        }
    }
    return {};
}

}  // namespace ui::qt
