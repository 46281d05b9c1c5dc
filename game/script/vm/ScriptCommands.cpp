// The game's commands (opcodes 64 to 152) and the message text emitter.
//
// Every command takes its arguments from the value stack (the last one is
// on top), writes its effect into GameData and only then asks the host to
// show or play it, so a save made at any wait restores the same screen.
// Arguments that are out of their range (levels, speeds, slots, map points,
// songs) make the whole command do nothing: no record write, no host call.
// A command that needs time sets the yield flag; RunUntilYield returns
// after it and the screen's wait decides when the script goes on.
//
// A message is cut at its markers, "\n" (new line) and "\p" (new page),
// found by walking the text a whole character at a time: the second byte
// of a double-byte character may be a backslash, and that pair is never a
// marker. A lead byte that is the last byte of the text stands alone and
// ends the walk, so nothing past the text is ever read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "game/script/vm/ScriptEngine.h"
#include "game/shell/flow/SceneExits.h"
#include "game/shell/records/Backgrounds.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/WaitKind.h"

namespace {

using TCommandFn = void (*)(TScriptEngine&);

constexpr int32_t kMaxLevel = 100;
constexpr int32_t kMaxTextSpeed = 3000;
// Time per character at speed s is kTextTimeScale / s (1/3000 second).
constexpr int32_t kTextTimeScale = 30000;
// The event pictures that have a seen flag.
constexpr int32_t kLastEventPicture = kFirstEventPicture + TSysData::kSeenFlags - 1;
constexpr int32_t kEmptySlot = -1;
constexpr int32_t kSlots = 3;
constexpr int32_t kRainWeather = 2;
constexpr int32_t kIndoorRainSound = 5;
constexpr int32_t kMaxRain = 255;
constexpr int32_t kRainPerLevel = 50;
constexpr int32_t kTopRainLevel = 4;
constexpr int32_t kScreenEffectCount = 5;  // vertical, horizontal and random shake, drop, white flash
// "【", which opens a speaker's name: such a piece is shown at once.
constexpr std::string_view kNameOpen = "\x81\x79";

enum TChangeMode : int32_t {
  kModeEach = 0,
  kModeLeft = 1,
  kModeRight = 2,
  kModeAllIn = 3,
  kModeAllOut = 4,
};

// The command's arguments in push order.
template <size_t N>
std::array<int32_t, N> Args() {
  std::array<int32_t, N> a{};
  for (size_t i = N; i-- > 0;) a[i] = GameData.Pop();
  return a;
}

int32_t Arg() { return GameData.Pop(); }

bool IsLevel(int32_t v) { return v >= 0 && v <= kMaxLevel; }

// Where the first marker of text begins (its backslash), or the text's size.
size_t FirstMarker(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t c = uint8_t(text[i]);
    if (IsLeadByte(c)) {
      if (i + 1 == text.size()) break;
      i += 2;
    } else {
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'p')) return i;
      ++i;
    }
  }
  return text.size();
}

// Text and windows.

void MessageWindowOn(TScriptEngine& e) {
  if (GameData.MesWindow) return;
  GameData.MesWindow = 1;
  e.Host().UpdateMessageWindow();
  e.RequestYield();
}

void MessageWindowOff(TScriptEngine& e) {
  if (!GameData.MesWindow) return;
  GameData.MesWindow = 0;
  e.Host().UpdateMessageWindow();
  e.RequestYield();
}

void Message(TScriptEngine& e) {
  const int32_t id = Arg();
  GameData.SetMessage(e.ExpandMessageText(e.GetScriptString(id)), id);
  MessageWindowOn(e);
}

void NewLine(TScriptEngine& e) {
  GameData.NewLine();
  e.Host().LineFeed();
}

void NewPage(TScriptEngine& e) {
  GameData.ClearPage();
  e.Host().ClearWindow();
}

void TextSpeed(TScriptEngine&) {
  const int32_t speed = Arg();
  if (speed >= 0 && speed <= kMaxTextSpeed) GameData.TextSpeed = speed;
}

void NovelMode(TScriptEngine& e) {
  const bool novel = Arg() != 0;
  if (novel == (GameData.NovelMode != 0)) return;
  GameData.ClearPage();
  GameData.NovelMode = novel;
  e.Host().ChangeNovelMode();
  e.RequestYield();
}

