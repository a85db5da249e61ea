#pragma once
// One help page: the topic's symbol and title, its summary, its blocks, a divider and the
// footer with the page buttons to the previous and next topics (the last topic shows where
// to find more help instead of "Next"). A new page is made for each topic shown, so a page
// always opens at its top.

#include "help/HelpContent.h"

#include <QScrollArea>

namespace tonvista {

class HelpNavigation;
class HelpPageButton;

class HelpTopicView final : public QScrollArea {
    Q_OBJECT

public:
    HelpTopicView(const HelpTopic& topic, HelpNavigation& navigation, QWidget* parent = nullptr);

    const QString& title() const noexcept { return title_; }
    // The topic's position in allHelpTopics(); 0 when it is not there.
    int index() const noexcept { return index_; }
    // The footer's page buttons, none where the footer has none.
    HelpPageButton* previousButton() const noexcept { return previous_; }
    HelpPageButton* nextButton() const noexcept { return next_; }
    // The "Need more help?" line of the last page, none elsewhere.
    QWidget* helpLine() const noexcept { return helpLine_; }

private:
    QWidget* makeFooter(QWidget* parent);

    QString title_;
    int index_ = 0;
    HelpNavigation& navigation_;
    HelpPageButton* previous_ = nullptr;
    HelpPageButton* next_ = nullptr;
    QWidget* helpLine_ = nullptr;
};

} // namespace tonvista
