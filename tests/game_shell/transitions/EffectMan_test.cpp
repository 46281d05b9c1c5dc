// The transition manager: its steppers against a recorder, its rules, a
// run through the real kernels on generated resources, and the game
// window's wiring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/Zocpuid.h"
#include "game/shell/GameErrors.h"
#include "game/shell/transitions/EffectMan.h"
#include "tests/game_shell/transitions/EffectFixtures.h"
#include "tests/support/game/GameRig.h"
#include "tools/fxdata/FxData.h"

using namespace fxtest;

namespace {

// The recorder: every kernel call in order, answering final at the
// kernel's own final argument, or always when gAlwaysFinal is set.
struct Call {
  std::string kernel;
  int32_t arg;
  bool operator==(const Call&) const = default;
};
std::vector<Call> gCalls;
bool gAlwaysFinal = false;

bool Record(const char* kernel, int32_t arg, int32_t final) {
  gCalls.push_back({kernel, arg});
  return gAlwaysFinal || arg >= final;
}

TEffectKernels Recorder() {
  TEffectKernels k;
  // Each slot records its kernel name with the level or step it was given, and answers final at
  // that kernel's own threshold, so the manager's stopping rule can be told apart from the
  // kernel's.
  k.crossFade = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t l) { return Record("fade", l, 128); };
  k.slide = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t l, int32_t d) {
    // The direction is folded into the name, so the four slide directions record as slide0 to
    // slide3 and a wrong direction shows up as a wrong name.
    return Record(("slide" + std::to_string(d)).c_str(), l, 160);
  };
  k.zoomBlur = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t s) { return Record("blur", s, 36); };
  k.zoomGrow = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t s) { return Record("grow", s, 30); };
  k.zoomTunnel = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t s) {
    return Record("tunnel", s, 36);
  };
  k.zoomSettle = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t s) {
    return Record("settle", s, 30);
  };
  k.ripple = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, TZOWaterTable&, int32_t s) {
    return Record("ripple", s, 70);
  };
  k.halation = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, TZOHalationImage&, int32_t s) {
    return Record("halo", s, 37);
  };
  k.maskTwoPhase = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, TZOFadeAlphaMask&, int32_t l) {
    return Record("twophase", l, 511);
  };
  k.maskWipe = [](TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, TZOFadeAlphaMask&, int32_t l) {
    return Record("wipe", l, 255);
  };
  return k;
}

// What each type should draw, written out plainly.
struct TypeModel {
  bool steps;          // step-driven
  std::string first;   // the first frame's kernel
  std::string next;    // the others'
  int32_t limit;       // time types: draw while time < limit; step types: n
  int32_t speed;       // time types
  int32_t last;        // time types: the final level
  int32_t final;       // where the recorder answers final
};

// The time types reach their last level at the limit: 32 x 4, 16 x 8 and 64 x 2 all give 128, and
// 32 x 5 gives 160. Type 13 gives 31 x 16 = 496, still under 511, so the last level is drawn only
// once time reaches 32. Types 14 and above all fall to the wipe.
TypeModel ModelOf(int type) {
  switch (type) {
    case 0: return {false, "fade", "fade", 32, 4, 128, 128};
    case 1: return {false, "fade", "fade", 16, 8, 128, 128};
    case 2: return {false, "fade", "fade", 64, 2, 128, 128};
    case 3: case 4: case 5: case 6: {
      const std::string k = "slide" + std::to_string(type - 3);
      return {false, k, k, 32, 5, 160, 160};
    }
    case 7: return {true, "blur", "blur", 36, 0, 0, 36};
    case 8: return {true, "blur", "grow", 30, 0, 0, 30};
    case 9: return {true, "tunnel", "tunnel", 36, 0, 0, 36};
    case 10: return {true, "tunnel", "settle", 30, 0, 0, 30};
    case 11: return {true, "ripple", "ripple", 70, 0, 0, 70};
    case 12: return {true, "halo", "halo", 37, 0, 0, 37};
    case 13: return {false, "twophase", "twophase", 32, 16, 511, 511};
    default: return {false, "wipe", "wipe", 32, 8, 255, 255};
  }
}