void TextPosition(TScriptEngine& e) {
  const auto [column, line] = Args<2>();
  GameData.SetPageCursor(column, line);
  e.Host().RedrawPage();
}

void CursorOn(TScriptEngine& e) {
  if (GameData.CursorOn) return;
  GameData.CursorOn = 1;
  e.Host().ShowCursor();
}

void CursorOff(TScriptEngine& e) {
  if (!GameData.CursorOn) return;
  GameData.CursorOn = 0;
  e.Host().HideCursor();
}

void PlaceName(TScriptEngine& e) {
  const int32_t place = Arg();
  GameData.PlaceName = place;
  if (UserConfig.ShowPlaceName) e.Host().ShowPlaceName(place);
}

// Date window (time = false) or time window on or off.
void ClockWindow(TScriptEngine& e, bool time, bool on) {
  const bool immediate = Arg() != 0;
  uint8_t& flag = time ? GameData.TimeWindow : GameData.DateWindow;
  if ((flag != 0) == on) return;
  flag = on;
  if (time) {
    e.Host().UpdateTimeWindow(immediate);
  } else {
    e.Host().UpdateDateWindow(immediate);
  }
}

// Waits and flow.

void TimedWait(TScriptEngine& e) {
  // The in-story clock only runs forward: a negative time waits no time.
  const int32_t ms = std::max(Arg(), 0);
  GameData.AddMs(ms);
  e.Host().WaitMs(ms);
  e.RequestYield();
}

void ClickWait(TScriptEngine& e) {
  GameData.NoSkip = 0;
  GameData.WaitKind = kWaitClick;
  e.Host().ClickWait();
  e.RequestYield();
}

void NoSkip(TScriptEngine&) { GameData.NoSkip = Arg() != 0; }

void Selection(TScriptEngine& e) {
  const auto ids = Args<TGameData::kChoiceCount>();
  std::array<AnsiString, TGameData::kChoiceCount> texts;
  for (size_t i = 0; i < ids.size(); ++i) texts[i] = e.ExpandMessageText(e.GetScriptString(ids[i]));
  GameData.ClearChoices();
  for (size_t i = 0; i < texts.size(); ++i) GameData.SetChoice(int(i), texts[i]);
  GameData.WaitKind = kWaitSelection;
  GameData.Waiting = 1;
  e.Host().OpenSelection();
  e.RequestYield();
}

void OpeningMovie(TScriptEngine& e) {
  e.Host().HandOver(kExitMovie, 0);
  e.RequestYield();
}

void Ending(TScriptEngine& e) {
  e.Host().HandOver(kExitEnding, Arg());
  e.RequestYield();
}

void Finish(TScriptEngine&) { GameData.Stopped = 1; }

void MusicPart(TScriptEngine& e) {
  const int32_t parameter = Arg();
  GameData.MusicParam = parameter;
  GameData.WaitKind = kWaitMusic;
  GameData.Waiting = 1;
  e.Host().HandOver(kExitMusic, parameter);
  e.RequestYield();
}

void MapNone(TScriptEngine&) { std::fill(std::begin(GameData.MapEnable), std::end(GameData.MapEnable), 0); }

void MapAll(TScriptEngine&) { std::fill(std::begin(GameData.MapEnable), std::end(GameData.MapEnable), 1); }

void MapPoint(TScriptEngine&) {
  const auto [point, on] = Args<2>();
  if (point >= 0 && point < TGameData::kMapPoints) GameData.MapEnable[point] = on != 0;
}

void OpenMap(TScriptEngine& e) {
  GameData.WaitKind = kWaitMap;
  GameData.Waiting = 1;
  e.Host().OpenMap();
  e.RequestYield();
}

void UnlockSong(TScriptEngine&) {
  const int32_t song = Arg();
  if (song >= 1 && song <= TSysData::kStorySongs) SysData.SongAvailable[song - 1] = 1;
}

// Sound.

void PlayVoice(TScriptEngine& e) {
  const int32_t id = Arg();
  const TGamePos at = std::exchange(GameData.VoicePos, TGamePos{});
  e.Host().PlayVoice(id, at.X, at.Y);
}

void VoiceLevel(TScriptEngine& e) {
  const int32_t level = Arg();
  if (!IsLevel(level)) return;
  GameData.VoiceLevel = level;
  e.Host().SetVoiceLevel(level);
}

