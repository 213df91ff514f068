/*
 * Builds one HTML page per language from resource chapter files and shows it in a text browser
 * beside a tree of its headings, with a search and a picture viewer. PageHtml joins the chapters,
 * numbers the h2 and h3 headings and anchors them, replaces [[id]] references with those numbers
 * and wraps each image in a picture: link. applyLanguage loads that page and then derives the rest
 * from the loaded document: fitted picture sizes, the contents tree and a reset search. Each
 * contents entry stores its heading's document position, which showHeading uses to scroll and
 * search uses to hide sections. m_matches holds the cursors of the current search; findNext cycles
 * m_current through them and markMatches paints them.
 */
#include "app/user_guide.h"

#include "app/ui_font.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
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

// Item data role under which each contents entry keeps the document position of its heading block.
constexpr int PositionRole = Qt::UserRole;
constexpr int ContentsMaxWidth = 460;  // the contents never take more of the window than this

// Languages 2 and 3 have their own folders; every other value, including 0 and out-of-range
// numbers, falls back to the English folder.
QString folderOf(int language)
{
    switch (language) {
    case 2: return QStringLiteral("zh_sc");
    case 3: return QStringLiteral("zh_tc");
    default: return QStringLiteral("en");
    }
}

// Returns the whole file decoded as UTF-8, or an empty string when it cannot be opened, so a
// missing chapter or stylesheet just contributes nothing.
QString readResource(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// URL scheme PageHtml puts on every picture link; followLink recognises it and opens the picture
// instead of scrolling.
const QString PictureScheme = QStringLiteral("picture");

// Background of every search match; CurrentMatchColour marks the one findNext last moved to.
const QColor MatchColour(0xFF, 0xF1, 0x9C);
const QColor CurrentMatchColour(0xFF, 0xB3, 0x47);

}  // namespace

