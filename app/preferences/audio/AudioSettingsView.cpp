/*
 * Builds the scrolling form of audio settings and keeps it in step with the engine. The
 * constructor lays out the fixed parts once. After that, the change signals of the engine's
 * settings, gains, measurement and status, and of the shared expansion state, all lead to
 * refresh(), which copies state into the widgets and reconciles the extra channel groups with the
 * engine's list. Buttons act on the engine or on shared state and leave redrawing to those
 * signals. Loading a calibration file takes its own path: a channel marks itself in
 * calFileImport_, a zero-delay timer opens the chooser, and the answer goes to the marked channel.
 */
#include "preferences/audio/AudioSettingsView.h"

#include "bindings/ChannelColorDot.h"
#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"
#include "kit/ChosenFile.h"
#include "kit/ElidedLabel.h"
#include "kit/FrontWindow.h"
#include "kit/PageWheel.h"
#include "kit/Theme.h"
#include "preferences/audio/AudioTabParts.h"
#include "preferences/audio/ChannelSection.h"
#include "preferences/audio/ChannelSettingsSections.h"
#include "preferences/audio/MainInputRows.h"
#include "preferences/form/SettingsForm.h"
#include "preferences/form/SharedSettingsState.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace tonvista {

// Draws into a 32 by 32 transparent pixmap. The six bars stand at x = 8.5, 11.5 and so on to 23.5,
// so their middle is 16, the centre of the circle. Each bar reaches half its height above and
// below y = 16: the tallest, 16, runs from y = 8 to y = 24.
QIcon waveformCircleIcon(const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    const double heights[] = {4, 10, 16, 8, 12, 5};
    for (int i = 0; i < 6; ++i) {
        const double x = 8.5 + i * 3.0;
        p.drawLine(QPointF(x, 16 - heights[i] / 2), QPointF(x, 16 + heights[i] / 2));
    }
    return QIcon(pixmap);
}

