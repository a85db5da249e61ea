/*
 * Builds the page that lists the stored profiles and turns its buttons, menus and fields into
 * calls on ProfileStore. Data comes back one way: the store signals a change, storeChanged() puts
 * off a single refresh() to the event loop, and that rebuilds the rows, syncs the fields and shows
 * a waiting error. Callbacks keep a profile's name, not a pointer, and look it up in the store
 * when they run. Dialogs go through the hooks, which may be empty. build() has to run before the
 * first refresh(), which uses the widgets it creates.
 */
#include "preferences/profiles/ProfilesSettingsView.h"

#include "bindings/ProfilesMenu.h"
#include "engine/profiles/ProfileStore.h"
#include "engine/profiles/ProfileTarget.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/BreakableText.h"
#include "kit/ChosenFile.h"
#include "kit/DisabledLook.h"
#include "kit/FrontWindow.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

namespace tonvista {

namespace {

// Key of the dynamic property that marks a widget as a profile's row and holds the name. makeRow()
// sets it and row() searches by it; dividers, the empty caption and damaged-file lines don't carry
// it.
const char* profileNameProperty = "profileName";

QString captionStyle()
{
    return QStringLiteral("color: %1;").arg(Theme::axisText().name());
}

QLabel* caption(const QString& text, QWidget* parent)
{
    // Plain text, because damaged-file lines also come through here: a file name with "<b>" in it
    // has to appear as typed and not as markup.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(uiFont(11));
    label->setStyleSheet(captionStyle());
    return label;
}

// A grouped-form section: its heading and a rounded box for its rows.
QVBoxLayout* addSection(QVBoxLayout& page, const QString& title, QWidget* parent)
{
    auto* heading = new QLabel(title, parent);
    heading->setFont(uiFont(12, QFont::DemiBold));
    heading->setStyleSheet(captionStyle());
    heading->setContentsMargins(8, 0, 0, 0);
    page.addWidget(heading);
    auto* box = new QFrame(parent);
    // The object name limits the style to this frame through the "#" selector. Without it the
    // border and background would cascade to the labels and buttons inside.
    box->setObjectName(QStringLiteral("profilesSection"));
    box->setStyleSheet(QStringLiteral("#profilesSection { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(Theme::panelBackground().name(), Theme::gridLine().name()));
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setSpacing(8);
    page.addWidget(box);
    page.addSpacing(14);
    return rows;
}

// The green "checkmark.circle.fill" of the current profile.
QPixmap currentProfileMark(int side)
{
    // All measures are fractions of the side, so the mark scales. The circle is inset by half a
    // pixel to keep its smoothed edge inside the pixmap: at side 14 it spans 0.5 to 13.5, and the
    // tick's pen is 1.82 wide.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::systemGreen());
    p.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
    QPen pen(Theme::background(), side * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(side * 0.28, side * 0.52);
    check.lineTo(side * 0.44, side * 0.68);
    check.lineTo(side * 0.73, side * 0.35);
    p.drawPath(check);
    return pixmap;
}

} // namespace

QString damagedProfileText(const DamagedProfileFile& file)
{
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a file name containing "%2" would be replaced by the reason.
    return QStringLiteral("Damaged: %1 \u2014 %2. It isn\u2019t loaded.").arg(file.fileName, file.reason);
}

QString profileSavedCaption(std::chrono::system_clock::time_point savedAt)
{
    // floor, unlike a plain cast, also rounds times before 1970 downwards: half a second before
    // the epoch becomes -1, not 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(savedAt).time_since_epoch().count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toLocalTime();
    const QLocale locale;
    // The locale's short time, to the minute (some locales' short form carries seconds).
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // "h:mm:ss AP" becomes "h:mm AP"; a format without ":ss" stays as it is.
    timeFormat.remove(QStringLiteral(":ss"));
    return QStringLiteral("Saved %1 at %2")
        .arg(locale.toString(local.date(), QStringLiteral("MMM d, yyyy")), locale.toString(local.time(), timeFormat));
}

ProfilesSettingsView::Hooks ProfilesSettingsView::standardHooks()
{
    Hooks hooks;
    // Blocks until the box is closed. The name is shown as plain text, so markup characters in it
    // stay visible.
    hooks.confirmDelete = [](QWidget* parent, const QString& name) {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Warning);
        box.setTextFormat(Qt::PlainText);
        box.setText(breakableText(QStringLiteral("Delete \"%1\"?").arg(name)));
        box.setInformativeText(QStringLiteral("This can\u2019t be undone."));
        QPushButton* remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Return confirms the deletion, while Escape counts as Cancel, the one button with the
        // reject role.
        box.setDefaultButton(remove);
        keepInFront(box, parent);
        box.exec();
        // Custom buttons give exec() no standard result to test, so the clicked button itself is
        // compared. Closing the box in another way yields false.
        return box.clickedButton() == remove;
    };
    hooks.chooseExportFile = [](QWidget* parent, const QString& folder, const QString& suggested) {
        QFileDialog dialog(parent, QStringLiteral("Export Profile"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("JSON (*.json)"));
        // A name typed without an extension gets one: "Show" is returned as "Show.json".
        dialog.setDefaultSuffix(QStringLiteral("json"));
        dialog.setDirectory(folder); // the name alone can never move the folder
        dialog.selectFile(suggested);
        keepInFront(dialog, parent);
        const QStringList chosen = execFileDialog(dialog);
        // An empty list means the dialog was cancelled, which callers see as an empty optional.
        // Otherwise there is one path, since save mode picks a single file.
        if (chosen.isEmpty())
            return std::optional<QString>();
        return std::optional<QString>(chosen.front());
    };
    hooks.chooseImportFiles = [](QWidget* parent) {
        QFileDialog dialog(parent, QStringLiteral("Import Profiles"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QStringLiteral("JSON (*.json)"));
        // Lets several existing files be picked at once. Cancelling gives an empty list, which the
        // import button treats as nothing to do.
        dialog.setFileMode(QFileDialog::ExistingFiles);
        keepInFront(dialog, parent);
        return execFileDialog(dialog);
    };
    hooks.revealFolder = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
    return hooks;
}

ProfilesSettingsView::ProfilesSettingsView(ProfileTarget& target, ProfileStore& store, QWidget* parent)
    : ProfilesSettingsView(target, store, standardHooks(), parent)
{
}

// The target and the store are held by reference and used by later clicks, so both must outlive
// the view. The widgets are built first, then the signal is connected, and the direct refresh()
// fills the page without waiting for a change.
ProfilesSettingsView::ProfilesSettingsView(ProfileTarget& target, ProfileStore& store, Hooks hooks, QWidget* parent)
    : QWidget(parent), target_(target), store_(store), hooks_(std::move(hooks))
{
    build();
    connect(&store_, &ProfileStore::changed, this, &ProfilesSettingsView::storeChanged);
    refresh();
}

void ProfilesSettingsView::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the width of the visible area, so long captions wrap instead of running out
    // sideways, where there is no scroll bar to reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, and scrolls to them
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("profilesPage"));
    page->setStyleSheet(QStringLiteral("#profilesPage { background: %1; }").arg(Theme::background().name()));
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);

    // 1. Saved profiles.
    rowsLayout_ = addSection(*layout, QStringLiteral("Saved Profiles"), page);
    // Stays in the rows layout for good and is shown or hidden, never removed. Its parent widget
    // also serves as the parent of each row, divider and damaged-file line.
    emptyCaption_ = caption(
        QStringLiteral("No saved profiles yet. Set the app up the way you like it, then save it below."), page);
    rowsLayout_->addWidget(emptyCaption_);

    // 2. Save current settings.
    QVBoxLayout* saveRows = addSection(*layout, QStringLiteral("Save Current Settings"), page);
    auto* saveLine = new QHBoxLayout;
    nameField_ = new QLineEdit(page);
    nameField_->setPlaceholderText(QStringLiteral("Profile name"));
    saveButton_ = new QPushButton(QStringLiteral("Save"), page);
    // Inside a dialog, a push button is otherwise auto-default and could be triggered by Return.
    saveButton_->setAutoDefault(false);
    saveLine->addWidget(nameField_, 1);
    saveLine->addWidget(saveButton_);
    saveRows->addLayout(saveLine);
    saveRows->addWidget(caption(
        QStringLiteral("Saves everything \u2014 colors, display, layout, every graph\u2019s settings, traffic lights, "
                       "Leq, and spectrogram color presets. Saving under a name that already exists overwrites that "
                       "profile."),
        page));
    // textEdited reports typing but not setText(), so updateFields() can fill the field without
    // writing back to the store. The button follows the trimmed text at once: three spaces leave
    // it disabled.
    connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        store_.setNewProfileName(text);
        showEnabled(*saveButton_, !text.trimmed().isEmpty());
    });
    // Return in the field does not save.
    connect(saveButton_, &QPushButton::clicked, this, &ProfilesSettingsView::save);

