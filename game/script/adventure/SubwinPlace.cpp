// The place-name window: the place's picture slides in from the left,
// stays two seconds and slides out again.
#include "game/script/adventure/SubwinU.h"

#include "game/shell/assets/Pictures.h"
#include "rtl/Sysutils.h"

namespace {

constexpr int kPlaceTop = 65;
constexpr int kPlaceSlideFrames = 8;
constexpr int kPlaceHoldFrames = 60;

}  // namespace

void TSubWinUnit::FreePlacePicture() {
  if (PlaceWin->Image() != nullptr || PlaceWin->Alpha() != nullptr) FreePanelPicture(PlaceWin);
  PlaceWin->SetVisible(false);
}

void TSubWinUnit::ShowPlaceName(int n) {
  FreePlacePicture();
  placeState_ = wsIdle;
  // n 3 looks for "AvgPlace03.png"; a negative n, a missing file or a failed load leaves the
  // window hidden and idle.
  const AnsiString name = FormatStr("AvgPlace%02d.png", n);
  if (Files() == nullptr || n < 0 || !Files()->FileIsExist(name) || !LoadPanelPicture(PlaceWin, name, Files())) {
    FreePlacePicture();
    return;
  }
  PlaceWin->SetOffsetY(kPlaceTop);
  // Starts wholly off the left edge.
  PlaceWin->SetOffsetX(-PlaceWin->SizeX());
  placeCounter_ = kPlaceSlideFrames;
  placeState_ = wsOpening;
  PlaceWin->SetVisible(true);
}

void TSubWinUnit::HidePlaceName() {
  FreePlacePicture();
  placeState_ = wsIdle;
}

void TSubWinUnit::PlaceFrameUpdate(bool skipping) {
  // The distance travelled: from -width to x 65, the same as the window's top.
  const int span = PlaceWin->SizeX() + kPlaceTop;
  switch (placeState_) {
    case wsOpening:
      placeCounter_ = skipping ? 0 : placeCounter_ - 1;
      // With width 200 the span is 265, so counter 8 gives -200, counter 4 gives -67 and counter 0
      // gives 65.
      PlaceWin->SetOffsetX(kPlaceTop - span * placeCounter_ / kPlaceSlideFrames);
      if (placeCounter_ <= 0) {
        placeCounter_ = kPlaceHoldFrames;
        placeState_ = wsHolding;
      }
      break;
    // 60 frames at rest before sliding out.
    case wsHolding:
      placeCounter_ = skipping ? 0 : placeCounter_ - 1;
      if (placeCounter_ <= 0) {
        placeCounter_ = kPlaceSlideFrames;
        placeState_ = wsClosing;
      }
      break;
    case wsClosing:
      placeCounter_ = skipping ? 0 : placeCounter_ - 1;
      // The mirror of opening: from 65 back to -width, after which the picture is freed.
      PlaceWin->SetOffsetX(kPlaceTop - span * (kPlaceSlideFrames - placeCounter_) / kPlaceSlideFrames);
      if (placeCounter_ <= 0) HidePlaceName();
      break;
    default: break;
  }
}