// One frame: the calls drawn and IsDone after it.
struct Frame {
  std::vector<Call> calls;
  bool done;
  bool operator==(const Frame&) const = default;
};

// Frame 0 always draws the first kernel at 0 without being done. Each later frame first adds its
// tick. For type 0 with ticks of 5 this gives levels 20, 40, ... up to 120 at time 30; then time
// 35 is not below 32, so 128 is drawn and the frame is done. The list stops at the first done
// frame.
std::vector<Frame> Expected(int type, const std::vector<int>& ticks, int frames, bool alwaysFinal) {
  const TypeModel m = ModelOf(type);
  std::vector<Frame> out;
  out.push_back({{{m.first, 0}}, false});
  int time = 0, step = 0;
  for (int f = 1; f < frames; ++f) {
    // The ticks cycle from index f - 1, which matches the Advance the test makes before each frame
    // after the first.
    const int t = ticks[size_t(f - 1) % ticks.size()];
    time += t;
    Frame fr{{}, false};
    if (m.steps) {
      if (step < m.limit) {
        // A zero tick draws nothing and leaves the frame not done, whatever the tick list is. A
        // step type moves one step for any nonzero tick, whatever its size.
        if (t != 0) {
          ++step;
          fr.calls.push_back({m.next, step});
          // Done when the recorder would answer final, or at once when it is set to always answer
          // final.
          fr.done = alwaysFinal || step >= m.final;
        }
      } else {
        fr.calls.push_back({m.next, m.limit});
        fr.done = true;
      }
    } else if (time < m.limit) {
      if (t != 0) {
        fr.calls.push_back({m.next, time * m.speed});
        fr.done = alwaysFinal || time * m.speed >= m.final;
      }
    } else {
      fr.calls.push_back({m.next, m.last});
      fr.done = true;
    }
    out.push_back(fr);
    if (fr.done) break;
  }
  return out;
}

// Two sources with different fills and a zero-filled target, all at the given bytes per pixel.
struct Pictures {
  explicit Pictures(int bytes = 3)
      : a(MakePicture(bytes, 0x102030)), b(MakePicture(bytes, 0xF0E0D0)), target(MakePicture(bytes, 0)) {}
  TBitsPtr a, b, target;
};

TEST(TEffectMan, SteppersDrawTheirLevelsAndStepsWhateverTheTicks) {
  Pictures p;
  // The {0} list never moves the transition, so all 120 frames come out empty and not done. The
  // last list mixes zero and nonzero ticks.
  const std::vector<std::vector<int>> tickLists = {{0}, {1}, {5}, {1, 0, 3, 0, 0, 7, 2}};
  for (bool alwaysFinal : {false, true}) {
    for (int type = 0; type <= 14; ++type) {
      for (const auto& ticks : tickLists) {
        SCOPED_TRACE("type " + std::to_string(type) + " ticks[0] " + std::to_string(ticks[0]) + " lists " +
                     std::to_string(ticks.size()) + (alwaysFinal ? " always final" : ""));
        gCalls.clear();
        gAlwaysFinal = alwaysFinal;
        TEffectMan man;
        man.SetKernels(Recorder());
        ASSERT_TRUE(man.Start(uint8_t(type), p.a.get(), p.b.get()));
        const int frames = 120;
        const std::vector<Frame> want = Expected(type, ticks, frames, alwaysFinal);
        std::vector<Frame> got;
        // Frame 0 draws without an Advance, as Expected assumes.
        for (int f = 0; f < frames && !man.IsDone(); ++f) {
          if (f > 0) man.Advance(ticks[size_t(f - 1) % ticks.size()]);
          // The calls are cleared before each Draw, so each frame holds only the calls that one
          // Draw made.
          gCalls.clear();
          man.Draw(p.target.get(), nullptr);
          got.push_back({gCalls, man.IsDone()});
        }
        // Equal sizes mean the manager became done on the same frame as the model.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
          ASSERT_EQ(got[i].calls, want[i].calls) << "frame " << i;
          ASSERT_EQ(got[i].done, want[i].done) << "frame " << i;
        }
      }
    }
  }
  // The always-final mode is switched off again so that later tests get the thresholds.
  gAlwaysFinal = false;
}

