/*
 * Reads the licence text from the program's compiled-in resources and shows it in a read-only,
 * fixed-width text window.
 */
#include "help/LicenseWindowView.h"

#include "kit/Theme.h"

#include <QFile>
#include <QFontDatabase>

// Registers the library's resources (help.qrc); outside any namespace, as the macro asks.
static void registerLicenseResources()
{
    // Resources in a static library may be dropped by the linker unless something refers to them;
    // the file could then not be opened below.
    Q_INIT_RESOURCE(help);
}

namespace tonvista {

QString shippedLicenseText()
{
    // The comma expression makes the call and yields true, and the static runs it once, before the
    // first open.
    static const bool registered = (registerLicenseResources(), true);
    (void)registered;
    QFile file(QStringLiteral(":/help/LICENSE"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

LicenseWindowView::LicenseWindowView(const QString& text, QWidget* parent) : QPlainTextEdit(parent)
{
    setWindowTitle(QStringLiteral("License Agreement"));
    setMinimumSize(420, 360);
    resize(680, 720);
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    // A bar that is always there keeps the wrapping width from changing with the length of the
    // text.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Theme::background());
    palette.setColor(QPalette::Window, Theme::background());
    palette.setColor(QPalette::Text, Theme::primaryText());
    setPalette(palette);
    document()->setDocumentMargin(24);
    setPlainText(text);
}

} // namespace tonvista
