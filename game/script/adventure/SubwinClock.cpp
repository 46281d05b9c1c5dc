// The date and time windows: two digit displays that slide in at the top
// corners, and the displayed clock, which runs forward in real time toward
// the story clock of the game-state record and snaps to it on request.
#include "game/script/adventure/SubwinU.h"

#include <algorithm>

#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"

namespace {

constexpr int kSlideFrames = 4;
// At 1800 per minute a tick is 1/30 second, which is also the unit StoryClock derives from
// milliseconds.
constexpr int kTicksPerMinute = 1800;
// One colon cycle is 30 ticks (one second); the colon shows for the first 15.
constexpr int kColonCycle = 30;
constexpr int kColonShown = 15;
constexpr int kDaysInYear = 365;
constexpr int64_t kYearTicks = int64_t(kDaysInYear) * 24 * 60 * kTicksPerMinute;
// Catching up further than this runs backwards in story time: snap.
constexpr int64_t kLongestCatchUp = int64_t(182) * 24 * 60 * kTicksPerMinute;

// Starts, reverses or finishes a slide of a corner window.
template <class Place>
void Slide(TZoRGBPanel* win, uint8_t& state, int& counter, bool in, bool immediate, Place place) {
  if (immediate) {
    state = wsIdle;
    win->SetVisible(in);
    place();
    return;
  }
  const uint8_t towards = in ? wsOpening : wsClosing;
  const uint8_t away = in ? wsClosing : wsOpening;
  // Reversing mid-slide keeps the window where it is: opening with counter 1 (a quarter out) then
  // hidden gives closing with counter 3, and 4 - 3 = 1 quarter out again.
  if (state == away) {
    state = towards;
    counter = kSlideFrames - counter;
  } else if (state == wsIdle && win->Visible() != in) {
    state = towards;
    counter = kSlideFrames;
    // The window stays visible for the whole slide, including a closing one, and SlideStep hides
    // it at the end.
    win->SetVisible(true);
  } else {
    return;
  }
  place();
}

// One frame of a slide; true when it ended.
template <class Place>
void SlideStep(TZoRGBPanel* win, uint8_t& state, int& counter, bool skipping, Place place) {
  if (state != wsOpening && state != wsClosing) return;
  // Skipping ends the slide in this one frame.
  counter = skipping ? 0 : counter - 1;
  if (counter <= 0) {
    counter = 0;
    if (state == wsClosing) win->SetVisible(false);
    state = wsIdle;
  }
  place();
}

}  // namespace

void TSubWinUnit::PlaceDate() {
  // k is how many quarters the window is out: counter itself while opening, frames already run
  // while closing, 0 at rest.
  const int k = dateState_ == wsOpening ? dateCounter_ : dateState_ == wsClosing ? kSlideFrames - dateCounter_ : 0;
  // The date window moves up and left together, so with a width of 100 and k 2 it sits at -50,
  // -50.
  DateWin->SetOffsetX(-DateWin->SizeX() * k / kSlideFrames);
  DateWin->SetOffsetY(-DateWin->SizeY() * k / kSlideFrames);
}

void TSubWinUnit::PlaceTime() {
  const int w = TimeWin->SizeX(), h = TimeWin->SizeY();
  const int k = timeState_ == wsOpening ? timeCounter_ : timeState_ == wsClosing ? kSlideFrames - timeCounter_ : 0;
  // At k 0 the time window is flush with the right edge; at k 4 it is wholly past it, and it also
  // rises by a quarter of its height per step.
  TimeWin->SetOffsetX(kScreenWidth - w * (kSlideFrames - k) / kSlideFrames);
  TimeWin->SetOffsetY(-h * k / kSlideFrames);
}

void TSubWinUnit::ShowDate(bool immediate) { Slide(DateWin, dateState_, dateCounter_, true, immediate, [this] { PlaceDate(); }); }
void TSubWinUnit::HideDate(bool immediate) { Slide(DateWin, dateState_, dateCounter_, false, immediate, [this] { PlaceDate(); }); }
void TSubWinUnit::ShowTime(bool immediate) { Slide(TimeWin, timeState_, timeCounter_, true, immediate, [this] { PlaceTime(); }); }
void TSubWinUnit::HideTime(bool immediate) { Slide(TimeWin, timeState_, timeCounter_, false, immediate, [this] { PlaceTime(); }); }

