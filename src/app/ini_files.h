#pragma once
// The configuration file's INI work: one section read, keys written in place (QSettings would
// rewrite the whole file), and the language written at exit.

#include "app/ini_text.h"

#include <QString>

class LogSink;

// Writes CurrentLanguage (1..3) to section "System", key "SystemLanguage" of the configuration
// file; other sections and keys stay byte for byte. A file that is not text is left untouched.
// False, with one line to log naming the file, when nothing was written.
bool SaveLanguageSetting(LogSink *log = nullptr);

// The language written at the last exit (1..3), for what is said before the settings are read;
// 1 when none was written.
int SavedLanguage();

// A configuration file of this user's that others may read (made so by an older build) is
// made readable by its owner only: it can hold passwords. Another user's file is left alone.
// True when the file is (now) the owner's alone or is not there.
bool KeepConfigFilePrivate(const QString &file);

// The keys of one section of an INI file; empty when the file or the section is missing
// (*found tells the two apart).
IniKeys ReadIniFileSection(const QString &file, const QByteArray &section, bool *found = nullptr);
// A whole number of keys, else fallback.
int IniInt(const IniKeys &keys, const QByteArray &key, int fallback);

enum class IniWrite { Written, NotText, Failed };
// Who may read a file that a write creates; an existing file keeps its own mode.
enum class NewFile { Shared, OwnerOnly };

// Sets keys of one INI section in place. A file that is not text is never touched: appending
// an ASCII section would only damage it further.
IniWrite WriteIniKeys(const QString &file, const QByteArray &section, const IniValues &values,
                      QString *error = nullptr, NewFile newFile = NewFile::Shared);
