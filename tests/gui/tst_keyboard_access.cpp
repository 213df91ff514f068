// The window from the keyboard and through a screen reader: the four tabs are reached with
// Ctrl+Tab, Ctrl+PgDn/PgUp, Alt+1..4 and Tab into the tab row; every page's controls take Tab
// in turn; and in each language every control that takes the focus or a click has a name.

#include "support/gui_fixture.h"

#include "app/about_dialog.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

QWidget *focused()
{
    return QApplication::focusWidget();
}

// What a screen reader announces for a control.
QString spokenName(QWidget *w)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// Focusable or clickable, and visible on the window now.
bool reachable(QWidget *w)
{
    if (!w->isVisibleTo(w->window()) || !w->isVisible() || !w->isEnabled())
        return false;
    return (w->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton *>(w) || w->inherits("ImageButton");
}

QString describe(QWidget *w)
{
    QString path;
    for (QWidget *p = w; p; p = p->parentWidget())
        path += QStringLiteral(" < %1 (%2)").arg(p->objectName(), QString::fromLatin1(p->metaObject()->className()));
    return path.mid(3);
}

}  // namespace

class TestKeyboardAccess : public QObject {
    Q_OBJECT

private slots:
    // One window for every case: each starts on Overviews with the window active.
    void initTestCase()
    {
        fx = std::make_unique<GuiFixture>();
        w = fx->makeWindow();
        QVERIFY(fx->showAndStart(*w));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // Discovery has given up on the fixture's missing port: the window takes input again.
        QWidget *overlay = w->findChild<QWidget *>(QStringLiteral("pnlConnecting"));
        QVERIFY(overlay);
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isHidden(), 20000);
    }
    void init()
    {
        w->ShowTab(0);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    void cleanupTestCase()
    {
        w.reset();
        fx.reset();
    }

    void tabsFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<int>>("tabs");
        const int ctrl = int(Qt::ControlModifier), shift = int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << ctrl << QList<int>{1, 2, 3, 0};
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << (ctrl | shift) << QList<int>{3, 2, 1, 0};
        QTest::newRow("Ctrl+PgDn") << int(Qt::Key_PageDown) << ctrl << QList<int>{1, 2, 3, 0};
        QTest::newRow("Ctrl+PgUp") << int(Qt::Key_PageUp) << ctrl << QList<int>{3, 2, 1, 0};
    }
    void tabsFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QList<int>, tabs);
        QCOMPARE(w->CurrentTab, 0);
        for (int tab : tabs) {
            QTest::keyClick(focused() ? focused() : w.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(w->CurrentTab, tab);
        }
    }

    void altDigitPicksATab()
    {
        for (int tab : {2, 0, 3, 1}) {
            QTest::keyClick(w.get(), Qt::Key(Qt::Key_1 + tab), Qt::AltModifier);
            QCOMPARE(w->CurrentTab, tab);
        }
    }

    // Tab from anywhere comes to the tab row, and Space there opens that tab.
    void tabReachesTheTabRow()
    {
        auto *stations = w->findChild<QPushButton *>(QStringLiteral("btnTabStations"));
        QVERIFY(stations);
        for (int i = 0; i < 200 && focused() != stations; ++i)
            QTest::keyClick(focused() ? focused() : w.get(), Qt::Key_Tab);
        QCOMPARE(focused(), stations);
        QTest::keyClick(stations, Qt::Key_Space);
        QCOMPARE(w->CurrentTab, 1);
    }

    // On every page one round of Tab visits each control that takes the focus, once, and in the
    // order it stands on the page: the tab row, the tool buttons, the header strip, the page.
    void everyControlTakesTabInTurn_data()
    {
        QTest::addColumn<int>("tab");
        for (int tab = 0; tab < 4; ++tab)
            QTest::addRow("tab %d", tab) << tab;
    }
    void everyControlTakesTabInTurn()
    {
        QFETCH(int, tab);
        w->ShowTab(tab);
        auto *start = w->findChild<QPushButton *>(QStringLiteral("btnTabOverviews"));
        start->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), start);
        QList<QWidget *> round;
        for (int i = 0; i < 300; ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            if (focused() == start)
                break;
            QVERIFY2(!round.contains(focused()), qPrintable(describe(focused()) + " came twice before the round closed"));
            round << focused();
        }
        QCOMPARE(focused(), start);
        const auto all = w->findChildren<QWidget *>();
        for (QWidget *c : all) {
            if (c == start || !c->isVisible() || !c->isEnabled() || !(c->focusPolicy() & Qt::TabFocus)
                || c->focusProxy() || c->window() != w.get())
                continue;
            QVERIFY2(round.contains(c), qPrintable(describe(c) + " is never reached by Tab"));
        }
        QVERIFY(round.size() >= 6);  // at least the other tab buttons, Connect, Help and Exit
    }

    // The walk of a screen reader: every control that takes the focus or a click says what it
    // is, in each of the three languages.
    void everyControlHasAName_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 1;
        QTest::newRow("Simplified Chinese") << 2;
        QTest::newRow("Traditional Chinese") << 3;
    }
    void everyControlHasAName()
    {
        QFETCH(int, language);
        CurrentLanguage = language;
        w->ApplyLanguage();
        const auto backToEnglish = qScopeGuard([this] {
            CurrentLanguage = 1;
            w->ApplyLanguage();
        });
        QStringList nameless;
        QHash<QString, QString> names;
        for (int tab = 0; tab < 4; ++tab) {
            w->ShowTab(tab);
            const auto all = w->findChildren<QWidget *>();
            for (QWidget *c : all) {
                if (!reachable(c))
                    continue;
                const QString name = spokenName(c);
                if (name.trimmed().isEmpty() && !nameless.contains(describe(c)))
                    nameless << describe(c);
                names.insert(c->objectName(), name);
            }
        }
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QLatin1Char('\n'))));
        // The names follow the language: the tab buttons and the tool buttons read as the
        // language table has them.
        QCOMPARE(names.value(QStringLiteral("btnTabStations")), LangTextIn(language, 447));
        QCOMPARE(names.value(QStringLiteral("btnConnect")), LangTextIn(language, 449));
        QCOMPARE(names.value(QStringLiteral("btnExit")), LangTextIn(language, 453));
        // The product title of the task bar and the boxes is in the language too.
        QCOMPARE(w->windowTitle(), LangTextIn(language, 8));
        QCOMPARE(QGuiApplication::applicationDisplayName(), LangTextIn(language, 8));
        // The About box keeps its notice and adds the licence, with the package's copyright holder.
        TfrmAbout about(w.get());
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblAboutNotice"))->text(), LangTextIn(language, 616));
        QVERIFY(LangTextIn(language, 616).contains(QStringLiteral("PVMON developers")));
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblAboutLicence"))->text(), LangTextIn(language, Txt::AboutLicence));
        QVERIFY(LangTextIn(language, Txt::AboutLicence).contains(QStringLiteral("MIT")));
    }

private:
    std::unique_ptr<GuiFixture> fx;
    std::unique_ptr<TfrmMain> w;
};

QTEST_MAIN(TestKeyboardAccess)
#include "tst_keyboard_access.moc"
