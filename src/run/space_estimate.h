#pragma once

#include <QString>
#include <optional>

// Whole units: enough to see how little is left ("640 KB", "12 MB", "18.0 GB").
QString free_space_text(qint64 bytes);

// The bytes that lessons_left lessons will take, from the lessons saved so far: their average
// size times the lessons left. Nothing before a lesson is saved, or when none is left.
std::optional<qint64> bytes_still_to_come(qint64 saved_bytes, int saved_lessons, int lessons_left);

// What the user reads when what is still to come will not fit into what the folder has left.
QString space_warning(qint64 needed, qint64 free_bytes);
