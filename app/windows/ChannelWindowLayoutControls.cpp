/*
 * Turns a channel's stored window layout into menu items and widgets, and the user's choices back
 * into edits of it. Option numbers link the two directions: 0 stands for an unset field and n for
 * the n-th enum case, both when showing and when storing. The callbacks hold copies of a small
 * object with an engine pointer and a channel identifier, so the engine must outlive the controls.
 * Menu items show the layout as it was when they were built, while widgets read it again after
 * each stored change with their signals blocked.
 */
#include "windows/ChannelWindowLayoutControls.h"

#include "engine/ChannelRegistry.h"
#include "engine/MeterEngine.h"
#include "kit/MenuText.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "windows/MainWindowLayoutMenu.h"
#include "windows/ModuleKinds.h"

#include "sonacore/Enum.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPointer>

namespace tonvista {

namespace {

template <class E>
QStringList enumOptions()
{
    // The extra first entry shifts the enum's values by one, which optionIndex and setOption take
    // into account. Names come from raw and values from cases, so the two arrays must keep the
    // same order.
    QStringList out{QStringLiteral("Same as Main Window")};
    for (std::string_view raw : sonacore::EnumTraits<E>::raw)
        out.append(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    return out;
}

// The option number is the position in cases plus one, so the third case gives 3. An unset field,
// or a value that matches no case, gives 0.
template <class E>
int optionIndex(const std::optional<E>& value)
{
    if (!value)
        return 0;
    const auto& cases = sonacore::EnumTraits<E>::cases;
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i] == *value)
            return static_cast<int>(i) + 1;
    return 0;
}

// The reverse of optionIndex: index 2 stores cases[1]. With three cases, index 4 fails the size
// test and the field keeps its value. Negative numbers are caught before the cast, where they
// would wrap to huge unsigned ones.
template <class E>
void setOption(std::optional<E>& value, int index)
{
    const auto& cases = sonacore::EnumTraits<E>::cases;
    if (index <= 0)
        value.reset();
    else if (static_cast<std::size_t>(index) <= cases.size())
        value = cases[static_cast<std::size_t>(index) - 1];
}

// Runs `refresh` after every change of the stored layouts, for as long as `widget` lives.
template <class Refresh>
void followLayouts(MeterEngine& engine, QWidget* widget, Refresh refresh)
{
    // Using the widget as the context object ends the connection when it is destroyed. Other
    // setting keys are ignored, so unrelated changes don't touch the control.
    QObject::connect(&engine.settings(), &EngineSettings::changed, widget, [refresh](SettingKey key) {
        if (key == SettingKey::channelWindowLayouts)
            refresh();
    });
    refresh();
}

} // namespace

QStringList arrangementOptions(LayoutArrangement field)
{
    switch (field) {
    case LayoutArrangement::graphOrientation:
        return enumOptions<GraphOrientation>();
    case LayoutArrangement::graphOrder:
        return enumOptions<GraphOrder>();
    case LayoutArrangement::levelHistoryPosition:
        return enumOptions<LevelHistoryPosition>();
    }
    return {};
}

int selectedArrangementOption(const ChannelWindowLayout& layout, LayoutArrangement field)
{
    switch (field) {
    case LayoutArrangement::graphOrientation:
        return optionIndex(layout.graphOrientation);
    case LayoutArrangement::graphOrder:
        return optionIndex(layout.graphOrder);
    case LayoutArrangement::levelHistoryPosition:
        return optionIndex(layout.levelHistoryPosition);
    }
    return 0;
}

void setArrangementOption(ChannelWindowLayout& layout, LayoutArrangement field, int index)
{
    switch (field) {
    case LayoutArrangement::graphOrientation:
        setOption(layout.graphOrientation, index);
        break;
    case LayoutArrangement::graphOrder:
        setOption(layout.graphOrder, index);
        break;
    case LayoutArrangement::levelHistoryPosition:
        setOption(layout.levelHistoryPosition, index);
        break;
    }
}

// A hidden module's toggle stays usable whatever the count. With one module shown, its own toggle
// is disabled and the others can still be switched on.
bool moduleToggleEnabled(const ChannelWindowLayout& layout, LayoutModuleFlag flag)
{
    return !(layout.*flag && layout.visibleModuleCount() == 1);
}

// ---- ChannelWindowLayoutControls

ChannelWindowLayoutControls::ChannelWindowLayoutControls(MeterEngine& engine, const QUuid& channelID)
    : engine_(&engine), channelID_(channelID)
{
}

ChannelWindowLayout ChannelWindowLayoutControls::layout() const
{
    return engine_->displays().windowLayout(channelID_);
}

void ChannelWindowLayoutControls::setModuleShown(LayoutModuleFlag flag, bool shown) const
{
    engine_->displays().editWindowLayout(channelID_, [flag, shown](ChannelWindowLayout& l) { l.*flag = shown; });
}

void ChannelWindowLayoutControls::chooseArrangement(LayoutArrangement field, int optionIndex) const
{
    engine_->displays().editWindowLayout(
        channelID_, [field, optionIndex](ChannelWindowLayout& l) { setArrangementOption(l, field, optionIndex); });
}

void ChannelWindowLayoutControls::resetToMainWindowLayout() const
{
    engine_->displays().resetWindowLayout(channelID_);
}

QAction* ChannelWindowLayoutControls::addModuleToggle(QMenu& menu, const QString& label, LayoutModuleFlag flag) const
{
    const ChannelWindowLayout current = layout();
    QAction* action = menu.addAction(label);
    action->setCheckable(true);
    action->setChecked(current.*flag);
    action->setEnabled(moduleToggleEnabled(current, flag));
    // The callback captures a copy, not this: populateChannelWindowLayoutMenu works with a local
    // object that is gone by the time the item is clicked.
    const ChannelWindowLayoutControls controls = *this;
    QObject::connect(
        action, &QAction::triggered, &menu, [controls, flag](bool checked) { controls.setModuleShown(flag, checked); });
    return action;
}

