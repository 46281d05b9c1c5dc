// The background numbers of the game-state record that mean more than a
// picture. A number is area x 1000 + n: the area marks indoor places and
// the rain's direction, n names the picture. The script sets them, the
// stage resolves them to files and the adventure screen reads them.
#pragma once

#include <cstdint>

constexpr int32_t kBackgroundsPerArea = 1000;
// n below this is an ordinary background, from here on an event picture;
// the system record keeps a seen flag for the first of those.
constexpr int32_t kFirstEventPicture = 500;
// The place map's backdrop: shown as background 10, with rain kind 7 and
// without the stage masks.
constexpr int32_t kMapBackground = 997;
// A stage filled white or black, with no file behind it. Black is also
// the stage before any background was set.
constexpr int32_t kWhiteBackground = 998;
constexpr int32_t kBlackBackground = 999;