// The calls are not cleared between frames, so the list is the whole run: levels 20 to 120 for
// times 5 to 30, then 128 once time 35 reaches the limit of 32.
TEST(TEffectMan, CrossFadeAtFiveTicksGoesInTwentiesThenEnds) {
  Pictures p;
  gCalls.clear();
  TEffectMan man;
  man.SetKernels(Recorder());
  ASSERT_TRUE(man.Start(0, p.a.get(), p.b.get()));
  man.Draw(p.target.get(), nullptr);
  while (!man.IsDone()) {
    man.Advance(5);
    man.Draw(p.target.get(), nullptr);
  }
  const std::vector<Call> want = {{"fade", 0},  {"fade", 20},  {"fade", 40},  {"fade", 60},
                                  {"fade", 80}, {"fade", 100}, {"fade", 120}, {"fade", 128}};
  EXPECT_EQ(gCalls, want);
}

TEST(TEffectMan, StartRefusalsAndRules) {
  Pictures p3(3), p4(4);
  // A picture with no pixel storage, which counts as uncreated.
  TBitsPtr uncreated(new TZoRGBBits(nullptr));
  TBitsPtr short479 = MakePicture(3, 0, 640, 479);
  TBitsPtr two = MakePicture(2, 0);
  struct Refusal {
    const char* name;
    TZoRGBBits* a;
    TZoRGBBits* b;
  };
  // Every refusal must leave the manager done and holding no picture A.
  const Refusal refusals[] = {
      {"null A", nullptr, p3.b.get()},         {"null B", p3.a.get(), nullptr},
      {"uncreated", uncreated.get(), p3.b.get()}, {"640x479", p3.a.get(), short479.get()},
      {"3 against 4", p3.a.get(), p4.b.get()},  {"2 bytes", two.get(), two.get()},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    TEffectMan man;
    EXPECT_FALSE(man.Start(0, r.a, r.b));
    EXPECT_TRUE(man.IsDone());
    EXPECT_EQ(man.PictureA(), nullptr);
  }

  // A refused start after a running one, in the owner's order (delete,
  // Reset, Start): idle, holding nothing.
  {
    TEffectMan man;
    // The pictures are released from their smart pointers, and the test destroys them through the
    // manager's getters before Reset, as the owner does.
    TZoRGBBits* a = MakePicture(3, 1).release();
    TZoRGBBits* b = MakePicture(3, 2).release();
    ASSERT_TRUE(man.Start(0, a, b));
    man.Draw(p3.target.get(), nullptr);
    DestroyObject(man.PictureA());
    DestroyObject(man.PictureB());
    man.Reset();
    // The refused start must not leave stale pointers to the destroyed pictures.
    EXPECT_FALSE(man.Start(0, short479.get(), short479.get()));
    EXPECT_TRUE(man.IsDone());
    EXPECT_EQ(man.PictureA(), nullptr);
    EXPECT_EQ(man.PictureB(), nullptr);
    man.Draw(p3.target.get(), nullptr);  // idle: touches nothing
  }
  // 255 is done at once; 20 copies B and is then done.
  {
    TEffectMan man;
    ASSERT_TRUE(man.Start(255, p3.a.get(), p3.b.get()));
    EXPECT_TRUE(man.IsDone());
    ASSERT_TRUE(man.Start(20, p3.a.get(), p3.b.get()));
    EXPECT_FALSE(man.IsDone());
    // The copy of B adds one rectangle to the changed set.
    TZoRectSet changed;
    man.Draw(p3.target.get(), &changed);
    EXPECT_TRUE(man.IsDone());
    EXPECT_EQ(Pixels(p3.target.get()), Pixels(p3.b.get()));
    EXPECT_EQ(changed.Count(), 1);
  }
  // Advance while idle changes nothing.
  {
    TEffectMan man;
    man.Advance(9);
    EXPECT_EQ(man.Time(), 0);
  }
  // A bad target ends the transition with the target untouched.
  {
    TBitsPtr small = MakePicture(3, 0x55, 320, 240);
    TBitsPtr deep = MakePicture(4, 0x55);
    // The bad targets are null, uncreated, 320x240, and 4 bytes per pixel against 3-byte pictures.
    for (TZoRGBBits* target : {static_cast<TZoRGBBits*>(nullptr), uncreated.get(), small.get(), deep.get()}) {
      TEffectMan man;
      ASSERT_TRUE(man.Start(0, p3.a.get(), p3.b.get()));
      // Pixels are captured only when the target has storage, so the untouched check is skipped
      // for null and uncreated targets.
      const std::vector<uint8_t> before = target != nullptr && target->Created() ? Pixels(target) : std::vector<uint8_t>();
      TZoRectSet changed;
      man.Draw(target, &changed);
      EXPECT_TRUE(man.IsDone());
      EXPECT_EQ(changed.Count(), 0);
      if (!before.empty()) {
        EXPECT_EQ(Pixels(target), before);
      }
    }
  }
  // The changed set: null, or gains exactly the screen.
  {
    TEffectMan man;
    ASSERT_TRUE(man.Start(1, p3.a.get(), p3.b.get()));
    man.Draw(p3.target.get(), nullptr);
    man.Advance(1);
    TZoRectSet changed;
    // The existing rectangle is absorbed by the screen rectangle, so one rectangle remains and no
    // second one is appended.
    changed.UnionRect(ZoRect(0, 0, 10, 10));
    man.Draw(p3.target.get(), &changed);
    ASSERT_EQ(changed.Count(), 1);
    TZoRect r = changed[0];
    EXPECT_TRUE(r.EqualRect(ZoRect(0, 0, 640, 480)));
  }
}

