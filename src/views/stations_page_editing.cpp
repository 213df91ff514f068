// The Stations page's area and inverter editing: the header tools, their fields and the
// matching change of tree and list. Validation and storage are StationEditor's.

#include "views/stations_page.h"

#include "common/model_catalogue.h"
#include "common/seams.h"
#include "link/inverter_operations.h"
#include "link/poll_session.h"
#include "store/station_editor.h"
#include "store/station_model.h"
#include "views/inverter_list_model.h"
#include "views/station_pictures.h"

#include <QAction>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

// Only the Base role of a copy of the field's palette changes, so the field's other colours stay
// as they are.
void StationsPage::colourField(QLineEdit *field, bool editing)
{
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, editing ? EditColour() : IdleColour());
    field->setPalette(pal);
}

// The flag is set first so that setAreaFieldsEditable below, and any later
// setAreaFieldsEditable(true) or write completion in setToolsWaiting, cannot turn a tool back on.
void StationsPage::lockEditing()
{
    // Without a loaded registry nothing may be registered, renamed or deleted.
    m_editingLocked = true;
    setAreaFieldsEditable(false);
    for (QToolButton *b : {btnNewArea, btnEditArea, btnDeleteArea, btnSaveArea, btnCancelArea, btnNewInverter,
                           btnSaveInverter, btnDeleteInverter})
        b->setEnabled(false);
    for (QAction *a : {menuNewArea, menuEditArea, menuDeleteArea, menuNewInverter, menuDeleteInverter})
        a->setEnabled(false);
    // The area fields are already read-only through setAreaFieldsEditable; the inverter ID field
    // needs its own call.
    edtAreaName->setReadOnly(true);
    edtAreaID->setReadOnly(true);
    edtInverterID->setReadOnly(true);
}

// The lock wins over the request. Only switching off recolours, and both fields go idle; switching
// on leaves the colour to the caller, which whitens just the name field.
void StationsPage::setAreaFieldsEditable(bool editable)
{
    editable = editable && !m_editingLocked;
    edtAreaName->setReadOnly(!editable);
    edtAreaID->setReadOnly(!editable);
    btnSaveArea->setEnabled(editable);
    btnCancelArea->setEnabled(editable);
    if (!editable) {
        colourField(edtAreaName, false);
        colourField(edtAreaID, false);
    }
}

// The message box comes first, then the focus moves to the field the editor blamed; Field::None
// leaves the focus where it is.
void StationsPage::showRefusal(int field, const QString &message, const QString &caption)
{
    if (m_ctx.prompt)
        m_ctx.prompt->inform(message, caption, UserPrompt::Icon::Error);
    QLineEdit *target = nullptr;
    switch (StationEditor::Field(field)) {
    case StationEditor::Field::AreaName: target = edtAreaName; break;
    case StationEditor::Field::AreaID: target = edtAreaID; break;
    case StationEditor::Field::InverterID: target = edtInverterID; break;
    case StationEditor::Field::None: break;
    }
    if (target)
        target->setFocus();
}

// The blocker's scope ends before the handler call, so the selection handler runs exactly once,
// from the call below, and not again from the tree's signal.
void StationsPage::selectNode(int k)
{
    {
        const QSignalBlocker quiet(tvAreaList);
        tvAreaList->setCurrentItem(tvAreaList->topLevelItem(k));
    }
    tvAreaListSelectionChanged();
}

// The editor's check runs before the fields are touched, so a refused new area leaves the current
// fields and mode unchanged.
void StationsPage::btnNewAreaClick()
{
    if (!m_ctx.editor)
        return;
    const StationEditor::Result r = m_ctx.editor->CanCreateArea();
    if (r.status == StationEditor::Status::Refused) {
        showRefusal(int(r.focus), r.message, r.caption);
        return;
    }
    edtAreaName->clear();
    edtAreaID->clear();
    AreaEditMode = 1;
    setAreaFieldsEditable(true);
    colourField(edtAreaName, true);
    edtAreaName->setFocus();
}

// Tree node k and Areas[k] match; node 0 is the root, which has no area to edit, so choosing it
// only empties the fields and ends any edit.
void StationsPage::btnEditAreaClick()
{
    if (!m_ctx.model)
        return;
    const int k = selectedNode();
    if (k == 0) {
        edtAreaName->clear();
        edtAreaID->clear();
        setAreaFieldsEditable(false);
        AreaEditMode = 0;
        return;
    }
    edtAreaName->setText(m_ctx.model->Areas[k].AreaName);
    edtAreaID->setText(m_ctx.model->Areas[k].DataPlusID);
    setAreaFieldsEditable(true);
    AreaEditMode = 2;
    colourField(edtAreaName, true);
    edtAreaName->setFocus();
}

