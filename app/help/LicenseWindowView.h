#pragma once
// The licence the program is distributed under (the GNU General Public License, version 3
// or any later version), as the LICENSE file at the top of the repository holds it,
// compiled into the program and shown in a reading window, "License Agreement", which the
// about window's link opens.

#include <QPlainTextEdit>
#include <QString>

namespace tonvista {

// The shipped licence's text; empty when it cannot be read.
QString shippedLicenseText();

// The text as it stands (its lines are laid out in a fixed-width font), read-only and
// selectable, on the theme's background; lines longer than the window is wide wrap.
class LicenseWindowView final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LicenseWindowView(const QString& text = shippedLicenseText(), QWidget* parent = nullptr);
};

} // namespace tonvista
