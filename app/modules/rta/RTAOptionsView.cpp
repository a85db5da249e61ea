/*
 * Builds the controls that edit one channel's RTA options and keeps them in step with the engine.
 * A user's choice goes straight from a control's signal handler to the engine; the engine's change
 * signal then leads to refresh(), which reads all values back into the controls, so no control
 * holds a setting of its own. The pickers and check boxes look up the view's current channel when
 * they are used, while the swatch rows hold writers bound to one channel and must be given new
 * ones when the channel changes. Swatch rings are worked out by swatchMarks(), apart from any
 * widget.
 */
#include "modules/rta/RTAOptionsView.h"

#include "bindings/ChannelColorDot.h"
#include "bindings/DisplayBinding.h"
#include "engine/MeterEngine.h"
#include "kit/DisabledLook.h"
#include "kit/ElidingComboBox.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/rta/TargetCurveControls.h"

#include "sonacore/DSP/OctaveFraction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QConicalGradient>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

// sizeHint() and paintEvent() both lay the button out from these three values; a number changed in
// only one of the two would clip or misplace the caption.
constexpr int swatchSide = 16;
constexpr int customSpacing = 4;
const QString customText = QStringLiteral("Custom…");

// A picker that shrinks to the view's fixed width, eliding a long item.
void fitNarrow(QComboBox* picker)
{
    // The width hint follows a minimum of 8 characters instead of the longest item, so a long
    // label can't push a row beyond the view's fixed width.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(8);
}

// Fills a picker in allCases() order and stores each value's integer as item data. Handlers and
// showValue() go through that data, never through the index, so cases can be reordered or
// relabelled freely. E can't be deduced from a lambda or a plain function passed as the label, so
// callers name it.
template <class E>
QComboBox* enumPicker(QWidget* parent, const std::function<QString(E)>& label)
{
    auto* picker = new ElidingComboBox(parent);
    fitNarrow(picker);
    for (E value : sonacore::allCases<E>())
        picker->addItem(label(value), static_cast<int>(value));
    return picker;
}

// Selects the item whose data is `value`. With no such item findData() gives -1, which leaves the
// picker with nothing selected. The blocker keeps the picker's own change signals quiet meanwhile.
template <class E>
void showValue(QComboBox* picker, E value)
{
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(picker->findData(static_cast<int>(value)));
}

// A labelled pop-up picker: its title, then the picker.
QWidget* labelled(const QString& title, QComboBox* picker, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title, row));
    // Adding the picker to the layout makes it a child of `row`, whatever parent it was created
    // with. Its stretch of 1 gives it all the width the title leaves.
    layout->addWidget(picker, 1);
    return row;
}

// The line is the frame's background, one pixel high, with the style's border switched off. The
// colour is read once, here, and name() drops its alpha, so the line is opaque.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(Theme::gridLine().name()));
    return line;
}

QString sensitivityLabel(sonacore::RingOutDetector::Sensitivity s)
{
    // There is no default case, so a compiler that checks switches can point out a sensitivity
    // added later; the return below serves only values outside the enum.
    switch (s) {
    case sonacore::RingOutDetector::Sensitivity::low:
        return QStringLiteral("Low");
    case sonacore::RingOutDetector::Sensitivity::normal:
        return QStringLiteral("Normal");
    case sonacore::RingOutDetector::Sensitivity::high:
        return QStringLiteral("High");
    }
    return {};
}

} // namespace

// A stored colour counts as one of these only when it is exactly equal. Altering a component here
// therefore moves the ring of a channel that uses the old value to "Custom…".
const std::array<sonacore::RGBAColor, 7>& channelSwatches()
{
    static const std::array<sonacore::RGBAColor, 7> colors{{
        {0.35, 0.95, 0.55, 1.0},
        {0.3, 0.7, 1.0, 1.0},
        {1.0, 0.45, 0.75, 1.0},
        {1.0, 0.85, 0.25, 1.0},
        {0.7, 0.55, 1.0, 1.0},
        {0.3, 0.95, 0.95, 1.0},
        {1.0, 0.55, 0.3, 1.0},
    }};
    return colors;
}

const std::array<sonacore::RGBAColor, 7>& peakHoldSwatches()
{
    static const std::array<sonacore::RGBAColor, 7> colors{{
        {1.0, 0.6, 0.2, 1.0},
        {0.95, 0.25, 0.25, 1.0},
        {1.0, 0.85, 0.25, 1.0},
        {1.0, 1.0, 1.0, 1.0},
        {0.3, 0.85, 1.0, 1.0},
        {1.0, 0.45, 0.85, 1.0},
        {0.7, 0.55, 1.0, 1.0},
    }};
    return colors;
}

