#pragma once
// The help window, "Tonvista Help": a sidebar of the help's groups and topics beside the
// page of the topic chosen. The sidebar and the page follow the window's HelpNavigation;
// with nothing chosen the page reads "Choose a topic".

#include <QWidget>

class QLabel;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace tonvista {

class HelpNavigation;
class HelpTopicView;

class HelpWindowView final : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindowView(QWidget* parent = nullptr);
    ~HelpWindowView() override;

    HelpNavigation& navigation() { return *navigation_; }
    QTreeWidget& sidebar() { return *sidebar_; }
    // The page shown; none while nothing is chosen.
    HelpTopicView* page() const noexcept { return page_; }
    // The "Choose a topic" placeholder (hidden while a page is shown).
    QLabel& placeholder() { return *placeholder_; }

private:
    void selectionChanged();
    void sidebarSelectionChanged();

    HelpNavigation* navigation_;
    QSplitter* splitter_;
    QTreeWidget* sidebar_;
    QWidget* detail_;
    QLabel* placeholder_;
    HelpTopicView* page_ = nullptr;
};

} // namespace tonvista
