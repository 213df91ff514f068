#pragma once
// The user guide behind System Help and F1: one window with the guide in the current
// language, its contents beside it and a search above it. Each language's guide is a page
// of the program's resources, pictures included.

#include <QHash>
#include <QPointer>
#include <QTextCursor>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

class UserGuide : public QWidget {
    Q_OBJECT
public:
    explicit UserGuide(QWidget *parent = nullptr);

    // The resource folder of a language's guide (1 English, 2 Simplified, 3 Traditional
    // Chinese): its chapter files NNN-slug.html, put together in the order of their names.
    static QString PageOf(int language);
    // The chapter files of a language, in order.
    static QStringList ChaptersOf(int language);
    // The language's guide as one page: chapters and parts numbered, cross references
    // ([[slug]]) replaced by their numbers, pictures taken from the language's own set.
    // Anything that could not be resolved (a reference to no heading) is added to problems.
    static QString PageHtml(int language, QStringList *problems = nullptr,
                            QHash<QString, QString> *numbers = nullptr);
    // The number of a chapter or part by its id ("mqtt" -> "9"), empty when there is none.
    QString numberOf(const QString &id) const { return m_numbers.value(id); }
    // The resource path of a picture of a language's set (":/guide/pictures/<lang>/NAME").
    static QString PicturePath(int language, const QString &name);
    // The pictures the language's chapters name, in order.
    static QStringList PicturesNamed(int language);

    // The current language's guide and captions; a search in progress is run again on the
    // new text. Nothing is reloaded while the language is the one shown.
    void applyLanguage();
    int language() const { return m_language; }

    // The headings listed in the contents, in order; sections ("1 ...") and their parts.
    QStringList contents() const;
    // The headings left in the contents by the current search.
    QStringList contentsShown() const;
    int matchCount() const { return int(m_matches.size()); }
    // Types term into the search field (which searches).
    void setSearchText(const QString &term);

public slots:
    // Marks every place the term is found, keeps only the sections that hold it in the
    // contents and goes to the first place. An empty term shows everything again.
    void search(const QString &term);
    void findNext();
    // Scrolls the guide to the heading of a contents entry.
    void showHeading(QTreeWidgetItem *item);
    // Scrolls to a chapter or part by its id ("mqtt") and marks it in the contents.
    void showChapter(const QString &id);
    // The picture of the current language at 100 %, in a window of its own.
    void showPicture(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildContents();
    void fitContentsPane();
    void fitPictures();
    void markMatches();
    void followLink(const QUrl &url);

    QLabel *lblGuideContents;
    QTreeWidget *tvGuideContents;
    QLineEdit *edtGuideSearch;
    QPushButton *btnGuideFindNext;
    QLabel *lblGuideSearchResult;
    QTextBrowser *txtGuide;
    QPushButton *btnGuideClose;

    QList<QTextCursor> m_matches;
    int m_current = -1;
    int m_language = 0;
    QHash<QString, QString> m_numbers;
    int m_picturesWidth = -1;
    QPointer<QWidget> m_picture;
};
