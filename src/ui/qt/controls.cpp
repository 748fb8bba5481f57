// One widget per model control: made once, with what it reports back to the rules,
// and painted from the model after every event. Drop-down lists and grids have
// files of their own.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <cmath>
#include <functional>

#include "ui/num_edit.h"
#include "ui/qt/model_window.h"
#include "ui/qt/model_window_detail.h"

namespace ui::qt {

using detail::q;
using detail::rgb;

namespace {

// Left is the fallback for any value without a case, and all three results centre the text
// vertically.
Qt::Alignment alignment(Align a) {
    switch (a) {
        case Align::Center:
            return Qt::AlignCenter;
        case Align::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Dates travel as ISO text in the model and show as the plant writes them.
QString dateForDisplay(const std::string& iso) {
    // The length is tested first, so the indexes and substr calls stay inside the text.
    // "2024-03-15" becomes "15/03/2024", and anything after the tenth character, such as a time,
    // is dropped.
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-')
        return q(iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4));
    // Text of another shape, an empty date included, is shown as it came.
    return q(iso);
}

// The numeric edit: the plant's key filter while typed in, separators when left.
class NumLineEdit : public QLineEdit {
  public:
    explicit NumLineEdit(QWidget* parent) : QLineEdit(parent) {}
    TNumEdit rules;
    // The number as typed, without thousands separators. This is what the model holds; the text on
    // the widget may be the formatted one, so compare and copy this field instead.
    std::string plain;
    std::function<void()> leftOutOfRange;

    // setText does not emit textEdited, so showing a value is never reported back to the model as
    // typing.
    void showValue() { setText(hasFocus() ? q(plain) : q(rules.displayOf(rules.valueOf(plain)))); }

  protected:
    // A key takes one of three ways: the clipboard keys are filtered and then left to Qt, editing
    // and movement keys go straight to Qt, and any other character is applied by the rules, whose
    // result replaces the whole text.
    void keyPressEvent(QKeyEvent* event) override {
        const QString text = event->text();
        const bool clipboard =
            (event->modifiers() & Qt::ControlModifier) &&
            (event->key() == Qt::Key_C || event->key() == Qt::Key_V || event->key() == Qt::Key_X);
        if (clipboard) {
            // The clipboard keys pass the key filter too: at full decimals at the end
            // they are refused like any other character.
            NumEditTexto t = current();
            // Turns the letter into the control code the filter knows: C is the third letter and
            // gives 3, V gives 22 and X gives 24.
            if (!rules.keyPress(t, static_cast<char32_t>(event->key() - Qt::Key_A + 1))) {
                QApplication::beep();
                return;
            }
            QLineEdit::keyPressEvent(event);
            plain = QLineEdit::text().toStdString();
            // The handler in createNumEdit copies `plain`, not the signal's text, so `plain` has
            // to be refreshed before this. Copying changes nothing and is not reported.
            if (event->key() != Qt::Key_C) emit textEdited(QLineEdit::text());
            return;
        }
        // The empty test must stay first, since text.at(0) needs a character. Arrows, Home and the
        // like arrive with no text.
        if (text.isEmpty() || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
            (event->modifiers() & Qt::ControlModifier) || text.at(0) == '\r') {
            QLineEdit::keyPressEvent(event);
            plain = QLineEdit::text().toStdString();
            return;
        }
        NumEditTexto t = current();
        if (!rules.keyPress(t, static_cast<char32_t>(text.at(0).unicode()))) {
            QApplication::beep();
            return;
        }
        // setText leaves the caret at the end, so the caret the rules worked out is set after it.
        // Without that, a digit typed in the middle would throw the caret to the right.
        setText(q(t.text));
        setCursorPosition(t.caret);
        plain = t.text;
        // Emitted by hand because setText does not emit it; without it the rules would not hear of
        // the typed character.
        emit textEdited(QLineEdit::text());
    }
    NumEditTexto current() const {
        NumEditTexto t;
        t.text = QLineEdit::text().toStdString();
        t.caret = cursorPosition();
        // Qt gives -1 as the selection's start when nothing is selected, so the caret stands in
        // for it, with length 0.
        t.selStart = hasSelectedText() ? selectionStart() : cursorPosition();
        t.selLength = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
        return t;
    }
    void focusInEvent(QFocusEvent* event) override {
        // The formatted text gives way to the plain one on entry. selectAll comes after setText,
        // which would clear the selection, and lets the first key typed replace the old value.
        QLineEdit::focusInEvent(event);
        setText(q(plain));
        selectAll();
    }
    void focusOutEvent(QFocusEvent* event) override {
        plain = QLineEdit::text().toStdString();
        // Switching to another window or opening a popup is not leaving the field, and neither is
        // losing the focus because the control was disabled or hidden. In those cases the range is
        // not checked.
        const bool leaving = event->reason() != Qt::ActiveWindowFocusReason &&
                             event->reason() != Qt::PopupFocusReason && isEnabled() && isVisible();
        if (leaving && rules.outOfRange(rules.valueOf(plain))) {
            // The value must be mended here: the focus comes back, the text selected.
            // Told once the focus change is over, so the screen never sees half of it.
            QLineEdit::focusOutEvent(event);
            // The timer is tied to this widget, so nothing runs if the widget is destroyed first.
            // The focus returns before leftOutOfRange is called, so the rules are told with the
            // field active again.
            QTimer::singleShot(0, this, [this] {
                setFocus(Qt::OtherFocusReason);
                selectAll();
                if (leftOutOfRange) leftOutOfRange();
            });
            return;
        }
        QLineEdit::focusOutEvent(event);
        // Only the shown text is formatted; `plain` keeps what was typed, ready for the next
        // focusInEvent.
        setText(q(rules.displayOf(rules.valueOf(plain))));
    }
};

QWidget* createDateEdit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}

// The memo takes no focus and has no vertical scroll bar: it shows text and stays out of the
// keyboard's path.
QWidget* createMemo(QWidget* parent) {
    auto* m = new QPlainTextEdit(parent);
    m->setReadOnly(true);
    m->setFocusPolicy(Qt::NoFocus);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return m;
}

QWidget* createLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

// Only a Panel without text goes frameless. The widget is a QLabel because applyContent casts
// every kind without a case of its own to QLabel.
QWidget* createPanel(const Control& c, QWidget* parent) {
    auto* p = new QLabel(parent);
    p->setFrameShape(c.kind == Kind::Panel && c.text.empty() ? QFrame::NoFrame : QFrame::Panel);
    p->setFocusPolicy(Qt::NoFocus);
    return p;
}

void applyEdit(const Control& c, QLineEdit* e) {
    // This runs after events while the operator is typing, and setText would move the caret to the
    // end and drop the selection, so equal text is left alone.
    if (e->text() != q(c.text)) e->setText(q(c.text));
    e->setReadOnly(c.readOnly);
    // A length of 0 or less means the model sets no limit, and the widget keeps the one it has.
    if (c.maxLength > 0) e->setMaxLength(c.maxLength);
    e->setAlignment(alignment(c.alignment));
    // Without a tab stop the field is skipped by Tab but can still be clicked into.
    e->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void applyNumEdit(const Control& c, NumLineEdit* e) {
    e->rules.Decimals = c.decimals;
    e->rules.MinValue = c.minValue;
    e->rules.MaxValue = c.maxValue;
    // Compared with `plain`, not with the widget's text: out of focus, "1234,5" may stand there as
    // "1.234,50" and would look changed each time.
    if (e->plain != c.text) {
        e->plain = c.text;
        e->showValue();
    }
    e->setAlignment(alignment(c.alignment));
}

void applyDateEdit(const Control& c, QLineEdit* e) {
    if (e->text() != dateForDisplay(c.text)) e->setText(dateForDisplay(c.text));
    // Unlike an edit, a date without a tab stop cannot be focused by a click either.
    e->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::NoFocus);
    e->setAlignment(Qt::AlignCenter);
}

void applyButton(const Control& c, QPushButton* b) {
    QString text = q(c.text);
    if (b->text() != text) b->setText(text);
}

void applyCheckBox(const Control& c, QCheckBox* b) {
    if (b->text() != q(c.text)) b->setText(q(c.text));
    // setChecked emits toggled as a click does; the handler in createCheckBox tells the two apart
    // by syncing_.
    if (b->isChecked() != c.checked) b->setChecked(c.checked);
}

void applyRadioButton(const Control& c, QRadioButton* b) {
    if (b->text() != q(c.text)) b->setText(q(c.text));
    if (b->isChecked() != c.checked) {
        // The model says which one is ticked, none included, which Qt's own
        // exclusive group could not show.
        b->setAutoExclusive(false);
        b->setChecked(c.checked);
        b->setAutoExclusive(true);
    }
}

void applyMemo(const Control& c, QPlainTextEdit* m) {
    // Setting the same text again would send the memo back to its start, so it is compared first.
    if (m->toPlainText() != q(c.text)) m->setPlainText(q(c.text));
}

}  // namespace

// The widget class made here must match the cast applyContent makes for the same kind, as those
// casts are not checked at run time. A new kind needs both switches looked at.
QWidget* ModelWindow::create(const Control& c, QWidget* parent) {
    switch (c.kind) {
        case Kind::Edit:
            return createEdit(c, parent);
        case Kind::NumEdit:
            return createNumEdit(c, parent);
        case Kind::DateEdit:
            return createDateEdit(parent);
        case Kind::LookupList:
        case Kind::CheckList:
            return createList(c, parent);
        case Kind::CheckBox:
            return createCheckBox(c, parent);
        case Kind::RadioButton:
            return createRadioButton(c, parent);
        case Kind::Button:
            return createButton(c, parent);
        case Kind::Grid:
            return createGrid(c, parent);
        case Kind::Memo:
            return createMemo(parent);
        case Kind::Label:
        case Kind::Light:
            return createLabel(parent);
        default:
            return createPanel(c, parent);
    }
}

QWidget* ModelWindow::createEdit(const Control& c, QWidget* parent) {
    // The handlers keep the name and look the control up in model_ at each event, so they do not
    // depend on the reference `c` once this method has returned.
    const std::string name = c.name;
    auto* e = new QLineEdit(parent);
    connect(e, &QLineEdit::textEdited, this, [this, name, e](const QString& text) {
        Control& c = model_[name];
        QString value = c.upperCase ? text.toUpper() : text;
        // The caret is saved around setText, which would put it at the end: typing "b" between A
        // and C gives "ABC" with the caret still after the B.
        if (value != text) {
            const int caret = e->cursorPosition();
            e->setText(value);
            e->setCursorPosition(caret);
        }
        // The model is written before the rules are told, so that change() reads the new text.
        c.text = value.toStdString();
        events_.change(name);
        afterEvent();
    });
    return e;
}

QWidget* ModelWindow::createNumEdit(const Control& c, QWidget* parent) {
    const std::string name = c.name;
    auto* e = new NumLineEdit(parent);
    e->rules.name = name;
    e->rules.Decimals = c.decimals;
    // outOfRange answers whether the rules dealt with the value; if they did not, a beep tells the
    // operator why the focus came back.
    e->leftOutOfRange = [this, name] {
        if (!events_.outOfRange(name)) QApplication::beep();
        afterEvent();
    };
    connect(e, &QLineEdit::textEdited, this, [this, name, e] {
        model_[name].text = e->plain;
        events_.change(name);
        afterEvent();
    });
    return e;
}

QWidget* ModelWindow::createCheckBox(const Control& c, QWidget* parent) {
    const std::string name = c.name;
    auto* b = new QCheckBox(parent);
    connect(b, &QCheckBox::toggled, this, [this, name](bool on) {
        // A tick set while painting from the model is not the operator's and must not reach the
        // rules.
        if (syncing_) return;
        model_[name].checked = on;
        events_.change(name);
        afterEvent();
    });
    return b;
}

QWidget* ModelWindow::createRadioButton(const Control& c, QWidget* parent) {
    const std::string name = c.name;
    auto* b = new QRadioButton(parent);
    // The rules hear of the button ticked; the others of its group follow it in
    // the model, as they do on the screen.
    connect(b, &QRadioButton::toggled, this, [this, name](bool on) {
        // Moving the tick from A to B makes Qt signal A off and B on. Only B's signal is used, so
        // the rules get one change per click, and the loop below clears A in the model.
        if (syncing_ || !on) return;
        const std::string group = model_[name].parent;
        for (const std::string& other : model_.order())
            if (Control& c = model_[other]; c.kind == Kind::RadioButton && c.parent == group)
                c.checked = other == name;
        events_.change(name);
        afterEvent();
    });
    return b;
}

QWidget* ModelWindow::createButton(const Control& c, QWidget* parent) {
    const std::string name = c.name;
    auto* b = new QPushButton(parent);
    // In a dialog, Qt would otherwise let Enter press an auto-default button.
    b->setAutoDefault(false);
    // With NoFocus a click leaves the focus in the field being edited, so that field sees no focus
    // change.
    b->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [this, name] {
        events_.click(name);
        afterEvent();
    });
    return b;
}