// Only an edit of a real area (mode 2, k > 0) has stored values to put back; a new area's fields
// are simply emptied.
void StationsPage::btnCancelAreaClick()
{
    if (!m_ctx.model)
        return;
    const int k = selectedNode();
    if (AreaEditMode == 2 && k > 0) {
        edtAreaName->setText(m_ctx.model->Areas[k].AreaName);
        edtAreaID->setText(m_ctx.model->Areas[k].DataPlusID);
    } else {
        edtAreaName->clear();
        edtAreaID->clear();
    }
    AreaEditMode = 0;
    setAreaFieldsEditable(false);
}

// The mode is copied into the callback because the outcome arrives later and AreaEditMode may have
// changed by then.
void StationsPage::btnSaveAreaClick()
{
    if (!m_ctx.editor || AreaEditMode == 0)
        return;
    const int k = selectedNode();
    const int mode = AreaEditMode;
    const StationEditor::Result r =
        m_ctx.editor->SaveArea(mode, k, edtAreaName->text(), edtAreaID->text(), whileShown([this, mode](const auto &r) {
            writeFinished();
            if (!r.ok() || r.slot < 1)
                return;  // a failed write is logged; nothing changed
            if (mode == 1) {
                // The root's caption becomes the "all" text once an area exists.
                tvAreaList->topLevelItem(0)->setText(0, LangText(Txt::AreaRootAll));
                auto *node = new QTreeWidgetItem(QStringList(m_ctx.editor->AreaNodeText(r.slot)));
                node->setToolTip(0, node->text(0));
                node->setIcon(0, QIcon(StationPictures::areaNode()));
                // The new node goes in at r.slot because area slots count from 1 below the root at
                // index 0.
                tvAreaList->insertTopLevelItem(r.slot, node);
                // After a new area is stored, mode 1 stays on with empty fields so that the next
                // area can be typed at once.
                edtAreaName->clear();
                edtAreaID->clear();
                edtAreaName->setFocus();
                tvAreaList->viewport()->update();
            } else {
                if (QTreeWidgetItem *node = tvAreaList->topLevelItem(r.slot)) {
                    node->setText(0, m_ctx.editor->AreaNodeText(r.slot));
                    node->setToolTip(0, node->text(0));
                }
                RefreshStatusDisplay();  // the area line shows the new name
                AreaEditMode = 0;
                setAreaFieldsEditable(false);
            }
        }));
    afterEdit(r);
}

// A pending edit is cancelled first, so that the fields do not keep an area that is about to go.
void StationsPage::btnDeleteAreaClick()
{
    if (!m_ctx.editor)
        return;
    if (AreaEditMode != 0)
        btnCancelAreaClick();
    const int k = selectedNode();
    // The root (k == 0) cannot be deleted, and a refusal or the user's "no" ends the click here.
    if (k == 0 || !confirmDelete(m_ctx.editor->CanDeleteArea(k)))
        return;
    const StationEditor::Result r = m_ctx.editor->DeleteArea(k, whileShown([this](const auto &r) {
        writeFinished();
        if (!r.ok() || r.slot < 1)
            return;
        {
            // The removal would otherwise fire the selection handler with a half-updated tree;
            // selectNode below runs it once the tree is settled.
            const QSignalBlocker quiet(tvAreaList);
            delete tvAreaList->takeTopLevelItem(r.slot);
        }
        if (m_ctx.model->areaCount() == 0) {
            tvAreaList->topLevelItem(0)->setText(0, LangText(Txt::AreaRootDefault));
            selectNode(0);
        } else {
            // The node above takes the selection: deleting slot 3 selects node 2, and deleting
            // slot 1 selects the root.
            selectNode(r.slot - 1);
        }
    }));
    afterEdit(r);
}

// The QPointer becomes null when the page is destroyed, so an outcome that arrives after that
// calls nothing. The lambda is mutable so that f may keep state between calls.
template <typename F>
StationEditor::Done StationsPage::whileShown(F f)
{
    return [page = QPointer<StationsPage>(this), f = std::move(f)](const StationEditor::Result &r) mutable {
        if (page)
            f(r);
    };
}