// The chooser captures nothing and gets its parent on each call, so the hooks can outlive the view
// they are passed to.
AudioSettingsView::Hooks AudioSettingsView::standardHooks(OpenWindowAction openWindow)
{
    Hooks hooks;
    hooks.chooseCalFile = [](QWidget* parent) {
        QFileDialog dialog(parent, QStringLiteral("Load Cal File"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Plain text, text, then any file: a calibration file of any name or type can be chosen.
        const QString anyFile = QStringLiteral("All Files (*)");
        dialog.setNameFilters({QStringLiteral("Plain Text (*.txt)"),
            QStringLiteral("Text (*.txt *.text *.cal *.frd *.csv *.dat)"), anyFile});
        // The dialog starts on the last filter, so that a calibration file with an unlisted
        // extension is visible without changing the filter first.
        dialog.selectNameFilter(anyFile);
        CalFileChoice choice;
        keepInFront(dialog, parent);
        const QStringList chosen = execFileDialog(dialog);
        // An empty list means the dialog was cancelled. The choice then carries neither path nor
        // failure, and the caller does nothing to the channel.
        if (chosen.isEmpty())
            return choice;
        const QString path = chosen.constFirst();
        const QFileInfo info(path);
        // Checked here so that a directory or an unreadable file becomes a message for the user
        // and never reaches the engine as a path. Exactly one of the two fields is set from here
        // on.
        if (!info.isFile() || !info.isReadable())
            choice.failure
                = QStringLiteral("The file \u201c%1\u201d couldn\u2019t be opened because it can\u2019t be read.")
                      .arg(info.fileName());
        else
            choice.path = path;
        return choice;
    };
    hooks.openWindow = std::move(openWindow);
    return hooks;
}

AudioSettingsView::AudioSettingsView(MeterEngine& engine, OpenWindowAction openWindow, QWidget* parent)
    : AudioSettingsView(engine, standardHooks(std::move(openWindow)), parent)
{
}

AudioSettingsView::AudioSettingsView(MeterEngine& engine, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , hooks_(std::move(hooks))
    , calFileImport_(new ChannelCalFileImportState(this))
    , scroll_(new QScrollArea(this))
    , content_(new QWidget)
    , form_(new QVBoxLayout(content_))
{
    // The members form one chain of parents: the scroll area belongs to this view, and content_,
    // created without a parent, is handed to the scroll area further down. The raw pointers kept
    // as members are for access, not ownership.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, and scrolls to them
    form_->setContentsMargins(16, 12, 16, 16);
    form_->setSpacing(14);

    // 1. The restart notice.
    restartNotice_ = new FormSection({}, content_);
    {
        auto* row = new QWidget(restartNotice_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* text = makeColoredCaption(QString::fromUtf8(EngineStatus::restartNoticeText), Theme::systemOrange(), row);
        text->setFont(font());
        h->addWidget(text, 1);
        restartButton_ = new QPushButton(QStringLiteral("Restart Now"), row);
        h->addWidget(restartButton_);
        restartNotice_->rows()->addWidget(row);
    }
    form_->addWidget(restartNotice_);
    // The button only asks for the restart. The notice goes away in refresh(), once the status no
    // longer reports changed sources.
    connect(restartButton_, &QPushButton::clicked, this, [this] { engine_.measurement().restart(); });

    // 2. and 3. The main input's group.
    mainGroup_ = new QWidget(content_);
    auto* mainLayout = new QVBoxLayout(mainGroup_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(14);
    auto* head = new FormSection({}, mainGroup_);
    auto* title = new QWidget;
    {
        auto* h = new QHBoxLayout(title);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        mainDot_ = new ChannelColorDot({}, title);
        auto* name = new QLabel(QStringLiteral("Main Input"), title);
        QFont f = name->font();
        f.setWeight(QFont::DemiBold);
        name->setFont(f);
        h->addWidget(mainDot_, 0, Qt::AlignVCenter);
        h->addWidget(name);
    }
    mainSummary_ = new ElidedLabel(nullptr, Qt::ElideMiddle);
    // A click toggles the shared expansion state, not the header itself. The state's
    // collapsedChanged signal then brings refresh(), which sets the header, the rows and the body
    // together, so they can't disagree.
    mainHeader_ = new CollapsibleGroupHeader(
        ChannelSettingsExpansion::shared().isExpanded(UUID::main),
        [] { ChannelSettingsExpansion::shared().toggle(UUID::main); }, title, mainSummary_, head);
    head->rows()->addWidget(mainHeader_);
    mainRows_ = new MainInputRows(engine, engine.settings(), engine.gains(), head);
    head->rows()->addWidget(mainRows_);
    mainLayout->addWidget(head);

    mainBody_ = new QWidget(mainGroup_);
    auto* bv = new QVBoxLayout(mainBody_);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(14);
    mainSignal_ = new ChannelSignalSection(engine, UUID::main, mainBody_);
    bv->addWidget(mainSignal_);
    mainGain_
        = makeMainInputCalibrationSections(engine, *calFileImport_, MainInputCalibrationPart::inputGain, mainBody_);
    bv->addWidget(mainGain_);
    mainCalibration_
        = makeMainInputCalibrationSections(engine, *calFileImport_, MainInputCalibrationPart::calibration, mainBody_);
    bv->addWidget(mainCalibration_);
    // The two colour callbacks hold a guarded pointer instead of a reference. Should one run after
    // the engine is destroyed, the getter answers a default colour and the setter does nothing.
    QPointer<MeterEngine> weak(&engine);
    mainDisplay_ = new ChannelDisplaySection(
        engine, UUID::main, [weak] { return weak ? weak->settings().rtaColor() : sonacore::RGBAColor{}; },
        [weak](const sonacore::RGBAColor& color) {
            if (weak)
                weak->settings().rtaColor.set(color);
        },
        mainBody_);
    bv->addWidget(mainDisplay_);
    mainRingOut_ = new ChannelRingOutSection(engine, UUID::main, mainBody_);
    bv->addWidget(mainRingOut_);
    mainWindow_ = new ChannelWindowLayoutSection(engine.displays(), hooks_.openWindow, UUID::main, nullptr, mainBody_);
    bv->addWidget(mainWindow_);
    mainLayout->addWidget(mainBody_);
    form_->addWidget(mainGroup_);

    // 4. The extra channels' groups go here, before:
    // 5. "Add Channel".
    addSection_ = new FormSection({}, content_);
    {
        auto* row = new QHBoxLayout;
        addButton_ = new QPushButton(QStringLiteral("Add Channel"), addSection_);
        row->addWidget(addButton_);
        row->addStretch(1);
        addSection_->rows()->addLayout(row);
        addSection_->rows()->addWidget(makeCaption(
            QStringLiteral(
                "Each channel is any input of any device, including every channel of a network audio card or "
                "multichannel "
                "interface, or this computer's own output. Pick a channel in the SPL meter, RTA or Spectrogram toolbar "
                "to "
                "show it there, overlay channels on the RTA, or open a channel in its own window (Window > Channel "
                "Windows). Channels on the same device share one capture stream, and RTA/spectrogram analysis only "
                "runs "
                "for channels that are on screen."),
            addSection_));
    }
    form_->addWidget(addSection_);
    // The stretch takes up the spare height below the last section, so that a short form stays
    // packed at the top. It is also a layout item without a widget, which the loops over form_
    // have to allow for.
    form_->addStretch(1);
    // No group is built here; refresh() creates it when the new channel shows up in the engine's
    // list.
    connect(addButton_, &QPushButton::clicked, this, [this] { engine_.channels().addChannel(); });

    scroll_->setWidget(content_);

    // Connected only after every widget exists, because refresh() uses the section pointers
    // without checking them.
    connect(&engine_.settings(), &EngineSettings::changed, this, &AudioSettingsView::refresh);
    connect(&engine_.gains(), &InputGainTracker::changed, this, &AudioSettingsView::refresh);
    connect(&engine_.measurement(), &Measurement::changed, this, &AudioSettingsView::refresh);
    connect(&engine_.status(), &EngineStatus::changed, this, &AudioSettingsView::refresh);
    connect(&ChannelSettingsExpansion::shared(), &ChannelSettingsExpansion::collapsedChanged, this,
        &AudioSettingsView::refresh);
    connect(calFileImport_, &ChannelCalFileImportState::channelIDChanged, this, &AudioSettingsView::scheduleImporter);
    refresh();
    // Runs after the first refresh() and covers the main input's controls. Channel groups made
    // later are guarded one by one as refresh() creates them.
    guardWheel(*content_);
}

// Strong focus accepts Tab and click but, unlike the wheel focus a combo box has by default, is
// not gained by turning the wheel. The search covers the descendants present at the time of the
// call, so a picker or slider added afterwards needs another call.
void AudioSettingsView::guardWheel(QWidget& root)
{
    passWheelToPages();
    const auto guard = [](QWidget* w) { w->setFocusPolicy(Qt::StrongFocus); };
    for (QComboBox* combo : root.findChildren<QComboBox*>())
        guard(combo);
    for (QAbstractSlider* slider : root.findChildren<QAbstractSlider*>())
        guard(slider);
}

AudioSettingsView::~AudioSettingsView() = default;

// Can run at any time and repeatedly, since it derives everything from the current engine state.
// Existing channel groups are reused instead of rebuilt, which keeps their widgets, and with them
// focus or a slider drag in progress, across an engine update.
void AudioSettingsView::refresh()
{
    restartNotice_->setVisible(engine_.status().channelSourcesChangedWhileRunning());

    const bool mainExpanded = ChannelSettingsExpansion::shared().isExpanded(UUID::main);
    mainHeader_->setExpanded(mainExpanded);
    const ChannelInfo& main = engine_.channels().mainChannelInfo();
    mainDot_->setColor(main.color);
    mainSummary_->setFullText(QString::fromStdString(engine_.channels().inputDescription(main)));
    mainRows_->setVisible(mainExpanded);
    mainBody_->setVisible(mainExpanded);
    // A collapsed group is left stale on purpose: expanding it emits collapsedChanged, which comes
    // back here and brings it up to date.
    if (mainExpanded) {
        mainRows_->refresh();
        mainSignal_->refresh();
        mainDisplay_->refresh();
        mainRingOut_->refresh();
        mainWindow_->refresh();
    }

    // The extra channels in list order, each identifier once; groups are kept by identifier.
    std::vector<ChannelConfig> configs;
    // The first record of an identifier wins: a list of A, B, A gives A, B. Without this, one
    // group would be wanted at two positions in the form.
    for (const ChannelConfig& c : engine_.settings().extraChannels()) {
        if (std::none_of(configs.begin(), configs.end(), [&](const ChannelConfig& o) { return o.id == c.id; }))
            configs.push_back(c);
    }
    std::map<QUuid, ChannelSection*> kept;
    for (const ChannelConfig& c : configs) {
        // Each group still needed moves from sections_ to kept, so what remains in sections_
        // belongs to channels that left. With groups A, B, C and a list of C, A, D, the old A and
        // C move over, D is created and B remains.
        auto it = sections_.find(c.id);
        ChannelSection* section = nullptr;
        if (it != sections_.end()) {
            section = it->second;
            sections_.erase(it);
        } else {
            section = new ChannelSection(engine_, c, *calFileImport_, hooks_.openWindow, content_);
            guardWheel(*section);
        }
        kept.emplace(c.id, section);
    }
    // Groups of channels that left: gone from the form now, deleted once control returns
    // (the remove button that led here may still be on the stack).
    for (auto& [id, section] : sections_) {
        form_->removeWidget(section);
        section->hide();
        section->deleteLater();
    }
    sections_ = std::move(kept);
    // The notice is item 0 and the main group item 1, so the first channel goes to 2. A hidden
    // notice keeps its place in the layout and doesn't shift this.
    const int first = form_->indexOf(mainGroup_) + 1;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        ChannelSection* section = sections_.at(configs[i].id);
        const int want = first + static_cast<int>(i);
        // Working from the top, each position before this one is already final. Going from A, B, C
        // at 2, 3, 4 to C, A, B, only C is moved, to 2; A and B have then slid to 3 and 4 and stay
        // untouched. A new group isn't in the layout yet, so its index is -1 and it is inserted.
        if (form_->indexOf(section) != want) {
            form_->removeWidget(section);
            form_->insertWidget(want, section);
        }
        section->show();
        section->refresh();
    }
}

// Walks the layout because sections_ is sorted by identifier, not by list order. The cast gives
// null for other widgets and for the stretch.
QList<ChannelSection*> AudioSettingsView::channelSections() const
{
    QList<ChannelSection*> list;
    for (int i = 0; i < form_->count(); ++i) {
        if (auto* section = qobject_cast<ChannelSection*>(form_->itemAt(i)->widget()))
            list << section;
    }
    return list;
}

ChannelSection* AudioSettingsView::channelSection(const QUuid& id) const
{
    const auto it = sections_.find(id);
    return it != sections_.end() ? it->second : nullptr;
}

QList<QWidget*> AudioSettingsView::formItems() const
{
    QList<QWidget*> items;
    for (int i = 0; i < form_->count(); ++i) {
        // isHidden() reports the item's own state, whereas isVisible() would be false for every
        // item while the window itself isn't shown.
        if (QWidget* w = form_->itemAt(i)->widget(); w && !w->isHidden())
            items << w;
    }
    return items;
}

// Several requests before the timer fires share one opening. The view is the timer's context, so
// destroying the view cancels a scheduled opening.
void AudioSettingsView::scheduleImporter()
{
    if (!calFileImport_->isPending() || importerScheduled_ || importerOpen_)
        return;
    // Opened from the event loop, not from inside the button's click.
    importerScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        importerScheduled_ = false;
        presentCalFileImporter();
    });
}

void AudioSettingsView::presentCalFileImporter()
{
    if (!calFileImport_->isPending() || importerOpen_ || !hooks_.chooseCalFile)
        return;
    // A modal chooser runs its own event loop, in which signals and timers still arrive. The flag
    // stops a second chooser from opening on top of the first.
    importerOpen_ = true;
    const CalFileChoice choice = hooks_.chooseCalFile(this);
    importerOpen_ = false;
    // The channel is read when the importer completes: the one that asked.
    const std::optional<QUuid> channel = calFileImport_->channelID();
    if (!channel)
        return;
    if (choice.path)
        engine_.loadMicCalFile(std::filesystem::path(choice.path->toStdString()), *channel);
    else if (choice.failure)
        engine_.status().setErrorMessage(choice.failure->toStdString());
    // Done after a cancel or a failure too, so that no request is left over. If this change is
    // signalled, scheduleImporter() finds nothing pending and returns.
    calFileImport_->setChannelID(std::nullopt);
}

} // namespace tonvista