void ModelWindow::apply(const Control& c, QWidget* w, bool first) {
    // A window that grew scales its whole layout, top-level controls centred across.
    QRect where(px(c.left) + (c.parent.empty() ? offsetX_ : 0), px(c.top), px(c.width),
                px(c.height));
    // Its parent is placed before it (the model's order).
    const int parentWidth = w->parentWidget() ? w->parentWidget()->width() : 0;
    // Such a control ignores its own left and width and spans its parent, which is why the
    // parent's width is part of the painted record.
    if (c.fillsWidth && w->parentWidget()) where = QRect(0, px(c.top), parentWidth, px(c.height));
    // Fitting fonts and building style sheets for every control after every key cost
    // the station more than its rules: a control painted as it still looks is left alone.
    auto& painted = painted_[w];
    // A widget not seen before has an empty record, so `!painted` must come before the fields are
    // read. Scale, offset and parent width are compared too, because they move pixels while the
    // control's own looks stay equal.
    const bool changed = first || !painted || painted->scale != scale_ ||
                         painted->fontScale != fontScale_ || painted->offsetX != offsetX_ ||
                         painted->parentWidth != parentWidth || painted->seen != detail::looks(c);
    if (changed) {
        if (first || w->geometry() != where) w->setGeometry(where);
        // isHidden is the widget's own flag. isVisible would also be false while a parent is
        // hidden, and would not show whether this widget needs changing.
        if (w->isHidden() == c.visible) w->setVisible(c.visible);
        if (w->isEnabled() != c.enabled) w->setEnabled(c.enabled);
        if (w->toolTip() != q(c.hint)) w->setToolTip(q(c.hint));
        applyFont(c, w);
        applyStyle(c, w);
    }
    // Called even when the looks are unchanged, because typing and ticking alter the widget
    // itself; applyContent decides by kind what can be skipped.
    applyContent(c, w, first, changed);
    if (changed) {
        if (!painted) painted = std::make_shared<detail::Painted>();
        painted->seen = detail::looks(c);
        painted->scale = scale_;
        painted->fontScale = fontScale_;
        painted->offsetX = offsetX_;
        painted->parentWidth = parentWidth;
    }
}

