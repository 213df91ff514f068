#pragma once
// The main window's geometry in the per-user geometry file, and windows kept within reach of
// a screen.

class QObject;
class QWidget;

// The window's top, left, height and width into section "frmMain" (the window's
// objectName) of the geometry file. False when the file cannot be written.
bool SaveWindowGeometry(QWidget *window);
// Applies a saved geometry, only when the file holds the window's section; a geometry that
// left the window out of reach (a monitor since unplugged) then goes through KeepOnScreen.
void RestoreWindowGeometry(QWidget *window);
// Moves a window whose top edge lies on no screen onto the primary screen's free area.
void KeepOnScreen(QWidget *window);

// Shrinks a window to the free area of its screen and moves it inside, when it is not already.
void KeepInsideScreen(QWidget *window);
// From now on every dialog and secondary window of the application (message boxes, the user
// guide, file and print dialogs) opens sized and placed inside the free area of its screen.
// The filter lives as long as owner.
void KeepDialogsOnScreen(QObject *owner);
