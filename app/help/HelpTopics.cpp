// The help's content: every group, topic and block, in the order the sidebar lists them.
// Names of controls, menus and sections are set strong (**…**), exactly as the program shows
// them; so are references to other topics, by their exact titles.

#include "help/HelpContent.h"

namespace tonvista {

namespace {

using B = HelpBlock;

HelpTopic topic(QString title, QString symbol, QString summary, std::vector<HelpBlock> blocks)
{
    return {std::move(title), std::move(symbol), std::move(summary), std::move(blocks)};
}

std::vector<HelpTopic> basics()
{
    return {
        topic(QStringLiteral("Getting Started"), QStringLiteral("play.circle"),
            QStringLiteral("Pick an input and take your first reading in about a minute."),
            {
                B::paragraph(QStringLiteral(
                    "Tonvista puts four instruments in one window: a real-time analyzer, an SPL meter, a "
                    "spectrogram and a loudness meter. Feed it a USB measurement microphone, a microphone "
                    "on an audio interface, a digital feed from a console, or what this computer itself is "
                    "playing.")),
                B::heading(QStringLiteral("Your first measurement")),
                B::steps({
                    QStringLiteral("Connect your microphone or interface to this computer."),
                    QStringLiteral("Open the settings with **Tonvista > Settings…** (Ctrl+,) and choose the "
                                   "**Audio** tab."),
                    QStringLiteral("Under **Main Input**, pick the **Device**, then the input your microphone "
                                   "is plugged into."),
                    QStringLiteral("Click the play button at the left end of the main toolbar, or press Space. "
                                   "If your installation asks for microphone access, allow it."),
                    QStringLiteral("Watch all four modules come alive with your signal."),
                }),
                B::tip(QStringLiteral(
                    "Until a channel is calibrated it reads in dBFS, the digital level, not in dB SPL. See "
                    "**Calibration** to turn the readings into real sound pressure levels.")),
                B::heading(QStringLiteral("Start, pause and stop")),
                B::bullets({
                    QStringLiteral("**Start** (play button, Space) begins a new session and clears the graphs "
                                   "of the previous one."),
                    QStringLiteral("**Pause** (pause button, P) freezes the displays but keeps them, halts the "
                                   "Leq, and leaves a gap in Level History. Press it again to resume the same "
                                   "session."),
                    QStringLiteral("**Stop** (red stop button, Space) ends the session. The graphs stay on "
                                   "screen for review until the next Start."),
                }),
                B::tip(
                    QStringLiteral("A new device or input takes effect at the next Start. While you are measuring, the "
                                   "settings window offers **Restart Now** to apply it at once.")),
            }),
        topic(QStringLiteral("The Main Window"), QStringLiteral("macwindow"),
            QStringLiteral("What each part of the window and toolbar does."),
            {
                B::paragraph(QStringLiteral(
                    "The toolbar runs along the top, and up to four modules sit beneath it: **SPL Meter**, "
                    "**Real-Time Analyzer** (RTA), **Spectrogram** and **Level History**. Any module can move "
                    "to a window of its own or be hidden; see **Window Layout**.")),
                B::heading(QStringLiteral("The toolbar, from left to right")),
                B::bullets({
                    QStringLiteral("**Play** / **Stop** and **Pause** start, end and pause measuring. While "
                                   "paused, the toolbar shows PAUSED."),
                    QStringLiteral("The name of the **Main Input**'s device."),
                    QStringLiteral("The channels menu, shown only when you have extra channels: open a "
                                   "channel's own window, or go to **Channel Settings…**."),
                    QStringLiteral("The profile menu: the current profile, switching to another, and "
                                   "**Manage Profiles…**."),
                    QStringLiteral("The **Layout** menu: where each module goes and how the graphs are "
                                   "arranged."),
                    QStringLiteral("**Reset Peak Hold** clears the RTA's held trace. It is there only while "
                                   "peak hold is on."),
                }),
                B::heading(QStringLiteral("Module toolbars")),
                B::paragraph(QStringLiteral(
                    "Each module has a toolbar along its top edge, with a channel menu for the channel it "
                    "shows and the controls of its readings. When the RTA and the Spectrogram sit side by "
                    "side or stacked, the expand button gives one of them the whole area; press it again to "
                    "bring both back.")),
                B::heading(QStringLiteral("Menus")),
                B::bullets({
                    QStringLiteral("**Tonvista > Settings…** (Ctrl+,) opens the settings window."),
                    QStringLiteral("**Tonvista > Check for Updates…** looks for a newer version now."),
                    QStringLiteral("**File > Export Level History…** (Ctrl+Shift+E) saves a report of the "
                                   "session."),
                    QStringLiteral("**View > Show Clock Instead of SPL Meter** (Ctrl+Shift+C) and **Show Level "
                                   "Bar in SPL Meter** change what the SPL meter shows."),
                    QStringLiteral("The **Profiles** menu loads, saves and manages settings profiles."),
                    QStringLiteral("**Window > Show Main Window** (Ctrl+0) brings this window back, and "
                                   "**Window > Channel Windows** opens a channel's own window."),
                    QStringLiteral("**Help > Tonvista Help** (F1) opens this help, and **What's New in "
                                   "Tonvista** lists the changes of each version."),
                }),
            }),
        topic(QStringLiteral("Permissions"), QStringLiteral("lock.shield"),
            QStringLiteral("Microphone and system audio access."),
            {
                B::heading(QStringLiteral("Microphone")),
                B::paragraph(QStringLiteral(
                    "On Linux the desktop's sound server (PipeWire or PulseAudio) hands Tonvista its inputs. "
                    "A normal installation needs no permission: every input the sound server offers can be "
                    "measured, interfaces and digital feeds as well as built-in microphones. A sandboxed "
                    "installation (such as a Flatpak or a Snap) may ask for microphone access at the first "
                    "Start, or need it granted in the desktop's privacy settings.")),
                B::paragraph(QStringLiteral("If access was denied:")),
                B::steps({
                    QStringLiteral("Press Start, then click **Open Sound Settings** in the error message that "
                                   "appears, and check that the input is present and not muted."),
                    QStringLiteral("If Tonvista runs sandboxed, allow it to use the microphone in your desktop's "
                                   "privacy or application permission settings."),
                    QStringLiteral("Quit Tonvista, open it again and press Start."),
                }),
                B::heading(QStringLiteral("System audio")),
                B::paragraph(QStringLiteral(
                    "**System Output** measures what this computer is playing by reading the monitor of the "
                    "default output, so it needs no permission of its own. Its reading does not follow the "
                    "desktop volume: Tonvista divides out the output's software volume. Muting the output in "
                    "software silences it, though; unmute it to measure.")),
            }),
    };
}

std::vector<HelpTopic> modules()
{
    return {
        topic(QStringLiteral("SPL Meter"), QStringLiteral("speedometer"),
            QStringLiteral("The big number: current level, with Min and Max."),
            {
                B::paragraph(QStringLiteral(
                    "The SPL meter shows the current level of one channel in large figures, with its minimum "
                    "and maximum since Start beside it. Choose the channel in the channel menu of the meter's "
                    "toolbar.")),
                B::heading(QStringLiteral("What it measures")),
                B::paragraph(QStringLiteral(
                    "The **SPL**, **Peak** and **Leq** buttons choose what the meter reads. The mode and the "
                    "weightings belong to each channel, so a channel window can show C-weighted Peak while the "
                    "main window shows A-weighted SPL of another channel at the same time.")),
                B::bullets({
                    QStringLiteral("**SPL** is the time-weighted level, with frequency weighting A, C or Z and "
                                   "time weighting F (Fast, 125 ms) or S (Slow, 1 s)."),
                    QStringLiteral("**Peak** is the highest instantaneous level, with C or Z weighting."),
                    QStringLiteral("**Leq** is the energy average. Its weighting and integration time are set "
                                   "in **Settings > Leq**; see **Leq**."),
                }),
                B::heading(QStringLiteral("Which weighting should I use?")),
                B::bullets({
                    QStringLiteral("**A** follows how we hear at moderate levels. Noise limits, hearing "
                                   "protection and most venue rules are in A (dBA)."),
                    QStringLiteral("**C** is almost flat and rolls off only at the extremes. Use it for "
                                   "low-frequency energy and peak limits (dBC)."),
                    QStringLiteral("**Z** applies no weighting at all."),
                }),
                B::heading(QStringLiteral("SPL, dBFS or LUFS")),
                B::paragraph(QStringLiteral(
                    "The switch in the toolbar reads the channel in calibrated dB SPL, in dBFS (the digital "
                    "level against full scale), or in LUFS, which turns the meter into a loudness meter (see "
                    "**Loudness (LUFS)**). The same choice is **Reads in** in the channel's Signal section under "
                    "**Settings > Audio**.")),
                B::heading(QStringLiteral("Other readouts")),
                B::bullets({
                    QStringLiteral("**Min** / **Max** hold the lowest and highest level since Start. **Reset "
                                   "Min/Max** starts them over."),
                    QStringLiteral("The peak bar shows the sample peak with a held peak line, in dBFS, or in dB "
                                   "SPL on a calibrated channel with the clip level at its right end. It turns "
                                   "yellow from 12 dB below full scale and red from 3 dB below. On a LUFS "
                                   "channel it shows Momentary loudness. Switch it off in the View menu or in "
                                   "**Settings > Display**."),
                    QStringLiteral("A stereo channel shows the combined level in large figures with L and R "
                                   "beside it; Peak reads the louder side."),
                    QStringLiteral("The red **CLIP** badge appears when the input reaches digital full scale: "
                                   "the true level is above the reading. Lower the input gain; see **Input Gain "
                                   "& Clipping**. Afterwards a dimmed **CLIPPED** badge stays until you reset "
                                   "Min/Max, because Max may read too low."),
                    QStringLiteral("The reading takes the colour of its traffic-light range; see **Traffic "
                                   "Light**."),
                    QStringLiteral("**View > Show Clock Instead of SPL Meter** (Ctrl+Shift+C) puts a large "
                                   "clock where the reading is, for a display at front of house."),
                }),
            }),
        topic(QStringLiteral("Real-Time Analyzer"), QStringLiteral("chart.bar.xaxis"),
            QStringLiteral("The live spectrum, from full octave to 1/48 octave."),
            {
                B::paragraph(QStringLiteral(
                    "The RTA shows one channel's live spectrum in fractional-octave bands, with peak hold and "
                    "a target curve if you want them.")),
                B::heading(QStringLiteral("Toolbar")),
                B::bullets({
                    QStringLiteral("The channel menu chooses the channel shown."),
                    QStringLiteral("The layers button lays other channels over it in their own colours, for "
                                   "example a measurement microphone against the console feed. Each is drawn "
                                   "at its own band resolution."),
                    QStringLiteral("**Averaging**: **None** shows every frame as it is, **Fast** follows the "
                                   "music, **Slow** and **Infinite** smooth the trace to show the overall tonal "
                                   "balance."),
                    QStringLiteral("**Options** (the sliders icon) holds the display settings of the channel "
                                   "shown."),
                }),
                B::heading(QStringLiteral("Options")),
                B::bullets({
                    QStringLiteral("**View**: **Banded** (bars), **Line** (a fine trace) or **Both**."),
                    QStringLiteral("**Bands**: from 1/1 to 1/48 octave. 1/3 octave is the usual choice for "
                                   "tuning a system; finer bands isolate a single frequency."),
                    QStringLiteral("**Peak hold** keeps the maximum of each band. **Reset Peak Hold** in the "
                                   "main toolbar clears it."),
                    QStringLiteral("**Target curve**: **None**, **Flat** or the cinema **X-Curve** (SMPTE ST202 "
                                   "/ ISO 2969). Its reference level places the curve's 0 dB line, and is kept "
                                   "apart for SPL and dBFS readouts."),
                    QStringLiteral("**Ring-Out alerts** and **Ring-Out sensitivity** watch for feedback; see "
                                   "**Ring-Out Alerts**."),
                    QStringLiteral("**Octave-normalized display** draws the Line view and the Spectrogram as a "
                                   "constant-percentage-bandwidth analyzer would. Bars, peak numbers and "
                                   "Ring-Out are not changed."),
                }),
                B::paragraph(QStringLiteral(
                    "These options belong to the channel, not to the window, and are also in the channel's "
                    "Display section under **Settings > Audio**.")),
                B::heading(QStringLiteral("Reading the graph")),
                B::bullets({
                    QStringLiteral("Hover over the graph to read the frequency and level under the pointer."),
                    QStringLiteral("The vertical range follows the readout: 0 to 140 dB SPL, or −140 to 0 dBFS. "
                                   "LUFS channels use the dBFS range."),
                }),
            }),
        topic(QStringLiteral("Spectrogram"), QStringLiteral("rectangle.grid.3x2"),
            QStringLiteral("The spectrum over time, as a scrolling picture."),
            {
                B::paragraph(QStringLiteral(
                    "Frequency runs across on the RTA's scale, time runs down with the present at the bottom, "
                    "and level is colour. A sustained tone such as feedback or hum leaves a bright vertical "
                    "line, which you can see even when it is short or faint.")),
                B::heading(QStringLiteral("Options")),
                B::paragraph(QStringLiteral("The options button in the Spectrogram's toolbar adjusts:")),
                B::bullets({
                    QStringLiteral("**Floor** and **Ceiling**: the levels at the two ends of the colour ramp. A "
                                   "lower floor shows faint detail; a lower ceiling helps a washed-out picture. "
                                   "There is one pair for SPL and one for dBFS; LUFS channels share the dBFS "
                                   "pair."),
                    QStringLiteral("**Speed**: how fast the picture scrolls. Faster shows a shorter time span in "
                                   "finer detail."),
                    QStringLiteral("**Slice Height**: the height of each row."),
                }),
                B::heading(QStringLiteral("Looking back")),
                B::paragraph(QStringLiteral(
                    "Drag vertically to scroll back through roughly two minutes of past rows. The badge at the "
                    "top changes from LIVE to HISTORY; double-click to return to live.")),
                B::heading(QStringLiteral("Colors")),
                B::paragraph(QStringLiteral(
                    "One colour ramp serves every channel; edit it in **Settings > Display**. Each stop "
                    "gives a level its colour: **Add Color** and the minus button add and remove stops, **Save "
                    "Current as Preset** keeps the ramp under a name, and **Reset to Default** brings back the "
                    "built-in ramp.")),
            }),
        topic(QStringLiteral("Level History"), QStringLiteral("chart.xyaxis.line"),
            QStringLiteral("The whole session graphed, with the loudest and quietest moments."),
            {
                B::paragraph(QStringLiteral(
                    "Level History graphs the whole session from Start to Stop, so you can find its loudest and "
                    "quietest moments. It plots exactly what the SPL meter shows: the weighting, Fast or Slow, "
                    "Peak or Leq; on a LUFS channel the Short-Term loudness, with Momentary as well when the "
                    "**Momentary** check box is on. When you change that choice, the whole plot is worked out "
                    "again.")),
                B::heading(QStringLiteral("Reading it")),
                B::bullets({
                    QStringLiteral("The **MAX** and **MIN** markers, and the summary in the toolbar, give the "
                                   "level and elapsed time of both extremes. MIN leaves out the first 3 seconds, "
                                   "while the meter settles."),
                    QStringLiteral("Hover to read the elapsed time, the clock time and the level."),
                    QStringLiteral("The line takes the colours of the traffic-light thresholds."),
                }),
                B::heading(QStringLiteral("Zooming and moving around")),
                B::bullets({
                    QStringLiteral("The zoom menu shows the whole **Session** or the last 1, 5 or 15 minutes."),
                    QStringLiteral("Scroll or pinch to zoom around the pointer, down to 10 seconds."),
                    QStringLiteral("Drag or swipe sideways to move along the timeline."),
                    QStringLiteral("Click **MAX** or **MIN** in the toolbar to jump there."),
                    QStringLiteral("Double-click, or click **Reset**, to return to the zoom menu's view."),
                }),
                B::heading(QStringLiteral("Channels")),
                B::paragraph(QStringLiteral(
                    "Every running channel records its history in the background. **Follow SPL Meter** ties "
                    "the graph to the meter's channel, and the channel menu picks another one. The layers "
                    "button adds other channels as coloured lines; **Clear Overlays** removes them.")),
                B::tip(QStringLiteral(
                    "The history keeps 0.1-second detail for the first 4 hours, then grows coarser, so even "
                    "all-day sessions stay small. Stop keeps the graph; the next Start clears it.")),
            }),
        topic(QStringLiteral("Exporting Reports"), QStringLiteral("square.and.arrow.up"),
            QStringLiteral("Save a session as a PDF report, an image or text."),
            {
                B::steps({
                    QStringLiteral("Choose **File > Export Level History…** (Ctrl+Shift+E), or click the share "
                                   "button in the Level History toolbar."),
                    QStringLiteral("Under **Format** in the save dialog, choose **PDF Report**, **PNG Image** "
                                   "or **Summary Text**."),
                    QStringLiteral("If several channels were recorded, tick the ones you want under "
                                   "**Channels**."),
                    QStringLiteral("Give the file a name and a place, and click **Save**."),
                }),
                B::paragraph(QStringLiteral(
                    "With several channels you get one PDF page per channel, one PNG with the pages stacked, or "
                    "one text that lists them in turn.")),
                B::heading(QStringLiteral("What a report includes")),
                B::bullets({
                    QStringLiteral("The date, start time and length of the session."),
                    QStringLiteral("The input device and the calibration."),
                    QStringLiteral("**MAX** and **MIN** with their times."),
                    QStringLiteral("The session's Leq, and L10, L50 and L90: the levels exceeded 10, 50 and 90 "
                                   "percent of the time."),
                    QStringLiteral("The time spent at or above each traffic-light threshold."),
                    QStringLiteral("On LUFS channels, the Integrated loudness, the Loudness Range and the True "
                                   "Peak Max."),
                    QStringLiteral("In the PDF and PNG, the graph of the whole session under the summary."),
                }),
                B::tip(QStringLiteral("You can export after Stop: the session stays until the next Start.")),
            }),
    };
}

std::vector<HelpTopic> measuring()
{
    return {
        topic(QStringLiteral("Calibration"), QStringLiteral("tuningfork"),
            QStringLiteral("Turn raw digital levels into real dB SPL."),
            {
                B::paragraph(QStringLiteral(
                    "An uncalibrated channel reads in dBFS. Every channel, the **Main Input** included, has its "
                    "own calibration in its **Calibration** section under **Settings > Audio**. There are "
                    "two ways to calibrate.")),
                B::heading(QStringLiteral("With a mic calibration file")),
                B::paragraph(QStringLiteral(
                    "USB measurement microphones usually come with a calibration file that holds a sensitivity "
                    "factor. This is the quickest way, and needs no calibrator.")),
                B::steps({
                    QStringLiteral("Open the microphone's channel group under **Settings > Audio**."),
                    QStringLiteral("In **Calibration**, click **Load Cal File…** and choose the file."),
                    QStringLiteral("Check that **Reference SPL** matches the microphone's documentation: 94 dB "
                                   "in most cases, 100 dB for some."),
                }),
                B::paragraph(QStringLiteral(
                    "The status then reads **Calibrated from mic cal file**. The offset is the Reference SPL "
                    "minus the file's Sens Factor plus 6.02 dB, the sine reference correction (20·log10 2): "
                    "a Sens Factor of −1.5 dB at 94 dB gives 94 + 1.5 + 6.02 = 101.52 dB. **Remove Cal File** "
                    "takes it away again.")),
                B::heading(QStringLiteral("With a reference tone (more precise)")),
                B::paragraph(QStringLiteral(
                    "Use this for a microphone without a file, such as one on an audio interface, or for the "
                    "best accuracy with any microphone.")),
                B::steps({
                    QStringLiteral("Choose the input and press Start. **Calibrate** stays disabled until "
                                   "metering runs and is not paused, because it needs the signal."),
                    QStringLiteral("Fit an acoustic calibrator to the microphone, or play a steady tone and "
                                   "measure it with an SPL meter you trust."),
                    QStringLiteral("Enter that level as **Known SPL**, for example 94.0 dB."),
                    QStringLiteral("Click **Calibrate**."),
                }),
                B::paragraph(QStringLiteral(
                    "The status then reads **Calibrated from reference tone**, and the offset is applied: the "
                    "Known SPL minus the level measured. A reference tone always takes precedence over a "
                    "calibration file. **Clear Reference** removes it.")),
                B::heading(QStringLiteral("Good to know")),
                B::bullets({
                    QStringLiteral("**Calibrate** measures the settled level of the tone as Fast RMS in the "
                                   "channel's SPL weighting, whatever the meter shows at the moment; of a stereo "
                                   "pair it takes the louder side, the one the calibrator is on. At 1 kHz A, C "
                                   "and Z agree, so a 1 kHz calibrator works with any weighting; for a 250 Hz "
                                   "calibrator choose C or Z weighting first."),
                    QStringLiteral("Without a calibration file only the broadband level is corrected, not the "
                                   "RTA's frequency response."),
                    QStringLiteral("Gain changes are compensated when the device reports its gain to the sound "
                                   "server; otherwise calibrate again after changing it. See **Input Gain & "
                                   "Clipping**."),
                    QStringLiteral("A reference-tone calibration made before version 1.3.0 needs to be done "
                                   "once more for gain compensation."),
                    QStringLiteral("Digital feeds keep their calibration but do not use it; see **Digital Feeds "
                                   "& System Output**."),
                }),
                B::tip(QStringLiteral(
                    "If **Calibrate** is enabled but the readings stay in dBFS, the channel's **Source** in its "
                    "Signal section is not **Microphone**. Network audio and virtual devices start as "
                    "**Digital feed**.")),
            }),
        topic(QStringLiteral("Input Gain & Clipping"), QStringLiteral("slider.horizontal.3"),
            QStringLiteral("Set the preamp level so the input never clips."),
            {
                B::paragraph(
                    QStringLiteral("Each channel has an **Input Gain** section under **Settings > Audio**, with a gain "
                                   "slider, a **Max** button for full gain and a live **Input level** meter.")),
                B::heading(QStringLiteral("Avoiding clipping")),
                B::steps({
                    QStringLiteral("Press Start and play the loudest material you expect."),
                    QStringLiteral("Lower the gain while the channel's input meter reaches the red, or while "
                                   "**CLIP** shows under the SPL reading."),
                    QStringLiteral("Go on until the peaks stay below the red."),
                }),
                B::heading(QStringLiteral("Gain compensation")),
                B::paragraph(QStringLiteral(
                    "When a device reports its gain to the sound server, Tonvista compensates the SPL for gain "
                    "changes on its own, without a new calibration and without touching the reference. The "
                    "amount is shown as **SPL compensation**. Changes made in your desktop's sound settings "
                    "take effect at once.")),
                B::bullets({
                    QStringLiteral("Gain belongs to each input: with two microphones on one interface, each "
                                   "slider drives its own preamp and each is compensated on its own."),
                    QStringLiteral("Devices that have one gain for all their inputs are marked at the slider."),
                    QStringLiteral("Devices that hide their preamp gain from the sound server, or have only "
                                   "hardware knobs, cannot be compensated: calibrate again after every preamp "
                                   "change."),
                }),
            }),
        topic(QStringLiteral("Leq"), QStringLiteral("sum"), QStringLiteral("The energy-average level over time."),
            {
                B::paragraph(QStringLiteral(
                    "Leq is the steady level that would carry the same sound energy as the fluctuating level "
                    "over the same time. Noise limits and exposure rules use it; loud moments weigh more than "
                    "their share of the time.")),
                B::heading(QStringLiteral("Setting it up")),
                B::steps({
                    QStringLiteral("Open **Settings > Leq**."),
                    QStringLiteral("Choose the **Weighting**: A, C or Z."),
                    QStringLiteral("Choose the **Integration time**: 1 sec, 10 sec, 1 min, 15 min, 1 hour, 8 "
                                   "hours or 24 hours."),
                    QStringLiteral("Click **Apply**."),
                }),
                B::paragraph(QStringLiteral("Then choose **Leq** in the SPL meter's toolbar.")),
                B::tip(QStringLiteral(
                    "**Apply** restarts the running Leq. Pause halts the integration until you resume. Exported "
                    "reports add a Leq of the whole session.")),
            }),
        topic(QStringLiteral("Loudness (LUFS)"), QStringLiteral("speaker.wave.3"),
            QStringLiteral("Program loudness for broadcast, streaming and podcasts."),
            {
                B::paragraph(QStringLiteral(
                    "Any channel can measure programme loudness in LUFS after ITU-R BS.1770 and EBU R128, for "
                    "broadcast or streaming mixes. It works best fed with a digital stereo pair from the "
                    "console: network audio, a digital input or a loopback.")),
                B::heading(QStringLiteral("Turning it on")),
                B::steps({
                    QStringLiteral("Switch the channel to LUFS with the switch in the toolbar, or with **Reads "
                                   "in** in its Signal section under **Settings > Audio**."),
                    QStringLiteral("Choose the target in the toolbar's target menu or in **Settings > "
                                   "Loudness**."),
                    QStringLiteral("Press Start and play the programme from the top."),
                }),
                B::heading(QStringLiteral("The readings")),
                B::bullets({
                    QStringLiteral("**M** (Momentary): the loudness of the last 400 ms."),
                    QStringLiteral("**S** (Short-Term): the loudness of the last 3 s."),
                    QStringLiteral("**I** (Integrated): the gated average since Start or the last **Reset "
                                   "Integration**; the number delivery specifications ask for."),
                    QStringLiteral("**LRA** (Loudness Range): how far the loudness spreads across the "
                                   "programme."),
                    QStringLiteral("**TP** (True Peak): the highest inter-sample peak, in dBTP."),
                }),
                B::paragraph(QStringLiteral(
                    "**M**, **S** and **I** choose the large headline; the other readings stand beside it. "
                    "**Reset Integration** starts over without stopping, clearing Integrated, Loudness Range and "
                    "True Peak. Level History always plots Short-Term, with Momentary over it when the "
                    "**Momentary** check box is on, on a fixed −60 to 0 LUFS scale. The level bar shows "
                    "Momentary as the bar, Short-Term as a line and the target's tolerance as a shaded band.")),
                B::heading(QStringLiteral("Targets and colors")),
                B::paragraph(QStringLiteral(
                    "The presets are EBU R128 (−23 LUFS), ATSC A/85 (−24 LKFS), Streaming (−14 LUFS) and "
                    "Podcast (−16 LUFS); **Custom** under **Settings > Loudness** sets your own target, "
                    "tolerance and true-peak ceiling. Readings are green inside the tolerance, red above it and "
                    "yellow below it; true peak turns red over its ceiling. Change the colours under "
                    "**Settings > Traffic Light**.")),
                B::heading(QStringLiteral("Good to know")),
                B::bullets({
                    QStringLiteral("Loudness is measured against digital full scale and ignores calibration. "
                                   "Align an analog feed first: play the console's oscillator at a known dBFS "
                                   "level and trim the input gain until the reading matches."),
                    QStringLiteral("A mono channel counts as one channel and reads 3 LU below the same signal "
                                   "on a stereo pair, so measure stereo programmes on stereo pairs."),
                    QStringLiteral("**Settings > Loudness** also chooses the headline value and the channels "
                                   "that measure loudness."),
                }),
            }),
        topic(QStringLiteral("Ring-Out Alerts"), QStringLiteral("exclamationmark.triangle"),
            QStringLiteral("Find feedback frequencies while ringing out a system."),
            {
                B::paragraph(QStringLiteral(
                    "Ring-Out watches for feedback and shows a banner over the RTA with the frequency, the "
                    "nearest musical note and its cents. The banner stays, dimmed, after the ring ends, so "
                    "short rings can still be read.")),
                B::paragraph(QStringLiteral(
                    "It reacts to a single tone that is steady in pitch, growing, and well above its "
                    "neighbours in the spectrum; a loud steady tone, vibrato or notes rich in overtones do not "
                    "set it off. There is no sound alarm: it would drown in a loud PA.")),
                B::heading(QStringLiteral("Ringing out a system")),
                B::steps({
                    QStringLiteral("Put the measurement microphone where the performers' microphones will be, "
                                   "or use one of their microphones as the input."),
                    QStringLiteral("Turn **Ring-Out alerts** on for that channel in the RTA options."),
                    QStringLiteral("Press Start and bring the system gain up slowly until it starts to ring."),
                    QStringLiteral("Read the frequency on the banner and notch it with a narrow EQ on the "
                                   "console or processor."),
                    QStringLiteral("Bring the gain up further until the next ring, and repeat."),
                }),
                B::heading(QStringLiteral("Settings")),
                B::bullets({
                    QStringLiteral("**Ring-Out alerts** belongs to each channel and is in three places: the RTA "
                                   "options for the channel shown, the header of each channel window, and each "
                                   "channel's Ring-Out section under **Settings > Audio**. It is on by "
                                   "default for microphones and off for digital feeds."),
                    QStringLiteral("**Sensitivity**: **Low**, **Normal** or **High**. Low avoids false alarms "
                                   "from music; High detects rings earlier."),
                }),
            }),
        topic(QStringLiteral("Traffic Light"), QStringLiteral("circle.lefthalf.filled"),
            QStringLiteral("Thresholds and colors that show at a glance where the level is."),
            {
                B::paragraph(QStringLiteral(
                    "**Settings > Traffic Light** sets coloured level thresholds, so one glance tells you "
                    "whether the level is safe, near the limit or over it. The SPL reading and the Level "
                    "History line take the colour of the range they are in.")),
                B::heading(QStringLiteral("Three sets")),
                B::bullets({
                    QStringLiteral("**SPL thresholds** for calibrated inputs read in dB SPL."),
                    QStringLiteral("**dBFS thresholds** for dBFS readouts and uncalibrated inputs."),
                    QStringLiteral("**Loudness colors** for LUFS channels: above, on and below the target, and "
                                   "true peak over or within its ceiling. Their thresholds come from the "
                                   "loudness target under **Settings > Loudness**."),
                }),
                B::paragraph(QStringLiteral(
                    "A threshold's colour applies from its level upward, and a bottom colour applies below the "
                    "lowest threshold. Thresholds are set with sliders and always stay in order.")),
                B::tip(QStringLiteral(
                    "Level History reports give the time spent at or above each threshold, handy when you have "
                    "to document a noise limit.")),
            }),
    };
}

std::vector<HelpTopic> setup()
{
    return {
        topic(QStringLiteral("Channels"), QStringLiteral("square.stack.3d.up"),
            QStringLiteral("Measure several inputs at the same time."),
            {
                B::paragraph(QStringLiteral(
                    "Tonvista measures several inputs at once, for example the console's main mix beside a "
                    "measurement microphone, or several microphones around a room. A channel is any input of "
                    "any device, with its own name, colour, calibration, gain and display settings.")),
                B::heading(QStringLiteral("Adding a channel")),
                B::steps({
                    QStringLiteral("Click **Add Channel** under **Settings > Audio**."),
                    QStringLiteral("Give it a **Name** and a **Color**."),
                    QStringLiteral("In **Signal**, choose the **Device** and the input. Every input of "
                                   "multichannel interfaces and network audio cards is listed."),
                    QStringLiteral("Set the **Source** (**Microphone** or **Digital feed**), and calibrate a "
                                   "microphone."),
                    QStringLiteral("Press Start, or **Restart Now** while measuring."),
                }),
                B::heading(QStringLiteral("Showing channels")),
                B::bullets({
                    QStringLiteral("Each module's channel menu chooses on its own, so the SPL meter, the RTA "
                                   "and the Spectrogram can show three different channels."),
                    QStringLiteral("The layers buttons of the RTA and of Level History lay other channels over "
                                   "the graph in their colours."),
                    QStringLiteral("Any channel can have a window of its own; see **Channel Windows**."),
                }),
                B::heading(QStringLiteral("Managing channels")),
                B::bullets({
                    QStringLiteral("Each channel's group under **Settings > Audio** holds an **Enabled** "
                                   "switch, the sections Signal, Ring-Out, Display, Channel Window, Input Gain "
                                   "and Calibration, and **Remove Channel**."),
                    QStringLiteral("Groups can be collapsed."),
                    QStringLiteral("**Custom…** in the colour menu opens a colour chooser for any colour."),
                }),
                B::tip(QStringLiteral(
                    "There is one capture stream per device, and the RTA and Spectrogram analysis runs only for "
                    "channels on screen, so many channels stay cheap. Level history is recorded for every "
                    "running channel all the same.")),
            }),
        topic(QStringLiteral("Stereo Pairs"), QStringLiteral("hifispeaker.2"),
            QStringLiteral("Read two inputs as one stereo source."),
            {
                B::paragraph(QStringLiteral(
                    "Turn on **Stereo pair** in a channel's Signal section (the **Main Input**'s too) and choose "
                    "the **Right channel** input, and two inputs become one source, such as a console's main "
                    "left and right.")),
                B::bullets({
                    QStringLiteral("The RTA and the Spectrogram average the power of the two sides, which "
                                   "avoids the false notches that out-of-phase content makes in an L+R sum."),
                    QStringLiteral("The SPL meter shows the combined level with L and R next to it; Peak reads "
                                   "the louder side."),
                    QStringLiteral("Loudness sums the two sides as BS.1770 prescribes."),
                    QStringLiteral("**System Output** is always a stereo pair."),
                }),
            }),
        topic(QStringLiteral("Digital Feeds & System Output"), QStringLiteral("cable.connector"),
            QStringLiteral("Console buses, network audio, loopback and this computer's own playback."),
            {
                B::paragraph(QStringLiteral(
                    "Digital sources such as a console bus, network audio or a loopback have no acoustic "
                    "reference, so they read in dBFS.")),
                B::heading(QStringLiteral("Source: Microphone or Digital feed")),
                B::paragraph(QStringLiteral(
                    "Each Signal section has a **Source** switch. Network audio and virtual devices start as "
                    "**Digital feed**, which you can change. A digital feed puts the channel's calibration "
                    "aside; switching back to **Microphone** brings it back.")),
                B::heading(QStringLiteral("System Output")),
                B::paragraph(QStringLiteral(
                    "The device **System Output (what this computer is playing)** measures everything the "
                    "applications on this computer play, without a loopback cable or driver. It reads the "
                    "monitor of the default output of the sound server (PipeWire or PulseAudio); see "
                    "**Permissions**.")),
                B::bullets({
                    QStringLiteral("The desktop volume does not change the reading: Tonvista divides out the "
                                   "output's software volume. Muting the output in software silences it."),
                    QStringLiteral("An interface's internal mixer and processing are not included; where the "
                                   "interface has loopback inputs, measure those instead."),
                }),
            }),
        topic(QStringLiteral("Channel Windows"), QStringLiteral("rectangle.on.rectangle"),
            QStringLiteral("Give a channel a window of its own."),
            {
                B::paragraph(QStringLiteral(
                    "Each channel can have a window of its own, with its own SPL meter, RTA, Spectrogram and "
                    "Level History. Open it from **Window > Channel Windows**, from the channels menu in the "
                    "main toolbar, or with **Open in Window** in the channel's group under **Settings > "
                    "Audio**.")),
                B::heading(QStringLiteral("Choosing what it shows")),
                B::paragraph(QStringLiteral(
                    "The **Layout** menu in the window's header chooses its modules (only a spectrogram, say, "
                    "or only an SPL meter) and how the RTA, Spectrogram and Level History are arranged, apart "
                    "from the main window. **Reset to Main Window Layout** links it to the main window "
                    "again.")),
                B::bullets({
                    QStringLiteral("Each channel's layout is remembered, and can be edited in the channel's "
                                   "**Channel Window** section under **Settings > Audio**."),
                    QStringLiteral("The window's SPL meter keeps its own SPL / Peak / Leq mode, weighting and "
                                   "Fast / Slow."),
                    QStringLiteral("The header has the window's own **Ring-Out Alerts** switch."),
                    QStringLiteral("Start and Stop stay in the main window."),
                }),
            }),
        topic(QStringLiteral("Window Layout"), QStringLiteral("rectangle.3.group"),
            QStringLiteral("Arrange, pop out or hide each module."),
            {
                B::paragraph(QStringLiteral(
                    "The **Layout** menu in the main toolbar places each of **SPL Meter**, **Real-Time "
                    "Analyzer**, **Spectrogram** and **Level History** in the **Main Window**, in a **Separate "
                    "Window**, or **Hidden**.")),
                B::heading(QStringLiteral("Arranging the main window")),
                B::bullets({
                    QStringLiteral("**RTA & Spectrogram**: **Stacked** or **Side by Side**."),
                    QStringLiteral("**Graph Order**: **RTA First** or **Spectrogram First**. First means on top "
                                   "when stacked, on the left side by side."),
                    QStringLiteral("**Level History Position**: **Above Graphs** or **Below Graphs**."),
                }),
                B::heading(QStringLiteral("Quick Layouts")),
                B::paragraph(QStringLiteral(
                    "The same menu holds presets that rearrange everything in one step: **All in Main "
                    "Window**, **SPL Meter Only**, **Level History Only**, and the SPL Meter, the RTA or the "
                    "Spectrogram each in its own window.")),
                B::bullets({
                    QStringLiteral("Closing a module's own window brings the module back to the main window."),
                    QStringLiteral("While other windows are open, closing the main window does not stop "
                                   "measuring. **Window > Show Main Window** (Ctrl+0), or starting Tonvista "
                                   "again from the launcher, brings it back."),
                    QStringLiteral("Modules in their own windows come back in place when you open Tonvista "
                                   "again."),
                }),
            }),
        topic(QStringLiteral("Profiles"), QStringLiteral("person.crop.circle"),
            QStringLiteral("Save a whole setup and recall it in one click."),
            {
                B::paragraph(QStringLiteral(
                    "A profile is a named snapshot of all settings: colours, display, layout, the settings of "
                    "each graph, traffic lights, Leq and spectrogram colour presets. Use profiles to switch "
                    "between setups such as a live show, a cinema calibration and a broadcast mix.")),
                B::heading(QStringLiteral("Saving and loading")),
                B::steps({
                    QStringLiteral("Set Tonvista up the way you want it."),
                    QStringLiteral("In **Settings > Profiles**, type a name under **Save Current Settings** "
                                   "and click **Save**."),
                    QStringLiteral("Recall it with **Load** beside its entry, from the **Profiles** menu, or "
                                   "from the profile menu in the main toolbar."),
                }),
                B::bullets({
                    QStringLiteral("**Save to Current Profile** (Ctrl+Alt+S) writes the current settings into "
                                   "the profile loaded last."),
                    QStringLiteral("**Export…** and **Import…** move profiles through files, for example to "
                                   "another computer."),
                    QStringLiteral("**Overwrite with Current Settings**, **Delete…** and **Show in File "
                                   "Manager** act on an existing profile."),
                }),
                B::heading(QStringLiteral("Sharing a computer")),
                B::paragraph(QStringLiteral(
                    "When several people share one computer and microphone, turn off **Loading also switches "
                    "input device & calibration**. Loading a profile then keeps the devices and calibration, "
                    "while each channel's display settings (name, colour, RTA, readout, target curve, "
                    "spectrogram range and ring-out) still come from the profile.")),
            }),
    };
}

std::vector<HelpTopic> reference()
{
    return {
        topic(QStringLiteral("Keyboard Shortcuts"), QStringLiteral("keyboard"),
            QStringLiteral("Every shortcut in one place."),
            {
                B::shortcutTable({
                    {QStringLiteral("Space"), QStringLiteral("Start or stop metering")},
                    {QStringLiteral("P"), QStringLiteral("Pause or resume")},
                    {QStringLiteral("Ctrl+,"), QStringLiteral("Open Settings")},
                    {QStringLiteral("Ctrl+Shift+E"), QStringLiteral("Export Level History")},
                    {QStringLiteral("Ctrl+Shift+C"), QStringLiteral("Show clock instead of SPL meter")},
                    {QStringLiteral("Ctrl+Alt+S"), QStringLiteral("Save to current profile")},
                    {QStringLiteral("Ctrl+0"), QStringLiteral("Show main window")},
                    {QStringLiteral("F1"), QStringLiteral("Open this help")},
                }),
                B::heading(QStringLiteral("Graph gestures")),
                B::shortcutTable({
                    {QStringLiteral("Hover"),
                        QStringLiteral("Read frequency and level (RTA), or time and level (Level History)")},
                    {QStringLiteral("Scroll / pinch"), QStringLiteral("Zoom Level History around the pointer")},
                    {QStringLiteral("Drag sideways"), QStringLiteral("Move along Level History's timeline")},
                    {QStringLiteral("Drag vertically"), QStringLiteral("Scroll back through the Spectrogram")},
                    {QStringLiteral("Double-click"),
                        QStringLiteral("Reset Level History zoom, or return the Spectrogram to live")},
                }),
            }),
        topic(QStringLiteral("Troubleshooting"), QStringLiteral("wrench.and.screwdriver"),
            QStringLiteral("Common problems and how to fix them."),
            {
                B::heading(QStringLiteral("Nothing moves after pressing Start")),
                B::bullets({
                    QStringLiteral("Check the **Main Input**'s **Device** and input under **Settings > "
                                   "Audio**."),
                    QStringLiteral("If Tonvista runs sandboxed, check that it may use the microphone in your "
                                   "desktop's privacy settings; see **Permissions**."),
                    QStringLiteral("After changing the device, press Stop and then Start, or click **Restart "
                                   "Now**."),
                    QStringLiteral("Check the device's input level and mute state in your desktop's sound "
                                   "settings."),
                }),
                B::heading(QStringLiteral("Readings are in dBFS, not dB SPL")),
                B::bullets({
                    QStringLiteral("The channel is not calibrated yet; see **Calibration**."),
                    QStringLiteral("The channel's **Source** is set to **Digital feed**, or its readout to "
                                   "dBFS; both are in its Signal section."),
                }),
                B::heading(QStringLiteral("Levels look too low, or a CLIP badge appears")),
                B::paragraph(QStringLiteral(
                    "The input is overloaded. Lower the channel's input gain until its input meter stays out "
                    "of the red, then reset Min/Max. See **Input Gain & Clipping**.")),
                B::heading(QStringLiteral("Calibrate is greyed out")),
                B::paragraph(QStringLiteral(
                    "Calibrating needs a live signal: press Start, and make sure measuring is not paused.")),
                B::heading(QStringLiteral("The level changed after adjusting the preamp")),
                B::paragraph(QStringLiteral(
                    "Your interface hides its gain from the sound server, so Tonvista cannot compensate the "
                    "change. Calibrate again at the new setting.")),
                B::heading(QStringLiteral("System Output is silent")),
                B::paragraph(QStringLiteral(
                    "Check that something is playing to the default output and that the output is not muted "
                    "in software (muting silences System Output), then press Start again. If the sound goes "
                    "to another device, make it the default output in your desktop's sound settings.")),
                B::heading(QStringLiteral("Ring-Out flags music")),
                B::paragraph(QStringLiteral(
                    "Set **Ring-Out sensitivity** to **Low** in the RTA options, or turn the alerts off for "
                    "that channel during the show.")),
                B::heading(QStringLiteral("A module has disappeared")),
                B::paragraph(QStringLiteral(
                    "It is hidden or in a window of its own: look in the **Layout** menu of the main toolbar, "
                    "or choose **Quick Layouts > All in Main Window**. A closed main window comes back with "
                    "Ctrl+0.")),
            }),
        topic(QStringLiteral("Updates"), QStringLiteral("arrow.triangle.2.circlepath"),
            QStringLiteral("Find out when a new version is out, and what changed."),
            {
                B::paragraph(QStringLiteral(
                    "When this build has an update address, Tonvista looks for a new version once a day and "
                    "tells you when there is one; choose **Tonvista > Check for Updates…** to look right now. "
                    "Tonvista never downloads or installs anything itself: **Open Download Page** takes you to "
                    "the new version, or update it through your package manager. **Help > What's New in "
                    "Tonvista** lists what changed in each version.")),
            }),
    };
}

std::vector<HelpGroup> makeGroups()
{
    return {
        {QStringLiteral("Basics"), basics()},
        {QStringLiteral("Modules"), modules()},
        {QStringLiteral("Measuring"), measuring()},
        {QStringLiteral("Setup"), setup()},
        {QStringLiteral("Reference"), reference()},
    };
}

} // namespace

const std::vector<HelpGroup>& helpGroups()
{
    static const std::vector<HelpGroup> groups = makeGroups();
    return groups;
}

const std::vector<HelpTopic>& allHelpTopics()
{
    static const std::vector<HelpTopic> topics = [] {
        std::vector<HelpTopic> all;
        for (const HelpGroup& group : helpGroups())
            all.insert(all.end(), group.topics.begin(), group.topics.end());
        return all;
    }();
    return topics;
}

const HelpTopic* helpTopicTitled(const QString& title)
{
    for (const HelpTopic& topic : allHelpTopics())
        if (topic.title == title)
            return &topic;
    return nullptr;
}

} // namespace tonvista
