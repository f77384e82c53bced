// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets/assets.hpp"

namespace zantiv::assets {

// The colon prefix names the Qt resource system, so Qt file APIs read these paths rather than the
// disk.
QString loading_animation_path() {
    return QStringLiteral(":/zantiv/loading.gif");
}

QString icon_path() {
    return QStringLiteral(":/zantiv/zantiv.png");
}

} // namespace zantiv::assets
