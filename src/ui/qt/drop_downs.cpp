// The drop-down lists (a lookup list, the reasons' tick list): the model's items,
// current item and "dropped down" state, and the keys of their open popup.

#include <QAbstractItemView>
#include <QComboBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <functional>

#include "ui/qt/model_window.h"
#include "ui/qt/model_window_detail.h"

namespace ui::qt {

using detail::q;
using detail::rgb;

namespace {

// A drop-down list that tells when its popup closes, whatever closed it (a pick, a
// click outside, Escape), so the model's "dropped down" follows the screen.
class ModelCombo : public QComboBox {
  public:
    explicit ModelCombo(QWidget* parent) : QComboBox(parent) {}
    std::function<void()> popupHidden;
    // What the closed field shows instead of its current item (none: the item).
    std::function<QString()> displayText;

    void paintEvent(QPaintEvent* event) override {
        if (!displayText) return QComboBox::paintEvent(event);
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        option.currentText = displayText();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

    void hidePopup() override {
        const bool wasShown = view()->isVisible();
        QComboBox::hidePopup();
        if (wasShown && popupHidden) popupHidden();
    }
};

}  // namespace

QWidget* ModelWindow::createList(const Control& c, QWidget* parent) {
    const std::string name = c.name;
    auto* box = new ModelCombo(parent);
    if (c.kind == Kind::CheckList) {
        auto* items = new QStandardItemModel(box);
        box->setModel(items);
        connect(items, &QStandardItemModel::itemChanged, this, [this, name](QStandardItem* item) {
            if (syncing_) return;
            Control& c = model_[name];
            const int row = item->row();
            if (row >= 0 && row < static_cast<int>(c.items.size()))
                c.items[static_cast<std::size_t>(row)].checked = item->checkState() == Qt::Checked;
            events_.change(name);
            afterEvent();
        });
    } else {
        if (c.editable) {
            box->setEditable(true);
            connect(box, &QComboBox::editTextChanged, this, [this, name](const QString& text) {
                if (syncing_ || closing_) return;
                model_[name].text = text.toStdString();
                events_.change(name);
                afterEvent();
            });
        }
        // Arrow keys move the current item without "activating" it.
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, name, box](int index) {
                    if (syncing_ || closing_) return;
                    model_[name].itemIndex = index;
                    if (box->isEditable()) model_[name].text = box->currentText().toStdString();
                    events_.change(name);
                    afterEvent();
                });
        connect(box, qOverload<int>(&QComboBox::activated), this, [this, name](int index) {
            Control& c = model_[name];
            c.itemIndex = index;
            c.droppedDown = false;
            events_.change(name);
            events_.closeUp(name);
            afterEvent();
        });
    }
    box->popupHidden = [this, name] {
        if (syncing_ || closing_) return;
        Control& c = model_[name];
        if (!c.droppedDown) return;
        c.droppedDown = false;
        events_.closeUp(name);
        afterEvent();
    };
    // The popup keeps plain colours: the field's red would hide the tick boxes. Its
    // rows are drawn by the list itself: the menu-like drawing of the style took
    // the field's colours, white text on the white list of a refused field.
    box->setItemDelegate(new QStyledItemDelegate(box));
    box->view()->setStyleSheet(QString("background-color: white; color: black; "
                                       "selection-background-color: %1; selection-color: white;")
                                   .arg(rgb(cores::Selecao)));
    if (c.kind == Kind::CheckList) {
        // Closed, the field shows the reasons ticked, so they can be checked at a glance.
        box->displayText = [this, name] {
            QStringList ticked;
            for (const ListItem& item : model_[name].items)
                if (item.checked) ticked << q(item.text);
            return ticked.join(", ");
        };
    }
    // While the popup is open the keys go to its list: they are the control's keys.
    popupViews_.insert(box->view(), name);
    box->view()->installEventFilter(this);
    return box;
}

void ModelWindow::applyList(const Control& c, QComboBox* box, bool itemsChanged) {
    // Items are only ever set from here: unchanged in the model, unchanged in the box.
    bool same = !itemsChanged || box->count() == static_cast<int>(c.items.size());
    for (int i = 0; itemsChanged && same && i < box->count(); ++i)
        same = box->itemText(i) == q(c.items[static_cast<std::size_t>(i)].text);
    if (c.kind == Kind::CheckList) {
        auto* items = static_cast<QStandardItemModel*>(box->model());
        if (!same) {
            items->clear();
            for (const ListItem& item : c.items) {
                auto* row = new QStandardItem(q(item.text));
                row->setCheckable(true);
                items->appendRow(row);
            }
        }
        bool ticksChanged = !same;
        for (int i = 0; i < items->rowCount(); ++i) {
            const auto state =
                c.items[static_cast<std::size_t>(i)].checked ? Qt::Checked : Qt::Unchecked;
            if (items->item(i)->checkState() != state) {
                items->item(i)->setCheckState(state);
                ticksChanged = true;
            }
        }
        if (ticksChanged || itemsChanged)
            box->update();  // the closed field shows the ticked reasons
    } else if (!same) {
        box->clear();
        for (const ListItem& item : c.items) box->addItem(q(item.text));
    }
    if (box->currentIndex() != c.itemIndex) box->setCurrentIndex(c.itemIndex);
    if (box->isEditable() && box->currentText() != q(c.text)) box->setEditText(q(c.text));
    box->setMaxVisibleItems(c.dropDownRows);
    // A disabled list never shows its popup: the popup would take the keys.
    const bool open = c.droppedDown && c.enabled && c.visible;
    if (open && !box->view()->isVisible() && box->isVisible()) box->showPopup();
    if (!open && box->view()->isVisible()) box->hidePopup();
}

}  // namespace ui::qt
