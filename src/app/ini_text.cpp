#include "app/ini_text.h"

namespace {

// Editors on Windows often start a UTF-8 file with a byte order mark.
QByteArray withoutBom(const QByteArray &text)
{
    return text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
}

}  // namespace

IniKeys ReadIniSection(const QByteArray &content, const QByteArray &section, bool *found)
{
    IniKeys keys;
    if (found)
        *found = false;
    const QByteArray header = '[' + section.toLower() + ']';
    bool inside = false;
    for (const QByteArray &raw : withoutBom(content).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            if (inside)
                break;
            inside = line.toLower() == header;
            if (inside && found)
                *found = true;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inside || eq <= 0 || line.startsWith(';'))
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        QByteArray value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (!keys.contains(key))
            keys.insert(key, QString::fromUtf8(value));
    }
    return keys;
}

bool IsIniText(const QByteArray &content)
{
    // UTF-16 and UTF-32 files start with FF FE or FE FF; without a mark they hold NULs, as
    // binary files do. Text in UTF-8 or in an 8-bit code page is edited line by line and
    // keeps its bytes, so either will do.
    if (content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF"))
        return false;
    for (const char c : content) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v' && b != 0x1A)
            return false;
    }
    return true;
}

QByteArray WithIniKeys(const QByteArray &content, const QByteArray &section, const IniValues &values)
{
    // The file's line end is that of its first line, counting the one a last line without an
    // end gets here; so a write followed by another changes nothing more.
    const qsizetype firstEnd = content.indexOf('\n');
    const qsizetype lastChar = content.size() - 1;
    const bool crlf = firstEnd >= 0 ? firstEnd > 0 && content[firstEnd - 1] == '\r'
                                    : lastChar >= 0 && content[lastChar] == '\r';
    const QByteArray cr = crlf ? QByteArray("\r") : QByteArray();
    QList<QByteArray> lines = content.split('\n');
    if (content.endsWith('\n'))
        lines.removeLast();  // the empty text after the last line end
    else if (content.isEmpty())
        lines.clear();
    const QByteArray header = '[' + section.toLower() + ']';
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size() && start < 0; ++i)
        if ((i == 0 ? withoutBom(lines[i]) : lines[i]).trimmed().toLower() == header)
            start = i;
    if (start < 0) {
        start = lines.size();
        lines.append('[' + section + ']' + cr);
    }
    qsizetype end = start + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith('['))
        ++end;
    for (const auto &[key, value] : values) {
        const QByteArray line = key + '=' + value + cr;
        qsizetype at = -1;
        qsizetype lastFilled = start;
        for (qsizetype i = start + 1; i < end; ++i) {
            const QByteArray t = lines[i].trimmed();
            if (!t.isEmpty())
                lastFilled = i;
            const qsizetype eq = t.indexOf('=');
            if (at < 0 && eq > 0 && !t.startsWith(';') && t.left(eq).trimmed().toLower() == key.toLower())
                at = i;
        }
        if (at >= 0) {
            lines[at] = line;
        } else {
            lines.insert(lastFilled + 1, line);
            ++end;
        }
    }
    QByteArray out;
    for (const QByteArray &l : std::as_const(lines))
        out += l + '\n';
    return out;
}
