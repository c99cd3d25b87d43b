#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QDialog;
class TLocation;
class TMainFM;
class TVynEntity;

// What the main window asks of the open event window; the event window implements it. GUI
// thread only.
class TEventView
{
public:
    virtual ~TEventView() = default;

    // A log line was stored in the configuration (new or again).
    virtual void AddEvent(TVynEntity* logLine) = 0;
    // The log line of that number leaves the configuration: its row goes with it.
    virtual void RemoveEvent(std::uint32_t number) = 0;
    // The system entity went: the list is emptied.
    virtual void ClearEvents() = 0;
};

// The event window side of a window, or null.
TEventView* AsEventView(class QWidget* form);

// The modal windows of the live views that the main window's tool bar opens. The views
// register their factories at start-up; the main window shows what they make modally.
enum class T_ModalView
{
    Print,
    Difference,
};
using T_ModalViewFactory = std::function<std::unique_ptr<QDialog>(TMainFM& main, TLocation* location)>;
void RegisterModalView(T_ModalView view, T_ModalViewFactory factory);
// Null when nothing is registered for the view.
const T_ModalViewFactory* ModalViewFactory(T_ModalView view);
