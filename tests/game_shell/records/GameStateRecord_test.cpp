// The game-state record: its file layout, its calendar against a literal
// model of single steps, and its stack, page, backlog and text operations.
#include "game/shell/records/GameData.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/shell/GameErrors.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/RecordLayout.h"
#include "tests/support/TestSupport.h"

namespace {

// Expected name, offset and size of one field, compared against the record's own Layout() table.
struct FieldAt {
  const char* name;
  uint32_t offset, size;
};

// The save-file layout of a game-state record.
const FieldAt kLayout[] = {
    {"WaitKind", 0, 1},         {"Flags", 1, 64},           {"Vars", 68, 256},          {"Strs", 324, 2048},
    {"Reg", 2372, 4},           {"Month", 2376, 1},         {"Day", 2377, 1},           {"Hour", 2378, 1},
    {"Minute", 2379, 1},        {"Msec", 2380, 4},          {"DayPart", 2384, 4},       {"LimitMonth", 2388, 1},
    {"LimitDay", 2389, 1},      {"LimitHour", 2390, 1},     {"LimitMinute", 2391, 1},   {"Rain", 2392, 4},
    {"SceneName", 2396, 64},    {"Stack", 2460, 1024},      {"FrameBase", 3484, 4},     {"StackCount", 3488, 4},
    {"ScriptNo", 3492, 4},      {"ScriptStamp", 3496, 4},   {"Position", 3500, 4},      {"Stopped", 3504, 1},
    {"Waiting", 3505, 1},       {"Frames", 3508, 1536},     {"FrameDepth", 5044, 4},    {"Weather", 5048, 4},
    {"Background", 5052, 4},    {"NextBackground", 5056, 4}, {"Chars", 5060, 12},       {"NextChars", 5072, 12},
    {"ChangeMode", 5084, 4},    {"NovelMode", 5088, 1},     {"MesWindow", 5089, 1},     {"DateWindow", 5090, 1},
    {"TimeWindow", 5091, 1},    {"CursorOn", 5092, 1},      {"NoSkip", 5093, 1},        {"PlaceName", 5096, 4},
    {"Message", 5100, 256},     {"MessageNo", 5356, 4},     {"MessageRead", 5360, 1},   {"Page", 5361, 848},
    {"PageLine", 6212, 4},      {"TextSpeed", 6216, 4},     {"Backlog", 6220, 53000},   {"BacklogHead", 59220, 4},
    {"BacklogTail", 59224, 4},  {"Choices", 59228, 212},    {"Bgm", 59440, 4},          {"BgmLevel", 59444, 4},
    {"VoiceLevel", 59448, 4},   {"VoicePos", 59452, 8},     {"SeLevel", 59460, 4},      {"SePos", 59464, 8},
    {"PosSe", 59472, 4},        {"PosSeLevel", 59476, 4},   {"PosSePos", 59480, 8},     {"NextPosSePos", 59488, 8},
    {"RainSound", 59496, 4},    {"RainLevel", 59500, 4},    {"MapEnable", 59504, 16},   {"MusicParam", 59520, 4},
    {"MusicResult", 59524, 4},
};

// Fills every field with bytes no other field has: the field's number in
// the top bits of each 32-bit element, or in each byte of a byte field.
// Then the fields the loader checks get values in their ranges (still
// distinct from their neighbours) and every text keeps a NUL.
void FillDistinct(TGameData& d) {
  // Each field is written through its At pointer over its Size bytes, so int fields and byte
  // fields are filled the same way.
  const auto fields = TGameData::Layout();
  for (size_t f = 0; f < fields.size(); ++f) {
    auto* p = static_cast<uint8_t*>(fields[f].At(d));
    for (uint32_t i = 0; i < fields[f].Size; ++i) p[i] = uint8_t(0x40 + f * 3 + i % 5);
  }
  d.WaitKind = 3;
  d.Month = 2;
  d.Day = 29;
  d.Hour = 21;
  d.Minute = 58;
  d.Msec = 59998;
  d.DayPart = 1;
  d.LimitMonth = 10;
  d.LimitDay = 31;
  d.LimitHour = 22;
  d.LimitMinute = 57;
  d.Rain = 201;
  d.Weather = 4;
  d.ChangeMode = 2;
  // The stack count stays at or above the frame base, and FrameDepth 64 equals the limit at which
  // a 65th PushFrame raises.
  d.StackCount = 200;
  d.FrameBase = 150;
  d.FrameDepth = 64;
  // Each saved frame keeps a base below its count, from (0, 256) through (63, 193).
  for (int i = 0; i < TGameData::kFrameCount; ++i) {
    d.Frames[i].FrameBase = i;
    d.Frames[i].StackCount = 256 - i;
  }
  d.PageLine = 77;
  // Head and tail stay below 1000, the number of 53-byte backlog lines in the 53000-byte field.
  d.BacklogHead = 998;
  d.BacklogTail = 997;
  d.TextSpeed = 2999;
  d.BgmLevel = 11;
  d.VoiceLevel = 12;
  d.SeLevel = 13;
  d.PosSeLevel = 14;
  d.RainLevel = 15;
  d.RainSound = 8;
  // Each text slot's last byte becomes a NUL: 128-byte registers, a 64-byte scene name, a 256-byte
  // message, and 53-byte page, backlog and choice lines.
  for (auto& s : d.Strs) s[sizeof s - 1] = 0;
  d.SceneName[63] = 0;
  d.Message[255] = 0;
  for (auto& l : d.Page) l[52] = 0;
  for (auto& l : d.Backlog) l[52] = 0;
  for (auto& l : d.Choices) l[52] = 0;
}

// Checks the layout table, then one full save: no two fields share a byte, every field is written
// where the table puts it, gaps are zero, and the bytes read back into an equal record.
TEST(TGameData, LayoutGoldenWithDistinctFieldsAndZeroPadding) {
  const auto fields = TGameData::Layout();
  ASSERT_EQ(fields.size(), std::size(kLayout));
  for (size_t f = 0; f < fields.size(); ++f) {
    EXPECT_STREQ(fields[f].Name, kLayout[f].name);
    EXPECT_EQ(fields[f].Offset, kLayout[f].offset) << kLayout[f].name;
    EXPECT_EQ(fields[f].Size, kLayout[f].size) << kLayout[f].name;
  }
  auto d = std::make_unique<TGameData>();
  FillDistinct(*d);
  ASSERT_TRUE(d->IsValid());
  // The buffer starts as 0xEE, so any byte that Serialize leaves unwritten fails the zero-padding
  // check.
  std::vector<uint8_t> bytes(TGameData::kSize, 0xEE);
  d->Serialize(std::span<uint8_t, TGameData::kSize>(bytes.data(), TGameData::kSize));

  std::vector<bool> covered(TGameData::kSize, false);
  for (size_t f = 0; f < fields.size(); ++f) {
    SCOPED_TRACE(kLayout[f].name);
    const auto* p = static_cast<const uint8_t*>(fields[f].At(*d));
    for (uint32_t i = 0; i < kLayout[f].size; ++i) {
      // Fails when a byte is claimed twice, i.e. when two fields overlap.
      ASSERT_FALSE(covered[kLayout[f].offset + i]);
      covered[kLayout[f].offset + i] = true;
    }
    if (fields[f].Kind == TFieldKind::Bytes) {
      EXPECT_EQ(0, std::memcmp(&bytes[kLayout[f].offset], p, kLayout[f].size));
    } else {
      // Each 32-bit element, little-endian.
      for (uint32_t i = 0; i < kLayout[f].size; i += 4) {
        int32_t v;
        std::memcpy(&v, p + i, 4);
        const uint32_t u = uint32_t(v);
        const uint8_t* at = &bytes[kLayout[f].offset + i];
        // The element is assembled from four bytes, lowest first, so the save is little-endian on
        // any host.
        ASSERT_EQ(at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24, u);
      }
    }
  }
  size_t padding = 0;
  for (size_t i = 0; i < TGameData::kSize; ++i) {
    if (covered[i]) continue;
    ++padding;
    EXPECT_EQ(bytes[i], 0) << "padding byte " << i;
  }
  // The gaps are 65–67 before Vars, 3506–3507 after Waiting, 5094–5095 after NoSkip, and 6209–6211
  // after the 16 page lines.
  EXPECT_EQ(padding, 3u + 2u + 2u + 3u);
  // A few fields by hand, in case the table and the record agree on a
  // wrong order.
  EXPECT_EQ(bytes[2376], 2);
  // 59998 fits in the low two bytes of Msec, so these two bytes show its value.
  EXPECT_EQ(bytes[2380] | bytes[2381] << 8, 59998);
  EXPECT_EQ(bytes[5044], 64);
  EXPECT_EQ(bytes[59220] | bytes[59221] << 8, 998);

  auto back = std::make_unique<TGameData>();
  ASSERT_TRUE(back->Deserialize(std::span<const uint8_t, TGameData::kSize>(bytes.data(), TGameData::kSize)));
  // The record read back must equal the one written, field for field.
  EXPECT_TRUE(*back == *d);
}

// The calendar exactly as the single-step loops move it, fields in ints.
struct RefClock {
  // The record's calendar fields plus its limit (the L-prefixed ones), held as plain ints so
  // nothing wraps.
  int Month, Day, Hour, Minute, Msec, DayPart, LMonth, LDay, LHour, LMinute;

