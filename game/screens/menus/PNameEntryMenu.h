// TNameEntryMenu, where the player types the name for a new best score of
// free play: at most four characters of a 46-character alphabet, chosen
// on a grid of buttons with the mouse or the arrow keys, or typed. The
// free-play runner reads Name() after code 0 and stores it with the score.
//
// RankingName draws such a name from the alphabet picture, 17 pixels a
// character; the song ranking screen draws its stored names with it too.
#pragma once

#include <cstdint>

#include "core/base/Zomemman.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbnum.h"

// The name alphabet, by index: A-Z, "-#.:/!?", 0-9, "*+", space.
constexpr int kNameAlphabetSize = 46;
constexpr int kNameSpaceIndex = 45;
extern const char kNameAlphabet[kNameAlphabetSize + 1];
// A name's length at most.
constexpr int kNameMaxChars = 4;
// One character cell of the alphabet picture and of a drawn name.
constexpr int kNameCellWidth = 17;
constexpr int kNameCellHeight = 34;

// The alphabet picture (a strip of 17x34 cells, one per index 0..44) and
// the drawing of names from it.
struct RankingName {
  RankingName() = default;
  ~RankingName();
  RankingName(const RankingName&) = delete;
  RankingName& operator=(const RankingName&) = delete;

  // The memory manager the pictures are made and freed through.
  bool Init(TMemMan* memMan);
  // The picture with its alpha plane; false without a memory manager or
  // when the load fails.
  bool Load(TFileMan* files, const AnsiString& name);
  // The cell top of a character code; -1 for the space, every character
  // outside the alphabet and every byte of 128 or more.
  static int CellTop(char c);
  // Draws text into the panel's picture and alpha from x = 0 and sets the
  // panel's width to 17 a byte. Nothing happens unless the panel has both
  // and is at most 34 high. A lead byte of a double-byte character ends
  // the drawing; the panel is marked for redrawing on every path.
  void Draw(TZoRGBPanel* panel, const AnsiString& text) const;
  void FreePictures();

  TMemMan* memMan = nullptr;
  TZoRGBBits* picture = nullptr;
  TZoAlpha* alpha = nullptr;
};

class TNameEntryMenu : public TScreenModule, public INameEntryMenu {
 public:
  // The grid: 8 columns of 50-pixel cells from (200, 69), 6 rows; cells
  // 0..45 the characters, 46 BackSpace, 47 End.
  static constexpr int kGridX = 200;
  static constexpr int kGridY = 69;
  static constexpr int kCell = 50;
  static constexpr int kColumns = 8;
  static constexpr int kRows = 6;
  static constexpr int kBackSpaceCell = 46;
  static constexpr int kEndCell = 47;

  explicit TNameEntryMenu(TComponent* AOwner);

  // The panels, in the form's order; Chars[i] is the button of index i
  // (Btn0 .. Btn44, BtnSpc).
  TZoRGBPanel* NameEntryPanel = nullptr;
  TZoRGBBtn* BtnSelFrame = nullptr;
  TZoRGBBtn* Chars[kNameAlphabetSize] = {};
  TZoRGBBtn* BtnBackSpace = nullptr;
  TZoRGBBtn* BtnEnd = nullptr;
  TZoRGBBtn* BtnAnime = nullptr;
  TZoRGBPanel* PanelName0 = nullptr;
  TZoRGBNum* NumScore = nullptr;

  // The alphabet, the tree, the name's blank picture and the score's
  // digits; false when the alphabet or the digits do not load.
  bool Setup(TFileMan* files) override;
  // The alphabet and the digits; the tree goes with the screen.
  void Release() override;
  TZoRGBPanel* Panel() override { return NameEntryPanel; }
  // Shows the score and the name, with no selection.
  bool SetScore(int score) override;
  AnsiString Name() override { return name_; }

  // The name with the selected character after it as a preview while
  // there is room.
  void DrawName();
  void SetSelection(int index);
  // Plays the click even when the character is refused; a full name
  // moves the pointer and the frame to End.
  void AddChar(int index);

  int Selection() const { return selection_; }
  const RankingName* Alphabet() const { return alphabet_; }

  // Handlers. The 46 character buttons share Btn0Click and Btn0MouseMove,
  // bound with the button's index.
  void PanelCreate(TObject* Sender);
  void Btn0Click(TObject* Sender, int index);
  void Btn0MouseMove(TObject* Sender, TShiftState Shift, int X, int Y, int index);
  void BtnBackSpaceMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void BtnEndMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void BtnBackSpaceMouseEnter(TObject* Sender);
  void BtnEndMouseEnter(TObject* Sender);
  void BtnBackSpaceClick(TObject* Sender);
  void BtnEndClick(TObject* Sender);
  void NameEntryPanelShow(TObject* Sender);
  void NameEntryPanelKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void NameEntryPanelKeyPress(TObject* Sender, char& Key);

 private:
  // Moves the real pointer to (8, 8) inside the panel.
  void PointAt(TZoRGBPanel* panel);
  void FrameOnto(TZoRGBPanel* panel);

  int selection_ = -1;
  RankingName* alphabet_ = nullptr;
  TZoRGBBits* digits_ = nullptr;
  TZoAlpha* digitsAlpha_ = nullptr;
  AnsiString name_;
};
