/*
 * Builds the Leq page and ties its two pickers to the engine's settings. A choice is written to
 * the settings, whose changed signal leads back to refresh(), which sets the pickers from what is
 * stored. The button passes the stored pair to the engine, so the pickers are never read as the
 * source of truth.
 */
#include "preferences/leq/LeqSettingsView.h"

#include "engine/MeterEngine.h"
#include "preferences/form/SettingsForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>

namespace tonvista {

namespace {

// Same order as the "A", "C", "Z" items added in the constructor: the picker's index is used
// directly as an index here.
constexpr std::array weightings{sonacore::Weighting::a, sonacore::Weighting::c, sonacore::Weighting::z};

} // namespace

const std::vector<LeqIntegrationPreset>& leqIntegrationPresets()
{
    static const std::vector<LeqIntegrationPreset> presets{
        {QStringLiteral("1 sec"), 1},
        {QStringLiteral("10 sec"), 10},
        {QStringLiteral("1 min"), 60},
        {QStringLiteral("15 min"), 900},
        {QStringLiteral("1 hour"), 3600},
        {QStringLiteral("8 hours"), 28800},
        {QStringLiteral("24 hours"), 86400},
    };
    return presets;
}

std::optional<int> leqIntegrationIndex(const std::vector<LeqIntegrationPreset>& presets, double seconds)
{
    // Exact comparison, with no nearest match: 60 gives index 2, while 90 gives none.
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].seconds == seconds)
            return static_cast<int>(i);
    return std::nullopt;
}

LeqSettingsView::LeqSettingsView(MeterEngine& engine, std::vector<LeqIntegrationPreset> presets, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , presets_(std::move(presets))
    , weighting_(new QComboBox)
    , integration_(new QComboBox)
    , apply_(new QPushButton(QStringLiteral("Apply")))
{
    auto* form = new SettingsForm(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form);

    QVBoxLayout* section = form->addSection(QStringLiteral("User-Definable Leq"));
    auto* fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fields->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    for (const QString& text : {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("Z")})
        weighting_->addItem(text);
    for (const LeqIntegrationPreset& preset : presets_)
        integration_->addItem(preset.label);
    // Keeps the wheel for scrolling the page, so passing over a picker does not change the stored
    // choice.
    guardWheel(*weighting_);
    guardWheel(*integration_);
    weighting_->setMinimumWidth(140);
    integration_->setMinimumWidth(140);
    // Stored at once; the running meters wait for "Apply".
    connect(weighting_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(weightings.size()))
            engine_.settings().leqWeighting.set(weightings[static_cast<std::size_t>(index)]);
    });
    // activated is sent for the user's choices and not for setCurrentIndex(), so refresh() cannot
    // write back through it. The index addresses presets_, which filled the picker in the same
    // order.
    connect(integration_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(presets_.size()))
            engine_.settings().leqIntegrationSeconds.set(presets_[static_cast<std::size_t>(index)].seconds);
    });
    fields->addRow(QStringLiteral("Weighting"), weighting_);
    fields->addRow(QStringLiteral("Integration time"), integration_);
    section->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(apply_);
    buttons->addStretch(1);
    section->addLayout(buttons);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // Reads the settings rather than the pickers, so a stored time that the list does not
        // offer is passed on unchanged.
        const EngineSettings& s = engine_.settings();
        engine_.configureLeq(s.leqWeighting(), s.leqIntegrationSeconds());
    });
    section->addWidget(settingsCaption(QStringLiteral("Applying resets the current Leq accumulation.")));
    form->finish();

    // Follows changes to these two settings wherever they are made, not just in this tab. With the
    // view as context object, the connection ends when the view is destroyed.
    connect(&engine_.settings(), &EngineSettings::changed, this, [this](SettingKey key) {
        if (key == SettingKey::leqWeighting || key == SettingKey::leqIntegrationSeconds)
            refresh();
    });
    // Adding items to an empty combo box selects the first one, so the stored choice has to be put
    // in before the page is seen.
    refresh();
}

void LeqSettingsView::refresh()
{
    const EngineSettings& s = engine_.settings();
    // The pickers only mirror the settings here, so their index signals are held back until the
    // function returns.
    const QSignalBlocker a(weighting_), b(integration_);
    // Stays -1, which shows no selection, if the stored weighting is not one of those offered.
    int weighting = -1;
    for (std::size_t i = 0; i < weightings.size(); ++i)
        if (weightings[i] == s.leqWeighting())
            weighting = static_cast<int>(i);
    weighting_->setCurrentIndex(weighting);
    // A time that is not in the list selects nothing; "Apply" still applies it.
    integration_->setCurrentIndex(leqIntegrationIndex(presets_, s.leqIntegrationSeconds()).value_or(-1));
}

} // namespace tonvista