// The cross-fade at level l, per pixel.
std::vector<uint8_t> CrossFadeModel(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bytes, int l) {
  // Each byte moves from A towards B by (b - a) x l / 128, floored by the shift. For a = 16, b =
  // 144 and l = 64, it gives 16 + 64 = 80. With 4 bytes per pixel the fourth byte keeps A's value.
  std::vector<uint8_t> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (bytes == 4 && i % 4 == 3) {
      out[i] = a[i];
      continue;
    }
    out[i] = uint8_t(a[i] + (((int(b[i]) - int(a[i])) * l) >> 7));
  }
  return out;
}

// Resource files are written from the generated data. Then types 0, 11, 12 and 14 (fade, ripple,
// halo and wipe) are run at 3 and 4 bytes with the override scope off and on. Each run must end
// with the target equal to B.
TEST(TEffectMan, RunsTheRealKernelsOnGeneratedResources) {
  Folder folder;
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) folder.Write(f.name, f.bytes);
  for (int bytes : {3, 4}) {
    for (bool twins : {false, true}) {
      SCOPED_TRACE(std::to_string(bytes) + (twins ? " twins" : " plain"));
      TZoMmxOverrideScope path(twins);
      PixelBytesScope depth(bytes);
      for (int type : {0, 11, 12, 14}) {
        SCOPED_TRACE(type);
        TEffectMan man;
        man.Water().Load(folder.Files());
        man.Halo().Load(folder.Files(), TBitDepth(bytes));
        man.Mask().Load(folder.Files(), "FadeMask04_Circle.bmp");
        TBitsPtr a = MakeGradient(bytes, 3), b = MakeGradient(bytes, 101), target = MakePicture(bytes, 0);
        const std::vector<uint8_t> pa = Pixels(a.get()), pb = Pixels(b.get());
        ASSERT_TRUE(man.Start(uint8_t(type), a.get(), b.get()));
        man.Draw(target.get(), nullptr);
        int frames = 1;
        // The 200-frame cap stops a transition that never ends, and the done check below then
        // fails.
        while (!man.IsDone() && frames < 200) {
          man.Advance(5);
          man.Draw(target.get(), nullptr);
          ++frames;
          // Only the cross-fade has a per-frame model. Its level is time x 4, as for type 0.
          if (type == 0 && !man.IsDone()) {
            ASSERT_EQ(Pixels(target.get()), CrossFadeModel(pa, pb, bytes, man.Time() * 4));
          }
        }
        EXPECT_TRUE(man.IsDone());
        EXPECT_EQ(Pixels(target.get()), pb);
        man.Water().Free();
        man.Halo().Free();
        man.Mask().Free();
      }
    }
  }
}

