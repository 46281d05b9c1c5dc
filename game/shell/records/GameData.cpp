// The game-state record.
//
// The calendar works in 64 bits so that no script operand can overflow it,
// and it takes whole years in one step: the month table sums to 365, so 365
// single-day steps from a real date come back to it. A date that is not a
// real one (day 0, or a day past its month's end, which the setters and the
// limit allow) reaches a real one within a few single steps, and those are
// taken one at a time first. Minutes become whole hours in one call, since
// hours are moved without a limit test. Milliseconds still move a minute at
// a time, because each minute tests the limit and may clamp the clock, and
// a jump could pass 31 October, where the months compare as later again.
#include "game/shell/records/GameData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/shell/GameErrors.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/RecordLayout.h"

namespace {

// Index 0 is unused so a month indexes directly. February always has 28 days, and the twelve
// months sum to 365, which StepDays relies on.
constexpr int kDaysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days from 1 November to the first of each month.
constexpr int kWeekdayOffset[13] = {0, 61, 92, 120, 151, 181, 212, 242, 273, 304, 334, 0, 30};
constexpr int kDaysInYear = 365;
constexpr int kFirstMonthOfYear = 11;
constexpr int kMsPerMinute = 60000;
constexpr int kMaxRain = 255;
constexpr int kMaxWeather = 5;
// A stored wait kind above this makes IsValid reject the record.
constexpr int kMaxWaitKind = kWaitMusic;
constexpr int kMaxChangeMode = 4;
constexpr int kMaxTextSpeed = 3000;
constexpr int kMaxLevel = 100;
// Rain sounds: the rain level 0..4, plus 5 indoors; -1 is none.
constexpr int kMaxRainSound = 9;
// A line's text gets one byte less than the line, so the last byte is always the terminating NUL.
constexpr int kLineText = TGameData::kLineBytes - 1;
// The two-byte ideographic space that positions the page cursor.
constexpr std::string_view kWideSpace = "\x81\x40";

// Hours 6 to 9 give part 3, 10 to 16 part 0, 17 and 18 part 1, and 19 to 5 part 2; for example 18
// gives 1 and 19 gives 2.
int DayPartOf(int hour) {
  if (hour >= 6 && hour <= 9) return 3;
  if (hour >= 10 && hour <= 16) return 0;
  if (hour >= 17 && hour <= 18) return 1;
  return 2;
}

// Rounds toward minus infinity, unlike '/'. FloorDiv(-1, 24): q is 0, the remainder is -1 and the
// signs differ, so the result is -1. Hour 0 minus one hour therefore steps back a day to hour 23.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Wraps any index, negative ones included, into 0..kBacklogLines-1; for example -1 becomes
// kBacklogLines-1.
int Ring(int64_t index) { return int(((index % TGameData::kBacklogLines) + TGameData::kBacklogLines) % TGameData::kBacklogLines); }

// A text as the C string it stands for: up to its first NUL.
std::string_view CString(std::string_view text) { return text.substr(0, std::min(text.find('\0'), text.size())); }

// The whole field is zeroed first, so the bytes after the text are NUL. A text that is too long
// keeps only its first size-1 bytes, and the final NUL survives.
void CopyText(char* to, size_t size, std::string_view text) {
  std::memset(to, 0, size);
  std::memcpy(to, text.data(), std::min(text.size(), size - 1));
}

// strnlen bounds the read, so a field with no NUL yields all size bytes.
AnsiString TextOf(const char* from, size_t size) { return AnsiString(from, strnlen(from, size)); }

// Months below November count 12 more, so the story year compares in order.
int YearMonth(int month) { return month < kFirstMonthOfYear ? month + 12 : month; }

bool InRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Each entry pairs a field with its byte offset in the serialized record, its size as the struct
// declares it, its kind and an accessor. Serialize, Deserialize and operator== all walk this
// table.
#define ZO_GAME_FIELD(name, offset, kind) \
  {#name, offset, uint32_t(sizeof(TGameData::name)), TFieldKind::kind, [](TGameData& d) -> void* { return &d.name; }}

// The offsets set where each field lands in the stored record; moving one moves that field in
// every record written from then on.
const TRecordField<TGameData> kGameFields[] = {
    ZO_GAME_FIELD(WaitKind, 0, Bytes),
    ZO_GAME_FIELD(Flags, 1, Bytes),
    ZO_GAME_FIELD(Vars, 68, Int32),
    ZO_GAME_FIELD(Strs, 324, Bytes),
    ZO_GAME_FIELD(Reg, 2372, Int32),
    ZO_GAME_FIELD(Month, 2376, Bytes),
    ZO_GAME_FIELD(Day, 2377, Bytes),
    ZO_GAME_FIELD(Hour, 2378, Bytes),
    ZO_GAME_FIELD(Minute, 2379, Bytes),
    ZO_GAME_FIELD(Msec, 2380, Int32),
    ZO_GAME_FIELD(DayPart, 2384, Int32),
    ZO_GAME_FIELD(LimitMonth, 2388, Bytes),
    ZO_GAME_FIELD(LimitDay, 2389, Bytes),
    ZO_GAME_FIELD(LimitHour, 2390, Bytes),
    ZO_GAME_FIELD(LimitMinute, 2391, Bytes),
    ZO_GAME_FIELD(Rain, 2392, Int32),
    ZO_GAME_FIELD(SceneName, 2396, Bytes),
    ZO_GAME_FIELD(Stack, 2460, Int32),
    ZO_GAME_FIELD(FrameBase, 3484, Int32),
    ZO_GAME_FIELD(StackCount, 3488, Int32),
    ZO_GAME_FIELD(ScriptNo, 3492, Int32),
    ZO_GAME_FIELD(ScriptStamp, 3496, Int32),
    ZO_GAME_FIELD(Position, 3500, Int32),
    ZO_GAME_FIELD(Stopped, 3504, Bytes),
    ZO_GAME_FIELD(Waiting, 3505, Bytes),
    ZO_GAME_FIELD(Frames, 3508, Int32),
    ZO_GAME_FIELD(FrameDepth, 5044, Int32),
    ZO_GAME_FIELD(Weather, 5048, Int32),
    ZO_GAME_FIELD(Background, 5052, Int32),
    ZO_GAME_FIELD(NextBackground, 5056, Int32),
    ZO_GAME_FIELD(Chars, 5060, Int32),
    ZO_GAME_FIELD(NextChars, 5072, Int32),
    ZO_GAME_FIELD(ChangeMode, 5084, Int32),
    ZO_GAME_FIELD(NovelMode, 5088, Bytes),
    ZO_GAME_FIELD(MesWindow, 5089, Bytes),
    ZO_GAME_FIELD(DateWindow, 5090, Bytes),
    ZO_GAME_FIELD(TimeWindow, 5091, Bytes),
    ZO_GAME_FIELD(CursorOn, 5092, Bytes),
    ZO_GAME_FIELD(NoSkip, 5093, Bytes),
    ZO_GAME_FIELD(PlaceName, 5096, Int32),
    ZO_GAME_FIELD(Message, 5100, Bytes),
    ZO_GAME_FIELD(MessageNo, 5356, Int32),
    ZO_GAME_FIELD(MessageRead, 5360, Bytes),
    ZO_GAME_FIELD(Page, 5361, Bytes),
    ZO_GAME_FIELD(PageLine, 6212, Int32),
    ZO_GAME_FIELD(TextSpeed, 6216, Int32),
    ZO_GAME_FIELD(Backlog, 6220, Bytes),
    ZO_GAME_FIELD(BacklogHead, 59220, Int32),
    ZO_GAME_FIELD(BacklogTail, 59224, Int32),
    ZO_GAME_FIELD(Choices, 59228, Bytes),
    ZO_GAME_FIELD(Bgm, 59440, Int32),
    ZO_GAME_FIELD(BgmLevel, 59444, Int32),
    ZO_GAME_FIELD(VoiceLevel, 59448, Int32),
    ZO_GAME_FIELD(VoicePos, 59452, Int32),
    ZO_GAME_FIELD(SeLevel, 59460, Int32),
    ZO_GAME_FIELD(SePos, 59464, Int32),
    ZO_GAME_FIELD(PosSe, 59472, Int32),
    ZO_GAME_FIELD(PosSeLevel, 59476, Int32),
    ZO_GAME_FIELD(PosSePos, 59480, Int32),
    ZO_GAME_FIELD(NextPosSePos, 59488, Int32),
    ZO_GAME_FIELD(RainSound, 59496, Int32),
    ZO_GAME_FIELD(RainLevel, 59500, Int32),
    ZO_GAME_FIELD(MapEnable, 59504, Bytes),
    ZO_GAME_FIELD(MusicParam, 59520, Int32),
    ZO_GAME_FIELD(MusicResult, 59524, Int32),
};

#undef ZO_GAME_FIELD

// The offsets depend on these sizes. For example, Frames at 3508 and FrameDepth at 5044 leave 1536
// bytes, which is 64 frames of 24 bytes.
static_assert(sizeof(TGameFrame) == 24 && sizeof(TGamePos) == 8);

}  // namespace

// A month outside 1..12 has 0 days, so SetDay refuses every day and NextDay rolls straight over to
// month 1.
int DaysIn(int month) { return month >= 1 && month <= 12 ? kDaysInMonth[month] : 0; }

// The offset counts from 1 November. For 1 November: (0 + 1 + 1) % 7 is 2. The second modulo keeps
// the result in 0..6 when the day is negative.
int GetWeekday(int month, int day) {
  const int offset = month >= 1 && month <= 12 ? kWeekdayOffset[month] : 0;
  return ((offset + day + 1) % 7 + 7) % 7;
}

TGameData::TGameData() {
  ClearCallStack();
  Reset();
}

// A new story starts on 1 November at 10:00, where day part 0 matches DayPartOf(10). LimitMonth 0
// means there is no limit.
void TGameData::Reset() {
  WaitKind = kWaitNone;
  std::memset(Flags, 0, sizeof Flags);
  std::memset(Vars, 0, sizeof Vars);
  std::memset(Strs, 0, sizeof Strs);
  Reg = 0;
  Month = 11;
  Day = 1;
  Hour = 10;
  Minute = 0;
  Msec = 0;
  DayPart = 0;
  LimitMonth = LimitDay = LimitHour = LimitMinute = 0;
  Rain = 100;
  std::memset(SceneName, 0, sizeof SceneName);
  ScriptNo = 0;
  Position = 0;
  Stopped = 1;
  Waiting = 0;
  ClearStack();
  ClearCallStack();
  std::memset(Backlog, 0, sizeof Backlog);
  BacklogHead = BacklogTail = 0;
  ClearChoices();
  ResetStage();
}

// The stage goes back to black with no music, no positional sound and no rain sound, and every
// level at 100; then the presentation is reset too.
void TGameData::ResetStage() {
  Weather = 0;
  Background = NextBackground = kBlackBackground;
  Bgm = -1;
  BgmLevel = VoiceLevel = SeLevel = 100;
  PosSe = -1;
  PosSeLevel = 100;
  PosSePos = {};
  RainSound = -1;
  RainLevel = 100;
  ResetPresentation();
}

void TGameData::ResetPresentation() {
  for (int i = 0; i < 3; ++i) Chars[i] = NextChars[i] = -1;
  ChangeMode = 0;
  NovelMode = 0;
  MesWindow = 0;
  DateWindow = 1;
  TimeWindow = 1;
  CursorOn = 1;
  NoSkip = 0;
  PlaceName = 0;
  std::memset(Message, 0, sizeof Message);
  MessageNo = -1;
  MessageRead = 0;
  std::memset(Page, 0, sizeof Page);
  PageLine = 0;
  TextSpeed = 100;
  VoicePos = SePos = NextPosSePos = {};
  std::memset(MapEnable, 0, sizeof MapEnable);
  MusicParam = -1;
  MusicResult = 0;
}

// Flag n is bit n&7 of byte n>>3; flag 10, for example, is bit 2 of byte 1. An n out of range is
// ignored, and GetFlag reads it as false.
void TGameData::SetFlag(int n, bool on) {
  if (n < 0 || n >= kFlagCount) return;
  const uint8_t bit = uint8_t(1u << (n & 7));
  Flags[n >> 3] = on ? uint8_t(Flags[n >> 3] | bit) : uint8_t(Flags[n >> 3] & ~bit);
}

bool TGameData::GetFlag(int n) const { return n >= 0 && n < kFlagCount && (Flags[n >> 3] >> (n & 7) & 1) != 0; }

void TGameData::SetVar(int i, int32_t value) {
  if (i >= 0 && i < kVarCount) Vars[i] = value;
}

int32_t TGameData::GetVar(int i) const { return i >= 0 && i < kVarCount ? Vars[i] : 0; }

// The slot is cleared before the length test, so a text that is too long leaves the slot empty
// before EGameErr is thrown. The text counts only up to its first NUL.
void TGameData::SetStr(int i, std::string_view text) {
  if (i < 0 || i >= kStrCount) return;
  text = CString(text);
  std::memset(Strs[i], 0, kStrBytes);
  if (text.size() > size_t(kStrBytes - 1)) throw EGameErr();
  CopyText(Strs[i], kStrBytes, text);
}

AnsiString TGameData::GetStr(int i) const { return i >= 0 && i < kStrCount ? TextOf(Strs[i], kStrBytes) : AnsiString(); }

// Day is left as it is, so 31 followed by month 11 leaves 31 November; StepDays takes such dates
// one step at a time.
void TGameData::SetMonth(int m) {
  if (m >= 1 && m <= 12) Month = int8_t(m);
}

// The day is tested against the current Month, which is why SetDate sets the month first.
void TGameData::SetDay(int d) {
  if (d >= 1 && d <= DaysIn(Month)) Day = int8_t(d);
}

// Only the last four digits count. 1231 sets 31 December. With 1302, month 13 is refused and day 2
// is tested against the month left unchanged.
void TGameData::SetDate(int mmdd) {
  const int v = mmdd % 10000;
  SetMonth(v / 100);
  SetDay(v % 100);
}

// The day part is recomputed even when h is refused.
void TGameData::SetHour(int h) {
  if (h >= 0 && h <= 23) Hour = int8_t(h);
  DayPart = DayPartOf(Hour);
}

void TGameData::SetMinute(int m) {
  if (m >= 0 && m <= 59) Minute = int8_t(m);
}

// Msec is set to 0 even when both the hour and the minute are refused.
void TGameData::SetTime(int hhmm) {
  const int v = hhmm % 10000;
  SetHour(v / 100);
  SetMinute(v % 100);
  Msec = 0;
}

void TGameData::SetLimitMonth(int m) {
  if (m >= 1 && m <= 12) LimitMonth = int8_t(m);
}

// While LimitMonth is 0, DaysIn gives 0, so every limit day is refused; set the limit month first.
void TGameData::SetLimitDay(int d) {
  if (d >= 1 && d <= DaysIn(LimitMonth)) LimitDay = int8_t(d);
}

void TGameData::SetLimitHour(int h) {
  if (h >= 0 && h <= 23) LimitHour = int8_t(h);
}

void TGameData::SetLimitMinute(int m) {
  if (m >= 0 && m <= 59) LimitMinute = int8_t(m);
}

void TGameData::SetLimitDate(int mmdd) {
  const int v = mmdd % 10000;
  SetLimitMonth(v / 100);
  SetLimitDay(v % 100);
}

void TGameData::SetLimitTime(int hhmm) {
  const int v = hhmm % 10000;
  SetLimitHour(v / 100);
  SetLimitMinute(v % 100);
}

// A day past its month's end also rolls over: 31 November becomes 1 December.
void TGameData::NextDay() {
  const int d = Day + 1;
  if (d > DaysIn(Month)) {
    Day = 1;
    Month = int8_t(Month >= 12 || Month < 1 ? 1 : Month + 1);
  } else {
    Day = int8_t(d);
  }
}

// 1 January becomes 31 December, since the month wraps to 12 and takes that month's last day.
void TGameData::PrevDay() {
  const int d = Day - 1;
  if (d < 1) {
    Month = int8_t(Month <= 1 || Month > 12 ? 12 : Month - 1);
    Day = int8_t(DaysIn(Month));
  } else {
    Day = int8_t(d);
  }
}

// Taking the count in unsigned form handles INT64_MIN. From 1 November, n = 400 takes 400 % 365 =
// 35 steps and reaches 6 December; n = 730 takes none.
void TGameData::StepDays(int64_t n) {
  const bool forward = n > 0;
  uint64_t steps = forward ? uint64_t(n) : uint64_t(0) - uint64_t(n);
  // Single steps until the date is a real one; from there a year of steps
  // changes nothing.
  while (steps > 0 && !(Day >= 1 && Day <= DaysIn(Month))) {
    forward ? NextDay() : PrevDay();
    --steps;
  }
  for (steps %= kDaysInYear; steps > 0; --steps) forward ? NextDay() : PrevDay();
}

// The months compare as story months, so 5 January (13) against a limit of 30 November (11) gives
// 1.
int TGameData::CompareWithLimit() const {
  const int a[4] = {YearMonth(Month), Day, Hour, Minute};
  const int b[4] = {YearMonth(LimitMonth), LimitDay, LimitHour, LimitMinute};
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// No limit is set while LimitMonth is 0. A time equal to the limit still counts as before it.
bool TGameData::IsBeforeLimit() const { return LimitMonth == 0 || CompareWithLimit() <= 0; }

void TGameData::ClampToLimit() {
  Month = LimitMonth;
  Day = LimitDay;
  Hour = LimitHour;
  Minute = LimitMinute;
  Msec = 0;
}

int TGameData::GetWeekday() const { return ::GetWeekday(Month, Day); }

// Once the date is past the limit, days no longer move. A move that goes past the limit ends at
// the limit.
void TGameData::AddDays(int32_t n) {
  if (!IsBeforeLimit()) return;
  StepDays(n);
  if (!IsBeforeLimit()) ClampToLimit();
}

// There is no limit test here. Hour 22 plus 5 gives 27, which is one day forward and hour 3; Msec
// and Minute are left unchanged.
void TGameData::AddHours(int32_t n) {
  int64_t h = int64_t(Hour) + n;
  const int64_t days = FloorDiv(h, 24);
  h -= days * 24;
  StepDays(days);
  Hour = int8_t(h);
  DayPart = DayPartOf(Hour);
}

// Returns true only when the move ended past the limit and was clamped. Minute 50 plus 15 gives
// 65, which is one hour forward and minute 5.
bool TGameData::MoveMinutes(int64_t n) {
  if (!IsBeforeLimit()) return false;
  int64_t m = int64_t(Minute) + n;
  const int64_t hours = FloorDiv(m, 60);
  m -= hours * 60;
  // Hours are moved only when there are any: AddHours recomputes the day
  // part, which a move within the hour leaves as it was.
  if (hours != 0) AddHours(int32_t(hours));
  Minute = int8_t(m);
  if (IsBeforeLimit()) return false;
  ClampToLimit();
  return true;
}

void TGameData::AddMinutes(int32_t n) { MoveMinutes(n); }

// Msec 59000 plus 2500 gives 61500: the time moves one minute and Msec becomes 1500. Each minute
// is moved separately so the limit is tested after every one.
void TGameData::AddMs(int32_t n) {
  if (!IsBeforeLimit()) return;
  int64_t ms = int64_t(Msec) + n;
  // A clamp sets the milliseconds to 0, which ends either loop.
  while (ms >= kMsPerMinute) {
    ms -= kMsPerMinute;
    if (MoveMinutes(1)) ms = 0;
  }
  while (ms < 0) {
    ms += kMsPerMinute;
    if (MoveMinutes(-1)) ms = 0;
  }
  Msec = int32_t(ms);
  if (!IsBeforeLimit()) ClampToLimit();
}

// GetRain clamps as well, so the value it returns is always in range.
void TGameData::SetRain(int32_t value) { Rain = std::clamp(value, 0, kMaxRain); }

int32_t TGameData::GetRain() const { return std::clamp(Rain, 0, kMaxRain); }

// Rain 0 to 49 gives level 0 and 200 or more gives 4; 255 / 50 is 5, which is capped at 4.
int TGameData::GetRainLevel() const { return std::min(GetRain() / 50, 4); }

void TGameData::SetWeather(int32_t kind) {
  if (kind >= 0 && kind <= kMaxWeather) Weather = kind;
}

// Unlike SetStr, a name that is too long throws before any change, so the old name stays.
void TGameData::SetSceneName(std::string_view name) {
  name = CString(name);
  if (name.size() > size_t(kSceneNameBytes - 1)) throw EGameErr();
  CopyText(SceneName, kSceneNameBytes, name);
}

AnsiString TGameData::GetSceneName() const { return TextOf(SceneName, kSceneNameBytes); }

void TGameData::ClearStack() {
  std::memset(Stack, 0, sizeof Stack);
  FrameBase = 0;
  StackCount = 0;
}

// Throws EGameErr when the stack is full or the count is corrupt.
void TGameData::Push(int32_t value) {
  if (StackCount < 0 || StackCount >= kStackSize) throw EGameErr();
  Stack[StackCount++] = value;
}

// Values below FrameBase can be neither popped nor read, and both Pop and Top throw EGameErr
// instead.
int32_t TGameData::Pop() {
  if (StackCount <= FrameBase || StackCount <= 0 || StackCount > kStackSize) throw EGameErr();
  return Stack[--StackCount];
}

int32_t TGameData::Top() const {
  if (StackCount <= FrameBase || StackCount <= 0 || StackCount > kStackSize) throw EGameErr();
  return Stack[StackCount - 1];
}

void TGameData::ClearCallStack() {
  for (TGameFrame& f : Frames) f = {};
  FrameDepth = 0;
}

// PushFrame throws when all frames are in use, and PopFrame throws when none is.
void TGameData::PushFrame(const TGameFrame& frame) {
  if (FrameDepth < 0 || FrameDepth >= kFrameCount) throw EGameErr();
  Frames[FrameDepth++] = frame;
}

TGameFrame TGameData::PopFrame() {
  if (FrameDepth <= 0 || FrameDepth > kFrameCount) throw EGameErr();
  return Frames[--FrameDepth];
}

// The read mark's key is ScriptNo << 16 | number: script 3, message 7 gives 0x30007. A number
// outside 1..65535 is never reported as read.
void TGameData::SetMessage(std::string_view text, int32_t number) {
  MessageNo = number;
  SetMessageText(text);
  MessageRead = 0;
  if (InRange(number, 1, 65535) && InRange(ScriptNo, 0, 65535)) {
    MessageRead = ReadMes.IsMarked(uint32_t(ScriptNo) << 16 | uint32_t(number)) ? 1 : 0;
  }
}

void TGameData::SetMessageText(std::string_view text) {
  CopyText(Message, kMessageBytes, WholeCharPrefix(text, kMessageBytes - 1));
}

AnsiString TGameData::GetMessageText() const { return TextOf(Message, kMessageBytes); }

// Marks the message once and then sets MessageNo to -1, so later calls do nothing until SetMessage
// runs again.
void TGameData::MarkMessageRead() {
  if (MessageRead != 0 || MessageNo <= 0) return;
  if (MessageNo <= 65535 && InRange(ScriptNo, 0, 65535)) {
    ReadMes.Mark(uint32_t(ScriptNo) << 16 | uint32_t(MessageNo));
  }
  MessageNo = -1;
}

void TGameData::SetPageLine(int i, std::string_view text) {
  if (i >= 0 && i < kPageLines) CopyText(Page[i], kLineBytes, WholeCharPrefix(text, kLineText));
}

AnsiString TGameData::GetPageLine(int i) const {
  return i >= 0 && i < kPageLines ? TextOf(Page[i], kLineBytes) : AnsiString();
}

// Text goes to the current page line and to the newest backlog line. Once PageLine has passed the
// last page line, only the backlog receives it.
void TGameData::AppendText(std::string_view text) {
  text = CString(text);
  if (PageLine >= 0 && PageLine < kPageLines) SetPageLine(PageLine, GetPageLine(PageLine) + AnsiString(text));
  AppendBacklog(text);
}

// PageLine can grow past kPageLines; the cap at INT32_MAX keeps it from overflowing.
void TGameData::NewLine() {
  if (PageLine < INT32_MAX) ++PageLine;
  AdvanceBacklog();
}

// The backlog advances only when the page holds something, so clearing an empty page adds no empty
// backlog line.
void TGameData::ClearPage() {
  if (PageLine > 0 || Page[0][0] != 0) AdvanceBacklog();
  std::memset(Page, 0, sizeof Page);
  PageLine = 0;
}

// The column counts two-byte spaces; column 3 writes 6 bytes. A target before text that is already
// written clears the page first. The target line is then overwritten with the spaces, which also
// start a new backlog line.
void TGameData::SetPageCursor(int column, int line) {
  if (column < 0 || column > kLastPageColumn || line < 0 || line >= kPageLines) return;
  if (line < PageLine || (line == PageLine && strnlen(Page[line], kLineBytes) > size_t(2 * column))) ClearPage();
  PageLine = line;
  AnsiString spaces;
  for (int c = 0; c < column; ++c) spaces += kWideSpace;
  SetPageLine(line, spaces);
  AdvanceBacklog();
  AppendBacklog(spaces);
}

// Head to tail inclusive, so the count is never 0: an empty backlog holds one empty line. With
// head 5 and tail 2 the count is 2 - 5 + 1 + kBacklogLines.
int TGameData::GetBacklogCount() const {
  const int head = Ring(BacklogHead), tail = Ring(BacklogTail);
  return tail - head + 1 + (head > tail ? kBacklogLines : 0);
}

// index is a raw ring slot and is not checked; callers pass it through Ring.
void TGameData::SetBacklogLineAt(int index, std::string_view text) {
  CopyText(Backlog[index], kLineBytes, WholeCharPrefix(text, kLineText));
}

// i counts from the oldest line, 0, to the newest, GetBacklogCount() - 1.
void TGameData::SetBacklogLine(int i, std::string_view text) {
  if (i >= 0 && i < GetBacklogCount()) SetBacklogLineAt(Ring(int64_t(Ring(BacklogHead)) + i), text);
}

AnsiString TGameData::GetBacklogLine(int i) const {
  if (i < 0 || i >= GetBacklogCount()) return AnsiString();
  return TextOf(Backlog[Ring(int64_t(Ring(BacklogHead)) + i)], kLineBytes);
}

void TGameData::AppendBacklog(std::string_view text) {
  const int newest = GetBacklogCount() - 1;
  SetBacklogLine(newest, GetBacklogLine(newest) + AnsiString(CString(text)));
}

// The ring is full when the tail sits just behind the head. The oldest line is then cleared and
// dropped, so at most kBacklogLines lines are kept.
void TGameData::AdvanceBacklog() {
  int head = Ring(BacklogHead), tail = Ring(BacklogTail);
  const bool full = (head > 0 && head - 1 == tail) || (head == 0 && tail == kBacklogLines - 1);
  if (full) {
    std::memset(Backlog[head], 0, kLineBytes);
    head = Ring(head + 1);
  }
  tail = Ring(tail + 1);
  // The new newest line starts empty.
  std::memset(Backlog[tail], 0, kLineBytes);
  BacklogHead = head;
  BacklogTail = tail;
}

void TGameData::SetChoice(int i, std::string_view text) {
  if (i >= 0 && i < kChoiceCount) CopyText(Choices[i], kLineBytes, WholeCharPrefix(text, kLineText));
}

AnsiString TGameData::GetChoice(int i) const {
  return i >= 0 && i < kChoiceCount ? TextOf(Choices[i], kLineBytes) : AnsiString();
}

void TGameData::ClearChoices() { std::memset(Choices, 0, sizeof Choices); }

// A day is accepted anywhere in 0..31, not tested against its month. The limit fields are checked
// only while a limit month is set. Every text field must hold a NUL, and only frames below
// FrameDepth are checked.
bool TGameData::IsValid() const {
  if (WaitKind > kMaxWaitKind) return false;
  if (!InRange(Month, 1, 12) || !InRange(Day, 0, 31)) return false;
  if (!InRange(Hour, 0, 23) || !InRange(Minute, 0, 59) || !InRange(Msec, 0, kMsPerMinute - 1)) return false;
  if (!InRange(DayPart, 0, 3)) return false;
  if (!InRange(LimitMonth, 0, 12)) return false;
  if (LimitMonth != 0 && (!InRange(LimitDay, 0, 31) || !InRange(LimitHour, 0, 23) || !InRange(LimitMinute, 0, 59))) {
    return false;
  }
  if (!InRange(Rain, 0, kMaxRain) || !InRange(Weather, 0, kMaxWeather) || !InRange(ChangeMode, 0, kMaxChangeMode)) {
    return false;
  }
  if (!InRange(StackCount, 0, kStackSize) || !InRange(FrameBase, 0, StackCount)) return false;
  if (!InRange(FrameDepth, 0, kFrameCount)) return false;
  for (int i = 0; i < FrameDepth; ++i) {
    const TGameFrame& f = Frames[i];
    if (!InRange(f.FrameBase, 0, kStackSize) || !InRange(f.StackCount, 0, kStackSize)) return false;
    if (f.FrameBase > f.StackCount) return false;
  }
  if (PageLine < 0) return false;
  if (!InRange(BacklogHead, 0, kBacklogLines - 1) || !InRange(BacklogTail, 0, kBacklogLines - 1)) return false;
  if (!InRange(TextSpeed, 0, kMaxTextSpeed)) return false;
  for (int32_t level : {BgmLevel, VoiceLevel, SeLevel, PosSeLevel, RainLevel}) {
    if (!InRange(level, 0, kMaxLevel)) return false;
  }
  if (!InRange(RainSound, -1, kMaxRainSound)) return false;
  for (const auto& s : Strs) {
    if (!HoldsNul(s, sizeof s)) return false;
  }
  if (!HoldsNul(SceneName, sizeof SceneName) || !HoldsNul(Message, sizeof Message)) return false;
  for (const auto& line : Page) {
    if (!HoldsNul(line, sizeof line)) return false;
  }
  for (const auto& line : Backlog) {
    if (!HoldsNul(line, sizeof line)) return false;
  }
  for (const auto& line : Choices) {
    if (!HoldsNul(line, sizeof line)) return false;
  }
  return true;
}

std::span<const TRecordField<TGameData>> TGameData::Layout() { return kGameFields; }

void TGameData::Serialize(std::span<uint8_t, kSize> out) const { StoreRecordFields<TGameData>(*this, Layout(), out); }

// The record is loaded into a separate copy on the heap, which holds the tens of kilobytes of the
// record. That copy replaces this one only when it is valid, so a rejected record leaves this one
// unchanged.
bool TGameData::Deserialize(std::span<const uint8_t, kSize> in) {
  auto loaded = std::make_unique<TGameData>();
  LoadRecordFields<TGameData>(*loaded, Layout(), in);
  if (!loaded->IsValid()) return false;
  *this = *loaded;
  return true;
}

// Only the fields in Layout are compared, byte for byte, so padding between fields never counts.
// The const_casts are there for the accessors, which only read here.
bool TGameData::operator==(const TGameData& other) const {
  auto& a = const_cast<TGameData&>(*this);
  auto& b = const_cast<TGameData&>(other);
  for (const TRecordField<TGameData>& f : Layout()) {
    if (std::memcmp(f.At(a), f.At(b), f.Size) != 0) return false;
  }
  return true;
}
