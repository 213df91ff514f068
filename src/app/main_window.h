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

    // Closes with the full exit work but without the exit question: the process was told
    // to end (SIGTERM, SIGINT).
    void CloseWithoutQuestion();
    bool ExitQuestionSkipped() const { return m_skipExitQuestion; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormClose();

    bool m_skipExitQuestion = false;
};
