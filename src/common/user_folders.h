#pragma once
// Where per-user files that must not be shared with other accounts may live.

#include <QString>

// A folder counts as the user's own only when it is absolute, exists, is writable and belongs
// to the effective user: another account's folder would let it take or block our files.
bool IsOwnWritableFolder(const QString &dir);

// $XDG_RUNTIME_DIR when it is the user's own folder, else an empty string.
QString OwnRuntimeFolder();
