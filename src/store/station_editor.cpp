/*
 * Checks area and inverter edits against the in-memory StationModel and StationRegistry, then
 * sends the matching StationSql statements through StoreChannel. Each change goes through write(),
 * which sets m_writing while the request is pending. On success, write() runs a callback that
 * applies the same change to the model, so memory follows the database only after the database has
 * changed. Areas and inverters sit packed in slots from 1, and deletes shift later entries down to
 * keep them packed. Refusals come back as a Result carrying the text index, a message, a caption
 * and the field to focus.
 */
#include "store/station_editor.h"

#include "common/conversions.h"
#include "common/inverter_state.h"
#include "common/model_catalogue.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "store/settings_store.h"
#include "store/station_model.h"
#include "store/station_registry.h"
#include "store/station_sql.h"
#include "store/store_channel.h"

#include <memory>
#include <optional>

StationEditor::StationEditor(StoreChannel &store, StationModel &model, StationRegistry &registry,
                             SettingsStore *settings, LogSink *log)
    : m_store(store), m_model(model), m_registry(registry), m_settings(settings), m_log(log)
{
}

StationEditor::Result StationEditor::refuse(int textIndex, Field focus, const QString &message) const
{
    Result r;
    r.status = Status::Refused;
    r.textIndex = textIndex;
    // Without an explicit message, the text for textIndex is used; callers pass one when the text
    // needs arguments.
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

StationEditor::Result StationEditor::write(std::function<QString(StoreContext &)> statements, const Done &done,
                                           std::function<Result()> apply)
{
    // One write at a time: the next edit is checked against the registry this one leaves.
    m_writing = true;
    // A completion that ran inside request fills this optional, and its Result is returned
    // directly; otherwise the caller gets Sent and the Result later through done.
    auto result = std::make_shared<std::optional<Result>>();
    m_store.request(
        &m_context, std::move(statements),
        [this, result, done, apply = std::move(apply)](const QString &error) {
            m_writing = false;
            Result r;
            if (!error.isEmpty()) {
                failed(error);
                r.status = Status::Failed;
            } else {
                // The model change runs only after the statements succeeded, so a failed write
                // leaves memory untouched.
                r = apply();
                if (m_log)
                    m_log->AppendLog(true, LangText(Txt::InverterListSaved));
            }
            *result = r;
            if (done)
                done(r);
        });
    if (*result)
        return **result;
    Result sent;
    sent.status = Status::Sent;
    return sent;
}

// If no area slot has an ID, inverters belong to the default area. The first area is refused while
// any inverter exists.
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
    // Gives, for example, "North[1234]"; out-of-range k gives an empty string.
    return m_model.Areas[k].AreaName + QLatin1Char('[') + m_model.Areas[k].DataPlusID + QLatin1Char(']');
}

// editMode 1 adds an area and 2 edits the one in editSlot; any other mode returns Nothing.
StationEditor::Result StationEditor::SaveArea(int editMode, int editSlot, const QString &nameText,
                                              const QString &idText, const Done &done)
{
    if (m_writing)
        return busy();
    const QString name = nameText.trimmed();
    const QString id = idText.trimmed();
    if (name.isEmpty())
        return refuse(Txt::AreaNameMissing, Field::AreaName);
    // The ID goes digit for digit into frames, and the name column holds 20 characters.
    if (id.size() < 4 || DigitsOnly(id) != id)
        return refuse(Txt::DataPlusIdMissing, Field::AreaID);
    // toUcs4 counts code points, so a character outside the BMP counts as one, not two.
    if (name.toUcs4().size() > MaxAreaNameLength)
        return refuse(Txt::AreaNameTooLong, Field::AreaName,
                      LangText(Txt::AreaNameTooLong).arg(MaxAreaNameLength));
    for (int k = 1; k <= StationModel::MaxAreas; ++k) {
        // When editing, the area's own slot is skipped, so keeping its name or ID does not clash
        // with itself.
        if (editMode == 2 && k == editSlot)
            continue;
        // Empty slots cannot match, because name and id are non-empty here.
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
        return write([id, name](StoreContext &c) { return StationSql::InsertArea(c.db, id, name); }, done,
                     [this, id, name] {
                         Result r;
                         // The slot is worked out when the write completes, as the first free one
                         // after the packed areas.
                         const int slot = m_model.areaCount() + 1;
                         m_model.Areas[slot].DataPlusID = id;
                         m_model.Areas[slot].AreaName = name;
                         r.slot = slot;
                         return r;
                     });
    }
    if (editMode == 2) {
        if (editSlot < 1 || editSlot > m_model.areaCount()) {
            r.status = Status::Nothing;
            return r;
        }
        // The old ID is captured before the write, because both the UPDATE and the re-pointing of
        // inverters below need it.
        const QString old = m_model.Areas[editSlot].DataPlusID;
        return write([old, id, name](StoreContext &c) { return StationSql::UpdateArea(c.db, old, id, name); }, done, [this, id, name, old] {
                         Result r;
                         // Inverters that pointed at the old ID are moved to the new one, so they
                         // stay in this area.
                         for (int s = 1; s <= m_model.InverterCount; ++s)
                             if (m_model.Inverters[s].DataPlusID == old)
                                 m_model.Inverters[s].DataPlusID = id;
                         // The slot is looked up again by the old ID, not taken from editSlot.
                         const int slot = areaSlotOf(old);
                         if (slot > 0) {
                             m_model.Areas[slot].DataPlusID = id;
                             m_model.Areas[slot].AreaName = name;
                         }
                         r.slot = slot;
                         return r;
                     });
    }
    r.status = Status::Nothing;
    return r;
}

