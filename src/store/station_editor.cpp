#include "store/station_editor.h"

#include "common/conversions.h"
#include "common/inverter_state.h"
#include "common/model_catalogue.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/database.h"
#include "store/settings_store.h"
#include "store/station_model.h"
#include "store/station_registry.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

StationEditor::StationEditor(Database &db, StationModel &model, StationRegistry &registry,
                             SettingsStore *settings, LogSink *log, UserPrompt *prompt)
    : m_db(db), m_model(model), m_registry(registry), m_settings(settings), m_log(log), m_prompt(prompt)
{
}

StationEditor::Result StationEditor::refuse(int textIndex, Field focus, const QString &message) const
{
    Result r;
    r.status = Status::Refused;
    r.textIndex = textIndex;
    r.message = message.isEmpty() ? LangText(textIndex) : message;
    r.caption = LangText(Txt::Error);
    r.focus = focus;
    return r;
}

void StationEditor::failed(const QString &what)
{
    if (m_log) {
        m_log->AppendLog(false, LangText(Txt::InverterListSaveFailed));
        m_log->AppendLog(false, what);
    }
}

namespace {

// One write to the system database: open, transaction, statements, commit, close. On a
// failure the transaction is rolled back and the error returned; the connection stays open.
struct Statement {
    QString sql;
    QVariantList values;
};

QString writeStatements(Database &db, const QList<Statement> &statements);

// Runs on the thread that owns the attachments, after the writes sent before it.
QString runInTransaction(Database &db, const QList<Statement> &statements)
{
    QString error;
    db.onOwner([&] { error = writeStatements(db, statements); });
    return error;
}

QString writeStatements(Database &db, const QList<Statement> &statements)
{
    const QString what = LangText(Txt::SystemDbWriteFailed);
    db.CloseQ1();
    db.SwitchSysCon(true, false);
    WriteTransaction tx(db.SysCon());
    if (!tx.begin())
        return db.describeSysError(what, tx.error);
    QSqlQuery &q1 = db.Attach(Database::Slot::Q1, tx.con);
    for (const Statement &st : statements) {
        bool ok = q1.prepare(st.sql);
        if (ok) {
            for (int i = 0; i < st.values.size(); ++i)
                q1.bindValue(i, st.values.at(i));
            ok = q1.exec();
        }
        if (!ok) {
            tx.error = q1.lastError().text();
            db.CloseQ1();
            tx.rollback();
            return db.describeSysError(what, tx.error);
        }
    }
    if (!tx.commit()) {
        tx.rollback();
        return db.describeSysError(what, tx.error);
    }
    db.CloseQ1();
    db.SwitchSysCon(false, false);
    return {};
}

}  // namespace

StationEditor::Result StationEditor::CanCreateArea() const
{
    // Inverters of the default area must go before the first area can be made.
    bool anyArea = false;
    for (int k = 1; k <= StationModel::MaxAreas && !anyArea; ++k)
        anyArea = !m_model.Areas[k].DataPlusID.isEmpty();
    if (!anyArea && m_model.InverterCount > 0)
        return refuse(Txt::DefaultNodeHasInverters, Field::None);
    return {};
}

QString StationEditor::AreaNodeText(int k) const
{
    if (k < 1 || k > StationModel::MaxAreas)
        return {};
    return m_model.Areas[k].AreaName + QLatin1Char('[') + m_model.Areas[k].DataPlusID + QLatin1Char(']');
}