void VoicePosition(TScriptEngine&) {
  const auto [x, z] = Args<2>();
  GameData.VoicePos = {x, z};
}

void PlayBgm(TScriptEngine& e, int32_t track, bool loop, bool crossfade) {
  GameData.Bgm = loop && track >= 0 ? track : -1;
  e.Host().PlayBgm(track, loop, crossfade);
}

void StopBgm(TScriptEngine& e, bool fade) {
  GameData.Bgm = -1;
  e.Host().StopBgm(fade);
}

void BgmLevel(TScriptEngine& e) {
  const int32_t level = Arg();
  if (!IsLevel(level)) return;
  GameData.BgmLevel = level;
  e.Host().SetBgmLevel(level);
}

void PlaySe(TScriptEngine& e) {
  const int32_t number = Arg();
  const TGamePos at = std::exchange(GameData.SePos, TGamePos{});
  e.Host().PlaySe(number, at.X, at.Y);
}

void StopSe(TScriptEngine& e) { e.Host().StopSe(); }

void SeLevel(TScriptEngine& e) {
  const int32_t level = Arg();
  if (!IsLevel(level)) return;
  GameData.SeLevel = level;
  e.Host().SetSeLevel(level);
}

void SePosition(TScriptEngine&) {
  const auto [x, z] = Args<2>();
  GameData.SePos = {x, z};
}

void PlayLoopSe(TScriptEngine& e, int32_t number, bool fadeIn) {
  GameData.PosSe = number;
  GameData.PosSePos = std::exchange(GameData.NextPosSePos, TGamePos{});
  e.Host().PlayLoopSe(number, fadeIn, GameData.PosSePos.X, GameData.PosSePos.Y);
}

void StopLoopSe(TScriptEngine& e, bool fade) {
  GameData.PosSe = -1;
  e.Host().StopLoopSe(fade);
}

void LoopSeLevel(TScriptEngine& e) {
  const int32_t level = Arg();
  if (!IsLevel(level)) return;
  GameData.PosSeLevel = level;
  e.Host().SetLoopSeLevel(level);
}

void LoopSePosition(TScriptEngine&) {
  const auto [x, z] = Args<2>();
  GameData.NextPosSePos = {x, z};
}

void RainSoundLevel(TScriptEngine& e) {
  const int32_t level = Arg();
  if (!IsLevel(level)) return;
  GameData.RainLevel = level;
  e.Host().SetRainSoundLevel(level);
}

// Rain sound and rain.

// Picks the rain sound for the weather, the rain and the background, and
// tells the host only when it changed.
void ChooseRainSound(TScriptEngine& e) {
  const int32_t previous = GameData.RainSound;
  int32_t sound = -1;
  if (GameData.Weather == kRainWeather) {
    const int32_t level = GameData.GetRainLevel();
    const int32_t picture = GameData.Background % kBackgroundsPerArea;
    if (picture != kWhiteBackground && picture != kBlackBackground) {
      const bool indoor = GameData.Background / kBackgroundsPerArea % 10 == 1;
      sound = level + (indoor ? kIndoorRainSound : 0);
    } else if (previous >= 0) {
      // A white or black screen keeps the rain that was already heard.
      sound = level + (previous >= kIndoorRainSound ? kIndoorRainSound : 0);
    }
  }
  if (sound == previous) return;
  GameData.RainSound = sound;
  e.Host().SetRainSound(sound);
}

void StoreRain(TScriptEngine& e, int64_t intensity) {
  GameData.SetRain(int32_t(std::clamp<int64_t>(intensity, 0, kMaxRain)));
  e.Host().ApplyRainPicture();
  ChooseRainSound(e);
}

int RainLevelOf(int64_t intensity) { return int(std::min<int64_t>(intensity / kRainPerLevel, kTopRainLevel)); }

void RainSet(TScriptEngine& e) { StoreRain(e, Arg()); }

void RainGet(TScriptEngine&) { GameData.Push(GameData.GetRain()); }

void RainLevel(TScriptEngine& e) {
  const int32_t level = Arg();
  if (level >= 0 && level < kTopRainLevel) StoreRain(e, int64_t(level) * kRainPerLevel);
}

void RainGetLevel(TScriptEngine&) { GameData.Push(GameData.GetRainLevel()); }

