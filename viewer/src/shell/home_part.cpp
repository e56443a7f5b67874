#include "shell/home_part.hpp"

namespace quillmarsh::viewer::shell {

std::optional<bool> HomePart::take_pending_visibility() {
    switch (home_->take_pending_visibility()) {
    case home::Visibility::Show: return true;
    case home::Visibility::Hide: return false;
    case home::Visibility::None: break;
    }
    return std::nullopt;
}

}  // namespace quillmarsh::viewer::shell
