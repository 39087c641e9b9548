/*
 * Supplies shader texts as halves to be joined: a main part declares calculatePosition() or
 * calculatePixel() and calls it, and another part defines it. The two line texts are complete by
 * themselves. Attribute and uniform names must match those PainterShaderProgram looks up.
 */
#pragma once

// GLSL sources of the Painter's built-in programs. The shader compiler prepends the
// precision defines, so the texts may use lowp, mediump and highp.
namespace shadersources {

// Applies the transform first, then the projection; the 1.0 lets a 3x3 matrix move points.
inline constexpr const char* POSITION_VERTEX = R"(
attribute highp vec2 a_Vertex;
uniform highp mat3 u_TransformMatrix;
uniform highp mat3 u_ProjectionMatrix;
highp vec4 calculatePosition() {
    return vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
}
)";

inline constexpr const char* TEXTURED_VERTEX_MAIN = R"(
attribute highp vec2 a_TexCoord;
uniform highp mat3 u_TextureMatrix;
varying highp vec2 v_TexCoord;
highp vec4 calculatePosition();
void main() {
    gl_Position = calculatePosition();
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord, 1.0)).xy;
}
)";

inline constexpr const char* SOLID_VERTEX_MAIN = R"(
highp vec4 calculatePosition();
void main() {
    gl_Position = calculatePosition();
}
)";

// Opacity scales alpha alone: 0.8 at opacity 0.5 becomes 0.4. Blend modes that ignore source
// alpha, such as LIGHT, therefore do not fade.
inline constexpr const char* FRAGMENT_MAIN = R"(
uniform lowp float u_Opacity;
lowp vec4 calculatePixel();
void main() {
    gl_FragColor = calculatePixel();
    gl_FragColor.a *= u_Opacity;
}
)";

inline constexpr const char* TEXTURED_PIXEL = R"(
varying mediump vec2 v_TexCoord;
uniform lowp vec4 u_Color;
uniform sampler2D u_Tex0;
lowp vec4 calculatePixel() {
    return texture2D(u_Tex0, v_TexCoord) * u_Color;
}
)";

inline constexpr const char* SOLID_PIXEL = R"(
uniform lowp vec4 u_Color;
lowp vec4 calculatePixel() {
    return u_Color;
}
)";

// The texture serves only as a mask: a half-transparent texel gets the full u_Color, alpha
// included.
inline constexpr const char* REPLACE_COLOR_PIXEL = R"(
varying mediump vec2 v_TexCoord;
uniform lowp vec4 u_Color;
uniform sampler2D u_Tex0;
lowp vec4 calculatePixel() {
    if (texture2D(u_Tex0, v_TexCoord).a > 0.01)
        return u_Color;
    return vec4(0.0, 0.0, 0.0, 0.0);
}
)";

inline constexpr const char* LINE_VERTEX = R"(
attribute highp vec2 a_Vertex;
uniform highp mat3 u_TransformMatrix;
uniform highp mat3 u_ProjectionMatrix;
void main() {
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
}
)";

inline constexpr const char* LINE_FRAGMENT = R"(
uniform lowp vec4 u_Color;
void main() {
    gl_FragColor = u_Color;
}
)";

}
