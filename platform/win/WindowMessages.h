#pragma once

// Window handles and window messages, the small part of the Windows message model the
// library and the program rely on: a handle is bound to an object with a window procedure
// and to the thread that created it (its GUI thread); messages to it are handled on that
// thread, in the order they arrive, when the thread drains its queue.

#include <cstdint>
#include <functional>

namespace Platform
{

struct HWND__;
using HWND = HWND__*;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;

// A window procedure of a window class.
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The receiver of a window's messages.
class TWindowProc
{
public:
    virtual ~TWindowProc() = default;
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// Binds a new handle to the procedure and to the calling thread. The procedure must
// outlive the handle. Never null.
HWND CreateWindowHandle(TWindowProc* procedure);
// Unbinds the handle; messages still queued for it are dropped (sends complete with 0).
void DestroyWindowHandle(HWND window);
bool IsWindow(HWND window);

// Values kept with a window: the instance value (for the library's windows, the object the
// window procedure serves) and a value free for the window's user.
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_USERDATA = -21;
// Returns the previous value; 0 for a dead handle or another index.
std::intptr_t SetWindowLongPtr(HWND window, int index, std::intptr_t value);
std::intptr_t GetWindowLongPtr(HWND window, int index);

// Queues the message for the window's thread and returns at once; false for a dead handle.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// As PostMessage, for a message whose handler takes over what lParam points at: dropped runs
// exactly once if the message will never be handled (a dead handle, then false is returned; the
// window destroyed, or its thread ended, before the message's turn), so nothing is lost either way.
bool PostMessageThen(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::function<void()> dropped);

// Has the window handle the message and waits for its result. On the window's own thread
// the procedure is called directly. From another thread the caller waits up to timeoutMs;
// with SMTO_NOTIMEOUTIFNOTHUNG it keeps waiting past that while the window's thread still
// drains its queue. Without SMTO_BLOCK the waiting thread handles messages sent to its own
// windows meanwhile. Returns nonzero when the message was handled in time (result in *result),
// 0 on time-out or a dead handle; a message that timed out is still handled later, once.
LRESULT SendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, std::uintptr_t* result);

// As SendMessageTimeout; release runs exactly once when the message is done with: on the
// caller's thread when it was handled in time or could not be queued, otherwise on the
// window's thread after the late handling (or when the window is destroyed first). A sender
// that owns what lParam points at frees it in release, never after a time-out.
LRESULT SendMessageTimeoutThen(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                               UINT timeoutMs, std::uintptr_t* result, std::function<void()> release);

// A message id unique to the name in this process, 0xC000 to 0xFFFF; 0 for no name.
UINT RegisterWindowMessage(const char* name);

// The calling thread's message queue.
// Handles the messages queued for the calling thread's windows; returns how many.
int ProcessMessages();
// Waits up to timeoutMs for a message to the calling thread; true when one is queued.
bool WaitMessage(int timeoutMs);
// A descriptor that becomes readable while the calling thread has queued messages, so an
// event loop can wake for them; valid as long as the thread has a queue.
int MessageQueueDescriptor();
// A GUI thread that has not drained its queue for this long counts as hung (default 5000 ms).
void SetHungThreshold(int milliseconds);

} // namespace Platform
