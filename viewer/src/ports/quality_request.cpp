#include "ports/session.hpp"

namespace quillmarsh::viewer::ports {

bool quality_differs(const QualityRequest& a, const QualityRequest& b) {
    using Kind = QualityRequest::ResolutionKind;
    return a.max_kbps != b.max_kbps || a.resolution != b.resolution ||
           (a.resolution == Kind::Height && a.height != b.height) || a.fps != b.fps ||
           a.prefer_frame_rate != b.prefer_frame_rate || a.mute_host != b.mute_host;
}

}  // namespace quillmarsh::viewer::ports
