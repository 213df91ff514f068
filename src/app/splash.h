#pragma once
// The start-up picture shown while the main window is being built.

#include <QWidget>

class TfrmSplash : public QWidget {
    Q_OBJECT

public:
    explicit TfrmSplash(QWidget *parent = nullptr);

    // Centres the window on the primary screen.
    void CenterOnScreen();

protected:
    void paintEvent(QPaintEvent *event) override;
};
