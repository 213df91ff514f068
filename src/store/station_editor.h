#pragma once
// The data side of area and inverter editing: validation, the statements that make a change
// permanent, and the matching change of the registry. The view shows the refusal message,
// focuses the named field and updates the tree and list.

#include <QString>

class Database;
class LogSink;
class SettingsStore;
class StationRegistry;
class UserPrompt;
struct StationModel;

class StationEditor {
public:
    static constexpr int MaxAreaNameLength = 20;
    enum class Field { None, AreaName, AreaID, InverterID };
    enum class Status {
        Done,       // the change is stored and in the registry
        Refused,    // input refused: show `message` (caption `caption`), focus `focus`
        Declined,   // the user answered No to the confirmation
        Failed,     // database error: rolled back, 405 logged, registry unchanged
        Nothing,    // nothing to do (the root node)
    };
    struct Result {
        Status status = Status::Done;
        int textIndex = 0;     // language text of the refusal (536, 537, ...)
        QString message;       // the full refusal text
        QString caption;       // "Error"
        Field focus = Field::None;
        int slot = 0;          // slot of the area or inverter made or changed
        QString nextInverterId;  // after a new inverter: the ID to offer next
        bool ok() const { return status == Status::Done; }
    };

    StationEditor(Database &db, StationModel &model, StationRegistry &registry,
                  SettingsStore *settings, LogSink *log, UserPrompt *prompt);

    // btnNewAreaClick's check: refused (536) when no area exists yet but inverters do.
    Result CanCreateArea() const;
    // btnSaveAreaClick. editMode 1: a new area after the last; 2: area slot editSlot changes
    // its name and DataPlus ID, and its inverters follow the new ID.
    Result SaveArea(int editMode, int editSlot, const QString &name, const QString &dataPlusId);
    // btnDeleteAreaClick for area slot k (0 = the root: Nothing). Refused (533) while the area
    // has inverters; asks (534) before deleting; the following slots move down.
    Result DeleteArea(int k);
    // The node text of an area slot: name + "[" + ID + "]".
    QString AreaNodeText(int k) const;

    // btnSaveInverterClick with the typed ID and the selected tree node (0 = the root).
    // On Done the inverter is in slot `slot` with BusyMark 1 (its state request is the
    // caller's), the scan interval has been adjusted, and `nextInverterId` is the ID + 1.
    Result SaveInverter(const QString &typedId, int selectedAreaNode);
    // btnDeleteInverterClick for the selected inverter. Refused (532) with none selected and
    // (555) while the scan pass is at its slot; asks (535); following slots move down and
    // scanCursor follows them.
    Result DeleteInverter(const QString &selectedInverterId, int &scanCursor);

private:
    Result refuse(int textIndex, Field focus, const QString &message = {}) const;
    void failed(const QString &what);

    Database &m_db;
    StationModel &m_model;
    StationRegistry &m_registry;
    SettingsStore *m_settings;
    LogSink *m_log;
    UserPrompt *m_prompt;
};
