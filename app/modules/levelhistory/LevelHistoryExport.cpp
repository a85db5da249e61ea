/*
 * Runs the level-history export from the list of exportable channels to the written file, and
 * builds the dialog that asks for it. The command fills a request, hands it to a chooser, makes
 * reports from the answer, renders them to bytes in memory and only then touches the disk; a
 * failure on the way ends in the engine's status message. Three choices outlive one export: the
 * folder and the format in function statics here, the channels in the engine. Inside the dialog,
 * setFormat() keeps the menu, the typed name and the stored format in step.
 */
#include "modules/levelhistory/LevelHistoryExport.h"

#include "kit/ChosenFile.h"
#include "kit/FrontWindow.h"
#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryReportPage.h"

#include "engine/MeterEngine.h"
#include "engine/files/WholeFileWriter.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <set>

namespace tonvista {

namespace {

// The order must follow the enum's values: the dialog fills its menu from this array, turns a menu
// row back into a format by indexing it, and finds a format's row by casting the enum to int.
constexpr std::array allFormats{
    LevelHistoryExportFormat::pdf, LevelHistoryExportFormat::png, LevelHistoryExportFormat::text};
// Two pixels per point in the PNG.
constexpr int imageScale = 2;

// Gives the file dialog's filter form, such as "PDF Report (*.pdf)".
QString nameFilter(LevelHistoryExportFormat format)
{
    return QStringLiteral("%1 (*.%2)").arg(levelHistoryExportFormatTitle(format), levelHistoryExportSuffix(format));
}

// The folder of the last export in this session, where the next one starts.
QString& lastExportFolder()
{
    static QString folder;
    return folder;
}

// The format of the last export accepted in this session, chosen again by the next dialog.
LevelHistoryExportFormat& lastExportFormat()
{
    static LevelHistoryExportFormat format = LevelHistoryExportFormat::pdf;
    return format;
}

// The remembered folder may have been removed or unmounted since the last export, so it is checked
// on each call before the Documents folder and then the home folder are tried.
QString startFolder()
{
    if (!lastExportFolder().isEmpty() && QFileInfo(lastExportFolder()).isDir())
        return lastExportFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// The chooser used by the application. The dialog lives on the stack, so its answers are copied
// into the choice before it goes. An accepted dialog without a usable path counts as cancelled.
std::optional<LevelHistoryExportChoice> runExportDialog(QWidget* parent, const LevelHistoryExportRequest& request)
{
    LevelHistoryExportDialog dialog(request, parent);
    keepInFront(dialog, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString path = dialog.chosenPath();
    if (path.isEmpty())
        return std::nullopt;
    return LevelHistoryExportChoice{path, dialog.format(), dialog.selectedChannelIDs()};
}

// Keeps the order of `ids` and leaves out the channels for which no report can be made, so the
// result may be shorter than `ids` or empty. All reports share one export date, which keeps the
// pages of a file in agreement.
std::vector<LevelHistoryReport> makeReports(
    const MeterEngine& engine, const std::vector<QUuid>& ids, const QDateTime& exportDate)
{
    std::vector<LevelHistoryReport> reports;
    for (const QUuid& id : ids) {
        if (auto report = LevelHistoryReport::make(engine, id, exportDate))
            reports.push_back(std::move(*report));
    }
    return reports;
}

} // namespace

QString levelHistoryExportFormatTitle(LevelHistoryExportFormat format)
{
    switch (format) {
    case LevelHistoryExportFormat::pdf:
        return QStringLiteral("PDF Report");
    case LevelHistoryExportFormat::png:
        return QStringLiteral("PNG Image");
    case LevelHistoryExportFormat::text:
        return QStringLiteral("Summary Text");
    }
    // Reached only by a value outside the enum. Without a default label a compiler can warn when a
    // new format has no case here.
    return {};
}

QString levelHistoryExportSuffix(LevelHistoryExportFormat format)
{
    switch (format) {
    case LevelHistoryExportFormat::pdf:
        return QStringLiteral("pdf");
    case LevelHistoryExportFormat::png:
        return QStringLiteral("png");
    case LevelHistoryExportFormat::text:
        return QStringLiteral("txt");
    }
    return {};
}

std::optional<LevelHistoryExportFormat> levelHistoryExportFormatOfName(const QString& name)
{
    // The dot is part of the match: "take.PDF" is a PDF, while "takepdf" names no format.
    for (LevelHistoryExportFormat format : allFormats)
        if (name.endsWith(QStringLiteral(".") + levelHistoryExportSuffix(format), Qt::CaseInsensitive))
            return format;
    return std::nullopt;
}

// ---- The command

void exportLevelHistory(MeterEngine& engine, QWidget* parent)
{
    exportLevelHistory(engine, parent, runExportDialog);
}

std::vector<QUuid> levelHistoryInitiallyTicked(const MeterEngine& engine, const std::vector<ChannelInfo>& candidates)
{
    std::vector<QUuid> ticked;
    const std::vector<QUuid>& last = engine.lastExportChannels();
    // Walking the candidates rather than the remembered list gives candidate order and drops
    // channels that can no longer be exported.
    for (const ChannelInfo& info : candidates) {
        if (std::find(last.begin(), last.end(), info.id) != last.end())
            ticked.push_back(info.id);
    }
    if (!ticked.empty())
        return ticked;
    // Reached when none of the remembered channels is a candidate, as before the first export. The
    // set is only looked up; the order comes from the candidates again.
    std::set<QUuid> wanted{engine.channels().levelHistoryChannelID()};
    for (const QUuid& id : engine.settings().levelHistoryOverlayChannelIDs())
        wanted.insert(id);
    for (const ChannelInfo& info : candidates) {
        if (wanted.count(info.id))
            ticked.push_back(info.id);
    }
    if (ticked.empty() && !candidates.empty())
        ticked.push_back(candidates.front().id);
    return ticked;
}

void exportLevelHistory(MeterEngine& engine, QWidget* parent, const LevelHistoryExportChooser& chooser)
{
    LevelHistoryExportRequest request;
    request.candidates = LevelHistoryReport::exportableChannels(engine);
    if (request.candidates.empty()) {
        engine.status().setErrorMessage(levelHistoryNothingToExportMessage);
        return;
    }
    request.ticked = levelHistoryInitiallyTicked(engine, request.candidates);
    const QDateTime now = QDateTime::currentDateTime();
    // These reports serve the suggested name alone and are then dropped; the ones that go into the
    // file are made after the dialog has closed.
    request.suggestedName = LevelHistoryReport::suggestedFileName(makeReports(engine, request.ticked, now), now);
    request.folder = startFolder();

    const std::optional<LevelHistoryExportChoice> choice = chooser(parent, request);
    if (!choice || choice->path.isEmpty())
        return;
    // Remembered as soon as the user has chosen, so a later failure to render or write still
    // leaves the same channels ticked for the next try.
    engine.lastExportChannels() = choice->channelIDs;

    const QDateTime exportDate = QDateTime::currentDateTime();
    // A modal dialog keeps the event loop running, and the engine may have moved on while it was
    // open. The reports are therefore made afresh, with the time at which the user accepted.
    const std::vector<LevelHistoryReport> reports = makeReports(engine, choice->channelIDs, exportDate);
    if (reports.empty()) {
        engine.status().setErrorMessage(levelHistoryNoSelectedHistoryMessage);
        return;
    }
    QString error;
    const std::optional<QByteArray> data = levelHistoryExportData(engine, reports, choice->format, &error);
    // Writing is tried only when there are bytes, so `error` holds the reason of the one step that
    // failed.
    if (!data || !writeLevelHistoryExport(choice->path, *data, &error)) {
        engine.status().setErrorMessage((QString::fromUtf8(levelHistoryExportFailedPrefix) + error).toStdString());
        return;
    }
    // Only a folder that has just taken a file is remembered, unlike the channels above, which are
    // kept even when the export fails.
    lastExportFolder() = QFileInfo(choice->path).absolutePath();
}

// ---- The file's bytes

std::optional<QByteArray> levelHistoryExportData(const MeterEngine& engine,
    const std::vector<LevelHistoryReport>& reports, LevelHistoryExportFormat format, QString* error)
{
    // Every rendering failure gives the same message; the caller may pass a null `error` when it
    // does not want it.
    const auto failed = [error]() -> std::optional<QByteArray> {
        if (error)
            *error = QString::fromUtf8(levelHistoryRenderFailedMessage);
        return std::nullopt;
    };
    switch (format) {
    case LevelHistoryExportFormat::pdf: {
        QByteArray pdf = levelHistoryReportPDF(engine, reports);
        // The PDF function has no error value of its own: empty bytes mean that it failed.
        if (pdf.isEmpty())
            return failed();
        return pdf;
    }
    case LevelHistoryExportFormat::png: {
        const QImage image = levelHistoryReportImage(engine, reports);
        QByteArray png;
        QBuffer buffer(&png);
        // The checks run in this order because each needs the one before: an image to save, a
        // buffer open to take it, and a save that succeeded and left bytes.
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
            return failed();
        return png;
    }
    case LevelHistoryExportFormat::text:
        return LevelHistoryReport::plainText(reports).toUtf8();
    }
    return failed();
}

QByteArray levelHistoryReportPDF(const MeterEngine& engine, const std::vector<LevelHistoryReport>& reports)
{
    if (reports.empty())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        // The painter is declared after the writer, so on an early return it is destroyed first,
        // while the device it paints on still exists. The block also ends both before the bytes
        // are handed back.
        QPdfWriter writer(&buffer);
        // One unit of the painter is one point.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Tonvista ") + LevelHistoryReport::appVersion());
        writer.setTitle(reports.size() == 1 ? reports.front().title : QStringLiteral("Level History"));
        QPainter painter;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const LevelHistoryReportPageLayout layout = layoutLevelHistoryReportPage(reports[i]);
            // Each page exactly as large as its content.
            const QPageLayout page(QPageSize(layout.size, QPageSize::Point, QString(), QPageSize::ExactMatch),
                QPageLayout::Portrait, QMarginsF());
            // The layout applies to the page started next, so it is set before begin() for the
            // first page and before newPage() for each later one. Setting it after would give a
            // page the size of its predecessor.
            if (!writer.setPageLayout(page))
                return {};
            // Beginning to paint opens the first page by itself; calling newPage() for it too
            // would leave a blank page in front.
            if (i == 0) {
                if (!painter.begin(&writer))
                    return {};
            } else if (!writer.newPage()) {
                return {};
            }
            paintLevelHistoryReportPage(painter, layout, levelHistoryReportGraphInputs(engine, reports[i]));
        }
        // Ending the painter finishes the document in the buffer. Until then the bytes are no
        // complete PDF, so a failure here discards them.
        if (!painter.end())
            return {};
    }
    return bytes;
}

QImage levelHistoryReportImage(const MeterEngine& engine, const std::vector<LevelHistoryReport>& reports)
{
    if (reports.empty())
        return {};
    // All pages are laid out before anything is painted, because the image needs its full height
    // when it is created. The layouts are kept for the painting below.
    std::vector<LevelHistoryReportPageLayout> layouts;
    double height = 0.0;
    for (const LevelHistoryReport& report : reports) {
        layouts.push_back(layoutLevelHistoryReportPage(report));
        height += layouts.back().size.height();
    }
    // There is one rule fewer than pages: two pages of 300 and 400 points make 701 points, which
    // is 1402 pixels at two pixels per point. The list is not empty here, so the unsigned
    // subtraction cannot wrap.
    height += static_cast<double>(reports.size() - 1); // the rules between pages

    QImage image(static_cast<int>(levelHistoryReportPageWidth) * imageScale, static_cast<int>(height) * imageScale,
        QImage::Format_RGB32);
    // Qt gives a null image when the size is invalid or the memory cannot be had, which a long
    // stack of pages may run into.
    if (image.isNull())
        return {};
    // A new image holds uninitialised pixels, so it is filled before the pages are painted.
    image.fill(Theme::background());
    QPainter painter(&image);
    // From here on everything is placed in points, as in the PDF, and the same page painter serves
    // both.
    painter.scale(imageScale, imageScale);
    double y = 0.0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // The rule takes exactly the one point per gap that was added to the height above; the two
        // must change together.
        if (i > 0) {
            painter.fillRect(QRectF(0.0, y, levelHistoryReportPageWidth, 1.0), Theme::gridLineStrong());
            y += 1.0;
        }
        // Saving and restoring takes back the shift to this page's top, so the shifts do not add
        // up from page to page.
        painter.save();
        painter.translate(0.0, y);
        paintLevelHistoryReportPage(painter, layouts[i], levelHistoryReportGraphInputs(engine, reports[i]));
        painter.restore();
        y += layouts[i].size.height();
    }
    return image;
}