StationEditor::Result StationEditor::SaveArea(int editMode, int editSlot, const QString &nameText,
                                              const QString &idText)
{
    const QString name = nameText.trimmed();
    const QString id = idText.trimmed();
    if (name.isEmpty())
        return refuse(Txt::AreaNameMissing, Field::AreaName);
    // The ID goes digit for digit into frames, and the name column holds 20 characters.
    if (id.size() < 4 || DigitsOnly(id) != id)
        return refuse(Txt::DataPlusIdMissing, Field::AreaID);
    if (name.toUcs4().size() > MaxAreaNameLength)
        return refuse(Txt::AreaNameTooLong, Field::AreaName,
                      LangText(Txt::AreaNameTooLong).arg(MaxAreaNameLength));
    for (int k = 1; k <= StationModel::MaxAreas; ++k) {
        if (editMode == 2 && k == editSlot)
            continue;
        if (name == m_model.Areas[k].AreaName)
            return refuse(Txt::AreaNameExists, Field::AreaName);
        if (id == m_model.Areas[k].DataPlusID)
            return refuse(Txt::DataPlusIdExists, Field::AreaID);
    }

    Result r;
    if (editMode == 1) {
        const int n = m_model.areaCount();
        if (n >= StationModel::MaxAreas)
            return refuse(Txt::TooManyAreas, Field::AreaName,
                          LangText(Txt::TooManyAreas)
                              .arg(StationModel::MaxAreas));
        const QString error = runInTransaction(
            m_db, {{QStringLiteral("INSERT INTO DATAPLUSLIST (DPID,DPNAME) VALUES (?,?)"), {id, name}}});
        if (!error.isEmpty()) {
            failed(error);
            r.status = Status::Failed;
            return r;
        }
        m_model.Areas[n + 1].DataPlusID = id;
        m_model.Areas[n + 1].AreaName = name;
        r.slot = n + 1;
    } else if (editMode == 2) {
        if (editSlot < 1 || editSlot > m_model.areaCount()) {
            r.status = Status::Nothing;
            return r;
        }
        const QString old = m_model.Areas[editSlot].DataPlusID;
        const QString error = runInTransaction(
            m_db, {{QStringLiteral("UPDATE DATAPLUSLIST SET DPID=?,DPNAME=? WHERE DPID=?"), {id, name, old}},
                   {QStringLiteral("UPDATE INVERTERLIST SET MIDATAPLUSID=? WHERE MIDATAPLUSID=?"), {id, old}}});
        if (!error.isEmpty()) {
            failed(error);
            r.status = Status::Failed;
            return r;
        }
        for (int s = 1; s <= m_model.InverterCount; ++s)
            if (m_model.Inverters[s].DataPlusID == old)
                m_model.Inverters[s].DataPlusID = id;
        m_model.Areas[editSlot].DataPlusID = id;
        m_model.Areas[editSlot].AreaName = name;
        r.slot = editSlot;
    } else {
        r.status = Status::Nothing;
        return r;
    }
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::InverterListSaved));
    return r;
}

StationEditor::Result StationEditor::DeleteArea(int k)
{
    Result r;
    if (k < 1 || k > m_model.areaCount()) {
        r.status = Status::Nothing;
        return r;
    }
    const QString id = m_model.Areas[k].DataPlusID;
    for (int s = 1; s <= m_model.InverterCount; ++s)
        if (m_model.Inverters[s].DataPlusID == id)
            return refuse(Txt::AreaHasInverters, Field::None);
    if (m_prompt
        && !m_prompt->askYesNo(LangText(Txt::AskDeleteArea) + AreaNodeText(k) + QLatin1Char('?'),
                               LangText(Txt::Confirm) + QLatin1Char('?'), UserPrompt::Icon::Question)) {
        r.status = Status::Declined;
        return r;
    }
    const QString error =
        runInTransaction(m_db, {{QStringLiteral("DELETE FROM DATAPLUSLIST WHERE DPID=?"), {id}}});
    if (!error.isEmpty()) {
        failed(error);
        r.status = Status::Failed;
        return r;
    }
    for (int i = k; i < StationModel::MaxAreas; ++i)
        m_model.Areas[i] = m_model.Areas[i + 1];
    m_model.Areas[StationModel::MaxAreas] = AreaEntry{};
    r.slot = k;
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::InverterListSaved));
    return r;
}

