#pragma once
// One stored setting: its value, its name in the settings store and how it is written,
// checked and carried by settings snapshots. EngineSettings describes every setting once
// (EngineSettings.cpp) and owns them all.
//
// Reading: setting() or setting.value(). Writing: setting.set(value) assigns the value,
// stores it, runs the setting's observer with the previous value and then sends
// EngineSettings::changed(key), so whoever hears the signal reads the new value and the
// consequences of the change. Main thread only.

#include "engine/settings/SettingKey.h"

#include <concepts>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tonvista {

class EngineSettings;
class Persistence;
struct SettingsSnapshot;

// How a setting of type T is read from and written to the settings store and settings
// snapshots. Made by EngineSettings.cpp, where the codings live; a null function is a step
// the setting does not take.
template <class T>
struct SettingCoding {
    std::optional<T> (*load)(const Persistence&, SettingKey) = nullptr;
    void (*save)(Persistence&, SettingKey, const T&) = nullptr;
    // The usable form of a restored or applied value; none refuses it.
    std::optional<T> (*check)(const T&) = nullptr;
    // Whether the value can be stored (no number that is not finite inside).
    bool (*writable)(const T&) = nullptr;
    // For a load that stands in for an entry it cannot read (a default, a value migrated
    // from elsewhere): adds the setting's entries that are there but cannot be read to
    // `unreadable`. Without it, an entry is unreadable when it is there and load gives none.
    void (*unreadableEntries)(const Persistence&, SettingKey, std::vector<SettingKey>& unreadable) = nullptr;
    // The snapshot field that carries the setting as it is (none: not carried, or carried in
    // another form by the engine's own capture and apply).
    std::optional<T>* (*field)(SettingsSnapshot&) = nullptr;
    const std::optional<T>* (*constField)(const SettingsSnapshot&) = nullptr;

    // A record stored as several entries, one per field, and carried by snapshots field by
    // field (instead of save, field and constField):
    // writes the entries of the fields that differ between `old` and `now`;
    void (*saveChanges)(Persistence&, const T& old, const T& now) = nullptr;
    // puts the value into the snapshot;
    void (*captureInto)(SettingsSnapshot&, const T&) = nullptr;
    // the current value with the snapshot's usable fields in place of its own; none when the
    // snapshot holds no usable field or changes nothing.
    std::optional<T> (*takenFrom)(const SettingsSnapshot&, const T& current) = nullptr;
};

// What EngineSettings does with a setting, type aside.
class SettingBase {
public:
    // How a snapshot's field is applied.
    enum class Apply {
        plain,    // through the setter when present, checked and writable
        audio,    // the same, only when the audio set-up and calibration are applied
        byEngine, // the engine applies it itself, at this place in the order
    };

    SettingBase(const SettingBase&) = delete;
    SettingBase& operator=(const SettingBase&) = delete;
    virtual ~SettingBase() = default;

    SettingKey key() const noexcept { return key_; }
    Apply apply() const noexcept { return apply_; }

    // The snapshot's field for this setting through its check and setter, when present,
    // usable and writable; false (nothing changed) otherwise.
    virtual bool applyFrom(const SettingsSnapshot& snapshot) = 0;

protected:
    SettingBase() = default;
    // The owner's settings store, its count of writes, and its change signal for this setting.
    Persistence& store() const;
    // Whether the store holds an entry under the name.
    static bool hasEntry(const Persistence& store, SettingKey key);
    void countWrite() const;
    void announce() const;

private:
    friend class EngineSettings;

    // The stored value through the check into the setting; false (value unchanged) when
    // absent, unreadable or refused. Nothing is stored or announced. The names of entries
    // that are there but cannot be read are added to `unreadable` (a refused value is read),
    // those whose value the check refused or changed (brought into range) to `adjusted`.
    virtual bool restore(
        const Persistence& store, std::vector<SettingKey>& unreadable, std::vector<SettingKey>& adjusted)
        = 0;
    // Writes the value as it is now (after a restore that adjusted it).
    virtual void storeCurrent() = 0;
    virtual void capture(SettingsSnapshot& snapshot) const = 0;

    SettingKey key_{};
    Apply apply_ = Apply::plain;
    EngineSettings* owner_ = nullptr;
};

template <class T>
class Setting final : public SettingBase {
public:
    using Observer = std::function<void(const T& old)>;

    Setting() = default;

    const T& operator()() const noexcept { return *value_; }
    const T& value() const noexcept { return *value_; }

    void set(T value);
    // set() of a copy of the value that `edit` changed (one field of a record, say).
    template <class Edit>
    void edit(Edit&& edit)
    {
        T value = *value_;
        edit(value);
        set(value);
    }
    // What the engine does after each assignment (one observer per setting).
    void observe(Observer observer) { observer_ = std::move(observer); }

    bool applyFrom(const SettingsSnapshot& snapshot) override
    {
        if (coding_.takenFrom) {
            std::optional<T> taken = coding_.takenFrom(snapshot, *value_);
            if (!taken || (coding_.writable && !coding_.writable(*taken)))
                return false;
            set(std::move(*taken));
            return true;
        }
        if (!coding_.constField)
            return false;
        const std::optional<T>& field = *coding_.constField(snapshot);
        if (!field)
            return false;
        std::optional<T> usable = coding_.check ? coding_.check(*field) : field;
        if (!usable || (coding_.writable && !coding_.writable(*usable)))
            return false;
        set(std::move(*usable));
        return true;
    }

private:
    friend class EngineSettings;

    bool restore(
        const Persistence& store, std::vector<SettingKey>& unreadable, std::vector<SettingKey>& adjusted) override
    {
        if (!coding_.load)
            return false;
        auto stored = coding_.load(store, key());
        if (coding_.unreadableEntries)
            coding_.unreadableEntries(store, key(), unreadable);
        else if (!stored && hasEntry(store, key()))
            unreadable.push_back(key());
        if (stored && coding_.check) {
            std::optional<T> usable = coding_.check(*stored);
            bool changed = !usable;
            if constexpr (std::equality_comparable<T>)
                changed = changed || !(*usable == *stored);
            if (changed)
                adjusted.push_back(key());
            stored = std::move(usable);
        }
        if (!stored)
            return false;
        value_ = std::move(stored);
        return true;
    }
    void storeCurrent() override
    {
        if (coding_.save)
            coding_.save(store(), key(), *value_);
    }
    void capture(SettingsSnapshot& snapshot) const override
    {
        if (coding_.field)
            *coding_.field(snapshot) = *value_;
        else if (coding_.captureInto)
            coding_.captureInto(snapshot, *value_);
    }

    std::optional<T> value_; // set by EngineSettings before anyone reads it
    SettingCoding<T> coding_;
    Observer observer_;
    // The check also runs on every assignment (a value it refuses is ignored).
    bool checksOnSet_ = false;
    // The value is stored only when it differs from the previous one.
    bool storesChangesOnly_ = false;
};

template <class T>
void Setting<T>::set(T value)
{
    if (checksOnSet_ && coding_.check) {
        auto usable = coding_.check(value);
        if (!usable)
            return;
        value = std::move(*usable);
    }
    T old = std::exchange(*value_, std::move(value));
    bool changed = true;
    if constexpr (std::equality_comparable<T>)
        changed = !(old == *value_);
    if (coding_.saveChanges)
        coding_.saveChanges(store(), old, *value_);
    else if (coding_.save && (changed || !storesChangesOnly_))
        coding_.save(store(), key(), *value_);
    countWrite();
    if (observer_)
        observer_(old);
    announce();
}

} // namespace tonvista
