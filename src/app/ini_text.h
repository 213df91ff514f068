#pragma once
// INI text read and changed in place the way the Windows profile routines treat it: section
// and key names match without regard to case, the first of a repeated section or key counts,
// a value is the whole text after "=" (";" and "\\" are ordinary characters), and a write
// leaves every other line (comments, other sections, values in any encoding, line ends) byte
// for byte. Pure functions on the file's bytes; app_config does the file work.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// Lower-case key name -> value.
using IniKeys = QHash<QByteArray, QString>;
using IniValues = QList<QPair<QByteArray, QByteArray>>;

// The keys of one section; empty when the section is missing (*found tells the two apart).
IniKeys ReadIniSection(const QByteArray &content, const QByteArray &section, bool *found = nullptr);

// True when content can be edited as an INI text: 8-bit text (ASCII, UTF-8 with or without a
// byte order mark, a code page) with no NUL or other control bytes. UTF-16 or binary files
// are not.
bool IsIniText(const QByteArray &content);

// content with each key set in section: an existing key's line is replaced, a missing key is
// added after the section's last filled line, a missing section is added at the end. The
// file's line end (CRLF when it has any) is kept.
QByteArray WithIniKeys(const QByteArray &content, const QByteArray &section, const IniValues &values);
