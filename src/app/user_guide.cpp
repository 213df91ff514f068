#include "app/user_guide.h"

#include "app/ui_font.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

// The guide's pages live in the app library, which is static: its resources are registered
// by hand. Q_INIT_RESOURCE must be used outside any namespace.
static void initGuideResources()
{
    Q_INIT_RESOURCE(guide);
}

namespace {

constexpr int PositionRole = Qt::UserRole;

const QColor MatchColour(0xFF, 0xF1, 0x9C);
const QColor CurrentMatchColour(0xFF, 0xB3, 0x47);

}  // namespace

UserGuide::UserGuide(QWidget *parent) : QWidget(parent, Qt::Window)
{
    static const bool registered = (initGuideResources(), true);
    Q_UNUSED(registered);
    setObjectName(QStringLiteral("frmUserGuide"));
    setFont(UiFont(12));
    setWindowIcon(parent ? parent->windowIcon() : QIcon());

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(6);

    auto *searchRow = new QHBoxLayout;
    edtGuideSearch = new QLineEdit(this);
    edtGuideSearch->setObjectName(QStringLiteral("edtGuideSearch"));
    edtGuideSearch->setClearButtonEnabled(true);
    btnGuideFindNext = new QPushButton(this);
    btnGuideFindNext->setObjectName(QStringLiteral("btnGuideFindNext"));
    lblGuideSearchResult = new QLabel(this);
    lblGuideSearchResult->setObjectName(QStringLiteral("lblGuideSearchResult"));
    lblGuideSearchResult->setMinimumWidth(120);
    searchRow->addWidget(edtGuideSearch, 1);
    searchRow->addWidget(btnGuideFindNext);
    searchRow->addWidget(lblGuideSearchResult);
    col->addLayout(searchRow);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splGuide"));
    auto *left = new QWidget(split);
    auto *leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(0, 0, 0, 0);
    lblGuideContents = new QLabel(left);
    lblGuideContents->setObjectName(QStringLiteral("lblGuideContents"));
    lblGuideContents->setFont(UiFont(12, true));
    tvGuideContents = new QTreeWidget(left);
    tvGuideContents->setObjectName(QStringLiteral("tvGuideContents"));
    tvGuideContents->setHeaderHidden(true);
    tvGuideContents->setColumnCount(1);
    leftCol->addWidget(lblGuideContents);
    leftCol->addWidget(tvGuideContents, 1);
    txtGuide = new QTextBrowser(split);
    txtGuide->setObjectName(QStringLiteral("txtGuide"));
    txtGuide->setOpenExternalLinks(true);
    split->addWidget(left);
    split->addWidget(txtGuide);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 640});
    col->addWidget(split, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnGuideClose = new QPushButton(this);
    btnGuideClose->setObjectName(QStringLiteral("btnGuideClose"));
    bottom->addWidget(btnGuideClose);
    col->addLayout(bottom);

    connect(edtGuideSearch, &QLineEdit::textChanged, this, &UserGuide::search);
    connect(edtGuideSearch, &QLineEdit::returnPressed, this, &UserGuide::findNext);
    connect(btnGuideFindNext, &QPushButton::clicked, this, &UserGuide::findNext);
    connect(btnGuideClose, &QPushButton::clicked, this, &QWidget::close);
    connect(tvGuideContents, &QTreeWidget::itemClicked, this, &UserGuide::showHeading);
    connect(tvGuideContents, &QTreeWidget::itemActivated, this, &UserGuide::showHeading);
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, edtGuideSearch, [this] {
        edtGuideSearch->setFocus();
        edtGuideSearch->selectAll();
    });
    auto *next = new QShortcut(QKeySequence::FindNext, this);
    connect(next, &QShortcut::activated, this, &UserGuide::findNext);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    resize(1000, 680);
    applyLanguage();
}

QString UserGuide::PageOf(int language)
{
    switch (language) {
    case 2: return QStringLiteral("qrc:/guide/zh_sc.html");
    case 3: return QStringLiteral("qrc:/guide/zh_tc.html");
    default: return QStringLiteral("qrc:/guide/en.html");
    }
}