void ModelWindow::applyFont(const Control& c, QWidget* w) {
    QFont font = w->font();
    // A grid's font is fitted to its columns (fitGrid), a label's to its text (fitLabel).
    const bool fitted = c.kind == Kind::Grid ||
                        ((c.kind == Kind::Label || c.kind == Kind::Panel) && !c.text.empty());
    if (fitted) return;
    // The search starts from the model's size each time, not from the current font, so text shrunk
    // in a small window grows back in a larger one.
    QFont wanted = font;
    wanted.setPointSize(pt(c.fontSize));
    wanted.setBold(c.bold);
    // Never a digit cut off: the sample fits inside the frame and its margins; a list's
    // beside its arrow too.
    int room = px(c.width) - 12;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.rect = QRect(0, 0, px(c.width), px(c.height));
        option.editable = combo->isEditable();
        room =
            combo->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                .width() -
            4;
    }
    // Goes down a point at a time and stops at 6 even if the sample is still too wide. With room
    // for 94 pixels, a sample 100 wide at 12 points and 92 at 11 ends at 11.
    while (!c.fitSample.empty() && wanted.pointSize() > 6 &&
           QFontMetrics(wanted).horizontalAdvance(q(c.fitSample)) > room)
        wanted.setPointSize(wanted.pointSize() - 1);
    if (font.pointSize() != wanted.pointSize() || font.bold() != wanted.bold()) w->setFont(wanted);
}

