#include "fec/gf256.hpp"

#include <algorithm>

namespace quillmarsh::host::fec {
namespace {

Gf256Tables make_tables() {
    Gf256Tables t;
    unsigned a = 1;
    for (unsigned k = 0; k < 255; ++k) {
        t.exp[k] = static_cast<std::uint8_t>(a);
        t.log[a] = static_cast<std::uint8_t>(k);
        a <<= 1;
        if (a > 255) a ^= 0x11D;
    }
    std::copy_n(t.exp.begin(), 255, t.exp.begin() + 255);
    std::copy_n(t.exp.begin(), 2, t.exp.begin() + 510);
    return t;
}

}  // namespace

const Gf256Tables& build_gf256_tables() {
    static const Gf256Tables tables = make_tables();
    return tables;
}

}  // namespace quillmarsh::host::fec
