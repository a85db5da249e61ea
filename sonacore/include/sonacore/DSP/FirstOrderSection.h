#pragma once
// One first-order IIR section: y[n] = b0·x[n] + b1·x[n-1] - a1·y[n-1].

namespace sonacore {

struct FirstOrderSection {
    double b0 = 0.0;
    double b1 = 0.0;
    double a1 = 0.0;
    double x1 = 0.0; // previous input
    double y1 = 0.0; // previous output

    // One sample through the section; updates the state.
    double process(double x)
    {
        const double y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    // Magnitude of the transfer function at the normalised angular frequency omega
    // (radians per sample); 0 where the denominator vanishes.
    double magnitude(double omega) const;

    bool operator==(const FirstOrderSection&) const = default;
};

} // namespace sonacore
