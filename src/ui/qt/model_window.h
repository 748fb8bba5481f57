#pragma once
// A Qt window that shows a screen model: one widget per control, named after it,
// repainted from the model after every event, and every key, focus change, click
// and edit reported back to the screen's rules.

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include "ui/screen_model.h"

namespace ui::qt {

class ModelWindow : public QDialog {
    Q_OBJECT
public:
    ModelWindow(ScreenModel& model, ScreenEvents& events, QWidget* parent = nullptr);

    // Paints the model into the widgets (only what changed since the last time).
    void sync();
    QWidget* widget(const std::string& name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* create(const Control& control, QWidget* parent);
    void apply(const Control& control, QWidget* widget, bool first);
    void afterEvent();
    // Maps a Qt key to the rules' key code (0 when the rules do not know it).
    static int keyCode(int qtKey);

    ScreenModel& model_;
    ScreenEvents& events_;
    QHash<QString, QPointer<QWidget>> widgets_;
    QHash<QObject*, std::string> names_;
    QHash<QString, QString> styles_;
    std::string lastFocused_;
    std::uint64_t lastVersion_ = ~0ull;
    bool syncing_ = false;
    bool closing_ = false;
    QTimer poll_;
};

}  // namespace ui::qt
