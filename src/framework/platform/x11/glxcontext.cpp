/*
 * Selects a framebuffer configuration and manages the window's OpenGL context. choosePixelFormat
 * comes first, since it stores the fbConfig that createContext uses, and createContext also needs
 * the window to be up. After that makeCurrent binds the context, swapBuffers presents frames and
 * releaseContext ends it. Setup problems are thrown as NativeError, while the later calls report
 * failure by their result or do nothing.
 */
#include "nativewindowimpl.h"

#include <cstring>

#include "xinit.h"

#ifndef GLX_CONTEXT_PROFILE_MASK_ARB
#define GLX_CONTEXT_PROFILE_MASK_ARB 0x9126
#define GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB 0x00000002
#endif

namespace x11 {

void NativeWindow::choosePixelFormat()
{
    if (!m->connected())
        throw NativeError("no display");
    Display* d = m->display;
    int major = 0, minor = 0;
    // The FBConfig functions used below arrived with GLX 1.3, so 1.2 is refused while 1.3 and 1.4
    // pass.
    if (!glXQueryVersion(d, &major, &minor) || (major == 1 && minor < 3))
        throw NativeError("the X server offers no GLX 1.3");

    // Asks for 8 bits of alpha first; the second pass drops that demand for servers that have no
    // such configuration.
    for (const int alpha : { 8, 0 }) {
        const int attributes[] = { GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
            GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_DOUBLEBUFFER, True,
            GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, alpha,
            None };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(d, m->screen, attributes, &count);
        if (!configs)
            continue;
        // A visual of the screen's own depth: a 32-bit one would make the window translucent
        // under a compositing manager.
        int chosen = -1;
        // GLX returns the configurations sorted best first, so the first one with the right depth
        // is taken.
        for (int i = 0; i < count && chosen < 0; ++i) {
            XVisualInfo* info = glXGetVisualFromFBConfig(d, configs[i]);
            if (info && info->depth == DefaultDepth(d, m->screen))
                chosen = i;
            if (info)
                XFree(info);
        }
        // With no match in depth, the best-sorted configuration is still better than failing.
        if (chosen < 0 && count > 0)
            chosen = 0;
        if (chosen >= 0) {
            m->fbConfig = configs[chosen];
            m->visual = glXGetVisualFromFBConfig(d, m->fbConfig);
        }
        // Frees only the array; the chosen handle stays valid. The visual is a separate Xlib
        // allocation that m keeps.
        XFree(configs);
        if (m->visual)
            return;
    }
    throw NativeError("no double-buffered 8-bit RGB(A) GLX configuration");
}

void NativeWindow::createContext()
{
    Display* d = m->display;
    if (!m->windowUp())
        throw NativeError("no window");
    const char* extensions = glXQueryExtensionsString(d, m->screen);
    using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    // A non-null pointer does not prove support, because the lookup may return a stub for unknown
    // names. That is why the extension string is checked as well.
    auto createAttribs = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (createAttribs && extensions && std::strstr(extensions, "GLX_ARB_create_context_profile")) {
        // The renderer uses client-side arrays and GLSL without a version line.
        const int attributes[] = { GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, None };
        beginErrorTrap();
        m->context = createAttribs(d, m->fbConfig, nullptr, True, attributes);
        // Creation failures can arrive as X errors, and those come asynchronously. The round trip
        // makes them arrive while the trap is still set; without it they would reach the normal
        // error handler.
        XSync(d, False);
        if (endErrorTrap() && m->context) {
            glXDestroyContext(d, m->context);
            m->context = nullptr;
        }
    }
    // Reached when the extension is absent or its attempt failed, so the older call serves as the
    // fallback for both.
    if (!m->context)
        m->context = glXCreateNewContext(d, m->fbConfig, GLX_RGBA_TYPE, nullptr, True);
    if (!m->context)
        throw NativeError("glXCreateNewContext failed");
}

bool NativeWindow::makeCurrent()
{
    return m->context && m->windowUp() && glXMakeCurrent(m->display, m->window, m->context);
}

bool NativeWindow::releaseContext()
{
    // The context of a lost connection stays current: releasing it would talk to the server.
    if (!m->context || m->lost)
        return true;
    // Unbound before being destroyed, because GLX delays the destruction of a context for as long
    // as it is current.
    const bool released = glXMakeCurrent(m->display, None, nullptr);
    glXDestroyContext(m->display, m->context);
    m->context = nullptr;
    return released;
}

bool NativeWindow::setSwapInterval(int interval)
{
    if (!m->context || !m->windowUp())
        return false;
    const char* extensions = glXQueryExtensionsString(m->display, m->screen);
    if (!extensions)
        return false;
    if (std::strstr(extensions, "GLX_EXT_swap_control")) {
        using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
        if (auto swap = reinterpret_cast<SwapIntervalEXT>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")))) {
            swap(m->display, m->window, interval);
            // The EXT function returns nothing, so true means only that the interval was handed
            // over.
            return true;
        }
    }
    // The MESA variant takes no drawable and acts on the current context, so makeCurrent has to
    // come before it. It returns 0 on success.
    if (std::strstr(extensions, "GLX_MESA_swap_control")) {
        using SwapIntervalMESA = int (*)(unsigned);
        if (auto swap = reinterpret_cast<SwapIntervalMESA>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            return swap(static_cast<unsigned>(interval)) == 0;
    }
    return false;
}

void NativeWindow::swapBuffers()
{
    if (m->context && m->windowUp())
        glXSwapBuffers(m->display, m->window);
}

}
