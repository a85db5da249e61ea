#pragma once
// The first main window: the RTA panel (the engine's RTA channel, the main input unless
// another is chosen). Space starts and stops measuring; the engine's error message is
// shown as it changes.

#include <QMainWindow>

#include <optional>
#include <string>

namespace tonvista {

class MeterEngine;
class RTAPanelView;

class FirstMainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit FirstMainWindow(MeterEngine& engine, QWidget* parent = nullptr);
    ~FirstMainWindow() override;

    RTAPanelView& rtaPanel() { return *rta_; }

private:
    void engineChanged();
    void toggleMeasuring();

    MeterEngine& engine_;
    RTAPanelView* rta_;
    std::optional<std::string> shownError_;
};

} // namespace tonvista
