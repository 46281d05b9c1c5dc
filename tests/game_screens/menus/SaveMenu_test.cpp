/*
 * Tests the save/load menu: its panel tree, how slot files are scanned into row texts and file
 * times, scrolling and its clamps, and how Load, Save and Close use the selection and the close
 * callback. SaveSlot writes real slot files into the rig's folder and Touch sets their times, so
 * the menu reads them when it is opened. TzScope pins the local time to UTC so the printed file
 * times are fixed. The global SaveMenuTopRow carries the scroll position from one opening to the
 * next, so it is reset around every test.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/screens/menus/PSaveMenu.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/window/MainThread.h"
#include "tests/game_screens/menus/MenuRig.h"

namespace {

using menutest::MenuTest;

// Local time is UTC while a test runs.
class TzScope {
 public:
  // An unset TZ is told apart from an empty one, so the destructor can restore whichever was
  // there; tzset makes the time conversions see the change.
  TzScope() {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) old_ = tz, had_ = true;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~TzScope() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

class SaveMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The kept top row would otherwise leak from an earlier test's Close into this test's opening.
    SaveMenuTopRow = 0;
  }
  void TearDown() override {
    if (menu != nullptr) Close(menu);
    SaveMenuTopRow = 0;
    MenuTest::TearDown();
  }

  // A slot saved with the calendar, its file named name, written at the
  // UTC time given.
  std::filesystem::path SaveSlot(int slot, int month, int day, int hour, int minute) {
    auto live = std::make_unique<TGameData>();
    live->SetMonth(month);
    live->SetDay(day);
    live->SetHour(hour);
    live->SetMinute(minute);
    EXPECT_TRUE(SaveGameData(slot, *live, *live));
    // The returned path lets a test retouch, corrupt, cut or rename the slot's file.
    return Folder() / SlotFileName(slot);
  }
  static void Touch(const std::filesystem::path& file, int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // The display shows only minutes, so these seconds must not show up in any text.
    t.tm_sec = 41;
    // timegm reads the fields as UTC whatever TZ is; utimensat then sets both the access and the
    // modification time to it.
    const timespec when{timegm(&t), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  void OpenMenu(int mode) {
    menu = Open<TSaveMenu>();
    // The callback only counts; Load and Close each raise it once.
    menu->SetCallback([this] { ++closes; });
    ASSERT_TRUE(menu->Open(mode));
    rig->Step();
    rig->ClearEvents();
  }
  std::string Row(int r) const { return menu->SaveInfo[r]->GetText(); }
  // A hidden file-time text reads as "(hidden)", so the cases can compare it as a plain string.
  std::string File(int r) const { return menu->FileInfo[r]->Visible() ? menu->FileInfo[r]->GetText() : "(hidden)"; }

  TSaveMenu* menu = nullptr;
  int closes = 0;
};

// Transcribed from the form's table; the row texts take no mouse input.
TEST_F(SaveMenuTest, TreeFollowsTheForm) {
  menu = Open<TSaveMenu>();
  std::string want =
      "SaveMenuWin TZoRGBPanel at=0,0 size=640x480 keys OnMouseWheel=SaveMenuMouseWheel\n"
      "  MenuLight TZoRGBPanel at=168,125 size=282x20 hidden nomouse text=\"SaveSelect.png\" OnCreate=PanelCreate"
      " OnRelease=PanelRelease\n";
  for (int r = 0; r < 10; ++r) {
    const std::string n = std::to_string(r + 1);
    // Rows sit 22 pixels apart from y 102, so SaveData3 (r 2) is at 168,146; row 0 writes no tag.
    want += "  SaveData" + n + " TZoRGBPanel at=168," + std::to_string(102 + 22 * r) + " size=282x22" +
            (r != 0 ? " tag=" + std::to_string(r) : std::string()) + " OnMouseDown=SaveDataMouseDown\n";
    want += "    SaveInfo" + n + " TZoRGBText at=0,1 size=150x20 hidden nomouse colour=000000 fontsize=20\n";
    want += "    FileInfo" + n + " TZoRGBText at=154,5 size=128x16 hidden nomouse colour=000000 fontsize=16\n";
  }
  want +=
      "  UpButton TZoRGBBtn at=456,103 size=16x16 blocks=4 text=\"SaveScrollUp.png\" pat=1/1/0/1/1"
      " OnClick=UpButtonClick OnCreate=PanelCreate OnRelease=PanelRelease\n"
      "  DownButton TZoRGBBtn at=456,300 size=16x16 blocks=4 text=\"SaveScrollDown.png\" pat=1/1/0/1/1"
      " OnClick=DownButtonClick OnCreate=PanelCreate OnRelease=PanelRelease\n"
      "  ScrollBack TZoRGBPanel at=456,119 size=16x181 OnMouseMove=ScrollBackMouseMove"
      " OnMouseDown=ScrollBackMouseDown\n"
      "    ScrollBar TZoRGBBtn at=0,0 size=16x90 blocks=2 text=\"SaveScrollBar.png\" pat=1/1/0/0/0"
      " OnCreate=PanelCreate OnRelease=PanelRelease OnMouseMove=ScrollBarMouseMove OnMouseDown=ScrollBarMouseDown\n"
      // The three buttons take their size from their pictures (64x24 frames).
      "  SaveButton TZoRGBBtn at=318,333 size=64x24 hidden blocks=4 text=\"SaveSaveBtn.png\" pat=1/1/0/1/1"
      " OnClick=SaveButtonClick OnCreate=PanelCreate OnRelease=PanelRelease\n"
      "  LoadButton TZoRGBBtn at=318,333 size=64x24 hidden blocks=4 text=\"SaveLoadBtn.png\" pat=1/1/0/1/1"
      " OnClick=LoadButtonClick OnCreate=PanelCreate OnRelease=PanelRelease\n"
      "  CloseButton TZoRGBBtn at=388,333 size=64x24 blocks=4 text=\"SaveCloseBtn.png\" pat=1/1/0/1/1"
      " OnClick=CloseButtonClick OnCreate=PanelCreate OnRelease=PanelRelease\n";
  EXPECT_EQ(menu->DumpTree(), want);
  // 39 counts the root, MenuLight, ten rows of three, the four scroll panels and the three
  // buttons.
  EXPECT_EQ(menu->Panels().Entries().size(), 39u);
}

TEST_F(SaveMenuTest, ScanShowsCalendarAndFileTimeAndEmptiesWhatCannotBeRead) {
  TzScope utc;
  // The calendar saved in the slot and the file's own time are shown side by side on row 0.
  Touch(SaveSlot(0, 11, 1, 10, 0), 2024, 3, 5, 9, 7);
  const auto bad = SaveSlot(2, 5, 5, 5, 5);
  {
    std::fstream f(bad, std::ios::in | std::ios::out | std::ios::binary);
    // Overwriting the first four bytes is enough for the scan to reject the slot.
    f.write("XL20", 4);
  }
  const auto cut = SaveSlot(3, 5, 5, 5, 5);
  // Halving the file cuts the coded part short, which the scan also rejects.
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  Touch(SaveSlot(4, 12, 31, 23, 59), 1975, 1, 2, 3, 4);
  Touch(SaveSlot(5, 4, 15, 0, 5), 2110, 12, 24, 18, 30);
  // The renamed file is still read as slot index 98, which is labelled 99.
  std::filesystem::rename(SaveSlot(98, 10, 31, 7, 45), Folder() / "vl98.sav");
  Touch(Folder() / "vl98.sav", 2025, 10, 9, 8, 7);

  OpenMenu(TSaveMenu::kLoadMode);
  struct Case {
    int row;
    const char* slot;
    const char* file;
  };
  // Labels are 1-based and space-padded to two digits, as are month, day and hour; an empty slot
  // shows only its number.
  const Case cases[] = {
      {0, " 1 11/ 1 10:00", "2024/ 3/ 5  9:07"},
      {1, " 2", "(hidden)"},
      {2, " 3", "(hidden)"},  // bad magic
      {3, " 4", "(hidden)"},  // coded part cut short
      {4, " 5 12/31 23:59", "1975/ 1/ 2  3:04"},
      {5, " 6  4/15  0:05", "2110/12/24 18:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_TRUE(menu->SaveInfo[c.row]->Visible());
    EXPECT_EQ(Row(c.row), c.slot);
    EXPECT_EQ(File(c.row), c.file);
  }
  EXPECT_FALSE(menu->Slot(2).Used);
  EXPECT_FALSE(menu->Slot(3).Used);
  // 300 clamps the top row to 89, so row 0 is index 89 ("90") and row 9 is index 98, the last
  // slot.
  menu->ScrollTo(300);
  EXPECT_EQ(Row(9), "99 10/31  7:45");
  EXPECT_EQ(File(9), "2025/10/ 9  8:07");
  EXPECT_EQ(Row(0), "90");
}

TEST_F(SaveMenuTest, ScrollingKeepsTheTopRowInRangeAndMovesBarAndLight) {
  OpenMenu(TSaveMenu::kSaveMode);
  const int ys[] = {-5, 44, 45, 46, 135, 136, 300};
  const int tops[] = {0, 0, 0, 0, 88, 89, 89};
  // Starting away from 0 makes the -5 case show an actual move back to row 0.
  menu->ScrollTo(100);
  for (size_t i = 0; i < std::size(ys); ++i) {
    SCOPED_TRACE(ys[i]);
    menu->ScrollTo(ys[i]);
    EXPECT_EQ(menu->TopRow(), tops[i]);
  }
  // The bar's lowest offset is 91, the 181-pixel track less the 90-pixel bar.
  const int bars[][2] = {{0, 0}, {90, 44}, {136, 91}};
  for (const auto& b : bars) {
    menu->ScrollTo(b[0]);
    EXPECT_EQ(menu->ScrollBar->OffsetY(), b[1]) << b[0];
  }
  EXPECT_EQ(menu->TopRow(), 89);
  ASSERT_TRUE(rig->Click("DownButton"));
  EXPECT_EQ(menu->TopRow(), 89);
  ASSERT_TRUE(rig->Click("UpButton"));
  EXPECT_EQ(menu->TopRow(), 88);
  menu->ScrollTo(0);
  ASSERT_TRUE(rig->Click("UpButton"));
  EXPECT_EQ(menu->TopRow(), 0);
  // The wheel by its sign.
  const TPoint row = Centre(menu->SaveData[4]);
  rig->MoveTo(row.x, row.y);
  rig->Wheel(-120);
  EXPECT_EQ(menu->TopRow(), 1);
  // Only the sign counts: -240 moves one row, exactly as -120 does.
  rig->Wheel(-240);
  EXPECT_EQ(menu->TopRow(), 2);
  rig->Wheel(120);
  EXPECT_EQ(menu->TopRow(), 1);

  // The selection light follows its slot out of view and back.
  rig->Click("SaveData3");
  // SaveData3 is view row 2 and the top row is 1, so it is slot 3; after ScrollTo(0) the same slot
  // is on view row 3.
  EXPECT_EQ(menu->SelectedSlot(), 3);
  EXPECT_TRUE(menu->MenuLight->Visible());
  EXPECT_EQ(menu->MenuLight->OffsetY(), 103 + 22 * 2);
  menu->ScrollTo(100);
  EXPECT_FALSE(menu->MenuLight->Visible());
  menu->ScrollTo(0);
  EXPECT_TRUE(menu->MenuLight->Visible());
  EXPECT_EQ(menu->MenuLight->OffsetY(), 103 + 22 * 3);

  // A drag of the captured bar runs past the track's end.
  const TPoint bar = Centre(menu->ScrollBar);
  // The captured bar keeps following the pointer outside its track, and the top row is clamped at
  // both ends.
  rig->Press(bar.x, bar.y);
  rig->MoveTo(bar.x + 40, 470);
  EXPECT_EQ(menu->TopRow(), 89);
  rig->MoveTo(bar.x, 0);
  EXPECT_EQ(menu->TopRow(), 0);
  rig->ReleaseAt(bar.x, 0);
}

TEST_F(SaveMenuTest, KeptTopRowIsClampedAndComesBack) {
  SaveMenuTopRow = 95;
  OpenMenu(TSaveMenu::kLoadMode);
  // A kept 95 is clamped to the last top row, 89, when the menu opens.
  EXPECT_EQ(menu->TopRow(), 89);
  menu->ScrollTo(90);
  Close(menu);
  // ScrollTo(90) leaves top row 44, which Close stores for the next opening.
  EXPECT_EQ(SaveMenuTopRow, 44);
  OpenMenu(TSaveMenu::kLoadMode);
  EXPECT_EQ(menu->TopRow(), 44);
}

TEST_F(SaveMenuTest, LoadModeRefusesEmptySlotsAndCloseReportsNoSelection) {
  SaveSlot(1, 11, 2, 9, 30);
  OpenMenu(TSaveMenu::kLoadMode);
  EXPECT_FALSE(menu->SaveButton->Visible());
  EXPECT_TRUE(menu->LoadButton->Visible());
  EXPECT_FALSE(menu->LoadButton->Enabled());
  // Slot 0 is empty here, so in load mode the click only plays the sound.
  ASSERT_TRUE(rig->Click("SaveData1"));
  EXPECT_EQ(Events(), std::vector<std::string>{"se SysSEClick04.adp"});
  EXPECT_EQ(menu->SelectedSlot(), -1);
  EXPECT_FALSE(menu->LoadButton->Enabled());
  EXPECT_FALSE(menu->MenuLight->Visible());
  // A press on the row's text reaches the row.
  ASSERT_TRUE(rig->Click("SaveInfo2"));
  EXPECT_EQ(menu->SelectedSlot(), 1);
  EXPECT_TRUE(menu->LoadButton->Enabled());
  rig->ClearEvents();
  ASSERT_TRUE(rig->Click("LoadButton"));
  EXPECT_EQ(Events(), std::vector<std::string>{"se SysSEClick05.adp"});
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(menu->SelectedSlot(), 1);
  ASSERT_TRUE(rig->Click("CloseButton"));
  // Close reports once more and clears the selection, whereas Load kept it.
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(menu->SelectedSlot(), -1);

  // Save mode takes an empty slot; a new showing disables the button again.
  ASSERT_TRUE(menu->Open(TSaveMenu::kSaveMode));
  rig->Step();
  EXPECT_TRUE(menu->SaveButton->Visible());
  EXPECT_FALSE(menu->LoadButton->Visible());
  EXPECT_FALSE(menu->SaveButton->Enabled());
  // Save mode accepts an empty slot, so either target gives a selection.
  ASSERT_TRUE(rig->Click("FileInfo2") || rig->Click("SaveData1"));
  EXPECT_GE(menu->SelectedSlot(), 0);
  EXPECT_TRUE(menu->SaveButton->Enabled());
  // ReleaseRows frees the window's and the rows' pictures.
  menu->ReleaseRows();
  EXPECT_EQ(menu->SaveMenuWin->Image(), nullptr);
  EXPECT_EQ(menu->SaveInfo[0]->Image(), nullptr);
}

}  // namespace
