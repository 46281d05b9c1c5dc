// The one way a screen declares its panel tree: one statement per row of
// its table, in table order, in the screen's constructor.
//
//   TPanelBuilder<TMyScreen> b(this);
//   b.Panel(Win, "Win").Root("adventure panel").At(50, 180).Size(540, 120)
//       .Picture("Win.png").Hidden().OnMouseDown(ZO_HANDLER(TMyScreen::WinMouseDown));
//   b.Btn(Ok, "Ok").Parent("Win").At(10, 90).Picture("Ok.png").Pats(1, 1, 0, 1, 1)
//       .OnClick(ZO_HANDLER(TMyScreen::OkClick));
//   for (int i = 0; i < 9; ++i)
//     b.Btn(Item[i], "Item" + std::to_string(i + 1)).Parent("Win").Index(i)
//         .OnClick(ZO_HANDLER(TMyScreen::ItemClick));  // void ItemClick(TObject*, int index)
//
// Each row makes its kind with the owner-only constructor (owner: the
// screen), names it and stores it in the field. The statement only
// collects values; when it ends they are applied through the setters in
// the order form streaming used, whatever the order they were written in:
// Tag; Visible, KeyControl, MouseControl, MouseTrans, AutoSize, Parent,
// OffsetX, OffsetY, SizeX, SizeY, NumBlock, BlockIndex, Text; then the
// kind's own (button: Enabled, Selected, the five pattern counts,
// AnimeWait, AnimeType; digits: Column, Number; text: Text, AntiAliase,
// colour, FontSize, Font, Centering); then the handlers. What a row does
// not state keeps the constructor's value. Nothing fires while building:
// no panel is created yet.
//
// Parent names an earlier row and raises an Exception naming the row
// otherwise. Root names another screen's panel for the dump only: the row
// is a root here and the screen attaches it there later.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "game/shell/flow/ScreenModule.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbnum.h"
#include "media/widgets/Zorgbtext.h"
#include "rtl/Sysutils.h"

// A member function of the screen with its name, for the dump.
template <class Fn>
struct TPanelHandler {
  Fn fn;
  const char* name;
};
template <class Fn>
TPanelHandler(Fn, const char*) -> TPanelHandler<Fn>;

// ZO_HANDLER(TMyScreen::OkClick): the member and its name.
#define ZO_HANDLER(member) (TPanelHandler{&member, #member})

template <class Screen, class T>
class TPanelRow {
 public:
  TPanelRow(Screen* screen, T* panel, TPanelKind kind, const AnsiString& name)
      : screen_(screen), panel_(panel), name_(name), exceptions_(std::uncaught_exceptions()) {
    panel_->SetName(name);
    screen_->Panels().Add(panel_, kind, name);
  }
  TPanelRow(const TPanelRow&) = delete;
  TPanelRow& operator=(const TPanelRow&) = delete;
  ~TPanelRow() {
    // A statement left by an exception applies nothing.
    if (std::uncaught_exceptions() == exceptions_) Apply();
  }

