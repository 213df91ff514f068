/*
 * Non-folder entries get their icon and type text from the MIME database, matched on the file
 * name's extension alone.
 */
#include "views/file_types_by_name.h"

#include <QFileInfo>
#include <QMimeType>

// Folders (and the root) as Qt names them: that needs no file's contents.
QIcon FileTypesByName::icon(const QFileInfo &info) const
{
    if (info.isDir() || info.isRoot())
        return QFileIconProvider::icon(info);
    const QMimeType type = m_types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // The fallback runs from the type's theme icon to its generic theme icon, then to the
    // provider's plain file icon.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), icon(QFileIconProvider::File)));
}

QString FileTypesByName::type(const QFileInfo &info) const
{
    if (info.isDir() || info.isRoot())
        return QFileIconProvider::type(info);
    return m_types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).comment();
}
