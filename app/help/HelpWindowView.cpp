/*
 * Builds a two-pane window in which a HelpNavigation holds the one selection and both panes follow
 * it. A click in the sidebar goes through sidebarSelectionChanged to navigation_, whose signal
 * comes back to selectionChanged; that method marks the matching row and replaces the page. A
 * selection set directly on navigation_ takes the same way back, so neither pane changes the other
 * itself. Rows and navigation are matched by topic title, which therefore has to be unique across
 * the groups. The constructor ends with a direct call to selectionChanged, which needs the
 * sidebar's rows and the detail layout to be in place.
 */
#include "help/HelpWindowView.h"

#include "help/HelpContent.h"
#include "help/HelpNavigation.h"
#include "help/HelpTopicView.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace tonvista {

namespace {

constexpr int titleRole = Qt::UserRole;

} // namespace

// The splitter has to exist before sidebar_ and detail_, since both are created as its children,
// and a QSplitter takes children in the order they are created: the sidebar becomes index 0 and
// the detail pane index 1. The stretch factors and sizes set below rely on those indexes.
HelpWindowView::HelpWindowView(QWidget* parent)
    : QWidget(parent)
    , navigation_(new HelpNavigation(this))
    , splitter_(new QSplitter(Qt::Horizontal, this))
    , sidebar_(new QTreeWidget(splitter_))
    , detail_(new QWidget(splitter_))
    , placeholder_(new QLabel(QStringLiteral("Choose a topic"), detail_))
{
    setWindowTitle(QStringLiteral("Tonvista Help"));
    setMinimumSize(640, 420);
    resize(920, 680);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);

    sidebar_->setHeaderHidden(true);
    sidebar_->setRootIsDecorated(false);
    // Stops the user from folding a group; expandAll() below still works, as it is a call from
    // code.
    sidebar_->setItemsExpandable(false);
    sidebar_->setIndentation(0);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setIconSize(QSize(symbolPixelSize(13), symbolPixelSize(13)));
    QPalette sidebarPalette = sidebar_->palette();
    sidebarPalette.setColor(QPalette::Base, Theme::panelBackground());
    // A quiet selection, on which the accent-coloured symbols still show.
    QColor selection = Theme::accent();
    selection.setAlphaF(0.3f);
    // Both groups get the same colours, so the selected row looks alike whether or not the window
    // has the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        sidebarPalette.setColor(group, QPalette::Highlight, selection);
        sidebarPalette.setColor(group, QPalette::HighlightedText, Theme::primaryText());
    }
    sidebar_->setPalette(sidebarPalette);
    for (const HelpGroup& group : helpGroups()) {
        auto* section = new QTreeWidgetItem(sidebar_, QStringList{group.title});
        // Leaving out Qt::ItemIsSelectable keeps group headings out of the selection, so
        // sidebarSelectionChanged meets only rows that carry a titleRole value.
        section->setFlags(Qt::ItemIsEnabled);
        section->setFont(0, uiFont(11, QFont::DemiBold));
        section->setForeground(0, Theme::axisText());
        section->setSizeHint(0, QSize(0, 24));
        for (const HelpTopic& topic : group.topics) {
            auto* row = new QTreeWidgetItem(section, QStringList{topic.title});
            // The key that sidebarSelectionChanged passes to the navigation and that
            // selectionChanged compares with the topic's title.
            row->setData(0, titleRole, topic.title);
            row->setFont(0, uiFont(13));
            if (const auto symbol = symbolNamed(topic.symbol))
                row->setIcon(0, symbolIcon(*symbol, Theme::accent()));
            row->setSizeHint(0, QSize(0, 22));
        }
    }
    // Has to follow the filling of the tree, because new items start collapsed and the user cannot
    // open them.
    sidebar_->expandAll();
    // As wide as its longest title (icon and the item's margins included), with room for a
    // scroll bar in a short window.
    int widestRow = 0;
    // The iterator walks headings and topic rows alike, each measured in its own font, so a long
    // group title can set the width too.
    for (QTreeWidgetItemIterator it(sidebar_); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        int width = QFontMetrics(item->font(0)).horizontalAdvance(item->text(0));
        if (!item->icon(0).isNull())
            width += sidebar_->iconSize().width() + 4;
        widestRow = std::max(widestRow, width);
    }
    const int itemMargins = 2 * (sidebar_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, sidebar_) + 1);
    const int scrollBar = sidebar_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sidebar_);
    // With a widest row of 200, margins of 6, no frame and a scroll bar of 16, this gives 230; a
    // widest row of 120 gives 150, which is raised to 190.
    const int sidebarWidth = std::max(190, widestRow + itemMargins + 2 * sidebar_->frameWidth() + scrollBar + 8);
    sidebar_->setMinimumWidth(sidebarWidth);
    // The maximum never falls below the minimum: a width of 230 can be dragged out to 280, while a
    // width of 300 makes both limits 300 and so fixes the sidebar.
    sidebar_->setMaximumWidth(std::max(280, sidebarWidth));
    connect(sidebar_, &QTreeWidget::itemSelectionChanged, this, &HelpWindowView::sidebarSelectionChanged);

    QPalette detailPalette = detail_->palette();
    detailPalette.setColor(QPalette::Window, Theme::background());
    detail_->setPalette(detailPalette);
    // A plain child widget does not paint its palette's Window colour unless this is on.
    detail_->setAutoFillBackground(true);
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setFont(uiFont(13));
    QPalette placeholderPalette = placeholder_->palette();
    placeholderPalette.setColor(QPalette::WindowText, Theme::axisText());
    placeholder_->setPalette(placeholderPalette);
    detailLayout->addWidget(placeholder_);

    // The sidebar keeps its width when the window grows or shrinks, and the detail pane takes the
    // difference.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarWidth, 920 - sidebarWidth});

    connect(navigation_, &HelpNavigation::selectionChanged, this, &HelpWindowView::selectionChanged);
    // The connection reports later changes only; this call brings the panes in line with the
    // navigation's state at the start.
    selectionChanged();
}

