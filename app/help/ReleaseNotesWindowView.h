#pragma once
// The release-notes window, "What's New in Tonvista": one entry per version, newest first,
// the newest marked "LATEST", dividers between entries.

#include "help/ReleaseNotes.h"

#include <QScrollArea>

namespace tonvista {

// One version: "Version 1.3.1", the badge when it is the newest, its date at the trailing
// edge, and its highlights as a list.
class ReleaseNoteEntryView final : public QWidget {
    Q_OBJECT

public:
    ReleaseNoteEntryView(const ReleaseNote& note, bool latest, QWidget* parent = nullptr);
    bool isLatest() const noexcept { return latest_; }

private:
    bool latest_;
};

class ReleaseNotesWindowView final : public QScrollArea {
    Q_OBJECT

public:
    explicit ReleaseNotesWindowView(std::vector<ReleaseNote> notes = releaseNotes(), QWidget* parent = nullptr);

    // The entries and the dividers, in the order shown.
    const std::vector<ReleaseNoteEntryView*>& entries() const noexcept { return entries_; }
    const std::vector<QWidget*>& dividers() const noexcept { return dividers_; }

private:
    std::vector<ReleaseNoteEntryView*> entries_;
    std::vector<QWidget*> dividers_;
};

} // namespace tonvista