void ModelWindow::applyStyle(const Control& c, QWidget* w) {
    Rgb background = c.color;
    // A light's colour comes from its enabled state alone; the model's colour is not used.
    if (c.kind == Kind::Light) background = c.enabled ? cores::VerdeClaro : cores::Cinza;
    QString style =
        QString("background-color: %1; color: %2;").arg(rgb(background), rgb(c.fontColor));
    if (c.kind == Kind::Light) style += " border-radius: 8px;";
    // A disabled button must look disabled, whatever colour its caption has.
    if (c.kind == Kind::Button)
        style = QString("color: %1;").arg(rgb(c.enabled ? c.fontColor : cores::Cinza));
    if (c.kind == Kind::Grid) {
        style = QString("QTableWidget { background-color: %1; ").arg(rgb(background));
        // A negative red means no selection colour was chosen, and the table keeps its usual one.
        if (c.selectionColor.r >= 0)
            style += QString("selection-background-color: %1; selection-color: white; ")
                         .arg(rgb(c.selectionColor));
        style += "}";
    }
    // The last style is remembered by control name, because setting a style sheet makes Qt work
    // out the widget's look again even when the text is the same.
    if (styles_.value(q(c.name)) != style) {
        styles_.insert(q(c.name), style);
        w->setStyleSheet(style);
    }
}

