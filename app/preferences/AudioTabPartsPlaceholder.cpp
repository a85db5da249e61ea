// Stand-ins for the gain, calibration and level-meter parts of the Audio tab: a muted label
// naming each, until the real parts join.

#include "preferences/AudioTabParts.h"

#include "preferences/SettingsForm.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tonvista {

namespace {

// The title decides the shape: without one the bare caption is returned, for callers that bring
// their own surroundings; with one the caption becomes the single row of a new FormSection.
QWidget* placeholder(const QString& title, const QString& text, QWidget* parent)
{
    if (title.isEmpty())
        return makeCaption(text, parent);
    auto* section = new FormSection(title, parent);
    section->rows()->addWidget(makeCaption(text, section));
    return section;
}

} // namespace

// Only `part` affects the result: inputGain gives the gain section, any other value the
// calibration file section. The engine and import state are unnamed because nothing here reads
// them.
QWidget* makeMainInputCalibrationSections(
    MeterEngine&, ChannelCalFileImportState&, MainInputCalibrationPart part, QWidget* parent)
{
    if (part == MainInputCalibrationPart::inputGain)
        return placeholder(QStringLiteral("Input Gain"), QStringLiteral("(main input gain rows)"), parent);
    return placeholder(QStringLiteral("Mic Calibration File"), QStringLiteral("(main input calibration sections)"), parent);
}

// The empty title makes placeholder() return just the caption, without frame or heading.
QWidget* makeChannelInputGainRows(MeterEngine&, const QUuid&, QWidget* parent)
{
    return placeholder({}, QStringLiteral("(input gain rows and level meter)"), parent);
}

QWidget* makeChannelCalibrationRows(MeterEngine&, const QUuid&, ChannelCalFileImportState&, QWidget* parent)
{
    return placeholder({}, QStringLiteral("(calibration rows)"), parent);
}

QWidget* makeInputLevelMeter(MeterEngine&, const QUuid&, QWidget* parent)
{
    return placeholder({}, QStringLiteral("(input level meter)"), parent);
}

} // namespace tonvista
