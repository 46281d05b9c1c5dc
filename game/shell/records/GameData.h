// The game-state record: everything about a story in progress (the script's
// flags, variables, stack and frames, the in-story calendar, the stage,
// window and sound state, the message page, the backlog and the choices).
// It is a flat record of fixed arrays; a save slot holds two of them, the
// live state and the state at the start of the scene. Game thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "game/shell/records/Backgrounds.h"
#include "game/shell/records/WaitKind.h"
#include "rtl/Sysutils.h"

// One call frame of the script machine.
struct TGameFrame {
  int32_t ScriptNo = 0;
  int32_t Stamp = 0;
  int32_t ReturnPosition = 0;
  int32_t FrameBase = 0;
  int32_t StackCount = 0;
  int32_t Reg = 0;

  bool operator==(const TGameFrame&) const = default;
};

// A position of a voice or a sound effect.
struct TGamePos {
  int32_t X = 0;
  int32_t Y = 0;

  bool operator==(const TGamePos&) const = default;
};

template <typename T>
struct TRecordField;

class TGameData {
 public:
  static constexpr size_t kSize = 59528;
  static constexpr int kFlagCount = 512;
  static constexpr int kVarCount = 64;
  static constexpr int kStrCount = 16;
  static constexpr int kStrBytes = 128;
  static constexpr int kSceneNameBytes = 64;
  static constexpr int kStackSize = 256;
  static constexpr int kFrameCount = 64;
  static constexpr int kMessageBytes = 256;
  static constexpr int kPageLines = 16;
  static constexpr int kLineBytes = 53;  // 52 bytes of text and a NUL
  static constexpr int kBacklogLines = 1000;
  static constexpr int kChoiceCount = 4;
  static constexpr int kMapPoints = 16;
  static constexpr int kLastPageColumn = 25;

  // Zeroes the frames, then Reset.
  TGameData();

  // Every field (ScriptStamp excepted) to its start value, then ResetStage.
  void Reset();
  // The stage and sound fields, then ResetPresentation.
  void ResetStage();
  // The characters, windows, message, page and music link.
  void ResetPresentation();

  void SetWaitKind(uint8_t kind) { WaitKind = kind; }
  uint8_t GetWaitKind() const { return WaitKind; }
  void SetFlag(int n, bool on);
  bool GetFlag(int n) const;
  void SetVar(int i, int32_t value);
  int32_t GetVar(int i) const;
  // Raises EGameErr (leaving the register empty) for a text over 127 bytes.
  void SetStr(int i, std::string_view text);
  AnsiString GetStr(int i) const;
  void SetReg(int32_t value) { Reg = value; }
  int32_t GetReg() const { return Reg; }

  // The calendar. The story year runs from November to October.
  void SetMonth(int m);
  void SetDay(int d);
  void SetDate(int mmdd);
  void SetHour(int h);
  void SetMinute(int m);
  void SetTime(int hhmm);
  void SetLimitMonth(int m);
  void SetLimitDay(int d);
  void SetLimitHour(int h);
  void SetLimitMinute(int m);
  void SetLimitDate(int mmdd);
  void SetLimitTime(int hhmm);
  void NextDay();
  void PrevDay();
  void AddDays(int32_t n);
  void AddHours(int32_t n);
  void AddMinutes(int32_t n);
  void AddMs(int32_t n);
  bool IsBeforeLimit() const;
  int GetWeekday() const;

  void SetRain(int32_t value);
  int32_t GetRain() const;
  int GetRainLevel() const;
  void SetWeather(int32_t kind);
  int32_t GetWeather() const { return Weather; }
  // Raises EGameErr, leaving the name, for a name over 63 bytes.
  void SetSceneName(std::string_view name);
  AnsiString GetSceneName() const;

  // The script machine's value stack and call frames; each raises EGameErr
  // when it would overrun or underrun.
  void ClearStack();
  void Push(int32_t value);
  int32_t Pop();
  int32_t Top() const;
  void ClearCallStack();
  void PushFrame(const TGameFrame& frame);
  TGameFrame PopFrame();

  // The pending message; its read mark comes from the read-text table.
  void SetMessage(std::string_view text, int32_t number);
  void SetMessageText(std::string_view text);
  AnsiString GetMessageText() const;
  bool IsMessageEmpty() const { return Message[0] == 0; }
  void MarkMessageRead();

