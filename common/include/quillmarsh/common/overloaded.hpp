#pragma once

namespace quillmarsh {

// One lambda per alternative for std::visit: std::visit(overloaded{[](const A&) {...}, [](const B&) {...}}, v);
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};

}  // namespace quillmarsh
