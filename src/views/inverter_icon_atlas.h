#pragma once
// The inverter list's 216 pictures, drawn once: for each of the sixteen power classes a
// fault picture, eleven On pictures filled 0 % .. 100 % and an Off picture, then the eight
// frames of the busy animation. All of them live side by side in one image.

#include <QImage>
#include <QPixmap>
#include <QVector>

class InverterIconAtlas {
public:
    static constexpr int IconSize = 40;
    static constexpr int ImageCount = 216;
    static constexpr int ImagesPerClass = 13;
    static constexpr int ClassCount = 16;
    static constexpr int FirstBusyImage = 208;

    // The one atlas of the process, drawn on first use.
    static const InverterIconAtlas &instance();

    InverterIconAtlas();

    // Index 0..215; anything else gives a null pixmap.
    const QPixmap &pixmap(int index) const;
    const QImage &atlas() const { return m_atlas; }

private:
    void drawClassImage(int index);
    void drawBusyFrame(int frame);

    QImage m_atlas;
    QVector<QPixmap> m_pixmaps;
};
