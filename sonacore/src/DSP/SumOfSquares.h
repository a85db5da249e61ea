#pragma once
// Sum of squared samples, shared by every detector so that a block summed once by an owner
// and the same block summed by a detector give bit-identical results.

#include <array>
#include <cstddef>
#include <span>

namespace sonacore::detail {

// Four interleaved partial sums: the additions of one lane do not wait for the other lanes,
// which keeps this pass off the critical path of the capture thread. A block fed in several
// pieces through add() gives exactly the sum of one add() over the whole block as long as
// every piece except the last has a length divisible by four.
class SquareSum {
public:
    void add(std::span<const double> x)
    {
        const std::size_t n = x.size();
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            lanes_[0] += x[i] * x[i];
            lanes_[1] += x[i + 1] * x[i + 1];
            lanes_[2] += x[i + 2] * x[i + 2];
            lanes_[3] += x[i + 3] * x[i + 3];
        }
        for (; i < n; ++i)
            lanes_[0] += x[i] * x[i];
    }

    double total() const { return (lanes_[0] + lanes_[1]) + (lanes_[2] + lanes_[3]); }

private:
    std::array<double, 4> lanes_{};
};

inline double sumOfSquares(std::span<const double> x)
{
    SquareSum sum;
    sum.add(x);
    return sum.total();
}

} // namespace sonacore::detail
