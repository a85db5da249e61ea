/*
 * Holds the release history as a table in code and hands it out as one shared, read-only list. The
 * first call to releaseNotes() runs makeReleaseNotes() and keeps the result; later calls return
 * that same list without building it again. Position carries meaning: ReleaseNotesWindowView shows
 * entries in the order it is given them and marks the first as the latest. A change to the notes
 * is thus a change to the table, and it reaches readers with the next build.
 */
#include "help/ReleaseNotes.h"

namespace tonvista {

namespace {

// Builds the whole list afresh on every call, which is why releaseNotes() calls it just once and
// keeps the result. Nothing here sorts or checks the entries: a new version has to be put in at
// the front by hand, and a repeated version string would go unnoticed. Sorting by the strings
// would not help, since "1.10.0" compares below "1.9.0" as text. The date cannot order them
// either: 1.1.1 and 1.1.0 carry the same one, and 1.0.0 has the words "Initial release" in its
// place.
std::vector<ReleaseNote> makeReleaseNotes()
{
    // Each entry fills ReleaseNote by position: version, date, highlights. The first two are both
    // QString, so swapping them still compiles and would show the date after the word "Version".
    // Within the highlights, each QStringLiteral is one paragraph, and adjacent quoted pieces
    // inside it are joined with nothing between them. A piece that continues on the next line
    // therefore needs its own trailing space: without it, "time weighting " and "are now" would
    // read "time weightingare now". HighlightLabel shows the text as plain text, so markup would
    // appear as typed. Characters such as the ellipsis need the source read as UTF-8.
    return {
        {QStringLiteral("1.3.1"), QStringLiteral("October 8, 2026"),
            {
                QStringLiteral("The SPL meter's mode (SPL, Peak or Leq), frequency weighting and time weighting "
                               "are now settings of each channel. Changing them for one channel leaves the others "
                               "alone, and Level History follows each channel's own choice."),
                QStringLiteral("Changing a channel's metric clears only that channel's Min/Max."),
                QStringLiteral("A reference-tone calibration uses the weighting of the channel being calibrated."),
                QStringLiteral("After this update, channels that had display settings of their own start at SPL "
                               "with A weighting and Fast; set them once again. The Leq weighting and integration "
                               "time stay common to all channels (Settings > Leq)."),
            }},
        {QStringLiteral("1.3.0"), QStringLiteral("October 7, 2026"),
            {
                QStringLiteral("Settings profiles: save every setting under a name in Settings > Profiles, "
                               "load it from the pane or from the new Profiles menu, save to it again with Save "
                               "to Current Profile (Ctrl+Alt+S), and export and import profiles between "
                               "computers."),
                QStringLiteral("The option \"Loading also switches input device & calibration\" lets people who "
                               "share a computer load a profile without changing the devices."),
                QStringLiteral("Export the level history as a PDF report, a PNG image or summary text from File > "
                               "Export Level History… (Ctrl+Shift+E) or the Level History toolbar. A report holds "
                               "the session's times, the device and calibration, the extremes, Leq and L10, L50, "
                               "L90, and the time spent above each threshold."),
                QStringLiteral("A Pause button (P) freezes the displays without ending the session."),
                QStringLiteral("SPL now compensates changes of the input gain. Reference-tone calibrations made "
                               "earlier need to be done once more."),
                QStringLiteral("Each channel has an input-gain slider with a Max button, an input level meter and "
                               "the SPL compensation shown. Gain is set per input, and changes made in your "
                               "desktop's sound settings are taken up at once."),
                QStringLiteral("A CLIP badge shows when the input clips, and a dimmed CLIPPED reminder stays "
                               "afterwards."),
                QStringLiteral("Several channels are measured at once, each any input of any device with its own "
                               "name, colour and calibration."),
                QStringLiteral("Every module has a channel menu, the RTA overlays other channels, and each "
                               "channel can open a window of its own (Window > Channel Windows)."),
                QStringLiteral("Stereo channels: the RTA and spectrogram average the power of both sides, and the "
                               "SPL reading shows L and R beside it."),
                QStringLiteral("Level History records every channel and can overlay other channels."),
                QStringLiteral("Each channel window has a layout of its own (the Layout menu in its header), and "
                               "the main toolbar has the same Layout menu."),
                QStringLiteral("Ring-Out alerts can be switched per channel: on for microphones, off for digital "
                               "feeds."),
                QStringLiteral("Loudness metering in LUFS (ITU-R BS.1770 / EBU R128), with the M / S / I "
                               "headline, Loudness Range, True Peak, colours against the loudness target and "
                               "Reset Integration. Level History shows Short-Term loudness with Momentary over it, "
                               "and a level bar sits under the readout."),
                QStringLiteral("The SPL readout has a level bar: a peak meter with a held peak line, or Momentary "
                               "loudness with a Short-Term line and the target's tolerance. Switch it in the View "
                               "menu or in Settings > Display."),
                QStringLiteral("Display settings belong to each channel (readout, RTA view, band resolution, peak "
                               "hold, target curve and Ring-Out sensitivity), set from the RTA's new options "
                               "button or the channel's group in Settings > Audio. The RTA's scale follows the "
                               "readout."),
                QStringLiteral("The spectrogram's floor and ceiling and the target curve's reference level are "
                               "kept apart for SPL and dBFS."),
                QStringLiteral("Settings are reorganised: main input, channels, input gain and calibration "
                               "together under Audio; the module layout moved to the main window's Layout menu; "
                               "loudness colours under Traffic Light."),
                QStringLiteral("Export several channels at once: a PDF page per channel, a stacked PNG, or the "
                               "text of one channel after another."),
                QStringLiteral("Loading a profile with the device option off still applies each channel's display "
                               "settings."),
                QStringLiteral("Any channel colour can be chosen through Custom… and a colour chooser."),
                QStringLiteral("Start no longer stalls the application while the devices open."),
                QStringLiteral("The new System Output input measures what this computer is playing."),
                QStringLiteral("Digital sources read in dBFS on their own, and switching a channel between "
                               "digital and microphone keeps its microphone calibration."),
                QStringLiteral("Analysis runs off the main thread, and only for channels on screen."),
                QStringLiteral("Fixed a wrong offset when calibrating to a reference tone over an existing "
                               "calibration."),
                QStringLiteral("The SPL reading no longer shifts sideways when it crosses 100 dB (or −10 dBFS)."),
                QStringLiteral("Windows you popped out stay popped out across a relaunch, without opening a "
                               "module twice or reopening a hidden one."),
            }},
        {QStringLiteral("1.2.0"), QStringLiteral("October 3, 2026"),
            {
                QStringLiteral("The new Level History module graphs the session's level from Start to Stop, "
                               "plotting what the meter shows, with MAX and MIN marks and a hover read-out of "
                               "elapsed time, clock time and level."),
                QStringLiteral("Zoom to the whole session or the last 1, 5 or 15 minutes, scroll or pinch down to "
                               "10 seconds, drag along the timeline, or jump to MAX or MIN. Stop keeps the graph; "
                               "Start clears it."),
                QStringLiteral("Place Level History in the main window above or below the graphs, in its own "
                               "window, or hide it; any combination of module placements is allowed."),
                QStringLiteral("Choose whether the RTA or the Spectrogram comes first in the main window."),
                QStringLiteral("Ring-Out reacts only to a single, pitch-steady, growing tone well above its "
                               "surroundings."),
                QStringLiteral("A new Ring-Out sensitivity setting: Low, Normal or High."),
                QStringLiteral("Smoother RTA and spectrogram drawing that redraws only what changes."),
                QStringLiteral("A closed main window comes back through Window > Show Main Window (Ctrl+0) or the "
                               "launcher, and metering runs on while pop-out windows are open."),
            }},
        {QStringLiteral("1.1.1"), QStringLiteral("September 30, 2026"),
            {
                QStringLiteral("Fixed reference-tone calibration reading 3 dB below a reference analyzer (at 94 "
                               "and at 100 dB)."),
                QStringLiteral("Separate dBFS traffic-light thresholds for the dBFS readout and for uncalibrated "
                               "inputs."),
                QStringLiteral("Reference levels and thresholds are set with sliders, so impossible values and "
                               "thresholds out of order can no longer be entered."),
                QStringLiteral("An impossible stored calibration from an earlier build is discarded at launch."),
                QStringLiteral("Fixed a possible spectrogram crash on an invalid level."),
            }},
        {QStringLiteral("1.1.0"), QStringLiteral("September 30, 2026"),
            {
                QStringLiteral("Band resolution up to 1/48 octave, and a larger FFT of the spectrogram's own that "
                               "separates close low-frequency tones such as 60, 90 and 120 Hz."),
                QStringLiteral("The octave-normalized display."),
                QStringLiteral("Spectrogram colour stops can be added and removed and saved as named presets; the "
                               "spectrogram has a frequency axis of its own and a lower floor."),
                QStringLiteral("The SPL readout switches between dB SPL and dBFS. This changes the display only: "
                               "traffic lights are still judged in SPL."),
                QStringLiteral("The Ring-Out banner lingers, dimmed, after a ring."),
                QStringLiteral("Microphone access is asked for up front, with a button that opens the sound "
                               "settings when it was denied."),
                QStringLiteral("Input volume readout, mute warning and setting to maximum work with the Default "
                               "Input device."),
                QStringLiteral("Fixed a crash when removing a spectrogram colour stop."),
                QStringLiteral("A new application icon."),
            }},
        {QStringLiteral("1.0.0"), QStringLiteral("Initial release"),
            {
                QStringLiteral("The SPL meter, the real-time analyzer and the spectrogram, each in the main "
                               "window, in a window of its own, or hidden."),
                QStringLiteral("Calibration from the sensitivity factor in a microphone's calibration file, or "
                               "against a reference tone of known level (e.g. 94.0 dB at 1 kHz from an acoustic "
                               "calibrator)."),
                QStringLiteral("Target curves drawn over the RTA at an adjustable reference level."),
                QStringLiteral("Feedback (Ring-Out) alerts shown as a banner."),
                QStringLiteral("A running Leq that can be reset."),
                QStringLiteral("SPL traffic-light thresholds with colours of your choice."),
                QStringLiteral("Automatic update checks."),
            }},
    };
}

} // namespace

// The reference stays valid until the program's statics are destroyed, so a caller may hold on to
// it without copying. The list is const and has an entry for each version in the table, so it is
// not empty and its front is the newest version. Passing it to ReleaseNotesWindowView makes a
// copy, as that constructor takes its vector by value; the copy is light, because Qt's strings and
// string lists share their data until one is changed.
const std::vector<ReleaseNote>& releaseNotes()
{
    // A static inside the function is built on the first call rather than at program start, so it
    // does not depend on the order in which other files' globals are set up, and a program run
    // that never asks for the notes does not build them. The language makes this initialisation
    // happen once even if two threads arrive together; the second waits for the first to finish.
    // Afterwards the list is only read.
    static const std::vector<ReleaseNote> notes = makeReleaseNotes();
    return notes;
}

} // namespace tonvista