void RainAdd(TScriptEngine& e) { StoreRain(e, int64_t(GameData.GetRain()) + Arg()); }

void RainSub(TScriptEngine& e) { StoreRain(e, std::max<int64_t>(int64_t(GameData.GetRain()) - Arg(), 0)); }

// Rain up and down always move the level by one step.
void RainUp(TScriptEngine& e) {
  const int32_t amount = Arg();
  if (amount < 0) return;
  const int level = GameData.GetRainLevel();
  int64_t intensity = kMaxRain;
  if (level < kTopRainLevel) {
    intensity = std::min<int64_t>(int64_t(GameData.GetRain()) + amount, kMaxRain);
    if (RainLevelOf(intensity) == level) intensity = int64_t(level) * kRainPerLevel + kRainPerLevel;
  }
  StoreRain(e, intensity);
}

void RainDown(TScriptEngine& e) {
  const int32_t amount = Arg();
  if (amount < 0) return;
  const int level = GameData.GetRainLevel();
  int64_t intensity = 0;
  if (level >= 1) {
    intensity = std::max<int64_t>(int64_t(GameData.GetRain()) - amount, 0);
    if (RainLevelOf(intensity) == level) intensity = int64_t(level) * kRainPerLevel - 1;
  }
  StoreRain(e, intensity);
}

// Stage.

bool Occupied(int32_t character) { return character != kEmptySlot; }

// A slot move turns mode 0 into the move's direction and cancels the
// opposite one; a mode it does not name stays as it was.
void TurnMode(int32_t direction, int32_t opposite) {
  int32_t& mode = GameData.ChangeMode;
  if (mode == kModeEach) {
    mode = direction;
  } else if (mode == opposite) {
    mode = kModeEach;
  }
}

// The slot bookkeeping on the pending characters: a lone centre character
// makes room for a second one, and of two side characters the one left
// alone moves to the centre. put is false for emptying (character -1).
void SetSlot(int32_t character, int32_t slot, bool put) {
  int32_t* p = GameData.NextChars;
  const bool centreAlone = !Occupied(p[0]) && Occupied(p[1]) && !Occupied(p[2]);
  const bool sidesOnly = Occupied(p[0]) && !Occupied(p[1]) && Occupied(p[2]);
  if (put && slot == 0 && centreAlone) {
    p[2] = p[1];
    p[1] = kEmptySlot;
    p[0] = character;
    TurnMode(kModeRight, kModeLeft);
  } else if (put && slot == 2 && centreAlone) {
    p[0] = p[1];
    p[1] = kEmptySlot;
    p[2] = character;
    TurnMode(kModeLeft, kModeRight);
  } else if (!put && slot == 0 && sidesOnly) {
    p[1] = p[2];
    p[0] = p[2] = kEmptySlot;
    TurnMode(kModeLeft, kModeRight);
  } else if (!put && slot == 2 && sidesOnly) {
    p[1] = p[0];
    p[0] = p[2] = kEmptySlot;
    TurnMode(kModeRight, kModeLeft);
  } else {
    GameData.ChangeMode = kModeEach;
    p[slot] = character;
  }
}

bool IsSlot(int32_t slot) { return slot >= 0 && slot < kSlots; }

void TakePendingCharacters() { std::copy(std::begin(GameData.NextChars), std::end(GameData.NextChars), GameData.Chars); }

void ApplyStage(TScriptEngine& e, int32_t transition) {
  GameData.Background = GameData.NextBackground;
  TakePendingCharacters();
  const int32_t picture = GameData.Background % kBackgroundsPerArea;
  if (picture >= kFirstEventPicture && picture <= kLastEventPicture) SysData.SetPictureSeen(picture - kFirstEventPicture);
  e.Host().ChangeStage(transition);
  GameData.ChangeMode = kModeEach;
  ChooseRainSound(e);
  e.RequestYield();
}

// Shows the pending characters with the change mode set for the change.
void ChangeCharacters(TScriptEngine& e) {
  TakePendingCharacters();
  e.Host().ChangeCharacters();
  GameData.ChangeMode = kModeEach;
  e.RequestYield();
}

void ApplyCharacters(TScriptEngine& e, int32_t kind) {
  if (kind == 0) {
    ApplyStage(e, 0);
  } else if (kind == 1) {
    ApplyStage(e, 2);
  } else {
    ChangeCharacters(e);
  }
}