// Lays out the search row, the splitter with contents and text, and the close button, wires the
// signals, and only then calls applyLanguage, which needs every widget to exist.
UserGuide::UserGuide(QWidget *parent) : QWidget(parent, Qt::Window)
{
    // The static initialiser runs once per process, so the resources are registered the first time
    // any guide is built.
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
    // Links are followed here: a cross reference scrolls, a picture opens at 100 %.
    txtGuide->setOpenLinks(false);
    // The viewport's resize events reach eventFilter, which refits the pictures to the new width.
    txtGuide->viewport()->installEventFilter(this);
    // The guide is always longer than its view; a bar that came and went would change the
    // width the pictures are fitted to.
    txtGuide->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    split->addWidget(left);
    split->addWidget(txtGuide);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // Only the starting split; fitContentsPane widens the left pane later when its entries need
    // more room.
    split->setSizes({300, 640});
    col->addWidget(split, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnGuideClose = new QPushButton(this);
    btnGuideClose->setObjectName(QStringLiteral("btnGuideClose"));
    bottom->addWidget(btnGuideClose);
    col->addLayout(bottom);

    // Every change of the text reruns the whole search; Return and the button step to the next
    // match.
    connect(edtGuideSearch, &QLineEdit::textChanged, this, &UserGuide::search);
    connect(edtGuideSearch, &QLineEdit::returnPressed, this, &UserGuide::findNext);
    connect(btnGuideFindNext, &QPushButton::clicked, this, &UserGuide::findNext);
    connect(btnGuideClose, &QPushButton::clicked, this, &QWidget::close);
    connect(txtGuide, &QTextBrowser::anchorClicked, this, &UserGuide::followLink);
    connect(tvGuideContents, &QTreeWidget::itemClicked, this, &UserGuide::showHeading);
    connect(tvGuideContents, &QTreeWidget::itemActivated, this, &UserGuide::showHeading);
    auto *find = new QShortcut(QKeySequence::Find, this);
    // The platform's Find shortcut focuses the search field and selects its text, so typing
    // replaces the old term.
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

// Used as the document's base URL so relative links resolve inside the language's folder; language
// 2 gives qrc:/guide/zh_sc/.
QString UserGuide::PageOf(int language)
{
    return QStringLiteral("qrc:/guide/") + folderOf(language) + u'/';
}

QStringList UserGuide::ChaptersOf(int language)
{
    // Registers resources itself because this static function can run before any UserGuide exists;
    // entryList sorted by name makes the file names decide the chapter order.
    initGuideResources();
    const QDir dir(QStringLiteral(":/guide/") + folderOf(language));
    QStringList out;
    for (const QString &name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

QString UserGuide::PicturePath(int language, const QString &name)
{
    return QStringLiteral(":/guide/pictures/") + folderOf(language) + u'/' + name;
}

// Collects the src of every img tag across the chapters in order, keeping duplicates; a tag whose
// first attribute is not src is not matched.
QStringList UserGuide::PicturesNamed(int language)
{
    QStringList out;
    static const QRegularExpression img(QStringLiteral("<img\\s+src=\"([^\"]+)\""));
    for (const QString &file : ChaptersOf(language))
        for (auto m = img.globalMatch(readResource(file)); m.hasNext();)
            out << m.next().captured(1);
    return out;
}

QString UserGuide::PageHtml(int language, QStringList *problems, QHash<QString, QString> *numbersOut)
{
    // Chapters are joined in ChaptersOf order with a newline between them.
    QString body;
    for (const QString &file : ChaptersOf(language))
        body += readResource(file) + u'\n';

    // Chapters (h2) and their parts (h3) numbered in order; each gets an anchor of its id.
    static const QRegularExpression heading(QStringLiteral("<h([23])\\s+id=\"([a-z0-9-]+)\">"));
    // Maps each heading id to its number; a later heading reusing an id overwrites the earlier
    // number.
    QHash<QString, QString> numbers;
    QString numbered;
    // last marks how far body has been copied into numbered; chapter counts h2 headings and part
    // counts h3 headings, restarting at each h2.
    int chapter = 0, part = 0, last = 0;
    for (auto it = heading.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString number;
        // Example: headings h2, h3, h3, h2, h3 get 1, 1.1, 1.2, 2, 2.1; an h3 before any h2
        // becomes 0.1.
        if (m.captured(1) == u"2") {
            number = QString::number(++chapter);
            part = 0;
        } else {
            number = QString::number(chapter) + u'.' + QString::number(++part);
        }
        numbers.insert(m.captured(2), number);
        // Copies the text up to the end of the opening heading tag, then inserts the anchor and
        // the number, so the number starts the heading's visible text.
        numbered += QStringView(body).mid(last, m.capturedEnd() - last);
        numbered += QStringLiteral("<a name=\"%1\"></a>%2 ").arg(m.captured(2), number);
        last = m.capturedEnd();
    }
    numbered += QStringView(body).mid(last);

    // Second pass over the numbered text: each [[id]] becomes its heading's number, or ? when no
    // heading has that id, the miss being reported only when problems is given.
    static const QRegularExpression reference(QStringLiteral("\\[\\[([a-z0-9-]+)\\]\\]"));
    QString resolved;
    last = 0;
    for (auto it = reference.globalMatch(numbered); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        resolved += QStringView(numbered).mid(last, m.capturedStart() - last);
        const QString number = numbers.value(m.captured(1));
        if (number.isEmpty() && problems)
            *problems << QStringLiteral("reference to no heading: ") + m.captured(1);
        resolved += number.isEmpty() ? QStringLiteral("?") : number;
        last = m.capturedEnd();
    }
    resolved += QStringView(numbered).mid(last);
    // Handed to the caller; applyLanguage keeps them in m_numbers for numberOf and showChapter.
    if (numbersOut)
        *numbersOut = numbers;

    // Every picture is a link to itself at 100 %.
    static const QRegularExpression img(QStringLiteral("<img\\s+src=\"([^\"]+)\"\\s*/?>"));
    // Each img with src NAME becomes a picture:NAME link around an image at
    // qrc:/guide/pictures/<lang>/NAME, so a chapter names a picture only within its language's
    // set.
    resolved.replace(img, QStringLiteral("<a href=\"picture:\\1\"><img src=\"qrc") + PicturePath(language, QString())
                              + QStringLiteral("\\1\"></a>"));

    // The stylesheet is inlined into the head; a missing guide.css leaves the style block empty.
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><style>") + readResource(QStringLiteral(":/guide/guide.css"))
         + QStringLiteral("</style></head><body>") + resolved + QStringLiteral("</body></html>");
}

// Captions are set on every call; the document is rebuilt only when the effective language
// changes.
void UserGuide::applyLanguage()
{
    setWindowTitle(LangText(Txt::GuideTitle));
    lblGuideContents->setText(LangText(Txt::GuideContents));
    edtGuideSearch->setPlaceholderText(LangText(Txt::GuideSearch));
    btnGuideFindNext->setText(LangText(Txt::GuideFindNext));
    btnGuideClose->setText(LangText(Txt::CloseCaption));
    txtGuide->setToolTip(QString());
    // Languages outside 1 to 3 are shown in English; m_language starts at 0, so the first call
    // always loads a page.
    const int language = CurrentLanguage >= 1 && CurrentLanguage <= 3 ? CurrentLanguage : 1;
    if (language == m_language)
        return;
    m_language = language;
    // The base URL is set before setHtml so the new page's links and resources resolve against the
    // new folder.
    txtGuide->document()->setBaseUrl(QUrl(PageOf(language)));
    m_numbers.clear();
    txtGuide->setHtml(PageHtml(language, nullptr, &m_numbers));
    // Forces fitPictures to work even at an unchanged viewport width, since the new document's
    // images have not been fitted yet.
    m_picturesWidth = -1;
    fitPictures();
    // The contents are read from the loaded document's heading blocks, so they must follow
    // setHtml; fitContentsPane then sizes the pane to those entries.
    buildContents();
    fitContentsPane();
    // A word of the old language finds nothing in the new one: the search starts afresh.
    {
        // Clears without emitting textChanged; the explicit search below resets the matches, the
        // section filter and the result label once.
        const QSignalBlocker quiet(edtGuideSearch);
        edtGuideSearch->clear();
    }
    search(QString());
    // A picture window still open shows a picture of the previous language's set, so it is closed.
    if (m_picture)
        m_picture->close();
}

// Walks the blocks in order: each h2 starts a top-level entry and each h3 becomes its child,
// except that an h3 before any h2 goes to the top level. Blank headings are skipped, and each
// entry stores its block position under PositionRole.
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

// The contents pane as wide as its longest entry (within reason), so no heading is cut.
void UserGuide::fitContentsPane()
{
    const QFontMetrics fm(tvGuideContents->font());
    int widest = 0;
    for (QTreeWidgetItemIterator it(tvGuideContents); *it; ++it) {
        // The width needed is the text plus one indentation per tree level; a 200-pixel part title
        // at depth 2 with indentation 20 needs 240.
        int depth = 1;
        for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            ++depth;
        widest = std::max(widest, fm.horizontalAdvance((*it)->text(0)) + depth * tvGuideContents->indentation());
    }
    // Adds both frame edges, the vertical scroll bar and 16 pixels of slack, then caps the total
    // at ContentsMaxWidth.
    const int frame = 2 * tvGuideContents->frameWidth() + tvGuideContents->verticalScrollBar()->sizeHint().width() + 16;
    const int width = std::min(widest + frame, ContentsMaxWidth);
    tvGuideContents->setMinimumWidth(width);
    // Long entries beyond the cap wrap instead of being cut.
    tvGuideContents->setWordWrap(true);
    tvGuideContents->setTextElideMode(Qt::ElideNone);
    tvGuideContents->header()->setStretchLastSection(true);
    tvGuideContents->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only widens the left pane when it is narrower than needed, leaving the guide the rest but at
    // least 400 pixels.
    if (auto *split = findChild<QSplitter *>(QStringLiteral("splGuide"))) {
        if (split->sizes().value(0) < width)
            split->setSizes({width, std::max(400, split->width() - width)});
    }
}

// Every picture as wide as the guide's text (never wider than itself), kept in proportion.
void UserGuide::fitPictures()
{
    QTextDocument *doc = txtGuide->document();
    // Usable text width: the viewport less the document margin on both sides and 4 more pixels; a
    // 700-pixel viewport with margin 4 gives 688.
    const int width = txtGuide->viewport()->width() - 2 * int(doc->documentMargin()) - 4;
    // Skipped before the viewport has a size and when the width is unchanged, so repeated resize
    // events at one width do no work.
    if (width <= 0 || width == m_picturesWidth)
        return;
    m_picturesWidth = width;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = f.charFormat().toImageFormat();
            // The image name is a qrc: URL; its path with a leading colon is the resource path, so
            // qrc:/guide/pictures/en/a.png loads :/guide/pictures/en/a.png.
            const QImage picture(QUrl(image.name()).path().prepend(u':'));
            if (picture.isNull())
                continue;
            // Never enlarged: w is the smaller of the text width and the picture's own, and the
            // height keeps the ratio; a 1200x600 picture at width 688 becomes 688x344.
            const int w = std::min(width, picture.width());
            image.setWidth(w);
            image.setHeight(double(w) * picture.height() / picture.width());
            image.setToolTip(LangText(Txt::GuidePictureHint));
            // Reapplies the format over just this fragment's range, changing only that image's
            // size and tooltip.
            QTextCursor c(doc);
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(image);
        }
}

// Passes every event on after refitting, so the viewport still handles its own resize.
bool UserGuide::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtGuide->viewport() && event->type() == QEvent::Resize)
        fitPictures();
    return QWidget::eventFilter(watched, event);
}

// With setOpenLinks off every clicked link arrives here: picture links open the picture, same-page
// anchors scroll, web links go to the system browser and anything else is ignored.
void UserGuide::followLink(const QUrl &url)
{
    if (url.scheme() == PictureScheme)
        showPicture(url.path());
    else if (url.scheme().isEmpty() && url.hasFragment())
        txtGuide->scrollToAnchor(url.fragment());
    else if (url.scheme() == u"http" || url.scheme() == u"https")
        QDesktopServices::openUrl(url);
}

// Matches the entry whose text starts with the number and a space, as PageHtml put each number at
// the start of its heading; number 9 matches "9 ..." but not "9.1 ...".
void UserGuide::showChapter(const QString &id)
{
    const QString number = m_numbers.value(id);
    if (number.isEmpty())
        return;
    for (QTreeWidgetItemIterator it(tvGuideContents); *it; ++it)
        if ((*it)->text(0).startsWith(number + u' ')) {
            tvGuideContents->setCurrentItem(*it);
            showHeading(*it);
            return;
        }
}

// Does nothing for a name that loads no picture; otherwise replaces any open picture window with a
// new one that deletes itself on close, which the guarded m_picture then sees as null.
void UserGuide::showPicture(const QString &name)
{
    const QPixmap picture(PicturePath(m_language, name));
    if (picture.isNull())
        return;
    if (m_picture)
        m_picture->close();
    auto *view = new QScrollArea(this);
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(QStringLiteral("frmGuidePicture"));
    view->setWindowTitle(LangText(Txt::GuideTitle) + QStringLiteral(" – ") + name);
    auto *label = new QLabel(view);
    label->setObjectName(QStringLiteral("imgGuidePicture"));
    label->setPixmap(picture);
    view->setWidget(label);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), view);
    connect(esc, &QShortcut::activated, view, &QWidget::close);
    // The window fits the picture and its frame but stays within the screen's free area less 20
    // pixels at left, top and right and 40 at the bottom, opening at that area's top-left; with no
    // screen a 1280x800 area is assumed.
    const QRect room = (screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800)).adjusted(20, 20, -20, -40);
    view->resize(std::min(picture.width() + 2 * view->frameWidth() + 2, room.width()),
                 std::min(picture.height() + 2 * view->frameWidth() + 2, room.height()));
    view->move(room.topLeft());
    m_picture = view;
    view->show();
}