bool writeLevelHistoryExport(const QString& path, const QByteArray& data, QString* error)
{
    // The result holds a value when writing failed and is empty on success, hence the negated
    // return.
    const auto failure = writeWholeFile(path, data);
    if (failure && error)
        *error = failure->description();
    return !failure;
}

// ---- The dialog

LevelHistoryExportDialog::LevelHistoryExportDialog(const LevelHistoryExportRequest& request, QWidget* parent)
    : QFileDialog(parent), channels_(request.candidates), formatMenu_(new QComboBox)
{
    setWindowTitle(QStringLiteral("Export Level History"));
    // Qt's own dialog, for the format and channel choices below its list.
    setOption(QFileDialog::DontUseNativeDialog, true);
    prepareFileDialog(*this);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // The folder apart from the name, so that nothing in a channel's name can lead elsewhere.
    setDirectory(request.folder.isEmpty() ? startFolder() : request.folder);

    for (LevelHistoryExportFormat format : allFormats)
        formatMenu_->addItem(levelHistoryExportFormatTitle(format), static_cast<int>(format));

    // Qt's own dialog arranges its widgets in a grid, and the extra choices go into a new row
    // below the last, across all columns. Should the layout be of another kind, the cast gives
    // null and the widget only becomes a child of the dialog, which then owns it.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* extra = new QWidget;
    auto* column = new QVBoxLayout(extra);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(10);
    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(8);
    auto* formatLabel = new QLabel(QStringLiteral("&Format:"));
    formatLabel->setBuddy(formatMenu_); // Alt+F
    formatRow->addWidget(formatLabel);
    formatRow->addWidget(formatMenu_);
    formatRow->addStretch(1);
    column->addLayout(formatRow);

    const std::set<QUuid> ticked(request.ticked.begin(), request.ticked.end());
    for (const ChannelInfo& info : channels_) {
        QString title = QString::fromStdString(info.name);
        // A single ampersand in a check box's text marks a shortcut key and is not shown. Doubled,
        // "Kick & Snare" reads as it was named.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* box = new QCheckBox(title);
        // A lone candidate is ticked whatever the request says, because its box stays hidden and
        // the user could not tick it.
        box->setChecked(channels_.size() == 1 || ticked.count(info.id) > 0);
        boxes_.push_back(box);
        // Connected only after the first state is set; otherwise channelToggled() would run while
        // the list of boxes is still being filled.
        connect(box, &QCheckBox::toggled, this, [this, box] { channelToggled(box); });
    }
    if (channels_.size() >= 2) {
        auto* channelsRow = new QHBoxLayout;
        channelsRow->setSpacing(8);
        auto* label = new QLabel(QStringLiteral("Channels:"));
        channelsRow->addWidget(label, 0, Qt::AlignTop);
        auto* list = new QVBoxLayout;
        list->setSpacing(4);
        for (QCheckBox* box : boxes_)
            list->addWidget(box);
        channelsRow->addLayout(list);
        channelsRow->addStretch(1);
        column->addLayout(channelsRow);
        auto* note = new QLabel(QStringLiteral("PDF puts each channel on its own page; PNG stacks them in one image."));
        QFont small = note->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        note->setFont(small);
        note->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(note);
    } else {
        for (QCheckBox* box : boxes_)
            box->setParent(extra); // kept, ticked, not shown
        // Hidden explicitly, since a child widget otherwise appears together with its parent.
        for (QCheckBox* box : boxes_)
            box->hide();
    }
    if (grid)
        grid->addWidget(extra, grid->rowCount(), 0, 1, grid->columnCount());
    else
        extra->setParent(this);

    // The menu is filled before this connection, so adding the rows sets off nothing. The index is
    // -1 when a menu has no current row; the clamp keeps the array access in bounds, and its upper
    // limit must grow with the list of formats.
    connect(formatMenu_, &QComboBox::currentIndexChanged, this,
        [this](int index) { setFormat(allFormats[static_cast<std::size_t>(std::clamp(index, 0, 2))]); });
    // The filter and the default suffix are in place before the name is put in, and both steps
    // come before the name's signal is connected, so the suggested name is not taken for typing.
    setFormat(lastExportFormat());
    selectFile(request.suggestedName);
    // A name typed with an extension of one of the formats chooses that format.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& name) {
            // Comparing with the current format ends the loop: setFormat() may write the name
            // back, which fires this signal again, but by then `format_` already matches.
            if (const auto typed = levelHistoryExportFormatOfName(name); typed && *typed != format_)
                setFormat(*typed);
        });

    // Tab goes from the name to the format and the channels, then to the buttons.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // Each call links one pair, so `previous` has to move along for the widgets to form a
        // single chain.
        QWidget* previous = edit;
        setTabOrder(previous, formatMenu_);
        previous = formatMenu_;
        for (QCheckBox* box : boxes_) {
            setTabOrder(previous, box);
            previous = box;
        }
    }

    // "Format:" is the one choice of file type: the dialog's own filter follows it unseen.
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(name)))
            w->hide();
    // The details list gives the name what the size, type and date leave, never those columns.
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Must follow the call for all sections, which would overwrite the mode of this one
        // column.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    resize(860, 560);
}

