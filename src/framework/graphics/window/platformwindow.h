#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/window/inputevent.h"

// The program's one top-level window as the rest of the program sees it: its state, the key
// table with its repeat rule, the mouse buttons, the one reusable input event and the
// handlers the application installs. The window, its event and every handler call belong to
// the main thread; the getters may be read by the logic thread (a value may be one message old).
class PlatformWindow
{
public:
    using OnCloseCallback = std::function<void()>;
    using OnResizeCallback = std::function<void(const Size&)>;
    using OnInputEventCallback = std::function<void(const InputEvent&)>;

    struct KeyState
    {
        int64_t firstKeyPress{ 0 };
        // -1 while the key-down event is being delivered.
        int64_t lastKeyPress{ 0 };
        // Read by the logic thread.
        std::atomic<bool> pressed{ false };
        uint8_t delay{ 30 };
    };

    static constexpr uint8_t DEFAULT_KEY_DELAY = 30;
    static constexpr int64_t KEY_REPEAT_INTERVAL = 2;

    virtual void init() = 0;
    virtual void terminate() = 0;
    virtual void move(const Point& pos) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    // Any thread.
    virtual void displayFatalError(std::string_view) { }
    virtual int loadMouseCursor(const std::string& file, const Point& hotSpot);
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;
    virtual void setSystemCursor(const std::string&) { }
    virtual void setTitle(std::string_view title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& iconFile) = 0;
    virtual void setClipboardText(std::string_view text) = 0;
    virtual void setTitleBarColor(const Color&) { }
    virtual Size getDisplaySize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;
    virtual int internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot) = 0;
    virtual void onDisplayDensityChange(float) { }

    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }

    Size getSize() const { return m_size.load(); }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    Point getPosition() const { return m_position.load(); }
    int getX() const { return getPosition().x; }
    int getY() const { return getPosition().y; }
    Size getUnmaximizedSize() const { return m_unmaximizedSize.load(); }
    Point getUnmaximizedPos() const { return m_unmaximizedPos.load(); }
    Size getMinimumSize() const { return m_minimumSize.load(); }
    Point getMousePosition() const { return m_mousePosition.load(); }
    int getKeyboardModifiers() const { return m_keyboardModifiers.load(); }
    float getDisplayDensity() const { return m_displayDensity.load(); }
    // The application changes the density for its HUD scale, then calls onDisplayDensityChange.
    void setDisplayDensity(float density) { m_displayDensity = density; }

    bool isKeyPressed(Fw::Key keyCode) const;
    bool isMouseButtonPressed(Fw::MouseButton mouseButton) const;
    bool isVisible() const { return m_visible; }
    bool isMaximized() const { return m_maximized; }
    bool isFullscreen() const { return m_fullscreen; }
    bool hasFocus() const { return m_focused; }
    bool isVerticalSync() const { return m_verticalSync; }

    void setKeyDelay(Fw::Key key, uint8_t delay);

    void setCloseHandler(OnCloseCallback onClose) { m_onClose = std::move(onClose); }
    void setResizeHandler(OnResizeCallback onResize) { m_onResize = std::move(onResize); }
    void setInputHandler(OnInputEventCallback onInputEvent) { m_onInputEvent = std::move(onInputEvent); }
    void addInputListener(OnInputEventCallback listener) { m_inputListeners.push_back(std::move(listener)); }

    const InputEvent& getInputEvent() const { return m_inputEvent; }

protected:
    PlatformWindow();
    // The one window lives for the whole process; nothing deletes it through this type.
    ~PlatformWindow() = default;

    void processKeyDown(Fw::Key keyCode);
    void processKeyUp(Fw::Key keyCode);
    void releaseAllKeys();
    void repeatPressedKeys();
    void storeUnmaximizedGeometry();
    void fireInputListeners();

    void setKeyboardModifiers(int modifiers);
    void setMousePosition(const Point& pos);
    // Calls the input handler with the event when one is installed.
    void handleInputEvent();

    std::unordered_map<int, Fw::Key> m_keyMap;
    std::array<KeyState, Fw::KEY_COUNT> m_keyInfo;
    int64_t m_keyRepeatStart{ 0 };

    std::atomic<Size> m_size{ Size(600, 480) };
    std::atomic<Size> m_minimumSize{ Size(600, 480) };
    std::atomic<Point> m_position{ Point(0, 0) };
    std::atomic<Size> m_unmaximizedSize{ Size(-1, -1) };
    std::atomic<Point> m_unmaximizedPos{ Point(0, 0) };
    // Set on the main thread, cleared on the logic thread (the release bookkeeping).
    std::atomic<int32_t> m_mouseButtonStates{ 0 };
    std::atomic<bool> m_visible{ false };
    std::atomic<bool> m_focused{ false };
    std::atomic<bool> m_fullscreen{ false };
    std::atomic<bool> m_maximized{ false };
    std::atomic<bool> m_verticalSync{ false };
    std::atomic<float> m_displayDensity{ 1.0f };

    InputEvent m_inputEvent;
    // Copies of the event's modifiers and pointer position for readers on other threads.
    std::atomic<int> m_keyboardModifiers{ 0 };
    std::atomic<Point> m_mousePosition{ Point(0, 0) };

    OnCloseCallback m_onClose;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;
    std::vector<OnInputEventCallback> m_inputListeners;
};
