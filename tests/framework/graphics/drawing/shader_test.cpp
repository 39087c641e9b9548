// Shader programs and the named programs of the shader manager.
#include <gtest/gtest.h>

#include <physfs.h>

#include "framework/core/clock.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/shader.h"
#include "framework/graphics/drawing/transforms.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/resources/resourcemanager.h"
#include "support/frameclock.h"

namespace {

// Builds shader programs from source text or files, registers them by name in g_shaders and checks
// them through drawn pixels or uniform values read back from OpenGL. For a picture, a test records
// shapes into the light pool together with a program, lets g_drawPool.draw() put them on the
// screen and reads that. Other tests work on a PainterShaderProgram directly to look at linking,
// cached uniforms and the time uniform. The short sources here are made so that their effect is
// plain in the output.
constexpr const char* GREEN_CODE = R"(
uniform lowp float u_Opacity;
void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, u_Opacity); }
)";

// Each uniform goes into the output colour, because a linker may drop unused ones and their
// location would then be -1. There is no zoom or resolution uniform, which the setup test counts
// on.
constexpr const char* MAP_CODE = R"(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
uniform vec2 u_WalkOffset;
uniform vec2 u_MapCenterCoord;
uniform vec2 u_MapGlobalCoord;
void main() {
    gl_FragColor = texture2D(u_Tex0, v_TexCoord) + vec4(u_WalkOffset, u_MapCenterCoord) + vec4(u_MapGlobalCoord, 0.0, 0.0);
}
)";

// The screen shader: inverts what the pools drew.
constexpr const char* INVERT_CODE = R"(
varying mediump vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main() { gl_FragColor = vec4(1.0 - texture2D(u_Tex0, v_TexCoord).rgb, 1.0); }
)";

// Adds recording into the light pool and reading a uniform back. The pools, the shader manager and
// the painter behind them are global.
class ShaderTest : public GlTest
{
protected:
    // Records one frame of the light pool, which draws straight to the screen.
    static void recordLight(const std::function<void()>& draw)
    {
        // This only records; the shapes reach the screen with the later g_drawPool.draw().
        g_drawPool.preDraw(DrawPoolType::LIGHT, draw);
    }

    // Asks OpenGL for the value held in the program object, past the values that ShaderProgram
    // caches, and the program need not be current. If there is no such uniform, the query writes
    // nothing and -1 comes back.
    static float uniformFloat(const ShaderProgram& program, const char* name)
    {
        float value = -1.f;
        glGetUniformfv(program.getProgramId(), glGetUniformLocation(program.getProgramId(), name), &value);
        return value;
    }
};

} // namespace

TEST_F(ShaderTest, ProgramFromCodeIsRegisteredOnceUnderItsName)
{
    g_shaders.createFragmentShaderFromCode("green", GREEN_CODE);
    const auto green = g_shaders.getShader("green");
    ASSERT_TRUE(green);
    EXPECT_TRUE(green->isLinked());
    // Indices start at 1, so the first program registered gets 1 and the next one 2.
    EXPECT_EQ(green->getManagerIndex(), 1);
    EXPECT_NE(green->getHash(), 0u);

    // The name is taken, so this call changes nothing: the same program stays registered although
    // the code differs, and the count stays at 1.
    g_shaders.createFragmentShaderFromCode("green", INVERT_CODE);
    EXPECT_EQ(g_shaders.getShader("green"), green);
    EXPECT_EQ(g_shaders.getShaderCount(), 1u);
    EXPECT_EQ(g_shaders.getShaderById(1), green);
    EXPECT_FALSE(g_shaders.getShaderById(2));

    // Registers a program without any shader code. It takes up a name and an index but is not
    // linked.
    g_shaders.createShader("empty");
    ASSERT_TRUE(g_shaders.getShader("empty"));
    EXPECT_EQ(g_shaders.getShader("empty")->getManagerIndex(), 2);
    EXPECT_FALSE(g_shaders.getShader("empty")->isLinked());

    recordLight([&] {
        g_drawPool.setShaderProgram(green);
        // Red is asked for, but the program ignores the draw colour, so green on the screen proves
        // that it was used.
        g_drawPool.addFilledRect(Rect(10, 10, 20, 20), Color::red);
    });
    g_drawPool.draw();
    Picture expected = blackScreen();
    expected.fill(Rect(10, 10, 20, 20), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 1, false);

    g_shaders.clear();
    EXPECT_FALSE(g_shaders.getShader("green"));
    EXPECT_EQ(g_shaders.getShaderCount(), 0u);
}

TEST_F(ShaderTest, ShaderThatDoesNotCompileIsLoggedAndRefusedAndDrawingGoesOn)
{
    g_shaders.createFragmentShaderFromCode("broken", "void main() { gl_FragColor = nothing; }");
    EXPECT_FALSE(g_shaders.getShader("broken"));
    EXPECT_TRUE(logged("Failed to compile shader: "));
    EXPECT_TRUE(logged("Unable to load fragment shader 'broken'"));

    recordLight([] {
        // The lookup gives null, which stands for no custom program, so the rectangle comes out in
        // its own blue.
        g_drawPool.setShaderProgram(g_shaders.getShader("broken"));
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::blue);
    });
    g_drawPool.draw();
    EXPECT_TRUE(screen().at(4, 4).near(Rgba::of(Color::blue), 1, false));
}

