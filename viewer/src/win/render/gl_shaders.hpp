#pragma once

// The renderer's two GL programs: NV12 to RGB for the picture, and a plain BGRA image for the overlay.

#include <epoxy/gl.h>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::render {

extern const char* const kPictureVertexSource;
extern const char* const kPictureFragmentSource;
extern const char* const kOverlayVertexSource;
extern const char* const kOverlayFragmentSource;

// A linked program; the error reads "shader {stage}: {compiler log}".
Result<GLuint> build_program(const char* vertex_source, const char* fragment_source);

}  // namespace quillmarsh::viewer::render
