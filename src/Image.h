#pragma once
// TImage: a picture shown at the top left of its own small window, and nothing else.
// The clock's hub is one: a label would bring a text layout and a frame to draw it.

#include <QPixmap>
#include <QWidget>

class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr) : QWidget(parent) {}

    const QPixmap& pixmap() const { return pixmap_; }
    void setPixmap(const QPixmap& pixmap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pixmap_;
};
