#pragma once
// TfrmAbout: product name, version and the maker's notice. Not translated.

#include <QDialog>

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);
};
