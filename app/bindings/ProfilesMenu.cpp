#include "bindings/ProfilesMenu.h"

#include "engine/profiles/ProfileStore.h"
#include "engine/profiles/ProfileTarget.h"
#include "kit/MenuText.h"

#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace tonvista {

namespace {

// A name of any length as a menu shows it: past 80 characters, its start and end around
// "…", so that a menu stays within the screen.
QString shortProfileName(const QString& name)
{
    constexpr qsizetype longest = 80;
    if (name.size() <= longest)
        return name;
    qsizetype head = longest / 2;
    qsizetype tail = longest / 2 - 1;
    if (name[head - 1].isHighSurrogate()) // never half a character
        --head;
    if (name[name.size() - tail].isLowSurrogate())
        --tail;
    return name.left(head) + QChar(0x2026) + name.right(tail);
}

} // namespace

QString profileMenuText(const QString& name)
{
    return plainMenuText(shortProfileName(name));
}

QString saveToProfileTitle(const std::optional<QString>& activeProfileName)
{
    if (!activeProfileName)
        return QStringLiteral("Save to Current Profile");
    return QStringLiteral("Save to \"%1\"").arg(shortProfileName(*activeProfileName));
}

ProfilesMenu::ProfilesMenu(
    QMenu& menu, ProfileTarget& target, ProfileStore& store, Kind kind, std::function<void()> manageProfiles)
    : QObject(&menu), menu_(menu), target_(target), store_(store), kind_(kind)
{
    divider_ = menu_.addSeparator();
    if (kind_ == Kind::menuBar) {
        saveAction_ = menu_.addAction(QString());
        saveAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
        connect(saveAction_, &QAction::triggered, this, [this] {
            // Overwrites the active profile without asking; nothing without one.
            if (const auto name = store_.activeProfileName())
                store_.saveCurrent(target_, *name);
        });
    }
    manageAction_ = menu_.addAction(QStringLiteral("&Manage Profiles\u2026"));
    connect(manageAction_, &QAction::triggered, this, [manageProfiles = std::move(manageProfiles)] {
        if (manageProfiles)
            manageProfiles();
    });
    connect(&menu_, &QMenu::aboutToShow, this, [this] {
        if (rebuildPending_)
            rebuild();
    });
    connect(&store_, &ProfileStore::changed, this, &ProfilesMenu::storeChanged);
    rebuild();
}

void ProfilesMenu::storeChanged()
{
    updateSaveAction();
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_)
            rebuild();
    });
}

void ProfilesMenu::updateSaveAction()
{
    if (!saveAction_)
        return;
    const auto& active = store_.activeProfileName();
    // "Save" picks it; the profile's name is shown as it is.
    saveAction_->setText(u'&' + plainMenuText(saveToProfileTitle(active)));
    saveAction_->setEnabled(active.has_value());
}

void ProfilesMenu::rebuild()
{
    rebuildPending_ = false;
    for (QAction* item : std::as_const(profileItems_)) {
        menu_.removeAction(item);
        item->deleteLater(); // it may be the one whose choice led here
    }
    profileItems_.clear();

    const auto& profiles = store_.profiles();
    if (profiles.empty() && kind_ == Kind::menuBar) {
        auto* empty = new QAction(QStringLiteral("No Saved Profiles"), this);
        empty->setEnabled(false);
        profileItems_ << empty;
    }
    for (const SettingsProfile& profile : profiles) {
        auto* item = new QAction(profileMenuText(profile.name), this);
        item->setCheckable(true);
        item->setChecked(store_.activeProfileName() == profile.name);
        connect(item, &QAction::triggered, this, [this, name = profile.name] {
            // The listed copy, checked or not: choosing the active one applies it again.
            if (const SettingsProfile* listed = store_.profileNamed(name))
                store_.load(*listed, target_);
            else
                rebuild(); // gone meanwhile; the menu shows what is there
        });
        profileItems_ << item;
    }
    menu_.insertActions(divider_, profileItems_);
    divider_->setVisible(kind_ == Kind::menuBar || !profiles.empty());
    updateSaveAction();
}

ProfilesMenu* addProfilesCommands(
    QMenuBar& bar, ProfileTarget& target, ProfileStore& store, std::function<void()> manageProfiles)
{
    QMenu* menu = bar.addMenu(QStringLiteral("&Profiles"));
    return new ProfilesMenu(*menu, target, store, ProfilesMenu::Kind::menuBar, std::move(manageProfiles));
}

} // namespace tonvista
