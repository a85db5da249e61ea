#pragma once
// The controls that edit one channel's window layout: a toggle per module and a picker per
// arrangement setting, and the channel window's "Layout" menu that gathers them with "Reset
// to Main Window Layout". They keep nothing of their own: every read goes to the engine's
// windowLayout(for the channel) and every change goes through the registry's edit rule
// (editWindowLayout), which refuses to hide the last shown module. Titles are the caller's,
// shown as given, so the settings window builds the same controls with titles of its own.
//
// Two forms of each control: menu items (checkable actions and submenus, made afresh each
// time the menu opens) and widgets (a check box, a combo box) that follow every change of
// the stored layouts.

#include "engine/settings/ChannelWindowLayout.h"
#include "kit/BorderlessMenuButton.h"

#include <QString>
#include <QStringList>
#include <QUuid>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;

namespace tonvista {

class MeterEngine;

// One of the four module flags of a layout.
using LayoutModuleFlag = bool ChannelWindowLayout::*;

// One of the three arrangement fields of a layout.
enum class LayoutArrangement { graphOrientation, graphOrder, levelHistoryPosition };

// The picker's options: "Same as Main Window", then the field's values as stored.
QStringList arrangementOptions(LayoutArrangement field);
// The index of the selected option in arrangementOptions (0: the field is unset).
int selectedArrangementOption(const ChannelWindowLayout& layout, LayoutArrangement field);
// The layout with the field set to option `index` (0 unsets it; an index past the options
// leaves the layout as it is).
void setArrangementOption(ChannelWindowLayout& layout, LayoutArrangement field, int index);
// A module toggle can be used unless it is the last module shown.
bool moduleToggleEnabled(const ChannelWindowLayout& layout, LayoutModuleFlag flag);

class ChannelWindowLayoutControls final {
public:
    ChannelWindowLayoutControls(MeterEngine& engine, const QUuid& channelID);

    const QUuid& channelID() const { return channelID_; }
    ChannelWindowLayout layout() const;

    // Changes through the edit rule.
    void setModuleShown(LayoutModuleFlag flag, bool shown) const;
    void chooseArrangement(LayoutArrangement field, int optionIndex) const;
    void resetToMainWindowLayout() const;

    // ---- Menu items, for the layout as it is now

    // A checkable item, checked while the module is shown, disabled while it is the last one.
    // `label` is a menu text ("&" marks the letter that picks it).
    QAction* addModuleToggle(QMenu& menu, const QString& label, LayoutModuleFlag flag) const;
    // A submenu labelled `label`, one checkable item per option (each with a letter of its
    // own), the current one checked.
    QMenu* addArrangementPicker(QMenu& menu, const QString& label, LayoutArrangement field) const;

    // ---- Widgets, kept in step with the stored layouts

    QCheckBox* moduleToggle(const QString& title, LayoutModuleFlag flag, QWidget* parent) const;
    QComboBox* arrangementPicker(LayoutArrangement field, QWidget* parent) const;

private:
    MeterEngine* engine_;
    QUuid channelID_;
};

// Fills `menu` with the channel window's Layout items for the channel's current layout.
void populateChannelWindowLayoutMenu(QMenu& menu, MeterEngine& engine, const QUuid& channelID);

// The channel window's "Layout" menu button (ChannelWindowLayoutMenu): the symbol and
// "Layout" in the axis-text colour, borderless at its natural size; its menu is made afresh
// each time it opens.
BorderlessMenuButton* makeChannelWindowLayoutMenu(MeterEngine& engine, const QUuid& channelID, QWidget* parent);

} // namespace tonvista