// `ringed` gets one entry per colour even without a selection, which SwatchRow::setSelected()
// relies on when it indexes it. For colours A, B, A, selecting A gives true, false, true and no
// custom ring; selecting C gives three times false and the custom ring. With no colours, any
// selection counts as custom.
SwatchMarks swatchMarks(
    const std::vector<sonacore::RGBAColor>& colors, const std::optional<sonacore::RGBAColor>& selected)
{
    SwatchMarks marks;
    marks.ringed.resize(colors.size(), false);
    if (!selected)
        return marks;
    bool any = false;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        marks.ringed[i] = colors[i] == *selected;
        // The loop runs on after a match, so a colour listed twice is ringed twice.
        any = any || marks.ringed[i];
    }
    marks.custom = !any;
    return marks;
}

// The id and field are copied into the callback, so it goes on writing to the channel it was made
// for, whatever the row shows later. A row that moves to another channel needs a new writer.
ColorPanelEditor::Callback channelColorWriter(MeterEngine& engine, const QUuid& id, ChannelColorField field)
{
    QPointer<MeterEngine> weak(&engine);
    return [weak, id, field](const sonacore::RGBAColor& color) {
        if (!weak)
            return;
        if (field == ChannelColorField::trace)
            weak->channels().setChannelColor(color, id);
        else
            weak->displays().updateDisplay(id, [&](ChannelDisplaySettings& d) { d.peakHoldColor = color; });
    };
}

// ---- SwatchButton

SwatchButton::SwatchButton(const sonacore::RGBAColor& color, QWidget* parent) : QAbstractButton(parent), color_(color)
{
    setCursor(Qt::PointingHandCursor);
}

SwatchButton::SwatchButton(QWidget* parent) : QAbstractButton(parent), custom_(true)
{
    // sizeHint() measures the caption in this font and paintEvent() draws it in the same one.
    setFont(uiFont(12));
    setToolTip(QStringLiteral("Pick any color"));
    setCursor(Qt::PointingHandCursor);
}

// A refresh marks every swatch again at each change of a setting; the early return spares the
// unchanged ones a repaint.
void SwatchButton::setMarked(bool marked)
{
    if (marked == marked_)
        return;
    marked_ = marked;
    update();
}

QSize SwatchButton::sizeHint() const
{
    if (!custom_)
        return {swatchSide, swatchSide};
    // For a caption 50 pixels wide the hint is 16 + 4 + 50 = 70 wide. minimumSizeHint() returns
    // the same, so a layout that respects it leaves the caption whole.
    const int text = fontMetrics().horizontalAdvance(customText);
    return {swatchSide + customSpacing + text, std::max(swatchSide, fontMetrics().height())};
}

void SwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle sits at the left edge and is centred vertically: in a button 20 high it starts at
    // (20 - 16) / 2 = 2.
    const QRectF circle(0, (height() - swatchSide) / 2.0, swatchSide, swatchSide);
    painter.setPen(Qt::NoPen);
    if (custom_) {
        QConicalGradient wheel(circle.center(), 0.0);
        // Seven stops lie at 0, 1/6 and so on up to 1. Red is both first and last, so the wheel
        // closes without a visible seam.
        const QColor hues[] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, QColor(128, 0, 128), Qt::red};
        for (int i = 0; i < 7; ++i)
            wheel.setColorAt(i / 6.0, hues[i]);
        painter.setBrush(wheel);
    } else {
        painter.setBrush(qColor(color_));
    }
    painter.drawEllipse(circle);
    if (marked_) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::primaryText(), 2.0));
        // The pen is centred on its path. Inset by 1, the path has a radius of 7 and the 2-wide
        // stroke covers radii 6 to 8, which keeps the ring inside the circle and unclipped.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    if (custom_) {
        painter.setPen(Theme::axisText());
        painter.setFont(font());
        painter.drawText(QRectF(swatchSide + customSpacing, 0, width() - swatchSide - customSpacing, height()),
            Qt::AlignLeft | Qt::AlignVCenter, customText);
    }
}

// ---- SwatchRow

SwatchRow::SwatchRow(std::vector<sonacore::RGBAColor> colors, ColorPanelEditor::Callback onSelect, QWidget* parent)
    : QWidget(parent), colors_(std::move(colors)), onSelect_(std::move(onSelect)), custom_(new SwatchButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Buttons are stored in the order of `colors_`, so index i means the same colour in both
    // vectors and in SwatchMarks::ringed.
    for (const sonacore::RGBAColor& color : colors_) {
        auto* swatch = new SwatchButton(color, this);
        row->addWidget(swatch);
        swatches_.push_back(swatch);
        // The handler reads `onSelect_` at the click, so setOnSelect() takes effect without
        // connecting again. An empty callback makes the click do nothing.
        connect(swatch, &QAbstractButton::clicked, this, [this, color] {
            if (onSelect_)
                onSelect_(color);
        });
    }
    row->addWidget(custom_);
    row->addStretch(1);
    connect(custom_, &QAbstractButton::clicked, this, &SwatchRow::openCustom);
    setSelected(std::nullopt);
}

