// The name entry. The selection follows the pointer, never the keys: an
// arrow warps the pointer onto the next cell and the move that the warp
// produces reaches the button there, which moves the frame and selects
// its character. Typing a character warps to End, so Enter then ends the
// entry.
//
// Names drawn here come from the player or from the system save, which an
// edited file can fill with any bytes: every byte is looked up as unsigned,
// and a byte without a cell leaves its cell blank.
#include "game/screens/menus/PNameEntryMenu.h"

#include <array>
#include <string>

#include "game/screens/menus/MenuKeys.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"
#include "rtl/Sysutils.h"

// Each character's index is its button's index: A..Z at 0..25, the marks -#.:/!? at 26..32, the
// digits at 33..42, then * and +, with the space last.
const char kNameAlphabet[kNameAlphabetSize + 1] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-#.:/!?0123456789*+ ";

namespace {

using namespace menukeys;

// A warp lands this far inside a cell's top left corner.
constexpr int kCellInset = 8;

// Played for every character click, even one that is refused because the name is full, and for
// backspace.
const char* const kCharSe = "SysSEClick04.adp";
// Played when End is chosen.
const char* const kEndSe = "SysSEClick05.adp";

// The cell tops of the codes 0..127.
constexpr std::array<int, 128> MakeCellTops() {
  // Every code starts with no cell. Each alphabet character before the space gets the top of its
  // strip in the name picture, so 'A' is at 0 and 'C' at twice the cell height. The space and any
  // code outside the alphabet stay at -1 and draw blank.
  std::array<int, 128> tops{};
  for (int& t : tops) t = -1;
  for (int i = 0; i < kNameSpaceIndex; ++i) tops[size_t(kNameAlphabet[i])] = kNameCellHeight * i;
  return tops;
}
// Built at compile time from the alphabet.
const std::array<int, 128> kCellTops = MakeCellTops();

// The alphabet index of a typed character, or -1.
int TypedIndex(char c) {
  // Lower case types as upper case.
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  // Digits start at 33, matching their place in the alphabet: '5' gives 38.
  if (c >= '0' && c <= '9') return 33 + (c - '0');
  if (c == ' ') return kNameSpaceIndex;
  static const char kMarks[] = "-#.:/!?";
  for (int i = 0; kMarks[i] != 0; ++i)
    if (c == kMarks[i]) return 26 + i;
  // Anything else gives -1, Enter and Backspace included, so KeyPress ignores the keys that
  // KeyDown handles. '*' and '+' have no key.
  return -1;
}

}  // namespace

// ------------------------------------------------------------ RankingName

RankingName::~RankingName() { FreePictures(); }

bool RankingName::Init(TMemMan* m) {
  memMan = m;
  return true;
}

// Fails before Init. Any earlier pictures are freed first, so a second load replaces them.
bool RankingName::Load(TFileMan* files, const AnsiString& name) {
  if (memMan == nullptr) return false;
  FreePictures();
  return LoadPicture(picture, &alpha, name, files);
}

int RankingName::CellTop(char c) {
  // Cast to unsigned so that a byte of 128 or more is not a negative index; such bytes get -1.
  const auto code = static_cast<unsigned char>(c);
  return code < kCellTops.size() ? kCellTops[code] : -1;
}

void RankingName::Draw(TZoRGBPanel* panel, const AnsiString& text) const {
  // Needs a picture and an alpha on the panel and a height of one cell at most.
  if (panel == nullptr || panel->Image() == nullptr || panel->Alpha() == nullptr ||
      panel->SizeY() > kNameCellHeight)
    return;
  TZoRGBBits* target = panel->Image();
  TZoAlpha* targetAlpha = panel->Alpha();
  // The panel's width follows the text: five characters take five cells.
  panel->SetSizeX(int32_t(kNameCellWidth * text.size()));
  // Both the picture and the alpha are cleared, so cells left blank are transparent.
  target->Cls();
  targetAlpha->Fill(0);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Stops at a double byte lead byte; the rest of the text is not drawn.
    if (IsLeadByte(static_cast<unsigned char>(c))) break;
    const int top = CellTop(c);
    if (top < 0 || picture == nullptr) continue;
    const int32_t x = int32_t(kNameCellWidth * i);
    // Stops once the next cell would run off the panel's picture, which is 68 pixels wide for
    // PanelName0.
    if (x + kNameCellWidth > target->Width()) break;
    // A strip too short for the cell leaves it blank.
    if (!target->Draw(x, 0, picture, 0, top, kNameCellWidth, kNameCellHeight)) continue;
    // Without a usable alpha strip, the drawn cell is made fully opaque.
    if (alpha == nullptr || !targetAlpha->Draw(x, 0, alpha, 0, top, kNameCellWidth, kNameCellHeight))
      targetAlpha->BoxFill(x, 0, x + kNameCellWidth - 1, kNameCellHeight - 1, 255);
  }
  // Also after a stop: the picture was cleared above.
  panel->SetModify();
}

