#pragma once
// What a screen reader says for each control of a window: every control that takes the focus
// or a click gets an accessible name in the current language, from its caption, the label
// that names it (made its buddy, so a mnemonic there reaches the field too), its tool tip, or
// for a control with no text of its own (a chart, a list, the log) the title over it.

class QWidget;

// Names every such control under root; run after the language's texts are on the window.
void NameControls(QWidget *root);
