#pragma once
// The zeroth-order modified Bessel function of the first kind, by its power series: the
// Kaiser window's shape, shared by the interpolators of the true-peak detector and of the
// oversampled weighting filters.

namespace sonacore {

inline double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

} // namespace sonacore