void PutCharacter(TScriptEngine&) {
  const auto [character, slot] = Args<2>();
  if (IsSlot(slot)) SetSlot(character, slot, true);
}

void EmptySlot(TScriptEngine&) {
  const int32_t slot = Arg();
  if (IsSlot(slot)) SetSlot(kEmptySlot, slot, false);
}

void PutAndApply(TScriptEngine& e) {
  const auto [character, slot, kind] = Args<3>();
  if (!IsSlot(slot)) return;
  SetSlot(character, slot, true);
  ApplyCharacters(e, kind);
}

void EmptyAndApply(TScriptEngine& e) {
  const auto [slot, kind] = Args<2>();
  if (!IsSlot(slot)) return;
  SetSlot(kEmptySlot, slot, false);
  ApplyCharacters(e, kind);
}

void SetPendingBackground(int32_t background) { GameData.NextBackground = background; }

void AllIn(TScriptEngine& e) {
  GameData.ChangeMode = kModeAllIn;
  ChangeCharacters(e);
}

void AllOut(TScriptEngine& e) {
  GameData.ChangeMode = kModeAllOut;
  std::fill(std::begin(GameData.NextChars), std::end(GameData.NextChars), kEmptySlot);
  ChangeCharacters(e);
}

void Slide(TScriptEngine& e, int32_t mode) {
  int32_t* p = GameData.NextChars;
  if (mode == kModeRight) {
    p[2] = p[1];
    p[1] = p[0];
    p[0] = kEmptySlot;
  } else {
    p[0] = p[1];
    p[1] = p[2];
    p[2] = kEmptySlot;
  }
  GameData.ChangeMode = mode;
  ChangeCharacters(e);
}

void StageEffect(TScriptEngine& e) {
  const int32_t effect = Arg();
  if (effect < 0 || effect >= kScreenEffectCount) return;
  e.Host().StageEffect(effect);
  e.RequestYield();
}

// Calendar and weather.

void SetDate(TScriptEngine& e) {
  GameData.SetDate(Arg());
  e.Host().SnapClock();
}

void SetTime(TScriptEngine& e) {
  GameData.SetTime(Arg());
  e.Host().SnapClock();
}

void AddDays(TScriptEngine& e) {
  GameData.AddDays(Arg());
  e.Host().SnapClock();
}

void AddMinutes(TScriptEngine& e) {
  GameData.AddMinutes(Arg());
  e.Host().SnapClock();
}

void Push(int32_t v) { GameData.Push(v); }