    // 3. Options.
    QVBoxLayout* optionRows = addSection(*layout, QStringLiteral("Options"), page);
    auto* option = new QVBoxLayout;
    option->setSpacing(2);
    // The doubled ampersand shows as one; a single one would mark a shortcut letter.
    includeAudio_ = new QCheckBox(QStringLiteral("Loading also switches input device && calibration"), page);
    option->addWidget(includeAudio_);
    option->addWidget(caption(
        QStringLiteral("Turn off when several people share the same computer and mic, so loading someone\u2019s "
                       "profile keeps the current calibration. Channels still take all their display settings "
                       "(name, color, RTA, readout, target curve, spectrogram range, ring-out) from the "
                       "profile; their device, inputs and calibration stay as they are."),
        page));
    optionRows->addLayout(option);
    // toggled is also emitted for changes made in code, which is why updateFields() blocks this
    // box's signals while it sets the stored value.
    connect(includeAudio_, &QCheckBox::toggled, this, [this](bool on) { store_.setIncludeAudioAndCalibration(on); });
    auto* buttons = new QHBoxLayout;
    importButton_ = new QPushButton(QStringLiteral("Import\u2026"), page);
    revealButton_ = new QPushButton(QStringLiteral("Show in File Manager"), page);
    for (QPushButton* b : {importButton_, revealButton_}) {
        b->setAutoDefault(false);
        // Read after the text is set, because the size hint depends on it.
        b->setMinimumWidth(b->sizeHint().width() + 16); // room around the text
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    optionRows->addLayout(buttons);
    connect(importButton_, &QPushButton::clicked, this, [this] {
        // An empty hook is treated like a cancelled dialog: the list is empty and the store isn't
        // called.
        const QStringList files = hooks_.chooseImportFiles ? hooks_.chooseImportFiles(this) : QStringList();
        if (!files.isEmpty())
            store_.importFiles(files);
    });
    connect(revealButton_, &QPushButton::clicked, this, &ProfilesSettingsView::revealFolder);
    layout->addStretch(1);
}

// Gathers changes into one refresh. Three signals within one turn of the event loop set the flag
// once and start one timer. Rebuilding right here could remove the row whose button is still
// handling its click.
void ProfilesSettingsView::storeChanged()
{
    // After the signal: the change may come from a row's own button or menu.
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is down if refresh() was called directly in the meantime; the page is then up
        // to date and the timer has nothing left to do.
        if (refreshPending_)
            refresh();
    });
}