StationEditor::Result StationEditor::CanDeleteArea(int k) const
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
    // For example, the question text followed by "North[1234]?".
    r.question = LangText(Txt::AskDeleteArea) + AreaNodeText(k) + QLatin1Char('?');
    r.caption = LangText(Txt::Confirm) + QLatin1Char('?');
    return r;
}

StationEditor::Result StationEditor::DeleteArea(int k, const Done &done)
{
    if (m_writing)
        return busy();
    // The checks run again here, so a delete cannot skip the inverter check made by CanDeleteArea.
    const Result check = CanDeleteArea(k);
    if (!check.ok())
        return check;
    const QString id = m_model.Areas[k].DataPlusID;
    return write([id](StoreContext &c) { return StationSql::DeleteArea(c.db, id); }, done, [this, id] {
        Result r;
        const int slot = areaSlotOf(id);
        if (slot > 0) {
            // Later areas shift down one slot to keep the list packed, and the last slot is
            // emptied.
            for (int i = slot; i < StationModel::MaxAreas; ++i)
                m_model.Areas[i] = m_model.Areas[i + 1];
            m_model.Areas[StationModel::MaxAreas] = AreaEntry{};
        }
        r.slot = slot;
        return r;
    });
}

StationEditor::Result StationEditor::SaveInverter(const QString &typedId, int selectedAreaNode, const Done &done)
{
    if (m_writing)
        return busy();
    const QString id = typedId.trimmed();
    // IDs shorter than eight characters are refused before the validity check.
    if (id.size() < 8)
        return refuse(Txt::InverterIdMissing, Field::InverterID);
    if (!StationRegistry::IsValidInverterID(id))
        return refuse(Txt::InverterIdInvalid, Field::InverterID);
    for (int s = 1; s <= m_model.InverterCount; ++s)
        if (m_model.Inverters[s].InverterID == id)
            return refuse(Txt::IdPrefix, Field::InverterID, LangText(Txt::IdPrefix) + id + QLatin1Char(' ') + LangText(Txt::IdExists));

    QString area;
    // No selected node means the default area, which is allowed only while no area exists; the
    // area then stays empty.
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
    return write(
        [id, area, model](StoreContext &c) { return StationSql::InsertInverter(c.db, id, area, model); }, done, [this, id, area, model] {
            Result r;
            const int n = m_model.InverterCount + 1;
            InverterEntry &e = m_model.Inverters[n];
            // The slot is reset first, so nothing from an earlier inverter in that slot carries
            // over.
            StationRegistry::ResetInverterSlot(e);
            e.InverterID = id;
            e.BaselineMark = true;
            e.DataPlusID = area;
            e.ModelCode = model;
            e.State = StateCode(InverterState::On);
            e.BusyMark = 1;
            m_model.InverterCount = n;
            r.slot = n;
            // Suggests the next ID, so "12345678" gives "12345679".
            r.nextInverterId = QString::number(id.toLongLong() + 1);
            if (m_settings)
                m_settings->AdjustScanInterval(n);
            return r;
        });
}

StationEditor::Result StationEditor::CanDeleteInverter(const QString &selectedInverterId, int scanCursor) const
{
    if (selectedInverterId.isEmpty())
        return refuse(Txt::SelectInverter, Field::None);
    const int s = m_registry.InverterIndexOf(selectedInverterId);
    // An unregistered ID (slot 0) is not "in scanning" when no pass runs (cursor 0).
    if (s > 0 && s == scanCursor)
        return refuse(Txt::InverterBeingScanned, Field::None);
    Result r;
    r.question = LangText(Txt::AskDeleteInverter) + selectedInverterId + QLatin1Char('?');
    r.caption = LangText(Txt::Confirm) + QLatin1Char('?');
    return r;
}

StationEditor::Result StationEditor::DeleteInverter(const QString &selectedInverterId, int &scanCursor,
                                                    const Done &done)
{
    if (m_writing)
        return busy();
    const Result check = CanDeleteInverter(selectedInverterId, scanCursor);
    if (!check.ok())
        return check;
    // The caller's cursor variable must still exist when the write completes, because the callback
    // writes through this pointer.
    int *cursor = &scanCursor;
    return write([selectedInverterId](StoreContext &c) { return StationSql::DeleteInverter(c.db, selectedInverterId); },
                 done,
                 [this, selectedInverterId, cursor] {
                     Result r;
                     // Looked up again: a pass may have moved on while the row was deleted.
                     const int s = m_registry.InverterIndexOf(selectedInverterId);
                     if (s > 0) {
                         // The cursor follows the shift: with cursor 5, deleting slot 3 moves it
                         // to 4. A cursor at or before s is left as it is.
                         if (*cursor > s)
                             --*cursor;
                         for (int k = s; k < m_model.InverterCount; ++k)
                             m_model.Inverters[k] = m_model.Inverters[k + 1];
                         // The last slot duplicates the one before it after the shift, so it is
                         // reset before the count drops.
                         StationRegistry::ResetInverterSlot(m_model.Inverters[m_model.InverterCount]);
                         --m_model.InverterCount;
                     }
                     r.slot = s;
                     return r;
                 });
}

int StationEditor::areaSlotOf(const QString &dataPlusId) const
{
    for (int k = 1; k <= StationModel::MaxAreas; ++k)
        if (m_model.Areas[k].DataPlusID == dataPlusId && !dataPlusId.isEmpty())
            return k;
    return 0;
}

StationEditor::Result StationEditor::busy() const
{
    // The page keeps its editing tools off while a write is on its way; this is the fallback.
    Result r;
    // Nothing, not Refused, so no error text is shown.
    r.status = Status::Nothing;
    return r;
}
