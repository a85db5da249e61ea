#pragma once
// A two-way binding to one value that a control does not own: it reads the owner's value
// every time it draws and writes the user's change straight back (an engine setting, a
// channel window layout's field).

#include <functional>

namespace tonvista {

template <typename T>
struct ValueBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

} // namespace tonvista