HelpWindowView::~HelpWindowView() = default;

void HelpWindowView::sidebarSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = sidebar_->selectedItems();
    // Even in single-selection mode a Ctrl+click on the selected row clears it, which leads back
    // to the placeholder.
    if (selected.isEmpty())
        navigation_->setSelection(std::nullopt);
    else
        navigation_->setSelection(selected.front()->data(0, titleRole).toString());
}

void HelpWindowView::selectionChanged()
{
    const std::optional<QString>& selection = navigation_->selection();
    // No selection and a title for which the lookup gives null end alike: no row is marked and the
    // placeholder shows.
    const HelpTopic* topic = selection ? helpTopicTitled(*selection) : nullptr;

    {
        // The sidebar follows the selection without answering its own change.
        const QSignalBlocker blocker(sidebar_);
        // With signals on, this would report an empty selection, and sidebarSelectionChanged would
        // reset the navigation to nullopt in the middle of the update.
        sidebar_->clearSelection();
        for (int g = 0; topic && g < sidebar_->topLevelItemCount(); ++g) {
            QTreeWidgetItem* section = sidebar_->topLevelItem(g);
            for (int t = 0; t < section->childCount(); ++t)
                if (section->child(t)->data(0, titleRole).toString() == topic->title) {
                    sidebar_->setCurrentItem(section->child(t));
                    section->child(t)->setSelected(true);
                    if (sidebar_->isVisible())
                        sidebar_->scrollToItem(section->child(t));
                }
        }
    }

    // Each topic gets a page of its own, which opens at its top. The old page may be the
    // sender (its page button), so it goes once control is back in the event loop.
    if (page_) {
        // The old page lives on until the event loop deletes it; hidden, it takes no room in the
        // layout beside the new page or the placeholder.
        page_->hide();
        page_->deleteLater();
        page_ = nullptr;
    }
    placeholder_->setVisible(topic == nullptr);
    if (topic) {
        // The page keeps to the same navigation object as the sidebar, so a topic chosen from
        // within it also arrives here. The placeholder stays in the layout, hidden, while a page
        // is shown.
        page_ = new HelpTopicView(*topic, *navigation_, detail_);
        detail_->layout()->addWidget(page_);
    }
    sidebar_->viewport()->update();
}

} // namespace tonvista
