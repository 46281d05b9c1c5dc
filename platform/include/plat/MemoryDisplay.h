// The display layer kept in our own memory. Presentation goes through the
// Presenter it is made with.
#pragma once

#include <memory>

#include "plat/Display.h"

namespace plat {

std::shared_ptr<Display> CreateMemoryDisplay(std::shared_ptr<Presenter> presenter);

// The pixel format of a desktop of the given bytes per pixel (1: palette,
// 2: 565, 3: 24-bit 888, 4: 32-bit 888); an empty format otherwise.
PixelFormat DesktopPixelFormat(int bytesPerPixel);

// The physical buffers of a primary's flip chain, numbered as they were
// made (0 = made as the front), wherever the flips have moved them. For
// tests that follow pixels into each buffer. False for other surfaces or
// an index past the chain.
bool ChainBuffer(Surface* primary, size_t index, const uint8_t*& bits, ptrdiff_t& pitch);

}  // namespace plat
