#pragma once
// What the operator sees, as the rules set it: every control of a screen by its name,
// with its geometry and state. The rules change the model; a view (the Qt window, or
// a test) reads it. Nothing here knows about widgets.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

namespace cores {
// Every text colour reads on every background it is put on with a contrast of at
// least 4.5:1 (red refuses, green confirms, blue informs, black is neutral): the
// pure red, green and grey of old were about 1:1 to 4:1 on the grey panel.
inline constexpr Rgb Destaque{247, 234, 164};  // pale yellow of the keys that apply
// A field that kept the previous animal's value: amber, apart from the keys' yellow.
inline constexpr Rgb Mantido{255, 204, 102};
inline constexpr Rgb Prata{192, 192, 192};      // silver
inline constexpr Rgb FaceBotao{240, 240, 240};  // button face grey
inline constexpr Rgb Branco{255, 255, 255};
inline constexpr Rgb Preto{0, 0, 0};
inline constexpr Rgb Neutra{0, 0, 0};  // a message that neither refuses, confirms nor informs
// Dark enough that white text reads on it also where the style lightens a field's face
// (a drop-down list's gradient, at 3.7 to 4.4:1 with the #B00000 of old).
inline constexpr Rgb Vermelho{140, 0, 0};
inline constexpr Rgb VermelhoEscuro{128, 0, 0};
inline constexpr Rgb Azul{0, 0, 255};
inline constexpr Rgb Verde{0, 100, 0};
inline constexpr Rgb VerdeClaro{0, 255, 0};
inline constexpr Rgb Cinza{128, 128, 128};
inline constexpr Rgb CinzaEscuro{89, 89, 89};  // captions in white
inline constexpr Rgb Selecao{26, 74, 138};     // a grid's current row, under white text
inline constexpr Rgb Menu{240, 240, 240};

// The result band's backgrounds, one per outcome: each differs from every other in
// lightness by 1.5:1 or more, also as an eye without red or without green cones sees
// them, so an outcome is told across the line by its lightness alone; each takes the
// text colour beside it.
inline constexpr Rgb BandaEX{200, 255, 200};  // light green, dark green text
inline constexpr Rgb LetraEX{0, 77, 0};
inline constexpr Rgb BandaNE{240, 152, 152};      // salmon, black text
inline constexpr Rgb BandaNR{100, 110, 220};      // mid blue, black text
inline constexpr Rgb BandaNaoGravado = Vermelho;  // white text
inline constexpr Rgb BandaSemResposta = Preto;    // white text

// The contrast ratio of two colours (1 to 21), as accessibility guidelines define it.
double contraste(Rgb a, Rgb b);
}  // namespace cores

// Radio buttons with the same parent are one choice: ticking one unticks the others.
enum class Kind {
    Form,
    Panel,
    Label,
    Edit,
    NumEdit,
    DateEdit,
    LookupList,
    CheckList,
    Button,
    Grid,
    Light,
    Memo,
    ToolBar,
    CheckBox,
    RadioButton
};

enum class Align { Left, Center, Right };

struct ListItem {
    std::string key;   // the row's key (an id or a code)
    std::string text;  // what the list shows
    bool checked = false;
    bool operator==(const ListItem&) const = default;
};

struct GridColumn {
    std::string field;
    std::string title;
    int width = 80;
    bool operator==(const GridColumn&) const = default;
};

