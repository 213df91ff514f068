#pragma once
// Frames travel as bytes on the wire and as hex text everywhere else:
// upper-case two-digit bytes separated by single blanks.

#include <QByteArray>
#include <QString>

// The fixed identify request of discovery.
inline const QString IdentifyFrame = QStringLiteral("43 FC 00 00 00 00 00 00 00 00 00 00 00 00 3F");

// Hex text to bytes. Non-hex characters separate bytes and are skipped; a lone
// digit before a separator is a byte of its own ("4 3" gives 04 03).
QByteArray HexTextToBytes(const QString &text);

// Bytes to hex text: two upper-case digits per byte, single blanks between.
QString BytesToHexText(const QByteArray &bytes);

// A complete 15-byte request with its checksum:
// 43, code, ModemID, area (00 00 when dataPlusId is blank), inverter ID, parameter.
// paramText is the parameter bytes with a leading blank, e.g. " 00 00 00 01".
QString BuildRequestFrame(const QString &code, const QString &modemId, const QString &dataPlusId,
                          const QString &inverterId, const QString &paramText);

// Character positions of frame fields, counted from 1 as in the protocol notes:
// byte k is at characters 3k+1 and 3k+2.
QString FrameField(const QString &frame, int firstChar, int lastChar);