void LevelHistoryExportDialog::setFormat(LevelHistoryExportFormat format)
{
    // Read before `format_` changes, as the extension to be replaced is that of the old format.
    const QString previous = levelHistoryExportSuffix(format_);
    format_ = format;
    if (formatMenu_->currentIndex() != static_cast<int>(format)) {
        // Without the blocker the menu's signal would call this function again in the middle of
        // the change.
        const QSignalBlocker blocker(formatMenu_);
        formatMenu_->setCurrentIndex(static_cast<int>(format));
    }
    // The file dialog would take anything after a dot in the typed name for an extension
    // and replace it with the new filter's: the name is kept as typed, and only a name
    // ending in the previous format's extension takes the new one (the same format keeps
    // its extension as typed, "x.PDF" too).
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QString name = edit ? edit->text() : QString();
    setNameFilter(nameFilter(format));
    setDefaultSuffix(levelHistoryExportSuffix(format));
    if (edit) {
        const QString old = QStringLiteral(".") + previous;
        // Going from PDF to PNG, "take.pdf" loses its four last characters and becomes "take.png",
        // while "take.v2" stays as it is. When the user has just typed "take.png", the name does
        // not end in ".pdf" and is left alone.
        if (previous != levelHistoryExportSuffix(format) && name.endsWith(old, Qt::CaseInsensitive))
            name = name.left(name.size() - old.size()) + QStringLiteral(".") + levelHistoryExportSuffix(format);
        // Setting an equal text would still move the cursor to the end, which is felt while
        // typing.
        if (edit->text() != name)
            edit->setText(name);
    }
}

