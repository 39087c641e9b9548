#pragma once

#include <atomic>
#include <string>

#include "framework/core/size.h"

// What the program knows of the OpenGL driver, and whether the graphics layer is up: objects
// that own OpenGL names post their deletion to the main thread only while it is.
class Graphics
{
public:
    // Main thread, with the window's OpenGL context current: loads the OpenGL entry points,
    // enables blending and reads the driver's texts and limits. A failure to load is fatal.
    void init();
    // Main thread; from here on OpenGL objects are left to the context's destruction.
    void terminate();

    // Any thread.
    bool isLoaded() const { return m_alive.load(std::memory_order_acquire); }

    const std::string& getVendor() const { return m_vendor; }
    const std::string& getRenderer() const { return m_renderer; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getExtensions() const { return m_extensions; }

    // -1 until known. A value set before init that is smaller than the driver's limit is kept.
    int getMaxTextureSize() const { return m_maxTextureSize.load(std::memory_order_relaxed); }
    void setMaxTextureSize(int size) { m_maxTextureSize.store(size, std::memory_order_relaxed); }
    int getAlphaBits() const { return m_alphaBits; }

    // Any thread; written on the main thread when the window changes size.
    Size getViewport() const { return m_viewport.load(std::memory_order_relaxed); }
    void setViewport(const Size& size) { m_viewport.store(size, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_alive{ false };
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::string m_extensions;
    std::atomic<int> m_maxTextureSize{ -1 };
    int m_alphaBits{ 0 };
    std::atomic<Size> m_viewport{ Size(0, 0) };
};

extern Graphics g_graphics;
