#pragma once
// The data side of area and inverter editing on the window's thread: validation, the request
// that makes a change permanent (the statements of station_sql.h, on the store thread), and
// the matching change of the registry once it is committed. The view shows the refusal
// message, focuses the named field and updates the tree and list.

#include <QObject>
#include <QString>

#include <functional>

class LogSink;
class SettingsStore;
class StationRegistry;
class StoreChannel;
struct StationModel;
struct StoreContext;

class StationEditor {
public:
    static constexpr int MaxAreaNameLength = 20;
    enum class Field { None, AreaName, AreaID, InverterID };
    enum class Status {
        Done,       // the change is stored and in the registry
        Refused,    // input refused: show `message` (caption `caption`), focus `focus`
        Failed,     // database error: rolled back, 405 logged, registry unchanged
        Nothing,    // nothing to do (the root node, or a write still on its way)
        Sent,       // the write is on its way: Done or Failed comes to the caller's done
    };
    struct Result {
        Status status = Status::Done;
        int textIndex = 0;     // language text of the refusal (536, 537, ...)
        QString message;       // the full refusal text
        QString caption;       // "Error"; for a question, "Confirm?"
        QString question;      // CanDelete...: what the page asks before deleting
        Field focus = Field::None;
        int slot = 0;          // slot of the area or inverter made or changed
        QString nextInverterId;  // after a new inverter: the ID to offer next
        bool ok() const { return status == Status::Done; }
    };

    // The outcome of a write (Done or Failed), on the thread that asked for it. The statements
    // run on the store thread: the caller gets Sent and then done; with a DirectStore the
    // outcome is returned and given to done at once. The registry changes when the write is
    // committed.
    using Done = std::function<void(const Result &)>;

    StationEditor(StoreChannel &store, StationModel &model, StationRegistry &registry, SettingsStore *settings,
                  LogSink *log);

    // A write is on its way; edits wait for it (the page keeps its tools off meanwhile).
    bool writing() const { return m_writing; }

    // btnNewAreaClick's check: refused (536) when no area exists yet but inverters do.
    Result CanCreateArea() const;
    // btnSaveAreaClick. editMode 1: a new area after the last; 2: area slot editSlot changes
    // its name and DataPlus ID, and its inverters follow the new ID.
    Result SaveArea(int editMode, int editSlot, const QString &name, const QString &dataPlusId,
                    const Done &done = {});
    // btnDeleteAreaClick's check for area slot k (0 = the root: Nothing). Refused (533) while
    // the area has inverters; else Done with the question (534) the page asks first.
    Result CanDeleteArea(int k) const;
    // The deletion after the user's yes (checked again); the following slots move down.
    Result DeleteArea(int k, const Done &done = {});
    // The node text of an area slot: name + "[" + ID + "]".
    QString AreaNodeText(int k) const;

    // btnSaveInverterClick with the typed ID and the selected tree node (0 = the root).
    // On Done the inverter is in slot `slot` with BusyMark 1 (its state request is the
    // caller's), the scan interval has been adjusted, and `nextInverterId` is the ID + 1.
    Result SaveInverter(const QString &typedId, int selectedAreaNode, const Done &done = {});
    // btnDeleteInverterClick's check for the selected inverter: Refused (532) with none
    // selected and (555) while the scan pass is at its slot; else Done with the question (535).
    Result CanDeleteInverter(const QString &selectedInverterId, int scanCursor) const;
    // The deletion after the user's yes (checked again): following slots move down and
    // scanCursor follows them.
    Result DeleteInverter(const QString &selectedInverterId, int &scanCursor, const Done &done = {});

private:
    Result refuse(int textIndex, Field focus, const QString &message = {}) const;
    Result busy() const;
    void failed(const QString &what);
    // Sends the write (a statement function of station_sql.h giving its failure line); apply
    // changes the registry once it is committed and gives the Done result.
    Result write(std::function<QString(StoreContext &)> statements, const Done &done, std::function<Result()> apply);
    int areaSlotOf(const QString &dataPlusId) const;

    StoreChannel &m_store;
    StationModel &m_model;
    StationRegistry &m_registry;
    SettingsStore *m_settings;
    LogSink *m_log;
    QObject m_context;  // outcomes of writes come back to its thread
    bool m_writing = false;
};