TEST_F(ShaderTest, ProgramThatDoesNotLinkKeepsRefusingToBind)
{
    PainterShaderProgram program;
    // The function is declared but has no body. That is enough to compile, and the error comes up
    // only when the program is linked.
    ASSERT_TRUE(program.addShaderFromSourceCode(GL_FRAGMENT_SHADER, "vec4 missing();\nvoid main() { gl_FragColor = missing(); }"));
    EXPECT_FALSE(program.link());
    EXPECT_FALSE(program.isLinked());
    EXPECT_FALSE(messages().empty());
    // A failed link does not become usable later: bind has to report failure and leave this
    // program out of use.
    EXPECT_FALSE(program.bind());
    EXPECT_NE(ShaderProgram::getCurrentProgram(), program.getProgramId());

    // A compile failure attaches nothing.
    const size_t attached = program.getShaders().size();
    EXPECT_FALSE(program.addShaderFromSourceCode(GL_VERTEX_SHADER, "this is no shader"));
    // The fragment shader from above remains attached, so the count is compared with the one
    // before rather than with zero.
    EXPECT_EQ(program.getShaders().size(), attached);
}

TEST_F(ShaderTest, FragmentShaderFileWithoutExtensionGetsFrag)
{
    // Started here only if PhysFS is not running yet, and then also shut down here, so that
    // another user in the same process keeps it.
    const bool ownPhysFs = !PHYSFS_isInit();
    if (ownPhysFs) {
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
    }
    ASSERT_TRUE(g_resources.addSearchPath(VEMRIX_TEST_DATA_DIR));

    // Neither name has an extension. The log lines below show that ".frag" was added before the
    // file was looked up.
    g_shaders.createFragmentShader("fromFile", "/shaders/green");
    g_shaders.createFragmentShader("missing", "/shaders/none");
    const auto fromFile = g_shaders.getShader("fromFile");
    EXPECT_FALSE(g_shaders.getShader("missing"));
    EXPECT_TRUE(logged("Unable to load shader source form file '/shaders/none.frag'"));
    EXPECT_TRUE(logged("Unable to load fragment shader 'missing' from source file '/shaders/none.frag'"));

    g_resources.removeSearchPath(VEMRIX_TEST_DATA_DIR);
    if (ownPhysFs)
        PHYSFS_deinit();

    // Checked only after the search path and PhysFS are put back, because a failing assertion
    // leaves the test at once. The program no longer needs the file by then.
    ASSERT_TRUE(fromFile);
    recordLight([&] {
        g_drawPool.setShaderProgram(fromFile);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::white);
    });
    g_drawPool.draw();
    EXPECT_TRUE(screen().at(4, 4).near(Rgba::of(Color::green), 1, false));
}

TEST_F(ShaderTest, SetupLocatesTheUniformsThatTheProgramUses)
{
    g_shaders.createFragmentShaderFromCode("map", MAP_CODE);
    g_shaders.setupMapShader("map");
    // A name that is not registered has to be passed over without harm.
    g_shaders.setupOutfitShader("unknown");
    const auto map = g_shaders.getShader("map");
    ASSERT_TRUE(map);
    // The location is -1 as the code has no such uniform.
    EXPECT_EQ(map->getUniformLocation(PainterShaderProgram::MAP_ZOOM_UNIFORM), -1);
    EXPECT_NE(map->getUniformLocation(PainterShaderProgram::MAP_WALKOFFSET_UNIFORM), -1);
    EXPECT_NE(map->getUniformLocation(PainterShaderProgram::MAP_CENTER_COORD_UNIFORM), -1);
    EXPECT_NE(map->getUniformLocation(PainterShaderProgram::MAP_GLOBAL_COORD_UNIFORM), -1);
    // Programs without "u_Resolution" and the others still draw.
    EXPECT_EQ(map->getUniformLocation(PainterShaderProgram::RESOLUTION_UNIFORM), -1);
}