  // The message page: 16 lines of at most 52 bytes.
  void SetPageLine(int i, std::string_view text);
  AnsiString GetPageLine(int i) const;
  void AppendText(std::string_view text);
  void NewLine();
  void ClearPage();
  void SetPageCursor(int column, int line);

  // The backlog ring; line i counts from the oldest.
  int GetBacklogCount() const;
  void SetBacklogLine(int i, std::string_view text);
  AnsiString GetBacklogLine(int i) const;
  void AppendBacklog(std::string_view text);
  void AdvanceBacklog();

  void SetChoice(int i, std::string_view text);
  AnsiString GetChoice(int i) const;
  void ClearChoices();

  // Whether every field a reader indexes with or reads as a text is in its
  // range (a record from a file is taken only then).
  bool IsValid() const;
  // The file layout: every field little-endian at its offset, padding zero.
  void Serialize(std::span<uint8_t, kSize> out) const;
  // Takes a record in the file layout when it is valid; otherwise false,
  // and nothing changes.
  bool Deserialize(std::span<const uint8_t, kSize> in);
  // The fields of the file layout, in offset order.
  static std::span<const TRecordField<TGameData>> Layout();

  bool operator==(const TGameData& other) const;

  uint8_t WaitKind = kWaitNone;  // a TWaitKind
  uint8_t Flags[kFlagCount / 8] = {};
  int32_t Vars[kVarCount] = {};
  char Strs[kStrCount][kStrBytes] = {};
  int32_t Reg = 0;
  int8_t Month = 0;
  int8_t Day = 0;
  int8_t Hour = 0;
  int8_t Minute = 0;
  int32_t Msec = 0;
  int32_t DayPart = 0;
  int8_t LimitMonth = 0;
  int8_t LimitDay = 0;
  int8_t LimitHour = 0;
  int8_t LimitMinute = 0;
  int32_t Rain = 0;
  char SceneName[kSceneNameBytes] = {};
  int32_t Stack[kStackSize] = {};
  int32_t FrameBase = 0;
  int32_t StackCount = 0;
  int32_t ScriptNo = 0;
  int32_t ScriptStamp = 0;
  int32_t Position = 0;
  uint8_t Stopped = 0;
  uint8_t Waiting = 0;
  TGameFrame Frames[kFrameCount] = {};
  int32_t FrameDepth = 0;
  int32_t Weather = 0;
  int32_t Background = 0;
  int32_t NextBackground = 0;
  int32_t Chars[3] = {};
  int32_t NextChars[3] = {};
  int32_t ChangeMode = 0;
  uint8_t NovelMode = 0;
  uint8_t MesWindow = 0;
  uint8_t DateWindow = 0;
  uint8_t TimeWindow = 0;
  uint8_t CursorOn = 0;
  uint8_t NoSkip = 0;
  int32_t PlaceName = 0;
  char Message[kMessageBytes] = {};
  int32_t MessageNo = 0;
  uint8_t MessageRead = 0;
  char Page[kPageLines][kLineBytes] = {};
  int32_t PageLine = 0;
  int32_t TextSpeed = 0;
  char Backlog[kBacklogLines][kLineBytes] = {};
  int32_t BacklogHead = 0;
  int32_t BacklogTail = 0;
  char Choices[kChoiceCount][kLineBytes] = {};
  int32_t Bgm = 0;
  int32_t BgmLevel = 0;
  int32_t VoiceLevel = 0;
  TGamePos VoicePos;
  int32_t SeLevel = 0;
  TGamePos SePos;
  int32_t PosSe = 0;
  int32_t PosSeLevel = 0;
  TGamePos PosSePos;
  TGamePos NextPosSePos;
  int32_t RainSound = 0;
  int32_t RainLevel = 0;
  uint8_t MapEnable[kMapPoints] = {};
  int32_t MusicParam = 0;
  int32_t MusicResult = 0;

 private:
  // Compares the clock with the limit: -1 before, 0 equal, 1 after.
  int CompareWithLimit() const;
  void ClampToLimit();
  // Moves the date by n days without a limit test.
  void StepDays(int64_t n);
  // AddMinutes; true when it clamped the clock to the limit.
  bool MoveMinutes(int64_t n);
  void SetBacklogLineAt(int index, std::string_view text);
};

// The weekday (0..6) of a day of the story year; 1 November is 2.
int GetWeekday(int month, int day);
// The days of a month (no leap years); 0 outside 1..12.
int DaysIn(int month);
