// The INI readers and the in-place writer on arbitrary file contents: a key written reads back,
// other sections read the same as before, writing twice changes nothing more, and a file that
// is not text is refused.

#include "app/ini_text.h"

#include "fuzz_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const QByteArray sections[] = {"System", "Database", "frmMain", "system"};
    static const QByteArray keys[] = {"SystemLanguage", "DbPassword", "Top", "top"};
    const QByteArray section = sections[data[0] & 3];
    const QByteArray other = sections[(data[0] >> 2) & 3];
    const QByteArray key = keys[(data[0] >> 4) & 3];
    const QByteArray value = QByteArray::number(data[1]);
    const QByteArray content(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    bool found = false;
    const IniKeys before = ReadIniSection(content, other, &found);
    FUZZ_CHECK(found || before.isEmpty());
    if (!IsIniText(content))
        return 0;

    const QByteArray written = WithIniKeys(content, section, {{key, value}});
    FUZZ_CHECK(IsIniText(written));
    bool there = false;
    const IniKeys after = ReadIniSection(written, section, &there);
    FUZZ_CHECK(there);
    FUZZ_CHECK(after.value(key.toLower()) == QString::fromLatin1(value));
    if (other.toLower() != section.toLower())
        FUZZ_CHECK(ReadIniSection(written, other) == before);
    FUZZ_CHECK(WithIniKeys(written, section, {{key, value}}) == written);
    // Lines are only replaced or added: at most a section header and the key line more.
    const qsizetype lines = content.count('\n') + (content.isEmpty() || content.endsWith('\n') ? 0 : 1);
    FUZZ_CHECK(written.count('\n') >= lines && written.count('\n') <= lines + 2);
    return 0;
}