const std::pair<int, TCommandFn> kCommands[] = {
    {64, Message},
    {65, NewLine},
    {66, NewPage},
    {67, MessageWindowOn},
    {68, MessageWindowOff},
    {69, TextSpeed},
    {70, NovelMode},
    {71, TextPosition},
    {72, TimedWait},
    {73, ClickWait},
    {74, NoSkip},
    {75, PlayVoice},
    {76, VoiceLevel},
    {77, VoicePosition},
    {78, [](TScriptEngine& e) {
       const auto [track, crossfade] = Args<2>();
       PlayBgm(e, track, true, crossfade != 0);
     }},
    {79, [](TScriptEngine& e) { StopBgm(e, Arg() != 0); }},
    {80, BgmLevel},
    {81, [](TScriptEngine& e) {
       const auto [track, crossfade] = Args<2>();
       PlayBgm(e, track, false, crossfade != 0);
     }},
    {82, [](TScriptEngine& e) { StopBgm(e, Arg() != 0); }},
    {83, BgmLevel},
    {84, PlaySe},
    {85, StopSe},
    {86, SeLevel},
    {87, SePosition},
    {88, [](TScriptEngine& e) {
       const auto [number, fadeIn] = Args<2>();
       PlayLoopSe(e, number, fadeIn != 0);
     }},
    {89, [](TScriptEngine& e) { StopLoopSe(e, Arg() != 0); }},
    {90, LoopSeLevel},
    {91, LoopSePosition},
    {92, [](TScriptEngine&) { SetPendingBackground(Arg()); }},
    {93, [](TScriptEngine&) { SetPendingBackground(kWhiteBackground); }},
    {94, [](TScriptEngine&) { SetPendingBackground(kBlackBackground); }},
    {95, PutCharacter},
    {96, EmptySlot},
    {97, [](TScriptEngine& e) { ApplyStage(e, Arg()); }},
    {98, [](TScriptEngine& e) {
       const auto [background, transition] = Args<2>();
       SetPendingBackground(background);
       ApplyStage(e, transition);
     }},
    {99, [](TScriptEngine& e) {
       const int32_t transition = Arg();
       SetPendingBackground(kWhiteBackground);
       ApplyStage(e, transition);
     }},
    {100, [](TScriptEngine& e) {
       const int32_t transition = Arg();
       SetPendingBackground(kBlackBackground);
       ApplyStage(e, transition);
     }},
    {101, PutAndApply},
    {102, EmptyAndApply},
    {103, AllIn},
    {104, AllOut},
    {105, StageEffect},
    {106, CursorOn},
    {107, CursorOff},
    {108, PlaceName},
    {109, SetDate},
    {110, [](TScriptEngine&) { Push(GameData.Month * 100 + GameData.Day); }},
    {111, [](TScriptEngine&) { Push(GameData.Month); }},
    {112, [](TScriptEngine&) { Push(GameData.Day); }},
    {113, [](TScriptEngine&) { Push(GameData.GetWeekday()); }},
    {114, SetTime},
    {115, [](TScriptEngine&) { Push(GameData.Hour * 100 + GameData.Minute); }},
    {116, [](TScriptEngine&) { Push(GameData.Hour); }},
    {117, [](TScriptEngine&) { Push(GameData.Minute); }},
    {118, [](TScriptEngine&) { GameData.SetWeather(Arg()); }},
    {119, [](TScriptEngine&) { Push(GameData.GetWeather()); }},
    {120, Selection},
    {121, OpeningMovie},
    {122, Ending},
    {123, Finish},
    {124, MusicPart},
    {125, MapNone},
    {126, MapAll},
    {127, MapPoint},
    {128, OpenMap},
    {129, AddDays},
    {130, AddMinutes},
    {131, RainSoundLevel},
    {132, [](TScriptEngine& e) { Slide(e, kModeRight); }},
    {133, [](TScriptEngine& e) { Slide(e, kModeLeft); }},
    {134, [](TScriptEngine& e) { ClockWindow(e, false, true); }},
    {135, [](TScriptEngine& e) { ClockWindow(e, false, false); }},
    {136, [](TScriptEngine& e) { ClockWindow(e, true, true); }},
    {137, [](TScriptEngine& e) { ClockWindow(e, true, false); }},
    {138, [](TScriptEngine& e) { PlayBgm(e, Arg(), true, true); }},
    {139, [](TScriptEngine& e) { StopBgm(e, true); }},
    {140, [](TScriptEngine& e) { PlayBgm(e, Arg(), false, true); }},
    {141, [](TScriptEngine& e) { StopBgm(e, true); }},
    {142, [](TScriptEngine& e) { PlayLoopSe(e, Arg(), false); }},
    {143, [](TScriptEngine& e) { StopLoopSe(e, true); }},
    {144, UnlockSong},
    {145, RainSet},
    {146, RainGet},
    {147, RainLevel},
    {148, RainGetLevel},
    {149, RainAdd},
    {150, RainSub},
    {151, RainUp},
    {152, RainDown},
};

}  // namespace

void TScriptEngine::InstallCommands() {
  for (const auto& [op, command] : kCommands) SetCommand(op, command);
  SetTextEmitter([](TScriptEngine& e) { e.EmitTextChunk(); });
}

void TScriptEngine::EmitTextChunk() {
  TGameData& g = GameData;
  const AnsiString text = g.GetMessageText();
  const std::string_view all = text;
  if (all.empty()) return;
  const size_t cut = FirstMarker(all);
  if (cut == 0) {
    const bool page = all[1] == 'p';
    g.SetMessageText(all.substr(2));
    if (page) {
      NewPage(*this);
    } else {
      NewLine(*this);
    }
    return;
  }
  const std::string_view piece = all.substr(0, cut);
  int32_t time = 0;
  if (!piece.starts_with(kNameOpen) && g.TextSpeed > 0) time = kTextTimeScale / g.TextSpeed;
  g.AppendText(piece);
  g.MesWindow = 1;
  if (time > 0) g.AddMs(int32_t(piece.size() / 2) * time);
  g.SetMessageText(all.substr(cut));
  Host().ShowText(piece, time);
  RequestYield();
}
