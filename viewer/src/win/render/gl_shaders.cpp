#include "win/render/gl_shaders.hpp"

#include <string>

namespace quillmarsh::viewer::render {

// Four vertices as a strip cover `rect` (clip space: left, top, right, bottom); uv (0, 0) is its top-left.
#define QUILLMARSH_QUAD_VERTEX(RECT)                                                        \
    "#version 330 core\n"                                                                   \
    "uniform vec4 " RECT ";\n"                                                              \
    "out vec2 uv;\n"                                                                        \
    "void main() {\n"                                                                       \
    "    uv = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"                     \
    "    gl_Position = vec4(mix(" RECT ".x, " RECT ".z, uv.x), mix(" RECT ".y, " RECT ".w, uv.y), 0.0, 1.0);\n" \
    "}\n"

const char* const kPictureVertexSource = QUILLMARSH_QUAD_VERTEX("rect");
const char* const kOverlayVertexSource = QUILLMARSH_QUAD_VERTEX("quad");

const char* const kPictureFragmentSource =
    "#version 330 core\n"
    "uniform sampler2D luma;\n"
    "uniform sampler2D chroma;\n"
    "layout(std140) uniform Color { vec4 r; vec4 g; vec4 b; vec4 offset; };\n"
    "in vec2 uv;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "    vec3 yuv = vec3(texture(luma, uv).r, texture(chroma, uv).rg) - offset.xyz;\n"
    "    frag = vec4(clamp(dot(r.xyz, yuv), 0.0, 1.0), clamp(dot(g.xyz, yuv), 0.0, 1.0), clamp(dot(b.xyz, yuv), 0.0, 1.0), 1.0);\n"
    "}\n";

const char* const kOverlayFragmentSource =
    "#version 330 core\n"
    "uniform sampler2D image;\n"
    "in vec2 uv;\n"
    "out vec4 frag;\n"
    "void main() { frag = texture(image, uv); }\n";

namespace {

std::string info_log(GLuint object, bool program) {
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    program ? glGetProgramInfoLog(object, length, nullptr, log.data()) : glGetShaderInfoLog(object, length, nullptr, log.data());
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    return log;
}

Result<GLuint> compile(GLenum stage, const char* source, const char* name) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        auto error = fail(fmt::format("shader {}: {}", name, info_log(shader, false)));
        glDeleteShader(shader);
        return error;
    }
    return shader;
}

}  // namespace

Result<GLuint> build_program(const char* vertex_source, const char* fragment_source) {
    auto vs = compile(GL_VERTEX_SHADER, vertex_source, "vs");
    if (!vs) return fail(std::move(vs.error()));
    auto fs = compile(GL_FRAGMENT_SHADER, fragment_source, "ps");
    if (!fs) {
        glDeleteShader(*vs);
        return fail(std::move(fs.error()));
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, *vs);
    glAttachShader(program, *fs);
    glLinkProgram(program);
    glDeleteShader(*vs);
    glDeleteShader(*fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        auto error = fail(fmt::format("shader link: {}", info_log(program, true)));
        glDeleteProgram(program);
        return error;
    }
    return program;
}

}  // namespace quillmarsh::viewer::render