  // Panel properties.
  TPanelRow& Tag(int v) { tag_ = v; return *this; }
  TPanelRow& Visible(bool v) { visible_ = v; return *this; }
  TPanelRow& Hidden() { return Visible(false); }
  TPanelRow& KeyControl(bool v) { keyControl_ = v; return *this; }
  TPanelRow& MouseControl(bool v) { mouseControl_ = v; return *this; }
  TPanelRow& NoMouse() { return MouseControl(false); }
  TPanelRow& MouseTrans(bool v) { mouseTrans_ = v; return *this; }
  TPanelRow& AutoSize(bool v) { autoSize_ = v; return *this; }
  // An earlier row's panel.
  TPanelRow& Parent(const AnsiString& row) {
    parent_ = screen_->Panels().Find(row);
    if (parent_ == nullptr) throw Exception("Panel [" + name_ + "]: no earlier panel [" + row + "]");
    return *this;
  }
  // Another screen's panel, which the screen attaches this root to later.
  TPanelRow& Root(const std::string& label) {
    screen_->Panels().EntryOf(panel_)->outsideParent = label;
    return *this;
  }
  TPanelRow& OffsetX(int32_t v) { offsetX_ = v; return *this; }
  TPanelRow& OffsetY(int32_t v) { offsetY_ = v; return *this; }
  TPanelRow& At(int32_t x, int32_t y) { return OffsetX(x).OffsetY(y); }
  TPanelRow& SizeX(int32_t v) { sizeX_ = v; return *this; }
  TPanelRow& SizeY(int32_t v) { sizeY_ = v; return *this; }
  TPanelRow& Size(int32_t w, int32_t h) { return SizeX(w).SizeY(h); }
  TPanelRow& NumBlock(int32_t v) { numBlock_ = v; return *this; }
  TPanelRow& BlockIndex(int32_t v) { blockIndex_ = v; return *this; }
  // The panel's Text; a text panel's own text.
  TPanelRow& Text(const AnsiString& v) { text_ = v; return *this; }
  // Text names the picture, loaded and freed by the screen's PanelCreate
  // and PanelRelease.
  TPanelRow& Picture(const AnsiString& file) {
    Text(file);
    Bind(TPanelEvent::Create, &TPanelRow::PanelEvent<&TZoRGBPanel::OnCreate>,
         TPanelHandler{&TScreenModule::PanelCreate, "PanelCreate"});
    Bind(TPanelEvent::Release, &TPanelRow::PanelEvent<&TZoRGBPanel::OnRelease>,
         TPanelHandler{&TScreenModule::PanelRelease, "PanelRelease"});
    return *this;
  }

  // Buttons.
  TPanelRow& Enabled(bool v) requires std::is_base_of_v<TZoRGBBtn, T> { enabled_ = v; return *this; }
  TPanelRow& Selected(bool v) requires std::is_base_of_v<TZoRGBBtn, T> { selected_ = v; return *this; }
  TPanelRow& PatNormal(int32_t v) requires std::is_base_of_v<TZoRGBBtn, T> { pat_[0] = v; return *this; }
  TPanelRow& PatFocus(int32_t v) requires std::is_base_of_v<TZoRGBBtn, T> { pat_[1] = v; return *this; }
  TPanelRow& PatSelected(int32_t v) requires std::is_base_of_v<TZoRGBBtn, T> { pat_[2] = v; return *this; }
  TPanelRow& PatDown(int32_t v) requires std::is_base_of_v<TZoRGBBtn, T> { pat_[3] = v; return *this; }
  TPanelRow& PatDisable(int32_t v) requires std::is_base_of_v<TZoRGBBtn, T> { pat_[4] = v; return *this; }
  // The five counts: normal, focus, selected, down, disable.
  TPanelRow& Pats(int32_t n, int32_t f, int32_t s, int32_t d, int32_t x) requires std::is_base_of_v<TZoRGBBtn, T> {
    return PatNormal(n).PatFocus(f).PatSelected(s).PatDown(d).PatDisable(x);
  }
  TPanelRow& AnimeWait(int32_t v) requires std::is_base_of_v<TZoRGBBtn, T> { animeWait_ = v; return *this; }
  TPanelRow& AnimeType(TBtnAnimeType v) requires std::is_base_of_v<TZoRGBBtn, T> { animeType_ = v; return *this; }

  // Digit strips.
  TPanelRow& Column(int32_t v) requires std::is_base_of_v<TZoRGBNum, T> { column_ = v; return *this; }
  TPanelRow& Number(int32_t v) requires std::is_base_of_v<TZoRGBNum, T> { number_ = v; return *this; }

  // Text panels.
  TPanelRow& AntiAliase(bool v) requires std::is_base_of_v<TZoRGBText, T> { antiAliase_ = v; return *this; }
  TPanelRow& TextColor(uint8_t r, uint8_t g, uint8_t b) requires std::is_base_of_v<TZoRGBText, T> {
    red_ = r, green_ = g, blue_ = b;
    return *this;
  }
  TPanelRow& FontSize(int32_t v) requires std::is_base_of_v<TZoRGBText, T> { fontSize_ = v; return *this; }
  TPanelRow& Font(const TFont& v) requires std::is_base_of_v<TZoRGBText, T> { font_ = v; return *this; }
  TPanelRow& Centering(bool v) requires std::is_base_of_v<TZoRGBText, T> { centering_ = v; return *this; }
  // The screen's TextCreate and TextRelease make and free the buffers.
  TPanelRow& TextBuffer() requires std::is_base_of_v<TZoRGBText, T> {
    Bind(TPanelEvent::Create, &TPanelRow::PanelEvent<&TZoRGBPanel::OnCreate>,
         TPanelHandler{&TScreenModule::TextCreate, "TextCreate"});
    Bind(TPanelEvent::Release, &TPanelRow::PanelEvent<&TZoRGBPanel::OnRelease>,
         TPanelHandler{&TScreenModule::TextRelease, "TextRelease"});
    return *this;
  }

