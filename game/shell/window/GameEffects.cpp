// The game window's transition resources: thin wrappers that load and
// free the holders of its transition manager through the main archive.
#include "game/shell/window/GameForm.h"

void TGameForm::LoadWaterTable() { effectMan_.Water().Load(MainFileMan); }

void TGameForm::FreeWaterTable() { effectMan_.Water().Free(); }

void TGameForm::LoadHalation() { effectMan_.Halo().Load(MainFileMan, TBitDepth(PixelBytes.load())); }

void TGameForm::FreeHalation() { effectMan_.Halo().Free(); }

void TGameForm::LoadFadeMask(const AnsiString& name) { effectMan_.Mask().Load(MainFileMan, name); }

void TGameForm::FreeFadeMask() { effectMan_.Mask().Free(); }
