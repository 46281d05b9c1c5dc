// The game's picture loading: every screen makes its pictures here. The
// decoder is chosen by the file name's extension, pictures take the
// game's pixel depth (PixelBytes) and are made and deleted through the
// memory manager (MemMan); a panel given a picture does not own it. Every
// failure gives false and frees what the call made; the stream is always
// closed. The game's own end (EGameStop and its family) always passes out.
#pragma once

#include <cstdint>
#include <functional>

#include "core/archives/Zofileman.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbpanel.h"
#include "media/widgets/Zorgbparts.h"
#include "rtl/Types.h"

// Picture types by extension: "BMP", "JPG", "PNG" and "LZH" (the
// scrambled raw format under the current key).
enum class TPictureType { None, Bmp, Jpg, Png, Lzh };

// The type of a file name: the text after its last ".", upper-cased.
TPictureType PictureTypeOf(const AnsiString& name);

// Where ShowPart puts a part; callers put it at the start of their own
// records.
struct TPartPlace {
  int32_t Part, X, Y;
};

// A new picture from a file (with an alpha plane for an RGBA PNG when
// alpha is given). Past the extension check both out-pointers are set to
// null first, so callers pass empty ones.
bool LoadPicture(TZoRGBBits*& bits, TZoAlpha** alpha, const AnsiString& name, TFileMan* files);
// Decodes a file into an existing picture at (x, y); the plane, when
// given, receives the alpha of an RGBA PNG and is untouched otherwise.
bool LoadPictureInto(TZoRGBBits* bits, TZoAlpha* alpha, const AnsiString& name, int32_t x, int32_t y,
                     TFileMan* files);
// The same two on a stream the caller opened and keeps; name gives the
// type. The stream is read from its start.
bool LoadPictureFrom(TZoRGBBits*& bits, TZoAlpha** alpha, const AnsiString& name, TStream* stream);
bool LoadPictureIntoFrom(TZoRGBBits* bits, TZoAlpha* alpha, const AnsiString& name, int32_t x, int32_t y,
                         TStream* stream);
// LoadPicture handed to the panel: mask mode 1 with the alpha plane, else 0.
bool LoadPanelPicture(TZoRGBPanel* panel, const AnsiString& name, TFileMan* files);
// An empty w x h picture for the panel; mask mode 1 also gets an alpha
// plane, filled with 0 (fully transparent). Other modes are stored as given.
bool CreateBlankPicture(TZoRGBPanel* panel, int32_t w, int32_t h, TMaskMode mask);
// CreateBlankPicture at the panel's SizeX x SizeY.
bool CreateBlankPanelPicture(TZoRGBPanel* panel, TMaskMode mask);
// Deletes the panel's picture and alpha plane and clears them.
void FreePanelPicture(TZoRGBPanel* panel);
// Loads a sheet and cuts it into parts (made at the game's depth when
// parts is null). A failure past the parts object's creation adds
// "ZoRGBLoad " and the reason to the picture log; the parts object keeps
// whatever parts it had.
bool LoadParts(TZoRGBParts*& parts, const AnsiString& name, TFileMan* files, const TZoPartsData* list);
// Moves the panel to the place and, when the place names a part that has
// an image, shows that part (its first frame's height as the panel's).
void ShowPart(TZoRGBPanel* panel, TZoRGBParts* parts, const TPartPlace& place);

// Kinds 0 and 1 select the program's key (kGnyKey) for later "LZH"
// pictures; other kinds change nothing.
void SetGnyKey(int kind);
const uint8_t* CurrentGnyKey();

// Where LoadParts records its failures: by default the game's error log;
// empty: they are dropped. Returns the previous receiver.
using TPictureLog = std::function<void(const AnsiString& line)>;
TPictureLog SetPictureLog(TPictureLog log);