TEST(TEffectMan, WindowWiring) {
  zotest::GameRig rig;
  TGameForm& form = *rig.MakeForm();
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) {
    // The generated files go into the form's _Pak folder, where the form's loaders read them.
    std::ofstream out(rig.Folder() / (form.BaseName() + "_Pak") / f.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
  const int bytes = PixelBytes.load();
  auto screen = [&] {
    TZoRGBBits* p = CreateScreenBits();
    return p;
  };
  // A refused start leaves the manager idle and the pictures with the
  // caller.
  TZoRGBBits* a = screen();
  // An uncreated picture made through MemMan, so the refusal must come from the picture check.
  TZoRGBBits* b = MemMan->CreateVCL<TZoRGBBits>();  // uncreated
  // An unchanged record count shows that the refused start freed neither picture.
  const size_t records = MemMan->Count();
  EXPECT_FALSE(form.StartEffect(0, a, b));
  EXPECT_TRUE(form.IsEffectDone());
  EXPECT_EQ(form.Effects().PictureA(), nullptr);
  EXPECT_EQ(MemMan->Count(), records);
  // After the refusal the caller still owns b, so the test deletes it itself.
  MemMan->Delete(b);
  b = screen();
  // A start during a running one deletes the old pictures once.
  ASSERT_TRUE(form.StartEffect(0, a, b));
  TZoRGBBits* c = screen();
  TZoRGBBits* d = screen();
  const size_t before = MemMan->Count();
  // Starting over a running transition deletes a and b, which is two records fewer.
  ASSERT_TRUE(form.StartEffect(0, c, d));
  EXPECT_EQ(MemMan->Count(), before - 2);
  EXPECT_EQ(form.Effects().PictureA(), c);
  // Ending deletes c and d as well, which leaves four records fewer in all.
  form.EndEffect();
  EXPECT_EQ(MemMan->Count(), before - 4);

  // The resource wrappers load from the main archive and free.
  TEffectMan& man = form.Effects();
  form.LoadWaterTable();
  EXPECT_TRUE(man.Water().Loaded());
  // A value from the generated sine table shows that the table was read from the archive.
  EXPECT_EQ(man.Water().Sine()[64], 254);
  form.FreeWaterTable();
  EXPECT_FALSE(man.Water().Loaded());
  form.LoadHalation();
  ASSERT_TRUE(man.Halo().Loaded());
  // The halation back picture is made at the screen's bytes per pixel.
  EXPECT_EQ(int(man.Halo().Back()->BitDepth()), bytes);
  form.FreeHalation();
  EXPECT_FALSE(man.Halo().Loaded());
  form.LoadFadeMask("FadeMask06_Clock.bmp");
  EXPECT_TRUE(man.Mask().Loaded());
  form.FreeFadeMask();
  EXPECT_FALSE(man.Mask().Loaded());
  EXPECT_THROW(form.LoadFadeMask("NoSuchMask.bmp"), EGameErr);
  rig.DropForm();
}

}  // namespace
