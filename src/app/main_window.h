#pragma once
// The program's one working window.

#include <QWidget>

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);

    // Designed size before the minimum size applies.
    static constexpr int DesignWidth = 800;
    static constexpr int DesignHeight = 500;
    static constexpr int MinimumWidth = 960;
    static constexpr int MinimumHeight = 600;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormClose();
};
