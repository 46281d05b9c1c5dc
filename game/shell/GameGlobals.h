// The process-wide objects of the game, which every part of the shell and
// every screen reaches: the memory manager, the file managers, the depth
// of the game's pictures, the random generator, and the game window with
// its wait thread. The game window sets them from its creation to its
// destruction; the random generator lives for the whole process.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/archives/Zofileman.h"
#include "core/base/Zolara.h"
#include "core/base/Zomemman.h"
#include "game/shell/ScreenSize.h"
#include "media/pixels/Zorgbcolor.h"

class TGameForm;
class TWaitThread;

extern TMemMan* MemMan;
extern TFileMan* MainFileMan;
extern TFileMan* BgmFileMan;
extern TFileMan* MusicFileMan;
extern TFileMan* ScriptFileMan;
// The depth of every picture the game makes: 3 or 4 bytes.
extern std::atomic<int> PixelBytes;
// The best 640x480 full-screen depth; bdNone when there is none.
extern std::atomic<TBitDepth> BestDepth;
// The program's one random generator.
extern TRandom GameRandom;
extern TGameForm* GameForm;
extern TWaitThread* WaitThread;