void ProfilesSettingsView::refresh()
{
    // Lowered before the work, so that a change signalled while the page is being rebuilt
    // schedules another refresh instead of being lost.
    refreshPending_ = false;
    rebuildRows();
    updateFields();
    showAlertIfNeeded();
}

// A message that arrived while the tab was hidden is still in the store, because
// showAlertIfNeeded() does nothing for an invisible view. Showing the tab tries again, put off
// until the event loop runs so the alert doesn't open in the middle of the show event.
void ProfilesSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &ProfilesSettingsView::showAlertIfNeeded);
}

void ProfilesSettingsView::rebuildRows()
{
    // Runs backwards because removing an item shifts those after it. A removed row is hidden at
    // once, as deleteLater() leaves it alive until the event loop runs and it would otherwise
    // still be drawn over the new rows.
    for (int i = rowsLayout_->count() - 1; i >= 0; --i) {
        QWidget* widget = rowsLayout_->itemAt(i)->widget();
        if (widget && widget != emptyCaption_) {
            rowsLayout_->removeWidget(widget);
            widget->hide();
            widget->deleteLater();
        }
    }
    const auto& profiles = store_.profiles();
    const auto& damaged = store_.damagedFiles();
    // With no profiles but one damaged file the caption stays hidden, and the damaged line is
    // shown instead.
    emptyCaption_->setVisible(profiles.empty() && damaged.empty());
    bool first = true;
    for (const SettingsProfile& profile : profiles) {
        // Dividers go between profiles, not before the first: three profiles get two dividers.
        if (!first) {
            auto* divider = new QFrame(emptyCaption_->parentWidget());
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::gridLine().name()));
            rowsLayout_->addWidget(divider);
        }
        first = false;
        rowsLayout_->addWidget(makeRow(profile));
    }
    // Files that are there but hold no readable profile: named with the reason, never loaded.
    for (const DamagedProfileFile& file : damaged) {
        auto* row = caption(breakableText(damagedProfileText(file)), emptyCaption_->parentWidget());
        row->setObjectName(QStringLiteral("damagedProfile"));
        // Replaces the grey that caption() has set.
        row->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::systemOrange().name()));
        rowsLayout_->addWidget(row);
    }
}