QMenu* ChannelWindowLayoutControls::addArrangementPicker(
    QMenu& menu, const QString& label, LayoutArrangement field) const
{
    QMenu* sub = menu.addMenu(label);
    auto* group = new QActionGroup(sub);
    group->setExclusive(true);
    // The position in this list is later passed to chooseArrangement as the option index, so
    // marking the texts must keep their order and number.
    const QStringList options = markedMenuTexts(arrangementOptions(field));
    const int selected = selectedArrangementOption(layout(), field);
    const ChannelWindowLayoutControls controls = *this;
    for (int i = 0; i < options.size(); ++i) {
        QAction* action = sub->addAction(options[i]);
        action->setCheckable(true);
        action->setChecked(i == selected);
        group->addAction(action);
        QObject::connect(
            action, &QAction::triggered, sub, [controls, field, i] { controls.chooseArrangement(field, i); });
    }
    return sub;
}

QCheckBox* ChannelWindowLayoutControls::moduleToggle(const QString& title, LayoutModuleFlag flag, QWidget* parent) const
{
    auto* box = new QCheckBox(title, parent);
    const ChannelWindowLayoutControls controls = *this;
    // A weak pointer, because the write in the handler below can notify other listeners before it
    // returns, and one of them may delete the box.
    QPointer<QCheckBox> guard(box);
    QObject::connect(box, &QCheckBox::toggled, box, [controls, flag, guard](bool on) {
        controls.setModuleShown(flag, on);
        // A change the edit rule dropped puts the box back to what is stored.
        if (guard && guard->isChecked() != controls.layout().*flag) {
            // Without the blocker, setChecked would emit toggled and enter this handler again with
            // another write.
            const QSignalBlocker block(guard.data());
            guard->setChecked(controls.layout().*flag);
        }
    });
    followLayouts(*engine_, box, [controls, flag, guard] {
        if (!guard)
            return;
        const ChannelWindowLayout current = controls.layout();
        const QSignalBlocker block(guard.data());
        guard->setChecked(current.*flag);
        // Each box works this out for itself: with two modules shown, hiding one disables the box
        // of the other on its next refresh.
        guard->setEnabled(moduleToggleEnabled(current, flag));
    });
    return box;
}

QComboBox* ChannelWindowLayoutControls::arrangementPicker(LayoutArrangement field, QWidget* parent) const
{
    auto* combo = new QComboBox(parent);
    combo->addItems(arrangementOptions(field));
    const ChannelWindowLayoutControls controls = *this;
    QPointer<QComboBox> guard(combo);
    // activated reports a choice by the user, not a call of setCurrentIndex, so following the
    // stored layout doesn't write it back.
    QObject::connect(combo, &QComboBox::activated, combo,
        [controls, field](int index) { controls.chooseArrangement(field, index); });
    followLayouts(*engine_, combo, [controls, field, guard] {
        if (!guard)
            return;
        const QSignalBlocker block(guard.data());
        guard->setCurrentIndex(selectedArrangementOption(controls.layout(), field));
    });
    return combo;
}

// ---- The Layout menu

void populateChannelWindowLayoutMenu(QMenu& menu, MeterEngine& engine, const QUuid& channelID)
{
    menu.clear();
    // clear() deletes the actions the menu owns but not the submenus, which are child widgets;
    // left alone, they would pile up at each opening. deleteLater puts the deletion off until
    // control returns to the event loop.
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    const ChannelWindowLayoutControls controls(engine, channelID);
    const QStringList labels = layoutMenuLabels(QStringLiteral("Reset to Main Window Layout"));
    // Labels are used up in order, so the calls below must follow the order of layoutMenuLabels.
    // With four module kinds, 0 to 3 go to the toggles, 4 to 6 to the pickers and 7 to the reset
    // item.
    qsizetype next = 0;

    menu.addSection(QStringLiteral("Show"));
    for (const ModuleKind& kind : moduleKinds())
        controls.addModuleToggle(menu, labels[next++], kind.channelWindowFlag);
    menu.addSeparator();
    controls.addArrangementPicker(menu, labels[next++], LayoutArrangement::graphOrientation);
    controls.addArrangementPicker(menu, labels[next++], LayoutArrangement::graphOrder);
    controls.addArrangementPicker(menu, labels[next++], LayoutArrangement::levelHistoryPosition);
    menu.addSeparator();
    menu.addAction(labels[next++], &menu, [controls] { controls.resetToMainWindowLayout(); });
}

BorderlessMenuButton* makeChannelWindowLayoutMenu(MeterEngine& engine, const QUuid& channelID, QWidget* parent)
{
    auto* button = new BorderlessMenuButton(parent);
    auto* menu = new QMenu(button);
    button->setFont(uiFont(12));
    button->setSymbol(Symbol::rectangle3Group);
    button->setText(QStringLiteral("Layout"));
    button->setLabelColor(Theme::axisText());
    button->setToolTip(QStringLiteral("Choose which modules this window shows and how they're arranged"));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMenu(menu);
    MeterEngine* enginePointer = &engine;
    QObject::connect(menu, &QMenu::aboutToShow, button,
        [menu, enginePointer, channelID] { populateChannelWindowLayoutMenu(*menu, *enginePointer, channelID); });
    populateChannelWindowLayoutMenu(*menu, engine, channelID);
    return button;
}

} // namespace tonvista