void RankingName::FreePictures() {
  // Load refuses to run without memMan, so in that case nothing can have been loaded.
  if (memMan == nullptr) return;
  if (picture != nullptr) memMan->Delete(picture);
  if (alpha != nullptr) memMan->Delete(alpha);
}

// --------------------------------------------------------- TNameEntryMenu

TNameEntryMenu::TNameEntryMenu(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TNameEntryMenu;
  TPanelBuilder<S> b(this);
// Every panel built with this macro loads the picture its text names when it is created and goes
// through PanelRelease when it is released.
#define ZO_NAME_PICTURES OnCreate(ZO_HANDLER(S::PanelCreate)).OnRelease(ZO_HANDLER(S::PanelRelease))
  b.Panel(NameEntryPanel, "NameEntryPanel").At(0, 0).Size(640, 480).KeyControl(true).Text("NameBack.bmp")
      .ZO_NAME_PICTURES.OnShow(ZO_HANDLER(S::NameEntryPanelShow)).OnKeyDown(ZO_HANDLER(S::NameEntryPanelKeyDown))
      .OnKeyPress(ZO_HANDLER(S::NameEntryPanelKeyPress));
  // The frame starts on the first cell; KeyDown reads the current cell back from the frame's
  // offset.
  b.Btn(BtnSelFrame, "BtnSelFrame").Parent("NameEntryPanel").At(kGridX, kGridY).Size(kCell, kCell)
      .Text("NameFrame.png").NumBlock(4).PatNormal(3).PatDown(1).AnimeWait(4).ZO_NAME_PICTURES;
  for (int i = 0; i < kNameAlphabetSize; ++i) {
    // The buttons are named from Btn0 onward, except the space's cell, which is named BtnSpc.
    const std::string name = i == kNameSpaceIndex ? "BtnSpc" : "Btn" + std::to_string(i);
    // Tag and index are the alphabet index, laid out row by row: index i sits at column i %
    // kColumns and row i / kColumns.
    b.Btn(Chars[i], name).Parent("NameEntryPanel").Tag(i).Index(i)
        .At(kGridX + kCell * (i % kColumns), kGridY + kCell * (i / kColumns)).Size(kCell, kCell).ZO_NAME_PICTURES
        .OnClick(ZO_HANDLER(S::Btn0Click)).OnMouseMove(ZO_HANDLER(S::Btn0MouseMove));
  }
  // Backspace and End take columns 6 and 7 of row 5; Enter in KeyDown tells them apart through
  // kBackSpaceCell and kEndCell.
  b.Btn(BtnBackSpace, "BtnBackSpace").Parent("NameEntryPanel").At(kGridX + kCell * 6, kGridY + kCell * 5)
      .Size(kCell, kCell).OnClick(ZO_HANDLER(S::BtnBackSpaceClick)).OnMouseMove(ZO_HANDLER(S::BtnBackSpaceMouseMove))
      .OnMouseEnter(ZO_HANDLER(S::BtnBackSpaceMouseEnter));
  b.Btn(BtnEnd, "BtnEnd").Parent("NameEntryPanel").At(kGridX + kCell * 7, kGridY + kCell * 5).Size(kCell, kCell)
      .OnClick(ZO_HANDLER(S::BtnEndClick)).OnMouseMove(ZO_HANDLER(S::BtnEndMouseMove))
      .OnMouseEnter(ZO_HANDLER(S::BtnEndMouseEnter));
  b.Btn(BtnAnime, "BtnAnime").Parent("NameEntryPanel").At(451, 406).Size(124, 34).Text("NameHane.png").NumBlock(2)
      .PatNormal(2).AnimeWait(4).ZO_NAME_PICTURES;
  // The name preview has no picture file; Setup gives it a blank one.
  b.Panel(PanelName0, "PanelName0").Parent("NameEntryPanel").At(479, 406).Size(68, kNameCellHeight)
      .OnRelease(ZO_HANDLER(S::PanelRelease));
  b.Num(NumScore, "NumScore").Parent("NameEntryPanel").At(144, 406).Size(153, 34).Column(9);
#undef ZO_NAME_PICTURES
}

