#pragma once
// How a view tells the engine which channels' RTA or spectrogram work it needs. The engine
// counts, per channel and kind of work, the views on screen that need it, and computes a
// channel's spectra or spectrogram rows only while its count is above zero.
//
// ChannelDemandRegistration holds the counts one view has added and withdraws exactly
// those. ChannelDemandModifier ties a registration to a view's life: registered while the
// view is shown, withdrawn when it is hidden or destroyed. A minimised window keeps its
// demand (minimising hides its widgets only spontaneously). Main thread only.

#include "engine/settings/EngineEnums.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <utility>
#include <vector>

class QWidget;

namespace tonvista {

class MeterEngine;

class ChannelDemandRegistration final {
public:
    ChannelDemandRegistration() = default;
    ~ChannelDemandRegistration() { clear(); }
    ChannelDemandRegistration(const ChannelDemandRegistration&) = delete;
    ChannelDemandRegistration& operator=(const ChannelDemandRegistration&) = delete;

    // Withdraws what this registration holds, then adds one count of `demand` per entry of
    // `ids` (an identifier listed twice is counted twice).
    void update(MeterEngine& engine, const std::vector<QUuid>& ids, ChannelDemand demand);
    // Withdraws every count this registration added; nothing when the engine is gone.
    void clear();

    // The (channel, demand) pairs added and not yet withdrawn, in the order added.
    const std::vector<std::pair<QUuid, ChannelDemand>>& registered() const noexcept { return registered_; }

private:
    QPointer<MeterEngine> engine_;
    std::vector<std::pair<QUuid, ChannelDemand>> registered_;
};

// Lives as a child of its view and follows the view's show and hide events.
class ChannelDemandModifier final : public QObject {
    Q_OBJECT

public:
    ChannelDemandModifier(QWidget& view, MeterEngine& engine, std::vector<QUuid> ids, ChannelDemand demand);

    // A new list (compared in order) replaces the registration at once while the view is
    // shown: the old counts are withdrawn before the new ones are added.
    void setIds(std::vector<QUuid> ids);
    const std::vector<QUuid>& ids() const noexcept { return ids_; }
    const ChannelDemandRegistration& registration() const noexcept { return registration_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<MeterEngine> engine_;
    std::vector<QUuid> ids_;
    ChannelDemand demand_;
    bool shown_ = false;
    ChannelDemandRegistration registration_;
};

// Wraps `view` in a ChannelDemandModifier for `ids` and `demand`; the view owns it.
ChannelDemandModifier* demandsChannels(
    QWidget& view, MeterEngine& engine, std::vector<QUuid> ids, ChannelDemand demand);

} // namespace tonvista
