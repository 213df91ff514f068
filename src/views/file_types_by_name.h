#pragma once
// The icons and type texts of a file dialog's entries, judged by their names only. Qt's own
// provider reads a file's first bytes to tell its type; a FIFO or a device there (/proc/kmsg)
// blocks that read, and with it the dialog's listing and, at its close, the whole window.

#include <QFileIconProvider>
#include <QMimeDatabase>

class FileTypesByName : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;

private:
    QMimeDatabase m_types;
};
