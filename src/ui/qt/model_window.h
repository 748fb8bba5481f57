#pragma once
// A Qt window that shows a screen model: one widget per control, named after it,
// repainted from the model after every event, and every key, focus change, click
// and edit reported back to the screen's rules.

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/guarded_events.h"
#include "ui/screen_model.h"

class QComboBox;
class QKeyEvent;
class QLabel;
class QTableWidget;

namespace ui::qt {

namespace detail {
struct Painted;
}

class ModelWindow : public QDialog {
    Q_OBJECT
  public:
    // An error inside any of the screen's handlers goes to `onError` (by default a
    // warning box over this window); the window and the screen go on.
    ModelWindow(ScreenModel& model, ScreenEvents& events, QWidget* parent = nullptr,
                GuardedEvents::ErrorSink onError = {});

    // Paints the model into the widgets (only what changed since the last time).
    void sync();
    QWidget* widget(const std::string& name) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QWidget* create(const Control& control, QWidget* parent);
    void apply(const Control& control, QWidget* widget, bool first);
    // The controls whose widget reports back to the rules.
    QWidget* createEdit(const Control& control, QWidget* parent);
    QWidget* createNumEdit(const Control& control, QWidget* parent);
    QWidget* createCheckBox(const Control& control, QWidget* parent);
    QWidget* createRadioButton(const Control& control, QWidget* parent);
    QWidget* createButton(const Control& control, QWidget* parent);
    void applyFont(const Control& control, QWidget* widget);
    void applyStyle(const Control& control, QWidget* widget);
    // `changed`: the control looks other than when last painted; what the operator can
    // change in the widget itself is compared with the widget either way.
    void applyContent(const Control& control, QWidget* widget, bool first, bool changed);
    void applyLabel(const Control& control, QLabel* label);
    // Drop-down lists and grids carry rules of their own (the popup's keys and state,
    // rows kept rather than rebuilt), so create and apply hand them over.
    QWidget* createList(const Control& control, QWidget* parent);
    void applyList(const Control& control, QComboBox* box, bool itemsChanged);
    QWidget* createGrid(const Control& control, QWidget* parent);
    void applyGrid(const Control& control, QTableWidget* table, bool first);
    void afterEvent();
    // Puts the keyboard focus where the model says, or on the window itself when the
    // model's control cannot take it (disabled or hidden), as a form with no focused
    // field receives the keys itself.
    void syncFocus();
    // Reports one key press to the rules once; true when the rules swallowed it.
    bool reportKey(const std::string& name, QKeyEvent* event, QWidget* target);
    // Column widths of a grid so that every cell shows in full without a horizontal
    // scroll bar (a smaller font when the widths alone cannot do it).
    // Returns what each column needs at the font chosen.
    static std::vector<int> fitGrid(const Control& control, QTableWidget* table, double scale,
                                    double fontScale);
    // Whether the first `rows` rows need no column wider than `needed` (what the last
    // fit measured): fitting again would then give the same widths.
    static bool fitsColumns(const Control& control, QTableWidget* table, std::size_t rows,
                            const std::vector<int>& needed);
    // A label never cuts its text: it wraps, and shrinks the font when wrapping is
    // not enough.
    static void fitLabel(const Control& control, QLabel* label, double scale, double fontScale);
    // The window's outer size is the model's (a dialog's times its scale); the frame
    // is taken off the inner size.
    QSize innerSize() const;
    // What the visible layout spans (its top-level controls), in the model's units: what
    // a window that grows scales to fill.
    QSize layoutSize() const;
    // A screen that may be maximised grows with its window: geometry by the smaller
    // of the two axes' growth over the layout (which keeps its proportions), fonts by
    // the larger up to 15 % more than the layout, never below the designed size unless
    // the screen itself is smaller than the layout.
    void rescale();

  public:
    // How much a dialog grows on this screen: its designed texts were read on a
    // screen some 600 pixels high, and a taller one is seen from as far.
    static double dialogScale(QSize designed);

  private:
    int px(int designed) const { return static_cast<int>(std::lround(designed * scale_)); }
    int pt(int designed) const {
        return std::max(1, static_cast<int>(std::lround(designed * fontScale_)));
    }
    void resizeEvent(QResizeEvent* event) override;
    double scale_ = 1.0;
    double fontScale_ = 1.0;
    int offsetX_ = 0;
    bool resizable_ = false;
    // The screen cannot show the layout whole at its designed size: the window opens
    // maximised and shrinks the layout to fit.
    bool smallScreen_ = false;
    // Repaint every control at the next sync (the scale changed).
    bool repaintAll_ = false;
    QSize lastInner_;
    // Maps a Qt key to the rules' key code (0 when the rules do not know it).
    static int keyCode(int qtKey);

    ScreenModel& model_;
    GuardedEvents events_;
    QHash<QString, QPointer<QWidget>> widgets_;
    // Every control with its widget, in the model's order: what each repaint walks,
    // without looking names up (the model's controls stay where they are).
    std::vector<std::pair<const Control*, QPointer<QWidget>>> order_;
    QHash<QObject*, std::string> names_;
    QHash<QObject*, std::string> popupViews_;  // the popup list of each drop-down, by its name
    QHash<QString, QString> styles_;
    QList<QObject*> shortcuts_;
    // Each grid's rows and colours as last shown: how many under which number, or a
    // copy for a grid that does not number its rows.
    struct ShownRows {
        std::uint64_t generation = 0;
        std::size_t count = 0;
        std::vector<std::vector<std::string>> copy;
    };
    std::unordered_map<const QTableWidget*, ShownRows> shownRows_;
    std::unordered_map<const QTableWidget*, std::vector<Rgb>> shownColors_;
    std::unordered_map<const QTableWidget*, std::vector<int>> neededWidths_;
    std::unordered_map<const QWidget*, std::shared_ptr<detail::Painted>> painted_;
    std::string lastFocused_;
    std::uint64_t lastVersion_ = ~0ull;
    bool syncing_ = false;
    bool closing_ = false;
    bool focusMoving_ = false;
    QTimer poll_;
};

}  // namespace ui::qt
