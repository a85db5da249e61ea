#include "windows/MainWindowLayoutMenu.h"

#include "engine/MeterEngine.h"
#include "kit/UiFont.h"
#include "windows/ModuleKinds.h"

#include "sonacore/Enum.h"

#include <QActionGroup>
#include <QMenu>

namespace tonvista {

namespace {

QString actionText(std::string_view raw)
{
    // Menu texts take "&" as a mnemonic mark.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).replace(u'&', QStringLiteral("&&"));
}

// A submenu titled `title` with one checkable item per case of E, the current one checked;
// choosing one writes it through `setting`.
template <class E>
void addPicker(QMenu& menu, const QString& title, Setting<E>& setting)
{
    QMenu* sub = menu.addMenu(actionText(title.toStdString()));
    auto* group = new QActionGroup(sub);
    group->setExclusive(true);
    for (std::size_t i = 0; i < sonacore::EnumTraits<E>::cases.size(); ++i) {
        const E value = sonacore::EnumTraits<E>::cases[i];
        QAction* action = sub->addAction(actionText(sonacore::EnumTraits<E>::raw[i]));
        action->setCheckable(true);
        action->setChecked(setting() == value);
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, sub, [&setting, value] { setting.set(value); });
    }
}

} // namespace

void populateLayoutMenu(QMenu& menu, MeterEngine& engine)
{
    menu.clear();
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    EngineSettings& s = engine.settings();
    menu.addSection(QStringLiteral("Modules"));
    for (const ModuleKind& kind : moduleKinds())
        addPicker(menu, kind.title.toString(), placementSetting(s, kind.module));
    menu.addSeparator();
    addPicker(menu, QStringLiteral("RTA & Spectrogram"), s.graphOrientation);
    addPicker(menu, QStringLiteral("Graph Order"), s.graphOrder);
    addPicker(menu, QStringLiteral("Level History Position"), s.levelHistoryPosition);
    menu.addSeparator();
    QMenu* quick = menu.addMenu(QStringLiteral("Quick Layouts"));
    for (std::size_t i = 0; i < sonacore::EnumTraits<LayoutPreset>::cases.size(); ++i) {
        const LayoutPreset preset = sonacore::EnumTraits<LayoutPreset>::cases[i];
        QAction* action = quick->addAction(actionText(sonacore::EnumTraits<LayoutPreset>::raw[i]));
        QObject::connect(action, &QAction::triggered, quick, [&engine, preset] { engine.applyLayoutPreset(preset); });
    }
}

BorderlessMenuButton* makeMainWindowLayoutMenu(MeterEngine& engine, QWidget* parent)
{
    auto* button = new BorderlessMenuButton(parent);
    button->setFont(uiFont(12));
    button->setSymbol(Symbol::rectangle3Group);
    button->setText(QStringLiteral("Layout"));
    button->setToolTip(QStringLiteral("Choose where each module goes and how the main window is arranged"));
    button->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, button, [&engine, menu] { populateLayoutMenu(*menu, engine); });
    populateLayoutMenu(*menu, engine);
    return button;
}

} // namespace tonvista
