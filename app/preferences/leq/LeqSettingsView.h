#pragma once
// The settings window's "Leq" tab: the weighting and integration time of the user-definable
// Leq. A choice is stored at once; the running meters take it only on "Apply", which
// restarts their Leq accumulation (the next Start uses the stored choice anyway).

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QPushButton;

namespace tonvista {

class MeterEngine;

struct LeqIntegrationPreset {
    QString label;
    double seconds = 0.0;
};

// "1 sec" … "24 hours", in the order the picker lists them.
const std::vector<LeqIntegrationPreset>& leqIntegrationPresets();
// The entry standing for `seconds`, none for a time that is not in the list.
std::optional<int> leqIntegrationIndex(const std::vector<LeqIntegrationPreset>& presets, double seconds);

class LeqSettingsView final : public QWidget {
    Q_OBJECT

public:
    LeqSettingsView(MeterEngine& engine, std::vector<LeqIntegrationPreset> presets = leqIntegrationPresets(),
        QWidget* parent = nullptr);

    QComboBox* weightingPicker() const noexcept { return weighting_; }
    QComboBox* integrationPicker() const noexcept { return integration_; }
    QPushButton* applyButton() const noexcept { return apply_; }

private:
    void refresh();

    MeterEngine& engine_;
    std::vector<LeqIntegrationPreset> presets_;
    QComboBox* weighting_;
    QComboBox* integration_;
    QPushButton* apply_;
};

} // namespace tonvista
