/*
 * Gives every focusable or clickable widget under a root an accessible name. Names are first
 * collected in a map from widget to spoken text, in passes: labels paired with fields by
 * objectName suffix, labels already given a buddy (these only fill gaps), then the fixed Buddies
 * and Titles tables, whose entries replace earlier names. A final pass applies each collected
 * name. Where a widget has none, it falls back to the button's caption, then its tool tip, then
 * its owner's name for inner editors and viewports.
 */
#include "app/accessible_names.h"

#include "app/image_button.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <iterator>

namespace {

// The label beside a field, as a pair of objectNames.
struct Buddy {
    const char *label;
    const char *field;
};
// Pairs whose objectNames do not follow the lblX/fieldX pattern. A pair is skipped when either
// widget is missing under the root, so the same table serves every window.
constexpr Buddy Buddies[] = {
    {"Label1", "cmbLanguage"},
    {"Label3", "cmbAutoScanInterval"},
    {"Label4", "cmbCMDWaitTime"},
    {"Label7", "edtSellPrice"},
    {"lblMqttHost", "edtMqttHost"},
    {"lblMqttPort", "edtMqttPort"},
    {"lblMqttUser", "edtMqttUser"},
    {"lblMqttPassword", "edtMqttPassword"},
    {"lblMqttBaseTopic", "edtMqttBaseTopic"},
    {"lblMqttDiscoveryPrefix", "edtMqttDiscoveryPrefix"},
    {"lblMqttCaFile", "edtMqttCaFile"},
    {"lblTabHeaderCaption7", "edtAreaName"},
    {"lblTabHeaderCaption8", "edtAreaID"},
    {"lblTabHeaderCaption10", "edtInverterID"},
    {"Label5", "cmbYearList"},
    {"Label6", "cmbMonthList"},
    {"Label14", "dtpChartDate"},
};

// Controls with no text of their own, named by the title over them or by a text of their own.
struct Titled {
    const char *control;
    int text;
};
// The texts are looked up when NameControls runs, so the names are in that language. One text may
// name several controls, as both status trees show.
constexpr Titled Titles[] = {
    {"PowerChart", Txt::PowerChart},
    {"YearlyChart", Txt::YearlyGeneration},
    {"MonthlyChart", Txt::MonthlyGeneration},
    {"DailyChart", Txt::DailyGeneration},
    {"tvAreaList", Txt::AreaList},
    {"lvInverterList", Txt::InverterList},
    {"tvStatus", Txt::StatusTitle},
    {"tvStatus2", Txt::StatusTitle},
    {"tvAlarmList", Txt::AlarmListTitle},
    {"grdDetailData", Txt::DetailDataGrid},
    {"MemoLog", Txt::SystemLogs},
    {"scrSettings", Txt::Settings},
    {"imgMenu", Txt::SystemMenu},
    {"imgMin", Txt::AccMinimise},
    {"imgMax", Txt::AccMaximise},
    {"imgClose", Txt::AccClose},
};

// A caption as it is read: without its accelerator ("(&C)", "&") or a closing colon.
QString spoken(QString text)
{
    // Only an accelerator in parentheses at the very end is removed. For example, "Save(&S)"
    // becomes "Save", and "&Port:" loses its "&" and then its colon, giving "Port".
    static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)$"));
    text.remove(accelerator);
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    // Both the ASCII colon and the full-width colon are chopped, repeatedly, so "Host::" becomes
    // "Host".
    while (text.endsWith(u':') || text.endsWith(u'\uFF1A'))
        text.chop(1);
    return text.trimmed();
}

bool takesFocusOrClick(const QWidget *w)
{
    // Tab focus covers edits, combos and views. Buttons and ImageButtons count even without it
    // because they take a click.
    return (w->focusPolicy() & Qt::TabFocus) || qobject_cast<const QAbstractButton *>(w)
        || qobject_cast<const ImageButton *>(w);
}

}  // namespace

void NameControls(QWidget *root)
{
    QHash<QString, QWidget *> byName;
    const auto all = root->findChildren<QWidget *>();
    // For a duplicated objectName, only the first widget in findChildren's order is kept, so later
    // widgets of that name are never matched by name.
    for (QWidget *w : all)
        if (!w->objectName().isEmpty() && !byName.contains(w->objectName()))
            byName.insert(w->objectName(), w);

    QHash<QWidget *, QString> names;
    // A label lblX names the field edtX, cmbX, spnX or dtpX beside it.
    for (QWidget *w : all) {
        auto *label = qobject_cast<QLabel *>(w);
        const QString name = w->objectName();
        if (!label || !name.startsWith(QLatin1String("lbl")))
            continue;
        for (const char *prefix : {"edt", "cmb", "spn", "dtp"}) {
            QWidget *field = byName.value(QLatin1String(prefix) + name.mid(3));
            // The field must share the label's parent, so lblX on one page never names edtX on
            // another. Every prefix that matches gets the label's text.
            if (field && field->parentWidget() == label->parentWidget()) {
                label->setBuddy(field);
                names.insert(field, spoken(label->text()));
            }
        }
    }
    // A label that was given its field as buddy where it was built.
    for (QWidget *w : all)
        if (auto *label = qobject_cast<QLabel *>(w); label && label->buddy() && !names.contains(label->buddy()))
            names.insert(label->buddy(), spoken(label->text()));
    // QHash::insert replaces an existing entry, so a table pair overrides any name found by the
    // passes above.
    for (const Buddy &b : Buddies) {
        auto *label = qobject_cast<QLabel *>(byName.value(QString::fromLatin1(b.label)));
        QWidget *field = byName.value(QString::fromLatin1(b.field));
        if (!label || !field)
            continue;
        label->setBuddy(field);
        names.insert(field, spoken(label->text()));
    }
    for (const Titled &t : Titles)
        if (QWidget *w = byName.value(QString::fromLatin1(t.control)))
            names.insert(w, spoken(LangText(t.text)));

    for (QWidget *w : all) {
        if (!takesFocusOrClick(w))
            continue;
        // Fallback order: the collected name, then a button's own caption, then the tool tip.
        QString name = names.value(w);
        if (name.isEmpty())
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                name = spoken(b->text());
        if (name.isEmpty())
            name = spoken(w->toolTip());
        // The editor inside a spin box or an editable combo, and a view's viewport, speak for
        // their owner.
        QWidget *owner = w->parentWidget();
        const auto *area = qobject_cast<QAbstractScrollArea *>(owner);
        // Used only when the widget found no name of its own. The owner's collected name wins, and
        // otherwise its tool tip is used.
        if (name.isEmpty() && owner
            && (qobject_cast<QAbstractSpinBox *>(owner) || qobject_cast<QComboBox *>(owner) || (area && area->viewport() == w)))
            name = names.value(owner, spoken(owner->toolTip()));
        // An empty result leaves any accessible name the widget already had in place.
        if (!name.isEmpty() && w->accessibleName() != name)
            w->setAccessibleName(name);
    }
}