bool TNameEntryMenu::Setup(TFileMan* files) {
  TScreenModule::Setup(files);
  alphabet_ = MemMan->Create<RankingName>();
  // When the alphabet cannot be made or loaded, Setup fails before the tree is created.
  if (alphabet_ == nullptr) return false;
  alphabet_->Init(MemMan);
  if (!alphabet_->Load(files, "NameAlphabet.png")) return false;
  NameEntryPanel->AllCreate();
  // Made after the tree, so the created panel gets the blank picture of 68 by one cell; its width
  // of 0 shows nothing until a name is drawn.
  CreateBlankPicture(PanelName0, 68, kNameCellHeight, 1);
  PanelName0->SetSizeX(0);
  PanelName0->SetSizeY(kNameCellHeight);
  if (!LoadPicture(digits_, &digitsAlpha_, "NameNum.png", files)) return false;
  // The number shows the digits loaded here; Release detaches them before deleting them.
  NumScore->SetImage(digits_);
  NumScore->SetAlpha(digitsAlpha_);
  NumScore->SetMaskMode(1);
  return true;
}

void TNameEntryMenu::Release() {
  if (alphabet_ != nullptr) MemMan->Delete(alphabet_);
  NumScore->SetImage(nullptr);
  NumScore->SetAlpha(nullptr);
  if (digits_ != nullptr) MemMan->Delete(digits_);
  if (digitsAlpha_ != nullptr) MemMan->Delete(digitsAlpha_);
  TScreenModule::Release();
}

bool TNameEntryMenu::SetScore(int score) {
  NumScore->SetNumber(score);
  // No selection, so the preview shows only the name.
  selection_ = -1;
  DrawName();
  return true;
}

void TNameEntryMenu::DrawName() {
  AnsiString text = name_;
  // While there is room, the selected character is previewed after the name: the name AB with C
  // selected draws ABC. A full name shows no preview.
  if (int(name_.size()) < kNameMaxChars && selection_ >= 0 && selection_ < kNameAlphabetSize)
    text += kNameAlphabet[selection_];
  if (alphabet_ != nullptr) alphabet_->Draw(PanelName0, text);
}

void TNameEntryMenu::SetSelection(int index) {
  // Skipped when unchanged, since every mouse move over a button reports its index again.
  if (index == selection_) return;
  selection_ = index;
  DrawName();
}

void TNameEntryMenu::AddChar(int index) {
  PlaySe(kCharSe);
  // A full name or an index outside the alphabet adds nothing.
  if (int(name_.size()) >= kNameMaxChars || index < 0 || index >= kNameAlphabetSize) return;
  name_ += kNameAlphabet[index];
  DrawName();
  // On the last allowed character, the pointer and the frame go to End.
  if (int(name_.size()) == kNameMaxChars) {
    PointAt(BtnEnd);
    FrameOnto(BtnEnd);
  }
}

void TNameEntryMenu::PointAt(TZoRGBPanel* panel) {
  // Eight pixels in from the panel's top left, turned into screen coordinates; the move that the
  // warp causes reaches that button.
  int x = kCellInset, y = kCellInset;
  panel->ClientToScreen(x, y);
  if (GameForm != nullptr) GameForm->WarpMouse(x, y);
}

