#include "measure.h"

void print_result(std::FILE* out, std::uint32_t k, Ticks best)
{
    // One tick is 100 ns. A multiplication by 1e-7, so that every build rounds alike.
    const double seconds = static_cast<double>(best) * 1e-7;
    if (k % 8 == 0) {
        std::fprintf(out, "%lf,\n  ", seconds);
    } else {
        std::fprintf(out, "%lf,", seconds);
    }
}