  // A year without 29 February; any month outside 1–12 has 0 days, so NextDay moves on from such a
  // month.
  static int Days(int m) {
    static const int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m >= 1 && m <= 12 ? days[m] : 0;
  }
  // 06–09 maps to 3, 10–16 to 0, 17–18 to 1, and every other hour to 2; for example, hour 7 gives
  // 3.
  static int PartOf(int h) { return h >= 6 && h <= 9 ? 3 : h >= 10 && h <= 16 ? 0 : h >= 17 && h <= 18 ? 1 : 2; }
  void NextDay() {
    Day += 1;
    if (Day > Days(Month)) {
      Day = 1;
      Month = Month == 12 ? 1 : Month + 1;
    }
  }
  void PrevDay() {
    Day -= 1;
    if (Day < 1) {
      Month = Month == 1 ? 12 : Month - 1;
      Day = Days(Month);
    }
  }
  // Months before November count 12 higher, so the story's year runs from November to October:
  // January (13) comes after December (12).
  int Compare() const {
    const int a[4] = {Month < 11 ? Month + 12 : Month, Day, Hour, Minute};
    const int b[4] = {LMonth < 11 ? LMonth + 12 : LMonth, LDay, LHour, LMinute};
    for (int i = 0; i < 4; ++i) {
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
  }
  // A limit month of 0 means there is no limit.
  bool Before() const { return LMonth == 0 || Compare() <= 0; }
  void Clamp() {
    Month = LMonth;
    Day = LDay;
    Hour = LHour;
    Minute = LMinute;
    Msec = 0;
  }
  // Once past the limit, the call does nothing; otherwise it steps one day at a time and snaps to
  // the limit if the step crossed it.
  void AddDays(int n) {
    if (!Before()) return;
    for (; n > 0; --n) NextDay();
    for (; n < 0; ++n) PrevDay();
    if (!Before()) Clamp();
  }
  // Has no limit check, so only its callers that do check can clamp.
  void AddHours(int n) {
    int h = Hour + n;
    while (h < 0) {
      h += 24;
      PrevDay();
    }
    while (h >= 24) {
      h -= 24;
      NextDay();
    }
    Hour = h;
    DayPart = PartOf(h);
  }
  // Each carry of 60 minutes goes through AddHours, so the day part follows the hour.
  void AddMinutes(int n) {
    if (!Before()) return;
    int m = Minute + n;
    while (m < 0) {
      m += 60;
      AddHours(-1);
    }
    while (m >= 60) {
      m -= 60;
      AddHours(1);
    }
    Minute = m;
    if (!Before()) Clamp();
  }
  void AddMs(int n) {
    if (!Before()) return;
    Msec += n;
    while (Msec >= 60000) {
      Msec -= 60000;
      AddMinutes(1);
    }
    while (Msec < 0) {
      Msec += 60000;
      AddMinutes(-1);
    }
    if (!Before()) Clamp();
  }

  // Values are narrowed to int8 as the record stores them; the model's values stay in range, so
  // nothing is lost.
  void Into(TGameData& d) const {
    d.Month = int8_t(Month), d.Day = int8_t(Day), d.Hour = int8_t(Hour), d.Minute = int8_t(Minute);
    d.Msec = Msec, d.DayPart = DayPart;
    d.LimitMonth = int8_t(LMonth), d.LimitDay = int8_t(LDay), d.LimitHour = int8_t(LHour), d.LimitMinute = int8_t(LMinute);
  }
  std::vector<int> Of(const TGameData& d) const {
    return {d.Month, d.Day, d.Hour, d.Minute, d.Msec, d.DayPart};
  }
  std::vector<int> Fields() const { return {Month, Day, Hour, Minute, Msec, DayPart}; }
};

// A default record starts on 1 November at 10:00:00.000, the start the cases below count from.
TEST(TGameData, CalendarEdgeCases) {
  struct Case {
    const char* name;
    std::function<void(TGameData&)> act;
    std::vector<int> want;  // month, day, hour, minute, msec
  };
  auto limit318 = [](TGameData& d) {
    d.SetLimitDate(1103);
    d.SetLimitTime(1800);
    d.SetDate(1103);
    d.SetTime(1759);
  };
  // AddMs(125000) from 10:00: 125000 ms is 2 minutes and 5000 ms, giving 10:02 with 5000 ms left.
  // For limit318, 17:59 plus 5 minutes is 18:04, past the 11/3 18:00 limit, so the time snaps to
  // 18:00:00. Being exactly on the limit still allows AddMs, which gives 1000 ms. The following
  // AddDays passes the limit and snaps back with 0 ms.
  const Case cases[] = {
      {"AddDays(1) on 31 December", [](TGameData& d) { d.SetDate(1231); d.AddDays(1); }, {1, 1, 10, 0, 0}},
      {"PrevDay on 1 November", [](TGameData& d) { d.PrevDay(); }, {10, 31, 10, 0, 0}},
      {"PrevDay on 1 March", [](TGameData& d) { d.SetDate(301); d.PrevDay(); }, {2, 28, 10, 0, 0}},
      {"AddMinutes(5) up to the limit", [&](TGameData& d) { limit318(d); d.AddMinutes(5); }, {11, 3, 18, 0, 0}},
      {"and AddMinutes(5) again", [&](TGameData& d) { limit318(d); d.AddMinutes(5); d.AddMinutes(5); },
       {11, 3, 18, 0, 0}},
      {"then AddMs(1000)", [&](TGameData& d) { limit318(d); d.AddMinutes(5); d.AddMs(1000); }, {11, 3, 18, 0, 1000}},
      {"then AddDays(1)", [&](TGameData& d) { limit318(d); d.AddMinutes(5); d.AddMs(1000); d.AddDays(1); },
       {11, 3, 18, 0, 0}},
      {"AddMs(125000) at 10:00", [](TGameData& d) { d.AddMs(125000); }, {11, 1, 10, 2, 5000}},
      {"SetDate(1231)", [](TGameData& d) { d.SetDate(1231); }, {12, 31, 10, 0, 0}},
      {"SetDate(230) refuses the day", [](TGameData& d) { d.SetDate(215); d.SetDate(230); }, {2, 15, 10, 0, 0}},
      {"AddHours(-11) goes back a day", [](TGameData& d) { d.AddHours(-11); }, {10, 31, 23, 0, 0}},
      {"AddMs(-1) at 11/1 00:00:00", [](TGameData& d) { d.SetTime(0); d.AddMs(-1); }, {10, 31, 23, 59, 59999}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGameData d;
    c.act(d);
    EXPECT_EQ((std::vector<int>{d.Month, d.Day, d.Hour, d.Minute, d.Msec}), c.want);
  }

  // SetHour(24) keeps the hour but recomputes the day part from it.
  TGameData d;
  d.Hour = 7;
  d.DayPart = 0;
  d.SetHour(24);
  EXPECT_EQ(d.Hour, 7);
  EXPECT_EQ(d.DayPart, 3);

  const struct {
    int month, day, weekday;
  } weekdays[] = {{11, 1, 2}, {11, 30, 3}, {12, 1, 4}, {12, 31, 6}, {1, 1, 0}, {3, 1, 3}, {10, 31, 2}};
  for (const auto& w : weekdays) {
    EXPECT_EQ(GetWeekday(w.month, w.day), w.weekday) << w.month << "/" << w.day;
    TGameData g;
    g.Month = int8_t(w.month);
    g.Day = int8_t(w.day);
    EXPECT_EQ(g.GetWeekday(), w.weekday);
  }
}

// Runs random operations on the record and the single-step model side by side and stops at the
// first step where they disagree.
TEST(TGameData, CalendarMatchesSingleSteps) {
  // A fixed seed makes any failure repeat on every run.
  std::mt19937 rng = zotest::SeededRandom(4242);
  // The last two cases sit next to the year's end: a limit at the very end of the story year, and
  // a start just after 1 November 00:00, where one step back moves into October.
  enum Scenario { kNoLimit, kLimit, kLimitBeforeOctober31, kOnNovember1 };
  for (int scenario = kNoLimit; scenario <= kOnNovember1; ++scenario) {
    for (int round = 0; round < 300; ++round) {
      RefClock ref{};
      ref.Month = int(rng() % 12 + 1);
      // Now and then a day the setters can leave: 0 or past the month's end.
      ref.Day = rng() % 8 == 0 ? int(rng() % 32) : int(rng() % RefClock::Days(ref.Month) + 1);
      ref.Hour = int(rng() % 24);
      ref.Minute = int(rng() % 60);
      ref.Msec = int(rng() % 60000);
      ref.DayPart = int(rng() % 4);
      if (scenario == kLimit) {
        ref.LMonth = int(rng() % 12 + 1);
        ref.LDay = int(rng() % 32);
        ref.LHour = int(rng() % 24);
        ref.LMinute = int(rng() % 60);
      } else if (scenario == kLimitBeforeOctober31) {
        ref.LMonth = 10, ref.LDay = 30, ref.LHour = 23, ref.LMinute = 50;
        ref.Month = 10, ref.Day = 30, ref.Hour = int(rng() % 24);
      } else if (scenario == kOnNovember1) {
        ref.LMonth = int(rng() % 12 + 1), ref.LDay = 15, ref.LHour = 12, ref.LMinute = 0;
        ref.Month = 11, ref.Day = 1, ref.Hour = 0, ref.Minute = int(rng() % 3);
      }
      TGameData d;
      ref.Into(d);
      for (int step = 0; step < 6; ++step) {
        const int op = int(rng() % 4);
        // Operands reach ±100 or ±100000, large enough to carry across many days and months.
        const int range = rng() % 2 == 0 ? 100 : 100000;
        const int n = int(rng() % (2 * range + 1)) - range;
        switch (op) {
          case 0: ref.AddDays(n), d.AddDays(n); break;
          case 1: ref.AddHours(n), d.AddHours(n); break;
          case 2: ref.AddMinutes(n), d.AddMinutes(n); break;
          default: ref.AddMs(n), d.AddMs(n); break;
        }
        // Checked after every step, so the message names the first operation whose result differs.
        ASSERT_EQ(ref.Of(d), ref.Fields())
            << "scenario " << scenario << " round " << round << " step " << step << " op " << op << " n " << n;
      }
    }
  }
}

TEST(TGameData, CalendarTakesTheLargestOperands) {
  // Minutes since 1 November 00:00 of a real date.
  auto minuteOfYear = [](const TGameData& d) {
    // Days from 1 November to the start of each month: January's 61 is November's 30 plus
    // December's 31.
    static const int offset[13] = {0, 61, 92, 120, 151, 181, 212, 242, 273, 304, 334, 0, 30};
    return int64_t(offset[d.Month] + d.Day - 1) * 1440 + d.Hour * 60 + d.Minute;
  };
  // A remainder that is never negative, so ms - mod(ms, 60000) gives floor division for negative
  // sums as well.
  auto mod = [](int64_t a, int64_t m) { return ((a % m) + m) % m; };
  // 365 × 1440 minutes: the calendar wraps yearly, so the expected minute is taken modulo this.
  constexpr int64_t kYear = 525600;
  // The extreme int32 values force the record to carry without overflow; the expected values use
  // int64.
  for (int32_t n : {INT32_MAX, -INT32_MAX, INT32_MIN}) {
    for (int op = 0; op < 4; ++op) {
      SCOPED_TRACE(testing::Message() << "op " << op << " n " << n);
      TGameData d;
      d.SetDate(227);
      d.SetTime(1337);
      d.Msec = 12345;
      const int64_t start = minuteOfYear(d);
      int64_t wantMinute = 0, wantMs = 12345;
      switch (op) {
        // Start is 27 February 13:37: (92 + 26) × 1440 + 817 minutes after 1 November.
        case 0: d.AddDays(n), wantMinute = start + int64_t(n) * 1440; break;
        case 1: d.AddHours(n), wantMinute = start + int64_t(n) * 60; break;
        case 2: d.AddMinutes(n), wantMinute = start + n; break;
        default: {
          d.AddMs(n);
          const int64_t ms = 12345 + int64_t(n);
          wantMinute = start + (ms - mod(ms, 60000)) / 60000;
          wantMs = mod(ms, 60000);
        }
      }
      EXPECT_EQ(minuteOfYear(d), mod(wantMinute, kYear));
      EXPECT_EQ(d.Msec, wantMs);
      EXPECT_TRUE(d.IsValid());
      // With a limit just ahead, every operation stops on it.
      TGameData limited;
      limited.SetLimitDate(1102);
      limited.SetLimitTime(900);
      switch (op) {
        case 0: limited.AddDays(n); break;
        case 1: limited.AddHours(n); break;
        case 2: limited.AddMinutes(n); break;
        default: limited.AddMs(n); break;
      }
      // A jump may land anywhere not after the limit; minute steps stop
      // on it going forward, and going back they pass into October, which
      // is after it.
      if (op != 1) {
        EXPECT_TRUE(limited.IsBeforeLimit());
      }
      // With milliseconds, every operand, positive or negative, ends exactly on the 11/2 09:00
      // limit with 0 ms.
      if (op == 3) {
        EXPECT_EQ((std::vector<int>{limited.Month, limited.Day, limited.Hour, limited.Minute, limited.Msec}),
                  (std::vector<int>{11, 2, 9, 0, 0}));
      }
    }
  }
}

// True only for an EGameErr whose message and source file match; no exception gives false, and any
// other exception passes through.
template <typename F>
bool RaisesGameErr(F&& f) {
  try {
    f();
  } catch (const EGameErr& e) {
    // The message names the place that raised it.
    return std::string(e.what()) == FormatStr("GameErr (%s:%d)", e.File(), e.Line()) &&
           std::string(e.File()) == "game/shell/records/GameData.cpp" && e.Line() > 0;
  }
  return false;
}

TEST(TGameData, StackFramesAndTextLengthsRaiseGameErr) {
  struct Case {
    const char* name;
    std::function<void(TGameData&)> act;
  };
  // The stack holds 256 values (1024 bytes) and the frames 64 entries of six ints (1536 bytes); a
  // register holds at most 127 bytes and the scene name at most 63, leaving room for a NUL.
  const Case cases[] = {
      {"257th push", [](TGameData& d) { for (int i = 0; i <= 256; ++i) d.Push(i); }},
      {"push over a count past the stack", [](TGameData& d) { d.StackCount = 300; d.Push(1); }},
      {"pop of an empty stack", [](TGameData& d) { d.Pop(); }},
      {"top of an empty stack", [](TGameData& d) { d.Top(); }},
      {"pop below the frame base", [](TGameData& d) { d.Push(1); d.Push(2); d.FrameBase = 2; d.Pop(); }},
      {"65th frame", [](TGameData& d) { for (int i = 0; i <= 64; ++i) d.PushFrame({i, 0, 0, 0, 0, 0}); }},
      {"pop of no frame", [](TGameData& d) { d.PopFrame(); }},
      {"string of 128 bytes", [](TGameData& d) { d.SetStr(3, std::string(128, 'a')); }},
      {"scene name of 64 bytes", [](TGameData& d) { d.SetSceneName(std::string(64, 'a')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGameData d;
    EXPECT_TRUE(RaisesGameErr([&] { c.act(d); }));
  }

  TGameData d;
  for (int i = 0; i < 256; ++i) d.Push(i * 3);
  EXPECT_EQ(d.Top(), 255 * 3);
  EXPECT_EQ(d.Pop(), 255 * 3);
  EXPECT_EQ(d.StackCount, 255);
  d.PushFrame({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(d.PopFrame(), (TGameFrame{1, 2, 3, 4, 5, 6}));
  d.SetStr(3, "abc");
  EXPECT_TRUE(RaisesGameErr([&] { d.SetStr(3, std::string(128, 'b')); }));
  EXPECT_EQ(d.GetStr(3), "");  // a refused text leaves the register empty
  d.SetStr(3, std::string(127, 'c'));
  EXPECT_EQ(d.GetStr(3), std::string(127, 'c'));
  // Register numbers outside 0–15 are ignored without raising, and reading one gives an empty
  // text.
  d.SetStr(16, "x");
  d.SetStr(-1, "x");
  EXPECT_EQ(d.GetStr(16), "");
  d.SetSceneName("scene");
  EXPECT_TRUE(RaisesGameErr([&] { d.SetSceneName(std::string(64, 'n')); }));
  EXPECT_EQ(d.GetSceneName(), "scene");  // a refused name leaves the old one
}

TEST(TGameData, TextCutsKeepWholeCharacters) {
  const std::string wideEq = "\x81\x81";           // a full-width equals sign: its second byte looks like a lead byte
  const std::string halfKana = "\xB1";             // half-width katakana: one byte
  const std::string wideA = "\x82\xA0";
  struct Case {
    const char* name;
    std::string text;
    size_t kept;  // bytes of the 52-byte line
  };
  // Lines hold 52 bytes and are cut only between whole characters. 27 two-byte signs (54 bytes)
  // keep 26 (52 bytes); one byte plus 25 signs reach 51, and the next sign would end at 53. 51
  // one-byte kana leave no room for a two-byte character starting at byte 51. A trailing lead byte
  // with nothing after it is kept as one byte.
  const Case cases[] = {
      {"26 wide equals", [&] { std::string s; for (int i = 0; i < 27; ++i) s += wideEq; return s; }(), 52},
      {"one byte then wide equals",
       [&] { std::string s = "a"; for (int i = 0; i < 27; ++i) s += wideEq; return s; }(), 51},
      {"half-width kana run", std::string(60, '\xB1'), 52},
      {"kana then a wide at 52",
       [&] { std::string s; for (int i = 0; i < 51; ++i) s += halfKana; return s + wideA + "z"; }(), 51},
      {"short", "ab" + wideA, 4},
      {"stray lead byte at the end", "ab\x82", 3},
      {"a NUL ends the text", std::string("ab\0cd", 5), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGameData d;
    // The same text goes into a page line, a backlog line and a choice, so all three must cut it
    // the same way.
    d.SetPageLine(2, c.text);
    d.SetBacklogLine(0, c.text);
    d.SetChoice(3, c.text);
    const std::string want = c.text.substr(0, c.kept);
    EXPECT_EQ(d.GetPageLine(2), want);
    EXPECT_EQ(d.GetBacklogLine(0), want);
    EXPECT_EQ(d.GetChoice(3), want);
  }

  // The message: 300 bytes whose byte 255 starts a character keeps 254.
  TGameData d;
  std::string message(254, 'm');
  while (message.size() < 300) message += wideA;
  // The message holds at most 255 bytes plus its NUL.
  d.SetMessageText(message);
  EXPECT_EQ(d.GetMessageText(), message.substr(0, 254));
  // 253 single bytes then wide equals signs: the walk keeps 255.
  message = std::string(253, 'm');
  while (message.size() < 300) message += wideEq;
  d.SetMessageText(message);
  EXPECT_EQ(d.GetMessageText(), message.substr(0, 255));
  // Appending walks the joined line from its start.
  d.SetPageLine(0, std::string(51, 'x'));
  d.PageLine = 0;
  d.AppendText(wideA);
  // 51 bytes plus a two-byte character would be 53, more than the 52-byte line, so nothing is
  // appended.
  EXPECT_EQ(d.GetPageLine(0), std::string(51, 'x'));
}

TEST(TGameData, BacklogRingAndPage) {
  TGameData d;
  // A fresh record already counts one backlog line, the one being written.
  EXPECT_EQ(d.GetBacklogCount(), 1);
  for (int i = 0; i < 1000; ++i) {
    d.AppendBacklog("line " + std::to_string(i));
    d.AdvanceBacklog();
  }
  EXPECT_EQ(d.GetBacklogCount(), 1000);
  EXPECT_EQ(d.GetBacklogLine(0), "line 1");  // the second one written
  EXPECT_EQ(d.GetBacklogLine(998), "line 999");
  EXPECT_EQ(d.GetBacklogLine(999), "");
  d.AdvanceBacklog();
  EXPECT_EQ(d.GetBacklogCount(), 1000);
  EXPECT_EQ(d.GetBacklogLine(0), "line 2");

  // SetPageCursor: a longer line clears the page, a shorter one stays.
  const std::string spaces4 = "\x81\x40\x81\x40\x81\x40\x81\x40";
  for (size_t held : {10u, 6u}) {
    SCOPED_TRACE(held);
    TGameData p;
    p.SetPageLine(0, "first");
    p.NewLine();
    p.SetPageLine(1, std::string(held, 'q'));
    p.SetPageCursor(4, 1);
    EXPECT_EQ(p.PageLine, 1);
    EXPECT_EQ(p.GetPageLine(1), spaces4);
    EXPECT_EQ(p.GetPageLine(0), held > 8 ? "" : "first");
    EXPECT_EQ(p.GetBacklogLine(p.GetBacklogCount() - 1), spaces4);
  }
  TGameData p;
  p.SetPageCursor(26, 0);
  p.SetPageCursor(0, 16);
  // Column 26 (52 bytes) and row 16 lie outside the 52-byte, 16-line page, and neither call adds a
  // backlog line.
  EXPECT_EQ(p.GetBacklogCount(), 1);

  // Past line 15 the page takes no more text; the backlog still does.
  for (int i = 0; i < 17; ++i) p.NewLine();
  EXPECT_EQ(p.PageLine, 17);
  p.AppendText("late");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p.GetPageLine(i), "");
  EXPECT_EQ(p.GetBacklogLine(p.GetBacklogCount() - 1), "late");
  p.ClearPage();
  EXPECT_EQ(p.PageLine, 0);
}

TEST(TGameData, MessagesAndReadMarks) {
  ResetGameRecords();
  // A read-mark key is ScriptNo shifted left 16 bits ORed with the message number, so 12 and 5
  // make 786437.
  ReadMes.SetScript(12, 1);
  TGameData d;
  d.ScriptNo = 12;
  d.SetMessage("hello", 5);
  EXPECT_EQ(d.MessageRead, 0);
  d.MarkMessageRead();
  // Marking uses up the number by setting it to -1, so a second mark of the same message does
  // nothing.
  EXPECT_EQ(d.MessageNo, -1);
  EXPECT_TRUE(ReadMes.IsMarked(12u << 16 | 5));
  d.SetMessage("hello", 5);
  EXPECT_EQ(d.MessageRead, 1);
  d.MarkMessageRead();  // already read: nothing
  EXPECT_EQ(d.MessageNo, 5);
  // Numbers outside the key are neither asked nor marked, but are used up.
  d.SetMessage("x", 70000);
  EXPECT_EQ(d.MessageRead, 0);
  d.MarkMessageRead();
  EXPECT_EQ(d.MessageNo, -1);
  // ReadMes is global, so the marks made here are cleared before the next test.
  ResetGameRecords();
}

TEST(TGameData, ResetsTouchTheirFields) {
  TGameData d;
  FillDistinct(d);
  // A full Reset must keep ScriptStamp, which is why the fresh record gets the same stamp before
  // the comparison.
  d.ScriptStamp = 4711;
  TGameData presentation = d;
  presentation.ResetPresentation();
  TGameData stage = d;
  stage.ResetStage();
  TGameData full = d;
  full.Reset();
  TGameData fresh;
  fresh.ScriptStamp = 4711;
  EXPECT_TRUE(full == fresh);
  // Presentation fields come back; stage and story fields stay.
  EXPECT_EQ(presentation.Chars[1], -1);
  EXPECT_EQ(presentation.TextSpeed, 100);
  EXPECT_EQ(presentation.MusicParam, -1);
  EXPECT_EQ(presentation.GetPageLine(0), "");
  EXPECT_EQ(presentation.Bgm, d.Bgm);
  EXPECT_EQ(presentation.Weather, d.Weather);
  EXPECT_EQ(presentation.Vars[5], d.Vars[5]);
  // The stage reset adds the stage and sound fields.
  EXPECT_EQ(stage.Bgm, -1);
  EXPECT_EQ(stage.Background, 999);
  EXPECT_EQ(stage.PosSePos, TGamePos{});
  EXPECT_EQ(stage.Chars[1], -1);
  EXPECT_EQ(stage.Vars[5], d.Vars[5]);
  // The stage reset leaves the story variables and the backlog ring as they were.
  EXPECT_EQ(stage.BacklogHead, d.BacklogHead);
}

}  // namespace
