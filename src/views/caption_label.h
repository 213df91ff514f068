#pragma once
// A label whose text may carry a carriage return as its line break: text() keeps the text
// as given, the label shows it on two lines.

#include <QLabel>

class CaptionLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The text as it is drawn: every "\r" (and "\r\n") a line break.
    static QString shownText(const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;
};