StationEditor::Result StationEditor::SaveInverter(const QString &typedId, int selectedAreaNode)
{
    const QString id = typedId.trimmed();
    if (id.size() < 8)
        return refuse(Txt::InverterIdMissing, Field::InverterID);
    if (!StationRegistry::IsValidInverterID(id))
        return refuse(Txt::InverterIdInvalid, Field::InverterID);
    for (int s = 1; s <= m_model.InverterCount; ++s)
        if (m_model.Inverters[s].InverterID == id)
            return refuse(Txt::IdPrefix, Field::InverterID, LangText(Txt::IdPrefix) + id + QLatin1Char(' ') + LangText(Txt::IdExists));

    QString area;
    if (selectedAreaNode <= 0) {
        for (int k = 1; k <= StationModel::MaxAreas; ++k)
            if (!m_model.Areas[k].DataPlusID.trimmed().isEmpty())
                return refuse(Txt::SelectArea, Field::None);
    } else if (selectedAreaNode <= StationModel::MaxAreas) {
        area = m_model.Areas[selectedAreaNode].DataPlusID;
    }
    if (m_model.InverterCount >= StationModel::MaxInverters)
        return refuse(Txt::TooManyInverters, Field::InverterID,
                      LangText(Txt::TooManyInverters)
                          .arg(StationModel::MaxInverters));

    const int model = ModelCodeOf(id);
    Result r;
    const QString error = runInTransaction(
        m_db, {{QStringLiteral("INSERT INTO INVERTERLIST (MIID,MIDATAPLUSID,MIMODEL,MISTATUS) VALUES (?,?,?,0)"),
                {id, area, model}}});
    if (!error.isEmpty()) {
        failed(error);
        r.status = Status::Failed;
        return r;
    }
    const int n = m_model.InverterCount + 1;
    InverterEntry &e = m_model.Inverters[n];
    StationRegistry::ResetInverterSlot(e);
    e.InverterID = id;
    e.BaselineMark = true;
    e.DataPlusID = area;
    e.ModelCode = model;
    e.State = StateCode(InverterState::On);
    e.BusyMark = 1;
    m_model.InverterCount = n;
    r.slot = n;
    r.nextInverterId = QString::number(id.toLongLong() + 1);
    if (m_settings)
        m_settings->AdjustScanInterval(n);
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::InverterListSaved));
    return r;
}

StationEditor::Result StationEditor::DeleteInverter(const QString &selectedInverterId, int &scanCursor)
{
    if (selectedInverterId.isEmpty())
        return refuse(Txt::SelectInverter, Field::None);
    const int s = m_registry.InverterIndexOf(selectedInverterId);
    // An unregistered ID (slot 0) is not "in scanning" when no pass runs (cursor 0).
    if (s > 0 && s == scanCursor)
        return refuse(Txt::InverterBeingScanned, Field::None);
    Result r;
    if (m_prompt
        && !m_prompt->askYesNo(LangText(Txt::AskDeleteInverter) + selectedInverterId + QLatin1Char('?'),
                               LangText(Txt::Confirm) + QLatin1Char('?'), UserPrompt::Icon::Question)) {
        r.status = Status::Declined;
        return r;
    }
    const QString error = runInTransaction(
        m_db, {{QStringLiteral("DELETE FROM INVERTERLIST WHERE MIID=?"), {selectedInverterId}}});
    if (!error.isEmpty()) {
        failed(error);
        r.status = Status::Failed;
        return r;
    }
    if (s > 0) {
        if (scanCursor > s)
            --scanCursor;
        for (int k = s; k < m_model.InverterCount; ++k)
            m_model.Inverters[k] = m_model.Inverters[k + 1];
        StationRegistry::ResetInverterSlot(m_model.Inverters[m_model.InverterCount]);
        --m_model.InverterCount;
    }
    r.slot = s;
    if (m_log)
        m_log->AppendLog(true, LangText(Txt::InverterListSaved));
    return r;
}
