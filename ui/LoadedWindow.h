#pragma once

// The one loaded instance of a window class: a window registers itself when it is loaded
// and stops being "loaded" when it is unloaded or destroyed, whichever comes first (an
// unloaded window may still be deleted later, once its own handler has returned).
template <class Window> class LoadedWindow
{
public:
    // The loaded window, or nullptr when none is loaded.
    static Window *loaded() { return s_loaded; }

protected:
    LoadedWindow() = default;
    ~LoadedWindow() { unregisterLoaded(); }
    LoadedWindow(const LoadedWindow &) = delete;
    LoadedWindow &operator=(const LoadedWindow &) = delete;

    void registerLoaded(Window *window)
    {
        s_loaded = window;
        m_self = window;
    }
    void unregisterLoaded()
    {
        if (m_self && s_loaded == m_self)
            s_loaded = nullptr;
    }

private:
    static inline Window *s_loaded = nullptr;
    Window *m_self = nullptr;
};
