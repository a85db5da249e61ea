/*
 * Turns the module table and the engine's settings into menu items, and writes each choice
 * straight into the setting or layout preset it stands for. layoutMenuLabels lays the titles out
 * in one fixed order and populateLayoutMenu takes them by a running index, so both must be changed
 * together. The menu's connections hold the engine and its settings by reference, so the engine
 * must outlive the button and its menu.
 */
#include "windows/MainWindowLayoutMenu.h"

#include "engine/MeterEngine.h"
#include "kit/MenuText.h"
#include "kit/UiFont.h"
#include "windows/ModuleKinds.h"

#include "sonacore/Enum.h"

#include <QActionGroup>
#include <QMenu>

namespace tonvista {

namespace {

// Raw enum texts as UTF-8, in the order of EnumTraits; addPicker relies on text i belonging to
// case i.
template <class E>
QStringList rawTexts()
{
    QStringList out;
    for (std::string_view raw : sonacore::EnumTraits<E>::raw)
        out << QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    return out;
}

// A submenu labelled `label` with one checkable item per case of E, the current one checked;
// choosing one writes it through `setting`.
template <class E>
void addPicker(QMenu& menu, const QString& label, Setting<E>& setting)
{
    QMenu* sub = menu.addMenu(label);
    auto* group = new QActionGroup(sub);
    group->setExclusive(true);
    const QStringList labels = markedMenuTexts(rawTexts<E>());
    for (std::size_t i = 0; i < sonacore::EnumTraits<E>::cases.size(); ++i) {
        const E value = sonacore::EnumTraits<E>::cases[i];
        QAction* action = sub->addAction(labels[static_cast<qsizetype>(i)]);
        action->setCheckable(true);
        action->setChecked(setting() == value);
        group->addAction(action);
        // `value` is copied because it is a loop local, while `setting` is a reference into the
        // engine's settings. With the submenu as context, the connection ends when that submenu is
        // deleted.
        QObject::connect(action, &QAction::triggered, sub, [&setting, value] { setting.set(value); });
    }
}

} // namespace

// All titles are marked in one call, so that their letters are chosen against each other; `last`
// goes through it too.
QStringList layoutMenuLabels(const QString& last)
{
    QStringList titles;
    for (const ModuleKind& kind : moduleKinds())
        titles << kind.title.toString();
    titles << QStringLiteral("RTA & Spectrogram") << QStringLiteral("Graph Order")
           << QStringLiteral("Level History Position") << last;
    return markedMenuTexts(titles);
}

void populateLayoutMenu(QMenu& menu, MeterEngine& engine)
{
    menu.clear();
    // clear() leaves the submenus alive, since they are child widgets of the menu, and they would
    // pile up with each rebuild. Deletion waits for the event loop, so nothing still running in an
    // old submenu loses its object.
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    EngineSettings& s = engine.settings();
    const QStringList labels = layoutMenuLabels(QStringLiteral("Quick Layouts"));
    // With four modules, labels 0 to 3 are theirs, 4 to 6 the three graph and history pickers, and
    // 7 the Quick Layouts.
    qsizetype next = 0;

    menu.addSection(QStringLiteral("Modules"));
    for (const ModuleKind& kind : moduleKinds())
        addPicker(menu, labels[next++], placementSetting(s, kind.module));
    menu.addSeparator();
    addPicker(menu, labels[next++], s.graphOrientation);
    addPicker(menu, labels[next++], s.graphOrder);
    addPicker(menu, labels[next++], s.levelHistoryPosition);
    menu.addSeparator();
    QMenu* quick = menu.addMenu(labels[next++]);
    const QStringList presets = markedMenuTexts(rawTexts<LayoutPreset>());
    for (std::size_t i = 0; i < sonacore::EnumTraits<LayoutPreset>::cases.size(); ++i) {
        const LayoutPreset preset = sonacore::EnumTraits<LayoutPreset>::cases[i];
        QAction* action = quick->addAction(presets[static_cast<qsizetype>(i)]);
        // A preset is an action and not a state, so these items carry no check mark.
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
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, button, [&engine, menu] { populateLayoutMenu(*menu, engine); });
    populateLayoutMenu(*menu, engine);
    return button;
}

} // namespace tonvista
