#pragma once
// The bold dark-blue title above a column or a group of a page, the same on every page.

#include <QString>

class QLabel;
class QWidget;

// padding: the style sheet's padding around the text ("4px 2px" above a page's columns).
QLabel *PageTitle(const QString &name, const QString &text, QWidget *parent, const char *padding = "4px 2px");
