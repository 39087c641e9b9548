varying mediump vec2 v_TexCoord;
uniform lowp vec4 u_Color;
uniform lowp float u_Opacity;

void main()
{
    gl_FragColor = vec4(0.0, u_Color.g, 0.0, u_Opacity);
}