QWidget* ProfilesSettingsView::makeRow(const SettingsProfile& profile)
{
    auto* row = new QWidget(emptyCaption_->parentWidget());
    // The unaltered name goes into the property, while the label below gets the text from
    // breakableText(). Lookups must therefore use the property, not the label.
    row->setProperty(profileNameProperty, profile.name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QHBoxLayout;
    title->setSpacing(4);
    auto* name = new QLabel(breakableText(profile.name), row);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true); // a name of any length stays inside the pane
    name->setFont(uiFont(13));
    title->addWidget(name);
    if (store_.activeProfileName() == profile.name) {
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("currentProfileMark"));
        mark->setPixmap(currentProfileMark(14));
        mark->setToolTip(QStringLiteral("Current profile"));
        title->addWidget(mark);
    }
    title->addStretch(1);
    texts->addLayout(title);
    texts->addWidget(caption(profileSavedCaption(profile.savedAt), row));
    // The stretch gives the texts all spare width, which keeps the buttons at the right edge.
    line->addLayout(texts, 1);

    auto* load = new QPushButton(QStringLiteral("Load"), row);
    load->setObjectName(QStringLiteral("loadButton"));
    load->setAutoDefault(false);
    line->addWidget(load);
    // A copy for the callbacks, because the profile is a reference into the store's list and may
    // be gone by the time a button is clicked.
    const QString key = profile.name;
    connect(load, &QPushButton::clicked, this, [this, key] {
        // Looked up at the click, so the current content is loaded. If the name is no longer
        // listed, nothing happens.
        if (const SettingsProfile* listed = store_.profileNamed(key))
            store_.load(*listed, target_);
    });

    auto* more = new BorderlessMenuButton(row);
    more->setObjectName(QStringLiteral("profileMenuButton"));
    more->setSymbol(Symbol::ellipsisCircle);
    more->setShowsIndicator(false);
    more->setIconSize(QSize(16, 16));
    more->setToolTip(QStringLiteral("More"));
    // Owned by the button and so deleted with the row. rowMenu() finds it there by its object
    // name.
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("profileMenu"));
    more->setMenu(menu);
    connect(menu->addAction(QStringLiteral("&Overwrite with Current Settings")), &QAction::triggered, this,
        [this, key] { store_.saveCurrent(target_, key); }); // under the trimmed name
    connect(menu->addAction(QStringLiteral("&Export\u2026")), &QAction::triggered, this,
        [this, key] { exportProfile(key); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("&Delete\u2026")), &QAction::triggered, this,
        [this, key] { deleteProfile(key); });
    line->addWidget(more);
    return row;
}

void ProfilesSettingsView::updateFields()
{
    // Text that already matches is left alone, since setText() would move the cursor to the end
    // while the user is typing.
    if (nameField_->text() != store_.newProfileName()) {
        const QSignalBlocker blocker(nameField_);
        nameField_->setText(store_.newProfileName());
    }
    showEnabled(*saveButton_, !nameField_->text().trimmed().isEmpty());
    // Without the blocker, setChecked() would emit toggled and write the value just read back into
    // the store.
    const QSignalBlocker blocker(includeAudio_);
    includeAudio_->setChecked(store_.includeAudioAndCalibration());
}

