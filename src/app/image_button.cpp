/*
 * A label that reports hover and mouse movement as signals and emits clicked on a left release
 * inside it; mouse tracking lets moved fire without a button held.
 */
#include "app/image_button.h"

#include <QMouseEvent>

ImageButton::ImageButton(QWidget *parent) : QLabel(parent)
{
    setMouseTracking(true);
}

void ImageButton::mousePressEvent(QMouseEvent *e)
{
    e->accept();
}

void ImageButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

void ImageButton::mouseMoveEvent(QMouseEvent *)
{
    emit moved();
}

void ImageButton::enterEvent(QEnterEvent *)
{
    emit entered();
}

void ImageButton::leaveEvent(QEvent *)
{
    emit left();
}
