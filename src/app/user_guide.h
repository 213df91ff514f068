#pragma once
// The user guide behind System Help and F1: one window with the guide in the current
// language, its contents beside it and a search above it. Each language's guide is a page
// of the program's resources, pictures included.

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

    // The resource page of a language's guide (1 English, 2 Simplified, 3 Traditional Chinese).
    static QString PageOf(int language);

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

private:
    void buildContents();
    void markMatches();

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
};
