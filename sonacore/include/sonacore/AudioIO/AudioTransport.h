#pragma once
// How an input device reaches the computer, as far as the sound server tells.

namespace sonacore {

enum class AudioTransport {
    unknown,       // a hardware device on a bus not named below, or none named
    builtIn,       // part of the computer (internal form factor, ISA or platform bus)
    virtualDevice, // no hardware: a monitor of an output, a null, pipe or remapped source
    pci,
    usb,
    fireWire,
    bluetooth,
    thunderbolt,
};

} // namespace sonacore