TEST_F(ShaderTest, UniformsAreUploadedOnlyWhenTheyChange)
{
    // This is the painter's own program, not a copy, so it carries the values it was last given.
    PainterShaderProgram& program = *g_painter->getSolidProgram();
    program.setTransformMatrix(transforms::translation(4, 0));
    // Uniform values go to the current program, so it has to be in use by now, whether this bind
    // did it or it was current before.
    ASSERT_TRUE(program.bind() || ShaderProgram::getCurrentProgram() == program.getProgramId());
    // Changed behind the program's back: an equal value does not upload again.
    program.setUniformValue(PainterShaderProgram::TRANSFORM_MATRIX_UNIFORM, transforms::translation(9, 9));
    // Equal to the value set before, so the upload is skipped and the 9 written in between
    // survives.
    program.setTransformMatrix(transforms::translation(4, 0));
    float values[9] = {};
    glGetUniformfv(program.getProgramId(), program.getUniformLocation(PainterShaderProgram::TRANSFORM_MATRIX_UNIFORM), values);
    // Element 6 of the nine is the x translation.
    EXPECT_FLOAT_EQ(values[6], 9.f);
    program.setTransformMatrix(transforms::translation(5, 0));
    glGetUniformfv(program.getProgramId(), program.getUniformLocation(PainterShaderProgram::TRANSFORM_MATRIX_UNIFORM), values);
    EXPECT_FLOAT_EQ(values[6], 5.f);

    program.setUniformValue(PainterShaderProgram::OPACITY_UNIFORM, 0.25f);
    // An opacity of 1 is what the program already remembers, so the 0.25 stays in OpenGL until a
    // different value is set.
    program.setOpacity(1.f);
    EXPECT_FLOAT_EQ(uniformFloat(program, "u_Opacity"), 0.25f);
    program.setOpacity(0.5f);
    EXPECT_FLOAT_EQ(uniformFloat(program, "u_Opacity"), 0.5f);
}

TEST_F(ShaderTest, TimeCountsFromTheLastLink)
{
    PainterShaderProgram program;
    ASSERT_TRUE(program.addShaderFromSourceCode(GL_FRAGMENT_SHADER,
        "uniform float u_Time;\nvoid main() { gl_FragColor = vec4(u_Time); }"));
    // Whole milliseconds of frame time, so that the times below come out exact.
    g_clock.update();
    const int64_t linkedAt = g_clock.millis();
    // Frame time is stopped at a known millisecond before linking, since linking takes its
    // starting time from it.
    ASSERT_TRUE(stepFrameClockTo(linkedAt));
    ASSERT_TRUE(program.link());
    ASSERT_TRUE(stepFrameClockTo(linkedAt + 60));
    program.updateTime();
    // The uniform counts in seconds: 60 ms after the link make 0.060.
    EXPECT_NEAR(uniformFloat(program, "u_Time"), 0.060f, 0.0005f);

    // Attaching a shader makes the next bind link again, and linking restarts the time.
    ASSERT_TRUE(program.addShaderFromSourceCode(GL_VERTEX_SHADER, "attribute vec2 a_Vertex;\nvoid main() { gl_Position = vec4(a_Vertex, 0.0, 1.0); }"));
    EXPECT_FALSE(program.isLinked());
    // With no program current, the bind below cannot be skipped as already done and has to link
    // again.
    ShaderProgram::release();
    EXPECT_TRUE(program.bind());
    ASSERT_TRUE(stepFrameClockTo(linkedAt + 70));
    program.updateTime();
    // The second link happened at linkedAt + 60, so at linkedAt + 70 only 10 ms have passed, and
    // the uniform holds 0.010 instead of 0.070.
    EXPECT_NEAR(uniformFloat(program, "u_Time"), 0.010f, 0.0005f);
}

TEST_F(ShaderTest, ScreenShaderPassesThePictureThroughAFullScreenFramebuffer)
{
    recordLight([] { g_drawPool.addFilledRect(Rect(10, 10, 20, 20), Color::red); });
    g_drawPool.draw();
    // Without a screen shader the pools draw straight to the screen, and the extra framebuffer is
    // not created.
    EXPECT_FALSE(g_drawPool.getScreenFrameBuffer());

    g_shaders.createFragmentShaderFromCode("invert", INVERT_CODE);
    g_shaders.setScreenShader("invert");
    ASSERT_TRUE(g_drawPool.getScreenShader());
    recordLight([] { g_drawPool.addFilledRect(Rect(10, 10, 20, 20), Color::red); });
    g_drawPool.draw();
    ASSERT_TRUE(g_drawPool.getScreenFrameBuffer());
    EXPECT_EQ(g_drawPool.getScreenFrameBuffer()->getSize(), Size(WIDTH, HEIGHT));
    // Inverted, the black background turns white, and red (255, 0, 0) turns into (0, 255, 255).
    Picture expected(WIDTH, HEIGHT, { 255, 255, 255, 255 });
    expected.fill(Rect(10, 10, 20, 20), { 0, 255, 255, 255 });
    EXPECT_PICTURE(screen(), expected, 1, false);
    // The screen shader must not stay set on the painter after the frame.
    EXPECT_EQ(g_painter->getShaderProgram(), nullptr);

    // An unknown name takes the current screen shader away instead of keeping it.
    g_shaders.setScreenShader("nothing by that name");
    EXPECT_FALSE(g_drawPool.getScreenShader());
    // Set once more, so that the next call has a shader to remove too.
    g_shaders.setScreenShader("invert");
    g_shaders.setScreenShader("");
    EXPECT_FALSE(g_drawPool.getScreenShader());
}
