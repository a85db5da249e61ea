#pragma once
// The about window: the logo, "Tonvista" with its version and build, a link to the README
// shipped with the program, "License Agreement" (which opens the licence compiled into the
// program in a window of its own), and the notice line with the current year. A fixed
// 300 × 320 window that cannot be resized.

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QDate;
class QLabel;

namespace tonvista {

class WindowGeometryStore;

// What the window shows, read when it is made.
struct AboutContent {
    std::optional<QString> version; // none or empty: "0.1.0"
    std::optional<QString> build;   // none or empty: "1"
    QImage logo;                    // null: an empty circle keeps its place
    int year = 0;
    std::optional<QUrl> readme; // none: the link's label without a link
    QString license;            // the licence's text; empty: no licence link

    // This build's version and build number, the shipped logo, README and licence, and the year of
    // `today` (the system clock when not given).
    static AboutContent current();
    static AboutContent current(const QDate& today);
};

// "Version 0.1.0 (1)" for a version and build, with the fallbacks of AboutContent.
QString aboutVersionLine(const std::optional<QString>& version, const std::optional<QString>& build);
// "© 2026 The Tonvista Project"
QString aboutNotice(int year);
// The logo shipped in the resources; null when it cannot be read.
QImage shippedLogo();

class AboutLogoView final : public QWidget {
    Q_OBJECT

public:
    explicit AboutLogoView(QImage logo, QWidget* parent = nullptr);
    bool hasLogo() const { return !logo_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage logo_;
};

class AboutWindowView final : public QWidget {
    Q_OBJECT

public:
    explicit AboutWindowView(const AboutContent& content = AboutContent::current(), QWidget* parent = nullptr);

    AboutLogoView& logo() { return *logo_; }
    QLabel& versionLabel() { return *version_; }
    QLabel& websiteLink() { return *website_; }
    // None without a licence text; activating it opens the licence window.
    QLabel* licenseLink() { return license_; }
    QLabel& noticeLabel() { return *notice_; }
    // Where the licence window it opens is kept (none: it opens centred each time).
    void setWindowGeometries(WindowGeometryStore* geometries) { geometries_ = geometries; }

private:
    AboutLogoView* logo_;
    QLabel* version_;
    QLabel* website_;
    QLabel* license_ = nullptr;
    QLabel* notice_;
    WindowGeometryStore* geometries_ = nullptr;
};

} // namespace tonvista