void TNameEntryMenu::FrameOnto(TZoRGBPanel* panel) {
  BtnSelFrame->SetOffsetX(panel->OffsetX());
  BtnSelFrame->SetOffsetY(panel->OffsetY());
}

void TNameEntryMenu::PanelCreate(TObject* Sender) {
  auto* panel = dynamic_cast<TZoRGBPanel*>(Sender);
  // Only panels whose text names a picture load one.
  if (panel != nullptr && !panel->GetText().empty()) LoadPanelPicture(panel, panel->GetText(), Files());
}

void TNameEntryMenu::Btn0Click(TObject*, int index) { AddChar(index); }

void TNameEntryMenu::Btn0MouseMove(TObject* Sender, TShiftState, int, int, int index) {
  // The selection follows the pointer, then the frame moves onto the button.
  if (index < kNameAlphabetSize) SetSelection(index);
  auto* panel = dynamic_cast<TZoRGBPanel*>(Sender);
  if (panel != nullptr) FrameOnto(panel);
}

void TNameEntryMenu::BtnBackSpaceMouseMove(TObject*, TShiftState, int, int) { FrameOnto(BtnBackSpace); }

void TNameEntryMenu::BtnEndMouseMove(TObject*, TShiftState, int, int) { FrameOnto(BtnEnd); }

// Moving from the characters onto Backspace or End clears the preview.
void TNameEntryMenu::BtnBackSpaceMouseEnter(TObject*) { SetSelection(-1); }

void TNameEntryMenu::BtnEndMouseEnter(TObject*) { SetSelection(-1); }

void TNameEntryMenu::BtnBackSpaceClick(TObject*) {
  PlaySe(kCharSe);
  if (!name_.empty()) name_.pop_back();
  DrawName();
}

void TNameEntryMenu::BtnEndClick(TObject*) {
  PlaySe(kEndSe);
  // Signals the main thread with 0 to finish the entry.
  NotifyMainThread(0);
}

// Every show starts with the pointer on the first cell.
void TNameEntryMenu::NameEntryPanelShow(TObject*) { PointAt(Chars[0]); }

void TNameEntryMenu::NameEntryPanelKeyDown(TObject*, uint16_t& Key, TShiftState) {
  // The current cell is read from the frame's offset: an x offset of kGridX + 3 * kCell gives
  // column 3.
  int column = (BtnSelFrame->OffsetX() - kGridX) / kCell;
  int row = (BtnSelFrame->OffsetY() - kGridY) / kCell;
  switch (Key) {
    case kVkLeft:
    case kVkRight:
    case kVkUp:
    case kVkDown: {
      // Arrows wrap at the edges. This only warps the pointer; the frame moves when the warped
      // move arrives.
      if (Key == kVkLeft && --column < 0) column = kColumns - 1;
      if (Key == kVkRight && ++column > kColumns - 1) column = 0;
      if (Key == kVkUp && --row < 0) row = kRows - 1;
      if (Key == kVkDown && ++row > kRows - 1) row = 0;
      int x = kGridX + kCell * column + kCellInset, y = kGridY + kCell * row + kCellInset;
      NameEntryPanel->ClientToScreen(x, y);
      if (GameForm != nullptr) GameForm->WarpMouse(x, y);
      break;
    }
    case kVkBack: BtnBackSpaceClick(BtnBackSpace); break;
    case kVkReturn: {
      // A frame outside the grid makes Enter do nothing.
      if (column < 0 || column >= kColumns || row < 0 || row >= kRows) break;
      // Cells are numbered row by row, as in the constructor, so Enter on a character cell adds
      // that cell's character.
      const int cell = column + kColumns * row;
      if (cell == kBackSpaceCell)
        BtnBackSpaceClick(BtnBackSpace);
      else if (cell == kEndCell)
        BtnEndClick(BtnEnd);
      else
        AddChar(cell);
      break;
    }
    default: break;
  }
}

void TNameEntryMenu::NameEntryPanelKeyPress(TObject*, char& Key) {
  const int index = TypedIndex(Key);
  // Keys with no alphabet index, Enter and Backspace among them, are left to KeyDown.
  if (index < 0) return;
  AddChar(index);
  PointAt(BtnEnd);
  FrameOnto(BtnEnd);
}