void SwatchRow::setSelected(const std::optional<sonacore::RGBAColor>& selected)
{
    // Kept for openCustom(), which starts the colour panel from it.
    selected_ = selected;
    const SwatchMarks marks = swatchMarks(colors_, selected);
    for (std::size_t i = 0; i < swatches_.size(); ++i)
        swatches_[i]->setMarked(marks.ringed[i]);
    custom_->setMarked(marks.custom);
}

void SwatchRow::openCustom()
{
    // With neither a selection nor a swatch there is no colour to start from; this check also
    // keeps front() below off an empty vector.
    if (colors_.empty() && !selected_)
        return;
    // The callback, not this row, goes to the colour panel: it outlives the popover.
    ColorPanelEditor::shared().edit(selected_ ? *selected_ : colors_.front(), onSelect_);
}

// ---- RTAOptionsView

RTAOptionsView::RTAOptionsView(MeterEngine& engine, const QUuid& channelID, QWidget* parent)
    : QWidget(parent), engine_(engine), channelID_(channelID)
{
    setFont(uiFont(12));
    // The margins of 16 on both sides leave 268 for the controls, which is why the pickers have to
    // elide.
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // The dot and the name share one widget so that refresh() can hide both together when the
    // channel is unknown.
    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(6);
    headerDot_ = new ChannelColorDot({}, header_);
    headerName_ = new QLabel(header_);
    // A name that contains markup is shown literally.
    headerName_->setTextFormat(Qt::PlainText);
    headerName_->setFont(uiFont(13, QFont::DemiBold));
    headerRow->addWidget(headerDot_);
    headerRow->addWidget(headerName_, 1);
    column->addWidget(header_);

    view_ = enumPicker<SpectrumViewMode>(this, [](SpectrumViewMode m) {
        const std::string_view raw = sonacore::rawValue(m);
        // A string_view need not end in a null character, so its length is passed along.
        return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
    });
    column->addWidget(labelled(QStringLiteral("View"), view_, this));
    // activated comes only from the user's choice, not from setCurrentIndex(), so refresh() can't
    // set off a write. Reading `channelID_` inside the handler makes it follow setChannelID().
    connect(view_, &QComboBox::activated, this, [this](int i) {
        displayBinding(engine_, channelID_, &ChannelDisplaySettings::viewMode)
            .set(static_cast<SpectrumViewMode>(view_->itemData(i).toInt()));
    });

    bands_ = enumPicker<sonacore::OctaveFraction>(
        this, [](sonacore::OctaveFraction f) { return QString::fromStdString(sonacore::label(f)); });
    column->addWidget(labelled(QStringLiteral("Bands"), bands_, this));
    connect(bands_, &QComboBox::activated, this, [this](int i) {
        displayBinding(engine_, channelID_, &ChannelDisplaySettings::octaveFraction)
            .set(static_cast<sonacore::OctaveFraction>(bands_->itemData(i).toInt()));
    });

    auto* colorGroup = new QWidget(this);
    auto* colorColumn = new QVBoxLayout(colorGroup);
    colorColumn->setContentsMargins(0, 0, 0, 0);
    colorColumn->setSpacing(4);
    colorColumn->addWidget(new QLabel(QStringLiteral("Color"), colorGroup));
    // Both swatch rows start with an empty callback; setChannelID() at the end of the constructor
    // supplies the writers.
    colorRow_ = new SwatchRow({channelSwatches().begin(), channelSwatches().end()}, {}, colorGroup);
    colorRow_->setToolTip(QStringLiteral("Trace color for this channel — any color in Settings > Audio"));
    colorColumn->addWidget(colorRow_);
    column->addWidget(colorGroup);

    peakHold_ = new QCheckBox(QStringLiteral("Peak hold"), this);
    column->addWidget(peakHold_);
    // clicked, unlike toggled, isn't emitted by setChecked(), so only the user's own clicks write.
    connect(peakHold_, &QCheckBox::clicked, this,
        [this](bool on) { displayBinding(engine_, channelID_, &ChannelDisplaySettings::showsPeakHold).set(on); });

    auto* peakIndent = new QWidget(this);
    auto* peakIndentRow = new QHBoxLayout(peakIndent);
    peakIndentRow->setContentsMargins(20, 0, 0, 0);
    peakColorRow_ = new SwatchRow({peakHoldSwatches().begin(), peakHoldSwatches().end()}, {}, peakIndent);
    peakColorRow_->setToolTip(QStringLiteral("Peak hold color — any color in Settings > Audio"));
    peakIndentRow->addWidget(peakColorRow_);
    column->addWidget(peakIndent);

    octaveNormalized_ = new QCheckBox(QStringLiteral("Octave-normalized display"), this);
    column->addWidget(octaveNormalized_);
    connect(octaveNormalized_, &QCheckBox::clicked, this,
        [this](bool on) { displayBinding(engine_, channelID_, &ChannelDisplaySettings::octaveNormalized).set(on); });

    column->addWidget(divider(this));
    targetCurve_ = new TargetCurveControls(engine, channelID, QStringLiteral("Reference"), this);
    column->addWidget(targetCurve_);
    column->addWidget(divider(this));

    ringOut_ = new QCheckBox(QStringLiteral("Ring-Out alerts"), this);
    ringOut_->setToolTip(QStringLiteral("Feedback detection for this channel"));
    column->addWidget(ringOut_);
    // The alert switch is written through the channel registry, while the sensitivity below it is
    // a display setting.
    connect(ringOut_, &QCheckBox::clicked, this,
        [this](bool on) { engine_.channels().ringOutBinding(channelID_).set(on); });

    sensitivity_ = enumPicker<sonacore::RingOutDetector::Sensitivity>(this, sensitivityLabel);
    column->addWidget(labelled(QStringLiteral("Ring-Out sensitivity"), sensitivity_, this));
    connect(sensitivity_, &QComboBox::activated, this, [this](int i) {
        displayBinding(engine_, channelID_, &ChannelDisplaySettings::ringOutSensitivity)
            .set(static_cast<sonacore::RingOutDetector::Sensitivity>(sensitivity_->itemData(i).toInt()));
    });

    auto* caption = new QLabel(QStringLiteral("Also in this channel's Display section in Settings > Audio."), this);
    caption->setFont(uiFont(10));
    caption->setWordWrap(true);
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, Theme::axisText());
    caption->setPalette(captionPalette);
    column->addWidget(caption);

    connect(&engine.settings(), &EngineSettings::changed, this, &RTAOptionsView::refresh);
    connect(&engine.gains(), &InputGainTracker::changed, this, &RTAOptionsView::refresh);
    // Has to come last: it uses the swatch rows and the target curve controls and, through
    // refresh(), the other controls, and it fills them for the first time.
    setChannelID(channelID);
}