void ProfilesSettingsView::showAlertIfNeeded()
{
    // refresh() comes here after each change, so an open alert must keep a second one from
    // appearing for the same message.
    if (alert_ || !store_.errorMessage() || !isVisible())
        return;
    // Long names and paths broken where needed, so that the message wraps inside the alert.
    alert_ = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Profiles"), breakableText(*store_.errorMessage()), QMessageBox::Ok, this);
    alert_->setTextFormat(Qt::PlainText);
    alert_->setEscapeButton(QMessageBox::Ok);
    // The box deletes itself once closed. The finished handler therefore drops the pointer, which
    // also allows the next message to open a new alert.
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert_, &QMessageBox::finished, this, [this] {
        alert_ = nullptr;
        store_.clearErrorMessage(); // however it was dismissed
    });
    // Blocks the window but not this function, which returns while the alert is still open; the
    // rest happens in the finished handler.
    alert_->setWindowModality(Qt::WindowModal);
    bringToFront(*alert_, this);
}

void ProfilesSettingsView::save()
{
    const QString name = nameField_->text();
    // Repeats the button's own condition, so a blank name does nothing however this is reached.
    // The name is passed on untrimmed.
    if (name.trimmed().isEmpty())
        return;
    store_.saveCurrent(target_, name);
    store_.setNewProfileName(QString()); // also when the save failed
    // Empties the field and disables the button right away instead of waiting for the delayed
    // refresh.
    updateFields();
}

void ProfilesSettingsView::exportProfile(const QString& name)
{
    const SettingsProfile* profile = store_.profileNamed(name);
    if (!profile || !hooks_.chooseExportFile)
        return;
    // The file dialog runs its own event loop, in which the store's list may change and leave the
    // pointer dangling. The copy keeps the profile as it was when the user chose to export it.
    const SettingsProfile copy = *profile;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const auto path = hooks_.chooseExportFile(this, folder, ProfileStore::suggestedExportFileName(copy));
    // A cancelled dialog and an empty path both end here without an export.
    if (path && !path->isEmpty())
        store_.exportProfile(copy, *path);
}

void ProfilesSettingsView::deleteProfile(const QString& name)
{
    const SettingsProfile* profile = store_.profileNamed(name);
    if (!profile || !hooks_.confirmDelete)
        return;
    // Copied for the same reason as in exportProfile(): the confirmation also runs an event loop.
    const SettingsProfile copy = *profile;
    if (hooks_.confirmDelete(this, copy.name))
        store_.deleteProfile(copy);
}

void ProfilesSettingsView::revealFolder()
{
    // Before the first save the folder may not exist, and the file manager would have nothing to
    // open.
    QDir().mkpath(store_.folder()); // a failure is ignored: the file manager says so
    if (hooks_.revealFolder)
        hooks_.revealFolder(QUrl::fromLocalFile(store_.folder()));
}

QWidget* ProfilesSettingsView::row(const QString& name) const
{
    // Searches the layout and not the child widgets: rows waiting for deletion have already left
    // the layout, so a stale one is never returned.
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        QWidget* widget = rowsLayout_->itemAt(i)->widget();
        // A widget without the property reads as an empty string, so a search for an empty name
        // would match a divider. The validity check rules that out.
        if (widget && widget->property(profileNameProperty).toString() == name
            && widget->property(profileNameProperty).isValid())
            return widget;
    }
    return nullptr;
}

QPushButton* ProfilesSettingsView::loadButton(const QString& name) const
{
    QWidget* r = row(name);
    // findChild() searches at any depth below the row; a profile that isn't listed gives null.
    return r ? r->findChild<QPushButton*>(QStringLiteral("loadButton")) : nullptr;
}

QMenu* ProfilesSettingsView::rowMenu(const QString& name) const
{
    QWidget* r = row(name);
    return r ? r->findChild<QMenu*>(QStringLiteral("profileMenu")) : nullptr;
}

} // namespace tonvista
