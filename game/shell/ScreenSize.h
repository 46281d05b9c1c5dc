// The game's screen in pixels: the window, every screen's root panel, the
// pictures of the screen transitions and the adventure's stage.
#pragma once

#include <cstdint>

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