std::vector<QUuid> LevelHistoryExportDialog::selectedChannelIDs() const
{
    std::vector<QUuid> ids;
    // A box and its channel share an index, because the constructor adds one box per candidate in
    // order. The ids therefore come out in candidate order.
    for (std::size_t i = 0; i < channels_.size() && i < boxes_.size(); ++i) {
        if (boxes_[i]->isChecked())
            ids.push_back(channels_[i].id);
    }
    return ids;
}

void LevelHistoryExportDialog::channelToggled(QCheckBox* box)
{
    const bool anyTicked = std::any_of(boxes_.begin(), boxes_.end(), [](QCheckBox* b) { return b->isChecked(); });
    // Unticking the last ticked box puts its tick back, so an export has at least one channel. The
    // blocker keeps that change from calling here again.
    if (!anyTicked) {
        const QSignalBlocker blocker(box);
        box->setChecked(true);
    }
}

QString LevelHistoryExportDialog::chosenPath() const
{
    const QStringList files = selectedFiles();
    // A folder in the name field is no file to write, and gives an empty path just as an empty
    // field does.
    if (files.isEmpty() || files.front().isEmpty() || QFileInfo(files.front()).isDir())
        return {};
    QString path = files.front();
    const QString suffix = QStringLiteral(".") + levelHistoryExportSuffix(format_);
    // Qt adds its default suffix only to a name that has none, so "take.v2" arrives unchanged and
    // becomes "take.v2.pdf" here. "take.PDF" is kept as typed.
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    return path;
}

void LevelHistoryExportDialog::accept()
{
    // The extension the name ends in chooses its format, however the name got there.
    if (const QStringList typed = selectedFiles(); !typed.isEmpty())
        if (const auto format = levelHistoryExportFormatOfName(typed.front()))
            setFormat(*format);
    // The dialog asks about replacing the file that will really be written.
    const QString path = chosenPath();
    const QStringList files = selectedFiles();
    // An empty path is neither selected nor refused here: it goes on to Qt's accept(), which opens
    // a typed folder instead of closing the dialog.
    if (!path.isEmpty() && !files.isEmpty() && files.front() != path)
        selectFile(path);
    // Never a system file, pipe or device: told here, and the dialog stays.
    if (const auto refused = path.isEmpty() ? std::nullopt : refusedChosenFileMessage(path)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), *refused, QMessageBox::Ok, this);
        // As plain text, characters such as angle brackets in the message show as they are and are
        // not read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    // Entering a folder leaves the path empty and so does not change the remembered format.
    if (!path.isEmpty())
        lastExportFormat() = format_;
    QFileDialog::accept();
}

} // namespace tonvista
