#pragma once
// The profiles menu, kept in step with the profile store: one checkable item per profile (the
// active one checked; choosing any item loads that profile), then, for the menu bar's
// "Profiles" menu, the save item "Save to "{name}"" (Ctrl+Alt+S, disabled without an active
// profile) and "Manage Profiles…"; the toolbar's profile menu has the profile items and
// "Manage Profiles…" alone.
//
// The items are made again when the store's list changes (after the signal, never inside it,
// so that a choice that reloads the list does not delete the item it came from) and before
// the menu opens; the save item's title and state follow the store at once, so its shortcut
// works while the menu is closed. Profile names are shown as they are ("&" doubled) and
// picked by no letter; "Save" (S) and "Manage Profiles…" (M) have theirs.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;

namespace tonvista {

class ProfileStore;
class ProfileTarget;

// A profile name as the text of a menu item or button (past 80 characters shortened in the
// middle with "…").
QString profileMenuText(const QString& name);
// The save item's title: "Save to "{name}"", or "Save to Current Profile" without a profile.
QString saveToProfileTitle(const std::optional<QString>& activeProfileName);

class ProfilesMenu final : public QObject {
    Q_OBJECT

public:
    enum class Kind {
        menuBar, // "No Saved Profiles" when empty, the save item, "Manage Profiles…"
        toolbar, // the profiles, a divider only when there are any, "Manage Profiles…"
    };

    // Fills `menu` (which it does not own; it lives as long as the menu does).
    // `manageProfiles` opens the settings window.
    ProfilesMenu(
        QMenu& menu, ProfileTarget& target, ProfileStore& store, Kind kind, std::function<void()> manageProfiles);

    QMenu& menu() const { return menu_; }
    // The save item (menu bar kind only; nullptr for the toolbar's).
    QAction* saveAction() const { return saveAction_; }
    QAction* manageAction() const { return manageAction_; }

    // Makes the profile items again now (done before the menu opens and after the store's
    // list changed).
    void rebuild();

private:
    void storeChanged();
    void updateSaveAction();

    QMenu& menu_;
    ProfileTarget& target_;
    ProfileStore& store_;
    Kind kind_;
    QAction* divider_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* manageAction_ = nullptr;
    QList<QAction*> profileItems_;
    bool rebuildPending_ = false;
};

// The menu bar's "Profiles" menu, added to `bar`.
ProfilesMenu* addProfilesCommands(
    QMenuBar& bar, ProfileTarget& target, ProfileStore& store, std::function<void()> manageProfiles);

} // namespace tonvista
