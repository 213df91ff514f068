#pragma once
// pnlConnecting: covers the window while the DudoVur is looked for. Shows
// "process.gif" when the executable's folder has one, else a drawn spinner.

#include <QFrame>

class QLabel;
class QMovie;
class QTimer;

class ConnectingOverlay : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit ConnectingOverlay(QWidget *parent = nullptr);

    // Loads the GIF if the file exists; true when it was loaded.
    bool loadAnimation(const QString &gifPath);
    bool animationLoaded() const { return m_movie != nullptr; }
    void startAnimation();
    void stopAnimation();
    bool animationRunning() const;
    void setText(const QString &text);
    QString text() const;

private:
    QLabel *GIFViewer1;
    QLabel *lblConnectingName;
    QLabel *lblConnecting;
    QMovie *m_movie = nullptr;
    QTimer *m_spin;
    int m_frame = 0;
};
