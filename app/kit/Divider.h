#pragma once
// A one-pixel horizontal separator in the grid-line colour (under a window's toolbar).

#include "kit/Theme.h"

#include <QPalette>
#include <QWidget>

namespace tonvista {

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Theme::gridLine());
        setPalette(pal);
    }
};

} // namespace tonvista