// Only the tools that are enabled now are remembered, so a restore brings back exactly the earlier
// state: a Save button that was off while nothing was being edited stays off.
void StationsPage::setToolsWaiting(bool waiting)
{
    if (waiting) {
        // One write at a time: the next edit is checked against the registry it leaves.
        m_toolsOffForWrite.clear();
        for (QToolButton *b : {btnNewArea, btnEditArea, btnDeleteArea, btnSaveArea, btnCancelArea, btnNewInverter,
                               btnSaveInverter, btnDeleteInverter})
            if (b->isEnabled()) {
                m_toolsOffForWrite << b;
                b->setEnabled(false);
            }
        for (QAction *a : {menuNewArea, menuEditArea, menuDeleteArea, menuNewInverter, menuDeleteInverter})
            if (a->isEnabled()) {
                m_toolsOffForWrite << a;
                a->setEnabled(false);
            }
        return;
    }
    // If lockEditing ran while the write was pending, nothing is turned back on.
    if (!m_editingLocked)
        for (QObject *o : std::as_const(m_toolsOffForWrite)) {
            if (auto *b = qobject_cast<QToolButton *>(o))
                b->setEnabled(true);
            else if (auto *a = qobject_cast<QAction *>(o))
                a->setEnabled(true);
        }
    m_toolsOffForWrite.clear();
}

void StationsPage::afterEdit(const StationEditor::Result &r)
{
    // Sent with no write pending leaves the page untouched; only a pending write shows the busy
    // cursor and holds the tools.
    if (r.status == StationEditor::Status::Refused) {
        showRefusal(int(r.focus), r.message, r.caption);
    } else if (r.status == StationEditor::Status::Sent && m_ctx.editor->writing()) {
        setCursor(Qt::BusyCursor);  // the outcome comes when the store has written it
        setToolsWaiting(true);
    }
}

// Any result that is not ok stops the deletion, whether or not it was a shown refusal. Without a
// prompt the deletion goes ahead unasked.
bool StationsPage::confirmDelete(const StationEditor::Result &check)
{
    if (check.status == StationEditor::Status::Refused)
        showRefusal(int(check.focus), check.message, check.caption);
    if (!check.ok())
        return false;
    return !m_ctx.prompt || m_ctx.prompt->askYesNo(check.question, check.caption, UserPrompt::Icon::Question);
}

// Every outcome callback calls this first, failures included, so the cursor and the tools come
// back whatever the store answers.
void StationsPage::writeFinished()
{
    unsetCursor();
    setToolsWaiting(false);
}

// Nothing is registered here; the field is just emptied for the Save click.
void StationsPage::btnNewInverterClick()
{
    edtInverterID->setFocus();
    edtInverterID->clear();
}

void StationsPage::btnSaveInverterClick()
{
    if (!m_ctx.editor)
        return;
    // The new inverter goes into the area of the selected tree node, with node 0 meaning the root.
    const StationEditor::Result r = m_ctx.editor->SaveInverter(edtInverterID->text(), selectedNode(), whileShown([this](const auto &r) {
        writeFinished();
        if (!r.ok())
            return;
        const QString id = m_ctx.model->Inverters[r.slot].InverterID;
        // The new row starts with the icon for all-zero state arguments until its first reading
        // arrives.
        m_listModel->appendRow({id, InverterIconIndex(id, 0, 0, 0)});
        // The field is filled with the ID that the editor offers next, ready for another Save.
        edtInverterID->setText(r.nextInverterId);
        // Asked for its state at once; the request waits in the queue while the link is down.
        if (m_ctx.operations)
            m_ctx.operations->QueueNewInverterRequest(id);
    }));
    afterEdit(r);
}

void StationsPage::btnDeleteInverterClick()
{
    if (!m_ctx.editor)
        return;
    // The inverter to delete is the session's selected one, and the same ScanCursor goes to both
    // the check and the deletion.
    const QString id = m_ctx.session->SelectedInverterID;
    if (!confirmDelete(m_ctx.editor->CanDeleteInverter(id, m_ctx.session->ScanCursor)))
        return;
    const StationEditor::Result r =
        m_ctx.editor->DeleteInverter(id, m_ctx.session->ScanCursor, whileShown([this, id](const auto &r) {
            writeFinished();
            if (!r.ok())
                return;
            // Nothing stays highlighted: the view would otherwise pass the highlight to a
            // neighbour that the operations do not act on.
            lvInverterList->clearSelection();
            lvInverterList->setCurrentIndex(QModelIndex());
            // r.slot counts from 1, so slot 4 removes row 3, and slot 0 removes no row.
            if (r.slot > 0)
                m_listModel->removeRowAt(r.slot - 1);
            // Removing the row can move the highlight onto a neighbour, so the selection is
            // cleared again.
            lvInverterList->clearSelection();
            // The session's choice is cleared only if it is still the deleted inverter; the user
            // may have picked another one while the write was pending.
            if (m_ctx.session->SelectedInverterID == id)
                m_ctx.session->SelectedInverterID.clear();
            RefreshStatusDisplay();
            emit inverterDeleted(id);
        }));
    afterEdit(r);
}
