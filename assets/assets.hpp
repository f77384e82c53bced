// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's built-in pictures, compiled in as Qt resources; linking zantiv_assets is all
// it takes to make them readable.

#include <QString>

namespace zantiv::assets {

// The 16 x 16 loading animation (GIF89a, 8 frames, each with delay 0).
QString loading_animation_path();
// The application icon, 256 x 256 PNG.
QString icon_path();

} // namespace zantiv::assets