TSubWinUnit::TClock TSubWinUnit::StoryClock() const {
  const TGameData& g = Record();
  TClock c;
  c.month = g.Month;
  c.day = g.Day;
  c.hour = g.Hour;
  c.minute = g.Minute;
  // Milliseconds times 3 / 100 are 1/30 second ticks: 500 ms gives 15; the clamp keeps it inside
  // one minute.
  c.sub = int32_t(std::clamp<int64_t>(int64_t(g.Msec) * 3 / 100, 0, kTicksPerMinute - 1));
  return c;
}

bool TSubWinUnit::ClockIndex(const TClock& c, int64_t& index) {
  // Any field out of range makes the clock invalid and leaves index untouched.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > DaysIn(c.month) || c.hour < 0 || c.hour > 23 ||
      c.minute < 0 || c.minute > 59 || c.sub < 0 || c.sub >= kTicksPerMinute)
    return false;
  int64_t day = c.day - 1;
  for (int m = 1; m < c.month; ++m) day += DaysIn(m);
  // Ticks since the start of the year: 2 January 01:00 is ((1 * 24 + 1) * 60) * 1800 = 2,700,000.
  index = ((day * 24 + c.hour) * 60 + c.minute) * kTicksPerMinute + c.sub;
  return true;
}

TSubWinUnit::TClock TSubWinUnit::ClockAt(int64_t index) {
  // The index is wrapped into one year first, so a negative value or one past year end still
  // yields a valid clock.
  index %= kYearTicks;
  if (index < 0) index += kYearTicks;
  TClock c;
  c.sub = int32_t(index % kTicksPerMinute);
  index /= kTicksPerMinute;
  c.minute = int(index % 60);
  index /= 60;
  c.hour = int(index % 24);
  int day = int(index / 24);
  c.month = 1;
  while (c.month < 12 && day >= DaysIn(c.month)) day -= DaysIn(c.month++);
  c.day = day + 1;
  return c;
}

void TSubWinUnit::ShowDigits() {
  Month1->SetBlockIndex(shown_.month / 10);
  Month2->SetBlockIndex(shown_.month % 10);
  Day1->SetBlockIndex(shown_.day / 10);
  Day2->SetBlockIndex(shown_.day % 10);
  Week->SetBlockIndex(GetWeekday(shown_.month, shown_.day));
  Hour1->SetBlockIndex(shown_.hour / 10);
  Hour2->SetBlockIndex(shown_.hour % 10);
  Min1->SetBlockIndex(shown_.minute / 10);
  Min2->SetBlockIndex(shown_.minute % 10);
}

void TSubWinUnit::SnapClock() {
  int64_t index = 0;
  const TClock story = StoryClock();
  // An invalid story clock leaves the display as it was.
  if (!ClockIndex(story, index)) return;
  shown_ = story;
  ShowDigits();
}

void TSubWinUnit::DateTimeFrameUpdate(int ticks, bool skipping) {
  ticks = std::max(ticks, 0);
  SlideStep(DateWin, dateState_, dateCounter_, skipping, [this] { PlaceDate(); });
  SlideStep(TimeWin, timeState_, timeCounter_, skipping, [this] { PlaceTime(); });

  int64_t story = 0, shown = 0;
  const TClock target = StoryClock();
  if (ClockIndex(target, story)) {
    if (!ClockIndex(shown_, shown)) {
      SnapClock();
    } else if (story != shown) {
      // How far the story clock is ahead of the display, always in 0 to kYearTicks - 1, even when
      // the story clock went back.
      const int64_t ahead = ((story - shown) % kYearTicks + kYearTicks) % kYearTicks;
      // The display only runs forward; a clock set back would take most
      // of a year to come round, so it jumps instead.
      if (ahead > kLongestCatchUp || ticks >= ahead) {
        SnapClock();
      } else if (ticks > 0) {
        shown_ = ClockAt(shown + ticks);
        ShowDigits();
      }
    }
  }

  // The colon counter stays in 0 to 29 across frames, so the colon blinks once per 30 ticks
  // whatever the frame rate.
  colonCount_ = int((int64_t(colonCount_) + ticks) % kColonCycle);
  TimeSep->SetVisible(colonCount_ < kColonShown);
}
