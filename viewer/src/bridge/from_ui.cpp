#include "bridge/from_ui.hpp"

namespace quillmarsh::viewer::bridge {

Result<FromUi> read_from_ui(std::string_view text) { return json::read<FromUi>(text, json::kViewer); }

}  // namespace quillmarsh::viewer::bridge