  // The index a handler with a trailing int parameter receives.
  TPanelRow& Index(int i) { index_ = i; return *this; }

  // Handlers: members of the screen with the event's parameters, or with
  // the row's index after them.
#define ZO_PANEL_EVENT(Event, Member)                                          \
  template <class Fn>                                                         \
  TPanelRow& Event(TPanelHandler<Fn> h) {                                     \
    Bind(TPanelEvent::Member, &TPanelRow::PanelEvent<&TZoRGBPanel::Event>, h); \
    return *this;                                                             \
  }
  ZO_PANEL_EVENT(OnClick, Click)
  ZO_PANEL_EVENT(OnCreate, Create)
  ZO_PANEL_EVENT(OnRelease, Release)
  ZO_PANEL_EVENT(OnShow, Show)
  ZO_PANEL_EVENT(OnHide, Hide)
  ZO_PANEL_EVENT(OnMouseMove, MouseMove)
  ZO_PANEL_EVENT(OnMouseDown, MouseDown)
  ZO_PANEL_EVENT(OnMouseUp, MouseUp)
  ZO_PANEL_EVENT(OnMouseEnter, MouseEnter)
  ZO_PANEL_EVENT(OnMouseLeave, MouseLeave)
  ZO_PANEL_EVENT(OnMouseWheel, MouseWheel)
  ZO_PANEL_EVENT(OnKeyDown, KeyDown)
  ZO_PANEL_EVENT(OnKeyUp, KeyUp)
  ZO_PANEL_EVENT(OnKeyPress, KeyPress)
  ZO_PANEL_EVENT(OnChange, Change)
  ZO_PANEL_EVENT(OnActivate, Activate)
  ZO_PANEL_EVENT(OnDeactivate, Deactivate)
  ZO_PANEL_EVENT(OnAnime, Anime)
  ZO_PANEL_EVENT(OnDraw, Draw)
#undef ZO_PANEL_EVENT

 private:
  template <auto Member>
  static auto& PanelEvent(TZoRGBPanel* p) {
    return p->*Member;
  }

  // Wraps the member into the event's own function type.
  template <class Ret, class... Args, class Fn>
  static std::function<Ret(Args...)> Wrap(std::function<Ret(Args...)>*, Screen* s, Fn fn, int index) {
    return [s, fn, index](Args... args) -> Ret {
      if constexpr (std::is_invocable_v<Fn, Screen*, Args..., int>) {
        return (s->*fn)(std::forward<Args>(args)..., index);
      } else {
        (void)index;
        return (s->*fn)(std::forward<Args>(args)...);
      }
    };
  }

  template <class Access, class Fn>
  void Bind(TPanelEvent event, Access access, TPanelHandler<Fn> h) {
    std::string name = h.name;
    const size_t colon = name.rfind("::");
    if (colon != std::string::npos) name = name.substr(colon + 2);
    handlers_.push_back([this, event, access, fn = h.fn, name](TPanelEntry& entry) {
      auto& member = access(panel_);
      using Event = std::remove_reference_t<decltype(member)>;
      member = Wrap(static_cast<Event*>(nullptr), screen_, fn, index_);
      TZoRGBPanel* panel = panel_;
      // A second binding of the same event replaces the first.
      std::erase_if(entry.bindings, [event](const TPanelEntry::Binding& b) { return b.event == event; });
      entry.bindings.push_back({event, name, [panel, access] { access(panel) = nullptr; }});
    });
  }

