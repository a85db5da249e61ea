/*
 * Builds one help page from top to bottom: header, summary, blocks, divider and footer. The
 * constructor first finds the topic's place in the paging order, because the footer picks its
 * buttons by that index. A click on a button only sets the selection in the shared navigation
 * object; the page doesn't change its own content. The finished page goes into the scroll area
 * last, when its layout is complete.
 */
#include "help/HelpTopicView.h"

#include "help/HelpBlockView.h"
#include "help/HelpLabels.h"
#include "help/HelpNavigation.h"
#include "help/ShippedDocuments.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tonvista {

namespace {

constexpr int columnWidth = 680;
constexpr int pagePadding = 28;

} // namespace

HelpTopicView::HelpTopicView(const HelpTopic& topic, HelpNavigation& navigation, QWidget* parent)
    : QScrollArea(parent), title_(topic.title), navigation_(navigation)
{
    const auto& topics = allHelpTopics();
    // Titles are unique, so the first match is the topic. When nothing matches, the index stays 0
    // and the footer is that of the first page.
    for (std::size_t i = 0; i < topics.size(); ++i)
        if (topics[i].title == topic.title) {
            index_ = int(i);
            break;
        }

    const QPalette palette = setUpReadingPage(*this);

    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    page->setPalette(palette);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(page);
    // The padding lies inside the content widget, so it is added to the text's width: 680 + 2 * 28
    // = 736.
    content->setMaximumWidth(columnWidth + 2 * pagePadding);
    // The column takes the width up to its maximum; the rest stays empty on the trailing side.
    pageLayout->addWidget(content, 1);
    pageLayout->addStretch(0);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    // A topic whose symbol name isn't known gets a header without an icon, and the title moves to
    // the leading edge.
    if (const auto symbol = symbolNamed(topic.symbol)) {
        auto* icon = new QLabel(content);
        icon->setPixmap(symbolIcon(*symbol, Theme::accent()).pixmap(QSize(symbolPixelSize(20), symbolPixelSize(20))));
        header->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* title = textLabel(topic.title, uiFont(22, QFont::DemiBold), Theme::primaryText(), content);
    title->setObjectName(QStringLiteral("helpTopicTitle"));
    header->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(header);

    auto* summary = textLabel(topic.summary, uiFont(13), Theme::axisText(), content);
    summary->setWordWrap(true);
    summary->setContentsMargins(0, 0, 0, 4);
    column->addWidget(summary);

    for (const HelpBlock& block : topic.blocks)
        column->addWidget(makeHelpBlockView(block, content));

    auto* divider = new QFrame(content);
    divider->setFixedHeight(1);
    // The frame draws no line of its own: the divider is its one-pixel-high background, filled
    // with the Window colour set below.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Theme::gridLine());
    divider->setPalette(dividerPalette);
    column->addSpacing(8);
    column->addWidget(divider);
    column->addWidget(makeFooter(content));
    // Spare height goes below the footer, which keeps the blocks from being spread apart on a
    // short page.
    column->addStretch(1);

    setReadingPageContent(*this, page);
}

QWidget* HelpTopicView::makeFooter(QWidget* parent)
{
    const auto& topics = allHelpTopics();
    auto* footer = new QWidget(parent);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    const auto go = [this](const QString& title) { navigation_.setSelection(title); };

    // With five topics, index 0 gets only Next, 1 to 3 get both buttons, and 4 gets Previous and
    // the help line.
    if (index_ >= 1) {
        // The title is copied into the click handler, so the handler doesn't depend on the index
        // later.
        const QString target = topics[std::size_t(index_ - 1)].title;
        previous_ = new HelpPageButton(QStringLiteral("Previous"), target, Symbol::chevronLeft, true, footer);
        connect(previous_, &QAbstractButton::clicked, this, [go, target] { go(target); });
        row->addWidget(previous_);
    }
    row->addStretch(1);
    // The size is made an int before 1 is taken off: with no topics the bound is -1 and the help
    // line is shown, where an unsigned 0 - 1 would wrap round and lead to reading past the list.
    if (index_ >= int(topics.size()) - 1) {
        helpLine_ = new QWidget(footer);
        auto* line = new QHBoxLayout(helpLine_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(textLabel(QStringLiteral("Need more help? Visit"), uiFont(12), Theme::axisText(), helpLine_));
        auto* link = new QLabel(helpLine_);
        link->setFont(uiFont(12));
        link->setObjectName(QStringLiteral("helpLink"));
        const QString label = readmeLinkLabel().toHtmlEscaped();
        if (const auto readme = readmeURL()) {
            link->setTextFormat(Qt::RichText);
            // The three values are filled in by one arg() call. Chained calls would search the
            // encoded address again and could take a "%20" in it for a place marker.
            link->setText(
                QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                    .arg(readme->toString(QUrl::FullyEncoded).toHtmlEscaped(), Theme::accent().name(), label));
            link->setCursor(Qt::PointingHandCursor);
            // QLabel emits linkActivated only while it isn't set to open external links itself,
            // which is its default.
            connect(
                link, &QLabel::linkActivated, link, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
        } else {
            // Without an address the label's words stand as plain text, so they aren't escaped
            // here.
            link->setTextFormat(Qt::PlainText);
            link->setText(readmeLinkLabel());
        }
        QPalette palette = link->palette();
        palette.setColor(QPalette::WindowText, Theme::accent());
        link->setPalette(palette);
        line->addWidget(link);
        row->addWidget(helpLine_);
    } else {
        const QString target = topics[std::size_t(index_ + 1)].title;
        next_ = new HelpPageButton(QStringLiteral("Next"), target, Symbol::chevronRight, false, footer);
        connect(next_, &QAbstractButton::clicked, this, [go, target] { go(target); });
        row->addWidget(next_);
    }
    return footer;
}

} // namespace tonvista
