#pragma once
// The data folder with its two database paths and configuration file, and the per-user
// configuration folder that holds the window-geometry file.

#include <QString>

// Where the data folder comes from.
enum class DataDirSource {
    Environment,       // PVMON_HOME (also set by --data-dir)
    ExecutableFolder,  // a portable copy or the build folder
    UserFolder,        // an installed program: the per-user data folder
};

// The data folder, with a trailing "/": PVMON_HOME when set, else the executable's folder
// when it is writable and not an installation's bin folder, else the per-user data folder
// (~/.local/share/pvmon). Throws std::runtime_error when none can be determined.
QString DataDir();
DataDirSource DataDirOrigin();
// One line naming the data folder and why it was chosen, for the start of the log, in that
// language (1..3; 0: the language of LangText). Needs the filled language table.
QString DataDirNote(int language = 0);

// Computes the paths below from DataDir() and keeps them for the run; true on success.
// Called by SystemInit; calling it again re-reads the environment.
bool InitAppPaths();
QString ConfigFilePath();  // <data>/pvmonys.cfg
QString SysDbPath();       // <data>/SysData/PVMSYSTEM.FDB
QString DetailDbPath();    // <data>/SysData/PVMDETAIL.FDB

// The user's configuration folder, with a trailing "/".
QString AppDataDir();
// AppDataDir() + "cAppPVMONcfg.cfg".
QString GeometryFilePath();
// Creates AppDataDir() when missing; false when it cannot be created.
bool EnsureAppDataDir();