  void Apply() {
    T* p = panel_;
    if (tag_) p->SetTag(*tag_);
    if (visible_) p->SetVisible(*visible_);
    if (keyControl_) p->SetKeyControl(*keyControl_);
    if (mouseControl_) p->SetMouseControl(*mouseControl_);
    if (mouseTrans_) p->SetMouseTrans(*mouseTrans_);
    if (autoSize_) p->SetAutoSize(*autoSize_);
    if (parent_) p->SetParent(parent_);
    if (offsetX_) p->SetOffsetX(*offsetX_);
    if (offsetY_) p->SetOffsetY(*offsetY_);
    if (sizeX_) p->SetSizeX(*sizeX_);
    if (sizeY_) p->SetSizeY(*sizeY_);
    if (numBlock_) p->SetNumBlock(*numBlock_);
    if (blockIndex_) p->SetBlockIndex(*blockIndex_);
    if constexpr (std::is_base_of_v<TZoRGBText, T>) {
      // A text panel's text is its own, set with the kind's properties.
    } else {
      if (text_) p->SetText(*text_);
    }
    if constexpr (std::is_base_of_v<TZoRGBBtn, T>) {
      if (enabled_) p->SetEnabled(*enabled_);
      if (selected_) p->SetSelected(*selected_);
      if (pat_[0]) p->SetPatNormal(*pat_[0]);
      if (pat_[1]) p->SetPatFocus(*pat_[1]);
      if (pat_[2]) p->SetPatSelected(*pat_[2]);
      if (pat_[3]) p->SetPatDown(*pat_[3]);
      if (pat_[4]) p->SetPatDisable(*pat_[4]);
      if (animeWait_) p->SetAnimeWait(*animeWait_);
      if (animeType_) p->SetAnimeType(*animeType_);
    }
    if constexpr (std::is_base_of_v<TZoRGBNum, T>) {
      if (column_) p->SetColumn(*column_);
      if (number_) p->SetNumber(*number_);
    }
    if constexpr (std::is_base_of_v<TZoRGBText, T>) {
      if (text_) p->SetText(*text_);
      if (antiAliase_) p->SetAntiAliase(*antiAliase_);
      if (red_) p->SetTextColorRed(*red_);
      if (green_) p->SetTextColorGreen(*green_);
      if (blue_) p->SetTextColorBlue(*blue_);
      if (fontSize_) p->SetFontSize(*fontSize_);
      if (font_) p->SetFont(*font_);
      if (centering_) p->SetCentering(*centering_);
    }
    TPanelEntry* entry = screen_->Panels().EntryOf(panel_);
    for (auto& bind : handlers_) bind(*entry);
  }

  Screen* screen_;
  T* panel_;
  AnsiString name_;
  int exceptions_;
  int index_ = 0;
  std::optional<int> tag_;
  std::optional<bool> visible_, keyControl_, mouseControl_, mouseTrans_, autoSize_;
  TZoRGBPanel* parent_ = nullptr;
  std::optional<int32_t> offsetX_, offsetY_, sizeX_, sizeY_, numBlock_, blockIndex_;
  std::optional<AnsiString> text_;
  std::optional<bool> enabled_, selected_;
  std::optional<int32_t> pat_[5];
  std::optional<int32_t> animeWait_;
  std::optional<TBtnAnimeType> animeType_;
  std::optional<int32_t> column_, number_;
  std::optional<bool> antiAliase_, centering_;
  std::optional<int32_t> red_, green_, blue_, fontSize_;
  std::optional<TFont> font_;
  std::vector<std::function<void(TPanelEntry&)>> handlers_;
};

template <class Screen>
class TPanelBuilder {
 public:
  explicit TPanelBuilder(Screen* screen) : screen_(screen) {}

  TPanelRow<Screen, TZoRGBPanel> Panel(TZoRGBPanel*& field, const AnsiString& name) {
    return Make(field, TPanelKind::Panel, name);
  }
  TPanelRow<Screen, TZoRGBBtn> Btn(TZoRGBBtn*& field, const AnsiString& name) {
    return Make(field, TPanelKind::Btn, name);
  }
  TPanelRow<Screen, TZoRGBNum> Num(TZoRGBNum*& field, const AnsiString& name) {
    return Make(field, TPanelKind::Num, name);
  }
  TPanelRow<Screen, TZoRGBText> Text(TZoRGBText*& field, const AnsiString& name) {
    return Make(field, TPanelKind::Text, name);
  }

 private:
  template <class T>
  TPanelRow<Screen, T> Make(T*& field, TPanelKind kind, const AnsiString& name) {
    field = new T(screen_);
    return TPanelRow<Screen, T>(screen_, field, kind, name);
  }

  Screen* screen_;
};
