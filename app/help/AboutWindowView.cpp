/*
 * Gathers what the about window shows and builds the window from it. AboutContent::current
 * collects the values first; the AboutWindowView constructor turns them into labels and links and
 * does not keep the struct. The README link passes its URL to the desktop, while the licence link
 * carries only a placeholder target and opens its window through a signal connection.
 */
#include "help/AboutWindowView.h"

#include "help/HelpCommands.h"
#include "help/LicenseWindowView.h"
#include "help/ShippedDocuments.h"
#include "kit/AppVersion.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QDate>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// Registers the library's resources (help.qrc); outside any namespace, as the macro asks.
static void registerHelpResources()
{
    // When the resources sit in a static library, the linker can leave out their object file,
    // since nothing else refers to it; this macro makes that reference.
    Q_INIT_RESOURCE(help);
}

namespace tonvista {

namespace {

constexpr int logoSide = 84;

// The label belongs to `parent`. Its text format stays at Qt's automatic detection, so callers set
// one where the text must not be taken for markup.
QLabel* centredLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The fallback is read as Latin-1, so it has to stay within that character set.
QString orFallback(const std::optional<QString>& value, const char* fallback)
{
    return value && !value->isEmpty() ? *value : QString::fromLatin1(fallback);
}

// A link in `color` to `href`, which the caller acts on (linkActivated).
QLabel* actionLinkLabel(const QString& text, const QString& href, const QColor& color, QWidget* parent)
{
    QLabel* label = centredLabel(uiFont(12), color, parent);
    label->setTextFormat(Qt::RichText);
    // One arg call with three strings fills all the markers in a single pass. With chained calls,
    // a "%2F" inside an encoded URL would be taken for marker 2 and overwritten. Escaping keeps
    // quotes and angle brackets in the parts from breaking the tag.
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                       .arg(href.toHtmlEscaped(), color.name(), text.toHtmlEscaped()));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// A link in `color` to `url`, opened by the desktop; with no URL, its label as plain text.
QLabel* linkLabel(const QString& text, const std::optional<QUrl>& url, const QColor& color, QWidget* parent)
{
    if (!url) {
        QLabel* label = centredLabel(uiFont(12), color, parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        return label;
    }
    QLabel* label = actionLinkLabel(text, url->toString(QUrl::FullyEncoded), color, parent);
    // QLabel emits linkActivated only while openExternalLinks is off, its default. The label is
    // also the context object, so the connection ends with it.
    QObject::connect(
        label, &QLabel::linkActivated, label, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    return label;
}

} // namespace

QString aboutVersionLine(const std::optional<QString>& version, const std::optional<QString>& build)
{
    return QStringLiteral("Version %1 (%2)").arg(orFallback(version, "0.1.0"), orFallback(build, "1"));
}

QString aboutNotice(int year)
{
    return QStringLiteral("© %1 The Tonvista Project").arg(year);
}

QImage shippedLogo()
{
    // The static local runs the registration once, before the first read of a ":/help" path,
    // however often the logo is asked for.
    static const bool registered = (registerHelpResources(), true);
    (void)registered;
    return QImage(QStringLiteral(":/help/tonvista-logo.png"));
}

AboutContent AboutContent::current()
{
    return current(QDate::currentDate());
}

AboutContent AboutContent::current(const QDate& today)
{
    AboutContent content;
    content.version = applicationVersion();
    content.build = applicationBuild();
    content.logo = shippedLogo();
    // Taken once: a window left open past New Year keeps the old year.
    content.year = today.year();
    content.readme = readmeURL();
    content.license = shippedLicenseText();
    return content;
}

AboutLogoView::AboutLogoView(QImage logo, QWidget* parent) : QWidget(parent), logo_(std::move(logo))
{
    setFixedSize(logoSide, logoSide);
}

void AboutLogoView::paintEvent(QPaintEvent*)
{
    if (logo_.isNull())
        return; // the empty place keeps the layout
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, logoSide, logoSide));
    // The clip rounds the picture: parts of the logo outside the circle are not painted.
    painter.setClipPath(circle);
    // Fitted into the square with its aspect ratio kept.
    QSizeF size = logo_.size();
    size.scale(logoSide, logoSide, Qt::KeepAspectRatio);
    // Centres the fitted image: a 200 × 100 logo becomes 84 × 42 and is drawn from (0, 21).
    const QRectF target((logoSide - size.width()) / 2, (logoSide - size.height()) / 2, size.width(), size.height());
    painter.drawImage(target, logo_);
}

AboutWindowView::AboutWindowView(const AboutContent& content, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("About Tonvista"));
    setFixedSize(300, 320);
    // Needed when the view sits inside a parent: Qt then fills a plain child widget with the
    // Window colour set below only if this is on.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::background());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);
    // This stretch and the one at the end share the spare height equally, which centres the
    // content vertically.
    layout->addStretch(1);

    logo_ = new AboutLogoView(content.logo, this);
    layout->addWidget(logo_, 0, Qt::AlignHCenter);

    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    QLabel* name = centredLabel(uiFont(20, QFont::DemiBold), Theme::primaryText(), this);
    name->setText(QStringLiteral("Tonvista"));
    nameColumn->addWidget(name);
    version_ = centredLabel(uiFont(12), Theme::axisText(), this);
    version_->setTextFormat(Qt::PlainText);
    version_->setText(aboutVersionLine(content.version, content.build));
    nameColumn->addWidget(version_);
    layout->addLayout(nameColumn);

    auto* links = new QVBoxLayout;
    links->setSpacing(8);
    website_ = linkLabel(readmeLinkLabel(), content.readme, Theme::primaryText(), this);
    links->addWidget(website_);
    if (!content.license.isEmpty()) {
        // The licence opens in a reading window of its own, owned as this window is.
        license_
            = actionLinkLabel(QStringLiteral("License Agreement"), QStringLiteral("#license"), Theme::accent(), this);
        // The click comes long after the constructor, when `content` may be gone, so the lambda
        // keeps its own copy of the text. It reads geometries_ through `this` at click time, so
        // setWindowGeometries still takes effect when called after construction.
        const QString text = content.license;
        connect(license_, &QLabel::linkActivated, this,
            [this, text] { openLicenseWindow(parentWidget(), text, geometries_); });
        links->addWidget(license_);
    }
    layout->addLayout(links);

    notice_ = centredLabel(uiFont(11), Theme::axisText(), this);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setText(aboutNotice(content.year));
    layout->addWidget(notice_);
    layout->addStretch(1);
}

} // namespace tonvista
