#pragma once
// A module in a window of its own (the module's placement is "Separate Window"): its panel
// with no fixed channel and no maximize toggle, over the theme's backdrop. The window keeps
// itself in step with the placement:
//   - once it is on screen, and whenever the placement changes, it closes itself unless the
//     placement is "Separate Window", and closes itself as a duplicate when another shown
//     window already carries its title;
//   - when the user closes it, its module goes back to the main window, unless the
//     application is quitting (AppTermination) or it closed as a duplicate.
// Deleted when closed.

#include "windows/ModuleKinds.h"

#include <QWidget>

namespace tonvista {

class AppWindows;
class MeterEngine;
class ModulePanel;

class ModuleWindow final : public QWidget {
    Q_OBJECT

public:
    // Joins `windows`, where it also looks for a duplicate.
    ModuleWindow(MeterEngine& engine, AppWindows& windows, StandaloneModule module, QWidget* parent = nullptr);

    StandaloneModule module() const { return module_; }
    ModulePanel* panel() const { return panel_; }
    bool isClosingAsDuplicate() const { return closingAsDuplicate_; }

    // Closes the window when its placement is not "Separate Window" or another shown window
    // carries its title; nothing before it is on screen.
    void enforce();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MeterEngine& engine_;
    AppWindows& windows_;
    StandaloneModule module_;
    ModulePanel* panel_;
    bool attached_ = false;
    bool closingAsDuplicate_ = false;
};

} // namespace tonvista