// A view repaints a control only when what it shows differs from what it last painted:
// a field added here is also added to the window's comparison (src/ui/qt/controles.cpp).
struct Control {
    std::string name{};
    Kind kind = Kind::Panel;
    std::string parent{};  // empty: the form itself
    int left = 0, top = 0, width = 0, height = 0;
    std::string text{};  // caption of panels, labels and buttons; contents of edits
    std::string hint{};
    bool enabled = true;
    bool visible = true;
    bool readOnly = false;
    bool tabStop = true;
    bool upperCase = false;
    bool checked = false;   // check boxes and radio buttons
    bool editable = false;  // lookup lists: the text may be typed as well as chosen
    int maxLength = 0;
    // A text the field must show whole at any window size: its font is made smaller
    // where that text would not fit (an ear tag's 16 digits).
    std::string fitSample{};
    // Spans its parent's whole width (the window's, for a row), whatever the layout's
    // width: a band read from across the line takes every pixel the screen has.
    bool fillsWidth = false;
    // A label that never wraps: its font shrinks until the text fits one line.
    bool singleLine = false;
    Rgb color = cores::FaceBotao;
    Rgb fontColor = cores::Preto;
    int fontSize = 10;
    bool bold = false;
    Align alignment = Align::Left;
    bool wordWrap = false;
    int tag = -1;      // tool-bar order
    int decimals = 0;  // numeric edits: decimal places shown and accepted
    // Numeric edits: the allowed range (both 0: no range), checked when the focus leaves.
    double minValue = 0, maxValue = 0;
    // Lists and grids.
    std::vector<ListItem> items{};
    int itemIndex = -1;   // current item, -1 for none
    int columnIndex = 0;  // grids: the selected column
    bool droppedDown = false;
    int dropDownRows = 8;
    std::vector<GridColumn> columns{};
    std::vector<std::vector<std::string>> rows{};
    std::vector<Rgb> rowColors{};  // grids: text colour per row (none: black)
    // Grids: while this number stays, the rows only grow by rows put on top (a view that
    // showed n rows under it adds the first size() - n); any other change of the rows
    // takes a new one. 0: the rows are compared whole.
    std::uint64_t rowsGeneration = 0;
    Rgb selectionColor{-1, -1, -1};  // grids: background of the current row; -1: the platform's
};

struct MenuItem {
    std::string name;
    std::string caption;
    bool visible = true;
    std::string shortcut{};  // "Ctrl+F4", "F9"; empty: none
};

class ScreenModel {
  public:
    std::string caption;
    // The window's context menu; choosing an item is reported as a click on its name.
    std::vector<MenuItem> contextMenu;
    int width = 0, height = 0;
    bool keyPreview = true;
    bool closeButton = true;
    bool maximizeButtons = false;

    // Modal screens end with a result: 1 OK, 2 cancel, 6 yes, 7 no.
    int modalResult = 0;
    bool closeRequested = false;
    void close(int result = 0) {
        modalResult = result;
        closeRequested = true;
        touch();
    }

    // Adds a control; its name must be new.
    Control& add(Control control);
    // The control of that name; an unknown name is a programming error and raises.
    Control& operator[](std::string_view name);
    const Control& operator[](std::string_view name) const;
    bool has(std::string_view name) const;
    // Names in the order the controls were added, which is also the tab order.
    const std::vector<std::string>& order() const { return order_; }

    const std::string& focused() const { return focused_; }
    // Moves the focus; an empty name takes it off every control.
    void setFocus(std::string_view name);

    // Bumped by every change made through the model's own setters and by touch();
    // views repaint when it moves.
    std::uint64_t version() const { return version_; }
    void touch() { ++version_; }

  private:
    std::map<std::string, Control, std::less<>> controls_;
    std::vector<std::string> order_;
    std::string focused_;
    std::uint64_t version_ = 0;
};

// Keys as the rules see them: the virtual-key codes of the suite's platform.
namespace teclas {
inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int Enter = 13;
inline constexpr int Escape = 27;
inline constexpr int F1 = 112;
inline constexpr int F2 = 113;
inline constexpr int F3 = 114;
inline constexpr int F4 = 115;
inline constexpr int F5 = 116;
inline constexpr int F6 = 117;
inline constexpr int F7 = 118;
inline constexpr int F8 = 119;
inline constexpr int F9 = 120;
inline constexpr int F10 = 121;
inline constexpr int F11 = 122;
inline constexpr int F12 = 123;
}  // namespace teclas

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// What a view reports about the operator's actions on a screen model. Handlers may
// set `key` to 0 to swallow the key.
class ScreenEvents {
  public:
    virtual ~ScreenEvents() = default;
    // A screen handles the events it has rules for; the others do nothing.
    virtual void keyDown(const std::string&, int&, Modifiers) {}
    virtual void keyPress(const std::string&, char32_t&) {}
    virtual void enter(const std::string&) {}
    virtual void exit(const std::string&) {}
    virtual void change(const std::string&) {}
    virtual void click(const std::string&) {}
    virtual void closeUp(const std::string&) {}
    virtual void doubleClick(const std::string&) {}
    // A grid's column title was clicked.
    virtual void titleClick(const std::string&, int) {}
    // A numeric edit is being left with a value outside its range. Returns false when
    // the screen has no handler for it (the view then beeps); either way the focus stays.
    virtual bool outOfRange(const std::string&) { return false; }
    // The view calls this regularly so the screen's timers can run.
    virtual void tick() {}
    // The view asks whether the screen may close (false keeps it open).
    virtual bool closeQuery() { return true; }
    virtual void closed() {}
};

}  // namespace ui