void ModelWindow::applyContent(const Control& c, QWidget* w, bool first, bool changed) {
    switch (c.kind) {
        case Kind::Edit:
            applyEdit(c, static_cast<QLineEdit*>(w));
            break;
        case Kind::NumEdit:
            applyNumEdit(c, static_cast<NumLineEdit*>(w));
            break;
        case Kind::DateEdit:
            if (changed) applyDateEdit(c, static_cast<QLineEdit*>(w));
            break;
        case Kind::LookupList:
        case Kind::CheckList:
            applyList(c, static_cast<QComboBox*>(w), changed);
            break;
        case Kind::Button:
            if (changed) applyButton(c, static_cast<QPushButton*>(w));
            break;
        case Kind::Grid:
            applyGrid(c, static_cast<QTableWidget*>(w), first);
            break;
        case Kind::CheckBox:
            applyCheckBox(c, static_cast<QCheckBox*>(w));
            break;
        case Kind::RadioButton:
            applyRadioButton(c, static_cast<QRadioButton*>(w));
            break;
        case Kind::Memo:
            if (changed) applyMemo(c, static_cast<QPlainTextEdit*>(w));
            break;
        // A light has no text to paint; applyStyle has already given it its colour.
        case Kind::Light:
            break;
        default:
            if (changed) applyLabel(c, static_cast<QLabel*>(w));
            break;
    }
}

void ModelWindow::applyLabel(const Control& c, QLabel* l) {
    // Notices separate their lines with carriage returns.
    const QString text = q(c.text).replace("\r\n", "\n").replace('\r', '\n');
    // The pair of carriage return and line feed is replaced before the lone carriage return,
    // otherwise one line end would become two.
    if (l->text() != text) l->setText(text);
    l->setAlignment(alignment(c.alignment));
    l->setWordWrap(c.wordWrap);
    l->setAutoFillBackground(true);
    // Must come last: fitLabel measures the text just set and may overrule the word wrap set
    // above.
    if (c.kind == Kind::Label || c.kind == Kind::Panel) fitLabel(c, l, scale_, fontScale_);
}

// Finds the largest font, from the scaled model size down to 6 points, at which the text fits.
// With no text or no area the label keeps its font.
void ModelWindow::fitLabel(const Control& c, QLabel* label, double scale, double fontScale) {
    if (c.text.empty() || c.width <= 0 || c.height <= 0) return;
    QFont font = label->font();
    font.setBold(c.bold);
    const QString text = label->text();
    // A label that fills its parent is measured by its real width, since the model's is not the
    // one shown. Otherwise a width of 200 at scale 1.5 leaves 296 after the 4 pixels of margin.
    const int room = (c.fillsWidth ? label->width() : static_cast<int>(c.width * scale)) - 4;
    const int height = static_cast<int>(c.height * scale);
    for (int size = static_cast<int>(std::lround(c.fontSize * fontScale)); size >= 6; --size) {
        font.setPointSize(size);
        const QFontMetrics metrics(font);
        const bool oneLine = metrics.horizontalAdvance(text) <= room && !text.contains('\n');
        // The 10000 is only a height the text will not reach, so the result tells how tall the
        // wrapped text really is.
        const QRect wrapped =
            metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
        // The wrapped width is checked as well as the height, because a single word longer than
        // the room cannot be broken and would stick out.
        if (oneLine || (!c.singleLine && wrapped.height() <= height && wrapped.width() <= room)) {
            label->setWordWrap(c.wordWrap || !oneLine);
            if (label->font() != font) label->setFont(font);
            return;
        }
    }
    // Nothing fitted: the label takes the last size tried and wraps, unless the model wants a
    // single line.
    label->setWordWrap(!c.singleLine);
    label->setFont(font);
}

}  // namespace ui::qt