void UserGuide::applyLanguage()
{
    setWindowTitle(LangText(Txt::GuideTitle));
    lblGuideContents->setText(LangText(Txt::GuideContents));
    edtGuideSearch->setPlaceholderText(LangText(Txt::GuideSearch));
    btnGuideFindNext->setText(LangText(Txt::GuideFindNext));
    btnGuideClose->setText(LangText(Txt::CloseCaption));
    const int language = CurrentLanguage >= 1 && CurrentLanguage <= 3 ? CurrentLanguage : 1;
    if (language == m_language)
        return;
    m_language = language;
    txtGuide->setSource(QUrl(PageOf(language)), QTextDocument::HtmlResource);
    txtGuide->clearHistory();
    buildContents();
    search(edtGuideSearch->text());
}

void UserGuide::buildContents()
{
    tvGuideContents->clear();
    QTreeWidgetItem *section = nullptr;
    for (QTextBlock b = txtGuide->document()->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        if (level != 2 && level != 3)
            continue;
        const QString text = b.text().simplified();
        if (text.isEmpty())
            continue;
        QTreeWidgetItem *item = nullptr;
        if (level == 2 || !section) {
            item = new QTreeWidgetItem(tvGuideContents, {text});
            section = item;
        } else {
            item = new QTreeWidgetItem(section, {text});
        }
        item->setData(0, PositionRole, b.position());
        item->setToolTip(0, text);  // a long heading may not fit the column
    }
    tvGuideContents->expandAll();
}

QStringList UserGuide::contents() const
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tvGuideContents); *it; ++it)
        out << (*it)->text(0);
    return out;
}

QStringList UserGuide::contentsShown() const
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tvGuideContents); *it; ++it)
        if (!(*it)->isHidden() && (!(*it)->parent() || !(*it)->parent()->isHidden()))
            out << (*it)->text(0);
    return out;
}

void UserGuide::showHeading(QTreeWidgetItem *item)
{
    if (!item)
        return;
    QTextDocument *doc = txtGuide->document();
    const QTextBlock block = doc->findBlock(item->data(0, PositionRole).toInt());
    if (!block.isValid())
        return;
    QTextCursor c(block);
    txtGuide->setTextCursor(c);
    // The heading at the top of the view, not merely somewhere in it.
    const QRectF r = doc->documentLayout()->blockBoundingRect(block);
    txtGuide->verticalScrollBar()->setValue(int(r.top()));
}

void UserGuide::search(const QString &term)
{
    m_matches.clear();
    m_current = -1;
    const QString t = term.trimmed();
    QTextDocument *doc = txtGuide->document();
    if (!t.isEmpty()) {
        for (QTextCursor c = doc->find(t); !c.isNull(); c = doc->find(t, c))
            m_matches << c;
    }

    // The contents keep the sections (and their parts) that hold the term.
    const int count = tvGuideContents->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *section = tvGuideContents->topLevelItem(i);
        const int from = section->data(0, PositionRole).toInt();
        const int to = i + 1 < count ? tvGuideContents->topLevelItem(i + 1)->data(0, PositionRole).toInt()
                                     : doc->characterCount();
        bool holds = t.isEmpty();
        for (const QTextCursor &c : std::as_const(m_matches))
            if (c.selectionStart() >= from && c.selectionStart() < to) {
                holds = true;
                break;
            }
        section->setHidden(!holds);
    }

    if (t.isEmpty())
        lblGuideSearchResult->clear();
    else if (m_matches.isEmpty())
        lblGuideSearchResult->setText(LangText(Txt::GuideNotFound));
    else
        lblGuideSearchResult->setText(LangText(Txt::GuideFound).arg(m_matches.size()));
    btnGuideFindNext->setEnabled(!m_matches.isEmpty());
    findNext();
}

void UserGuide::findNext()
{
    if (m_matches.isEmpty()) {
        markMatches();
        return;
    }
    m_current = (m_current + 1) % int(m_matches.size());
    markMatches();
    txtGuide->setTextCursor(m_matches.at(m_current));
    // The place a third of the way down the view, with the text before it to read.
    QScrollBar *bar = txtGuide->verticalScrollBar();
    bar->setValue(bar->value() + txtGuide->cursorRect().center().y() - txtGuide->viewport()->height() / 3);
}

void UserGuide::markMatches()
{
    QList<QTextEdit::ExtraSelection> marks;
    for (int i = 0; i < m_matches.size(); ++i) {
        QTextEdit::ExtraSelection s;
        s.cursor = m_matches.at(i);
        s.format.setBackground(i == m_current ? CurrentMatchColour : MatchColour);
        marks << s;
    }
    txtGuide->setExtraSelections(marks);
}

void UserGuide::setSearchText(const QString &term)
{
    edtGuideSearch->setText(term);
}
