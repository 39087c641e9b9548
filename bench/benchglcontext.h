#pragma once

// One OpenGL context with a painter and the draw pools for the drawing benchmarks, made at first
// use on the main thread; not ready without an X display (run them under xvfb-run).

#include <cstdlib>

#include "framework/core/matrix.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/graphics.h"
#include "framework/platform/x11/nativewindow.h"

class BenchGlContext
{
public:
    static constexpr int WIDTH = 800;
    static constexpr int HEIGHT = 600;

    static BenchGlContext& get()
    {
        static BenchGlContext* context = new BenchGlContext;
        return *context;
    }

    bool ready() const { return m_ready; }

private:
    BenchGlContext()
    {
        if (!std::getenv("DISPLAY"))
            return;
        try {
            m_window.openDisplay();
            m_window.choosePixelFormat();
            m_window.createWindow(0, 0, WIDTH, HEIGHT, WIDTH, HEIGHT, "VemrixBench");
            m_window.createContext();
            if (!m_window.makeCurrent())
                return;
            m_window.show(false);
            m_window.setSwapInterval(0);
        } catch (const x11::NativeError&) {
            return;
        }
        g_graphics.init();
        g_graphics.setViewport(Size(WIDTH, HEIGHT));
        g_painter = new Painter(Size(WIDTH, HEIGHT), Matrix3());
        g_drawPool.init(nullptr, nullptr);
        m_ready = true;
    }

    x11::NativeWindow m_window;
    bool m_ready{ false };
};
