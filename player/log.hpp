#pragma once
// The player's log category, "zantiv.player".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(zantiv_player_log)
