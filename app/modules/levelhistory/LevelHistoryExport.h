#pragma once
// Saving level-history reports: a PDF with one page per channel (each page as large as its
// content), a PNG of the pages stacked with a rule between them (two pixels per point), or
// the plain-text summaries. exportLevelHistory() is the whole command (the File menu's
// "Export Level History…" and the level-history panel's export button): it asks for the
// file, the format and the channels in a file dialog, makes one report per chosen channel,
// renders them in memory and writes the file in one step (writeWholeFile: the target is
// replaced only by a complete file, and a failure says why in words). Every failure goes to the engine's error message; Cancel is silent. The
// dialog is injectable, so that tests run no modal dialog. Main thread only.

#include "modules/levelhistory/LevelHistoryReport.h"

#include <QByteArray>
#include <QFileDialog>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QImage;

namespace tonvista {

class MeterEngine;

enum class LevelHistoryExportFormat { pdf = 0, png = 1, text = 2 };

// "PDF Report", "PNG Image", "Summary Text".
QString levelHistoryExportFormatTitle(LevelHistoryExportFormat format);
// "pdf", "png", "txt".
QString levelHistoryExportSuffix(LevelHistoryExportFormat format);

// The format whose extension ("pdf", "png", "txt", in any case) ends `name`; none for
// another name.
std::optional<LevelHistoryExportFormat> levelHistoryExportFormatOfName(const QString& name);

// The messages of the export.
inline constexpr const char* levelHistoryNothingToExportMessage
    = "There's no level history to export yet. Press Start to record a session.";
inline constexpr const char* levelHistoryNoSelectedHistoryMessage
    = "The selected channels have no level history to export.";
inline constexpr const char* levelHistoryExportFailedPrefix = "Couldn't export the level history: ";
inline constexpr const char* levelHistoryRenderFailedMessage = "The report couldn't be rendered.";

// What the dialog is asked: the exportable channels, the ones ticked at first, the
// suggested file name (no extension) and the folder it starts in.
struct LevelHistoryExportRequest {
    std::vector<ChannelInfo> candidates;
    std::vector<QUuid> ticked;
    QString suggestedName;
    QString folder;
};

// What the user chose: the file (with its extension), the format and the channels in
// candidate order.
struct LevelHistoryExportChoice {
    QString path;
    LevelHistoryExportFormat format = LevelHistoryExportFormat::pdf;
    std::vector<QUuid> channelIDs;
};

// Runs the dialog; none when the user cancels.
using LevelHistoryExportChooser
    = std::function<std::optional<LevelHistoryExportChoice>(QWidget* parent, const LevelHistoryExportRequest& request)>;

// The export command with the application's file dialog.
void exportLevelHistory(MeterEngine& engine, QWidget* parent);
// The same with another dialog (tests).
void exportLevelHistory(MeterEngine& engine, QWidget* parent, const LevelHistoryExportChooser& chooser);

// The channels ticked at first, in candidate order: those of the last export the user
// accepted while the program runs; when none of them can be exported, the level-history
// module's channel and its overlays; the first candidate when that leaves none too.
std::vector<QUuid> levelHistoryInitiallyTicked(const MeterEngine& engine, const std::vector<ChannelInfo>& candidates);

// The file's bytes for the reports in order; none with `error` set when rendering fails.
std::optional<QByteArray> levelHistoryExportData(const MeterEngine& engine,
    const std::vector<LevelHistoryReport>& reports, LevelHistoryExportFormat format, QString* error = nullptr);
// The pages stacked at two pixels per point, a 1-point rule in the strong grid colour
// between two pages; a null image when it cannot be made.
QImage levelHistoryReportImage(const MeterEngine& engine, const std::vector<LevelHistoryReport>& reports);
// One PDF page per report; empty when it cannot be made.
QByteArray levelHistoryReportPDF(const MeterEngine& engine, const std::vector<LevelHistoryReport>& reports);
// Writes `data` to `path` whole or not at all; false with the reason in words in `error`
// ("the disk is full. The previous file is kept.").
bool writeLevelHistoryExport(const QString& path, const QByteArray& data, QString* error);

// The application's export dialog: a non-native save dialog titled "Export Level History"
// with a "Format:" menu and, for two or more channels, a check box per channel (at least one
// stays ticked) and a note on how PDF and PNG hold several channels. It opens on the format
// of the last export accepted while the program runs (PDF at first); a name typed with a
// format's extension chooses that format. The chosen format's extension is added to the
// file name before the dialog asks about replacing a file.
class LevelHistoryExportDialog final : public QFileDialog {
    Q_OBJECT

public:
    LevelHistoryExportDialog(const LevelHistoryExportRequest& request, QWidget* parent = nullptr);

    LevelHistoryExportFormat format() const noexcept { return format_; }
    void setFormat(LevelHistoryExportFormat format);
    std::vector<QUuid> selectedChannelIDs() const;
    // The chosen file with the format's extension.
    QString chosenPath() const;

    QComboBox& formatMenu() const noexcept { return *formatMenu_; }
    const std::vector<QCheckBox*>& channelBoxes() const noexcept { return boxes_; }

public slots:
    void accept() override;

private:
    void channelToggled(QCheckBox* box);

    std::vector<ChannelInfo> channels_;
    std::vector<QCheckBox*> boxes_;
    QComboBox* formatMenu_;
    LevelHistoryExportFormat format_ = LevelHistoryExportFormat::pdf;
};

} // namespace tonvista