QStringList UserGuide::contents() const
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tvGuideContents); *it; ++it)
        out << (*it)->text(0);
    return out;
}

// An entry counts as shown when neither it nor its section is hidden; search hides only sections,
// so parts follow their section.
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
    // Entries carry their block's position from buildContents; an item without that data reads as
    // 0, the first block.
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
        // Each find starts after the previous match; with default options the search ignores case.
        for (QTextCursor c = doc->find(t); !c.isNull(); c = doc->find(t, c))
            m_matches << c;
    }

    // The contents keep the sections (and their parts) that hold the term.
    const int count = tvGuideContents->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *section = tvGuideContents->topLevelItem(i);
        // A section spans from its heading to the next section's heading, the last one to the
        // document's end; it stays visible when a match starts in that range, or always for an
        // empty term.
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
    // Ends with findNext, which with matches moves to the first (m_current from -1 to 0) and
    // without any just clears the marks.
    btnGuideFindNext->setEnabled(!m_matches.isEmpty());
    findNext();
}

void UserGuide::findNext()
{
    if (m_matches.isEmpty()) {
        markMatches();
        return;
    }
    // Wraps around: with 3 matches m_current goes 0, 1, 2, 0.
    m_current = (m_current + 1) % int(m_matches.size());
    markMatches();
    txtGuide->setTextCursor(m_matches.at(m_current));
    // The place a third of the way down the view, with the text before it to read.
    QScrollBar *bar = txtGuide->verticalScrollBar();
    // cursorRect is in viewport coordinates, so adding its centre less a third of the viewport
    // height puts the match a third of the way down; the bar clamps values past its range.
    bar->setValue(bar->value() + txtGuide->cursorRect().center().y() - txtGuide->viewport()->height() / 3);
}

// Rebuilds every mark each time; the match at m_current gets the stronger colour, and an empty
// list removes all marks.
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

// Goes through the field's textChanged signal, so the search runs exactly as if typed.
void UserGuide::setSearchText(const QString &term)
{
    edtGuideSearch->setText(term);
}
