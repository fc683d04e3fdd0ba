#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// Each of these says so, in a message over the active window, when the desktop has nothing to
// open what it is given: a video's message offers its folder, and where a folder cannot be
// opened its path shows, to be copied.

// Opens a saved video with the desktop's player.
void open_video(const QString& file);
// Opens the folder that holds file in the desktop's file manager, with the file selected where
// the desktop can (Windows Explorer).
void show_in_folder(const QString& file);
// Opens a folder in the desktop's file manager.
void open_folder(const QString& folder);

// Tests put a recorder here in place of the desktop's programs; an empty one puts them back.
// It receives what would be opened: the video's or the folder's address; every opening works.
void set_desktop_opener(std::function<void(const QUrl&)> opener);
// The same, with the recorder saying whether the desktop opened it.
void set_fallible_desktop_opener(std::function<bool(const QUrl&)> opener);