void RTAOptionsView::setChannelID(const QUuid& id)
{
    channelID_ = id;
    // Without new writers a click would still colour the previous channel.
    colorRow_->setOnSelect(channelColorWriter(engine_, id, ChannelColorField::trace));
    peakColorRow_->setOnSelect(channelColorWriter(engine_, id, ChannelColorField::peakHold));
    targetCurve_->setChannelID(id);
    refresh();
}

// Works for an unknown channel too: the header is hidden, no trace swatch is ringed, and ring-out
// shows as off with its sensitivity disabled. The other controls show whatever display settings
// the engine returns for the id.
void RTAOptionsView::refresh()
{
    const ChannelRegistry& channels = engine_.channels();
    const ChannelInfo* info = channels.findChannelInfo(channelID_);
    // A copy, so all the controls below show the same state of the settings.
    const ChannelDisplaySettings settings = engine_.displays().display(channelID_);

    header_->setVisible(info != nullptr);
    if (info) {
        headerDot_->setColor(info->color);
        headerName_->setText(QString::fromStdString(info->name));
    }
    showValue(view_, settings.viewMode);
    showValue(bands_, settings.octaveFraction);
    colorRow_->setSelected(info ? std::optional(info->color) : std::nullopt);
    {
        // The block ends the blocker's life right after the check mark is set; the box's signals
        // must work again for the user's next click.
        const QSignalBlocker blocker(peakHold_);
        peakHold_->setChecked(settings.showsPeakHold);
    }
    peakColorRow_->setSelected(settings.peakHoldColor);
    showEnabled(*peakColorRow_, settings.showsPeakHold);
    {
        const QSignalBlocker blocker(octaveNormalized_);
        octaveNormalized_->setChecked(settings.octaveNormalized);
    }
    const bool ringOutOn = info && info->ringOutEnabled;
    {
        const QSignalBlocker blocker(ringOut_);
        ringOut_->setChecked(ringOutOn);
    }
    showValue(sensitivity_, settings.ringOutSensitivity);
    // While disabled, the picker still shows the stored sensitivity.
    sensitivity_->setEnabled(ringOutOn);
}

} // namespace tonvista
